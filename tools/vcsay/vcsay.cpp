// vcsay: the speech kit from the command line, through the manager library.
//   vcsay --list                    the installed engines and their voices
//   vcsay -p [-l LANG] TEXT         the phonetic transcription of a text
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vctts.h"

namespace {

const char* const kUsage =
    "usage: vcsay --list\n"
    "       vcsay -p [-l LANG] TEXT\n"
    "  --list   print the installed engines (languages) and their voices\n"
    "  -p       print the phonetic transcription (HTP) of TEXT\n"
    "  -l LANG  the language: its code (ENU) or name (\"American English\");\n"
    "           the first engine when not given\n";

// TtsGenPhonString's output kind for the engine's phonetic alphabet.
constexpr int32_t kPhoneticHtp = 2;
constexpr int32_t kPhoneticRoom = 1 << 16;

const char* genderName(int32_t g) {
    switch (g) {
        case 1: return "female";
        case 2: return "male";
        case 4: return "baby";
        case 8: return "child";
        case 16: return "neutral";
        default: return "unknown";
    }
}

const char* ageName(int32_t a) {
    switch (a) {
        case 1: return "baby";
        case 2: return "toddler";
        case 4: return "child";
        case 8: return "adolescent";
        case 16: return "adult";
        case 32: return "elderly";
        default: return "unknown";
    }
}

// A text of a fixed field, which need not be terminated when it fills it.
template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

int fail(const char* what, int32_t code) {
    std::fprintf(stderr, "vcsay: %s failed (%d)%s\n", what, code,
                 code == TTS_ERR_NO_SERVER ? ": no speech server could be reached or started" : "");
    return 1;
}

int32_t engineCount(const TtsSysInfo& sys) { return std::clamp(sys.engineCount, 0, 20); }

// Runs body(instance, system information) on an instance of its own: the
// body's exit status, or 1 when the instance cannot be opened or closed.
template <class F>
int withInstance(F body) {
    int32_t instance = 0;
    TtsSysInfo sys;
    std::memset(&sys, 0, sizeof sys);
    int32_t rc = TtsInitialize(&instance, 0, &sys);
    if (rc != 0) return fail("TtsInitialize", rc);
    const int status = body(instance, sys);
    rc = TtsUninitialize(instance);
    if (rc != 0 && status == 0) return fail("TtsUninitialize", rc);
    return status;
}

int listEngines(int32_t, const TtsSysInfo& sys) {
    int status = 0;
    const int32_t engines = engineCount(sys);
    std::printf("%d engines\n", engines);
    for (int32_t e = 1; e <= engines; ++e) {
        const TtsSysEngineRow& row = sys.engines[e - 1];
        std::printf("%2d  %s (%s)\n", row.index, text(row.language).c_str(), text(row.version).c_str());
        TtsVoiceInfo voices;
        std::memset(&voices, 0, sizeof voices);
        const int32_t rc = TtsGetVoiceInfoEx(row.index, &voices);
        if (rc != 0) {
            std::printf("      voices: cannot be listed (%d)\n", rc);
            status = 1;
            continue;
        }
        int32_t n = voices.count;
        if (n < 0) n = 0;
        if (n > TTS_VOICES_PER_ENGINE) n = TTS_VOICES_PER_ENGINE;
        if (n == 0) std::printf("      no voice installed\n");
        for (int32_t v = 0; v < n; ++v) {
            const TtsVoiceEntry& ve = voices.voices[v];
            const std::string name = text(ve.name);
            std::printf("      voice %d: %s, %s, %s\n", ve.number, name.empty() ? "(no name)" : name.c_str(),
                        genderName(ve.gender), ageName(ve.age));
        }
    }
    return status;
}

bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The engine of a language code or name: 0 when none is installed.
int32_t findEngine(const TtsSysInfo& sys, const std::string& language) {
    const int32_t engines = engineCount(sys);
    if (language.empty()) return engines > 0 ? sys.engines[0].index : 0;
    for (int32_t e = 0; e < engines; ++e) {
        const TtsSysEngineRow& row = sys.engines[e];
        const std::string module = text(row.modulePath);
        const size_t slash = module.find_last_of('/');
        const std::string base = slash == std::string::npos ? module : module.substr(slash + 1);
        // Engine modules are named VC<code>C10.
        if (sameText(text(row.language), language) ||
            (language.size() == 3 && base.size() >= 5 && sameText(base.substr(2, 3), language)))
            return row.index;
    }
    return 0;
}

int transcribe(int32_t instance, const TtsSysInfo& sys, const std::string& language, const std::string& input) {
    const int32_t engine = findEngine(sys, language);
    if (engine == 0) {
        std::fprintf(stderr, "vcsay: no engine for the language \"%s\" (see vcsay --list)\n", language.c_str());
        return 1;
    }
    int32_t rc = TtsSelectEngine(instance, engine, 1);
    if (rc != 0) return fail("TtsSelectEngine", rc);
    std::vector<char> out(kPhoneticRoom);
    int32_t size = kPhoneticRoom;
    rc = TtsGenPhonString(instance, input.c_str(), static_cast<int32_t>(input.size()), 0, out.data(), kPhoneticHtp,
                          &size);
    if (rc != 0) return fail("TtsGenPhonString", rc);
    std::printf("%s\n", std::string(out.data(), strnlen(out.data(), out.size())).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return withInstance(listEngines);
    if (argc >= 3 && std::strcmp(argv[1], "-p") == 0) {
        std::string language;
        int i = 2;
        if (std::strcmp(argv[i], "-l") == 0 && argc >= 5) {
            language = argv[i + 1];
            i += 2;
        }
        if (i == argc - 1 && argv[i][0] != '\0') {
            const std::string input = argv[i];
            return withInstance([&](int32_t instance, const TtsSysInfo& sys) {
                return transcribe(instance, sys, language, input);
            });
        }
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
