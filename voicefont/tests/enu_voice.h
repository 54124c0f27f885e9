#pragma once
// A voice as the build makes it (build/bin/ini/<its ini> and
// build/bin/<its folder>/; American English unless named), and the
// recordings it lists.
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/file_bytes.h"
#include "voicefont/segment_db.h"
#include "voicefont/synth_pipeline.h"

namespace vftest {

inline const std::string kBin = VC_BIN_DIR;

struct BuiltVoice {
    const char* source;  // voicefont/data/<source>
    const char* ini;
    const char* tab;
    const char* folder;
    CSynthBuild build;
};
inline constexpr BuiltVoice kEnuVoice{"enu", "enu11.ini", "elv_v_11.tab", "VCENU1F1", kFirstBuild};
inline constexpr BuiltVoice kItiVoice{"iti", "iti11.ini", "crs_v_11.tab", "VCITI1F1", kSecondBuild};
inline constexpr BuiltVoice kSwsVoice{"sws", "sws11.ini", "tyr_v_11.tab", "VCSWS1F1", kSecondBuild};
inline constexpr BuiltVoice kFrfVoice{"frf", "frf11.ini", "aml_v_11.tab", "VCFRF1F1", kFirstBuild};
inline constexpr BuiltVoice kSpeVoice{"spe", "spe11.ini", "nmr_v_11.tab", "VCSPE1F1", kFirstBuild};
inline constexpr BuiltVoice kDubVoice{"dub", "dub11.ini", "wnd_v_11.tab", "VCDUB1F1", kFirstBuild};

struct EnuRecordCloser {
    void operator()(DbMRecord* r) const { DbMClose(r); }
};
using EnuRecord = std::unique_ptr<DbMRecord, EnuRecordCloser>;

// False when the voices are not built.
inline bool enuVoiceBuilt(const BuiltVoice& voice = kEnuVoice) {
    std::vector<uint8_t> probe;
    return voicefont::ReadFileBytes(kBin + "/ini/" + voice.ini, &probe);
}

// A voice built in `dir` by the builder (dir/ini/<ini>, dir/<folder>/).
inline EnuRecord openEnu(const std::string& dir = kBin, const BuiltVoice& voice = kEnuVoice) {
    return EnuRecord(DbMOpen((dir + "/ini").c_str(), 1, dir.c_str(), voice.ini, voice.tab));
}

// A built voice and a file of sentences (in voicefont/tests/data) for it.
struct VoiceCase {
    const char* name;
    BuiltVoice voice;
    const char* sentences;
};

inline void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

// Opens the case's voice as the build made it; skips when the voices are
// not built.
class BuiltVoiceTest : public ::testing::TestWithParam<VoiceCase> {
protected:
    EnuRecord record;
    const BuiltVoice& voice() const { return GetParam().voice; }

    void SetUp() override {
        if (!enuVoiceBuilt(voice())) GTEST_SKIP() << "the voices are not built";
        record = openEnu(kBin, voice());
        ASSERT_TRUE(record);
    }
};

struct Recording {
    uint16_t database = 0;  // from 0, in the order of the listing
    int32_t utterance = 0;  // from 1 within its database
    std::string text, synthesis;
};

// The recordings of utterances.txt (number, database, text, synthesis).
inline std::vector<Recording> recordings(const std::string& dir = kBin, const BuiltVoice& voice = kEnuVoice) {
    std::ifstream in(dir + "/" + voice.folder + "/utterances.txt", std::ios::binary);
    std::vector<Recording> v;
    std::map<std::string, uint16_t> databases;
    std::map<std::string, int32_t> counts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string number, database;
        Recording r;
        std::getline(f, number, '\t');
        std::getline(f, database, '\t');
        std::getline(f, r.text, '\t');
        std::getline(f, r.synthesis);
        if (!databases.count(database)) databases[database] = uint16_t(databases.size());
        r.database = databases[database];
        r.utterance = ++counts[database];
        v.push_back(r);
    }
    return v;
}

// The whole of a recording as the voice holds it; empty when it cannot be
// read.
inline std::vector<int16_t> recordingSamples(const DbMContext* ctx, const Recording& r) {
    UnitRef u;
    const CPhonSeq* seq = ctx->databases[r.database].sequences[size_t(r.utterance - 1)].get();
    u.database = r.database;
    u.utterance = r.utterance;
    u.firstPhone = 1;
    u.phoneCount = PhonSeqCount(seq);
    u.duration = PhonSeqLength(seq);
    DbMCursor* cursor = DbMOpenCursor(ctx);
    std::vector<int16_t> samples;
    uint32_t count = 0;
    if (!DbMReadSegment(ctx, &u, cursor, &samples, &count)) count = 0;
    DbMCloseCursor(cursor);
    samples.resize(count);
    return samples;
}

}  // namespace vftest
