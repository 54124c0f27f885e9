// Voice settings: the core's side of the voice font's speaker, speed, pitch,
// silence, volume and voice mode.
#include "lce/core.h"

using namespace lce;

namespace {

// A voice font counts as attached only while its handle is positive, and a null instance is never
// bound.
bool bound(const SdkLibInst* inst) { return inst && inst->vfHandle > 0; }

// The voice font's -1 (bad handle) and -2 (out of range) as the core reports them.
int32_t speakerResult(int32_t r) {
    // Only -2 becomes the null-argument code; every other nonzero result, -1 included, reads as no
    // voice font.
    if (r == -2) return kSdkNullArgument;
    if (r != 0) return kSdkNoVoiceFont;
    return 0;
}

// Argument block for vfGetCaps. value is passed by pointer both ways, which is how
// SdkLibGetVoiceMode reads settings back.
struct VoiceModeRequest {
    int32_t* handle;
    int32_t* value;
};

// Argument block sent with vfGetCaps code 94 from SdkLibSetVoiceMode; the two trailing fields are
// always zero.
struct VariantRequest {
    int32_t* handle;
    int32_t mark;
    int32_t variant;
    int32_t zero1;
    int32_t zero2;
};

int32_t caps(SdkLibInst* inst, int32_t code, int32_t* value) {
    // Returns -3 when the font has no caps entry. Every caller here ignores the result, so value
    // keeps whatever it held before.
    if (!inst->vf.vfGetCaps) return -3;
    VoiceModeRequest req{&inst->vfHandle, value};
    return inst->vf.vfGetCaps(code, &req);
}

}  // namespace

int32_t SdkLibSetSpeaker(SdkLibInst* inst, int32_t speaker) {
    if (!bound(inst) || !inst->vf.vfSetSpkr) return kSdkNoVoiceFont;
    return speakerResult(inst->vf.vfSetSpkr(inst->vfHandle, speaker));
}

int32_t SdkLibGetSpeaker(SdkLibInst* inst, int16_t* speed, int16_t* pitch) {
    if (!bound(inst) || !inst->vf.vfGetSpkr) return kSdkNoVoiceFont;
    int32_t speaker = 0, sp = 0, pi = 0;
    if (int32_t r = speakerResult(inst->vf.vfGetSpkr(inst->vfHandle, &speaker, &sp, &pi)); r != 0) return r;
    // On success the speaker number is the return value, and speed and pitch, narrowed to 16 bits,
    // go to whichever pointers are non-null.
    if (speed) *speed = static_cast<int16_t>(sp);
    if (pitch) *pitch = static_cast<int16_t>(pi);
    return speaker;
}

int32_t SdkLibTuneSpeaker(SdkLibInst* inst, int32_t speed, int32_t pitch) {
    if (!bound(inst) || !inst->vf.vfTuneSpkr) return kSdkNoVoiceFont;
    return speakerResult(inst->vf.vfTuneSpkr(inst->vfHandle, speed, pitch));
}

int32_t SdkLibSetSilence(SdkLibInst* inst, int32_t step) {
    if (!inst) return kSdkNullInstance;
    if (!bound(inst)) return kSdkNoVoiceFont;
    if (!inst->vf.vfSetSil) return kSdkMessageError;
    // A font failure is reported as kSdkNullInstance. Success returns the step times 200, so step
    // 2 gives 400.
    if (inst->vf.vfSetSil(inst->vfHandle, step) != 0) return kSdkNullInstance;
    return step * 200;
}

int32_t SdkLibGetSilence(SdkLibInst* inst) {
    if (!inst) return kSdkNullInstance;
    if (!bound(inst)) return kSdkNoVoiceFont;
    if (!inst->vf.vfGetSil) return kSdkMessageError;
    int32_t step = 0;
    if (inst->vf.vfGetSil(inst->vfHandle, &step) != 0) return kSdkNullInstance;
    return step;
}

int32_t SdkLibSetVolume(SdkLibInst* inst, int32_t volume) {
    if (!inst) return kSdkNullInstance;
    // Without a font or a volume setter, the call does nothing and still returns 0.
    if (!bound(inst) || !inst->vf.vfSetVol) return 0;
    return inst->vf.vfSetVol(inst->vfHandle, volume) == 0 ? 0 : kSdkNullInstance;
}

int32_t SdkLibGetVolume(SdkLibInst* inst) {
    // bound also covers a null instance, which therefore reports kSdkNullInstance here.
    if (!bound(inst) || !inst->vf.vfGetVol) return kSdkNullInstance;
    int32_t volume = 0;
    if (inst->vf.vfGetVol(inst->vfHandle, &volume) != 0) return kSdkNullInstance;
    return volume;
}

int32_t SdkLibSetDefaults(SdkLibInst* inst) {
    if (!SdkLibIsOpen(inst)) return kSdkNullInstance;
    // Each setter's result is ignored, so the defaults apply as far as the font supports them:
    // speaker 1, speed and pitch 5, read mode 2, silence step 2 and volume 8, then the marker list
    // is reset.
    inst->unitState = kUnitNone;
    SdkLibSetSpeaker(inst, 1);
    SdkLibTuneSpeaker(inst, 5, 5);
    SdkLibSetReadMode(inst, 2);
    SdkLibSetSilence(inst, 2);
    SdkLibSetVolume(inst, 8);
    TtsMrkListReset(&inst->markers, nullptr);
    return 0;
}

int32_t SdkLibSetVoiceMode(SdkLibInst* inst, const TtsVoiceMode* mode) {
    if (!SdkLibIsOpen(inst) || !mode) return kSdkNullInstance;
    if (!bound(inst)) return kSdkNoVoiceFont;
    // This mark value selects a variant request only. The articulation, level and flag fields are
    // then ignored, and the vfGetCaps result is discarded.
    if (mode->variantMark == 0x7FFE0000) {
        if (inst->vf.vfGetCaps) {
            VariantRequest req{&inst->vfHandle, mode->variantMark, mode->variant, 0, 0};
            inst->vf.vfGetCaps(94, &req);
        }
        return 0;
    }
    // Articulation 1 sets 'f' and 2 sets 'p'; any other value leaves the current articulation
    // unchanged.
    if (mode->articulation == 1) inst->articulation = 'f';
    if (mode->articulation == 2) inst->articulation = 'p';
    if (mode->level >= 0 && mode->level <= 7) {
        int32_t level = mode->level;
        caps(inst, 98, &level);
    }
    // Flags 1 and 2 reach the font as 0 and 1. SdkLibGetVoiceMode maps back: 1 becomes 2, and
    // anything else, including the -1 of an unbound font, becomes 1.
    if (mode->flag == 1 || mode->flag == 2) {
        int32_t value = mode->flag - 1;
        caps(inst, 97, &value);
    }
    return 0;
}

int32_t SdkLibGetVoiceMode(SdkLibInst* inst, TtsVoiceMode* mode) {
    if (!SdkLibIsOpen(inst) || !mode) return kSdkNullInstance;
    const char a = inst->articulation;
    // Reading back accepts either case of the stored letter.
    mode->articulation = (a == 'F' || a == 'f') ? 1 : (a == 'P' || a == 'p') ? 2 : 0;
    int32_t level = -1, flag = -1;
    if (bound(inst)) {
        caps(inst, 98, &level);
        caps(inst, 97, &flag);
    }
    // level stays -1 when no font is bound or the font does not write it.
    mode->level = level;
    mode->flag = flag == 1 ? 2 : 1;
    // The variant is never read back, and variantMark is always reported as -1.
    mode->variantMark = -1;
    return 0;
}

int32_t SdkLibSetSynthRange(SdkLibInst* inst, uint32_t start, uint32_t end) {
    if (!inst || !inst->vf.vfSetSynthRange) return kSdkMessageError;
    const int32_t voice = inst->voiceRate, out = inst->outputRate;
    // Only a 10 kHz voice may map positions to another output rate. The division by the output
    // rate comes before the multiplication, so truncation happens first: start 803 at 8 kHz
    // becomes 100 * 10 = 1000.
    if (voice == 10) {
        if (out == 8) {
            start = start / 8 * 10;
            end = end / 8 * 10;
        } else if (out == 11) {
            start = start / 11 * 10;
            end = end / 11 * 10;
        } else if (out != 10) {
            return kSdkMessageError;
        }
    } else if (!((voice == 11 && out == 11) || (voice == 8 && out == 8))) {
        return kSdkMessageError;
    }
    return inst->vf.vfSetSynthRange(inst->vfHandle, static_cast<int32_t>(start), static_cast<int32_t>(end)) == 0
               ? 0
               : kSdkMessageError;
}
