/* words: the speech of a text into a WAV file, with a line per word saying
 * when it is heard:
 *   words ["text"] [FILE.wav]
 * prints "<seconds> <word>" for every word. Written from vctts.h alone.
 * Build: cc -o words examples/words.c -Imanager/include -Icommon/include -Lbuild/bin -lVCMGR10 */
#include <stdio.h>
#include <string.h>

#include "utf16.h"
#include "vctts.h"

#define CHUNK 4000 /* bytes a fill: each fill's markers are its own */

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

/* A 16-bit mono WAV header for `data` bytes at `rate`. */
static void wavHeader(unsigned char h[44], uint32_t rate, uint32_t data) {
    memcpy(h, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24);
    put32(h + 4, data + 36);
    put32(h + 24, rate);
    put32(h + 28, rate * 2);
    memcpy(h + 32, "\x02\0\x10\0data", 8);
    put32(h + 40, data);
}

/* Prints the words of the fill just made that have their sound, once each. */
static void printWords(int32_t instance, const uint16_t* text, int32_t* nextPos) {
    int32_t block = 0, count = 0, position = 0, i, k;
    if (TtsGetMrkRecords(instance, &block, &count, &position) < 0 || block == 0) return;
    const TtsMrkRecordEx* r = (const TtsMrkRecordEx*)VcGlobalLock(block);
    for (i = 0; r && i < count; ++i) {
        if (r[i].type != TTS_MRK_WORD || r[i].pcmPos == TTS_MRK_NO_POSITION || r[i].textPos < *nextPos) continue;
        printf("%.3f ", r[i].pcmPos / 2 / 11025.0);
        /* The word's UTF-16 units; this example prints those below U+0080. */
        for (k = 0; k < r[i].textLen; ++k) putchar(text[r[i].textPos + k] < 0x80 ? text[r[i].textPos + k] : '?');
        putchar('\n');
        *nextPos = r[i].textPos + 1;
    }
    VcGlobalUnlock(block);
    VcGlobalFree(block);
}

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : "Every word gets a line.";
    const char* path = argc > 2 ? argv[2] : "words.wav";
    static uint16_t text16[8192];
    unsigned char header[44], pcm[CHUNK];
    TtsSysInfo sys;
    int32_t instance = 0, e, rc, selected = -1, bytes = 0, flag = 0, nextPos = 0;
    uint32_t data = 0;
    FILE* f;
    const long units = utf8ToUtf16(text, text16, sizeof text16 / sizeof text16[0]);
    if (units < 0) {
        fprintf(stderr, "words: the text is not UTF-8\n");
        return 2;
    }
    if ((rc = TtsInitialize(&instance, 0, &sys)) != 0) {
        fprintf(stderr, "words: no speech server (%d): is the kit set up (bash scripts/run.sh)?\n", (int)rc);
        return 1;
    }
    for (e = 0; e < sys.engineCount && e < TTS_SYSINFO_ENGINE_ROWS; ++e)
        if (strcmp(sys.engines[e].language, "American English") == 0)
            selected = TtsSelectEngine(instance, sys.engines[e].index, 1);
    if (selected != 0 || TtsSetFreq(instance, TTS_FREQ_11025) != 0 || !(f = fopen(path, "wb"))) {
        fprintf(stderr, "words: American English is not installed, or %s cannot be written\n", path);
        TtsUninitialize(instance);
        return 1;
    }
    wavHeader(header, 11025, 0);
    fwrite(header, 1, sizeof header, f);
    rc = TtsGenPcmBuf(instance, text16, (int32_t)(units * 2), TTS_PCM_LINEAR16, TTS_TEXT_UTF16, CHUNK, pcm, &bytes,
                      &flag);
    while (rc == 0) {
        fwrite(pcm, 1, (size_t)bytes, f);
        data += (uint32_t)bytes;
        printWords(instance, text16, &nextPos);
        rc = TtsGenNextPcmBuf(instance, CHUNK, pcm, TTS_PCM_LINEAR16, &bytes, &flag);
    }
    wavHeader(header, 11025, data);
    if (rc != TTS_ERR_END_OF_PCM || fseek(f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, f) != sizeof header)
        fprintf(stderr, "words: the speech stopped (%d)\n", (int)rc);
    fclose(f);
    TtsUninitialize(instance);
    return rc == TTS_ERR_END_OF_PCM ? 0 : 1;
}
