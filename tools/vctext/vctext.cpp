#include "vctext.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "annotation/track_text.h"
#include "lce/engine.h"
#include "platform/module.h"
#include "platform/registry.h"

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

    bool open(const std::string& path, const std::vector<std::string>& files, std::string* error) {
        mod = plat::moduleLoad(path);
        if (!mod) {
            *error = "cannot load the user dictionary engine " + path + ": " + plat::moduleError();
            return false;
        }
        auto openEngine = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(mod, 1));
        auto load = reinterpret_cast<int16_t (*)(int16_t, const char*, int16_t)>(plat::moduleOrdinal(mod, 2));
        close = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(mod, 14));
        if (!openEngine || !load || !close) {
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
            const int16_t r = load(b, f.c_str(), 0);
            if (r < 0) {
                *error = "cannot load the user dictionary " + f + " (" + std::to_string(r) + ")";
                return false;
            }
        }
        return true;
    }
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

// Text shown on one line: control bytes as \xNN.
std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// UTF-8 to UTF-16; false when the bytes are not UTF-8.
bool utf16(const std::string& s, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + 1) return false;
        char32_t u = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            u = (u << 6) | (d & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (u >= 0x10000) {
            u -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(u));
        }
    }
    return true;
}

// Windows-1252 to UTF-8, for showing unit texts.
std::string utf8Of(const std::string& s) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : s) {
        const char16_t u = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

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
constexpr int32_t kMaxUnits = 100000;
constexpr int32_t kMaxPcmRounds = 100000;

// The unit's marker records, as the engine hands them out.
bool markers(Engine& e, int32_t h, std::vector<lce::TtsMrkRecord>* records) {
    records->clear();
    int32_t count = 0;
    if (e.GetMrkNo(h, &count) != 0) return false;
    if (count <= 0) return true;
    records->resize(static_cast<size_t>(count));
    TtsMrkRequest request{0, records->data()};
    if (e.GetMrkRecords(h, &request, &count) != 0) return false;
    records->resize(static_cast<size_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(records->size()))));
    return true;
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

// Speaks the current unit: phonemes, markers, PCM. A message that carries
// settings only is refused by the engine's prosody, as it has nothing to
// speak: it is shown as a settings line and passed over, as the server does.
bool unit(Engine& e, int32_t h, const std::string& text, size_t base, bool transcribe, bool utf8,
          std::string* out, std::string* err) {
    std::string lines = "unit: " + shown(utf8 ? utf8Of(trimmed(text)) : trimmed(text)) + "\n";
    std::string pm;
    if (transcribe) {
        std::vector<char> answer(kAnswerSize);
        int32_t n = kAnswerSize;
        if (e.LpGenG2PStr(h, 2, 0, answer.data(), &n) == 0 && n > 0) pm = extendedTrack(answer.data(), n);
    }
    lines += "pm: " + pm + "\n";
    std::string notes;
    if (int32_t r = e.LingProcess(h); r != 0) notes += "transcription failed (" + std::to_string(r) + ")\n";
    std::vector<lce::TtsMrkRecord> records;
    if (int32_t r = e.ProsodyHndl(h); r != 0) {
        const bool read = markers(e, h, &records);
        const int32_t kind = messageKind(records);
        if (read && kind >= 0 && kind != lce::kMsgText) {
            *out += "settings: " + kindName(kind) + "\n" + markerLines(records, base);
            return true;
        }
        *out += lines;
        *err += notes + "prosody failed (" + std::to_string(r) + ")\n";
        return false;
    }
    *out += lines;
    *err += notes;
    if (!markers(e, h, &records)) return false;
    *out += markerLines(records, base);
    std::vector<int16_t> pcm(4000);
    for (int32_t round = 0; round < kMaxPcmRounds; ++round) {
        int32_t samples = static_cast<int32_t>(pcm.size());
        if (e.GetPcmData(h, pcm.data(), &samples) != 0) {
            *err += "no PCM for the unit\n";
            return false;
        }
        if (samples <= 0) break;
    }
    return true;
}

}  // namespace

bool ReadLanguageConfig(const std::string& code, LanguageConfig* out, std::string* error) {
    LanguageConfig c;
    c.code = code;
    c.name = Key(plat::kRegLocalMachine, std::string(kBase) + "Language").get(code.c_str());
    if (c.name.empty()) {
        *error = "no language " + code + " is registered";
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

int Run(const Options& options, const std::string& text, std::string* out, std::string* err) {
    LanguageConfig c;
    std::string error;
    if (!ReadLanguageConfig(options.language, &c, &error)) {
        *err += "vctext: " + error + "\n";
        return 1;
    }
    const bool transcribes = !c.g2p.empty();
    if (!transcribes) {
        if (options.standin.empty()) {
            *err += "vctext: no grapheme-to-phoneme module is registered for " + c.name + "\n";
            return 1;
        }
        *err += "vctext: no grapheme-to-phoneme module for " + c.name + ": units are not transcribed\n";
        c.g2p = options.standin;
    }
    if (c.voices.empty()) {
        if (options.standin.empty()) {
            *err += "vctext: no voice font is registered for " + c.name + "\n";
            return 1;
        }
        *err += "vctext: no voice font for " + c.name + ": units are not voiced\n";
        c.voices.push_back(options.standin);
    }
    if (c.dictionaryEngine.empty()) {
        *err += "vctext: no user dictionary engine is registered; the engines cannot start without one\n";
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
        *err += "vctext: a module path of " + c.name + " is too long\n";
        return 1;
    }

    // The dictionary engine first: the engine loads the same module and
    // must find the instances the host opened in it.
    Dictionaries dicts;
    if (!dicts.open(c.dictionaryEngine, options.dictionaries, &error)) {
        *err += "vctext: " + error + "\n";
        return 1;
    }
    Engine e;
    if (!e.load(c.engine, &error)) {
        *err += "vctext: " + error + "\n";
        return 1;
    }
    if (int32_t r = e.PassInfo(info.get()); r != 0) {
        *err += "vctext: the engine refused its configuration (" + std::to_string(r) + ")\n";
        return 1;
    }
    int32_t h = -1;
    if (int32_t r = e.CreateInstance(&h, dicts.a, dicts.b); r != 0) {
        *err += "vctext: the engine could not create an instance (" + std::to_string(r) + ")\n";
        return 1;
    }
    e.SetMrkMode(h, kMarkerMask);

    std::string rest = text;
    std::u16string wide;
    if (options.utf8 && utf16(text, &wide) && wide.size() < text.size()) {
        // Characters the engine's code lacks become blanks there.
        std::vector<char> code(wide.size() + 1, '\0');
        lce::TtsSegMap map{};
        const auto n = static_cast<int32_t>(wide.size());
        if (e.UnicodeToTtsCode(wide.data(), n, code.data(), 1, &map, 0) == 0)
            rest.assign(code.data(), strnlen(code.data(), wide.size()));
    }

    int rc = 0;
    size_t base = 0, done = 0;
    int32_t type = 1;
    int32_t length = static_cast<int32_t>(rest.size());
    if (rest.empty()) {
        rest = " ";  // the engine reads no empty text; a blank gives no unit
        length = 1;
    }
    for (int32_t round = 0; round < kMaxUnits; ++round) {
        const int32_t r = e.GetTtsUnit(h, rest.data(), type, &length);
        if (r == 0) {
            const size_t end = std::min(static_cast<size_t>(std::max(length, 0)), rest.size());
            const std::string piece = end > done ? rest.substr(done, end - done) : std::string();
            if (!unit(e, h, piece, base, transcribes, options.utf8, out, err)) rc = 1;
            done = std::max(done, end);
            type = 3;
            length = 0;
        } else if (r == 9 && type != 3) {  // the text ended inside a unit: declare it complete
            type = 3;
            length = 0;
        } else if (r == 8) {  // the text switched the preprocessor: the rest goes to the new one
            const size_t end = std::min(static_cast<size_t>(std::max(length, 0)), rest.size());
            base += end;
            rest = rest.substr(end);
            done = 0;
            if (rest.empty()) break;
            type = 1;
            length = static_cast<int32_t>(rest.size());
        } else if (r == 10) {
            break;
        } else {
            *err += "vctext: reading the text failed (" + std::to_string(r) + ")\n";
            rc = 1;
            break;
        }
    }
    e.DeleteInstance(h);
    return rc;
}

}  // namespace vctext
