#include "vctext.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "annotation/track_text.h"
#include "common/compose.h"
#include "common/dictionary_language.h"
#include "lce/engine.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "lce/core.h"
#include "lce/cp437.h"
#include "server/error_info.h"
#include "textcode/cp1252.h"
#include "udict/engine.h"
#include "udict/error.h"

namespace vctext {

namespace {

constexpr const char* kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";

bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A registry key opened for reading, closed with the object.
class Key {
public:
    Key(plat::RegKey root, const std::string& path) {
        if (plat::regOpenKey(root, path, &key_) != plat::kRegOk) key_ = 0;
    }
    ~Key() {
        if (key_) plat::regCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != 0; }

    std::string get(const char* name) const {
        std::string v;
        if (!key_ || plat::regGetString(key_, name, &v) != plat::kRegOk) return {};
        return v;
    }
    // String values in enumeration order.
    std::vector<std::pair<std::string, std::string>> values() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (uint32_t i = 0; key_; ++i) {
            char name[1024];
            char data[4096];
            uint32_t nameLen = sizeof name, dataLen = sizeof data, type = 0;
            const int32_t r = plat::regEnumValue(key_, i, name, &nameLen, &type, data, &dataLen);
            if (r == plat::kRegMoreData) continue;
            if (r != plat::kRegOk) break;
            if (type != plat::kRegSz) continue;
            out.emplace_back(std::string(name, nameLen), std::string(data, strnlen(data, dataLen)));
        }
        return out;
    }
    std::vector<std::string> subKeys() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; key_; ++i) {
            char name[1024];
            uint32_t nameLen = sizeof name;
            const int32_t r = plat::regEnumKey(key_, i, name, &nameLen);
            if (r == plat::kRegMoreData) continue;
            if (r != plat::kRegOk) break;
            out.emplace_back(name, nameLen);
        }
        return out;
    }

private:
    plat::RegKey key_ = 0;
};

// The "MiscInfo" values of a class.
std::string miscInfo(const std::string& classId, const char* name) {
    return Key(plat::kRegClassesRoot, "CLSID\\" + classId + "\\MiscInfo").get(name);
}

// The modules listed under Voice\<code> or TPP\<code>: each value other than
// "Language" names a class whose description gives the module.
void listed(const std::string& kind, const std::string& code,
            const std::function<void(const std::string& classId)>& take) {
    Key key(plat::kRegLocalMachine, kBase + kind + "\\" + code);
    for (const auto& [name, data] : key.values())
        if (strcasecmp(name.c_str(), "Language") != 0) take(data);
}

// ---- the engine's exports ----

struct Engine {
    plat::ModuleHandle mod = nullptr;
#define VCTEXT_API(ord, name) decltype(&TtsCT##name) name = nullptr;
#define VCTEXT_APIS                                                                                       \
    VCTEXT_API(1, UnInit) VCTEXT_API(2, PassInfo) VCTEXT_API(9, SetMrkMode) VCTEXT_API(10, GetMrkRecords) \
    VCTEXT_API(11, GetMrkNo) VCTEXT_API(14, CreateInstance) VCTEXT_API(15, DeleteInstance)               \
    VCTEXT_API(24, LpGenG2PStr) VCTEXT_API(27, GetTtsUnit) VCTEXT_API(28, GetPcmData)                    \
    VCTEXT_API(25, UnicodeToTtsCode) VCTEXT_API(34, ProsodyHndl) VCTEXT_API(35, LingProcess)
    VCTEXT_APIS
#undef VCTEXT_API

    bool load(const std::string& path, std::string* error) {
        mod = plat::moduleLoad(path);
        if (!mod) {
            *error = "cannot load the engine " + path + ": " + plat::moduleError();
            return false;
        }
        bool ok = true;
#define VCTEXT_API(ord, name)                                                           \
    name = reinterpret_cast<decltype(name)>(plat::moduleOrdinal(mod, ord));             \
    if (!name) {                                                                        \
        *error = "the engine " + path + " lacks its export " + std::to_string(ord);     \
        ok = false;                                                                     \
    }
        VCTEXT_APIS
#undef VCTEXT_API
        return ok;
    }
    ~Engine() {
        if (!mod) return;
        if (UnInit) UnInit();
        plat::moduleFree(mod);
    }
};

// The user dictionary engine as the host uses it: two engine instances
// handed to the engine, user dictionaries loaded into the second.
struct Dictionaries {
    plat::ModuleHandle mod = nullptr;
    int16_t (*close)(int16_t) = nullptr;
    int16_t a = -1, b = -1;

    // The files are loaded for an engine of the language named; one written
    // for another language is refused, as the speech server refuses it.
    bool open(const std::string& path, const std::vector<std::string>& files, const std::string& language,
              std::string* error) {
        mod = plat::moduleLoad(path);
        if (!mod) {
            *error = "cannot load the user dictionary engine " + path + ": " + plat::moduleError();
            return false;
        }
        auto openEngine = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(mod, 1));
        auto load = reinterpret_cast<int16_t (*)(int16_t, const char*, int16_t)>(plat::moduleOrdinal(mod, 2));
        auto unload = reinterpret_cast<int16_t (*)(int16_t, int16_t)>(plat::moduleOrdinal(mod, 6));
        auto info = reinterpret_cast<int16_t (*)(int16_t, int16_t, char*)>(plat::moduleOrdinal(mod, 12));
        close = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(mod, 14));
        if (!openEngine || !load || !unload || !info || !close) {
            *error = "the user dictionary engine " + path + " lacks its exports";
            return false;
        }
        a = openEngine(16);
        b = openEngine(16);
        if (a < 1 || b < 1) {
            *error = "the user dictionary engine refused to open";
            return false;
        }
        for (const std::string& f : files) {
            // A file the user gave that cannot be used is theirs to mend.
            refused = true;
            const int16_t r = load(b, f.c_str(), 0);
            if (r < 0) {
                *error = "cannot load the user dictionary " + f + ": " + UDctErrorText(r) + " (" + std::to_string(r) + ")";
                return false;
            }
            char record[kUDctInfoRecordSize] = {};
            UDctInfo about{};
            if (info(b, r, record) >= 0) UDctReadInfoRecord(record, &about);
            if (!vcDictionaryFitsLanguage(about.language, language.c_str())) {
                unload(b, r);
                *error = f + " is not a user dictionary of " + language + ": it is for " +
                         std::string(about.language, strnlen(about.language, sizeof about.language));
                return false;
            }
            refused = false;
        }
        return true;
    }
    bool refused = false;  // a dictionary given was refused
    ~Dictionaries() {
        if (!mod) return;
        if (close) {
            if (a > 0) close(a);
            if (b > 0) close(b);
        }
        plat::moduleFree(mod);
    }
};

template <size_t N>
bool put(char (&field)[N], const std::string& text) {
    if (text.size() >= N) return false;
    memset(field, 0, N);
    memcpy(field, text.data(), text.size());
    return true;
}

// ---- characters ----

// The second byte of a character the engine writes as two.
constexpr char32_t kNoChar = 0xFFFFFFFF;

using textcode::appendUtf8;
using textcode::decodeUtf8;
using textcode::fromCp1252;

// A character as a line shows it: controls (C0, DEL, C1) as \xNN, the rest
// in UTF-8.
void show(std::string& out, char32_t u) {
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(u));
        out += hex;
    } else {
        appendUtf8(out, u);
    }
}

// Bytes of the engine's code as a line shows them.
std::string shownCode(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) show(out, fromCp1252(c));
    return out;
}

bool isBlank(char32_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v'; }

// The text in the engine's code, with the character each of its bytes
// stands for, so that units are shown as they were written.
struct EngineText {
    std::string code;
    std::vector<char32_t> source;
    size_t lacking = 0;      // characters the engine's code lacks, read as blanks
    size_t firstLacking = 0;  // the engine position of the first of them
    char32_t lackingChar = 0;

    // The unit's characters from b to e without the blanks around them.
    std::string shown(size_t b, size_t e) const {
        e = std::min(e, source.size());
        while (b < e && isBlank(source[b])) ++b;
        while (e > b && isBlank(source[e - 1])) --e;
        std::string out;
        for (size_t i = b; i < e; ++i)
            if (source[i] != kNoChar) show(out, source[i]);
        return out;
    }
};

// Windows-1252 text is the engine's code already.
EngineText fromCp1252Text(const std::string& text) {
    EngineText t;
    t.code = text;
    t.source.reserve(text.size());
    for (unsigned char c : text) t.source.push_back(fromCp1252(c));
    return t;
}

// Converts checked UTF-8 text with the engine's own conversion, piece by
// piece: the conversion ends its output at a NUL, which goes across as it is.
bool fromUtf8Text(const Engine& e, const std::string& text, EngineText* t) {
    constexpr size_t kPiece = 1 << 16;
    std::u16string wide;
    std::vector<char32_t> source;
    std::vector<char> code;
    auto flush = [&]() {
        if (wide.empty()) return true;
        code.assign(wide.size() + 1, '\0');
        lce::TtsSegMap map{};
        const auto n = static_cast<int32_t>(wide.size());
        if (e.UnicodeToTtsCode(wide.data(), n, code.data(), 1, &map, 0) != 0) return false;
        const size_t got = strnlen(code.data(), wide.size());
        if (got != source.size()) return false;
        for (size_t i = 0; i < got; ++i) {
            if (code[i] == ' ' && source[i] != ' ' && source[i] != kNoChar) {
                if (t->lacking++ == 0) {
                    t->firstLacking = t->code.size() + i;
                    t->lackingChar = source[i];
                }
            }
        }
        t->code.append(code.data(), got);
        t->source.insert(t->source.end(), source.begin(), source.end());
        wide.clear();
        source.clear();
        return true;
    };
    for (size_t i = 0; i < text.size();) {
        char32_t u = 0;
        size_t n = 1;
        if (!decodeUtf8(text, i, &u, &n)) return false;
        i += n;
        if (u == 0) {
            if (!flush()) return false;
            t->code += '\0';
            t->source.push_back(0);
            continue;
        }
        if (u >= 0x10000) {
            wide.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
            source.push_back(u);
            source.push_back(kNoChar);
        } else {
            wide.push_back(static_cast<char16_t>(u));
            // The engine composes a letter and its mark into one character
            // (the two units go across as they are), and skips the
            // byte-order marks and non-characters.
            const char16_t before = wide.size() > 1 ? wide[wide.size() - 2] : 0;
            if (vcCombiningMark(u) && !source.empty() && source.back() == before &&
                vcComposeCp1252(before, static_cast<char16_t>(u)))
                source.back() = vcComposeCp1252(before, static_cast<char16_t>(u));
            else if (!vcSkippedInCode(static_cast<char16_t>(u)))
                source.push_back(u);
        }
        if (wide.size() >= kPiece && !flush()) return false;
    }
    return flush();
}

// ---- the engine's answers ----

// The Pm(H&T+) track of the module's answer.
std::string extendedTrack(const char* answer, int32_t length) {
    std::string text(answer, static_cast<size_t>(length));
    std::vector<char> track(1281, '\0');
    CTrackText t("en", "USA", 0, 3, '\0');
    t.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", track.data(), TRACK_READ);
    t.setInputCharMode(0);
    t.setCapacity(1280);
    if (t.parse(text.c_str()) != 0) return {};
    const int32_t n = t.getTrackLength("Pm(H&T+)");
    return std::string(track.data(), static_cast<size_t>(n < 0 ? 0 : n));
}

constexpr int32_t kMarkerMask = 0x1FF & ~4;  // every kind but phonemes
constexpr int32_t kAnswerSize = 32000;
constexpr int32_t kMaxUnits = 100000000;
constexpr int32_t kMaxPcmRounds = 100000;

// An engine result with the text the kit's error table gives it.
std::string engineError(int32_t code) { return std::to_string(code) + ": " + ErrorText(code); }

// Reading a unit answers codes of the engine's core besides the kit's.
std::string unitError(int32_t code) {
    switch (code) {
    case kSdkMessageError: return std::to_string(code) + ": the text preprocessor could not build the unit";
    case kSdkNoTpp: return std::to_string(code) + ": no text preprocessor is open";
    default: return engineError(code);
    }
}

// At most the first 60 characters of a unit, for a message.
std::string quoted(const std::string& shown) {
    size_t cut = shown.size();
    size_t chars = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80 && chars++ == 60) {
            cut = i;
            break;
        }
    return "\"" + shown.substr(0, cut) + (cut < shown.size() ? "..." : "") + "\"";
}

// The unit's marker records, as the engine hands them out.
int32_t markers(Engine& e, int32_t h, std::vector<lce::TtsMrkRecord>* records) {
    records->clear();
    int32_t count = 0;
    if (int32_t r = e.GetMrkNo(h, &count); r != 0) return r;
    if (count <= 0) return 0;
    records->resize(static_cast<size_t>(count));
    TtsMrkRequest request{0, records->data()};
    if (int32_t r = e.GetMrkRecords(h, &request, &count); r != 0) return r;
    records->resize(static_cast<size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(records->size()))));
    return 0;
}

std::string markerLines(const std::vector<lce::TtsMrkRecord>& records, size_t base) {
    std::string lines;
    for (const lce::TtsMrkRecord& m : records)
        lines += "mrk: " + std::to_string(m.type) + " " + std::to_string(m.textPos + static_cast<int64_t>(base)) +
                 " " + std::to_string(m.textLen) + "\n";
    return lines;
}

// The kind of message the unit is, from its message record; -1 without one.
int32_t messageKind(const std::vector<lce::TtsMrkRecord>& records) {
    for (const lce::TtsMrkRecord& m : records)
        if (m.type == lce::kMrkMessage) return static_cast<int32_t>(m.data & 0xFF);
    return -1;
}

std::string kindName(int32_t kind) {
    switch (kind) {
    case lce::kMsgSettings: return "settings";
    case lce::kMsgBeep: return "beep";
    case lce::kMsgDtmf: return "dtmf";
    case lce::kMsgControlText: return "control";
    case lce::kMsgReset: return "reset";
    default: return "kind " + std::to_string(kind);
    }
}

// Speaks the current unit: phonemes, markers, PCM; its lines go out in one
// piece once it is done. A message that carries settings only is refused by
// the engine's prosody, as it has nothing to speak: it is shown as a
// settings line and passed over, as the server does.
bool unit(Engine& e, int32_t h, const std::string& shownText, size_t base, bool cp437, const Output& output) {
    std::string lines = "unit: " + shownText + "\n";
    std::string pm;
    {
        std::vector<char> answer(kAnswerSize);
        int32_t n = kAnswerSize;
        if (e.LpGenG2PStr(h, 2, 0, answer.data(), &n) == 0 && n > 0) pm = extendedTrack(answer.data(), n);
    }
    if (cp437) {
        std::string ansi(pm.size(), '\0');
        lce::Cp437ToAnsiStr(pm.c_str(), ansi.data());
        pm = ansi;
    }
    lines += "pm: " + shownCode(pm) + "\n";
    auto failed = [&](const char* step, const std::string& why) {
        output.err("vctext: " + std::string(step) + " failed (" + why + ") on the unit " + quoted(shownText) + "\n");
        return false;
    };
    bool ok = true;
    if (int32_t r = e.LingProcess(h); r != 0) ok = failed("transcription", engineError(r));
    std::vector<lce::TtsMrkRecord> records;
    if (int32_t r = e.ProsodyHndl(h); r != 0) {
        const bool read = markers(e, h, &records) == 0;
        const int32_t kind = messageKind(records);
        if (read && kind >= 0 && kind != lce::kMsgText) {
            output.out("settings: " + kindName(kind) + "\n" + markerLines(records, base));
            return true;
        }
        output.out(lines);
        return failed("prosody", engineError(r));
    }
    if (int32_t r = markers(e, h, &records); r != 0) {
        output.out(lines);
        return failed("reading the markers", engineError(r));
    }
    output.out(lines + markerLines(records, base));
    // Synthesis costs most of a unit's time: only for a caller that takes the samples.
    if (!output.pcm) return ok;
    std::vector<int16_t> pcm(4000);
    for (int32_t round = 0; round < kMaxPcmRounds; ++round) {
        int32_t samples = static_cast<int32_t>(pcm.size());
        if (int32_t r = e.GetPcmData(h, pcm.data(), &samples); r != 0) return failed("making its sound", engineError(r));
        if (samples <= 0) break;
        if (output.pcm) output.pcm(pcm.data(), static_cast<size_t>(std::min<int32_t>(samples, static_cast<int32_t>(pcm.size()))));
    }
    if (output.spoken && markers(e, h, &records) == 0) output.spoken(records);
    return ok;
}

bool registryMissing(std::string* error) {
    const std::string file = plat::registryFile();
    struct stat st;
    if (stat(file.c_str(), &st) == 0) return false;
    *error = "the registry file " + file + " does not exist (set VC_REGISTRY to the kit's registry, which " +
             "scripts/run.sh writes into build/bin)";
    return true;
}

}  // namespace

size_t Utf8ErrorOffset(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        char32_t u;
        size_t n;
        if (!decodeUtf8(text, i, &u, &n)) return i;
        i += n;
    }
    return std::string::npos;
}

bool ReadLanguageConfig(const std::string& code, LanguageConfig* out, std::string* error) {
    if (registryMissing(error)) return false;
    LanguageConfig c;
    c.code = code;
    {
        plat::RegKey k = 0;
        const int32_t r = plat::regOpenKey(plat::kRegLocalMachine, std::string(kBase) + "Language", &k);
        if (r == plat::kRegOk) plat::regCloseKey(k);
        if (r == plat::kRegAccessDenied || r == plat::kRegBadFile) {
            *error = "the registry file " + plat::registryFile() + " cannot be used (" +
                     (r == plat::kRegBadFile ? "it cannot be read" : "it is refused") + ")";
            return false;
        }
    }
    c.name = Key(plat::kRegLocalMachine, std::string(kBase) + "Language").get(code.c_str());
    if (c.name.empty()) {
        *error = "no language " + code + " is registered";
        out->unknownLanguage = true;
        return false;
    }
    for (const auto& [name, path] : Key(plat::kRegLocalMachine, std::string(kBase) + "Engines").values())
        if (name == c.name) c.engine = path;
    if (c.engine.empty()) {
        *error = "no engine is registered for " + c.name;
        return false;
    }
    Key g2p(plat::kRegLocalMachine, std::string(kBase) + "G2P");
    for (const std::string& sub : g2p.subKeys()) {
        Key k(plat::kRegLocalMachine, std::string(kBase) + "G2P\\" + sub);
        if (k.get("Language") == c.name) c.g2p = k.get("Name");
    }
    listed("Voice", code, [&](const std::string& id) {
        const std::string path = miscInfo(id, "Name");
        if (path.empty()) return;
        for (const std::string& v : c.voices)
            if (strcasecmp(v.c_str(), path.c_str()) == 0) return;
        c.voices.push_back(path);
    });
    for (const std::string& row : {code, std::string("common")})
        listed("TPP", row, [&](const std::string& id) {
            const std::string command = miscInfo(id, "Command"), path = miscInfo(id, "Name");
            if (!command.empty() && !path.empty()) c.contexts.emplace_back(command, path);
        });
    if (c.contexts.empty()) {
        *error = "no text preprocessor is registered for " + c.name;
        return false;
    }
    c.dictionaryEngine = Key(plat::kRegLocalMachine, std::string(kBase) + "Core").get("Dictionary Engine");
    if (!fileExists(c.dictionaryEngine))
        c.dictionaryEngine = Key(plat::kRegLocalMachine, std::string(kBase) + "System").get("Dictionary Engine");
    *out = std::move(c);
    return true;
}

int Run(const Options& options, const std::string& text, const Output& output) {
    if (options.utf8) {
        if (const size_t bad = Utf8ErrorOffset(text); bad != std::string::npos) {
            char byte[8];
            snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
            output.err("vctext: the text is not UTF-8: byte " + std::string(byte) + " at offset " +
                       std::to_string(bad) + " (for Windows-1252 text use --cp1252)\n");
            return 2;
        }
    }
    // Nothing to speak is no unit.
    if (std::all_of(text.begin(), text.end(), [](char ch) { return isBlank(static_cast<unsigned char>(ch)); }))
        return 0;
    LanguageConfig c;
    std::string error;
    if (!ReadLanguageConfig(options.language, &c, &error)) {
        output.err("vctext: " + error + "\n");
        // A language the kit does not have is the caller's to mend.
        return c.unknownLanguage ? 2 : 1;
    }
    if (c.g2p.empty()) {
        output.err("vctext: no grapheme-to-phoneme module is registered for " + c.name + "\n");
        return 1;
    }
    if (c.voices.empty()) {
        if (options.standin.empty()) {
            output.err("vctext: no voice font is registered for " + c.name + "\n");
            return 1;
        }
        // Speech asked for cannot be made; a transcription lacks nothing.
        if (output.pcm) {
            output.err("vctext: " + c.name + " has no voice, so its speech cannot be written; without -o vctext " +
                       "prints its transcription\n");
            return 2;
        }
        c.voices.push_back(options.standin);
    }
    if (c.dictionaryEngine.empty()) {
        output.err("vctext: no user dictionary engine is registered; the engines cannot start without one\n");
        return 1;
    }

    auto info = std::make_unique<TtsPassInfo>();
    memset(info.get(), 0, sizeof *info);
    bool fits = put(info->g2pPath, c.g2p);
    for (size_t i = 0; i < c.voices.size() && i < 20; ++i) fits = fits && put(info->vfPaths[i], c.voices[i]);
    for (size_t i = 0; i < c.contexts.size() && i < 20; ++i)
        fits = fits && put(info->ppNames[i], c.contexts[i].first) && put(info->ppPaths[i], c.contexts[i].second);
    info->vfCount = static_cast<int32_t>(std::min<size_t>(c.voices.size(), 20));
    info->ppCount = static_cast<int32_t>(std::min<size_t>(c.contexts.size(), 20));
    if (!fits) {
        output.err("vctext: a module path of " + c.name + " is too long\n");
        return 1;
    }

    // The dictionary engine first: the engine loads the same module and
    // must find the instances the host opened in it.
    Dictionaries dicts;
    if (!dicts.open(c.dictionaryEngine, options.dictionaries, c.name, &error)) {
        output.err("vctext: " + error + "\n");
        return dicts.refused ? 2 : 1;
    }
    Engine e;
    if (!e.load(c.engine, &error)) {
        output.err("vctext: " + error + "\n");
        return 1;
    }

    EngineText t;
    if (!options.utf8) {
        t = fromCp1252Text(text);
    } else if (!fromUtf8Text(e, text, &t)) {
        output.err("vctext: the engine could not convert the text into its code\n");
        return 1;
    }
    // Speech asked for of a text whose every character the code lacks would
    // be silence: refused, as the speech server refuses it.
    if (output.pcm && std::all_of(t.code.begin(), t.code.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c <= ' ' || c == 0x7F || c == 0xA0;
        })) {
        output.err("vctext: nothing in the text can be read in " + c.name +
                   ": none of its characters is one the language's engine reads\n");
        return 2;
    }
    if (t.lacking > 0) {
        char u[16];
        snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(t.lackingChar));
        output.err("vctext: " + std::to_string(t.lacking) + " character(s) that the engine's code lacks are read as " +
                   "blanks, the first " + u + " at " + std::to_string(t.firstLacking) + "\n");
    }
    if (int32_t r = e.PassInfo(info.get()); r != 0) {
        output.err("vctext: the engine refused its configuration (" + engineError(r) + ")\n");
        return 1;
    }
    int32_t h = -1;
    if (int32_t r = e.CreateInstance(&h, dicts.a, dicts.b); r != 0) {
        output.err("vctext: the engine could not create an instance (" + engineError(r) + ")\n");
        return 1;
    }
    // The voice font places words by the phoneme markers: a caller of the
    // placed markers gets them too.
    e.SetMrkMode(h, output.spoken ? kMarkerMask | 4 : kMarkerMask);

    // The Italian and German preprocessors hand their modules code page 437
    // text, the French and Belgian Dutch modules read theirs so, and what a
    // module passes through keeps it.
    const bool cp437 = c.code == "ITI" || c.code == "GED" || c.code == "FRF" || c.code == "DUB";
    int rc = 0;
    // The engine reads from `base` on, since the last switch of preprocessor.
    size_t base = 0, done = 0;
    int32_t type = 1;
    int32_t length = static_cast<int32_t>(t.code.size());
    for (int32_t round = 0; round < kMaxUnits; ++round) {
        const int32_t r = e.GetTtsUnit(h, t.code.data() + base, type, &length);
        if (r == 0) {
            const size_t end = std::min(static_cast<size_t>(std::max(length, 0)), t.code.size() - base);
            const std::string shownText = end > done ? t.shown(base + done, base + end) : std::string();
            if (!unit(e, h, shownText, base, cp437, output)) rc = 1;
            done = std::max(done, end);
            type = 3;
            length = 0;
        } else if (r == kPumpMoreInput && type != 3) {  // the text ended inside a unit: declare it complete
            type = 3;
            length = 0;
        } else if (r == kPumpSwitchTpp) {  // the text switched the preprocessor: the rest goes to the new one
            const size_t end = std::min(static_cast<size_t>(std::max(length, 0)), t.code.size() - base);
            base += end;
            done = 0;
            if (base >= t.code.size()) break;
            type = 1;
            length = static_cast<int32_t>(t.code.size() - base);
        } else if (r == kPumpNoMoreInput) {
            break;
        } else {
            output.err("vctext: reading the text failed (" + unitError(r) + ") in the unit after character " +
                       std::to_string(base + done) + ": " + quoted(t.shown(base + done, std::min(t.code.size(), base + done + 400))) + "\n");
            rc = 1;
            break;
        }
    }
    e.DeleteInstance(h);
    return rc;
}

std::string StandinBesideProgram() {
    // The program's own folder, wherever it was found from (PATH included).
    std::unique_ptr<char, decltype(&free)> self(realpath("/proc/self/exe", nullptr), &free);
    if (!self) return "";
    std::string path = self.get();
    path = path.substr(0, path.rfind('/') + 1) + "standin/vcstandin.so";
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}

int Run(const Options& options, const std::string& text, std::string* out, std::string* err) {
    return Run(options, text, Output{[out](const std::string& s) { *out += s; }, [err](const std::string& s) { *err += s; }});
}

}  // namespace vctext
