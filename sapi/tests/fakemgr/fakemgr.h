#pragma once
// The control functions of the recording manager library that the engine
// module's tests load in place of the real one.
#include <cstdint>

namespace fakemgr {

// TtsLoadUsrDict hands out the handles 8001, 8002, ... for any path.
//
// Back to the standard scene: engine 1 "American English" (ENU) with voices
// of every gender code, engine 2 "German" (GED), engine 3 "American English"
// (ENV); empty log, no failures, no instances.
using ResetFn = void (*)();
// The calls so far, one line each: the export's name and its arguments
// (numbers; texts in quotes; other pointers as "ptr" or "null").
using LogFn = int32_t (*)(char* out, int32_t capacity);  // the full length
// The export of that name answers `code` from now on (0: works again).
using FailFn = void (*)(const char* exportName, int32_t code);
using ClearEnginesFn = void (*)();
// The engine and voice (1-based) whose voices TtsGetVoiceInfo and whose
// voice TtsGetCurrentVoiceInfo and TtsGetCurrentEngineInfo report, for every
// instance; engine 1, voice 1 after a reset.
using SetCurrentFn = void (*)(int32_t engine, int32_t voice);
using AddEngineFn = int32_t (*)(const char* language, const char* shortCode);  // its index
using AddVoiceFn = void (*)(int32_t engine, const char* name, int32_t gender, int32_t age);
// Counts reported in place of the true ones (-1: the true one); at most
// 25 engine rows and 20 voices are written whatever is reported.
using ReportCountsFn = void (*)(int32_t engines, int32_t voicesPerEngine);
using OpenInstancesFn = int32_t (*)();
// TtsSetFreq answers -13 for that frequency code from now on.
using RefuseFreqFn = void (*)(int32_t freq);

// The identifier text of a voice, as TtsGetVoiceUuid gives it.
inline void voiceGuidText(int32_t engine, int32_t voice, char out[39]) {
    static const char* hex = "0123456789ABCDEF";
    const char* form = "{5A0E0000-0000-4000-8000-000000000000}";
    for (int i = 0; i < 39; ++i) out[i] = form[i];
    for (int i = 0; i < 4; ++i) out[8 - i] = hex[(engine >> (4 * i)) & 15];
    for (int i = 0; i < 4; ++i) out[36 - i] = hex[(voice >> (4 * i)) & 15];
}

}  // namespace fakemgr
