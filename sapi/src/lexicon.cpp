// The mode's lexicon (ILexPronounce) and whole user dictionaries
// (ITTSUsrDictionary) over the manager library's dictionary calls.
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/sync.h"
#include "sapi/mgrimport.h"
#include "sapi/mgrobject.h"
#include "sapi/modeparts.h"

namespace sapi {

namespace {

// HRESULTs handed back to callers. kBadCharSet is returned for a character set above
// kCharSetEnginePhonetic. kAlreadyThere has its severity bit clear, so it counts as a success; it
// replaces the library's -37 from an add. kTooSmall is returned when Get's buffer cannot hold the
// pronunciation plus its terminator.
constexpr HRESULT kBadCharSet = static_cast<HRESULT>(0x80040801u);
constexpr HRESULT kAlreadyThere = static_cast<HRESULT>(0x00040806u);
constexpr HRESULT kTooSmall = static_cast<HRESULT>(0x80040807u);
// Limits in characters: a word may have at most 40 and a pronunciation at most 1024. IPA input to
// Add may have at most 200. The HTP text produced from IPA may have at most 2048 bytes.
constexpr size_t kWordMax = 40;
constexpr size_t kPronunciationMax = 1024;
constexpr size_t kIpaMax = 200;
constexpr int32_t kHtpMax = 2048;
// Stored in front of every pronunciation that Add converted from IPA, so Get can tell those
// entries apart. The length leaves out the terminator.
constexpr char kIpaMark[] = "\x1bIPA/";
constexpr size_t kIpaMarkLength = sizeof kIpaMark - 1;

// Maps a library code to an HRESULT. Any code not listed becomes E_INVALIDARG, including the -40
// used here for "no dictionary yet" and the -1 used for a failed conversion.
HRESULT mapLexiconResult(int32_t rc) {
    switch (rc) {
    case 0: return plat::S_OK;
    case -37: return kAlreadyThere;
    case -4: return plat::E_OUTOFMEMORY;
    default: return plat::E_INVALIDARG;
    }
}

// Counts the units before the terminator. The string must be non-null and terminated; every caller
// checks for null first.
template <class Ch>
size_t lengthOf(const Ch* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// UTF-16 to the engine's code: the text, or false when the library fails.
bool toEngine(ttsMgrObject* mgr, int32_t instance, const char16_t* text, size_t chars, std::string* out) {
    // Zero-filled room for two bytes per UTF-16 unit plus a terminator. For example, 5 units give
    // an 11-byte buffer.
    std::vector<char> buffer(2 * chars + 1, '\0');
    TtsConvRequest q{};
    q.field[0].ptr = const_cast<char16_t*>(text);
    q.field[1].value = static_cast<int32_t>(chars);
    q.field[2].ptr = buffer.data();
    if (mgr->ConvString(instance, &q, -888) != 0) return false;
    // The library reports in field[3] how many bytes it wrote. The count is clamped to 0..2*chars
    // so the copy never reads past the buffer; with 5 units, a reported 12 becomes 10.
    out->assign(buffer.data(), static_cast<size_t>(std::clamp(q.field[3].value, 0, static_cast<int32_t>(2 * chars))));
    return true;
}

// Get never reports a part of speech or engine data. These outputs are zeroed, and the needed size
// of the engine data is set to 0, on every path that reaches Get's end.
void clearExtras(uint32_t* partOfSpeech, void* engineInfo, uint32_t engineInfoCapacity, uint32_t* engineInfoNeeded) {
    if (engineInfoNeeded) *engineInfoNeeded = 0;
    if (partOfSpeech) *partOfSpeech = 0;
    if (engineInfo) std::memset(engineInfo, 0, engineInfoCapacity);
}

// Case-insensitive prefix test. It is false when s is shorter than n.
bool startsWith(const std::string& s, const char* prefix, size_t n) {
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

}  // namespace

// Makes the mode's single writable dictionary on first use and caches its handle in the mode.
// Later calls return the handle at once. The result is a positive handle, or zero or less on
// failure.
int32_t EnsureLexiconDictionary(CMode* mode) {
    if (mode->lexiconDictionary() > 0) return mode->lexiconDictionary();
    ttsMgrObject* mgr = mode->manager();
    if (!mgr) return kMgrNotBound;
    std::string why;
    const std::string runtime = plat::runtimeDir(&why);
    // Without a runtime folder no file can be written, so the result is -1.
    if (runtime.empty()) return -1;
    // A folder of its own, so no other process's file is ever met or removed.
    std::string folder = runtime + "/vcsapi-lexicon-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder. If it fails, nothing has been
    // created and the result is -1.
    if (!mkdtemp(folder.data())) return -1;
    const std::string source = folder + "/U1.TMP";
    const std::string compiled = folder + "/U1.DCB";
    int32_t rc = -1;
    if (FILE* f = std::fopen(source.c_str(), "w")) {
        // The source holds only a header and an empty [Data] section. GenUsrDict compiles it into
        // the .DCB that is then loaded.
        std::fprintf(f, "[Header]\nDictionary Name=%s\nLanguage=%s\nDescription=%s\n[Data]\n", "U1",
                     mode->languageName(), "Default Dictionary");
        // If fclose fails, the file may be incomplete, so it is not compiled and rc stays -1.
        rc = std::fclose(f) == 0 ? mgr->GenUsrDict(mode->instance(), source.c_str(), 1, compiled.c_str()) : -1;
        // The source is removed whether or not compiling succeeded; only the compiled file is used
        // after this.
        unlink(source.c_str());
    }
    int32_t handle = -1;
    if (rc == 0) rc = mgr->LoadUsrDict(mode->instance(), &handle, compiled.c_str());
    // A failed load must leave no files behind, so the compiled file and the folder are removed. A
    // library success that still gives a handle of zero or less is reported as -1.
    if (rc != 0 || handle <= 0) {
        unlink(compiled.c_str());
        rmdir(folder.c_str());
        return rc != 0 ? rc : -1;
    }
    // The mode keeps both the handle and the compiled file's path. The folder stays in place while
    // the dictionary is in use.
    mode->setLexiconDictionary(handle, compiled);
    return handle;
}

// ---- ILexPronounce -----------------------------------------------------------

template <class Ch>
HRESULT CModeLexPronounce<Ch>::Add(uint32_t charSet, const Ch* word, const Ch* pronunciation, uint32_t partOfSpeech,
                                   void*, uint32_t) {
    // Checks run in this order: null or empty arguments and a part of speech above 16 come first,
    // then lengths, then the character set. A call rejected here creates no dictionary.
    if (!word || !pronunciation || !word[0] || !pronunciation[0] || partOfSpeech > 16) return plat::E_INVALIDARG;
    const size_t wordLength = lengthOf(word), pronLength = lengthOf(pronunciation);
    if (wordLength > kWordMax || pronLength > kPronunciationMax) return plat::E_INVALIDARG;
    if (charSet > kCharSetEnginePhonetic) return kBadCharSet;
    // Only the UTF-16 variant has an IPA conversion, so IPA on the narrow variant returns
    // E_NOTIMPL.
    if (!std::is_same_v<Ch, char16_t> && charSet == kCharSetIpa) return plat::E_NOTIMPL;

    std::string w, stored;
    if constexpr (std::is_same_v<Ch, char16_t>) {
        // The word always goes through the engine code conversion, whatever the character set of
        // the pronunciation.
        if (!toEngine(this->mgr_, this->instance_, word, wordLength, &w)) return plat::E_INVALIDARG;
        if (charSet == kCharSetIpa) {
            // IPA longer than 200 units is refused before conversion, as E_INVALIDARG.
            if (pronLength > kIpaMax) return mapLexiconResult(-1);
            char htp[kHtpMax + 1] = {};
            TtsConvRequest q{};
            q.field[0].ptr = const_cast<char16_t*>(pronunciation);
            q.field[1].ptr = htp;
            // The IPA length goes in through field[5]. The HTP length comes back in field[6] and
            // is clamped to the 2048-byte buffer, which was zeroed with one extra byte.
            q.field[5].value = static_cast<int32_t>(pronLength);
            if (this->mgr_->ConvString(this->instance_, &q, -666) != 0) return mapLexiconResult(-1);
            stored = std::string(kIpaMark) + std::string(htp, static_cast<size_t>(std::clamp(q.field[6].value, 0, kHtpMax)));
        } else {
            std::string p;
            if (!toEngine(this->mgr_, this->instance_, pronunciation, pronLength, &p)) return plat::E_INVALIDARG;
            // Engine phonetic text is stored behind "/+" so Get can strip the prefix and tell the
            // entry apart from plain text.
            stored = charSet == kCharSetEnginePhonetic ? "/+" + p : p;
        }
    } else {
        // Narrow input is stored unconverted.
        w = word;
        stored = charSet == kCharSetEnginePhonetic ? std::string("/+") + pronunciation : std::string(pronunciation);
    }
    // The dictionary is made only after all checks and conversions succeed, so a rejected call
    // creates no folder.
    const int32_t dict = EnsureLexiconDictionary(this->mode_);
    // A non-positive handle maps to E_INVALIDARG, except -4, which maps to E_OUTOFMEMORY.
    if (dict <= 0) return mapLexiconResult(dict);
    // Adding a word that is already there gives -37 from the library, which becomes kAlreadyThere.
    return mapLexiconResult(this->mgr_->AddUsrDictEntry(this->instance_, dict, w.c_str(), stored.c_str()));
}

template <class Ch>
HRESULT CModeLexPronounce<Ch>::Get(uint32_t charSet, const Ch* word, uint16_t, Ch* pronunciation, uint32_t capacity,
                                   uint32_t* needed, uint32_t* partOfSpeech, void* engineInfo,
                                   uint32_t engineInfoCapacity, uint32_t* engineInfoNeeded) {
    // Unlike Add, Get needs the output, needed and part-of-speech pointers. A capacity of 0 is
    // refused because even an empty pronunciation needs its terminator.
    if (!word || !pronunciation || !partOfSpeech || !needed || !word[0] || lengthOf(word) > kWordMax || capacity == 0)
        return plat::E_INVALIDARG;
    if (charSet > kCharSetEnginePhonetic) return kBadCharSet;
    if (!std::is_same_v<Ch, char16_t> && charSet == kCharSetIpa) return plat::E_NOTIMPL;

    // The library writes up to 41 bytes of word and 1025 of pronunciation.
    char w[2 * kWordMax + 1] = {};
    // The buffer is one byte larger than the longest pronunciation, and that last byte is forced
    // to zero below.
    char stored[kPronunciationMax + 1] = {};
    if constexpr (std::is_same_v<Ch, char16_t>) {
        std::string converted;
        if (!toEngine(this->mgr_, this->instance_, word, lengthOf(word), &converted)) return plat::E_INVALIDARG;
        // The converted word is cut to 40 bytes so the 81-byte buffer stays terminated.
        std::memcpy(w, converted.data(), std::min(converted.size(), kWordMax));
    } else {
        std::memcpy(w, word, lengthOf(word));
    }
    const int32_t dict = this->mode_->lexiconDictionary();
    // Before the first Add there is no dictionary, so nothing to find.
    int32_t rc = dict > 0 ? this->mgr_->GetUsrDictEntry(this->instance_, dict, -1, w, stored) : -40;
    // The entry is forced to end inside the buffer even if the library filled all of it.
    stored[kPronunciationMax] = '\0';
    const std::string entry = stored;
    HRESULT result = rc == 0 ? plat::S_OK : mapLexiconResult(rc);

    if (rc == 0) {
        if constexpr (std::is_same_v<Ch, char16_t>) {
            std::vector<char16_t> out;
            if (charSet == kCharSetIpa) {
                // IPA output needs an entry that has the marker. The HTP after the marker may be
                // at most 200 bytes; otherwise the result is E_INVALIDARG.
                const size_t mark = entry.find(kIpaMark);
                if (mark == std::string::npos || entry.size() - mark - kIpaMarkLength > kIpaMax) {
                    result = mapLexiconResult(-1);
                } else {
                    const std::string htp = entry.substr(mark + kIpaMarkLength);
                    std::vector<char16_t> ipa(kHtpMax + 1, 0);
                    TtsConvRequest q{};
                    q.field[0].ptr = ipa.data();
                    q.field[1].ptr = const_cast<char*>(htp.c_str());
                    q.field[6].value = static_cast<int32_t>(htp.size());
                    // This is the reverse of Add's conversion: the HTP length goes in through
                    // field[6], and the IPA unit count comes back in field[5], clamped to 2048.
                    if (this->mgr_->ConvString(this->instance_, &q, -777) != 0) result = mapLexiconResult(-1);
                    else out.assign(ipa.begin(), ipa.begin() + std::clamp(q.field[5].value, 0, kHtpMax));
                }
            } else {
                std::string text = entry;
                // For any other character set, the text is given without its prefix. A "/+" entry
                // loses its first two bytes; an IPA entry is given as the HTP behind the marker.
                if (entry.rfind("/+", 0) == 0) text = entry.substr(2);
                else if (size_t mark = entry.find(kIpaMark); mark != std::string::npos)
                    text = entry.substr(mark + kIpaMarkLength);
                std::vector<char16_t> utf16(text.size() + 1, 0);
                TtsConvRequest q{};
                q.field[0].ptr = utf16.data();
                q.field[1].value = static_cast<int32_t>(utf16.size());
                q.field[2].ptr = const_cast<char*>(text.c_str());
                q.field[3].value = static_cast<int32_t>(text.size());
                // Empty text is not converted and yields an empty pronunciation. The unit count is
                // clamped to the text's byte size.
                if (!text.empty() && this->mgr_->ConvString(this->instance_, &q, -999) != 0)
                    result = mapLexiconResult(-1);
                else
                    out.assign(utf16.begin(),
                               utf16.begin() + (text.empty() ? 0 : std::clamp(q.field[1].value, 0, static_cast<int32_t>(text.size()))));
            }
            // Written only when it fits, with its terminator; the size it needs
            // is told either way.
            if (result == plat::S_OK) {
                *needed = static_cast<uint32_t>(out.size());
                // Example: 6 units need a capacity of 7. With a capacity of 6 the result is
                // kTooSmall, needed is still 6, and nothing is written.
                if (out.size() + 1 > capacity) {
                    result = kTooSmall;
                } else {
                    std::copy(out.begin(), out.end(), pronunciation);
                    pronunciation[out.size()] = 0;
                }
            }
        } else {
            // In the narrow path, capacity is checked against the whole stored entry, including
            // any "/+" prefix, and needed is left unset when it is too small.
            if (entry.size() + 1 > capacity) {
                result = kTooSmall;
            } else if (entry.size() >= 3 && entry.rfind("/+", 0) == 0) {
                *needed = static_cast<uint32_t>(entry.size() - 2);
                // This copies size-1 bytes: the size-2 characters after the prefix plus the
                // terminator. An entry of exactly "/+" fails the size test and is returned
                // unchanged.
                std::memcpy(pronunciation, entry.c_str() + 2, entry.size() - 1);
            } else if (entry.size() > kIpaMarkLength && startsWith(entry, kIpaMark, kIpaMarkLength)) {
                // An entry converted from IPA has no narrow form, so it is reported as a bad
                // character set.
                result = kBadCharSet;
            } else {
                *needed = static_cast<uint32_t>(entry.size());
                std::memcpy(pronunciation, entry.c_str(), entry.size() + 1);
            }
        }
    }
    // This runs on every result, including not-found and kTooSmall.
    clearExtras(partOfSpeech, engineInfo, engineInfoCapacity, engineInfoNeeded);
    return result;
}

template <class Ch>
HRESULT CModeLexPronounce<Ch>::Remove(const Ch* word, uint16_t) {
    // The same word checks as Add apply, so an over-long word is refused before any conversion.
    if (!word || !word[0] || lengthOf(word) > kWordMax) return plat::E_INVALIDARG;
    std::string w;
    if constexpr (std::is_same_v<Ch, char16_t>) {
        if (!toEngine(this->mgr_, this->instance_, word, lengthOf(word), &w)) return plat::E_INVALIDARG;
    } else {
        w = word;
    }
    const int32_t dict = this->mode_->lexiconDictionary();
    // With no dictionary yet there is nothing to remove. The result is -40, which becomes
    // E_INVALIDARG.
    if (dict <= 0) return mapLexiconResult(-40);
    return mapLexiconResult(this->mgr_->DeleteUsrDictEntry(this->instance_, dict, w.c_str()));
}

// ---- ITTSUsrDictionary -----------------------------------------------------------

namespace {

// Maps any nonzero library code to E_FAIL.
HRESULT failOnNonzero(int32_t rc) { return rc != 0 ? plat::E_FAIL : plat::S_OK; }

// Calls the import table directly rather than going through the manager object. Returns
// kMgrNotBound when the library is not bound.
int32_t enableDictionary(int32_t instance, int32_t handle, int32_t on) {
    const MgrImports* lib = managerImports();
    return lib ? lib->TtsEnableUsrDict(instance, handle, on) : kMgrNotBound;
}

}  // namespace

template <class Ch>
HRESULT CModeUsrDictionary<Ch>::Load(const Ch* path, int32_t* handle) {
    if constexpr (std::is_same_v<Ch, char16_t>) {
        if (!path) return plat::E_FAIL;
        // The converted path must fit the 1000-byte buffer it goes through.
        const size_t chars = lengthOf(path);
        std::string converted;
        // The path is refused with E_FAIL if it has more than 999 units or converts to more than
        // 999 bytes, so it and its terminator fit 1000 bytes.
        if (chars > 999 || !toEngine(this->mgr_, this->instance_, path, chars, &converted) || converted.size() > 999)
            return plat::E_FAIL;
        return failOnNonzero(this->mgr_->LoadUsrDict(this->instance_, handle, converted.c_str()));
    } else {
        return this->mgr_->LoadUsrDict(this->instance_, handle, path);
    }
}

template <class Ch>
HRESULT CModeUsrDictionary<Ch>::Unload(int32_t handle) {
    return failOnNonzero(this->mgr_->UnloadUsrDict(this->instance_, handle));
}

template <class Ch>
HRESULT CModeUsrDictionary<Ch>::Enable(int32_t handle) {
    const int32_t rc = enableDictionary(this->instance_, handle, 1);
    if constexpr (std::is_same_v<Ch, char16_t>) return rc;
    else return failOnNonzero(rc);
}

template <class Ch>
HRESULT CModeUsrDictionary<Ch>::Disable(int32_t handle) {
    return failOnNonzero(enableDictionary(this->instance_, handle, 0));
}

template <class Ch>
HRESULT CModeUsrDictionary<Ch>::UnloadAll() {
    // Unloads every dictionary of this instance, including the one made by
    // EnsureLexiconDictionary.
    const MgrImports* lib = managerImports();
    return failOnNonzero(lib ? lib->TtsUnloadAllUsrDict(this->instance_) : kMgrNotBound);
}

// Both widths of each template are instantiated here because their members are defined only in
// this file.
template class CModeLexPronounce<char16_t>;
template class CModeLexPronounce<char>;
template class CModeUsrDictionary<char16_t>;
template class CModeUsrDictionary<char>;

}  // namespace sapi
