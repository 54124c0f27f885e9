/*
 * Holds the process-wide table of grapheme-to-phoneme entry points, which SdkLibSetG2pFuncs must
 * fill before SdkLibOpenG2p can open a module handle for an instance. The output lists name the
 * tracks the module writes back. The module takes its working memory through SdkLibG2pAlloc, from
 * a buffer the instance owns.
 */
#include "lce/g2p_funcs.h"

#include <cstdlib>

#include "lce/core.h"
#include "lce/language.h"

const char kG2pFullList[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";
const char kG2pNoIntonList[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";
const char kG2pSpanishList[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);SpeL6(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";
const char kG2pPlainList[] = "T=\"Pm(H&T)\"";
const char kG2pExtendedList[] = "T=\"Pm(H&T+)\"";

namespace {
G2pFuncTable g_funcs{};
}

int32_t SdkLibSetG2pFuncs(G2pOpenFn openCopy, G2pOpenFn open, G2pCloseFn close,
                          G2pGetTranscriptionFn transcribe, G2pGetCapsFn caps, G2pSetOutputModeFn setMode,
                          int32_t udictEngine, G2pConfigUtfFn configUtf) {
    // openCopy and caps may be null, but every other entry point is required, so a partial table
    // is never stored.
    if (!open || !close || !transcribe || !setMode || !configUtf) return -4;
    g_funcs = {openCopy, open, close, transcribe, caps, setMode, udictEngine, configUtf};
    return 0;
}

const G2pFuncTable& SdkLibG2pFuncs() { return g_funcs; }

int32_t SdkLibOpenG2p(SdkLibInst* inst) {
    if (!inst) return kSdkNullInstance;
    if (inst->magic == kSdkMagic) return kSdkNullInstance;
    if (!g_funcs.g2pOpen) return kSdkMessageError;
    int32_t reserved = 0;
    const int32_t h = g_funcs.g2pOpen(0, 3, 3, &reserved, SdkLibGetLanguage().fullList, &SdkLibG2pAlloc, inst);
    if (h == -1) return kSdkMessageError;
    inst->g2pHandle = h;
    SdkLibInitRecord(inst);
    return 0;
}

void* SdkLibG2pAlloc(uint32_t size, void* user) {
    auto* inst = static_cast<SdkLibInst*>(user);
    if (!inst || size > kSdkAllocLimit) return nullptr;
    // Each instance has one buffer. A request it already fits gets it back unchanged, and a larger
    // request reallocates it, which can move it.
    if (inst->work && inst->workSize >= size) return inst->work;
    void* grown = realloc(inst->work, size);
    if (!grown) return nullptr;
    inst->work = grown;
    inst->workSize = size;
    return grown;
}

