#pragma once
// The process-wide entry points of the grapheme-to-phoneme module, and the
// core's exchange with it.
#include <cstdint>

#include "lce/module_tables.h"

struct SdkLibInst;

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

// The output-mode track lists. The full list is the language's
// (SdkLibLanguage::fullList): with Inton (American English), without it, or
// with Inton and the Spanish SpeL6 column.
extern const char kG2pFullList[];
extern const char kG2pNoIntonList[];
extern const char kG2pSpanishList[];
extern const char kG2pPlainList[];
extern const char kG2pExtendedList[];

// Stores the table; -4 when an entry point the core calls is missing.
int32_t SdkLibSetG2pFuncs(G2pOpenFn openCopy, G2pOpenFn open, G2pCloseFn close,
                          G2pGetTranscriptionFn transcribe, G2pGetCapsFn caps, G2pSetOutputModeFn setMode,
                          int32_t udictEngine, G2pConfigUtfFn configUtf);
const G2pFuncTable& SdkLibG2pFuncs();

// Opens the instance's grapheme-to-phoneme instance and sets the record up:
// 0; -1 already open; -3 no module or its open failed.
int32_t SdkLibOpenG2p(SdkLibInst* inst);
// The module's allocation callback: the instance's work buffer, grown on
// demand; null above 32000 bytes.
void* SdkLibG2pAlloc(uint32_t size, void* inst);

// The annotation-text object bound to the core's columns.
int32_t SdkLibEnsureTrackText(SdkLibInst* inst);
int32_t SdkLibBindTracks(SdkLibInst* inst, const char* textTrack, const char* markerTrack);
void SdkLibDeleteTrackText(SdkLibInst* inst);
// Writes the unit's written tracks (positions 1..last) as annotation text,
// malloc'ed (*out); the result of the writer.
int32_t SdkLibSerializeUnit(SdkLibInst* inst, char** out);
// Parses annotation text back into the columns; first = 1, last = its length.
int32_t SdkLibParseUnit(SdkLibInst* inst, const char* text);

// The exchange: 0 or a core error (-4, -9, -10, -101, -102).
int32_t SdkLibLingProcess(SdkLibInst* inst);
int32_t SdkLibSpeakPhonetic(SdkLibInst* inst, const char* text, int32_t* length);
int32_t SdkLibGenG2pStr(SdkLibInst* inst, int32_t mode, int32_t flag, char* out, int32_t* length);
int32_t SdkLibHt2Htp(SdkLibInst* inst, const char* text, int32_t* textLength, char* out, int32_t* outLength,
                     int32_t flag);
