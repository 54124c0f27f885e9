#pragma once
// The synthetic test voice: built from data/synthetic_voice.txt at test time
// into a test's private folder, with edits of the manifest, the
// configuration text or the files in between.
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "voicebuild/voice_write.h"
#include "voicefont/segment_db.h"

namespace vftest {

inline std::string manifest() {
    std::ifstream in(std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/synthetic_voice.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the first `from` of `text` (which must be there).
inline std::string edit(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The synthetic voice without the phone k: its two recordings go (it stays
// in the alphabet, and no other phone is of its class).
inline std::string manifestWithoutK() {
    std::string m = edit(manifest(), "utt #:30 k:50:I a:80:F s:60:I i:70:F #:30\n", "");
    return edit(m, "utt #:20 s:40:I a:60:F ?:30 k:50:F #:20\n", "");
}

inline vcvoice::VoiceBuild build(const std::string& manifestText) {
    vcvoice::VoiceBuild v;
    std::string error;
    EXPECT_TRUE(vcvoice::BuildVoice(manifestText, &v, &error)) << error;
    return v;
}

inline bool write(const vcvoice::VoiceBuild& v, const std::string& dir) {
    std::string error;
    bool ok = vcvoice::WriteVoice(v, dir + "/data", dir + "/ini", "test11.ini", &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

inline DbMRecord* open(const std::string& dir, const std::string& vqName = "test_v_11.tab") {
    return DbMOpen((dir + "/ini").c_str(), 1, (dir + "/data").c_str(), "test11.ini", vqName.c_str());
}

struct RecordCloser {
    void operator()(DbMRecord* r) const { DbMClose(r); }
};
using Record = std::unique_ptr<DbMRecord, RecordCloser>;

struct CursorCloser {
    void operator()(DbMCursor* c) const { DbMCloseCursor(c); }
};
using Cursor = std::unique_ptr<DbMCursor, CursorCloser>;

// A test with its own folder and the synthetic voice, built in memory.
class VoiceTest : public ::testing::Test {
protected:
    vctest::TestEnv env;
    vcvoice::VoiceBuild voice = build(manifest());

    // Writes `v` into the folder and opens it.
    Record open(const vcvoice::VoiceBuild& v) {
        if (!write(v, env.dir())) return nullptr;
        return Record(vftest::open(env.dir()));
    }
};

// Samples of a plain speech file as written.
inline std::vector<int16_t> plainSamples(const std::vector<uint8_t>& file) {
    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    const size_t area = 12 + size_t(u32(0)) * 4;
    std::vector<int16_t> s;
    for (size_t at = area; at + 1 < file.size(); at += 2) s.push_back(int16_t(uint16_t(file[at] | file[at + 1] << 8)));
    return s;
}

inline uint32_t speechOffset(const std::vector<uint8_t>& file, uint32_t entry) {
    const size_t at = 12 + size_t(entry - 1) * 4;
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
}

}  // namespace vftest
