// vcsay: the speech kit from the command line, through the manager library.
//   vcsay --list    the installed engines and their voices
#include <cstdio>
#include <cstring>
#include <string>

#include "vctts.h"

namespace {

const char* const kUsage =
    "usage: vcsay --list\n"
    "  --list   print the installed engines (languages) and their voices\n";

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

int list() {
    int32_t instance = 0;
    TtsSysInfo sys;
    std::memset(&sys, 0, sizeof sys);
    int32_t rc = TtsInitialize(&instance, 0, &sys);
    if (rc != 0) return fail("TtsInitialize", rc);
    int status = 0;
    int32_t engines = sys.engineCount;
    if (engines < 0) engines = 0;
    if (engines > 20) engines = 20;
    std::printf("%d engines\n", engines);
    for (int32_t e = 1; e <= engines; ++e) {
        const TtsSysEngineRow& row = sys.engines[e - 1];
        std::printf("%2d  %s (%s)\n", row.index, text(row.language).c_str(), text(row.version).c_str());
        TtsVoiceInfo voices;
        std::memset(&voices, 0, sizeof voices);
        rc = TtsGetVoiceInfoEx(row.index, &voices);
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
    rc = TtsUninitialize(instance);
    if (rc != 0) return fail("TtsUninitialize", rc);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
