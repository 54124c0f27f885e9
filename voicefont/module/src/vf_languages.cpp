/*
 * Holds the constant table of the six voices, with two lookups over it. VfFindLanguage matches a
 * language code exactly, and VfRateTag maps a speed to the voice's rate tag. Each entry carries
 * one voice's module name, files, class id, rate table, build flags, track count and rewrite
 * program.
 */
#include <cstring>

#include "vfmodule/vf_module.h"

namespace {

const char* const kFirstRates[10] = {"", "\\r0.3\\", "\\r0.5\\", "\\r0.7\\", "\\r0.8\\", "\\r1.0\\",
                                     "\\r1.4\\", "\\r2.1\\", "\\r2.7\\", "\\r3.2\\"};
const char* const kSecondRates[10] = {"", "\\r0.6\\", "\\r0.7\\", "\\r0.8\\", "\\r0.9\\", "\\r1.0\\",
                                      "\\r1.3\\", "\\r1.8\\", "\\r2.0\\", "\\r2.5\\"};

// French, Spanish and Belgian Dutch share the Italian and Swedish export
// layer but synthesise as the American English voice does.
const VfLanguage kLanguages[] = {
    {"VCENU1F1", "ENU", "Elvane", "enu11.ini", "elv_v_11.tab", "{1226B150-4A80-11d3-9B69-00A0C967A2D1}",
     kFirstRates, false, true, 5, &kVfEnuRewrite},
    {"VCITI1F1", "ITI", "Carisse", "iti11.ini", "crs_v_11.tab", "{0D2AB460-C9BE-11d3-9BF2-00A0C967A2D1}",
     kSecondRates, true, false, 5, &kVfItiRewrite},
    {"VCSWS1F1", "SWS", "Tyrna", "sws11.ini", "tyr_v_11.tab", "{3AC8C940-C9C2-11d3-9BF2-00A0C967A2D1}",
     kSecondRates, true, false, 5, &kVfSwsRewrite},
    {"VCFRF1F1", "FRF", "Amelis", "frf11.ini", "aml_v_11.tab", "{7E4D88C0-87B7-11d3-9BAE-00A0C967A2D1}",
     kFirstRates, false, false, 5, &kVfFrfRewrite},
    {"VCSPE1F1", "SPE", "Noemira", "spe11.ini", "nmr_v_11.tab", "{48B6A960-C9BD-11d3-9BF2-00A0C967A2D1}",
     kFirstRates, false, false, 6, &kVfSpeRewrite},
    {"VCDUB1F1", "DUB", "Wendra", "dub11.ini", "wnd_v_11.tab", "{03F3E0E0-C9C2-11d3-9BF2-00A0C967A2D1}",
     kFirstRates, false, false, 5, &kVfDubRewrite},
};

}  // namespace

// A null code finds nothing. The result points into the static table, so callers never free it.
const VfLanguage* VfFindLanguage(const char* code) {
    for (const VfLanguage& l : kLanguages)
        if (code && std::strcmp(l.code, code) == 0) return &l;
    return nullptr;
}

const char* VfRateTag(const VfLanguage& lang, int32_t speed) {
    return speed >= 1 && speed <= 9 ? lang.rates[speed] : nullptr;
}
