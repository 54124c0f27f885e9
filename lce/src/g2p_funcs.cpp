#include "lce/g2p_funcs.h"

namespace {
G2pFuncTable g_funcs{};
}

int32_t SdkLibSetG2pFuncs(G2pOpenFn openCopy, G2pOpenFn open, G2pCloseFn close,
                          G2pGetTranscriptionFn transcribe, G2pGetCapsFn caps, G2pSetOutputModeFn setMode,
                          int32_t udictEngine, G2pConfigUtfFn configUtf) {
    if (!open || !close || !transcribe || !setMode || !configUtf) return -4;
    g_funcs = {openCopy, open, close, transcribe, caps, setMode, udictEngine, configUtf};
    return 0;
}

const G2pFuncTable& SdkLibG2pFuncs() { return g_funcs; }
