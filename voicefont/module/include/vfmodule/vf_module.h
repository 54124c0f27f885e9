#pragma once
// What the voice-font module is made of besides its exports: the table of
// the six voices, and the steps of preparing and generating a unit that can
// be tried without the module.
#include <cstdint>
#include <string>

#include "lce/markers.h"
#include "vfmodule/vf_rewrite.h"

// One voice's constants. The module is built for one of them
// (vc_add_voice_font(CODE)).
struct VfLanguage {
    const char* module;  // "VCENU1F1"
    const char* code;    // "ENU"
    const char* voice;   // registry value name
    const char* iniFile;
    const char* tabFile;
    const char* classId;  // with its braces
    const char* const* rates;  // rate tags of speeds 1..9 (index 0 unused)
    bool secondBuild;          // the second build's synthesis (rings and time scaler at the
                               // database rate, the tracker's skips)
    bool markersFromTrack1;    // the phoneme markers come from the grapheme track
    int tracks;                // of its rewrite program; a sixth is the instance's work column
    const VfRewriteProgram* program;
};

const VfLanguage* VfFindLanguage(const char* code);

// Speeds 1..9; null outside.
const char* VfRateTag(const VfLanguage& lang, int32_t speed);

// The settings that the synthesis string carries or that its control
// markers change.
struct VfUnitSettings {
    int16_t speed = 5, pitch = 5, volume = 8;
    bool speakerChanged = false;
};

// Builds the synthesis string from the rewritten string (which ends in '<'):
// per position, the marker nodes its count claims (from *node on, in list
// order) are consumed, control nodes acting on the settings and writing
// rate tags; "#" gets the current rate tag after it when the speaker
// changed. *node ends at the first node not consumed.
std::string VfBuildSynthesis(const VfLanguage& lang, const std::string& rewritten, const char* markerCounts,
                             const lce::TtsMrkList* list, uint32_t* node, VfUnitSettings* settings);

// Gives word nodes their PCM lengths from the positions reached so far;
// *lastWord (a node handle, 0 for none) is the word whose length comes next.
void VfStampWordLengths(lce::TtsMrkList* list, uint32_t* lastWord);
