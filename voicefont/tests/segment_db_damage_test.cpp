// Damaged voice files: the open fails or the reads return 0, and nothing
// crashes (the sanitizers watch).
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_voice.h"
#include "vc_test_env.h"
#include "voicebuild/voice_write.h"
#include "voicefont/segment_db.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a value little-endian. A write that would pass the end is dropped, so random offsets near
// the end never overrun the buffer; put16 follows the same rule.
void put32(Bytes* b, size_t at, uint32_t v) {
    if (at + 4 > b->size()) return;
    for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

void put16(Bytes* b, size_t at, uint16_t v) {
    if (at + 2 > b->size()) return;
    (*b)[at] = uint8_t(v);
    (*b)[at + 1] = uint8_t(v >> 8);
}

// Everything a pipeline would do with an open voice.
void exercise(const DbMContext* ctx) {
    // With no cursor, for instance because a speech file cannot be used, nothing is read.
    vftest::Cursor cursor(DbMOpenCursor(ctx));
    if (!cursor) return;
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> out(PhonDescNew(), PhonDescDestroy);
    std::vector<int16_t> samples;
    // Adding 'z' puts a symbol outside the alphabet into the pairs. Each pair is tried with all
    // four combinations of syllable-final and syllable-initial bits.
    const std::string alphabet = DbMGetAlphabet(ctx) + "z";
    for (char a : alphabet)
        for (char b : alphabet)
            for (unsigned bits = 0; bits < 4; ++bits) {
                std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> t(PhonDescNew(), PhonDescDestroy);
                PhonEntry e;
                e.symbol = uint8_t(a);
                e.setSyllableFinal(bits & 1);
                e.setSyllableInitial(bits >> 1);
                PhonSeqAppend(t->seq, e);
                e.symbol = uint8_t(b);
                PhonSeqAppend(t->seq, e);
                t->first = 1;
                t->count = 2;
                // Only targets whose candidate lookup succeeds are read. Up to 50 candidates each
                // go through every unit query and a segment read, and all results are ignored,
                // because only a crash matters here.
                if (DbMGetCandidates(ctx, cursor.get(), t.get()) != 1) continue;
                for (int n = 0; n < 50 && DbMNextCandidate(ctx, cursor.get(), out.get()) == 1; ++n) {
                    UnitRef u = *out->unit;
                    float before, after, pitch, p[3];
                    uint8_t symbol;
                    int16_t code;
                    uint32_t count;
                    DbMGetEdgePitch(ctx, &u, 1, &pitch);
                    DbMGetEdgeVq(ctx, &u, 1, &symbol, &code);
                    DbMGetPitches(ctx, &u, 2, p);
                    DbMFirstPhoneSpan(ctx, &u, 5.0f);
                    DbMExtendUnit(ctx, &u, 12.0f, &before, &after);
                    DbMReadSegment(ctx, &u, cursor.get(), &samples, &count);
                }
            }
    // PL indices 0 through 4 include 0 and indices beyond the record count, so refused lookups are
    // exercised too.
    for (uint32_t k = 0; k < 5; ++k) {
        UnitRef u;
        uint32_t count;
        if (DbMGetPlUnit(ctx, k, &u)) DbMReadSegment(ctx, &u, cursor.get(), &samples, &count);
    }
}

using DbMDamage = vftest::VoiceTest;

// Counts, offsets and lengths that do not fit the file: the open fails.
TEST_F(DbMDamage, FieldsThatDoNotFitRefuseTheOpen) {
    // 7 symbols: 49 pairs; lookup records start at 8 + 49 * 8.
    const size_t rec0 = 8 + 49 * 8;
    // The phonetic description files start with the field list (0, 2 ids).
    const size_t xptCount = 4 + 2 + 8;
    struct Case {
        const char* name;
        const char* file;
        std::function<void(Bytes*)> damage;
    };
    const Case cases[] = {
        {"lookup pair count", "db1.lkp", [](Bytes* b) { put16(b, 0, 0xFFFF); }},
        {"lookup record count", "db1.lkp", [](Bytes* b) { put32(b, 4, 0xFFFFFFFF); }},
        {"lookup first record + records of pair", "db1.lkp", [](Bytes* b) { put32(b, 8, 0xFFFFFFF0); }},
        {"lookup records of pair", "db1.lkp", [](Bytes* b) { put32(b, 8 + 49 * 4 + 7, 0x0000FFFF); }},
        {"lookup utterance 0", "db1.lkp", [&](Bytes* b) { put32(b, rec0, 0); }},
        {"lookup utterance beyond", "db1.lkp", [&](Bytes* b) { put32(b, rec0, 99); }},
        {"lookup pair past the utterance", "db1.lkp", [&](Bytes* b) { put16(b, rec0 + 4, 7); }},
        {"lookup short", "db1.lkp", [](Bytes* b) { b->pop_back(); }},
        {"descriptions: sequence count", "db1.xpt", [&](Bytes* b) { put32(b, xptCount, 0xFFFFFFFF); }},
        {"descriptions: field count", "db1.xpt", [](Bytes* b) { put16(b, 4, 0xFFFF); }},
        {"descriptions: entry count", "db1.xpt", [&](Bytes* b) { put16(b, xptCount + 4, 0xFFFF); }},
        {"descriptions short", "db1.xpt", [](Bytes* b) { b->pop_back(); }},
        {"speech entry count", "db1.pcm", [](Bytes* b) { put32(b, 0, 0x40000000); }},
        {"speech total samples", "db1.pcm", [](Bytes* b) { put32(b, 4, (*b)[4] + ((*b)[5] << 8) + 1); }},
        {"speech offset beyond the samples", "db1.pcm", [](Bytes* b) { put32(b, 16, 0x7FFFFFFF); }},
        {"speech short", "db1.pcm", [](Bytes* b) { b->pop_back(); }},
        {"speech header only", "db1.pcm", [](Bytes* b) { b->resize(10); }},
        {"VQ rows x columns", "vq/test_v_11.tab", [](Bytes* b) { put32(b, 0, 0x7FFFFFFF), put32(b, 4, 0x7FFFFFFF); }},
        {"VQ short", "vq/test_v_11.tab", [](Bytes* b) { b->pop_back(); }},
        {"PL lookup record count", "pl.lkp", [](Bytes* b) { put32(b, 4, 0xFFFFFFFF); }},
        {"PL lookup n", "pl.lkp", [](Bytes* b) { put32(b, 0, 0x20000000); }},
        {"PL utterance beyond", "pl.lkp", [](Bytes* b) { put32(b, 8, 3); }},
        {"PL phone count past the utterance", "pl.lkp", [](Bytes* b) { put16(b, 14, 5); }},
        {"PL first phone 0", "pl.lkp", [](Bytes* b) { put16(b, 12, 0); }},
        {"PL descriptions short", "pl.xpt", [](Bytes* b) { b->pop_back(); }},
        {"PL speech short", "pl.pcm", [](Bytes* b) { b->pop_back(); }},
        {"configuration cut", "", [](Bytes*) {}},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the built voice, so exactly one fault is present per
        // open.
        vcvoice::VoiceBuild v = voice;
        if (*c.file) {
            ASSERT_TRUE(v.files.count(c.file)) << c.file;
            c.damage(&v.files[c.file]);
        } else {
            // Halving the text and then cutting back to the last newline leaves only whole lines.
            // The refusal therefore comes from missing keys, not from a torn line.
            v.iniText.resize(v.iniText.size() / 2);
            v.iniText = v.iniText.substr(0, v.iniText.rfind('\n') + 1);
        }
        EXPECT_FALSE(open(v)) << c.name;
    }
    // The undamaged voice must still open, which shows the refusals came from the damage.
    EXPECT_TRUE(open(voice));
}

// Random damage to every file kind: whatever opens is read through.
TEST_F(DbMDamage, RandomDamageEveryFileKind) {
    // A fixed seed makes every run apply the same edits, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    const char* const kinds[] = {"db1.lkp", "db1.xpt", "db1.pcm", "vq/test_v_11.tab", "pl.lkp", "pl.xpt", "pl.pcm"};
    int opened = 0, refused = 0;
    // The voice is written once. Each round overwrites only the file of the current kind, and that
    // file is restored after its 40 rounds, so damage never carries over to the next kind.
    ASSERT_TRUE(vftest::write(voice, env.dir()));
    for (const char* kind : kinds) {
        const std::string path = env.dir() + "/data/" + kind;
        for (int round = 0; round < 40; ++round) {
            Bytes b = voice.files[kind];
            const int edits = 1 + int(rng() % 3);
            // The loop stops early when a truncation has emptied the buffer.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const size_t at = rng() % b.size();
                // The edits are a single bit flip, a random 32-bit word, a word near 0xFFFFFFFF, a
                // small 16-bit value, or a truncation at the chosen offset. A word that would not
                // fit before the end is dropped by put32 or put16.
                switch (rng() % 5) {
                    case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
                    case 1: put32(&b, at & ~size_t(3), rng()); break;
                    case 2: put32(&b, at & ~size_t(1), 0xFFFFFFFFu - rng() % 4); break;
                    case 3: put16(&b, at & ~size_t(1), uint16_t(rng() % 16)); break;
                    case 4: b.resize(at); break;
                }
            }
            vctest::writeFile(path, std::string(b.begin(), b.end()));
            // Whether the damaged voice opens or is refused, no crash may happen. A voice that
            // opens is read through.
            vftest::Record rec(vftest::open(env.dir()));
            if (rec) {
                ++opened;
                exercise(rec->context);
            } else {
                ++refused;
            }
        }
        const Bytes& original = voice.files[kind];
        vctest::writeFile(path, std::string(original.begin(), original.end()));
    }
    // Both outcomes happen, so both paths were walked.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
