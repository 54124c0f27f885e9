#pragma once
// The segment buffer: the samples of one selected unit while they are
// prepared for joining and time scaling. Each sample is tagged with the
// counter of its phoneme, the edges that will be cross-faded with the
// neighbours are marked, edges that will not are faded, and the phoneme
// durations are changed: pauses are stretched at once, every other phoneme
// carries its factor to the time scaler.
#include <cstdint>

#include "voicefont/phon_desc.h"
#include "voicefont/sig_frame.h"
#include "voicefont/unit_prosody.h"

struct DbMContext;

inline constexpr uint8_t kPauseSymbol = '#';

struct SBBuff {
    CSigFrame* a = nullptr;  // the unit's samples
    CSigFrame* b = nullptr;  // work frame of the duration change
    uint32_t readPos = 0;
    int32_t headMargin = 0, tailMargin = 0;  // samples
    CUnitProsody prosody;
    float leftWidening = 0.0f, rightWidening = 0.0f;  // ms
};

SBBuff* SBBuffNew();  // null when out of memory
void SBBuffFree(SBBuff* sb);
void SBBuffReset(SBBuff* sb);  // both frames empty, read position 0
void SBBuffSetRate(SBBuff* sb, float rate);
float SBBuffMarginMs(const SBBuff* sb);
void SBBuffSetWidening(SBBuff* sb, float left, float right);
int SBBuffResize(SBBuff* sb, uint32_t n);  // room for n samples; 1 or 0
int SBBuffAppendSamples(SBBuff* sb, const int16_t* samples, uint32_t n);  // 1 or 0
// Tags every sample with the counter of its phoneme. `counter` runs on
// across units; returns the last phoneme symbol, the next unit's `previous`.
uint8_t SBBuffTagPhonemes(SBBuff* sb, int32_t* counter, uint8_t previous);
// The unit's samples in place of the frame's items, tagged in the same pass:
// what SBBuffAppendSamples into an empty frame and SBBuffTagPhonemes leave,
// *previous taking the last phoneme symbol, with each phoneme's items
// carrying their time-scale factor already (a unit without a pause to
// stretch then needs no SBBuffChangeDurations). 1, or 0 when memory is
// short.
int SBBuffSetTaggedSamples(SBBuff* sb, const int16_t* samples, uint32_t n, int32_t* counter, uint8_t* previous);
// Marks the samples of phoneme `from` (from 0) and of those after it as a
// question's end, and those of phoneme `last` and after it as its last
// syllable as well; before the durations change.
void SBBuffMarkQuestionEnd(SBBuff* sb, uint32_t from, uint32_t last);
void SBBuffMarkJoinMargins(SBBuff* sb, const DbMContext* ctx, bool firstOfBatch, bool lastOfBatch);
void SBBuffFadeOut(SBBuff* sb, const DbMContext* ctx);  // 15 ms, when the last phoneme is not joined
void SBBuffFadeIn(SBBuff* sb, const DbMContext* ctx);   // 2 ms, likewise the first
// 1, or 0 when out of memory (the samples are then as they were).
int SBBuffChangeDurations(SBBuff* sb, float tolerance);
// Whether the duration change has a pause to stretch.
bool SBBuffStretchesPause(const SBBuff* sb);
bool SBBuffExhausted(const SBBuff* sb);
// The next sample; 0 when all have been read.
int SBBuffNextItem(SBBuff* sb, SampleItem* out);
