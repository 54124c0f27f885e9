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

struct IniFree {
    void operator()(CVoiceIni* ini) const { VoiceIniFree(ini); }
};
using Ini = std::unique_ptr<CVoiceIni, IniFree>;

// A configuration file of `text` (lines ending in LF).
inline Ini iniOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<uint8_t> file = scrambledFile(crlf(lines));
    return Ini(VoiceIniLoadBytes(file.data(), file.size()));
}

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
inline Ini onlyJoinFeature0() {
    return iniOf(section("TRANS_WEIGHTS", "[WEIGHTS]\n1 CATGL_TRIPLE 1\n0 INTVL_FLOAT 1\n0 INTVL_FLOAT 1\n"
                                          "0 INTVL_FLOAT 1\n0 INTVL_FLOAT 1\n0 INTVL_FLOAT_FLATBOT 1\n"
                                          "0 FB_INC_BIAS 1\n0 FB_DEC_BIAS 1\n0 INTVL_FLOAT_FLATBOT_SPECIAL 1\n"
                                          "0 INTVL_PITCH_VS_TONE 1\n0 VQ_INDEX 1\n"));
}

}  // namespace vftest
