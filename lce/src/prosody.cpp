// Prosody and PCM: the parsed unit and its markers go to the voice font, and
// its PCM comes back at the output rate; tone units are generated here.
#include <algorithm>
#include <cstdlib>

#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"
#include "lce/questions.h"

using namespace lce;

namespace {

// Tone gain in percent by the voice font's volume 0..9.
constexpr int32_t kToneGainTable[10] = {1, 2, 2, 3, 4, 6, 8, 12, 17, 25};

// Passed to vfGetCaps so the voice font receives the instance's handle and the value by address.
struct VoiceModeRequest {
    int32_t* handle;
    int32_t* value;
};

// Does nothing when the voice font has no vfGetCaps export; the code numbers are forwarded
// unchanged.
void caps(SdkLibInst* inst, int32_t code, int32_t value) {
    if (!inst->vf.vfGetCaps) return;
    VoiceModeRequest req{&inst->vfHandle, &value};
    inst->vf.vfGetCaps(code, &req);
}

// A field left at -1 means no control marker set that value.
struct Pending {
    int32_t speed = -1, pitch = -1, volume = -1;
};

void applyPending(SdkLibInst* inst, const Pending& p) {
    // Speed and pitch go in separate calls, each passing -1 for the other setting.
    if (p.speed != -1 && inst->vf.vfTuneSpkr) inst->vf.vfTuneSpkr(inst->vfHandle, p.speed, -1);
    if (p.pitch != -1 && inst->vf.vfTuneSpkr) inst->vf.vfTuneSpkr(inst->vfHandle, -1, p.pitch);
    if (p.volume != -1 && inst->vf.vfSetVol) inst->vf.vfSetVol(inst->vfHandle, p.volume);
}

// The marker at the list's head index, or whatever TtsMrkNodeAt returns when there is none.
TtsMrkNode* head(SdkLibInst* inst) { return TtsMrkNodeAt(&inst->markers, inst->markers.head); }

}  // namespace

// Sends the parsed unit to the voice font's vfP2Tic, times the markers from its result and sets
// unitState to ready when PCM may follow. Silence, speaker and voice-mode markers are applied
// first, while speed, pitch and volume are applied directly only when no transcription happens or
// the voice font rejects it.
int32_t SdkLibProsody(SdkLibInst* inst) {
    if (!inst || inst->unitState == kUnitNone) return kSdkProsodyFailed;
    if (inst->vfHandle <= 0 || !inst->vf.vfP2Tic) return kSdkNoVoiceFont;
    TtsMrkList* list = &inst->markers;
    // Re-parses the annotated text so the columns given to the voice font below are current.
    if (inst->annotated) SdkLibParseUnit(inst, inst->annotated);
    const SdkLibLanguage& lang = SdkLibGetLanguage();
    VfPhonInput input{inst->first,     inst->last,      inst->mColumn,     inst->pmColumn,
                      inst->gColumn,   inst->posColumn, inst->morphColumn, inst->intonColumn,
                      lang.extraColumn ? inst->speL6Column : nullptr};
    if (list->head == 0) {  // phonetic input: no markers
        // Without markers there must be annotated text, or nothing could be transcribed.
        if (!inst->annotated) return kSdkProsodyFailed;
        caps(inst, 99, 0);
        if (inst->vf.vfP2Tic(inst->vfHandle, &input, list) != 0) return kSdkProsodyFailed;
        SdkLibTimeMarkers(list, *lang.phonemeIndex);
        inst->unitState = kUnitReady;
        return 0;
    }
    // An articulation of 'P' in either case passes 1, any other passes 0.
    caps(inst, 99, (inst->articulation == 'P' || inst->articulation == 'p') ? 1 : 0);
    // Walks the next links for at most count + 1 steps, so a broken chain cannot loop forever.
    for (uint32_t h = list->head, steps = 0; h && steps < static_cast<uint32_t>(list->count) + 1; ++steps) {
        TtsMrkNode* n = TtsMrkNodeAt(list, h);
        if (!n) break;
        if (n->type == kMrkSilence && inst->vf.vfSetSil)
            inst->vf.vfSetSil(inst->vfHandle, static_cast<int32_t>(n->data) - '0');
        h = n->next;
    }
    Pending pending;
    int32_t subtype = 0, value = 0;
    // Later control markers overwrite earlier ones in pending; pitch and speed arrive as digit
    // characters, volume as a plain number.
    for (uint32_t n = TtsMrkNextControl(list, 0, &subtype, &value); n;
         n = TtsMrkNextControl(list, n, &subtype, &value)) {
        switch (subtype) {
            case kCtlVolume: pending.volume = value; break;
            case kCtlPitch: pending.pitch = value - '0'; break;
            case kCtlSpeed: pending.speed = value - '0'; break;
            case kCtlSpeaker:
                if (inst->vf.vfSetSpkr) inst->vf.vfSetSpkr(inst->vfHandle, value - '0');
                break;
            case kCtlVoiceMode:
                // Voice-mode values 0 to 7 go through one code, 8 through another; any other value
                // is ignored.
                if (value >= 0 && value <= 7) caps(inst, 98, value);
                if (value == 8) caps(inst, 97, 1);
                break;
            default: break;
        }
    }
    if (TtsMrkListGetKind(list) != kMsgText) {
        // Non-text messages end here; a unit not yet transcribed is dropped, one already
        // transcribed keeps its state.
        if (inst->unitState < kUnitTranscribed) inst->unitState = kUnitNone;
        return 0;
    }
    if (TtsMrkNode* h = head(inst)) h->pcmLen = 0;
    // Without annotation only the settings take effect and no PCM follows; a list of more than 90
    // markers still reports failure.
    if (!inst->annotated) {
        applyPending(inst, pending);
        inst->unitState = kUnitNone;
        return list->count > 90 ? kSdkProsodyFailed : 0;
    }
    int32_t savedSilence = -1;
    // With text flag 32 the voice font's silence is set to 0 for this unit, and a saved value
    // above 0 is restored at the end.
    if (TtsMrkListGetTextFlag(list) == 32 && inst->vf.vfGetSil && inst->vf.vfSetSil) {
        int32_t step = 0;
        if (inst->vf.vfGetSil(inst->vfHandle, &step) == 0) {
            savedSilence = step;
            inst->vf.vfSetSil(inst->vfHandle, 0);
        }
    }
    // The voice font raises the end of every question it is given; one that
    // asks for information falls as a statement does.
    if (const TppMessage* m = inst->message; m && m->count >= 1 && m->parts[0].data &&
                                             SdkLibAsksForInformation(lang.code, m->parts[0].data, m->parts[0].length))
        SdkLibEndAsStatement(inst->pmColumn, inst->first, inst->last);
    // The list is given the unit's range and columns so the voice font's output lines up with
    // them.
    list->first = inst->first;
    list->last = inst->last;
    list->phonemes = inst->pmColumn;
    list->markerCounts = inst->mColumn;
    int32_t result;
    if (inst->vf.vfP2Tic(inst->vfHandle, &input, list) == 0) {
        SdkLibTimeMarkers(list, *lang.phonemeIndex);
        TtsMrkNode* h = head(inst);
        if (list->count == 0 || !h) {
            inst->unitState = kUnitNone;
            result = kSdkProsodyFailed;
        } else if (h->type == kMrkMessage) {
            inst->unitState = kUnitReady;
            result = 0;
        } else {
            TtsMrkListReset(list, nullptr);
            inst->unitState = kUnitNone;
            result = kSdkProsodyFailed;
        }
    } else {
        // A unit the voice font cannot take is skipped; its settings still
        // apply. One that holds words would lose them unheard: that fails.
        inst->unitState = kUnitNone;
        result = 0;
        // Any word marker turns the result into a failure, and every marker's PCM position and
        // length are cleared.
        for (uint32_t h = list->head, steps = 0; h && steps < static_cast<uint32_t>(list->count) + 1; ++steps) {
            TtsMrkNode* n = TtsMrkNodeAt(list, h);
            if (!n) break;
            if (n->type == kMrkWord) result = kSdkProsodyFailed;
            n->pcmPos = n->pcmLen = 0;
            h = n->next;
        }
        applyPending(inst, pending);
    }
    if (savedSilence > 0) inst->vf.vfSetSil(inst->vfHandle, savedSilence);
    return result;
}

// Returns samples written or a negative code; 0 means nothing to write. The first call on a tone
// unit generates the tone, and later calls keep running it.
int32_t SdkLibGetPcm(SdkLibInst* inst, int16_t* buffer, int32_t samples) {
    if (!inst || !buffer || samples <= 0) return 0;
    if (inst->unitState < kUnitReady) return 0;
    // Without a voice font the volume stays 8, giving a tone gain of 17.
    int32_t volume = 8;
    const bool voice = inst->vfHandle > 0;
    if (voice) {
        if (inst->vf.vfGetVol) inst->vf.vfGetVol(inst->vfHandle, &volume);
        // An unset output rate takes the voice font's rate.
        if (inst->outputRate == 0) inst->outputRate = inst->voiceRate;
    }
    // Volume is clamped to 0..9, so 3 gives a gain of 3 and 12 gives 25.
    const int32_t gain = kToneGainTable[volume < 0 ? 0 : volume > 9 ? 9 : volume];
    const uint8_t kind = TtsMrkListGetKind(&inst->markers);
    if (kind == kMsgBeep) {
        if (inst->unitState == kUnitTone) {
            // The speaker's speed, default 5, sets the beep's timing; a failing vfGetSpkr keeps 5.
            int32_t speed = 5;
            if (voice && inst->vf.vfGetSpkr) {
                int32_t speaker = 0, s = 5, pitch = 0;
                if (inst->vf.vfGetSpkr(inst->vfHandle, &speaker, &s, &pitch) == 0) speed = s;
            }
            GenBeepTone(&inst->tones, inst->outputRate, TtsMrkListGetKey(&inst->markers), speed);
            // The head marker records the tone's length so the unit's PCM span is known.
            if (TtsMrkNode* h = head(inst)) h->pcmLen = static_cast<uint32_t>(inst->tones.length);
            inst->unitState = kUnitToneStarted;
        }
        return GenBeepRun(&inst->tones, buffer, samples, gain);
    }
    if (kind == kMsgDtmf) {
        if (inst->unitState == kUnitTone) {
            GenDtmfTone(&inst->tones, inst->outputRate, TtsMrkListGetKey(&inst->markers));
            if (TtsMrkNode* h = head(inst))
                h->pcmLen = static_cast<uint32_t>(inst->tones.length + inst->tones.pause);
            inst->unitState = kUnitToneStarted;
        }
        return GenDtmfRun(&inst->tones, buffer, samples, gain);
    }
    if (!voice || !inst->vf.vfGenPcm) return 0;
    if (inst->outputRate == inst->voiceRate) {
        int32_t written = 0;
        const int32_t r = inst->vf.vfGenPcm(inst->vfHandle, buffer, samples, &written);
        // Mode 0 marks that the resampler is not in use, so switching back to rate values 11 and 8
        // resets it.
        inst->converterMode = 0;
        // A positive error is reported as -6, and a written count above samples is cut to samples.
        if (r != 0) return r < 0 ? r : -6;
        return written < 0 ? written : written > samples ? samples : written;
    }
    if (inst->voiceRate == 11 && inst->outputRate == 8) {
        // The voice-rate block must fit the allocator's limit: ask for less
        // rather than end the unit.
        const int64_t wanted = static_cast<int64_t>(samples) * 11 / 8;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(wanted, kSdkAllocLimit / 2));
        // The resampler is reset only on entering this mode, so its state carries over between
        // calls within a unit.
        if (inst->converterMode != 3) {
            ResampleReset(&inst->resample);
            inst->converterMode = 3;
        }
        auto* tmp = static_cast<int16_t*>(SdkLibTppAlloc(0, static_cast<uint32_t>(n) * 2, 2));
        if (!tmp) return 0;
        int32_t written = 0;
        const int32_t r = inst->vf.vfGenPcm(inst->vfHandle, tmp, n, &written);
        int32_t count = r != 0 ? (r < 0 ? r : -6) : written;
        if (r == 0 && written > 0)
            count = SdkLibResample(&inst->resample, tmp, written > n ? n : written, buffer, samples);
        SdkLibTppFree(0, tmp);
        return count;
    }
    // Any other pair of rates is not converted.
    return kSdkRatePair;
}
