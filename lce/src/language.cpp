/*
 * Holds the language the library works in, starting at kLceLanguageENU, and finds any built-in
 * language by its code with strcasecmp.
 */
#include "lce/language.h"

#include <strings.h>

// Each language's table, kLceLanguage<CODE>, is in src/inventories/<code>.cpp
// with the language's phonemes.

namespace {
const SdkLibLanguage* g_language = &kLceLanguageENU;
#define VC_LCE_LANGUAGE(code) &kLceLanguage##code,
const SdkLibLanguage* const kAll[] = {VC_FOR_EACH_LANGUAGE(VC_LCE_LANGUAGE)};
#undef VC_LCE_LANGUAGE
}  // namespace

// A null language sets kLceLanguageENU back rather than leaving no language.
void SdkLibSetLanguage(const SdkLibLanguage* language) { g_language = language ? language : &kLceLanguageENU; }

const SdkLibLanguage& SdkLibGetLanguage() { return *g_language; }

const SdkLibLanguage* SdkLibFindLanguage(const char* code) {
    if (!code) return nullptr;
    for (const SdkLibLanguage* l : kAll)
        if (strcasecmp(l->code, code) == 0) return l;
    return nullptr;
}
