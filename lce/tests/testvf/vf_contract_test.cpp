// What the language engine relies on from any voice font module. The module
// under test is bound by path (VF_MODULE_PATH) and export name; build this
// source once per voice font with vc_add_vf_contract_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "vc_test_env.h"
#include "vf_binding.h"

// A voice font that needs data or registry values before it opens supplies
// this in an extra source of its contract test.
__attribute__((weak)) void vfContractSetUp(const vctest::TestEnv&) {}

// The voice's "hello world" in its engine's phoneme code.
__attribute__((weak)) vftest::SpokenText vfContractText() { return vftest::kTestVoiceText; }

// Whether vfP2Tic leaves one phoneme per position in the list's column
// (mark characters stripped, their marker counts moved along, `last` the
// stripped length) rather than a copy of the engine's column.
__attribute__((weak)) bool vfContractStripsMarks() { return false; }

using namespace vftest;

namespace {

// Loads the module once per suite. Every handle taken through open() is recorded, so TearDown can
// close whatever a failing test left open and the next test finds all 64 slots free.
class VfContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vf_ = new VfModule(VF_MODULE_PATH); }
    static void TearDownTestSuite() {
        delete vf_;
        vf_ = nullptr;
    }

    void SetUp() override {
        // Checked before complete() so that a failed load shows the loader's error. Past this
        // point, complete() can only fail with a name in missing, so front() is valid.
        ASSERT_TRUE(vf_->loaded()) << vf_->error();
        ASSERT_TRUE(vf_->complete()) << "missing export " << vf_->missing.front();
        // The weak default does nothing. A voice font's own test source may replace it to prepare
        // data in env_ before any open.
        vfContractSetUp(env_);
    }

    // The voice's own spoken unit.
    struct Spoken : SpokenUnit {
        // Uses the voice's own phoneme text, from a weak function a voice font may override, in
        // place of the test voice's.
        Spoken() : SpokenUnit(0xFFFF, vfContractText()) {}
    };
    void TearDown() override {
        for (int32_t h : handles_) vf().f.vfClose(h);
    }

    static const VfModule& vf() { return *vf_; }

    // Opens an instance that the test closes at its end.
    int32_t open() {
        // Only positive results are handles. Failures are negative codes and must not be closed
        // later.
        int32_t h = vf().f.vfOpen();
        if (h > 0) handles_.push_back(h);
        return h;
    }
    int32_t close(int32_t h) {
        // The handle is removed before vfClose, so TearDown never closes it a second time, even
        // when this close fails.
        handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
        return vf().f.vfClose(h);
    }

    struct Settings {
        // -9 lies outside every setting's range, so a getter that writes nothing shows up as a
        // mismatch.
        int32_t speaker = -9, speed = -9, pitch = -9, silence = -9, volume = -9;
        bool operator==(const Settings&) const = default;
    };
    // Each getter must answer 0, and the result compares with the defaulted ==.
    Settings settings(int32_t h) const {
        Settings s;
        EXPECT_EQ(vf().f.vfGetSpkr(h, &s.speaker, &s.speed, &s.pitch), 0);
        EXPECT_EQ(vf().f.vfGetSil(h, &s.silence), 0);
        EXPECT_EQ(vf().f.vfGetVol(h, &s.volume), 0);
        return s;
    }

    vctest::TestEnv env_;
    std::vector<int32_t> handles_;
    static VfModule* vf_;
};

VfModule* VfContract::vf_ = nullptr;

// Nodes at kOpen or above have not been stamped yet.
constexpr uint32_t kOpen = lce::kMrkOpenPos;  // this or above: no position yet

// Compares two runs of samples, naming the first difference rather than
// printing both.
::testing::AssertionResult sameSamples(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
    // A prior size check makes the lengths equal, so walking b alongside a stays in bounds.
    auto d = std::mismatch(a.begin(), a.end(), b.begin());
    if (d.first == a.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << (d.first - a.begin()) << ": " << *d.first
                                         << " against " << *d.second;
}

// The record of vfGetCaps code 94.
struct VariantRequest {
    int32_t* handle;
    int32_t mark;
    int32_t variant;
    // The trailing two ints are passed as zero.
    int32_t zero[2];
};

// --- binding and instances ---------------------------------------------------

TEST_F(VfContract, ExportsEveryEntryPointTheEngineBindsAndItsVersion) {
    // SetUp has checked the fourteen names and vfGetVersion.
    int32_t major = -1, minor = -1, build = -1;
    char name[64] = {};
    // The return value must equal the build number written out, and the name must be non-empty.
    int32_t rc = vf().version(&major, &minor, &build, name, sizeof name);
    EXPECT_GE(major, 0);
    EXPECT_GE(minor, 0);
    EXPECT_EQ(rc, build);
    EXPECT_GT(std::strlen(name), 0u);
}

// Every handle falls in 1 to 64 and no two are the same. A 65th open is refused with -4.
TEST_F(VfContract, OpensSixtyFourInstancesWithDefaultSettings) {
    std::set<int32_t> seen;
    for (int i = 0; i < 64; ++i) {
        int32_t h = open();
        ASSERT_GE(h, 1) << "open " << i + 1;
        ASSERT_LE(h, 64);
        seen.insert(h);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(vf().f.vfOpen(), -4);

    // A freed slot can be taken again, with fresh settings.
    int32_t h = handles_[10];
    ASSERT_EQ(vf().f.vfSetVol(h, 3), 0);
    ASSERT_EQ(close(h), 0);
    // Closing twice is refused with -1.
    EXPECT_EQ(vf().f.vfClose(h), -1);
    // With one slot free, the reopen must take that same handle, and its settings must be back to
    // speaker 1, speed 5, pitch 5, silence 2, volume 8.
    ASSERT_EQ(open(), h);
    EXPECT_EQ(vf().f.vfOpen(), -4);
    EXPECT_EQ(settings(h), (Settings{1, 5, 5, 2, 8}));
}

TEST_F(VfContract, EveryHandleTakingExportRefusesABadHandle) {
    int32_t closed = open();
    // Keeps one instance open, so a bad handle is refused for being bad rather than because
    // nothing is open.
    int32_t live = open();  // so that a bad handle is not merely "none open"
    ASSERT_GT(closed, 0);
    ASSERT_GT(live, 0);
    ASSERT_EQ(close(closed), 0);

    Unit unit("#a#");
    MarkerList list;
    int16_t pcm[64];
    int32_t a = 0, b = 0, c = 0;
    struct Call {
        const char* name;
        std::function<int32_t(int32_t)> call;
    };
    const Call calls[] = {
        {"vfClose", [&](int32_t h) { return vf().f.vfClose(h); }},
        {"vfP2Tic", [&](int32_t h) { return vf().p2tic(h, &unit.input, &list.list); }},
        {"vfGenPcm", [&](int32_t h) { return vf().f.vfGenPcm(h, pcm, 64, &a); }},
        {"vfSetSynthRange", [&](int32_t h) { return vf().f.vfSetSynthRange(h, 0, 100); }},
        {"vfSetSpkr", [&](int32_t h) { return vf().f.vfSetSpkr(h, 2); }},
        {"vfTuneSpkr", [&](int32_t h) { return vf().f.vfTuneSpkr(h, 3, 3); }},
        {"vfGetSpkr", [&](int32_t h) { return vf().f.vfGetSpkr(h, &a, &b, &c); }},
        {"vfSetSil", [&](int32_t h) { return vf().f.vfSetSil(h, 1); }},
        {"vfSetVol", [&](int32_t h) { return vf().f.vfSetVol(h, 1); }},
        {"vfGetSil", [&](int32_t h) { return vf().f.vfGetSil(h, &a); }},
        {"vfGetVol", [&](int32_t h) { return vf().f.vfGetVol(h, &a); }},
        {"vfGetCaps 97", [&](int32_t h) { int32_t v = 1; return vf().mode(97, h, &v); }},
        {"vfGetCaps 98", [&](int32_t h) { int32_t v = -1; return vf().mode(98, h, &v); }},
        {"vfGetCaps 99", [&](int32_t h) { int32_t v = 1; return vf().mode(99, h, &v); }},
    };
    // Handles 0, 65 and -1 are out of range, and closed has just been freed. Every export that
    // takes a handle must answer -1 to each.
    for (const Call& call : calls)
        for (int32_t h : {0, 65, -1, closed})
            EXPECT_EQ(call.call(h), -1) << call.name << " with handle " << h;

    // None of them touched the live instance or the list.
    EXPECT_EQ(settings(live), (Settings{1, 5, 5, 2, 8}));
    EXPECT_EQ(list.list.phonemes, nullptr);
    // The refused vfP2Tic must not have allocated the columns.
    EXPECT_EQ(list.list.capacity, 0);
}

// --- settings ----------------------------------------------------------------

TEST_F(VfContract, SettingsKeepToTheirRanges) {
    struct Case {
        const char* what;
        std::function<int32_t(const VfFuncTable&, int32_t)> change;
        int32_t rc;
        Settings after;  // from the defaults 1, 5, 5, 2, 8
    };
    const Case cases[] = {
        {"speaker 0", [](auto& f, int32_t h) { return f.vfSetSpkr(h, 0); }, -2, {1, 5, 5, 2, 8}},
        {"speaker 10", [](auto& f, int32_t h) { return f.vfSetSpkr(h, 10); }, -2, {1, 5, 5, 2, 8}},
        {"speaker 9", [](auto& f, int32_t h) { return f.vfSetSpkr(h, 9); }, 0, {9, 5, 5, 2, 8}},
        {"speaker resets speed and pitch",
         [](auto& f, int32_t h) {
             // The speaker change afterwards must reset speed and pitch to 5.
             f.vfTuneSpkr(h, 8, 2);
             return f.vfSetSpkr(h, 3);
         },
         0, {3, 5, 5, 2, 8}},
        {"tune 1 9", [](auto& f, int32_t h) { return f.vfTuneSpkr(h, 1, 9); }, 0, {1, 1, 9, 2, 8}},
        {"tune 0 12 keeps both", [](auto& f, int32_t h) { return f.vfTuneSpkr(h, 0, 12); }, 0,
         {1, 5, 5, 2, 8}},
        {"tune -1 3 keeps speed", [](auto& f, int32_t h) { return f.vfTuneSpkr(h, -1, 3); }, 0,
         {1, 5, 3, 2, 8}},
        {"tune 9 -1 keeps pitch", [](auto& f, int32_t h) { return f.vfTuneSpkr(h, 9, -1); }, 0,
         {1, 9, 5, 2, 8}},
        {"tune 10 0 keeps both", [](auto& f, int32_t h) { return f.vfTuneSpkr(h, 10, 0); }, 0,
         {1, 5, 5, 2, 8}},
        {"silence -1", [](auto& f, int32_t h) { return f.vfSetSil(h, -1); }, -2, {1, 5, 5, 2, 8}},
        {"silence 10", [](auto& f, int32_t h) { return f.vfSetSil(h, 10); }, -2, {1, 5, 5, 2, 8}},
        {"silence 0", [](auto& f, int32_t h) { return f.vfSetSil(h, 0); }, 0, {1, 5, 5, 0, 8}},
        {"silence 9", [](auto& f, int32_t h) { return f.vfSetSil(h, 9); }, 0, {1, 5, 5, 9, 8}},
        {"volume -1", [](auto& f, int32_t h) { return f.vfSetVol(h, -1); }, -2, {1, 5, 5, 2, 8}},
        {"volume 10", [](auto& f, int32_t h) { return f.vfSetVol(h, 10); }, -2, {1, 5, 5, 2, 8}},
        {"volume 0", [](auto& f, int32_t h) { return f.vfSetVol(h, 0); }, 0, {1, 5, 5, 2, 0}},
        {"volume 9", [](auto& f, int32_t h) { return f.vfSetVol(h, 9); }, 0, {1, 5, 5, 2, 9}},
    };
    for (const Case& c : cases) {
        int32_t h = open();
        ASSERT_GT(h, 0);
        EXPECT_EQ(c.change(vf().f, h), c.rc) << c.what;
        EXPECT_EQ(settings(h), c.after) << c.what;
        close(h);
    }
}

TEST_F(VfContract, SynthRangeIsNeverAppliedAndSegDbDoesNothing) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    // Any range is answered -3 and nothing is applied.
    EXPECT_EQ(vf().f.vfSetSynthRange(h, 0, 1000), -3);
    EXPECT_EQ(vf().f.vfSetSynthRange(h, -5, -1), -3);
    // vfSetSegDb answers 0 even for handle 0, so it does no handle check.
    EXPECT_EQ(vf().f.vfSetSegDb(0, 0), 0);
    EXPECT_EQ(vf().f.vfSetSegDb(123, -7), 0);
    EXPECT_EQ(settings(h), (Settings{1, 5, 5, 2, 8}));
}

// --- capabilities ------------------------------------------------------------

TEST_F(VfContract, CapsAnswerTheirCodes) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    // A null record is refused with -2 for every code, known or not.
    for (int32_t code : {1, 2, 94, 97, 98, 99, 0, 3})
        EXPECT_EQ(vf().f.vfGetCaps(code, nullptr), -2) << "code " << code;

    int32_t record[5] = {};
    EXPECT_EQ(vf().f.vfGetCaps(1, record), 0);
    // The rate is a 16-bit value at the start of the record.
    int32_t rate = 0x7FFF0000;
    EXPECT_EQ(vf().f.vfGetCaps(2, &rate), 0);
    EXPECT_EQ(rate, 0x7FFF0000 | 11);

    VariantRequest variant{&h, int32_t(0x7FFE0000), 3, {0, 0}};
    // Code 94 is answered -3 for this request.
    EXPECT_EQ(vf().f.vfGetCaps(94, &variant), -3);
    // Codes with no meaning answer -3 when the record is present.
    for (int32_t code : {0, 3, 50, 96, 100, 1000}) EXPECT_EQ(vf().f.vfGetCaps(code, record), -3);
}

TEST_F(VfContract, CapsKeepTheFlagTheVoiceModeAndTheArticulation) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    // v = -1 asks for the current value, written back through v. The result pairs the return code
    // with that value.
    auto query = [&](int32_t code) {
        int32_t v = -1;
        int32_t rc = vf().mode(code, h, &v);
        return std::pair(rc, v);
    };

    // 97: set 0 or 1, -1 reads back; other values change nothing.
    int32_t v = 1;
    EXPECT_EQ(vf().mode(97, h, &v), -3);
    EXPECT_EQ(query(97), std::pair(-3, 1));
    v = 5;
    // 5 is neither 0 nor 1, so the flag stays at 1.
    EXPECT_EQ(vf().mode(97, h, &v), -3);
    EXPECT_EQ(query(97), std::pair(-3, 1));
    v = 0;
    EXPECT_EQ(vf().mode(97, h, &v), -3);
    EXPECT_EQ(query(97), std::pair(-3, 0));

    // 98: levels 0..7; the query alone answers 0.
    v = 4;
    EXPECT_EQ(vf().mode(98, h, &v), -3);
    // Setting answers -3, yet a query of 98 answers 0 with the stored level.
    EXPECT_EQ(query(98), std::pair(0, 4));
    // 8, -2 and 100 are outside 0 to 7 and leave the level at 4.
    for (int32_t bad : {8, -2, 100}) {
        v = bad;
        EXPECT_EQ(vf().mode(98, h, &v), -3);
        EXPECT_EQ(query(98), std::pair(0, 4)) << bad;
    }
    v = 7;
    EXPECT_EQ(vf().mode(98, h, &v), -3);
    EXPECT_EQ(query(98), std::pair(0, 7));

    // 99: articulation, answered -3 although it acts.
    for (int32_t art : {1, 0}) {
        v = art;
        EXPECT_EQ(vf().mode(99, h, &v), -3);
    }

    // Each instance has its own.
    int32_t other = open();
    ASSERT_GT(other, 0);
    int32_t w = -1;
    // Level 7 was set on h, so a second instance must not report it.
    EXPECT_EQ(vf().mode(98, other, &w), 0);
    EXPECT_NE(w, 7);
}

// --- preparing a unit ----------------------------------------------------------

TEST_F(VfContract, P2TicRefusesMissingRecordsAndABackwardRange) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    Unit unit("#ab#");
    MarkerList list;
    // A null input record or a null list is refused with -3.
    EXPECT_EQ(vf().p2tic(h, nullptr, &list.list), -3);
    EXPECT_EQ(vf().p2tic(h, &unit.input, nullptr), -3);

    // first 4 is past last 3, so the range runs backward.
    unit.input.first = 4;
    unit.input.last = 3;
    // The preset 77 values show that a refused call writes nothing into the list.
    list.list.first = 77;
    list.list.total = 77;
    EXPECT_EQ(vf().p2tic(h, &unit.input, &list.list), -3);
    EXPECT_EQ(list.list.phonemes, nullptr);
    EXPECT_EQ(list.list.durations, nullptr);
    EXPECT_EQ(list.list.first, 77);
    EXPECT_EQ(list.list.total, 77);

    // Nothing was prepared, so there is nothing to generate.
    int16_t pcm[100];
    int32_t written = -1;
    // With no prepared unit, vfGenPcm reports the end at once: 0 written, result 0.
    EXPECT_EQ(vf().f.vfGenPcm(h, pcm, 100, &written), 0);
    EXPECT_EQ(written, 0);
}

TEST_F(VfContract, P2TicFillsTheListFromItsOwnCopies) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    // Eight positions: '#', 'a', 0x11, '/', 'b', '-', 'c', '#'. Marker counts 1, 2 and 1 sit at
    // positions 1, 5 and 7.
    const std::string phon = "#a\x11/b-c#";
    Unit unit(phon);
    unit.m[0] = 1;
    unit.m[4] = 2;
    unit.m[6] = 1;
    // Only the low 16 bits of first and last count.
    unit.input.first = 0x20001;
    unit.input.last = 0x10000 + int32_t(phon.size());
    MarkerList list;
    ASSERT_EQ(vf().p2tic(h, &unit.input, &list.list), 0);

    EXPECT_EQ(list.list.first, 1);
    EXPECT_EQ(list.list.capacity, 1280);
    ASSERT_NE(list.list.phonemes, nullptr);
    ASSERT_NE(list.list.markerCounts, nullptr);
    ASSERT_NE(list.list.durations, nullptr);
    // The list gets its own columns, not pointers into the engine's.
    EXPECT_NE(list.list.phonemes, unit.pm);
    EXPECT_NE(list.list.markerCounts, unit.m);

    std::vector<char> counts(unit.m, unit.m + phon.size());
    int32_t sum = 0;
    if (!vfContractStripsMarks()) {
        EXPECT_EQ(list.list.last, int32_t(phon.size()));
        // The 0x11 '/' pair became two blanks in the copy only.
        EXPECT_EQ(std::string(list.list.phonemes, phon.size()), "#a  b-c#");
        EXPECT_EQ(std::vector<char>(list.list.markerCounts, list.list.markerCounts + phon.size()), counts);
        for (size_t i = 0; i < phon.size(); ++i) {
            // The two blanks count 90 each and '-' counts 0: 7 × 90 = 630.
            EXPECT_EQ(list.list.durations[i], list.list.phonemes[i] == '-' ? 0 : 90) << "position " << i + 1;
            sum += list.list.durations[i];
        }
        EXPECT_EQ(sum, 7 * 90);
    } else {
        // One phoneme per position, every marker count kept.
        const size_t n = size_t(list.list.last);
        ASSERT_GT(n, 1u);
        const std::string kept(list.list.phonemes, n);
        // None of the mark characters may remain in a stripping voice font's column. The marker
        // counts must still add up to the engine's 4.
        EXPECT_EQ(kept.find_first_of("*'\"-%~<[]\\\x11/"), std::string::npos) << kept;
        EXPECT_EQ(std::accumulate(list.list.markerCounts, list.list.markerCounts + n, 0),
                  std::accumulate(counts.begin(), counts.end(), 0));
        for (size_t i = 0; i < n; ++i) sum += list.list.durations[i];
        EXPECT_EQ(sum, int32_t(90 * n));
    }
    // The engine's own column is left as it was.
    EXPECT_EQ(std::string(unit.pm, phon.size()), phon);
    EXPECT_EQ(list.list.total, sum);

    // The engine edits the copies; the instance's next unit refills them.
    list.list.markerCounts[0] = 0;
    Unit next("#u#");
    ASSERT_EQ(vf().p2tic(h, &next.input, &list.list), 0);
    EXPECT_EQ(std::string(list.list.phonemes, 3), "#u#");
    EXPECT_EQ(list.list.last, 3);
    // 3 positions of 90 each.
    EXPECT_EQ(list.list.total, 270);
}

// --- generating --------------------------------------------------------------

TEST_F(VfContract, NothingToGenerateBeforeAUnitOrAfterItEnds) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    int16_t pcm[256];
    int32_t written = -1;
    // A fresh instance has nothing to give: 0 written.
    EXPECT_EQ(vf().f.vfGenPcm(h, pcm, 256, &written), 0);
    EXPECT_EQ(written, 0);

    Spoken u;
    ASSERT_EQ(u.prepare(vf(), h), 0);
    Pcm run = generate(vf(), h, 4000);
    ASSERT_EQ(run.error, 0);
    EXPECT_GT(run.samples.size(), 0u);
    // After the end is reported, further calls keep answering 0 with nothing written.
    for (int i = 0; i < 3; ++i) {
        written = -1;
        EXPECT_EQ(vf().f.vfGenPcm(h, pcm, 256, &written), 0);
        EXPECT_EQ(written, 0);
    }
}

TEST_F(VfContract, BlockSizeDoesNotChangeTheSamplesOrTheStamps) {
    std::vector<int16_t> reference;
    std::vector<lce::TtsMrkRecord> referenceStamps;
    // Each block size, down to one sample per call, runs on a fresh handle. The first run becomes
    // the reference that all later ones must match sample for sample and stamp for stamp.
    for (int32_t block : {100000, 4000, 333, 64, 7, 1}) {
        int32_t h = open();
        ASSERT_GT(h, 0);
        Spoken u;
        ASSERT_EQ(u.prepare(vf(), h), 0);
        Pcm run = generate(vf(), h, block);
        ASSERT_EQ(run.error, 0) << "block " << block;
        // Guard samples behind the block catch any write past it.
        EXPECT_FALSE(run.overrun) << "block " << block;
        std::vector<lce::TtsMrkRecord> stamps(size_t(u.list.list.count));
        // Sized by the list's count, then trimmed to the number of records actually copied.
        stamps.resize(size_t(lce::TtsMrkListCopyRecords(&u.list.list, stamps.data(), int32_t(stamps.size()))));
        if (reference.empty()) {
            reference = run.samples;
            referenceStamps = stamps;
            EXPECT_GT(reference.size(), 1000u);
        } else {
            EXPECT_TRUE(sameSamples(run.samples, reference)) << "block " << block;
            ASSERT_EQ(stamps.size(), referenceStamps.size());
            for (size_t i = 0; i < stamps.size(); ++i) {
                EXPECT_EQ(stamps[i].pcmPos, referenceStamps[i].pcmPos) << "node " << i << " block " << block;
                EXPECT_EQ(stamps[i].pcmLen, referenceStamps[i].pcmLen) << "node " << i << " block " << block;
            }
        }
        close(h);
    }
}

// Generates in 64-sample blocks and checks the list after every block.
TEST_F(VfContract, StampsMarkersAsItGenerates) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    Spoken u;
    ASSERT_EQ(u.prepare(vf(), h), 0);

    bool openAfterFirstBlock = false;
    int32_t blocks = 0;
    Pcm run = generate(vf(), h, 64, [&](int32_t generated) {
        ++blocks;
        std::vector<lce::TtsMrkNode*> nodes = u.list.nodes();
        for (lce::TtsMrkNode* n : nodes) {
            // A node still open after the first block shows that stamping follows generation
            // rather than happening all at once in vfP2Tic.
            if (n->pcmPos >= kOpen) {
                if (blocks == 1) openAfterFirstBlock = true;
                continue;
            }
            // Only what the samples have reached is stamped.
            EXPECT_LT(int64_t(n->pcmPos), int64_t(generated)) << "type " << n->type;
        }
        // A word's length, once set, runs to the next word.
        lce::TtsMrkNode *w1 = u.word(1), *w2 = u.word(2);
        // Checked only once word 1 has a length and word 2 is stamped.
        if (w1 && w2 && w1->pcmLen != 0 && w2->pcmPos < kOpen) {
            EXPECT_EQ(w1->pcmPos + w1->pcmLen, w2->pcmPos);
        }
    });
    ASSERT_EQ(run.error, 0);
    EXPECT_TRUE(openAfterFirstBlock);
    const uint32_t total = uint32_t(run.samples.size());

    std::vector<lce::TtsMrkNode*> nodes = u.list.nodes();
    // The message, two words, a bookmark and the phonemes.
    int32_t phonemes = 0;
    // Counts the sounding phonemes in the list's copy. '-' has no node of its own.
    for (int32_t p = u.list.list.first; p <= u.list.list.last; ++p)
        phonemes += u.list.list.phonemes[p - 1] != '-';
    ASSERT_GT(phonemes, 2);
    // At least the message, two words and the bookmark, plus one node per sounding phoneme.
    ASSERT_GE(nodes.size(), 4u + size_t(phonemes));
    uint32_t prev = 0;
    auto isPhoneme = [](lce::TtsMrkNode* x) { return x->type == lce::kMrkPhoneme; };
    for (size_t i = 0; i < nodes.size(); ++i) {
        lce::TtsMrkNode* n = nodes[i];
        ASSERT_LT(n->pcmPos, total) << "node " << i << " type " << n->type;
        // A node attached ahead of a phoneme starts with it; a word ahead of
        // a pause starts with the sound after the pause.
        if (n->type != lce::kMrkPhoneme && n->type != lce::kMrkMessage) {
            auto next = std::find_if(nodes.begin() + long(i) + 1, nodes.end(), isPhoneme);
            if (next != nodes.end() && n->type == lce::kMrkWord && ((*next)->data & 0xFFFF) == '#') {
                auto sound = std::find_if(next + 1, nodes.end(), isPhoneme);
                if (sound != nodes.end()) {
                    EXPECT_EQ(n->pcmPos, (*sound)->pcmPos) << "node " << i;
                }
                continue;
            }
            if (next != nodes.end()) {
                EXPECT_EQ(n->pcmPos, (*next)->pcmPos) << "node " << i;
            }
        }
        // Stamps never go backward along the list.
        EXPECT_GE(n->pcmPos, prev) << "node " << i;
        prev = n->pcmPos;
    }
    // The message covers the unit.
    ASSERT_EQ(nodes[0]->type, lce::kMrkMessage);
    EXPECT_EQ(nodes[0]->pcmPos, 0u);
    EXPECT_EQ(nodes[0]->pcmLen, total);

    lce::TtsMrkNode *w1 = u.word(1), *w2 = u.word(2);
    ASSERT_TRUE(w1 && w2);
    EXPECT_LT(w1->pcmPos, w2->pcmPos);
    EXPECT_EQ(w1->pcmPos + w1->pcmLen, w2->pcmPos);
    EXPECT_EQ(w2->pcmPos + w2->pcmLen, total);
}

TEST_F(VfContract, TrailingSilenceFollowsTheSilenceStep) {
    std::vector<int16_t> runs[2];
    // runs[0] holds step 0 and runs[1] holds step 2, indexed by step / 2.
    for (int32_t step : {0, 2}) {
        int32_t h = open();
        ASSERT_GT(h, 0);
        ASSERT_EQ(vf().f.vfSetSil(h, step), 0);
        Spoken u;
        ASSERT_EQ(u.prepare(vf(), h), 0);
        Pcm run = generate(vf(), h, 4000);
        ASSERT_EQ(run.error, 0);
        runs[step / 2] = run.samples;
        close(h);
    }
    const size_t silence = 2 * kSilenceStepSamples;
    // Step 2 adds exactly 2 × 2205 = 4410 samples and leaves the speech before them unchanged.
    ASSERT_EQ(runs[1].size(), runs[0].size() + silence);
    EXPECT_TRUE(std::equal(runs[0].begin(), runs[0].end(), runs[1].begin()));
    EXPECT_TRUE(std::all_of(runs[1].end() - long(silence), runs[1].end(), [](int16_t s) { return s == 0; }));
    // Rules out passing simply because both runs are silent.
    EXPECT_TRUE(std::any_of(runs[0].begin(), runs[0].end(), [](int16_t s) { return s != 0; }));
}

TEST_F(VfContract, ANewUnitReplacesOneHalfGenerated) {
    int32_t h = open();
    ASSERT_GT(h, 0);
    Spoken whole;
    ASSERT_EQ(whole.prepare(vf(), h), 0);
    Pcm reference = generate(vf(), h, 4000);
    ASSERT_EQ(reference.error, 0);

    Spoken first;
    ASSERT_EQ(first.prepare(vf(), h), 0);
    // Takes up to 1000 samples of a second preparation and then abandons it.
    std::vector<int16_t> pcm(1000);
    int32_t written = 0;
    ASSERT_EQ(vf().f.vfGenPcm(h, pcm.data(), 1000, &written), 0);
    ASSERT_GT(written, 0);

    Spoken again;
    // A new vfP2Tic mid-unit must drop the rest. The full run afterwards must match the untouched
    // reference.
    ASSERT_EQ(again.prepare(vf(), h), 0);
    Pcm run = generate(vf(), h, 4000);
    ASSERT_EQ(run.error, 0);
    EXPECT_TRUE(sameSamples(run.samples, reference.samples));
}

TEST_F(VfContract, InstancesGenerateIndependently) {
    int32_t a = open(), b = open();
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // b gets step 0 and a keeps the default 2, so their runs differ in length.
    ASSERT_EQ(vf().f.vfSetSil(b, 0), 0);
    Spoken ua, ub;
    ASSERT_EQ(ua.prepare(vf(), a), 0);
    ASSERT_EQ(ub.prepare(vf(), b), 0);

    // Interleaved blocks.
    std::vector<int16_t> got[2];
    bool ended[2] = {false, false};
    std::vector<int16_t> pcm(500);
    // Alternates 500-sample blocks between a and b. The iteration bound keeps a voice font that
    // never ends from hanging the test.
    for (int i = 0; i < 100000 && !(ended[0] && ended[1]); ++i) {
        int k = i % 2;
        if (ended[k]) continue;
        int32_t written = -1;
        ASSERT_EQ(vf().f.vfGenPcm(k ? b : a, pcm.data(), 500, &written), 0);
        // max(written, 0) guards the insert against a negative count.
        got[k].insert(got[k].end(), pcm.begin(), pcm.begin() + std::max(written, 0));
        ended[k] = written == 0;
    }
    ASSERT_TRUE(ended[0] && ended[1]);

    // Each instance regenerates alone. The result must equal its interleaved run, and a must be
    // longer by its 4410 silence samples.
    Spoken ua2, ub2;
    ASSERT_EQ(ua2.prepare(vf(), a), 0);
    EXPECT_TRUE(sameSamples(generate(vf(), a, 4000).samples, got[0]));
    ASSERT_EQ(ub2.prepare(vf(), b), 0);
    EXPECT_TRUE(sameSamples(generate(vf(), b, 4000).samples, got[1]));
    EXPECT_EQ(got[0].size(), got[1].size() + 2 * kSilenceStepSamples);
}

}  // namespace
