/* speak: the kit's application interface at its smallest. Speaks a text in
 * American English into a WAV file:
 *   speak ["text"] [FILE.wav]
 * Build: cc -o speak examples/speak.c -Imanager/include -Icommon/include -Lbuild/bin -lVCMGR10 */
#include <stdio.h>
#include <string.h>

#include "utf16.h"
#include "vctts.h"

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : "Hello from the kit.";
    const char* wav = argc > 2 ? argv[2] : "hello.wav";
    TtsSysInfo sys;
    static uint16_t text16[8192];
    int32_t instance = 0, flag = 0, e, rc, selected = -1;
    const long units = utf8ToUtf16(text, text16, sizeof text16 / sizeof text16[0]);
    if (units < 0) {
        fprintf(stderr, "speak: the text is not UTF-8\n");
        return 2;
    }
    if ((rc = TtsInitialize(&instance, 0, &sys)) != 0) {
        fprintf(stderr, "speak: no speech server (%d): is the kit set up (bash scripts/run.sh)?\n", (int)rc);
        return 1;
    }
    for (e = 0; e < sys.engineCount && e < TTS_SYSINFO_ENGINE_ROWS; ++e)
        if (strcmp(sys.engines[e].language, "American English") == 0)
            selected = TtsSelectEngine(instance, sys.engines[e].index, 1);
    if (selected != 0) {
        fprintf(stderr, "speak: American English is not installed\n");
        TtsUninitialize(instance);
        return 1;
    }
    /* The argument is UTF-8: it goes as UTF-16, which the kit converts into
     * the engine's code. */
    rc = TtsGenPcmFile(instance, (const char*)text16, (int32_t)(units * 2), wav, TTS_FILE_WAV16, TTS_TEXT_UTF16,
                       TTS_SWAP_NONE, &flag);
    if (rc != 0) fprintf(stderr, "speak: %s could not be written (%d)\n", wav, (int)rc);
    TtsUninitialize(instance);
    return rc == 0 ? 0 : 1;
}
