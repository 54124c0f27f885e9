/*
 * Applies a per-sample gain to 16-bit PCM, with the level taken from a gain table and changed by
 * volume markers in a marker list. A level change does not jump: startRamp moves the gain from its
 * current value to the new level's gain over length samples, shaped by a rising or falling curve
 * that buildTables precomputes for the sample rate. VolumeStageNew builds the curves through
 * VolumeStageSetRate and starts steady at the given level. VolumeStageApply then processes one
 * block per call, with b as the block's first sample position, and carries any unfinished ramp
 * into the next call.
 */
#include "voicefont/volume_stage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Gain for each level; gainOf maps any higher level to the last entry.
const float kVolumeGain[kVolumeLevels] = {0.0f, 0.0625f, 0.125f, 0.1782f, 0.25f, 0.3555f, 0.5f, 0.7095f, 1.0f, 1.416f};

namespace {

// Above unity gain the peaks bend softly below full scale: a loud unit at
// the top level is limited, never flattened into a clipped run. At or below
// unity the product stays below 2^16 in size, so the conversion truncates
// as trunc would.
constexpr double kLimitKnee = 26000.0, kLimitCeiling = 31000.0;

// Example at the top gain of 1.416: a sample of 28249 gives about 40000, which is 14000 past the
// knee. tanh(14000 / 5000) is about 0.993, so the output is about 30963. The final clamp keeps
// -32768 out of every result.
int16_t scaled(int16_t sample, double gain) {
    double y = double(sample) * gain;
    if (gain > 1.0 && std::fabs(y) > kLimitKnee) {
        const double room = kLimitCeiling - kLimitKnee;
        y = std::copysign(kLimitKnee + room * std::tanh((std::fabs(y) - kLimitKnee) / room), y);
    }
    return int16_t(std::clamp(int32_t(y), -32767, 32767));
}

float gainOf(uint16_t level) { return kVolumeGain[std::min<uint16_t>(level, kVolumeLevels - 1)]; }

// Each curve holds 30 entries per kHz plus one; entry 0 stays 1.0 and entry i uses x = (l - i + 1)
// / (l + 1). Ramps read the curves with steps counting down from l, so x grows from 1 / (l + 1) to
// l / (l + 1). At 16 kHz, l = 480 and x runs from about 0.002 to 0.998. The rising curve starts
// slowly and the falling one starts quickly.
int buildTables(CVolumeStage* s, int32_t rateKhz) {
    const int32_t l = rateKhz * 30;
    // A rate under 500 Hz rounds to 0 kHz and is refused here.
    if (l <= 0 || l > 65535) return 0;
    try {
        s->rising.assign(size_t(l) + 1, 1.0f);
        s->falling.assign(size_t(l) + 1, 1.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const double e = std::exp(1.0);
    for (int32_t i = 1; i <= l; ++i) {
        const double x = double(l - i + 1) / double(l + 1);
        s->rising[size_t(i)] = float((std::exp(x) - 1.0) / (e - 1.0));
        s->falling[size_t(i)] = float(std::log10(1.0 + 9.0 * x));
    }
    s->rateKhz = rateKhz;
    s->length = uint16_t(l);
    // Shortens a ramp in progress so its steps never index past the new tables.
    s->steps = std::min(s->steps, s->length);
    return 1;
}

// The ramp starts from the current gain, even in the middle of a ramp, so a new marker bends the
// curve from where it is instead of restarting from the old level.
void startRamp(CVolumeStage* s, uint16_t level) {
    s->level = level;
    s->target = gainOf(level);
    s->start = s->current;
    if (s->target == s->current) {
        s->mode = kRampSteady;
        s->steps = 0;
    } else {
        s->mode = s->target > s->current ? kRampRising : kRampFalling;
        s->steps = s->length;
    }
}

}  // namespace

CVolumeStage* VolumeStageNew(uint32_t sampleRate, uint16_t level) {
    std::unique_ptr<CVolumeStage> s(new (std::nothrow) CVolumeStage);
    if (!s || !VolumeStageSetRate(s.get(), sampleRate)) return nullptr;
    s->level = level;
    s->target = s->start = s->current = gainOf(level);
    s->mode = kRampSteady;
    s->steps = 0;
    return s.release();
}

void VolumeStageFree(CVolumeStage* s) { delete s; }

int VolumeStageSetRate(CVolumeStage* s, uint32_t sampleRate) {
    if (!s || sampleRate == 0 || sampleRate > 1000000) return 0;
    // Rounds to the nearest kHz: 44100 gives 44 and 22050 gives 22.
    const int32_t khz = int32_t((double(sampleRate) + 500.0) * 0.001);
    // The tables are rebuilt only when the rounded rate changes.
    if (khz == s->rateKhz && !s->rising.empty()) return 1;
    return buildTables(s, khz);
}

void VolumeStageSetLevel(CVolumeStage* s, uint16_t level) {
    if (s) startRamp(s, level);
}

void VolumeStageApply(CVolumeStage* s, int16_t* samples, uint32_t n, const lce::TtsMrkList* list, uint32_t b,
                      bool firstBlock) {
    if (!s || !samples) return;
    // The first block starts at the target gain and drops any ramp in progress.
    if (firstBlock) {
        s->mode = kRampSteady;
        s->steps = 0;
        s->start = s->current = s->target;
    }
    // The block's volume markers, in list order; of several at one sample
    // the last wins. The chain is walked with a bound, so a damaged (looping)
    // chain cannot hold the stage.
    s->events.clear();
    if (list) {
        uint32_t guard = lce::TtsMrkPoolCapacity(list);
        for (const lce::TtsMrkNode* m = lce::TtsMrkNodeAt(list, list->head); m && guard > 0;
             m = lce::TtsMrkNodeAt(list, m->next), --guard) {
            if (m->type != lce::kMrkControl || (m->data & 0xFFFFu) != lce::kCtlVolume) continue;
            // Comparing pcmPos - b instead of forming b + n keeps the bound from wrapping.
            if (m->pcmPos < b || m->pcmPos - b >= n) continue;
            try {
                s->events.emplace_back(m->pcmPos - b, uint16_t(m->data >> 16));
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        // A stable sort keeps list order among markers at one sample, which lets the last of them
        // win in the loop below.
        std::stable_sort(s->events.begin(), s->events.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    size_t e = 0;
    for (uint32_t i = 0; i < n; ++i) {
        bool changed = false;
        uint16_t level = s->level;
        while (e < s->events.size() && s->events[e].first == i) {
            level = s->events[e++].second;
            changed = true;
        }
        if (changed) {
            // A marker on the first sample of the first block sets the level at once instead of
            // ramping from the previous gain.
            if (firstBlock && i == 0) {
                s->level = level;
                s->target = s->start = s->current = gainOf(level);
                s->mode = kRampSteady;
                s->steps = 0;
            } else {
                startRamp(s, level);
            }
        }
        float gain = s->current;
        if (s->steps == 0) {
            // A steady gain up to the next marker: the same product for
            // every sample of the run, in a loop the compiler can widen.
            const uint32_t until = e < s->events.size() ? s->events[e].first : n;
            const double g = gain;
            if (g == 1.0) {
                // The product is the sample itself: only -32768 moves.
                uint32_t k = i;
#if defined(__SSE2__)
                const __m128i floor = _mm_set1_epi16(-32767);
                for (; k + 8 <= until; k += 8) {
                    __m128i* p = reinterpret_cast<__m128i*>(samples + k);
                    _mm_storeu_si128(p, _mm_max_epi16(_mm_loadu_si128(p), floor));
                }
#endif
                // This matches scaled at unity gain, whose clamp also changes only -32768, to
                // -32767.
                for (; k < until; ++k) samples[k] = std::max<int16_t>(samples[k], -32767);
            } else {
                for (uint32_t k = i; k < until; ++k) samples[k] = scaled(samples[k], g);
            }
            i = until - 1;
            continue;
        }
        const std::vector<float>& table = s->mode == kRampRising ? s->rising : s->falling;
        // steps counts down from length, so entry length is used first and entry 1 last. Example:
        // start 0.5, target 1.0 and a table value of 0.3 give 0.65.
        const float g = s->steps < table.size() ? table[s->steps] : 0.0f;
        --s->steps;
        gain = s->start + g * (s->target - s->start);
        s->current = gain;
        // The last ramp sample uses entry 1, and the stored gain then snaps to the target for the
        // samples that follow.
        if (s->steps == 0) {
            s->mode = kRampSteady;
            s->current = s->target;
        }
        samples[i] = scaled(samples[i], gain);
    }
}
