#pragma once
// What differs between the seven language builds of the engine: the
// annotation-text language, the grapheme-to-phoneme output list, the Spanish
// seventh column, the phoneme index table, the marker-record form, the voice
// indexes, and the texts the engine describes itself with. Each engine module
// selects its table once; the core reads it wherever these differ.
#include <cstdint>

#include "lce/markers.h"
#include "vclanguages.h"

namespace lce {
struct HtpIpaTable;
}

struct SdkLibLanguage {
    const char* code;            // "ENU", registration code
    const char* name;            // "American English", registration name
    const char* trackLanguage;   // annotation-text language and country
    const char* trackCountry;
    const char* fullList;        // grapheme-to-phoneme output list
    bool extraColumn;            // the Spanish SpeL6 column
    const lce::TtsPhonemeIndexTable* phonemeIndex;
    lce::TtsMrkForm markerForm;
    // Voice indexes 0..12 with 2..12 being variants of slot 2 (American
    // English), or 0..19 each its own slot.
    bool voiceVariants;
    const lce::HtpIpaTable* inventory;
    // Engine description.
    const char* product;
    const char* version;
    const char* infoLanguage;
    const char* variant;
    const char* country;
    const char* about;
};

#define VC_LCE_LANGUAGE_DECL(code) extern const SdkLibLanguage kLceLanguage##code;
VC_FOR_EACH_LANGUAGE(VC_LCE_LANGUAGE_DECL)
#undef VC_LCE_LANGUAGE_DECL

// The language in force, American English until another is set.
void SdkLibSetLanguage(const SdkLibLanguage* language);
const SdkLibLanguage& SdkLibGetLanguage();
// The table of a three-letter code (any case); nullptr when unknown.
const SdkLibLanguage* SdkLibFindLanguage(const char* code);

namespace lce {
extern const TtsPhonemeIndexTable kPhonemeIndexIti;
extern const TtsPhonemeIndexTable kPhonemeIndexFrf;
extern const TtsPhonemeIndexTable kPhonemeIndexGed;
extern const TtsPhonemeIndexTable kPhonemeIndexSpe;
extern const TtsPhonemeIndexTable kPhonemeIndexDub;
}  // namespace lce
