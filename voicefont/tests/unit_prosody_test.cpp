#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/segment_db.h"
#include "voicefont/unit_prosody.h"

namespace {

struct Phone {
    char symbol;
    float time;
    float rate = -1.0f;
};

std::unique_ptr<CPhonSeq> sequence(const std::vector<Phone>& phones, float length) {
    auto s = std::make_unique<CPhonSeq>();
    for (const Phone& p : phones) {
        PhonEntry e;
        e.symbol = uint8_t(p.symbol);
        e.time = p.time;
        e.rate = p.rate;
        s->entries.push_back(e);
    }
    s->length = length;
    return s;
}

// A database of recorded utterances, numbered from 1. Its vowels are the
// letters given (phoneme kind V), the other letters consonants (C).
struct Fixture {
    DbMContext ctx;
    explicit Fixture(std::vector<std::unique_ptr<CPhonSeq>> recorded, const std::string& vowels = "aeiou") {
        ctx.databases.resize(1);
        ctx.databases[0].sequences = std::move(recorded);
        std::fill(std::begin(ctx.phKind), std::end(ctx.phKind), uint8_t(3));
        for (int c = 'a'; c <= 'z'; ++c) ctx.phKind[c] = vowels.find(char(c)) == std::string::npos ? 1 : 0;
        ctx.phKind['#'] = 2;
    }
};

// A unit description over phonemes first.. of `target`, with a recorded
// unit when `utterance` is not 0.
struct Unit {
    std::unique_ptr<CPhonSeq> target;
    UnitRef ref;
    CPhonDesc desc;
    Unit(std::unique_ptr<CPhonSeq> t, int16_t first, int16_t count, int32_t utterance = 0, uint16_t firstPhone = 0,
         float start = 0, float duration = 0)
        : target(std::move(t)) {
        ref.utterance = utterance;
        ref.firstPhone = firstPhone;
        ref.phoneCount = uint16_t(count);
        ref.startTime = start;
        ref.duration = duration;
        desc.seq = target.get();
        desc.unit = utterance ? &ref : nullptr;
        desc.first = first;
        desc.count = count;
    }
};

TEST(UnitProsody, PhonemeDurationsTable) {
    auto s = sequence({{'a', 0}, {'b', 80}, {'c', -1}, {'d', 200}, {'e', 150}}, 170);
    struct {
        uint32_t k;
        int ok;
        float want;
    } cases[] = {{1, 1, 80}, {2, 1, 0}, {3, 1, 0}, {4, 1, -50}, {5, 1, 20}, {0, 0, 0}, {6, 0, 0}};
    for (auto c : cases) {
        float d = 99;
        EXPECT_EQ(PhonSeqPhoneDuration(s.get(), c.k, &d), c.ok) << c.k;
        if (c.ok) {
            EXPECT_FLOAT_EQ(d, c.want) << c.k;
        }
    }
    auto ends = sequence({{'a', 0}, {'b', 40}}, 0);
    float d = 99;
    ASSERT_EQ(PhonSeqPhoneDuration(ends.get(), 2, &d), 1);
    EXPECT_EQ(d, 0.0f);  // a length of 0 is no end
}

TEST(UnitProsody, FactorsAreSourceOverTarget) {
    std::vector<std::unique_ptr<CPhonSeq>> rec;
    rec.push_back(sequence({{'#', 0}, {'a', 100}, {'b', 140}, {'c', 230}}, 300));
    Fixture db(std::move(rec));
    Unit u(sequence({{'a', 0}, {'b', 80}, {'c', 140}}, 200), 1, 2, 1, 2, 110, 60);
    CUnitProsody r;
    ASSERT_EQ(UnitProsodyCompute(&r, &u.desc, &db.ctx), 1);
    ASSERT_EQ(UnitProsodyCount(&r), 2);
    EXPECT_EQ(r.target, (std::vector<float>{80, 60}));
    EXPECT_EQ(r.source, (std::vector<float>{40, 90}));
    EXPECT_FLOAT_EQ(UnitProsodyFactor(&r, 0), 0.5f);
    EXPECT_FLOAT_EQ(UnitProsodyFactor(&r, 1), 1.5f);
    EXPECT_EQ(UnitProsodySymbol(&r, 1), 'b');
    EXPECT_FLOAT_EQ(r.leftExtension, 30);   // 140 - 110
    EXPECT_FLOAT_EQ(r.rightExtension, 30);  // 110 + 60 - 140
    EXPECT_FLOAT_EQ(UnitProsodySpan(&r, 0), 30);
    EXPECT_FLOAT_EQ(UnitProsodySpan(&r, 1), 30);
    EXPECT_EQ(UnitProsodySpan(&r, 2), 0.0f);

    // No recorded unit: sources and extensions -1, factors 1.
    Unit bare(sequence({{'a', 0}, {'b', 80}}, 200), 1, 2);
    ASSERT_EQ(UnitProsodyCompute(&r, &bare.desc, &db.ctx), 1);
    EXPECT_EQ(r.source, (std::vector<float>{-1, -1}));
    EXPECT_EQ(r.factor, (std::vector<float>{1, 1}));
    EXPECT_EQ(r.leftExtension, -1.0f);
}

TEST(UnitProsody, RateTagCarriesToPhonemesWithoutDurations) {
    CUnitProsodyList* list = UnitProsodyListNew();
    ASSERT_NE(list, nullptr);
    Unit u1(sequence({{'a', 0}, {'b', 50}, {'c', -1, 1.4f}, {'d', -1}}, 0), 2, 3);
    Unit u2(sequence({{'e', -1}, {'f', -1}, {'g', 10}, {'h', 30}}, 60), 1, 4);
    const CPhonDesc* units[] = {&u1.desc, &u2.desc};
    ASSERT_EQ(UnitProsodyListCompute(list, units, 2, nullptr), 1);
    CUnitProsody r;
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r), 1);
    // 'b' lasts until the unknown time of 'c': no duration, and no tag yet.
    EXPECT_EQ(r.factor, (std::vector<float>{1.0f, 1.4f, 1.4f}));
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r), 1);
    EXPECT_EQ(r.factor, (std::vector<float>{1.4f, 1.4f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(UnitProsodyListRate(list), 1.4f);
    EXPECT_EQ(UnitProsodyListTakeNext(list, &r), 0);

    // The next batch starts from the rate the engine kept.
    UnitProsodyListSetRate(list, 0.8f);
    Unit u3(sequence({{'i', -1}, {'j', 20}}, 40), 1, 2);
    const CPhonDesc* next[] = {&u3.desc};
    ASSERT_EQ(UnitProsodyListCompute(list, next, 1, nullptr), 1);
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r), 1);
    EXPECT_EQ(r.factor, (std::vector<float>{0.8f, 1.0f}));
    UnitProsodyListFree(list);
}

// The last syllable of a sentence: its last vowel and the consonants
// before it back to a vowel or a pause; none without a vowel.
TEST(UnitProsody, LastSyllableOfASentence) {
    Fixture db({});
    struct Case {
        const char* phonemes;
        uint32_t first;  // 1-based, 0 for none
    };
    for (const Case& c : {Case{"#setonsak#", 6}, Case{"#sak", 2}, Case{"#ba#", 2}, Case{"#aa#", 3},
                          Case{"#tostr#", 2}, Case{"#st#", 0}, Case{"##", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.phonemes);
        std::vector<Phone> phones;
        for (const char* p = c.phonemes; *p; ++p) phones.push_back({*p, -1});
        const auto seq = sequence(phones, 0);
        EXPECT_EQ(UnitProsodyLastSyllable(seq.get(), &db.ctx), c.first);
    }
    EXPECT_EQ(UnitProsodyLastSyllable(nullptr, &db.ctx), 0u);
    EXPECT_EQ(UnitProsodyLastSyllable(sequence({{'a', -1}}, 0).get(), nullptr), 0u);
}

// Fast speech takes the rate's square root on the last syllable of a
// sentence that ends falling; a yes/no question, and speech at or under
// the voice's own pace, keep the rate throughout.
TEST(UnitProsody, FastSpeechLengthensTheLastSyllableOfAFallingSentence) {
    Fixture db({});
    struct Case {
        uint32_t type;
        float rate;
        bool lengthened;
    };
    for (const Case& c : {Case{kSentenceStatement, 3.2f, true}, Case{kSentenceStatement, 1.4f, true},
                          Case{kSentenceQuestion, 3.2f, false}, Case{kSentenceStatement, 1.0f, false},
                          Case{kSentenceStatement, 0.3f, false}}) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.rate));
        // "#seton sak#": the tag on the first phoneme after the pause.
        auto seq = sequence({{'#', -1}, {'s', -1, c.rate}, {'e', -1}, {'t', -1}, {'o', -1}, {'n', -1},
                             {'s', -1}, {'a', -1}, {'k', -1}, {'#', -1}},
                            0);
        seq->sentenceType = c.type;
        Unit u(std::move(seq), 1, 10);
        CUnitProsody r;
        ASSERT_EQ(UnitProsodyCompute(&r, &u.desc, &db.ctx), 1);
        const float last = c.lengthened ? std::sqrt(c.rate) : c.rate;
        EXPECT_EQ(r.factor, (std::vector<float>{1.0f, c.rate, c.rate, c.rate, c.rate, last, last, last, last, c.rate}));
    }
}

TEST(UnitProsody, NeighboursShareTheJoinPhoneme) {
    std::vector<std::unique_ptr<CPhonSeq>> rec;
    rec.push_back(sequence({{'a', 0}, {'b', 50}, {'c', 200}}, 300));
    rec.push_back(sequence({{'b', 0}, {'c', 40}, {'d', 90}}, 150));
    Fixture db(std::move(rec));
    auto target = [] { return sequence({{'a', 0}, {'b', 60}, {'c', 110}, {'d', 200}}, 260); };
    // Unit 1 ends 30 ms into its 'b'; unit 2 starts 25 ms before its 'c'.
    Unit u1(target(), 1, 2, 1, 1, 20, 60);
    Unit u2(target(), 2, 2, 2, 1, 15, 100);
    const CPhonDesc* units[] = {&u1.desc, &u2.desc};
    CUnitProsodyList* list = UnitProsodyListNew();
    ASSERT_EQ(UnitProsodyListCompute(list, units, 2, &db.ctx), 1);
    CUnitProsody r1, r2;
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r1), 1);
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r2), 1);
    EXPECT_FLOAT_EQ(r1.rightExtension, 30);
    EXPECT_FLOAT_EQ(r2.leftExtension, 25);
    EXPECT_FLOAT_EQ(r1.source[1], 55);
    EXPECT_FLOAT_EQ(r2.source[0], 55);
    EXPECT_FLOAT_EQ(r1.factor[1], 55.0f / 50.0f);  // target 'b' lasts 50
    EXPECT_FLOAT_EQ(r2.factor[0], 55.0f / 50.0f);
    EXPECT_FLOAT_EQ(r1.source[0], 50);  // untouched
    UnitProsodyListFree(list);
}

TEST(UnitProsody, ExtensionsOfPhonemesOutsideTheUnit) {
    // The second phoneme starts before the unit does (or the last one
    // after it ends): "x" leaves nothing of the outer phoneme inside the
    // unit, any other symbol all of the unit.
    struct {
        char first, last;
        float left, right;
    } cases[] = {{'x', 'x', 0, 0}, {'a', 'b', 70, 70}, {'x', 'b', 0, 70}};
    for (auto c : cases) {
        SCOPED_TRACE((std::string{c.first, c.last}));
        std::vector<std::unique_ptr<CPhonSeq>> rec;
        rec.push_back(sequence({{c.first, 0}, {c.last, 50}}, 300));
        Fixture db(std::move(rec));
        // A unit over 60..130 starts after its second phoneme (at 50); one
        // over -30..40 ends before its last phoneme starts.
        Unit u(sequence({{'a', 0}, {'b', 80}}, 200), 1, 2, 1, 1, 60, 70);
        CUnitProsody r;
        ASSERT_EQ(UnitProsodyCompute(&r, &u.desc, &db.ctx), 1);
        EXPECT_FLOAT_EQ(r.leftExtension, c.left);
        Unit early(sequence({{'a', 0}, {'b', 80}}, 200), 1, 2, 1, 1, -30, 70);
        ASSERT_EQ(UnitProsodyCompute(&r, &early.desc, &db.ctx), 1);
        EXPECT_FLOAT_EQ(r.rightExtension, c.right);
    }
}

TEST(UnitProsody, MissingPhonemesFailTheBatch) {
    std::vector<std::unique_ptr<CPhonSeq>> rec;
    rec.push_back(sequence({{'a', 0}, {'b', 50}}, 100));
    Fixture db(std::move(rec));
    struct {
        const char* what;
        int16_t first, count;
        int32_t utterance;
        uint16_t firstPhone;
    } cases[] = {
        {"target phoneme past the end", 2, 2, 0, 0},
        {"target phoneme 0", 0, 1, 0, 0},
        {"recorded sequence missing", 1, 2, 9, 1},
        {"recorded phoneme missing", 1, 2, 1, 2},
    };
    CUnitProsodyList* list = UnitProsodyListNew();
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        Unit u(sequence({{'a', 0}, {'b', 40}}, 80), c.first, c.count, c.utterance, c.firstPhone, 0, 100);
        const CPhonDesc* units[] = {&u.desc};
        EXPECT_EQ(UnitProsodyListCompute(list, units, 1, &db.ctx), 0);
    }
    // A zero-length unit is no error: a record without phonemes.
    Unit empty(sequence({{'a', 0}}, 80), 1, 0);
    const CPhonDesc* units[] = {&empty.desc};
    ASSERT_EQ(UnitProsodyListCompute(list, units, 1, &db.ctx), 1);
    CUnitProsody r;
    ASSERT_EQ(UnitProsodyListTakeNext(list, &r), 1);
    EXPECT_EQ(UnitProsodyCount(&r), 0);
    std::vector<const CPhonDesc*> tooMany(kUnitProsodyCapacity + 1, &empty.desc);
    EXPECT_EQ(UnitProsodyListCompute(list, tooMany.data(), uint32_t(tooMany.size()), &db.ctx), 0);
    UnitProsodyListFree(list);
}

}  // namespace
