/*
 * Builds the export tables of a language control engine from one list, so that each entry's
 * ordinal, exported name and function address come from a single place. VC_ORDINAL makes one
 * initializer. VC_LCE_ENGINE_ORDINALS expands to a comma-separated run of them, for use inside a
 * brace-enclosed array. VC_VF_EXPORTS_MATCH_THEIR_SLOTS expands to compile-time checks that each
 * voice-font function's pointer type equals the type of its VfFuncTable field. Every function
 * these macros name must be declared before the macro is expanded. The check macro leaves off its
 * final semicolon, so the place that uses it supplies one.
 */
#pragma once
// The export tables modules share with the stand-ins tests load in their
// place, so that a stand-in cannot drift from the module it replaces.
#include <type_traits>

#include "lce/module_tables.h"
#include "platform/module.h"

// Stringizing the argument makes the entry's name exactly the symbol whose address it holds, so
// the two cannot disagree: VC_ORDINAL(6, TtsCTSetFreq) becomes {6, "TtsCTSetFreq",
// reinterpret_cast<void*>(&TtsCTSetFreq)}. The braces fit an aggregate entry of ordinal, name and
// address, in that order.
#define VC_ORDINAL(n, fn) {n, #fn, reinterpret_cast<void*>(&fn)}

// A language control engine's exports by ordinal (18 is unused); 37 and the
// registration exports follow in the modules that have them.
#define VC_LCE_ENGINE_ORDINALS                                                                                     \
    VC_ORDINAL(1, TtsCTUnInit), VC_ORDINAL(2, TtsCTPassInfo), VC_ORDINAL(3, TtsCTGetAboutText),                      \
        VC_ORDINAL(4, TtsCTGetCapacity), VC_ORDINAL(5, TtsCTGetEngineInfo), VC_ORDINAL(6, TtsCTSetFreq),             \
        VC_ORDINAL(7, TtsCTGetMode), VC_ORDINAL(8, TtsCTSetMode), VC_ORDINAL(9, TtsCTSetMrkMode),                    \
        VC_ORDINAL(10, TtsCTGetMrkRecords), VC_ORDINAL(11, TtsCTGetMrkNo), VC_ORDINAL(12, TtsCTSelectVoiceFont),     \
        VC_ORDINAL(13, TtsCTSelectPP), VC_ORDINAL(14, TtsCTCreateInstance), VC_ORDINAL(15, TtsCTDeleteInstance),     \
        VC_ORDINAL(16, TtsCTSetSynthRange), VC_ORDINAL(17, TtsCTTsCheckWord), VC_ORDINAL(19, TtsCTGetIPASymbols),    \
        VC_ORDINAL(20, TtsCTHT2HTP), VC_ORDINAL(21, TtsCTHTP2IPA), VC_ORDINAL(22, TtsCTIPA2HTP),                     \
        VC_ORDINAL(23, TtsCTConvEscCmdToEsc), VC_ORDINAL(24, TtsCTLpGenG2PStr),                                      \
        VC_ORDINAL(25, TtsCTUnicodeToTtsCode), VC_ORDINAL(26, TtsCTTtsCodeToUnicode),                                \
        VC_ORDINAL(27, TtsCTGetTtsUnit), VC_ORDINAL(28, TtsCTGetPcmData), VC_ORDINAL(29, TtsCTGetLipSync),           \
        VC_ORDINAL(30, TtsCTSetDefParm), VC_ORDINAL(31, TtsCTSetVoiceMode), VC_ORDINAL(32, TtsCTGetVoiceMode),       \
        VC_ORDINAL(33, TtsCTSpeakPhonetic), VC_ORDINAL(34, TtsCTProsodyHndl), VC_ORDINAL(35, TtsCTLingProcess),      \
        VC_ORDINAL(36, TtsCTRemoveAllDctEntries)

// Each voice-font export has the exact type of its slot in the engine's
// table (VfFuncTable).
#define VC_VF_EXPORTS_MATCH_THEIR_SLOTS()                                                \
    static_assert(std::is_same_v<decltype(&vfOpen), VfOpenFn>);                     \
    static_assert(std::is_same_v<decltype(&vfClose), VfCloseFn>);                   \
    static_assert(std::is_same_v<decltype(&vfP2Tic), VfP2TicFn>);                   \
    static_assert(std::is_same_v<decltype(&vfGenPcm), VfGenPcmFn>);                 \
    static_assert(std::is_same_v<decltype(&vfSetSynthRange), VfSetSynthRangeFn>);   \
    static_assert(std::is_same_v<decltype(&vfSetSegDb), VfSetSegDbFn>);             \
    static_assert(std::is_same_v<decltype(&vfSetSpkr), VfSetSpkrFn>);               \
    static_assert(std::is_same_v<decltype(&vfTuneSpkr), VfTuneSpkrFn>);             \
    static_assert(std::is_same_v<decltype(&vfGetSpkr), VfGetSpkrFn>);               \
    static_assert(std::is_same_v<decltype(&vfSetSil), VfSetValueFn>);               \
    static_assert(std::is_same_v<decltype(&vfSetVol), VfSetValueFn>);               \
    static_assert(std::is_same_v<decltype(&vfGetSil), VfGetValueFn>);               \
    static_assert(std::is_same_v<decltype(&vfGetVol), VfGetValueFn>);               \
    static_assert(std::is_same_v<decltype(&vfGetCaps), VfGetCapsFn>)
