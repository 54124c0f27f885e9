#pragma once
// The process-wide entry points of the grapheme-to-phoneme module.
#include <cstdint>

#include "lce/module_tables.h"

struct G2pFuncTable {
    G2pOpenFn openCopy;  // kept, never called
    G2pOpenFn g2pOpen;
    G2pCloseFn g2pClose;
    G2pGetTranscriptionFn g2pGetTranscription;
    G2pGetCapsFn g2pGetCaps;  // never called
    G2pSetOutputModeFn g2pSetOutputMode;
    int32_t udictEngine;  // never read
    G2pConfigUtfFn g2pConfigUTF;
};

// Stores the table; -4 when an entry point the core calls is missing.
int32_t SdkLibSetG2pFuncs(G2pOpenFn openCopy, G2pOpenFn open, G2pCloseFn close,
                          G2pGetTranscriptionFn transcribe, G2pGetCapsFn caps, G2pSetOutputModeFn setMode,
                          int32_t udictEngine, G2pConfigUtfFn configUtf);
const G2pFuncTable& SdkLibG2pFuncs();
