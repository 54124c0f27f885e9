// Each voice's pairs.txt is current: the language's engine and the voice's
// rewrite program write no pair on the first phrases of the list's sample
// that the list lacks (scripts/voice_pairs.sh makes both).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>


namespace {

struct Voice {
    const char* code;
    const char* ini;
};

const Voice kVoices[] = {{"ENU", "enu11.ini"}, {"ITI", "iti11.ini"}, {"SWS", "sws11.ini"},
                         {"FRF", "frf11.ini"}, {"SPE", "spe11.ini"}, {"DUB", "dub11.ini"}};

void PrintTo(const Voice& v, std::ostream* os) { *os << v.code; }

// "pair X Y" of each line; the count after it depends on the sample's size.
std::set<std::string> pairLines(std::istream& in) {
    std::set<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string word, x, y;
        if (w >> word >> x >> y && word == "pair") out.insert(word + " " + x + " " + y);
    }
    return out;
}

class VoicePairs : public ::testing::TestWithParam<Voice> {};

TEST_P(VoicePairs, TheListHoldsWhatTheTranscriptionWrites) {
    const Voice& v = GetParam();
    if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/" + v.ini)) GTEST_SKIP() << "the voices are not built";
    std::string lower = v.code;
    for (char& c : lower) c = char(c - 'A' + 'a');
    std::ifstream committed(std::string(VC_SOURCE_DIR) + "/voicefont/data/" + lower + "/pairs.txt");
    ASSERT_TRUE(committed) << "no pairs.txt for " << v.code;
    const std::set<std::string> listed = pairLines(committed);
    const std::string command = std::string("bash '") + VC_SOURCE_DIR + "/scripts/voice_pairs.sh' '" + VC_BIN_DIR +
                                "' " + v.code + " 500 25";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << command;
    std::istringstream in(out);
    const std::set<std::string> written = pairLines(in);
    EXPECT_GT(written.size(), 100u);
    for (const std::string& w : written)
        EXPECT_TRUE(listed.count(w)) << w << " is written but not in pairs.txt: run " << command.substr(0, command.find(" 500"));
}

INSTANTIATE_TEST_SUITE_P(Voices, VoicePairs, ::testing::ValuesIn(kVoices),
                         [](const ::testing::TestParamInfo<Voice>& i) { return std::string(i.param.code); });

}  // namespace
