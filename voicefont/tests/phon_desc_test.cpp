/*
 * Exercises phonetic sequences, their descriptions and the XPT byte format that stores them.
 * Sequences written with vcvoice::WriteXpt are read back through XptReadBytes under each
 * optional-field list, and cut, mismatched or oversized inputs are expected to be refused with no
 * output. Small hand-built sequences then go through the syllable, word-position, prominence and
 * time derivations, with PhonSeqDeriveSyllables called before PhonSeqMarkWordPositions. The last
 * tests pin down ownership: a shared sequence is expected to come through clone, clear and destroy
 * calls untouched, while a description given an owned sequence holds a clone of it.
 */
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "voicebuild/voice_write.h"
#include "voicefont/phon_desc.h"
#include "voicefont/xpt_file.h"

namespace {

// The three packed syllable fields a derivation test sets per entry; every other PhonEntry field
// keeps its default.
struct EntryShape {
    char symbol;
    unsigned sf, si, spw;
};

// Builds an owned sequence in shape order; each append is expected to return 1, so a refused
// append fails the calling test instead of quietly giving a shorter sequence.
std::unique_ptr<CPhonSeq> sequence(const std::vector<EntryShape>& shape) {
    auto s = std::make_unique<CPhonSeq>();
    for (const EntryShape& x : shape) {
        PhonEntry e;
        e.symbol = uint8_t(x.symbol);
        e.setSyllableFinal(x.sf);
        e.setSyllableInitial(x.si);
        e.setSylPosInWord(x.spw);
        EXPECT_EQ(PhonSeqAppend(s.get(), e), 1);
    }
    return s;
}

// Collects one value per entry through f, cast to unsigned so bit-field getters, uint8_t members
// and the signed phraseSyllableCount all compare against a single V literal.
template <typename F>
std::vector<unsigned> each(const CPhonSeq& s, F f) {
    std::vector<unsigned> v;
    for (const PhonEntry& e : s.entries) v.push_back(unsigned(f(e)));
    return v;
}

using V = std::vector<unsigned>;

// Every field set to a value of its own, packed fields at their widest.
PhonEntry distinctEntry(int k) {
    PhonEntry e;
    e.symbol = uint8_t('a' + k);
    e.differentiator = uint8_t(k + 1);
    // Tone runs 0..4 and the count is negative (-2, -3, -4), so a sign or width slip in the
    // int16_t field shows on read-back.
    e.tone = uint32_t(k % 5);
    e.phraseSyllableCount = int16_t(-k - 2);
    e.time = 10.5f * float(k);
    e.pitch[0] = 100.25f + float(k);
    e.pitch[1] = -3.5f;
    e.pitch[2] = 7.0f * float(k);
    e.vqIndex = int16_t(300 + k);
    // The bit fields are drawn from k so neighbouring entries differ: for k = 0, 1, 2 final is 0,
    // 1, 0, initial 0, 0, 1 and phrase position 1, 2, 3; the masks keep each value in 0..3 or
    // 0..7.
    e.setSyllableFinal(k & 1);
    e.setSyllableInitial((k >> 1) & 1);
    e.setPhrasePosInSentence(unsigned(k + 1) & 3);
    e.setAccent(2);
    e.setSylPosInWord(3);
    e.setSylPosInSentence(unsigned(k) & 3);
    e.setWordPosInSentence(unsigned(k + 3) & 7);
    e.setFineSylPos(unsigned(k + 5) & 7);
    e.setProminence(7);
    e.setBoundaryAfter(unsigned(k + 2) & 3);
    // 200 + k tries the high range of the uint8_t counter, k the low range of the other.
    e.syllablesToPhraseEnd = uint8_t(200 + k);
    e.syllablesFromPhraseStart = uint8_t(k);
    return e;
}

// Every stored member as one tuple, with the packed bits compared as raw byteA, byteB and byteC so
// a misplaced bit shows even where no getter reads it; rate is included though distinctEntry
// leaves it at its default, which must survive too.
auto fields(const PhonEntry& e) {
    return std::make_tuple(e.symbol, e.differentiator, e.tone, e.phraseSyllableCount, e.time, e.pitch[0], e.pitch[1],
                           e.pitch[2], e.vqIndex, e.byteA, e.byteB, e.byteC, e.syllablesToPhraseEnd,
                           e.syllablesFromPhraseStart, e.rate);
}

TEST(PhonDescXpt, WrittenFilesReadBack) {
    auto a = std::make_unique<CPhonSeq>();
    for (int k = 0; k < 3; ++k) PhonSeqAppend(a.get(), distinctEntry(k));
    a->length = 321.5f;
    auto b = std::make_unique<CPhonSeq>();  // a sequence without entries
    const std::vector<const CPhonSeq*> seqs = {a.get(), b.get()};

    // The base entry is 59 bytes; field 0 adds 4 and keeps the tone, field 1 adds 1 and keeps the
    // differentiator, and the list's order leaves the size alone. A false list passes null, which
    // writes no list at all.
    const struct {
        bool list;
        std::vector<uint32_t> fields;
        size_t entrySize;
    } cases[] = {{false, {}, 59}, {true, {}, 59}, {true, {0}, 63}, {true, {1}, 60}, {true, {0, 1}, 64}, {true, {1, 0}, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.size());
        std::vector<uint8_t> file = vcvoice::WriteXpt(seqs, c.list ? &c.fields : nullptr);
        // With a list the header is 4 + 2 + 4 per field + 4 bytes, otherwise 4; for {0, 1} that is
        // 18, and the whole file is 18 + 2 × 6 + 3 × 64 = 222 bytes: six per sequence and one
        // entry size per entry.
        const size_t header = c.list ? 4 + 2 + 4 * c.fields.size() + 4 : 4;
        EXPECT_EQ(XptEntrySize(c.fields), c.entrySize);
        EXPECT_EQ(file.size(), header + 2 * 6 + 3 * c.entrySize);
        std::vector<std::unique_ptr<CPhonSeq>> out;
        // The reader gets the same list and a sentence type, which each returned sequence is
        // expected to carry, along with database mode and the shared flag.
        ASSERT_EQ(XptReadBytes(file.data(), file.size(), c.fields, kSentenceQuestion, &out), 1);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(PhonSeqCount(out[1].get()), 0);
        const CPhonSeq& r = *out[0];
        EXPECT_EQ(r.length, 321.5f);
        EXPECT_EQ(r.mode, kPhonSeqDatabaseMode);
        EXPECT_EQ(r.sentenceType, kSentenceQuestion);
        EXPECT_EQ(r.shared, 1);
        ASSERT_EQ(PhonSeqCount(&r), 3);
        // Which optional fields were stored is read off the expected size; fields not stored come
        // back as 0, so the wanted entry zeroes them too.
        const bool tone = c.entrySize == 63 || c.entrySize == 64;
        const bool diff = c.entrySize == 60 || c.entrySize == 64;
        for (int k = 0; k < 3; ++k) {
            PhonEntry want = distinctEntry(k);
            if (!tone) want.tone = 0;
            if (!diff) want.differentiator = 0;
            const PhonEntry& got = r.entries[size_t(k)];
            EXPECT_EQ(fields(got), fields(want)) << "entry " << k;
        }
    }
}

TEST(PhonDescXpt, CutFilesAreRefusedAtEveryOffset) {
    auto a = std::make_unique<CPhonSeq>();
    for (int k = 0; k < 2; ++k) PhonSeqAppend(a.get(), distinctEntry(k));
    const std::vector<uint32_t> fields = {0, 1};
    // The same sequence twice, so the cut offsets also fall inside a second sequence that follows
    // a complete first.
    std::vector<uint8_t> file = vcvoice::WriteXpt({a.get(), a.get()}, &fields);
    for (size_t cut = 0; cut < file.size(); ++cut) {
        std::vector<uint8_t> part(file.begin(), file.begin() + ptrdiff_t(cut));
        std::vector<std::unique_ptr<CPhonSeq>> out;
        EXPECT_EQ(XptReadBytes(part.data(), part.size(), fields, 0, &out), 0) << cut;
        // A cut inside the second sequence may leave the complete first one in out, but never
        // both.
        EXPECT_LE(out.size(), 1u);
    }
    std::vector<std::unique_ptr<CPhonSeq>> out;
    EXPECT_EQ(XptReadBytes(file.data(), file.size(), fields, 0, &out), 1);
}

TEST(PhonDescXpt, OptionalFieldListsMustMatchTheVoice) {
    auto a = sequence({{'a', 1, 1, 3}});
    const struct {
        std::vector<uint32_t> file, voice;
        int result;
    } cases[] = {
        {{0}, {0, 1}, 0},
        {{0, 1}, {1}, 0},
        {{1, 0}, {0, 1}, 1},
        {{}, {}, 1},
        {{7}, {}, 0},
        {{0, 0}, {0}, 0},
    };
    // A read succeeds only when both lists hold the same fields: order may differ ({1, 0} against
    // {0, 1}), but a missing, unknown (7) or repeated field is refused.
    for (const auto& c : cases) {
        std::vector<uint8_t> file = vcvoice::WriteXpt({a.get()}, &c.file);
        std::vector<std::unique_ptr<CPhonSeq>> out;
        EXPECT_EQ(XptReadBytes(file.data(), file.size(), c.voice, 0, &out), c.result);
    }
}

TEST(PhonDescXpt, CountsBeyondTheFileFailBeforeAllocating) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"sequences", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0}},
        {"entries", {1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 'a'}},
        {"fields", {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    // Each case claims a count of sequences, entries or fields far beyond the few bytes that
    // follow; the read must fail and hand back nothing.
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<CPhonSeq>> out;
        EXPECT_EQ(XptReadBytes(c.bytes.data(), c.bytes.size(), {}, 0, &out), 0) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::vector<std::unique_ptr<CPhonSeq>> out;
    // A path that cannot be opened is a plain failure.
    EXPECT_EQ(XptReadFile("/nonexistent/x.xpt", {}, 0, &out), 0);
}

TEST(PhonDescXpt, WordSequencesAreRefinedOnLoad) {
    auto two = sequence({{'#', 1, 1, 3}, {'a', 1, 1, 3}});
    // Only the last entry gets sentence position 3; loading with type W is expected to turn the
    // two-entry sequence into M and leave the one-entry sequence as W, so the type is settled per
    // sequence.
    two->entries[1].setSylPosInSentence(3);
    auto one = sequence({{'#', 1, 1, 3}});
    one->entries[0].setSylPosInSentence(3);
    std::vector<uint8_t> file = vcvoice::WriteXpt({two.get(), one.get()}, nullptr);
    std::vector<std::unique_ptr<CPhonSeq>> out;
    ASSERT_EQ(XptReadBytes(file.data(), file.size(), {}, SentenceTypeFromLetter('W'), &out), 1);
    EXPECT_EQ(SentenceTypeLetter(out[0]->sentenceType), 'M');
    EXPECT_EQ(SentenceTypeLetter(out[1]->sentenceType), 'W');
}

TEST(PhonDescDerive, SentenceOfTwoEntries) {
    auto s = sequence({{'#', 1, 1, 3}, {'#', 1, 1, 3}});
    const uint8_t w[] = {3, 3};
    // Word positions are marked after syllables are derived, from the same word codes.
    PhonSeqDeriveSyllables(s.get(), w);
    PhonSeqMarkWordPositions(s.get(), w);
    EXPECT_EQ(each(*s, [](auto& e) { return e.phrasePosInSentence(); }), (V{1, 1}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.fineSylPos(); }), (V{6, 6}));  // d = e = 0
    EXPECT_EQ(each(*s, [](auto& e) { return e.sylPosInSentence(); }), (V{1, 3}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.wordPosInSentence(); }), (V{1, 5}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.phraseSyllableCount; }), (V{1, 1}));
    // Refining directly gives the same change from W to M that loading gives a two-entry sequence.
    s->sentenceType = SentenceTypeFromLetter('W');
    PhonSeqRefineSentenceType(s.get());
    EXPECT_EQ(SentenceTypeLetter(s->sentenceType), 'M');
}

TEST(PhonDescDerive, SentenceWithTwoPhrases) {
    // A phrase ends after entry 2 (word code 2 before 1) and after entry 6
    // (the last word's final syllable).
    auto s = sequence({{'#', 1, 1, 3},
                       {'h', 0, 1, 1},
                       {'a', 1, 0, 3},
                       {'l', 0, 1, 1},
                       {'o', 1, 0, 3},
                       {'m', 0, 1, 1},
                       {'a', 1, 0, 3},
                       {'#', 1, 1, 3}});
    const uint8_t w[] = {3, 1, 2, 1, 1, 3, 3, 3};
    PhonSeqDeriveSyllables(s.get(), w);
    PhonSeqMarkWordPositions(s.get(), w);
    // The first phrase is one syllable (entries 0 to 2 have count 1) and the second two: entries 3
    // and 4 are one syllable from its end, entries 5 and 6 one syllable from its start.
    EXPECT_EQ(each(*s, [](auto& e) { return e.boundaryAfter(); }), (V{0, 0, 2, 0, 2, 0, 3, 0}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.syllablesToPhraseEnd; }), (V{0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.syllablesFromPhraseStart; }), (V{0, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.phrasePosInSentence(); }), (V{2, 2, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.sylPosInSentence(); }), (V{1, 1, 1, 2, 2, 3, 3, 3}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.fineSylPos(); }), (V{6, 6, 6, 5, 5, 6, 6, 6}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.phraseSyllableCount; }), (V{1, 1, 1, 2, 2, 2, 2, 1}));
    EXPECT_EQ(each(*s, [](auto& e) { return e.wordPosInSentence(); }), (V{1, 1, 2, 3, 3, 5, 5, 5}));
}

TEST(PhonDescDerive, FineSyllablePositionsAcrossAPhrase) {
    // Eleven one-phoneme syllables in one phrase between two boundaries.
    std::vector<EntryShape> shape(12, {'a', 1, 1, 1});
    auto s = sequence(shape);
    // Word code 2 on every entry; entries 1 to 11 make up the phrase, so entry 5 reports a count
    // of 11.
    std::vector<uint8_t> w(12, 2);
    PhonSeqDeriveSyllables(s.get(), w.data());
    std::string letters;
    for (const PhonEntry& e : s->entries) letters += FineSylPosLetter(e.fineSylPos());
    EXPECT_EQ(letters, "L12IMMMMMFPL");
    EXPECT_EQ(s->entries[5].phraseSyllableCount, 11);
}

TEST(PhonDescDerive, Prominence) {
    auto s = sequence(std::vector<EntryShape>(5, {'a', 1, 1, 1}));
    // Accent and stress are paired entry by entry; PhonSeqDeriveProminence reads the stress array
    // alongside each entry's accent.
    const unsigned accents[] = {2, 1, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) s->entries[i].setAccent(accents[i]);
    const uint8_t stress[] = {1, 3, 2, 1, 0};
    PhonSeqDeriveProminence(s.get(), stress);
    std::string letters;
    for (const PhonEntry& e : s->entries) letters += ProminenceLetter(e.prominence());
    EXPECT_EQ(letters, "32100");
    EXPECT_EQ(std::string() + ProminenceLetter(4) + ProminenceLetter(6), "XM");
}

TEST(PhonDescDerive, TimeInterpolation) {
    auto s = sequence(std::vector<EntryShape>(10, {'a', 0, 0, 0}));
    // -1 marks an unknown time. The gap between 10 and 40 fills as 20, 30 and the one between 40
    // and 0 as 20, so 0 serves as a gap's right end; the -1 after 0, and those before the first
    // and after the last known time, stay -1.
    const float in[] = {-1, 10, -1, -1, 40, -1, 0, -1, 20, -1};
    for (size_t i = 0; i < 10; ++i) s->entries[i].time = in[i];
    PhonSeqInterpolateTimes(s.get());
    const float want[] = {-1, 10, 20, 30, 40, 20, 0, -1, 20, -1};
    for (size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(s->entries[i].time, want[i]) << i;
}

TEST(PhonDescSeq, EntriesAndSkipping) {
    // Positions are 1-based: with five entries, 0 and 6 give no entry and a copy result of 2,
    // while position 3 copies the 'a'.
    auto s = sequence({{'#', 1, 1, 3}, {'_', 0, 0, 0}, {'a', 0, 0, 0}, {'_', 0, 0, 0}, {'_', 0, 0, 0}});
    PhonEntry out;
    EXPECT_EQ(PhonSeqEntry(s.get(), 0), nullptr);
    EXPECT_EQ(PhonSeqEntry(s.get(), 6), nullptr);
    EXPECT_EQ(PhonSeqCopyEntry(s.get(), 0, &out), 2);
    EXPECT_EQ(PhonSeqCopyEntry(s.get(), 6, &out), 2);
    EXPECT_EQ(PhonSeqCopyEntry(s.get(), 3, &out), 1);
    EXPECT_EQ(out.symbol, 'a');
    EXPECT_EQ(PhonSeqRate(s.get(), 3), -1.0f);
    // Skipping starts at the neighbour of the given position: backward (0) from 3 passes the '_'
    // at 2 and stops on '#' at 1, forward (1) from 3 meets only '_' to the end and gives null, and
    // backward from 5 stops on 'a' at 3.
    EXPECT_EQ(PhonSeqSkipSymbol(s.get(), 3, 0, '_'), PhonSeqEntry(s.get(), 1));
    EXPECT_EQ(PhonSeqSkipSymbol(s.get(), 3, 1, '_'), nullptr);
    EXPECT_EQ(PhonSeqSkipSymbol(s.get(), 5, 0, '_'), PhonSeqEntry(s.get(), 3));

    // Initialising keeps the spare bits and the rate.
    PhonEntry e = distinctEntry(3);
    e.byteA |= 0xC0;
    e.byteB |= 0x80;
    e.rate = 1.5f;
    PhonEntryInit(&e);
    EXPECT_EQ(e.byteA, 0xC0);
    EXPECT_EQ(e.byteB, 0x80);
    EXPECT_EQ(e.byteC, 39);
    EXPECT_EQ(e.rate, 1.5f);
    EXPECT_EQ(e.symbol, '-');
    EXPECT_EQ(e.pitch[0], -48.0f);

    // Both frame calls return 0 and only print a notice, captured here to pin down its exact text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(PhonSeqSetFrameDur(s.get(), 5.0f), 0);
    EXPECT_EQ(PhonSeqPutFrame(s.get(), 0, 100.0f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Function XPT__SetFrameDur CURRENTLY NOT SUPPORTED!\nFunction XPT__PutFrame CURRENTLY NOT SUPPORTED!\n");
}

TEST(PhonDescSeq, SharedSequencesAreNeverClonedOrFreed) {
    CPhonSeq* shared = sequence({{'a', 0, 0, 0}, {'b', 0, 0, 0}}).release();
    // Once shared, clone returns the same pointer, destroy does nothing and clear returns 0 with
    // both entries kept.
    PhonSeqSetShared(shared, 1);
    EXPECT_EQ(PhonSeqClone(shared), shared);
    PhonSeqDestroy(shared);  // does nothing: the sequence is used below
    EXPECT_EQ(PhonSeqClear(shared), 0);
    EXPECT_EQ(PhonSeqCount(shared), 2);

    CPhonDesc* d = PhonDescNew();
    ASSERT_TRUE(d);
    UnitRef unit;
    unit.utterance = 4;
    // A shared sequence is held by pointer, not cloned; the description's clone shares it as well
    // but gets a unit of its own with the same contents.
    ASSERT_EQ(PhonDescSet(d, shared, 1, 2, 0, &unit), 0);
    EXPECT_EQ(PhonDescSeq(d), shared);
    CPhonDesc* clone = PhonDescClone(d);
    ASSERT_TRUE(clone);
    EXPECT_EQ(PhonDescSeq(clone), shared);
    EXPECT_NE(clone->unit, d->unit);
    EXPECT_EQ(clone->unit->utterance, 4);

    // Copying an owned description into one that reads the shared sequence
    // gives the target a sequence of its own.
    CPhonDesc* own = PhonDescNew();
    PhonSeqAppend(own->seq, PhonEntry());
    ASSERT_EQ(PhonDescCopyInto(clone, own), 1);
    EXPECT_NE(PhonDescSeq(clone), shared);
    EXPECT_EQ(PhonSeqCount(PhonDescSeq(clone)), 1);
    EXPECT_EQ(PhonSeqCount(shared), 2);

    PhonDescDestroy(own);
    PhonDescDestroy(clone);
    PhonDescDestroy(d);
    // Destroying all three descriptions leaves the shared sequence intact; unsharing it is what
    // lets the final destroy free it.
    EXPECT_EQ(PhonSeqCount(shared), 2);
    PhonSeqSetShared(shared, 0);
    PhonSeqDestroy(shared);
}

TEST(PhonDescSeq, DescriptionsOwnWhatTheyAreGiven) {
    auto source = sequence({{'a', 0, 0, 0}, {'b', 0, 0, 0}, {'c', 0, 0, 0}});
    source->mode = 2;
    CPhonDesc* d = PhonDescNew();
    ASSERT_TRUE(d);
    UnitRef u;
    u.firstPhone = 2;
    // The source is not shared, so the description stores a clone carrying its entries and mode.
    ASSERT_EQ(PhonDescSet(d, source.get(), 2, 2, 1, &u), 0);
    EXPECT_NE(PhonDescSeq(d), source.get());  // a clone
    EXPECT_EQ(PhonSeqCount(PhonDescSeq(d)), 3);
    EXPECT_EQ(PhonSeqMode(PhonDescSeq(d)), 2u);
    EXPECT_EQ(PhonDescFirst(d), 2);
    EXPECT_EQ(PhonDescCount(d), 2);
    UnitRef got;
    ASSERT_EQ(PhonDescCopyUnit(d, &got), 1);
    EXPECT_EQ(got.firstPhone, 2);
    // The same sequence again keeps it; no unit removes it.
    CPhonSeq* held = PhonDescSeq(d);
    ASSERT_EQ(PhonDescSet(d, held, 1, 2, 0, nullptr), 0);
    EXPECT_EQ(PhonDescSeq(d), held);
    EXPECT_EQ(PhonDescCopyUnit(d, &got), 0);

    CPhonSeq copy;
    // Fills a caller-owned sequence from the held one, leaving the description's own untouched.
    EXPECT_EQ(PhonDescCopySeq(d, &copy), 1);
    EXPECT_EQ(PhonSeqCount(&copy), 3);

    // Reset empties the held sequence and zeroes the first position but keeps the sequence object,
    // which detach then hands to the caller to destroy.
    ASSERT_EQ(PhonDescReset(d), 1);
    EXPECT_EQ(PhonSeqCount(PhonDescSeq(d)), 0);
    EXPECT_EQ(PhonDescFirst(d), 0);

    CPhonSeq* detached = PhonDescDetachSeq(d);
    EXPECT_EQ(PhonDescSeq(d), nullptr);
    PhonSeqDestroy(detached);
    // Copying a description without a sequence drops the target's.
    CPhonDesc* target = PhonDescNew();
    ASSERT_EQ(PhonDescCopyInto(target, d), 1);
    EXPECT_EQ(PhonDescSeq(target), nullptr);
    PhonDescDestroy(target);
    PhonDescDestroy(d);

    // The source was never handed over and is still owned here; clearing an unshared sequence
    // returns 1 and resets its mode from 2 to 0.
    EXPECT_EQ(PhonSeqClear(source.get()), 1);
    EXPECT_EQ(PhonSeqMode(source.get()), 0u);
}

}  // namespace
