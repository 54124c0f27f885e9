// The voice builder on a five-sentence corpus rendered by festival, and its
// measures on signals of known pitch.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "voicebuild/voice_write.h"
#include "voicebuild/voice_builder.h"
#include "voicefont/file_bytes.h"
#include "voicefont/segment_db.h"

namespace fs = std::filesystem;

namespace {

const std::string kVoice = std::string(VC_SOURCE_DIR) + "/voicefont/data/enu";
const std::string kCorpus = std::string(VC_SOURCE_DIR) + "/voicefont/builder/tests/data/five_sentences.txt";

voicebuild::BuildOptions smallBuild() {
    voicebuild::BuildOptions o;
    o.corpus = kCorpus;
    o.carriers = false;
    o.minCoverage = 0;
    return o;
}

struct Built {
    vctest::TestEnv env;
    voicebuild::BuildReport report;
    bool ok = false;
    std::string error;
};

// One build shared by the tests that only read it.
Built& shared() {
    static Built* b = [] {
        auto* x = new Built;
        x->ok = voicebuild::BuildVoiceData(kVoice, x->env.path("out"), smallBuild(), &x->report, &x->error);
        return x;
    }();
    return *b;
}

struct RecordCloser {
    void operator()(DbMRecord* r) const { DbMClose(r); }
};
using Record = std::unique_ptr<DbMRecord, RecordCloser>;

Record open(const std::string& out) {
    return Record(DbMOpen((out + "/ini").c_str(), 1, out.c_str(), "enu11.ini", "elv_v_11.tab"));
}

struct Listed {
    std::string database, text, synthesis;
};
std::vector<Listed> utterances(const std::string& out) {
    std::ifstream in(out + "/VCENU1F1/utterances.txt", std::ios::binary);
    std::vector<Listed> v;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string number;
        Listed l;
        std::getline(f, number, '\t');
        std::getline(f, l.database, '\t');
        std::getline(f, l.text, '\t');
        std::getline(f, l.synthesis);
        v.push_back(l);
    }
    return v;
}

TEST(VoiceBuild, OpensAsASegmentDatabase) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    Record r = open(b.env.path("out"));
    ASSERT_TRUE(r);
    // Statements and questions; no carriers were asked for.
    EXPECT_EQ(DbMDatabaseCount(r->context), 2);
    EXPECT_EQ(DbMSampleRate(r->context), 11025u);
    EXPECT_EQ(b.report.utterances, 5u);
    EXPECT_GT(b.report.minutes, 0.1);
    EXPECT_FALSE(fs::exists(b.env.path("out/.vcvoice-build-VCENU1F1")));
}

TEST(VoiceBuild, EveryLabelledPairIsLookedUpAtItsPlace) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    Record r = open(b.env.path("out"));
    ASSERT_TRUE(r);
    const DbMContext* ctx = r->context;
    size_t pairs = 0;
    for (const DbMDatabase& db : ctx->databases)
        for (size_t u = 0; u < db.sequences.size(); ++u) {
            const CPhonSeq& s = *db.sequences[u];
            for (size_t i = 0; i + 1 < s.entries.size(); ++i) {
                const uint16_t pair = PairIndex(s.entries[i].symbol, s.entries[i + 1].symbol, &ctx->alphabet,
                                                ctx->alphabetSize);
                ASSERT_LT(pair, db.lookup.firstRecord.size());
                const uint32_t first = db.lookup.firstRecord[pair], n = db.lookup.recordsOfPair[pair];
                const float next = i + 2 < s.entries.size() ? s.entries[i + 2].time : s.length;
                const float mid1 = (s.entries[i].time + s.entries[i + 1].time) / 2;
                const float mid2 = (s.entries[i + 1].time + next) / 2;
                bool found = false;
                for (uint32_t k = first; k < first + n; ++k) {
                    const DbMLookupRecord& rec = db.lookup.records[k];
                    if (rec.utterance == u + 1 && rec.firstPhone == i + 1) {
                        found = true;
                        // Cut at both phones' middles.
                        EXPECT_NEAR(rec.startTime, mid1, 0.01);
                        EXPECT_NEAR(rec.duration, mid2 - mid1, 0.01);
                    }
                }
                EXPECT_TRUE(found) << "utterance " << u + 1 << " phone " << i + 1;
                ++pairs;
            }
        }
    EXPECT_GT(pairs, 100u);
}

TEST(VoiceBuild, XptPhonesSpellEachSynthesisString) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    Record r = open(b.env.path("out"));
    ASSERT_TRUE(r);
    const std::vector<Listed> listed = utterances(b.env.path("out"));
    ASSERT_EQ(listed.size(), 5u);
    size_t at[2] = {0, 0};
    for (const Listed& l : listed) {
        const size_t d = l.database == "qst" ? 1 : 0;
        EXPECT_EQ(l.text.back() == '?', d == 1) << l.text;
        ASSERT_LT(at[d], r->context->databases[d].sequences.size());
        const CPhonSeq& s = *r->context->databases[d].sequences[at[d]++];
        std::string spelled, phones;
        for (const PhonEntry& e : s.entries) spelled += char(e.symbol);
        std::string text = l.synthesis;
        if (text.rfind("\\TQ\\", 0) == 0) text = text.substr(4);
        for (char c : text)
            if (r->context->alphabetSymbols.find(c) != std::string::npos) phones += c;
        EXPECT_EQ(spelled, phones) << l.synthesis;
        EXPECT_EQ(text.back(), '<');
        EXPECT_EQ(s.entries.front().symbol, '#');
        EXPECT_EQ(s.entries.back().symbol, '#');
    }
}

TEST(VoiceBuild, EveryDurationCellIsSet) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(voicefont::ReadFileBytes(b.env.path("out/ini/enu11.ini"), &bytes));
    std::string text;
    ASSERT_TRUE(vcvoice::DumpVoiceIni(bytes, &text));
    const size_t from = text.find("[START DUR_PDF]"), to = text.find("[END DUR_PDF]");
    ASSERT_NE(from, std::string::npos);
    std::istringstream in(text.substr(from, to - from));
    std::string line, classes;
    std::map<std::string, std::pair<double, double>> cells;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string a, b2, c;
        double lo, hi;
        if (line.rfind("CLASS ", 0) == 0) classes = line.substr(6);
        else if (w >> a >> b2 >> c >> lo >> hi) cells[a + b2 + c] = {lo, hi};
    }
    // Every class of the phones, the pause's too, by accent and phrase end.
    EXPECT_EQ(classes, "VDGPBFZHANS");
    for (char k : classes)
        for (char a : std::string("NY"))
            for (char f : std::string("NY")) {
                auto it = cells.find(std::string{k, a, f});
                ASSERT_NE(it, cells.end()) << k << a << f;
                EXPECT_GT(it->second.first, 0.0);
                EXPECT_GE(it->second.second, it->second.first);
            }
    EXPECT_NE(text.find("[QUESTION]"), std::string::npos);
    EXPECT_NE(text.find("[MONOWORD]"), std::string::npos);
}

TEST(VoiceBuild, TwoBuildsGiveIdenticalFiles) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    vctest::TestEnv env;
    voicebuild::BuildReport report;
    std::string error;
    ASSERT_TRUE(voicebuild::BuildVoiceData(kVoice, env.path("again"), smallBuild(), &report, &error)) << error;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(b.env.path("out"))) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), b.env.path("out"));
        EXPECT_TRUE(vctest::readFile(e.path().string()) == vctest::readFile((fs::path(env.path("again")) / rel).string()))
            << rel;
        ++files;
    }
    EXPECT_GE(files, 10u);
}

// Builds the small voice again with another speech coding and reads every
// `step`-th lookup record from both builds; `check` gets the two readings
// (of equal length) and the record's number.
void readBothCodings(uint16_t coding, size_t step,
                     const std::function<void(const std::vector<int16_t>&, const std::vector<int16_t>&, uint32_t,
                                              size_t)>& check) {
    Built& b = shared();
    ASSERT_TRUE(b.ok) << b.error;
    vctest::TestEnv env;
    voicebuild::BuildOptions o = smallBuild();
    o.coding = coding;
    voicebuild::BuildReport report;
    std::string error;
    ASSERT_TRUE(voicebuild::BuildVoiceData(kVoice, env.path("out"), o, &report, &error)) << error;
    EXPECT_EQ(fs::exists(env.path("out/VCENU1F1/stm.pcm")), coding != kCodingSpeechCodec);
    Record plain = open(b.env.path("out")), other = open(env.path("out"));
    ASSERT_TRUE(plain && other);
    EXPECT_EQ(other->context->databases[0].codingType, coding);
    DbMCursor* pc = DbMOpenCursor(plain->context);
    DbMCursor* oc = DbMOpenCursor(other->context);
    ASSERT_TRUE(pc && oc);
    const DbMLookup& l = plain->context->databases[0].lookup;
    for (size_t k = 0; k < l.records.size(); k += step) {
        UnitRef u;
        u.utterance = int32_t(l.records[k].utterance);
        u.firstPhone = l.records[k].firstPhone;
        u.phoneCount = 2;
        u.startTime = l.records[k].startTime;
        u.duration = l.records[k].duration;
        std::vector<int16_t> a, c;
        uint32_t nA = 0, nC = 0;
        ASSERT_EQ(DbMReadSegment(plain->context, &u, pc, &a, &nA), 1);
        ASSERT_EQ(DbMReadSegment(other->context, &u, oc, &c, &nC), 1) << "record " << k;
        ASSERT_GT(nA, 0u);
        ASSERT_EQ(nA, nC);
        check(a, c, nA, k);
    }
    DbMCloseCursor(pc);
    DbMCloseCursor(oc);
}

// The scrambled speech files read back as the same samples.
TEST(VoiceBuild, ScrambledSpeechReadsAsPlain) {
    readBothCodings(kCodingScrambledPcm, 7,
                    [](const std::vector<int16_t>& a, const std::vector<int16_t>& c, uint32_t n, size_t k) {
                        EXPECT_TRUE(std::equal(a.begin(), a.begin() + n, c.begin())) << "record " << k;
                    });
}

// A voice of coded speech opens and its units read through the decoder, as
// long as the plain voice's and at about their level.
TEST(VoiceBuild, CodedSpeechReadsThroughTheDecoder) {
    double plainEnergy = 0, codedEnergy = 0;
    readBothCodings(kCodingSpeechCodec, 5,
                    [&](const std::vector<int16_t>& a, const std::vector<int16_t>& c, uint32_t n, size_t) {
                        for (uint32_t i = 0; i < n; ++i)
                            plainEnergy += double(a[i]) * a[i], codedEnergy += double(c[i]) * c[i];
                    });
    ASSERT_GT(plainEnergy, 0);
    EXPECT_NEAR(10 * std::log10(codedEnergy / plainEnergy), 0.0, 1.5);
}

TEST(VoiceBuild, BadSourceLineNamesFileAndLineAndLeavesNothing) {
    vctest::TestEnv env;
    const fs::path voice = fs::path(env.path("data")) / "enu";
    fs::create_directories(voice);
    for (const char* f : {"voice.txt", "phones.txt", "model.txt"}) fs::copy_file(fs::path(kVoice) / f, voice / f);
    fs::copy_file(fs::path(kVoice) / ".." / "model.txt", voice.parent_path() / "model.txt");
    fs::copy_file(kCorpus, voice / "corpus.txt");
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* where;
    };
    const Case cases[] = {
        {"phones.txt", "phone p      p    p  u C S P P P", "phone p      p    p  q C S P P P", "phones.txt:"},
        {"phones.txt", "source ng   nK", "source ng   NK", "phones.txt:"},
        {"phones.txt", "phone t      t ", "phone k      t ", "phones.txt:"},
        {"voice.txt", "rate 11025", "rate fast", "voice.txt:"},
        {"voice.txt", "database stm S statements", "database ../stm S statements", "voice.txt:"},
        {"voice.txt", "rate 11025", "rate 11025\ncoverage 0", "voice.txt:"},
        {"corpus.txt", "Yes, of course.", "Yes, 2 of course.", "corpus.txt:4:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const fs::path file = voice / c.file;
        const std::string good = vctest::readFile(file.string());
        std::string bad = good;
        ASSERT_NE(bad.find(c.from), std::string::npos);
        bad.replace(bad.find(c.from), std::string(c.from).size(), c.to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
        voicebuild::BuildReport report;
        std::string error;
        EXPECT_FALSE(voicebuild::BuildVoiceData(voice.string(), env.path("out"), voicebuild::BuildOptions(), &report, &error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_TRUE(!fs::exists(env.path("out")) || fs::is_empty(env.path("out")));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    }
}

// libespeak-ng's Spanish glides from one vowel to the next of a hiatus
// through a phone of its own, which the voice labels as no phone: "río" is
// recorded as r, i, o.
TEST(VoiceBuild, ATransitionPhoneGivesItsTimeToThePhoneBefore) {
    vctest::TestEnv env;
    vctest::writeFile(env.path("corpus.txt"), "El río baja.\n");
    voicebuild::BuildOptions o = smallBuild();
    o.corpus = env.path("corpus.txt");
    voicebuild::BuildReport report;
    std::string error;
    ASSERT_TRUE(voicebuild::BuildVoiceData(std::string(VC_SOURCE_DIR) + "/voicefont/data/spe", env.path("out"), o,
                                           &report, &error))
        << error;
    std::ifstream in(env.path("out") + "/VCSPE1F1/utterances.txt", std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::string phones;
    for (char c : line.substr(line.rfind('\t') + 1))
        if (!std::strchr("\"'-*%<", c)) phones += c;
    EXPECT_EQ(phones, "#elRioBaXa#") << line;
}

// The pairs the language's transcription writes (pairs.txt) must be
// recorded: the Spanish stops after a phone, which the source softens, are
// recorded as stops through their carrier forms; without those forms the
// build fails naming the pairs, unless they are declared unsayable.
TEST(VoiceBuild, PairsTheLanguageWritesAreRecordedOrTheBuildFails) {
    vctest::TestEnv env;
    const fs::path spe = fs::path(VC_SOURCE_DIR) / "voicefont" / "data" / "spe";
    const fs::path voice = fs::path(env.path("data")) / "spe";
    fs::create_directories(voice);
    for (const char* f : {"voice.txt", "phones.txt"}) fs::copy_file(spe / f, voice / f);
    fs::copy_file(spe / ".." / "model.txt", voice.parent_path() / "model.txt");
    vctest::writeFile((voice / "corpus.txt").string(), "Las casas.\n");
    vctest::writeFile((voice / "pairs.txt").string(), "# pairs\npair s d\npair l g\npair n~ b\npair b o\npair a s\n");
    voicebuild::BuildOptions o;
    o.minCoverage = 0;
    voicebuild::BuildReport report;
    std::string error;
    ASSERT_TRUE(voicebuild::BuildVoiceData(voice.string(), env.path("out"), o, &report, &error)) << error;
    EXPECT_EQ(report.produced, 5u);
    EXPECT_TRUE(report.producedMissing.empty());
    const std::string listing = vctest::readFile(env.path("out") + "/VCSPE1F1/report.txt");
    EXPECT_NE(listing.find("pairs the language's transcription writes: 5, of which no recording holds:\n"),
              std::string::npos)
        << listing;

    // Without the carrier forms the source softens the stops (after a nasal
    // it keeps them).
    std::string phones = vctest::readFile((voice / "phones.txt").string()), plain;
    std::istringstream lines(phones);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("stop ", 0) != 0 && line.rfind("onset ", 0) != 0) plain += line + "\n";
    vctest::writeFile((voice / "phones.txt").string(), plain);
    EXPECT_FALSE(voicebuild::BuildVoiceData(voice.string(), env.path("out2"), o, &report, &error));
    for (const char* pair : {"[s d]", "[l g]", "[b o]"}) EXPECT_NE(error.find(pair), std::string::npos) << error;
    for (const char* pair : {"[n~ b]", "[a s]"}) EXPECT_EQ(error.find(pair), std::string::npos) << error;
    EXPECT_TRUE(!fs::exists(env.path("out2")) || fs::is_empty(env.path("out2")));
    // Declared unsayable, they stay missing, listed.
    vctest::writeFile((voice / "phones.txt").string(),
                      plain + "unsayable s d\nunsayable l g\nunsayable b o\n");
    ASSERT_TRUE(voicebuild::BuildVoiceData(voice.string(), env.path("out3"), o, &report, &error)) << error;
    EXPECT_EQ(report.unsayable.size(), 3u);

    // A pairs.txt line naming no phone of the voice is a source error.
    vctest::writeFile((voice / "pairs.txt").string(), "pair s dd\n");
    EXPECT_FALSE(voicebuild::BuildVoiceData(voice.string(), env.path("out4"), o, &report, &error));
    EXPECT_NE(error.find("pairs.txt:1: no phone dd"), std::string::npos) << error;
}

// The pairs of synthesis strings as the voice font reads them: pauses
// inside and at the edges, marks and tags left out, every sentence.
TEST(VoiceBuild, SynthesisPairsFollowTheVoiceFontsParser) {
    voicebuild::VoiceSources v;
    std::string error;
    ASSERT_TRUE(voicebuild::ReadVoiceSources(std::string(VC_SOURCE_DIR) + "/voicefont/data/spe", "", &v, &error))
        << error;
    std::map<std::pair<uint8_t, uint8_t>, size_t> pairs;
    ASSERT_TRUE(voicebuild::SynthesisPairs(v, "\\TQ\\#'las*\"djez%#%'dos#<#'si#<#'si#<", &pairs, &error)) << error;
    std::map<std::string, size_t> names;
    for (const auto& [p, n] : pairs) names[voicebuild::PairName(v, p)] = n;
    // Counted as often as written.
    const std::map<std::string, size_t> expected = {
        {"# l", 1}, {"l a", 1}, {"a s", 1}, {"s d", 1}, {"d j", 1}, {"j e", 1}, {"e T", 1}, {"T #", 1},
        {"# d", 1}, {"d o", 1}, {"o s", 1}, {"s #", 1}, {"# s", 2}, {"s i", 2}, {"i #", 2}};
    EXPECT_EQ(names, expected);
}

TEST(VoiceBuild, SourceThatCannotRunFailsCleanly) {
    vctest::TestEnv env;
    voicebuild::BuildOptions o = smallBuild();
    o.festival = env.path("no-such-program");
    voicebuild::BuildReport report;
    std::string error;
    EXPECT_FALSE(voicebuild::BuildVoiceData(kVoice, env.path("out"), o, &report, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_empty(env.path("out")));
}

// A pulse train of known rate: the pitch within 2%, wherever it is measured.
TEST(VoiceBuildSignal, PitchOfPulseTrains) {
    for (double hz : {90.0, 150.0, 220.0, 310.0}) {
        std::vector<int16_t> s(11025);
        for (double t = 0; t < double(s.size()); t += 11025.0 / hz) s[size_t(t)] = 20000;
        for (double ms : {100.0, 500.0, 900.0}) {
            const double f = voicebuild::PitchAt(s, 11025, ms);
            EXPECT_NEAR(f, hz, hz * 0.02) << hz << " Hz at " << ms << " ms";
        }
    }
    // Silence and noise-free edges are unvoiced.
    std::vector<int16_t> quiet(11025, 0);
    EXPECT_EQ(voicebuild::PitchAt(quiet, 11025, 500), -48.0);
    EXPECT_EQ(voicebuild::PitchAt(quiet, 11025, 0), -48.0);
}

TEST(VoiceBuildSignal, ResamplingKeepsAToneAndItsLength) {
    std::vector<int16_t> s(32000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(8000 * std::sin(2 * M_PI * 200.0 * double(i) / 32000.0));
    const std::vector<int16_t> r = voicebuild::Resample(s, 32000, 11025);
    EXPECT_NEAR(double(r.size()), 11025.0, 2.0);
    EXPECT_NEAR(voicebuild::PitchAt(r, 11025, 500), 200.0, 4.0);
}

// A source whose loud stretches overflowed and wrapped around gets them back
// (beyond 16 bits, for the levelling to bring down); sound that merely moves
// fast keeps its samples, and a wrap whose way back is hidden ends where the
// signal returns to its own side.
TEST(VoiceBuildSignal, WrapAroundIsUndoneAndLevellingStaysBelowFullScale) {
    std::vector<int16_t> tone(2200);  // whole 10 ms frames
    std::vector<float> truth(2200);
    for (size_t i = 0; i < tone.size(); ++i) {
        truth[i] = float(std::lround(40000.0 * std::sin(double(i) * 0.05)));
        tone[i] = int16_t(uint16_t(int32_t(truth[i]) & 0xFFFF));
    }
    size_t wraps = 0;
    EXPECT_EQ(voicebuild::Unwrap(tone, &wraps), truth);
    EXPECT_GT(wraps, 4u);
    const std::vector<int16_t> fast = {0, 20000, -20000, 30000, -10000, 0};
    EXPECT_EQ(voicebuild::Unwrap(fast, &wraps), std::vector<float>(fast.begin(), fast.end()));
    EXPECT_EQ(wraps, 0u);
    const std::vector<int16_t> hidden = {30000, 32000, -32000, -30000, 5000, 100, 0};
    EXPECT_EQ(voicebuild::Unwrap(hidden), (std::vector<float>{30000, 32000, 33536, 35536, 5000, 100, 0}));

    const std::vector<int16_t> levelled = voicebuild::Level(truth, 1.0);
    const double limit = 32768.0 * std::pow(10.0, -1.0 / 20.0);
    for (size_t i = 0; i < levelled.size(); ++i) {
        ASSERT_LE(std::abs(levelled[i]), limit) << i;
        if (i > 0) {
            ASSERT_LT(std::abs(levelled[i] - levelled[i - 1]), 4000) << i;
        }
    }
    // The speech RMS leaves pauses out.
    std::vector<float> withPause(truth.begin(), truth.end());
    withPause.insert(withPause.end(), 20000, 0.0f);
    EXPECT_NEAR(voicebuild::SpeechRms({&withPause}, 11025), voicebuild::SpeechRms({&truth}, 11025), 1.0);
}

TEST(VoiceBuildSignal, ClicksAndClippedPeaksAreRepaired) {
    // A 200 Hz tone with one sample knocked 9,000 off: that sample is put
    // back on the line through its neighbours; a loud 3 kHz tone, whose own
    // steps are large, is left alone.
    std::vector<float> tone(2000), high(2000);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = float(3000.0 * std::sin(double(i) * 2 * M_PI * 200 / 11025));
        high[i] = float(20000.0 * std::sin(double(i) * 2 * M_PI * 3000 / 11025));
    }
    std::vector<float> clicked = tone;
    clicked[700] += 9000.0f;
    EXPECT_EQ(voicebuild::Declick(&clicked), 1u);
    EXPECT_NEAR(clicked[700], tone[700], 60.0);
    std::vector<float> highCopy = high;
    EXPECT_EQ(voicebuild::Declick(&highCopy), 0u);
    EXPECT_EQ(highCopy, high);

    // A tone the source clipped flat at full scale: each flat run becomes a
    // smooth peak beyond it, the samples between runs stay as they were.
    std::vector<int16_t> clipped(1000);
    for (size_t i = 0; i < clipped.size(); ++i)
        clipped[i] = int16_t(std::clamp(std::lround(45000.0 * std::sin(double(i) * 0.05)), -32767l, 32767l));
    std::vector<float> x(clipped.begin(), clipped.end());
    EXPECT_GE(voicebuild::Declip(&x, clipped), 7u);
    for (size_t i = 1; i < x.size(); ++i) {
        if (std::abs(clipped[i]) < 32767) {
            EXPECT_EQ(x[i], float(clipped[i])) << i;
        }
        ASSERT_LT(std::fabs(x[i] - x[i - 1]), 3000.0f) << i;
    }
    EXPECT_GT(*std::max_element(x.begin(), x.end()), 36000.0f);

    // Levelled, a burst so loud that it comes out clipped is brought down
    // smoothly; the speech around it keeps its level.
    std::vector<float> speech(11025);
    for (size_t i = 0; i < speech.size(); ++i) {
        const double burst = i >= 4000 && i < 5000 ? 0.5 - 0.5 * std::cos(2 * M_PI * double(i - 4000) / 1000) : 0;
        speech[i] = float((3000.0 + 40000.0 * burst) * std::sin(double(i) * 2 * M_PI * 100 / 11025));
    }
    const std::vector<int16_t> plain = voicebuild::Level(speech, 1.0);
    EXPECT_GT(voicebuild::ClippedWindows(plain, 11025, voicebuild::kLevelledFullScale), 0u);
    size_t stretches = 0;
    const std::vector<int16_t> tamed = voicebuild::LevelTamed(speech, 1.0, 11025, &stretches);
    EXPECT_EQ(stretches, 1u);
    EXPECT_EQ(voicebuild::ClippedWindows(tamed, 11025, voicebuild::kLevelledFullScale), 0u);
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(tamed[i], plain[i]) << i;
    for (size_t i = 1; i < tamed.size(); ++i) ASSERT_LT(std::abs(tamed[i] - tamed[i - 1]), 4000) << i;
    EXPECT_EQ(voicebuild::LevelTamed(std::vector<float>(speech.begin(), speech.begin() + 3000), 1.0, 11025, &stretches),
              std::vector<int16_t>(plain.begin(), plain.begin() + 3000));
    EXPECT_EQ(stretches, 0u);
}

TEST(VoiceBuildSignal, ADoubledClickInRoughSoundIsRepaired) {
    // A fricative's rough noise (a fixed pseudo-random sequence around a
    // small offset) with two neighbouring samples knocked 2,200 down and
    // 4,600 up, as a source left one: its own steps are too large for the
    // plain rule, but it stands far out of its 20 ms. A louder noise and a
    // loud 3 kHz tone are left alone.
    std::vector<float> rough(2205), loud(2205), high(2205);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (size_t i = 0; i < rough.size(); ++i) {
        rough[i] = float(-1500.0 + 1800.0 * next());
        loud[i] = float(12000.0 * next());
        high[i] = float(20000.0 * std::sin(double(i) * 2 * M_PI * 3000 / 11025));
    }
    std::vector<float> clicked = rough;
    clicked[1100] -= 2200.0f;
    clicked[1101] += 4600.0f;
    std::vector<float> plain = clicked;
    EXPECT_EQ(voicebuild::Declick(&plain), 0u);
    EXPECT_GE(voicebuild::DeclickRough(&clicked, 11025), 1u);
    for (size_t i = 1; i + 1 < clicked.size(); ++i)
        ASSERT_LT(std::fabs(clicked[i] - 0.5f * (clicked[i - 1] + clicked[i + 1])), 4000.0f) << i;
    for (size_t i = 0; i < clicked.size(); ++i) {
        if (i < 1099 || i > 1102) {
            ASSERT_EQ(clicked[i], rough[i]) << i;
        }
    }
    for (std::vector<float>* s : {&rough, &loud, &high}) {
        const std::vector<float> before = *s;
        EXPECT_EQ(voicebuild::DeclickRough(s, 11025), 0u);
        EXPECT_EQ(*s, before);
    }
}

TEST(VoiceBuildSignal, KMeansSeparatesClustersTheSameWayEachTime) {
    std::vector<std::vector<float>> v;
    for (int i = 0; i < 30; ++i) v.push_back({float(i % 3) * 10.0f + float(i % 5) * 0.1f, 1.0f});
    std::vector<std::vector<float>> c1, c2;
    std::vector<int> k1, k2;
    voicebuild::KMeans(v, 3, &c1, &k1);
    voicebuild::KMeans(v, 3, &c2, &k2);
    EXPECT_EQ(c1.size(), 3u);
    EXPECT_EQ(k1, k2);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(k1[i], k1[i % 3]);
    // Fewer distinct vectors than codes: no empty codes.
    std::vector<std::vector<float>> same(4, {1.0f, 2.0f});
    voicebuild::KMeans(same, 3, &c1, &k1);
    EXPECT_EQ(c1.size(), 1u);
}

}  // namespace
