#pragma once
// Whether a user dictionary's "Language=" fits an engine's language name:
// one check for everything that loads a dictionary into an engine.
#include <strings.h>

#include <cstring>
#include <string>

#include "vclanguages.h"

// True for an empty or "Unknown" language, the engine's name or its last
// word ("English" for "American English"), or one of the kit's names for it
// (code, ISO code, short name). Both fields are read up to 40 characters.
inline bool vcDictionaryFitsLanguage(const char* dictionary, const char* engine) {
    std::string d(dictionary, strnlen(dictionary, 40));
    const std::string e(engine, strnlen(engine, 40));
    d.erase(0, d.find_first_not_of(" \t"));
    d.erase(d.find_last_not_of(" \t") + 1);
    // A new dictionary's language is "Unknown" until someone names it.
    if (d.empty() || e.empty() || strcasecmp(d.c_str(), "Unknown") == 0 || strcasecmp(d.c_str(), e.c_str()) == 0)
        return true;
    if (e.size() > d.size() && e[e.size() - d.size() - 1] == ' ' &&
        strcasecmp(e.c_str() + e.size() - d.size(), d.c_str()) == 0)
        return true;
#define VC_DICT_LANGUAGE(code, name, iso, shortName)                                                               \
    if (strcasecmp(e.c_str(), name) == 0)                                                                          \
        for (const char* alias : {code, iso, shortName})                                                           \
            if (strcasecmp(d.c_str(), alias) == 0) return true;
    VC_FOR_EACH_LANGUAGE_NAME(VC_DICT_LANGUAGE)
#undef VC_DICT_LANGUAGE
    return false;
}
