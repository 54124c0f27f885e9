/*
 * Builds configuration text for the cost models and loads it as an in-memory voice configuration,
 * with deleters that own the parsed configuration and the target and join models. model() joins
 * node weights, join weights, context rules, a fuzzy table list with its PH table and pitch
 * anchors into one text, each part wrapped by section(); callers swap single parts to make bad
 * cases. searchModel() adds a duration table, tone movements and an optional continuity section on
 * top of model().
 */
#pragma once
// Voice configuration files of model sections, built in memory for the
// tests of the cost models and their tables.
#include <memory>
#include <string>
#include <vector>

#include "voice_ini_fixture.h"
#include "voicefont/cost_models.h"
#include "voicefont/voice_ini.h"

namespace vftest {

// Deleter that releases a parsed configuration through VoiceIniFree.
struct IniFree {
    void operator()(CVoiceIni* ini) const { VoiceIniFree(ini); }
};
using Ini = std::unique_ptr<CVoiceIni, IniFree>;

// A configuration file of `text` (lines ending in LF).
inline Ini iniOf(const std::string& text) {
    // Splits on LF; a final line without LF is still kept, and a trailing LF adds no empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The lines are rejoined by crlf and passed through scrambledFile before VoiceIniLoadBytes
    // parses the bytes.
    std::vector<uint8_t> file = scrambledFile(crlf(lines));
    return Ini(VoiceIniLoadBytes(file.data(), file.size()));
}

// The body must end with LF, since the END marker follows it directly.
inline std::string section(const std::string& name, const std::string& body) {
    return "[START " + name + "]\n" + body + "[END " + name + "]\n";
}

struct TargetFree {
    void operator()(CTargetCostModel* m) const { TargetModelDestroy(m); }
};
struct JoinFree {
    void operator()(CJoinCostModel* m) const { JoinModelDestroy(m); }
};
using Target = std::unique_ptr<CTargetCostModel, TargetFree>;
using Join = std::unique_ptr<CJoinCostModel, JoinFree>;

// TRANS_WEIGHTS in which only join feature 0 (the unit's place) counts.
inline const char* const kJoinFeature0Only =
    "[WEIGHTS]\n1 CATGL_TRIPLE 1\n0 INTVL_FLOAT 1\n0 INTVL_FLOAT 1\n"
    "0 INTVL_FLOAT 1\n0 INTVL_FLOAT 1\n0 INTVL_FLOAT_FLATBOT 1\n"
    "0 FB_INC_BIAS 1\n0 FB_DEC_BIAS 1\n0 INTVL_FLOAT_FLATBOT_SPECIAL 1\n"
    "0 INTVL_PITCH_VS_TONE 1\n0 VQ_INDEX 1\n";
// A configuration holding only the TRANS_WEIGHTS section, enough for JoinModelCreate.
inline Ini onlyJoinFeature0() { return iniOf(section("TRANS_WEIGHTS", kJoinFeature0Only)); }

// The model sections of the synthetic voice's tests.
inline std::string nodeWeights(int lines = 27) {
    // 27 lines by default, one per target feature; 26 lines make TargetModelCreate fail. Each line
    // gives a weight, a comparison type and its parameters.
    std::string w = "[WEIGHTS]\n";
    for (int i = 0; i < lines; ++i) {
        // The internal syllable feature gets raw weight 2, the pitch anchors 0, every other
        // feature 1.
        if (i == kNefInternalSylb) w += "2 CATGL_U8 1 NONE\n";
        else if (i == kNefNSylsInPhrs) w += "1 INTVL_RELATIVE 30 NONE\n";
        else if (i == kNefLPitchAnchor || i == kNefRPitchAnchor) w += "0 INTVL_FLOAT_CAND_IN_TGT_RANGE 20 NONE\n";
        else w += "1 CATGL_U8 1 NONE\n";
    }
    return section("NODE_WEIGHTS", w);
}

// Eleven lines, one per join feature 0 to 10, from CATGL_TRIPLE first to VQ_INDEX last.
inline const char* const kTransWeights =
    "[WEIGHTS]\n1 CATGL_TRIPLE 1\n0 INTVL_FLOAT 1\n0.1 INTVL_FLOAT 40\n0.5 INTVL_FLOAT 2\n0 INTVL_FLOAT 1\n"
    "0.02 INTVL_FLOAT_FLATBOT 40\n0.02 FB_INC_BIAS 40\n0.02 FB_DEC_BIAS 40\n0.02 INTVL_FLOAT_FLATBOT_SPECIAL 40\n"
    "0.1 INTVL_PITCH_VS_TONE 40\n1 VQ_INDEX 4\n";

// The first rule is spread over two lines with spaces to show both forms parse; zz names no phone
// or group, and the fuzzy rule switches LL to table 0 wherever L=k.
inline const char* const kRules =
    "[FEATURES]\nVOWELS ai\n[WEIGHTS_PRE]\n[WEIGHTS_POST]\n"
    "(L=a) & (R!=i)\n  NEF_R_PROM : MAKE_UNIMPORTANT\n"
    "(L=VOWELS)&(R=m)NEF_L_PROM:MAKE_MOST_IMPORTANT\n"
    "(L=zz)NEF_INTERNAL_SYLB:MAKE_UNIMPORTANT\n(L!=zz)NEF_INTERNAL_BND:MAKE_UNIMPORTANT\n"
    "(L=a)NEF_DUMMY:MAKE_UNIMPORTANT\n"
    "[FUZZY_RULES]\n(L=k)NEF_LL_PHONEME:NEF_SWITCH_TO_FUZZY_TABLE;0\n";

// The same accented and unaccented anchors for each of the four sentence types.
inline std::string panchors() {
    std::string body;
    for (const char* type : {"STATEMENT", "QUESTION", "MONOWORD", "WORD"})
        body += std::string("[") + type + "]\nDEFAULT_ACC 100 120 180 200\nDEFAULT_UNACC 90 100 150 170\n";
    return section("PANCHORS", body);
}

inline std::string model(const std::string& node = nodeWeights(), const std::string& rules = kRules,
                  const std::string& trans = kTransWeights) {
    // The FUZZY_TABLES data maps table 0 to the PH section, whose one grouping relates a to i at
    // 60.
    return node + section("TRANS_WEIGHTS", trans) + section("CONTEXT_RULES", rules) +
           section("FUZZY_TABLES", "[DATA]\n0 PH\n") +
           section("PH", "[FEATURES]\n[SCOPE]\nNEF_LL_PHONEME\n[ALPHABET_SECTION]\nPHONEME_ALPHABET\n"
                         "[GROUPINGS]\na (i=60)\n") +
           panchors();
}

// Everything the unit search needs of the synthetic voice's model.
inline std::string searchDurPdf() {
    // Every combination of four prominences, two voicings and two phrase-final flags, 16 rows in
    // all, gets the same 20 200 entry.
    std::string data;
    for (char p : std::string("0123"))
        for (char v : std::string("NY"))
            for (char f : std::string("NY")) data += std::string{p, ' ', v, ' ', f} + " 20 200\n";
    return section("DUR_PDF", "[FEATURES]\nPROM 0123\nVOICING NY\nPHRASEFINAL NY\n[DATA]\n" + data);
}

inline std::string searchModel(const std::string& continuity = "[CONTINUITY Q]\n0.5\n",
                               const char* trans = kTransWeights) {
    std::string text = model(nodeWeights(), kRules, trans) + searchDurPdf() +
                       section("TONE_MOVEMENTS", "[DATA]\nL H 0 10 0 10\n");
    // An empty continuity string leaves the CONTINUITY section out entirely.
    if (!continuity.empty()) text += section("CONTINUITY", continuity);
    return text;
}

}  // namespace vftest
