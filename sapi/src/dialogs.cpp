// The mode's dialogs: libraries outside the kit, found through the registry
// and bound by ordinal; their change flags become attribute notifications.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "sapi/mgrobject.h"
#include "sapi/modeparts.h"
#include "sapi/speaking.h"

namespace sapi {

namespace {

// Indexed by kind minus one in LookupDialogModulePath: bindSettings reads the second key (kind 2)
// and LexiconDlg the first (kind 1).
constexpr const char* kDialogKeys[4] = {
    "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Lexicon",
    "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\General",
    "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Help\\General",
    "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Help\\Lexicon",
};
// Size of every path buffer here, terminator included, so copyPath keeps at most 259 characters.
constexpr int32_t kPathRoom = 260;
// The dialogs always ask for this interface language: "Name".
constexpr int32_t kNameLanguage = 99;

// Gives the value name searched for under a dialog key: 1 to 11 index the table, kNameLanguage
// gives "Name", and any other number, 0 included, gives an empty string.
const char* interfaceLanguageName(int32_t number) {
    static const char* const names[] = {"",         "Arabic", "French",           "Italian",         "Dutch",  "German",
                                        "Japanese", "Russian", "Korean", "American English", "British English", "Spanish"};
    if (number >= 1 && number <= 11) return names[number];
    return number == kNameLanguage ? "Name" : "";
}

// Copies at most kPathRoom - 1 characters and always terminates, so out must hold kPathRoom bytes;
// a longer source is cut short.
void copyPath(char* out, const char* from) {
    const size_t n = strnlen(from, kPathRoom - 1);
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// An ANSI title of at most 255 characters.
template <class Ch>
std::string titleOf(const Ch* title, const char* fallback) {
    // A null title yields the fallback text unchanged.
    if (!title) return fallback;
    size_t n = 0;
    while (n < 255 && title[n]) ++n;
    if constexpr (std::is_same_v<Ch, char>) {
        return std::string(title, n);
    } else {
        // The output is sized to n bytes, one per input character, and converted with the ANSI
        // code page.
        std::string out(n, '\0');
        if (n) plat::WideCharToMultiByte(plat::CP_ACP, 0, title, static_cast<int32_t>(n), out.data(),
                                         static_cast<int32_t>(n), nullptr, nullptr);
        return out;
    }
}

}  // namespace

// Fills out with a dialog library path for kind 1 to 4 and returns 1, or returns 0. A value named
// after uiLanguage wins the moment enumeration meets it; failing that, the engine language's value
// is used, but only if the engine is not Korean, Japanese or Arabic and the ANSI code page is
// 1252; failing that, the American English value.
int32_t LookupDialogModulePath(int32_t kind, int32_t uiLanguage, const char* engineLanguage, char* out) {
    if (kind < 1 || kind > 4 || !out) return 0;
    plat::RegKey key = 0;
    // If the key cannot be opened, 0 is returned and out is left untouched.
    if (plat::regOpenKey(plat::kRegLocalMachine, kDialogKeys[kind - 1], &key) != plat::kRegOk) return 0;
    const std::string wanted = interfaceLanguageName(uiLanguage);
    const std::string engine = engineLanguage ? engineLanguage : "";
    std::string fallback, choice;
    bool haveFallback = false, haveChoice = false;
    for (uint32_t index = 0;; ++index) {
        char name[kPathRoom] = {}, data[kPathRoom] = {};
        // dataLength stays one short of the buffer and the last byte is forced to zero below, so
        // data is always terminated.
        uint32_t nameLength = kPathRoom, dataLength = kPathRoom - 1, type = 0;
        if (plat::regEnumValue(key, index, name, &nameLength, &type, data, &dataLength) != plat::kRegOk) break;
        data[kPathRoom - 1] = '\0';
        // The callers pass kNameLanguage, so wanted is "Name" and a value of that name ends the
        // search at once.
        if (wanted == name) {
            copyPath(out, data);
            plat::regCloseKey(key);
            return 1;
        }
        if (std::strcmp(name, "American English") == 0) {
            fallback = data;
            haveFallback = true;
        }
        // An empty engine language never matches, so no choice is recorded.
        if (!engine.empty() && engine == name) {
            choice = data;
            haveChoice = true;
        }
    }
    plat::regCloseKey(key);
    if (haveChoice && engine != "Korean" && engine != "Japanese" && engine != "Arabic" && plat::GetACP() == 1252) {
        copyPath(out, choice.c_str());
        return 1;
    }
    if (haveFallback) {
        copyPath(out, fallback.c_str());
        return 1;
    }
    return 0;
}

template <class Ch>
CModeDialogs<Ch>::~CModeDialogs() {
    if (settings_) plat::moduleFree(settings_);
}

// Every instance uses the wide instance's settings library and procedures, so the ANSI instance
// never loads its own.
template <class Ch>
CModeDialogs<char16_t>* CModeDialogs<Ch>::wide() const {
    return this->mode_->dialogsW();
}

// Loads the settings library once; ordinals 1 to 4 must all resolve, else the library is freed and
// nothing is stored, so settings_ and settingsProcs_ are set together and a later call tries
// again.
template <class Ch>
bool CModeDialogs<Ch>::bindSettings() {
    if (settings_) return true;
    char path[kPathRoom] = {};
    if (!LookupDialogModulePath(2, kNameLanguage, this->mode_->languageName(), path)) return false;
    plat::ModuleHandle lib = plat::moduleLoad(path);
    if (!lib) return false;
    SettingsDialogFn procs[4] = {};
    for (uint32_t ordinal = 1; ordinal <= 4; ++ordinal) {
        procs[ordinal - 1] = reinterpret_cast<SettingsDialogFn>(plat::moduleOrdinal(lib, ordinal));
        if (!procs[ordinal - 1]) {
            plat::moduleFree(lib);
            return false;
        }
    }
    settings_ = lib;
    std::copy(std::begin(procs), std::end(procs), settingsProcs_);
    return true;
}

// Each known flag bit posts its own notification: bit 1 as 1, bit 2 as 2, bit 4 as 3; flags 5
// posts 1 and 3, and other bits are ignored.
template <class Ch>
void CModeDialogs<Ch>::postChanges(int32_t flags) {
    plat::HWND window = this->mode_->window();
    if (flags & 1) plat::PostMessage(window, WM_NSATTRIBCHANGED, 1, 0);
    if (flags & 2) plat::PostMessage(window, WM_NSATTRIBCHANGED, 2, 0);
    if (flags & 4) plat::PostMessage(window, WM_NSATTRIBCHANGED, 3, 0);
}

template <class Ch>
HRESULT CModeDialogs<Ch>::AboutDlg(WindowHandle owner, const Ch* title) {
    // A null owner shows nothing and still succeeds; an owner that is not a window is rejected.
    if (!owner) return plat::S_OK;
    if (!plat::IsWindow(static_cast<plat::HWND>(owner))) return plat::E_INVALIDARG;
    const std::string text =
        titleOf(title, std::is_same_v<Ch, char16_t> ? "About H&T Vocantra v1..." : "About H&T Vocantra ...");
    CModeDialogs<char16_t>* w = wide();
    if (!w->bindSettings()) return plat::E_NOTIMPL;
    // Ordinal 1's result is ignored, so the About dialog posts no change notifications.
    w->settingsProcs_[0](owner, text.c_str(), this->instance_);
    return plat::S_OK;
}

template <class Ch>
HRESULT CModeDialogs<Ch>::GeneralDlg(WindowHandle owner, const Ch* title) {
    if (!owner) return plat::S_OK;
    if (!plat::IsWindow(static_cast<plat::HWND>(owner))) return plat::E_INVALIDARG;
    const std::string text = titleOf(title, "");
    CModeDialogs<char16_t>* w = wide();
    if (!w->bindSettings()) return plat::E_NOTIMPL;
    // Ordinal 2 returns the change flags, which become attribute notifications on the mode's
    // window.
    postChanges(w->settingsProcs_[1](owner, text.c_str(), this->instance_));
    return plat::S_OK;
}

// The title is ignored. The user dictionary list is fetched into dictionaries_ first, and the
// lexicon library is loaded for this call only and freed after the editor returns.
template <class Ch>
HRESULT CModeDialogs<Ch>::LexiconDlg(WindowHandle owner, const Ch*) {
    if (!owner) return plat::S_OK;
    if (!plat::IsWindow(static_cast<plat::HWND>(owner))) return plat::E_INVALIDARG;
    std::memset(&dictionaries_, 0, sizeof dictionaries_);
    this->mgr_->GetUsrDictList(this->instance_, &dictionaries_);
    char path[kPathRoom] = {};
    if (!LookupDialogModulePath(1, kNameLanguage, this->mode_->languageName(), path)) return plat::E_NOTIMPL;
    plat::ModuleHandle lib = plat::moduleLoad(path);
    if (!lib) return plat::E_NOTIMPL;
    auto editor = reinterpret_cast<LexiconDialogFn>(plat::moduleOrdinal(lib, 1));
    if (!editor) {
        plat::moduleFree(lib);
        return plat::E_NOTIMPL;
    }
    postChanges(editor(owner, this->instance_, this->mode_->languageName(), &dictionaries_));
    plat::moduleFree(lib);
    return plat::S_OK;
}

// Both character types are instantiated here, as the wide instance serves the ANSI one.
template class CModeDialogs<char16_t>;
template class CModeDialogs<char>;

}  // namespace sapi
