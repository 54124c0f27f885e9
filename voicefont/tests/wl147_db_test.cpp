// Databases of coded speech (coding type HT_CODER): written by the voice
// writer's encoder, read through the decoder; damaged coded files make the
// reads fail or give some signal, never a crash.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_voice.h"
#include "voicefont/segment_db.h"
#include "voicefont/wl147.h"

namespace {

using vftest::edit;

// Switches both the database and the pl entry of the synthetic manifest to HT_CODER, so every read
// goes through the decoder.
std::string codedManifest() {
    std::string m = edit(vftest::manifest(), "database LINEAR_PCM_16BIT", "database HT_CODER");
    return edit(m, "pl LINEAR_PCM_16BIT", "pl HT_CODER");
}

// A unit of two phones from firstPhone, with start and duration in milliseconds. For example, 60
// ms at 11025 Hz reads floor(661.5) = 661 samples.
UnitRef flabUnit(int32_t utterance, uint16_t firstPhone, float start, float duration) {
    UnitRef u;
    u.utterance = utterance;
    u.firstPhone = firstPhone;
    u.phoneCount = 2;
    u.startTime = start;
    u.duration = duration;
    return u;
}

// Root mean square of the first n samples. n = 0 gives 0 instead of dividing by zero.
double rms(const std::vector<int16_t>& s, uint32_t n) {
    double e = 0;
    for (uint32_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return n ? std::sqrt(e / n) : 0;
}

using Wl147Database = vftest::VoiceTest;

// Units of a coded voice read as many samples as the plain voice's, at
// about the same level (the tones and noise of the synthetic voice).
TEST_F(Wl147Database, UnitsReadThroughTheDecoder) {
    const vcvoice::VoiceBuild coded = vftest::build(codedManifest());
    ASSERT_TRUE(coded.files.count("db1.idx") && coded.files.count("db1.cod"));
    // The encoder writes whole frames only.
    EXPECT_EQ(coded.files.at("db1.cod").size() % kWl147FrameBytes, 0u);
    vctest::TestEnv plainDir;
    // The same voice is written uncoded, as the reference for sample counts and levels.
    ASSERT_TRUE(vftest::write(voice, plainDir.dir()));
    vftest::Record plain(vftest::open(plainDir.dir()));
    auto rec = open(coded);
    ASSERT_TRUE(plain && rec);
    EXPECT_EQ(rec->context->databases[0].codingType, kCodingSpeechCodec);
    EXPECT_EQ(rec->context->pl.codingType, kCodingSpeechCodec);
    vftest::Cursor pc(DbMOpenCursor(plain->context)), cc(DbMOpenCursor(rec->context));
    ASSERT_TRUE(pc && cc);
    std::vector<UnitRef> units = {flabUnit(1, 1, 0, 120), flabUnit(1, 2, 40, 140), flabUnit(2, 3, 80, 130),
                                  flabUnit(4, 1, 10, 20)};
    UnitRef pl;
    ASSERT_EQ(DbMGetPlUnit(rec->context, 2, &pl), 1);
    units.push_back(pl);
    for (const UnitRef& u : units) {
        std::vector<int16_t> a, b;
        uint32_t na = 0, nb = 0;
        ASSERT_EQ(DbMReadSegment(plain->context, &u, pc.get(), &a, &na), 1);
        ASSERT_EQ(DbMReadSegment(rec->context, &u, cc.get(), &b, &nb), 1) << "utterance " << u.utterance;
        EXPECT_EQ(na, nb);
        const double level = rms(a, na);
        // Quiet segments are skipped. Louder ones must decode to between half and one and a half
        // times the plain level.
        if (level > 300) {
            EXPECT_GT(rms(b, nb), 0.5 * level) << "utterance " << u.utterance;
            EXPECT_LT(rms(b, nb), 1.5 * level) << "utterance " << u.utterance;
        }
    }
}

// The index is outside input too: a range the coded file does not hold in
// full fails the read, the ranges it holds still read.
TEST_F(Wl147Database, RangeBeyondTheCodedFileFails) {
    vcvoice::VoiceBuild coded = vftest::build(codedManifest());
    std::vector<uint8_t>& cod = coded.files.at("db1.cod");
    ASSERT_GT(cod.size(), 10u * kWl147FrameBytes);
    // Drops the last two frames, so the index still lists utterances whose data is gone.
    cod.resize(cod.size() - 2 * kWl147FrameBytes);
    auto rec = open(coded);
    ASSERT_TRUE(rec);
    vftest::Cursor cursor(DbMOpenCursor(rec->context));
    ASSERT_TRUE(cursor);
    const std::vector<uint32_t>& offsets = rec->context->databases[0].speech.offsets;
    std::vector<int16_t> buffer;
    // Starts nonzero so the test can see a failed read reset it to 0.
    uint32_t count = 1;
    const UnitRef first = flabUnit(1, 1, 0, 100);
    EXPECT_EQ(DbMReadSegment(rec->context, &first, cursor.get(), &buffer, &count), 1);
    // Utterances are numbered from 1, so offsets.size() is the last one, whose frames were cut
    // away.
    const UnitRef last = flabUnit(int32_t(offsets.size()), 1, 0, 100);
    EXPECT_EQ(DbMReadSegment(rec->context, &last, cursor.get(), &buffer, &count), 0);
    EXPECT_EQ(count, 0u);
}

// Damaged coded files, fixed seed: flipped bytes, cut files, random bytes.
TEST_F(Wl147Database, DamagedCodedFilesReadWithoutACrash) {
    const vcvoice::VoiceBuild coded = vftest::build(codedManifest());
    const std::vector<uint8_t>& good = coded.files.at("db1.cod");
    std::mt19937 rng(51);
    for (int round = 0; round < 12; ++round) {
        vcvoice::VoiceBuild damaged = coded;
        std::vector<uint8_t>& cod = damaged.files.at("db1.cod");
        // Rounds cycle through three kinds of damage: 30 single-bit flips, a cut to a random
        // shorter length (possibly empty), and every byte replaced.
        switch (round % 3) {
        case 0:
            for (int i = 0; i < 30; ++i) cod[rng() % cod.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            cod.resize(rng() % good.size());
            break;
        default:
            for (uint8_t& b : cod) b = uint8_t(rng());
            break;
        }
        auto rec = open(damaged);
        ASSERT_TRUE(rec);
        vftest::Cursor cursor(DbMOpenCursor(rec->context));
        ASSERT_TRUE(cursor);
        const size_t utterances = rec->context->databases[0].speech.offsets.size();
        std::vector<int16_t> buffer;
        for (size_t k = 1; k <= utterances; ++k)
            for (float start : {0.0f, 30.0f, 70.0f}) {
                const UnitRef u = flabUnit(int32_t(k), 1, start, 60);
                // Each read must either give exactly the requested sample count or fail with count
                // set to 0, never leave the starting 7.
                uint32_t count = 7;
                const int rc = DbMReadSegment(rec->context, &u, cursor.get(), &buffer, &count);
                if (rc == 1) {
                    EXPECT_EQ(count, uint32_t(std::floor(11025 * 60 * 0.001)));
                } else {
                    EXPECT_EQ(count, 0u);
                }
            }
    }
}

}  // namespace
