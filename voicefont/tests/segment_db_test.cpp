// The segment database on the synthetic voice: opening and its keys, the
// phoneme tables, candidates, unit facts and sample reads.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_voice.h"
#include "vc_test_env.h"
#include "voicebuild/voice_write.h"
#include "voicefont/segment_db.h"
#include "voicefont/speech_format.h"

namespace {

using vftest::edit;

// Syllable-final and syllable-initial bits of one target phoneme, in that order.
struct Phone {
    char symbol;
    unsigned final, initial;
};

// A target sequence of phonemes with their syllable bits, chunk at 1.
std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> target(const std::vector<Phone>& phones) {
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> d(PhonDescNew(), PhonDescDestroy);
    for (const Phone& p : phones) {
        PhonEntry e;
        e.symbol = uint8_t(p.symbol);
        e.setSyllableFinal(p.final);
        e.setSyllableInitial(p.initial);
        PhonSeqAppend(d->seq, e);
    }
    d->first = 1;
    // The target is the pair at positions 1 and 2; every test target uses the first two phones
    // given.
    d->count = 2;
    return d;
}

struct Candidate {
    int32_t utterance;
    uint16_t firstPhone;
    uint16_t database;
    bool operator==(const Candidate&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Candidate& c) {
    return o << "(" << c.utterance << "," << c.firstPhone << ",db" << c.database << ")";
}

// Collects up to 100 candidates and checks that each describes two phones starting at its unit's
// first phone, in its unit's own sequence. When the candidates are used up, DbMNextCandidate
// returns 2, and it keeps returning 2 on a further call.
std::vector<Candidate> candidates(const DbMContext* ctx, DbMCursor* cursor, const std::vector<Phone>& phones,
                                  std::vector<uint16_t>* remaining = nullptr) {
    auto t = target(phones);
    EXPECT_EQ(DbMGetCandidates(ctx, cursor, t.get()), 1);
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> out(PhonDescNew(), PhonDescDestroy);
    std::vector<Candidate> got;
    int r;
    while ((r = DbMNextCandidate(ctx, cursor, out.get())) == 1 && got.size() < 100) {
        EXPECT_EQ(out->count, 2);
        EXPECT_EQ(out->first, out->unit->firstPhone);
        EXPECT_EQ(out->seq, DbMGetUnitSequence(ctx, out->unit));
        got.push_back({out->unit->utterance, out->unit->firstPhone, out->unit->database});
        if (remaining) remaining->push_back(out->remaining);
    }
    EXPECT_EQ(r, 2);
    EXPECT_EQ(DbMNextCandidate(ctx, cursor, out.get()), 2);
    return got;
}

using DbMTest = vftest::VoiceTest;

TEST_F(DbMTest, OpensTheSyntheticVoice) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    const DbMContext* ctx = rec->context;
    EXPECT_EQ(rec->loaded, 1);
    EXPECT_EQ(DbMSampleRate(ctx), 11025u);
    EXPECT_EQ(DbMDatabaseCount(ctx), 1);
    // The alphabet is the voice's seven symbols in file order. The dummy '_' is kept apart from
    // it.
    EXPECT_EQ(DbMGetAlphabet(ctx), "#aiskm?");
    EXPECT_EQ(DbMAlphabetLength(ctx), 7);
    EXPECT_EQ(DbMGetDummy(ctx), '_');
    EXPECT_EQ(DbMOptionalFields(ctx), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(ctx->differentiators, "+~");
    ASSERT_EQ(ctx->voices.size(), 1u);
    EXPECT_EQ(ctx->voices[0].description, "synthetic");
    EXPECT_TRUE(ctx->pl.present);
    EXPECT_EQ(ctx->pl.lookup.recordCount, 2u);
    EXPECT_EQ(ctx->databases[0].sequences.size(), 4u);
    EXPECT_EQ(PhonSeqSentenceType(ctx->databases[0].sequences[0].get()), kSentenceStatement);
    // VQ slots 0 and 7 hold tables, the others are empty.
    EXPECT_EQ(ctx->vq.slots[0].rows, 3);
    EXPECT_EQ(ctx->vq.slots[0].columns, 4);
    ASSERT_EQ(ctx->vq.slots[0].values.size(), 12u);
    EXPECT_FLOAT_EQ(ctx->vq.slots[0].values[11], 11.0f / 8.0f);
    EXPECT_EQ(ctx->vq.slots[7].values.size(), 4u);
    EXPECT_FLOAT_EQ(ctx->vq.slots[7].values[1], 7.125f);
    EXPECT_TRUE(ctx->vq.slots[1].values.empty());
    // An utterance name that is not found gives 0.
    EXPECT_EQ(DbMFindUtterance(ctx, 0, "anything", 0), 0u);
}

TEST_F(DbMTest, PhonemeTables) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    const DbMContext* ctx = rec->context;
    struct Row {
        char symbol;
        uint8_t voicing, kind, su, px, cls, voicedLike;
    };
    const Row rows[] = {
        {'#', 2, 1, 1, 1, '#', 0}, {'a', 0, 0, 0, 1, 'a', 1}, {'s', 2, 1, 1, 1, 's', 0},
        {'k', 2, 1, 1, 0, 'k', 0}, {'m', 0, 1, 1, 1, 'n', 1},  // a voiced continuant consonant
        {'_', 3, 2, 2, 0, '#', 0},                              // the dummy
        {'z', 4, 3, 3, 3, ' ', 0},                              // not in the alphabet
    };
    // Each table is read per symbol byte. The dummy and symbols outside the alphabet get fixed
    // rows of their own rather than failing.
    for (const Row& r : rows) {
        const uint8_t s = uint8_t(r.symbol);
        EXPECT_EQ(DbMPhVoicing(ctx, s), r.voicing) << r.symbol;
        EXPECT_EQ(DbMPhKind(ctx, s), r.kind) << r.symbol;
        EXPECT_EQ(DbMPhSU(ctx, s), r.su) << r.symbol;
        EXPECT_EQ(DbMPhPX(ctx, s), r.px) << r.symbol;
        EXPECT_EQ(DbMPhClass(ctx, s), r.cls) << r.symbol;
        EXPECT_EQ(DbMPhVoicedLike(ctx, s), r.voicedLike) << r.symbol;
    }
}

TEST(DbMAlphabet, CharIndexMapAndPairIndex) {
    CCharIndexMap m;
    CharIndexMapFromString(&m, "abca");
    // From "abca", 'a' stands at 0 and 3. The lookup by symbol gives 3, while the lookup by index
    // 0 still gives 'a'.
    EXPECT_EQ(CharIndexOf(&m, 'a'), 3);  // a repeated symbol keeps its last index
    EXPECT_EQ(CharAtIndex(&m, 0), 'a');
    EXPECT_EQ(CharIndexOf(&m, 'z'), -1);
    EXPECT_EQ(CharAtIndex(&m, 9), -1);
    // A pair index is the first symbol's index times n plus the second's: 'b' at 1 and 'c' at 2
    // with n = 4 give 6. An unknown symbol gives 0.
    EXPECT_EQ(PairIndex('b', 'c', &m, 4), 1 * 4 + 2);
    EXPECT_EQ(PairIndex('b', 'z', &m, 4), 0);
    EXPECT_EQ(CharIndexMapAdd(&m, 'b'), 0);  // taken
    EXPECT_EQ(CharIndexMapAdd(&m, 'd'), 1);
    EXPECT_EQ(CharIndexOf(&m, 'd'), 4);
    CCharIndexMap full;
    // Adding stops at 255 entries, while building from a string accepts all 256 bytes.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(CharIndexMapAdd(&full, uint8_t(i)), 1);
    EXPECT_EQ(CharIndexMapAdd(&full, 255), 0);  // 255 symbols at most by adding
    CCharIndexMap big;
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    CharIndexMapFromString(&big, all);
    // With 256 symbols the last pair is 255 × 256 + 255 = 65535, the largest 16-bit index.
    EXPECT_EQ(PairIndex(255, 255, &big, 256), 65535);
}

TEST(DbMKeys, VoiceBlocks) {
    // Keys belong to the block opened by the VOICE_NUMBER line before them. Blocks are numbered by
    // order, not by the number written, so 7 and 3 become blocks 0 and 1.
    const std::string ini = vftest::edit(
        "[START DATABASE_FILES]\n"
        "ROOT SZ before\n"
        "NUMBER_OF_VOICES U16 2\n"
        "VOICE_NUMBER U16 7\n"
        "A SZ first\n"
        "VOICE_NUMBER U16 3\n"
        "B SZ second\n"
        "C U16 70000\n"
        "D U32 1\n"
        "[END DATABASE_FILES]\n",
        "", "");
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(vcvoice::PackVoiceIni(ini, &file, &error)) << error;
    std::unique_ptr<CVoiceIni, void (*)(CVoiceIni*)> v(VoiceIniLoadBytes(file.data(), file.size()), VoiceIniFree);
    ASSERT_TRUE(v);
    struct Case {
        uint16_t voice;
        const char* key;
        int found;
        const char* text;
    };
    const Case cases[] = {
        {0, "A", 1, "first"}, {1, "A", 0, ""},        // A lies in block 0 only
        {0, "B", 0, ""},      {1, "B", 1, "second"},  // B in block 1
        {2, "A", 0, ""},                              // no third block
        {0, "ROOT", 0, ""},                           // before the first VOICE_NUMBER
        {1, "C", 0, ""},                              // beyond 16 bits
        {1, "D", 0, ""},                              // unknown type
    };
    for (const Case& c : cases) {
        DbMKeyValue value;
        // When a key is not found, its text is not checked.
        EXPECT_EQ(DbMReadVoiceKey(v.get(), c.voice, c.key, &value), c.found) << c.key << " voice " << c.voice;
        if (c.found) {
            EXPECT_EQ(value.text, c.text);
        }
    }
    VoiceIniCursor* h = VoiceIniFindSection(v.get(), "DATABASE_FILES");
    int counter = 0;
    DbMKeyValue value;
    // DbMReadKey keeps its position in `counter` between calls, so a key that lies before that
    // position is not found again.
    EXPECT_EQ(DbMReadKey(v.get(), h, &counter, "ROOT", &value), 0);
    EXPECT_EQ(DbMReadKey(v.get(), h, &counter, "NUMBER_OF_VOICES", &value), 0);
    EXPECT_EQ(value.number, 2u);
    EXPECT_EQ(DbMReadKey(v.get(), h, &counter, "B", &value), 1);
    EXPECT_EQ(DbMReadKey(v.get(), h, &counter, "A", &value), -1);  // the walk goes on from the cursor
    VoiceIniFreeHandle(h);
}

// Edits of the configuration text and whether the voice still opens.
TEST_F(DbMTest, KeysDefaultsAndRefusals) {
    struct Case {
        const char* name;
        std::string from, to;
        bool opens;
    };
    const Case cases[] = {
        {"coding type defaults to plain PCM", "SPEECH_COD_TYPE_1 SZ LINEAR_PCM_16BIT\n", "", true},
        {"names are exact", "SZ LINEAR_PCM_16BIT\nLOOKUP", "SZ linear_pcm_16bit\nLOOKUP", false},
        {"no PL_RXV_FILE, no PL", "PL_RXV_FILE SZ pl.rxv\n", "", true},
        {"no PL lookup, no PL", "PL_LOOKUP_FILE SZ pl.lkp\n", "", true},
        {"unknown PL coding", "PLSPEECH_COD_TYPE SZ LINEAR_PCM_16BIT", "PLSPEECH_COD_TYPE SZ MP3", false},
        {"PL named but missing", "PL_XPT_FILE SZ pl.xpt", "PL_XPT_FILE SZ none.xpt", false},
        {"sentence class", "RXV_FILE_1", "SENTENCE_CLASS_1 SZ Question\nRXV_FILE_1", true},
        {"no VQI_TABLE_DIR", "VQI_TABLE_DIR SZ vq\n", "", false},
        {"VQ dir outside", "VQI_TABLE_DIR SZ vq", "VQI_TABLE_DIR SZ ../data/vq", false},
        {"name climbing out", "XPT_FILE_1 SZ db1.xpt", "XPT_FILE_1 SZ ../data/db1.xpt", false},
        {"name climbing out, backslash", "XPT_FILE_1 SZ db1.xpt", "XPT_FILE_1 SZ vq\\..\\..\\data\\db1.xpt", false},
        {"no RXV name", "RXV_FILE_1 SZ db1.rxv\n", "", false},
        {"no speech file", "SPEECH_FILE_1 SZ db1.pcm\n", "", false},
        {"no voice", "NUMBER_OF_VOICES U16 1", "NUMBER_OF_VOICES U16 0", false},
        {"no description", "VOICE_DESCRIPTION SZ synthetic\n", "", false},
        {"dummy in the alphabet", "_\n[END DUMMY", "k\n[END DUMMY", false},
        {"feature letter outside its set", "k u C U P k", "k u C U Q k", false},
        {"feature line too short", "k u C U P k", "k u C U P", false},
        {"feature symbol outside the alphabet", "k u C U P k", "z u C U P k", false},
        {"features without [DATA]", "[DATA]\n", "", false},
        {"a feature line missing", "k u C U P k\n", "", false},
        {"DIFFERENTIATOR without a word", "DIFFERENTIATOR +~\n", "DIFFERENTIATOR\n", false},
        {"optional fields differ from the files", "TONES\n", "", false},
        {"optional fields in another order", "TONES\nDIFFERENTIATOR +~\n", "DIFFERENTIATOR +~\nTONES\n", true},
    };
    // Each case edits the configuration text of a fresh copy of the voice and tries to open it.
    for (const Case& c : cases) {
        vcvoice::VoiceBuild v = voice;
        v.iniText = edit(v.iniText, c.from, c.to);
        auto rec = open(v);
        EXPECT_EQ(rec != nullptr, c.opens) << c.name;
        // The cases starting with "PL_" remove one PL file key. The voice still opens, but without
        // PL.
        if (rec && c.from.find("PL_") == 0) {
            EXPECT_FALSE(rec->context->pl.present) << c.name;
        }
        // A SENTENCE_CLASS key of Question changes the type of the database's first sequence.
        if (rec && c.to.find("SENTENCE_CLASS") == 0) {
            EXPECT_EQ(PhonSeqSentenceType(rec->context->databases[0].sequences[0].get()), kSentenceQuestion);
        }
    }
    // An absolute name is refused even when it names the right file.
    vcvoice::VoiceBuild v = voice;
    // An absolute path is refused even though it names the right file.
    v.iniText = edit(v.iniText, "LOOKUP_FILE_1 SZ db1.lkp", "LOOKUP_FILE_1 SZ " + env.dir() + "/data/db1.lkp");
    EXPECT_FALSE(open(v));
    // A VQ table name that climbs out of its directory is refused, and so is an open with these
    // other arguments.
    EXPECT_FALSE(vftest::open(env.dir(), "../data/vq/test_v_11.tab"));
    EXPECT_FALSE(DbMOpen((env.dir() + "/ini").c_str(), 2, (env.dir() + "/data").c_str(), "test11.ini", "test_v_11.tab"));
}

TEST_F(DbMTest, AlphabetLimit) {
    std::string lines;
    // Writes 257 alphabet lines, cycling through 90 printable characters from '!'. The voice with
    // 257 entries is expected to be refused.
    for (int i = 0; i < 257; ++i) lines += std::string(1, char(0x21 + (i % 90))) + "\n";
    vcvoice::VoiceBuild v = voice;
    v.iniText = edit(v.iniText, "#\na\ni\ns\nk\nm\n?\n[END PHONEME_ALPHABET]", lines + "[END PHONEME_ALPHABET]");
    EXPECT_FALSE(open(v));
}

class DbMTwoDatabases : public DbMTest {
protected:
    // Inserts a second database holding one utterance, "# a s i #", ahead of the PL line of the
    // manifest.
    vcvoice::VoiceBuild two = vftest::build(
        edit(vftest::manifest(), "pl LINEAR", "database LINEAR_PCM_16BIT\nutt #:30 a:80:I s:50 i:60:F #:30\npl LINEAR"));

    // Copies the speech file and changes only its bytes 8 and 9.
    static std::vector<uint8_t> rate8000(const std::vector<uint8_t>& file) {
        std::vector<uint8_t> f = file;
        f[8] = 0x40;  // 8000 Hz
        f[9] = 0x1F;
        return f;
    }
};

TEST_F(DbMTwoDatabases, CandidatesFromBoth) {
    auto rec = open(two);
    ASSERT_TRUE(rec);
    EXPECT_EQ(DbMDatabaseCount(rec->context), 2);
    vftest::Cursor cursor(DbMOpenCursor(rec->context));
    ASSERT_TRUE(cursor);
    // Candidates come from database 0 first and then database 1. In the second database's
    // utterance "# a s i #", the pair a s starts at phone 2.
    EXPECT_EQ(candidates(rec->context, cursor.get(), {{'a', 0, 1}, {'s', 0, 0}}),
              (std::vector<Candidate>{{1, 4, 0}, {1, 2, 1}}));
}

TEST_F(DbMTwoDatabases, WithoutCountOneDatabase) {
    // Without the database count key only the first database is loaded, even though the second
    // database's keys remain in the text.
    two.iniText = edit(two.iniText, "NR_OF_FLAB_DBS U16 2\n", "");
    auto rec = open(two);
    ASSERT_TRUE(rec);
    EXPECT_EQ(DbMDatabaseCount(rec->context), 1);
    EXPECT_EQ(rec->context->databases.size(), 1u);
}

TEST_F(DbMTwoDatabases, MismatchedRatesRefused) {
    // The rates must agree, whether the odd one is the second database or PL.
    for (const char* file : {"db2.pcm", "pl.pcm"}) {
        vcvoice::VoiceBuild v = two;
        v.files[file] = rate8000(v.files[file]);
        EXPECT_FALSE(open(v)) << file;
    }
}

TEST_F(DbMTest, Candidates) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    const DbMContext* ctx = rec->context;
    vftest::Cursor cursor(DbMOpenCursor(ctx));
    ASSERT_TRUE(cursor);
    using C = std::vector<Candidate>;
    struct Case {
        const char* name;
        std::vector<Phone> target;
        C expected;
    };
    const Case cases[] = {
        {"k is not filtered", {{'k', 0, 0}, {'a', 0, 0}}, C{{2, 2, 0}}},
        {"a with its bits: the syllable-final one is rejected", {{'a', 0, 1}, {'s', 0, 0}}, C{{1, 4, 0}}},
        {"a wanted syllable-final", {{'a', 1, 0}, {'s', 0, 0}}, C{{2, 3, 0}}},
        {"all rejected: the last is taken once", {{'a', 1, 1}, {'m', 0, 0}}, C{{1, 2, 0}}},
        {"'?' is never filtered", {{'a', 0, 1}, {'?', 0, 0}}, C{{3, 3, 0}, {4, 2, 0}}},
        {"a unit shorter than 5 ms is rejected", {{'s', 0, 0}, {'i', 0, 0}}, C{{1, 5, 0}, {2, 4, 0}}},
        {"unknown symbols read pair 0", {{'z', 0, 0}, {'a', 0, 0}}, C{}},
    };
    // One cursor serves every case, so each lookup must start a fresh walk over the candidates.
    for (const Case& c : cases) EXPECT_EQ(candidates(ctx, cursor.get(), c.target), c.expected) << c.name;

    std::vector<uint16_t> remaining;
    candidates(ctx, cursor.get(), {{'a', 0, 1}, {'?', 0, 0}}, &remaining);
    // `remaining` counts the candidates still to come after each one: 1 and then 0 for the two '?'
    // candidates.
    EXPECT_EQ(remaining, (std::vector<uint16_t>{1, 0}));
    auto t = target({{'a', 0, 0}});  // no next phoneme
    // A target with a single phoneme has no pair, and a null target is refused as well.
    EXPECT_EQ(DbMGetCandidates(ctx, cursor.get(), t.get()), 0);
    EXPECT_EQ(DbMGetCandidates(ctx, cursor.get(), nullptr), 0);
}

TEST_F(DbMTest, PlUnits) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    UnitRef u;
    // The valid PL records are 1 and 2; index 0 and index 3 are refused.
    for (uint32_t k : {0u, 3u}) EXPECT_EQ(DbMGetPlUnit(rec->context, k, &u), 0) << k;
    ASSERT_EQ(DbMGetPlUnit(rec->context, 2, &u), 1);
    EXPECT_EQ(u.utterance, 2);
    EXPECT_EQ(u.firstPhone, 1);
    EXPECT_EQ(u.phoneCount, 4);
    EXPECT_FLOAT_EQ(u.duration, 160.0f);
    EXPECT_EQ(u.tag, 2u);
    EXPECT_EQ(u.plDatabase, 1);
    float pitches[3];
    // A PL unit gives no pitches and no first-phone span, and extending it changes nothing and
    // reports 0 on both sides.
    EXPECT_EQ(DbMGetPitches(rec->context, &u, 1, pitches), 0);
    EXPECT_EQ(DbMFirstPhoneSpan(rec->context, &u, 1.0f), 0);
    float before = -1, after = -1;
    UnitRef widened = u;
    EXPECT_EQ(DbMExtendUnit(rec->context, &widened, 10.0f, &before, &after), 1);
    EXPECT_EQ(before, 0.0f);
    EXPECT_EQ(after, 0.0f);
    EXPECT_EQ(widened.startTime, u.startTime);

    vcvoice::VoiceBuild v = voice;
    v.iniText = edit(v.iniText, "PL_RXV_FILE SZ pl.rxv\n", "");
    auto without = open(v);
    ASSERT_TRUE(without);
    // Without the PL rxv key the voice opens without PL, and no PL unit can be fetched.
    EXPECT_EQ(DbMGetPlUnit(without->context, 1, &u), 0);
}

// A unit of database 0 with the given span in milliseconds. Its other fields keep the defaults of
// UnitRef.
UnitRef flabUnit(int32_t utterance, uint16_t firstPhone, uint16_t count, float start, float duration) {
    UnitRef u;
    u.utterance = utterance;
    u.firstPhone = firstPhone;
    u.phoneCount = count;
    u.startTime = start;
    u.duration = duration;
    return u;
}

TEST_F(DbMTest, UnitFacts) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    const DbMContext* ctx = rec->context;
    // Utterance 1: # a m a s i #; m is marked U, a is S.
    const UnitRef am = flabUnit(1, 2, 2, 80, 70);
    float pitch;
    ASSERT_EQ(DbMGetEdgePitch(ctx, &am, 0, &pitch), 1);
    EXPECT_EQ(pitch, -48.0f);
    ASSERT_EQ(DbMGetEdgePitch(ctx, &am, 1, &pitch), 1);
    EXPECT_EQ(pitch, 140.0f);
    uint8_t symbol;
    int16_t code;
    ASSERT_EQ(DbMGetEdgeVq(ctx, &am, 0, &symbol, &code), 1);
    EXPECT_EQ(symbol, 'a');
    EXPECT_EQ(code, 1);  // the default spectral code
    ASSERT_EQ(DbMGetEdgeVq(ctx, &am, 1, &symbol, &code), 1);
    EXPECT_EQ(symbol, 'm');
    EXPECT_EQ(code, 6);
    float p[3];
    ASSERT_EQ(DbMGetPitches(ctx, &am, 1, p), 1);
    EXPECT_EQ(p[0], 220.0f);
    // Asking for 3 pitches is refused for this two-phone unit.
    EXPECT_EQ(DbMGetPitches(ctx, &am, 3, p), 0);
    // The first phoneme of a k unit is P: its span counts.
    const UnitRef ka = flabUnit(2, 2, 2, 55, 65);
    // The unit starts at 55 ms and 'a' starts 25 ms later. A 30 ms limit gives 1, a 20 ms limit
    // gives 2, and the am unit, whose first phoneme is not P, gives 0.
    EXPECT_EQ(DbMFirstPhoneSpan(ctx, &ka, 30.0f), 1);  // a starts 25 ms after the unit
    EXPECT_EQ(DbMFirstPhoneSpan(ctx, &ka, 20.0f), 2);
    EXPECT_EQ(DbMFirstPhoneSpan(ctx, &am, 20.0f), 0);
    const UnitRef bad = flabUnit(9, 1, 2, 0, 10);
    // Utterance 9 does not exist, so the edge pitch read and the sequence lookup both fail.
    EXPECT_EQ(DbMGetEdgePitch(ctx, &bad, 0, &pitch), 0);
    EXPECT_EQ(DbMGetUnitSequence(ctx, &bad), nullptr);
}

TEST_F(DbMTest, ExtendUnit) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    struct Case {
        const char* name;
        UnitRef unit;
        float margin;
        float start, duration, before, after;
    };
    // Utterance 1: # 0, a 40, m 120, a 180, s 270, i 340, # 440, length 480.
    const Case cases[] = {
        {"margin 0", flabUnit(1, 2, 2, 80, 70), 0, 80, 70, 0, 0},
        {"both sides by the margin", flabUnit(1, 2, 2, 80, 70), 10, 70, 90, 10, 10},
        {"both sides up to the phonemes", flabUnit(1, 2, 2, 80, 70), 50, 40, 140, 0, 30},
        {"'#' first: only the end", flabUnit(1, 1, 2, 20, 60), 10, 20, 70, 0, 10},
        {"'#' last: only the start", flabUnit(1, 6, 2, 390, 70), 10, 380, 80, 10, 0},
        {"k first is P: only the end", flabUnit(2, 2, 2, 55, 65), 10, 55, 75, 0, 10},
        {"the next phoneme bounds the end", flabUnit(1, 4, 3, 220, 200), 30, 190, 250, 30, 20},
    };
    // Worked case, "the next phoneme bounds the end": the unit ends at 220 + 200 = 420, and the
    // margin of 30 is cut to 20 by the '#' at 440. The start moves the full 30, to 190, giving a
    // duration of 250.
    for (const Case& c : cases) {
        UnitRef u = c.unit;
        float before = -1, after = -1;
        ASSERT_EQ(DbMExtendUnit(rec->context, &u, c.margin, &before, &after), 1) << c.name;
        EXPECT_FLOAT_EQ(u.startTime, c.start) << c.name;
        EXPECT_FLOAT_EQ(u.duration, c.duration) << c.name;
        EXPECT_FLOAT_EQ(before, c.before) << c.name;
        EXPECT_FLOAT_EQ(after, c.after) << c.name;
    }
}

TEST_F(DbMTest, ReadSegment) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    vftest::Cursor cursor(DbMOpenCursor(rec->context));
    ASSERT_TRUE(cursor);
    const std::vector<uint8_t>& file = voice.files["db1.pcm"];
    const std::vector<int16_t> all = vftest::plainSamples(file);
    std::vector<int16_t> buffer(10, 7);
    uint32_t count = 99;
    const UnitRef u = flabUnit(2, 1, 2, 10.0f, 20.0f);
    // At 11025 Hz, 10 ms is 110.25 samples and 20 ms is 220.5, so the read takes 220 samples from
    // offset 110 within utterance 2's entry. The buffer of 10 grows to hold them.
    ASSERT_EQ(DbMReadSegment(rec->context, &u, cursor.get(), &buffer, &count), 1);
    ASSERT_EQ(count, 220u);
    ASSERT_GE(buffer.size(), 220u);
    const uint32_t o = vftest::speechOffset(file, 2);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 220, all.begin() + o + 110));
    // The buffer never shrinks.
    const UnitRef small = flabUnit(2, 1, 2, 0.0f, 1.0f);
    ASSERT_EQ(DbMReadSegment(rec->context, &small, cursor.get(), &buffer, &count), 1);
    // 1 ms gives 11 samples.
    EXPECT_EQ(count, 11u);
    EXPECT_GE(buffer.size(), 220u);
}

TEST_F(DbMTest, ReadRefusesUnitsOutsideTheData) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    vftest::Cursor cursor(DbMOpenCursor(rec->context));
    ASSERT_TRUE(cursor);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UnitRef pl;
    ASSERT_EQ(DbMGetPlUnit(rec->context, 1, &pl), 1);
    struct Case {
        const char* name;
        UnitRef unit;
    };
    UnitRef otherDb = flabUnit(1, 1, 2, 0, 10);
    otherDb.database = 3;
    UnitRef plTag = pl;
    plTag.tag = 9;
    UnitRef plNoTag = pl;
    plNoTag.tag = 0;
    const Case cases[] = {
        {"negative start", flabUnit(1, 1, 2, -5, 10)},
        {"huge start", flabUnit(1, 1, 2, 1e30f, 10)},
        {"NaN duration", flabUnit(1, 1, 2, 0, nan)},
        {"past the last sample", flabUnit(4, 1, 2, 100, 1000)},
        {"utterance 0", flabUnit(0, 1, 2, 0, 10)},
        {"utterance beyond the entries", flabUnit(5, 1, 2, 0, 10)},
        {"no such database", otherDb},
        {"PL tag beyond the entries", plTag},
        {"PL tag 0", plNoTag},
    };
    std::vector<int16_t> buffer;
    // Each unit outside the data must make the read return 0 and set the count to 0, whatever the
    // count held before.
    for (const Case& c : cases) {
        uint32_t count = 5;
        EXPECT_EQ(DbMReadSegment(rec->context, &c.unit, cursor.get(), &buffer, &count), 0) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
    }
}

TEST_F(DbMTest, PlEntryRunsToTheNextWithSamples) {
    const std::vector<int16_t> a = {1, 2, 3}, b = {4, 5};
    struct Case {
        const char* name;
        vcvoice::SpeechEntries entries;
        std::vector<int> lengths;  // per PL record, -1 read fails
    };
    // A PL record's samples run from its entry to the next entry that has samples, or else to the
    // end of all samples. A record whose own entry has none fails to read.
    const Case cases[] = {
        {"next entry without samples: to the one after", {a, std::nullopt, b}, {3, -1}},
        {"no later entry with samples: to the total", {a, std::nullopt}, {3, -1}},
        {"each to the next", {b, a}, {2, 3}},
    };
    for (const Case& c : cases) {
        vcvoice::VoiceBuild v = voice;
        // Only the PL speech file is replaced; the PL lookup still names records 1 and 2.
        v.files["pl.pcm"] = vcvoice::WriteSpeechFile(11025, c.entries, kCodingLinearPcm);
        auto rec = open(v);
        ASSERT_TRUE(rec) << c.name;
        vftest::Cursor cursor(DbMOpenCursor(rec->context));
        ASSERT_TRUE(cursor);
        for (uint32_t k = 1; k <= 2; ++k) {
            UnitRef u;
            ASSERT_EQ(DbMGetPlUnit(rec->context, k, &u), 1);
            std::vector<int16_t> buffer;
            uint32_t count = 0;
            const int r = DbMReadSegment(rec->context, &u, cursor.get(), &buffer, &count);
            EXPECT_EQ(r, c.lengths[k - 1] >= 0 ? 1 : 0) << c.name << " record " << k;
            if (r) {
                EXPECT_EQ(int(count), c.lengths[k - 1]) << c.name << " record " << k;
            }
        }
    }
}

TEST_F(DbMTest, ScrambledCopyReadsTheSameSamples) {
    auto plain = open(voice);
    ASSERT_TRUE(plain);
    vctest::TestEnv other;
    vcvoice::VoiceBuild scrambled =
        vftest::build(edit(edit(vftest::manifest(), "database LINEAR_PCM_16BIT", "database ENCRYPTED_LINEAR_PCM_16BIT"),
                           "pl LINEAR_PCM_16BIT", "pl ENCRYPTED_LINEAR_PCM_16BIT"));
    // The scrambled coding must store bytes that differ from the plain ones.
    EXPECT_NE(scrambled.files["db1.pcm"], voice.files["db1.pcm"]);
    ASSERT_TRUE(vftest::write(scrambled, other.dir()));
    vftest::Record copy(vftest::open(other.dir()));
    ASSERT_TRUE(copy);
    vftest::Cursor c0(DbMOpenCursor(plain->context)), c2(DbMOpenCursor(copy->context));
    ASSERT_TRUE(c0 && c2);
    std::vector<int16_t> b0, b2;
    uint32_t n0, n2;
    // Every start sample of utterance 1, a few samples each.
    for (int s = 0; s < 5292 - 3; ++s) {
        const UnitRef u = flabUnit(1, 1, 2, float((s + 0.5) * 1000.0 / 11025.0), float(3.5 * 1000.0 / 11025.0));
        ASSERT_EQ(DbMReadSegment(plain->context, &u, c0.get(), &b0, &n0), 1) << s;
        ASSERT_EQ(DbMReadSegment(copy->context, &u, c2.get(), &b2, &n2), 1) << s;
        ASSERT_EQ(n0, n2);
        ASSERT_TRUE(std::equal(b0.begin(), b0.begin() + n0, b2.begin())) << "start " << s;
    }
    UnitRef pl;
    ASSERT_EQ(DbMGetPlUnit(copy->context, 2, &pl), 1);
    ASSERT_EQ(DbMReadSegment(plain->context, &pl, c0.get(), &b0, &n0), 1);
    ASSERT_EQ(DbMReadSegment(copy->context, &pl, c2.get(), &b2, &n2), 1);
    ASSERT_EQ(n0, n2);
    EXPECT_TRUE(std::equal(b0.begin(), b0.begin() + n0, b2.begin()));
}

TEST_F(DbMTest, CursorNeedsEverySpeechFile) {
    auto rec = open(voice);
    ASSERT_TRUE(rec);
    ASSERT_EQ(std::remove((env.dir() + "/data/pl.pcm").c_str()), 0);
    // The speech files are opened when a cursor is made, not when the voice is opened, so deleting
    // pl.pcm afterwards fails only the cursor.
    EXPECT_EQ(DbMOpenCursor(rec->context), nullptr);
}

TEST(DbMTool, BuildsAVoiceFromAManifest) {
    vctest::TestEnv env;
    const std::string manifest = std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/synthetic_voice.txt";
    const std::string command = std::string(VCVOICE_PATH) + " voice build '" + manifest + "' '" + env.dir() +
                                "/data' '" + env.dir() + "/ini' test11.ini";
    // The build tool runs through the shell, and a zero exit status means success.
    ASSERT_EQ(std::system(command.c_str()), 0);
    vftest::Record rec(vftest::open(env.dir()));
    ASSERT_TRUE(rec);
    EXPECT_EQ(DbMGetAlphabet(rec->context), "#aiskm?");
    vctest::writeFile(env.path("bad.txt"), "phone ab v V S X a tone 1\n");
    // A manifest phone line the tool rejects must give a nonzero exit.
    EXPECT_NE(std::system((std::string(VCVOICE_PATH) + " voice build '" + env.path("bad.txt") + "' '" + env.dir() +
                           "/d' '" + env.dir() + "/i' x.ini 2>/dev/null")
                              .c_str()),
              0);
}

// Paths of any length are kept whole.
TEST(DbMPaths, LongDataDirectory) {
    vctest::TestEnv env;
    // A 120-character directory name makes the speech path longer than 130 characters, and that
    // path must be kept whole for reads to work.
    const std::string dir = env.dir() + "/" + std::string(120, 'd');
    ASSERT_TRUE(vftest::write(vftest::build(vftest::manifest()), dir));
    vftest::Record rec(vftest::open(dir));
    ASSERT_TRUE(rec);
    EXPECT_GT(rec->context->databases[0].speech.path.size(), 130u);
    vftest::Cursor cursor(DbMOpenCursor(rec->context));
    ASSERT_TRUE(cursor);
    std::vector<int16_t> buffer;
    uint32_t count = 0;
    UnitRef u;
    ASSERT_EQ(DbMGetPlUnit(rec->context, 1, &u), 1);
    EXPECT_EQ(DbMReadSegment(rec->context, &u, cursor.get(), &buffer, &count), 1);
    EXPECT_GT(count, 0u);
}

TEST(DbMVq, TableSizesChecked) {
    vctest::TestEnv env;
    VqTableSet set;
    set.slots[3].rows = 2;
    set.slots[3].columns = 2;
    set.slots[3].values = {1, 2, 3, 4};
    std::vector<uint8_t> file = vcvoice::WriteVqTables(set);
    const std::string path = env.path("t.tab");
    // The load counts as good only if it succeeds and slot 3 comes back with its four values.
    auto load = [&](const std::vector<uint8_t>& bytes) {
        vctest::writeFile(path, std::string(bytes.begin(), bytes.end()));
        VqTableSet out;
        return LoadVqiTables(path.c_str(), &out) == 1 && out.slots[3].values.size() == 4;
    };
    EXPECT_TRUE(load(file));
    std::vector<uint8_t> huge = file;
    for (int i = 0; i < 8; ++i) huge[3 * 8 + i] = i % 4 == 3 ? 0x7F : 0xFF;  // 2^31-1 rows and columns
    EXPECT_FALSE(load(huge));
    std::vector<uint8_t> shortFile(file.begin(), file.end() - 1);
    EXPECT_FALSE(load(shortFile));
    // A file cut to 100 bytes is refused.
    std::vector<uint8_t> noHeaders(file.begin(), file.begin() + 100);
    EXPECT_FALSE(load(noHeaders));
}

}  // namespace
