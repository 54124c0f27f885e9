// The binding registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "annotation/testing.h"
#include "annotation/track_text.h"

namespace {

// Each case binds its name twice on a fresh object: first an old buffer as TRACK_UBYTE, then the
// case's own kind. "Odd(QST)" shows that a pair binding needs only one part and does not need an
// alphabet the reader knows.
TEST(AnnBindings, BindResults) {
    struct Case {
        const char* name;
        TrackKind kind;
        int32_t result;
    } cases[] = {
        {"Pm(TTS)", TRACK_UBYTE, 0},
        {"Pm", TRACK_UBYTE, -1},          // no alphabet
        {"Pm(TTS", TRACK_UBYTE, -1},      // unclosed alphabet
        {"PV(number)", TRACK_PAIRS, -1},  // index pairs need a name beginning with O
        {"O(number);PV(number)", TRACK_PAIRS, 0},
        {"Odd(QST)", TRACK_PAIRS, 0},
    };
    for (const Case& c : cases) {
        CTrackText t("it", "ITA", 8, 3, 0);
        uint8_t old[8] = {};
        uint8_t buf[8] = {};
        // The result is ignored on purpose; the lookup below must find nothing after any second
        // bind that fails, even where this first bind succeeded.
        t.bindTrack(c.name, TRACK_UBYTE, "~", old, 0);  // fails itself where the name has no alphabet
        EXPECT_EQ(t.bindTrack(c.name, c.kind, "~", buf, 0), c.result) << c.name;
        void* found = nullptr;
        // A failed bind leaves the old binding of that name removed.
        EXPECT_EQ(t.getTrackByName(c.name, nullptr, nullptr, &found, nullptr), c.result == 0 ? 0 : -1) << c.name;
        // Only a successful bind has a buffer to compare with.
        if (c.result == 0) {
            EXPECT_EQ(found, buf) << c.name;
        }
    }
}

// Binding the same name again replaces both buffer and fill. The twenty further names then grow
// the registry well past its first few entries, and each must still resolve to its own buffer
// afterwards.
TEST(AnnBindings, RebindReplacesAndRegistryGrows) {
    CTrackText t("it", "ITA", 4, 3, 0);
    uint8_t a[4], b[4];
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", a, 0), 0);
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "-", b, 0), 0);
    const char* fill = nullptr;
    void* buf = nullptr;
    // getTrack takes name and alphabet apart, while getTrackByName takes the joined
    // "name(alphabet)" form.
    ASSERT_EQ(t.getTrack("Pm", "TTS", nullptr, &fill, &buf, nullptr, nullptr), 0);
    EXPECT_EQ(buf, b);
    EXPECT_STREQ(fill, "-");
    uint8_t many[20][4];
    for (int i = 0; i < 20; ++i) {
        std::string name = "X" + std::to_string(i) + "(H&T)";
        ASSERT_EQ(t.bindTrack(name.c_str(), TRACK_UBYTE, "~", many[i], 0), 0);
    }
    for (int i = 0; i < 20; ++i) {
        std::string name = "X" + std::to_string(i);
        ASSERT_EQ(t.getTrack(name.c_str(), "H&T", nullptr, nullptr, &buf, nullptr, nullptr), 0);
        EXPECT_EQ(buf, many[i]);
    }
}

// A two-part pair binding is found through either part with its alphabet, but only by a whole
// part. A prefix, the tail "V" of "PV", the joined text "O(number);PV" or a wrong alphabet all
// fail.
TEST(AnnBindings, LookupMatchesWholeParts) {
    CTrackText t("it", "ITA", 4, 3, 0);
    int16_t entries[5] = {};
    IndexPair pairs[2];
    IndexPairRecord rec{entries, 2, 0, pairs};
    ASSERT_EQ(t.bindTrack("O(number);PV(number)", TRACK_PAIRS, "0", &rec, TRACK_READ), 0);
    struct Case {
        const char* name;
        const char* alphabet;
        int32_t result;
    } cases[] = {
        {"O", "number", 0}, {"PV", "number", 0}, {"O", "num", -1}, {"P", "number", -1},
        {"V", "number", -1}, {"O(number);PV", "number", -1}, {"PV", "TTS", -1},
    };
    for (const Case& c : cases) {
        void* buf = nullptr;
        int32_t* count = nullptr;
        EXPECT_EQ(t.getTrack(c.name, c.alphabet, nullptr, nullptr, &buf, &count, nullptr), c.result)
            << c.name << "(" << c.alphabet << ")";
        if (c.result == 0) {
            EXPECT_EQ(buf, &rec);
            EXPECT_NE(count, nullptr);
        }
    }
    // getTrackByName matches only a whole bound name, so one part of the pair binding written as
    // "O(number)" is not found.
    EXPECT_EQ(t.getTrackByName("O(number)", nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(AnnBindings, FlagOperations) {
    CTrackText t("it", "ITA", 4, 3, 0);
    uint8_t a[4], b[4];
    // The extra 0x100 bit given at bind time survives the later set and clear calls. The expected
    // values imply that TRACK_WRITE is 1 and TRACK_READ is 2.
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", a, 0x100), 0);
    ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", b, 0), 0);
    uint32_t flags = 0;
    t.setAllTrackFlags(TRACK_WRITE | TRACK_READ);
    EXPECT_EQ(t.clearTrackFlags("G(TTS)", TRACK_READ), 0);
    // Flag calls need the full bound name, so "Pm" alone returns -1.
    EXPECT_EQ(t.setTrackFlags("Pm", TRACK_READ), -1);
    ASSERT_EQ(t.getTrackByName("Pm(TTS)", nullptr, nullptr, nullptr, &flags), 0);
    EXPECT_EQ(flags, 0x103u);
    ASSERT_EQ(t.getTrackByName("G(TTS)", nullptr, nullptr, nullptr, &flags), 0);
    EXPECT_EQ(flags, 1u);
    t.clearAllTrackFlags(TRACK_WRITE);
    ASSERT_EQ(t.getTrackByName("Pm(TTS)", nullptr, nullptr, nullptr, &flags), 0);
    EXPECT_EQ(flags, 0x102u);
    // No parse has run yet, so the length is 0; an unknown name also yields 0, not an error code.
    EXPECT_EQ(t.getTrackLength("Pm(TTS)"), 0);
    EXPECT_EQ(t.getTrackLength("nope"), 0);
}

// The TTS track of kind TRACK_SBYTE and the H&T+ track of kind TRACK_USHORT are skipped, and
// serialize fails with -1 when nothing is left. The QST number track writes its single byte 'x' as
// 120.
TEST(AnnBindings, ClassFollowsKindAndAlphabet) {
    // Only character and TTS tracks of kind 0 and number tracks are written.
    CTrackText t("it", "ITA", 1, 3, 0);
    uint8_t x[1] = {'x'};
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_SBYTE, "~", x, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("Pn(H&T+)", TRACK_USHORT, "~", x, TRACK_WRITE), 0);
    char* out = nullptr;
    EXPECT_EQ(t.serialize(&out, 1, nullptr), -1) << "nothing to write";
    ASSERT_EQ(t.bindTrack("Q(QST)", TRACK_UBYTE, "1", x, TRACK_WRITE), 0);
    ASSERT_EQ(t.serialize(&out, 1, nullptr), 0);
    EXPECT_STREQ(out, "([L=it,C=ITA,V=1.01,T=\"Q(QST)\"](120))");
    free(out);
}

TEST(AnnBindings, OutOfMemory) {
    CTrackText t("it", "ITA", 4, 3, 0);
    uint8_t a[4];
    // With no allocation allowed the bind reports 5.
    vcannFailAllocationsAfter(0);
    EXPECT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", a, 0), 5);
    vcannFailAllocationsAfter(1);  // the registry grows, the name copy fails
    EXPECT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", a, 0), 5);
    vcannFailAllocationsAfter(-1);
    // getLastError still holds 5 from the last failing call.
    EXPECT_EQ(t.getLastError(), 5);
    EXPECT_EQ(t.getTrackByName("Pm(TTS)", nullptr, nullptr, nullptr, nullptr), -1);
    // Neither failure left a partial entry behind, so the name is unbound and a normal bind
    // succeeds.
    EXPECT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", a, 0), 0);
}

TEST(AnnBindings, LanguageAndTerminator) {
    // A null country reads back as an empty string. setLanguage keeps only three characters of
    // "BELGIUM", and getLanguage accepts null for either output.
    CTrackText t("nlx", nullptr, 4, 3, 0);
    char lang[4], country[4];
    t.getLanguage(lang, country);
    EXPECT_STREQ(lang, "nlx");
    EXPECT_STREQ(country, "");
    t.setLanguage("nl", "BELGIUM");
    t.getLanguage(lang, nullptr);
    t.getLanguage(nullptr, country);
    EXPECT_STREQ(lang, "nl");
    EXPECT_STREQ(country, "BEL");
}

}  // namespace
