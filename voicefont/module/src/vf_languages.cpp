#include <cstring>

#include "vfmodule/vf_module.h"

namespace {

const char* const kFirstRates[10] = {"", "\\r0.3\\", "\\r0.5\\", "\\r0.7\\", "\\r0.8\\", "\\r1.0\\",
                                     "\\r1.4\\", "\\r2.1\\", "\\r2.7\\", "\\r3.2\\"};
const char* const kSecondRates[10] = {"", "\\r0.6\\", "\\r0.7\\", "\\r0.8\\", "\\r0.9\\", "\\r1.0\\",
                                      "\\r1.3\\", "\\r1.8\\", "\\r2.0\\", "\\r2.5\\"};

// Question words, after them the prepositions that may come first.
#define VF_WORDS(name, ...) const char* const name[] = {__VA_ARGS__, nullptr}
VF_WORDS(kEnuWords, "what", "where", "when", "why", "who", "whom", "whose", "which", "how");
VF_WORDS(kEnuBefore, "to", "from", "with", "for", "at", "in", "on", "about", "of", "by", "since", "until", "and", "but", "or");
VF_WORDS(kItiWords, "dove", "dov", "cosa", "cos", "che", "chi", "come", "com", "quando", "perch\xE9", "perche",
         "quale", "qual", "quali", "quanto", "quanta", "quanti", "quante");
VF_WORDS(kItiBefore, "a", "di", "da", "in", "con", "su", "per", "tra", "fra", "e", "ma", "o");
VF_WORDS(kSwsWords, "var", "vart", "varifr\xE5n", "vad", "vem", "vems", "vilken", "vilket", "vilka", "hur",
         "n\xE4r", "varf\xF6r");
VF_WORDS(kSwsBefore, "till", "med", "fr\xE5n", "i", "p\xE5", "om", "f\xF6r", "av", "och", "men", "eller");
// "Var" is also the past of "vara": "Var det kallt?" asks yes or no.
VF_WORDS(kSwsNot, "var det", "var du", "var han", "var hon", "var ni", "var vi", "var de", "var dom", "var den",
         "var jag", "var hen", "var man", "var allt", "var detta", "var alla", "var ingen", "var n\xE5gon");
VF_WORDS(kFrfWords, "o\xF9", "que", "qu", "quoi", "qui", "quand", "comment", "pourquoi", "combien", "quel",
         "quelle", "quels", "quelles", "lequel", "laquelle", "lesquels", "lesquelles");
VF_WORDS(kFrfBefore, "\xE0", "de", "d", "en", "avec", "pour", "par", "depuis", "chez", "sur", "dans", "et", "mais", "ou");
VF_WORDS(kSpeWords, "d\xF3nde", "ad\xF3nde", "qu\xE9", "qui\xE9n", "qui\xE9nes", "c\xF3mo", "cu\xE1ndo",
         "cu\xE1l", "cu\xE1les", "cu\xE1nto", "cu\xE1nta", "cu\xE1ntos", "cu\xE1ntas");
VF_WORDS(kSpeBefore, "a", "de", "en", "con", "por", "para", "desde", "hasta", "hacia", "sobre", "y", "pero", "o");
VF_WORDS(kDubWords, "wie", "wat", "waar", "waarom", "wanneer", "hoe", "welk", "welke", "hoeveel", "waarheen",
         "waarvandaan", "waarmee", "waarover", "waaraan", "waarop", "wiens");
VF_WORDS(kDubBefore, "met", "naar", "van", "voor", "om", "in", "op", "aan", "bij", "uit", "tot", "sinds", "en", "maar", "of");
#undef VF_WORDS

const VfQuestionWords kEnuQuestions{kEnuWords, kEnuBefore, nullptr};
const VfQuestionWords kItiQuestions{kItiWords, kItiBefore, nullptr};
const VfQuestionWords kSwsQuestions{kSwsWords, kSwsBefore, kSwsNot};
const VfQuestionWords kFrfQuestions{kFrfWords, kFrfBefore, nullptr};
const VfQuestionWords kSpeQuestions{kSpeWords, kSpeBefore, nullptr};
const VfQuestionWords kDubQuestions{kDubWords, kDubBefore, nullptr};

// French, Spanish and Belgian Dutch share the Italian and Swedish export
// layer but synthesise as the American English voice does.
const VfLanguage kLanguages[] = {
    {"VCENU1F1", "ENU", "Elvane", "enu11.ini", "elv_v_11.tab", "{1226B150-4A80-11d3-9B69-00A0C967A2D1}",
     kFirstRates, false, true, 5, &kVfEnuRewrite, &kEnuQuestions},
    {"VCITI1F1", "ITI", "Carisse", "iti11.ini", "crs_v_11.tab", "{0D2AB460-C9BE-11d3-9BF2-00A0C967A2D1}",
     kSecondRates, true, false, 5, &kVfItiRewrite, &kItiQuestions},
    {"VCSWS1F1", "SWS", "Tyrna", "sws11.ini", "tyr_v_11.tab", "{3AC8C940-C9C2-11d3-9BF2-00A0C967A2D1}",
     kSecondRates, true, false, 5, &kVfSwsRewrite, &kSwsQuestions},
    {"VCFRF1F1", "FRF", "Amelis", "frf11.ini", "aml_v_11.tab", "{7E4D88C0-87B7-11d3-9BAE-00A0C967A2D1}",
     kFirstRates, false, false, 5, &kVfFrfRewrite, &kFrfQuestions},
    {"VCSPE1F1", "SPE", "Noemira", "spe11.ini", "nmr_v_11.tab", "{48B6A960-C9BD-11d3-9BF2-00A0C967A2D1}",
     kFirstRates, false, false, 6, &kVfSpeRewrite, &kSpeQuestions},
    {"VCDUB1F1", "DUB", "Wendra", "dub11.ini", "wnd_v_11.tab", "{03F3E0E0-C9C2-11d3-9BF2-00A0C967A2D1}",
     kFirstRates, false, false, 5, &kVfDubRewrite, &kDubQuestions},
};

}  // namespace

const VfLanguage* VfFindLanguage(const char* code) {
    for (const VfLanguage& l : kLanguages)
        if (code && std::strcmp(l.code, code) == 0) return &l;
    return nullptr;
}

const char* VfRateTag(const VfLanguage& lang, int32_t speed) {
    return speed >= 1 && speed <= 9 ? lang.rates[speed] : nullptr;
}
