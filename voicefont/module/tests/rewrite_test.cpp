// The rewrite procedures, the mark stripping, the 17-bit pointer reader and
// the American English program, alone and on the voice's corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "g2p/phonetic_scan.h"
#include "g2penu/enu.h"
#include "lce/ipa.h"
#include "lce/language.h"
#include "vfmodule/vf_module.h"
#include "vfmodule/vf_rewrite.h"

namespace {

constexpr size_t kCol = kVfColumnSize;

// Five tracks and a marker column, position p at index p - 1.
struct Columns {
    std::vector<char> t[5], m;
    Columns() {
        for (auto& c : t) c.assign(kCol, 0);
        m.assign(kCol, 0);
    }
    explicit Columns(const std::vector<std::string>& tracks, const std::vector<int>& counts = {}) : Columns() {
        for (size_t k = 0; k < tracks.size(); ++k) std::memcpy(t[k].data(), tracks[k].data(), tracks[k].size());
        for (size_t i = 0; i < counts.size(); ++i) m[i] = char(counts[i]);
    }
    std::string track(int k, size_t n) const { return std::string(t[k].data(), n); }
    std::vector<int> counts(size_t n) const {
        std::vector<int> v;
        for (size_t i = 0; i < n; ++i) v.push_back(uint8_t(m[i]));
        return v;
    }
};

// A rewrite context bound to the columns, as a program run binds them.
struct Bound {
    VfRewriteContext* ctx = VfRewriteCreate(&kVfEnuRewrite);
    explicit Bound(Columns& c) {
        for (int k = 0; k < 5; ++k) ctx->rules.tracks[k + 1] = reinterpret_cast<uint8_t*>(c.t[k].data());
        ctx->rules.valueTrack = reinterpret_cast<uint8_t*>(c.m.data());
    }
    ~Bound() { VfRewriteFree(ctx); }
    G2pRuleContext* rules() { return &ctx->rules; }
};

TEST(Rewrite, SpecialProceduresWorkOnTheirTracks) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // tracks 0..4
        int16_t first, last;
        bool (*proc)(G2pRuleContext*, int16_t*, int16_t*);
        uint8_t kept;
        int track;           // the track to check
        std::string after;   // over positions 1..size
        int16_t lastAfter;
    };
    const Case cases[] = {
        {"spread the last symbol", {"abcde", "", "~a~b~"}, 1, 5, VfSpreadLastTrack2, 0, 2, "bbbbb", 5},
        {"spread over empties only", {"abc", "", "~~~"}, 1, 3, VfSpreadLastTrack2, 0, 2, "~~~", 3},
        {"spread inside the span", {"abcde", "", "x~a~y"}, 2, 4, VfSpreadLastTrack2, 0, 2, "xaaay", 4},
        {"blank track 1", {"abc", "xyz"}, 2, 3, VfBlankTrack1, 0, 1, "x~~", 3},
        {"blank track 4", {"abc", "", "", "", "pqr"}, 1, 2, VfBlankTrack4, 0, 4, "~~r", 2},
        {"copy track 1 to 0", {"abcd", "wxyz"}, 2, 3, VfCopyTrack1To0, 0, 0, "axyd", 3},
        {"stress mark value moves on", {"a'~b", "", "", "~5~~"}, 1, 4, VfShiftStressMorph, 0, 3, "~5~5", 4},
        {"G carries its value", {"Gx", "", "", "7~"}, 1, 2, VfShiftStressMorph, 0, 3, "77", 2},
        {"no mark, no shift", {"ab", "", "", "7~"}, 1, 2, VfShiftStressMorph, 0, 3, "7~", 2},
        {"stress letters without marks", {"ba ba", "", "~~~~~"}, 1, 5, VfStressLetters, 0, 2, "     ", 5},
        {"flagged without kept result", {"ba", "", "pp"}, 1, 2, VfStressLetters, 0, 2, "  ", 2},
        {"flagged with kept result", {"ba", "", "pp"}, 1, 2, VfStressLetters, 1, 2, "FF", 2},
        {"stress letters", {"\"ba 'bi `bu", "", "~~~~~~~~~~~"}, 1, 11, VfStressLetters, 0, 2, "ZZZ PPP SSS", 11},
        {"vowel ends the letter", {"'bab", "", "~~~~"}, 1, 4, VfStressLetters, 0, 2, "PPP ", 4},
        {"flagged under P in a hyphenated word", {"'pa-ta", "", "xx~~~~"}, 1, 6, VfStressLetters, 1, 2, "SSP   ", 6},
        {"flagged under P alone", {"'pa ta", "", "xx~~~~"}, 1, 6, VfStressLetters, 1, 2, "FFP   ", 6},
        {"flagged under Z", {"\"pa", "", "xx~"}, 1, 3, VfStressLetters, 1, 2, "ZZZ", 3},
        {"French: Z everywhere under it", {"\"pa", "", "~~~"}, 1, 3, VfFrenchStressLetters, 0, 2, "ZZZ", 3},
        {"French: flagged under P is F", {"'pa-ta", "", "xx~~~~"}, 1, 6, VfFrenchStressLetters, 1, 2, "FFP   ", 6},
        {"French: its vowels end the letter", {"'p\x81t", "", "~~~~"}, 1, 4, VfFrenchStressLetters, 0, 2, "PPP ", 4},
        {"fill from before", {"a~~b~", ""}, 1, 5, VfFillFromBefore, 0, 0, "aaabb", 5},
        {"a leading run takes the first symbol", {"~~ab", ""}, 1, 4, VfFillFromBefore, 0, 0, "aaab", 4},
        {"fill inside the span", {"a~~~", ""}, 3, 4, VfFillFromBefore, 0, 0, "a~~~", 4},
        {"blanks to hyphens", {"a b c", ""}, 1, 3, VfBlankToHyphen, 0, 0, "a-b c", 3},
    };
    for (const Case& c : cases) {
        Columns cols(c.before);
        Bound b(cols);
        ASSERT_NE(b.ctx, nullptr);
        b.ctx->kept = c.kept;
        int16_t first = c.first, last = c.last;
        c.proc(b.rules(), &first, &last);
        EXPECT_EQ(cols.track(c.track, c.after.size()), c.after) << c.what;
        EXPECT_EQ(last, c.lastAfter) << c.what;
    }
}

TEST(Rewrite, SavedStringsComeBackAndLengthenTheSpan) {
    Columns cols({"abcdef", "ghijkl", "mnopqr", "stuvwx", "yzABCD"});
    Bound b(cols);
    int16_t first = 2, last = 5;
    ASSERT_TRUE(VfSaveTrack0(b.rules(), &first, &last));
    ASSERT_TRUE(VfSaveTrack2(b.rules(), &first, &last));
    EXPECT_STREQ(reinterpret_cast<const char*>(b.ctx->savedA), "bcde");
    EXPECT_STREQ(reinterpret_cast<const char*>(b.ctx->savedB), "nopq");

    // A shorter span: the string runs past it, the other tracks get '~'.
    first = 2;
    last = 3;
    ASSERT_TRUE(VfRestoreTrack0(b.rules(), &first, &last));
    EXPECT_EQ(last, 5);
    EXPECT_EQ(cols.track(0, 6), "abcdef");
    EXPECT_EQ(cols.track(1, 6), "ghi~~l");
    EXPECT_EQ(cols.track(4, 6), "yzA~~D");
    // A longer span: the rest of it becomes '~'.
    first = 1;
    last = 6;
    ASSERT_TRUE(VfRestoreTrack2(b.rules(), &first, &last));
    EXPECT_EQ(last, 6);
    EXPECT_EQ(cols.track(2, 6), "nopq~~");
}

TEST(Rewrite, HyphenInWordLooksBothWaysUpToTheWordsEnd) {
    const std::string t = "#ab-cd ef#";
    const auto* s = reinterpret_cast<const uint8_t*>(t.data());
    EXPECT_TRUE(VfHyphenInWord(s, 1, 10, 2));   // forward to '-'
    EXPECT_TRUE(VfHyphenInWord(s, 1, 10, 6));   // backward to '-'
    EXPECT_FALSE(VfHyphenInWord(s, 1, 10, 8));  // the next word has none
    EXPECT_FALSE(VfHyphenInWord(s, 1, 3, 2));   // the span ends first
}

TEST(Rewrite, StripMarksKeepsEveryMarkerCount) {
    struct Case {
        std::string pm;
        std::vector<int> counts;
        std::string kept;
        std::vector<int> keptCounts;
    };
    const Case cases[] = {
        {"a'b", {1, 2, 3}, "ab", {1, 5}},
        {"ab[cd]e", {1, 1, 1, 1, 1, 1, 1}, "abe", {1, 5, 1}},
        {"ab[cd", {1, 1, 1, 1, 1}, "", {}},
        {"aab", {1, 2, 3}, "ab", {3, 3}},
        {"ab-", {1, 1, 4}, "ab", {1, 5}},               // a last mark gives its count back
        {"#\\TQ\\#a#", {0, 0, 0, 0, 0, 0, 0, 0}, "#a#", {0, 0, 0}},
        {"\\TQ\\#ab", {3, 0, 0, 0, 1, 1, 1}, "#ab", {4, 1, 1}},  // nothing before the tag
        {"\"h$*-l%#%o<", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "h$l#o", {2, 1, 3, 2, 2}},
        {"ab\\x", {1, 1, 1, 1}, "", {}},
    };
    for (const Case& c : cases) {
        Columns cols({c.pm, c.pm, c.pm, "", c.pm}, c.counts);
        std::vector<char> work(kCol, 0);
        std::memcpy(work.data(), c.pm.data(), c.pm.size());
        const int32_t n = VfStripMarks(cols.t[0].data(), cols.t[1].data(), cols.t[2].data(), cols.t[4].data(),
                                       cols.m.data(), work.data());
        ASSERT_EQ(n, int32_t(c.kept.size())) << c.pm;
        EXPECT_EQ(std::string(cols.t[0].data()), c.kept) << c.pm;
        EXPECT_EQ(cols.track(1, size_t(n)), c.kept) << "the columns move in step: " << c.pm;
        EXPECT_EQ(std::string(work.data(), size_t(n)), c.kept) << "the work column too: " << c.pm;
        EXPECT_EQ(cols.counts(size_t(n)), c.keptCounts) << c.pm;
    }
}

TEST(Rewrite, Lex4UnpackAgreesWithTheGenericReader) {
    std::mt19937 rng(7);
    std::vector<uint16_t> words(170);
    for (auto& w : words) w = uint16_t(rng());
    words[0] = 0xFFFF;
    words[1] = 0x8000;
    const uint32_t entries = uint32_t(words.size() * 16 / 17);
    for (uint32_t n = 0; n < entries + 2; ++n) {
        uint32_t mine = 0, theirs = 0;
        const bool a = VfLex4Unpack(words.data(), uint32_t(words.size()), n, &mine);
        const bool b = G2pLexUnpack(words.data(), uint32_t(words.size()), 17, n, &theirs);
        ASSERT_EQ(a, b) << n;
        if (a) {
            EXPECT_EQ(mine, theirs) << n;
        }
    }
    uint32_t v = 0;
    ASSERT_TRUE(VfLex4Unpack(words.data(), 2, 0, &v));
    EXPECT_EQ(v, 0x1FFFFu);
}

// Runs the program on a phoneme column; the marker counts go in the M column.
struct Rewritten {
    std::string synthesis, markerColumn;
    std::vector<int> counts;
};
Rewritten rewrite(const std::string& pm, const std::vector<int>& counts = {},
                  const VfRewriteProgram* program = &kVfEnuRewrite) {
    Columns cols({pm, std::string(pm.size(), '~'), std::string(pm.size(), '~'), std::string(pm.size(), '~'),
                  std::string(pm.size(), ' ')},
                 counts);
    VfRewriteContext* ctx = VfRewriteCreate(program);
    Rewritten r;
    if (!ctx) return r;
    std::vector<char> work(kCol, 'w');  // only a six-track program reads it
    const int16_t last = VfRunRewrite(ctx, cols.t[0].data(), cols.t[1].data(), cols.t[2].data(), cols.t[3].data(),
                                      cols.t[4].data(), cols.m.data(), &r.synthesis, work.data());
    r.markerColumn = cols.track(1, size_t(last));
    r.counts = cols.counts(size_t(last));
    VfRewriteFree(ctx);
    return r;
}

TEST(Rewrite, TheProgramWritesSynthesisStrings) {
    struct Case {
        const char* pm;
        const char* synthesis;
    };
    const Case cases[] = {
        {"#h$-'lo 'wJld#", "#h$-\"lo*\"wJld#"},
        {"#h$-'lo~~ 'wJld.#", "#h$-\"lo*\"wJld#"},
        {"#'Iz It 're-nIN?#", "\\TQ\\#\"Iz*It*\"re-nIN#"},
        {"#'jEs, $v 'kOrs.#", "#\"jEs%#%$v*\"kOrs#"},
        {"#'jEs; 'no!#", "#\"jEs%#%\"no#"},
        {"#'o-`ke, #", "#\"o-ke#"},               // secondary stress goes, a final pause too
        {"#b^?n#", "#b^tn#"},                    // the glottal stop the voice lacks
        {"#a\x11/b-c#", "#ab-#"},                // bytes the voice does not know go
        {"#'hY # 'ju#", "#\"hY%#%\"ju#"},         // a pause inside the unit
        {"##", "##"},
    };
    for (const Case& c : cases) {
        const Rewritten r = rewrite(c.pm);
        EXPECT_EQ(r.synthesis, c.synthesis) << c.pm;
        // The marker column is the same string.
        EXPECT_EQ(r.markerColumn, c.synthesis) << c.pm;
    }
}

TEST(RewriteIti, TheProgramWritesSynthesisStrings) {
    struct Case {
        const char* pm;
        const char* synthesis;
    };
    const Case cases[] = {
        {"#'tSa-o 'mon-do#", "#\"Ca-o*\"mon-do#"},
        {"#'gat:o.#", "#\"gatto#"},                  // a geminate is its consonant twice
        {"#'pits:a#", "#\"picca#"},                  // ... an affricate's too
        {"#'dZE-lo 'dzE-ro#", "#\"GE-lo*\"yE-ro#"},
        {"#'fiLjo 'ba\xA4jo#", "#\"fiLo*\"ba\xA4o#"},  // the palatals' two-byte forms
        {"#'ka:-za#", "#\"ka-za#"},                  // vowel length goes
        {"#a?'a-`ri-a#", "#a\"a-ri-a#"},            // glottal stop and secondary stress go
        {"#'si, 'no.#", "#\"si%#%\"no#"},
        {"#ko-'zE?#", "\\TQ\\#ko-\"zE#"},
        {"#a\x11" "b#", "#ab#"},                        // bytes the voice does not know go
        // The affricates in the engine's one-byte codes, single and long.
        {"#'ca 'ci-ne-ma#", "#\"Ca*\"Ci-ne-ma#"},
        {"#'Ga-ka 'Di-ro#", "#\"Ga-ka*\"yi-ro#"},
        {"#'pja-T:a 'fa-c:a 'mE-D:o 'O-G:i#", "#\"pja-cca*\"fa-CCa*\"mE-yyo*\"O-GGi#"},
        {"#'pja-T-Ta#", "#\"pja-c-ca#"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite(c.pm, {}, &kVfItiRewrite).synthesis, c.synthesis) << c.pm;
}

// Every code of the engine's phoneme-index table comes out as phones of the
// voice (voicefont/data/iti/phones.txt), or goes: the glottal stop and the
// length mark, which the voice has no phone for.
TEST(RewriteIti, EveryEngineCodeReachesAVoicePhoneOrAStatedDrop) {
    const std::string voicePhones = "aeEioOujwrlLmn\xA4ptkbdgfsSvzZcCyG";
    const std::string dropped = "?:";
    const lce::TtsPhonemeIndexTable& table = lce::kPhonemeIndexIti;
    // Beside the table's codes, the one-byte affricates the rules write.
    std::vector<std::string> codes = {"c", "G", "T", "D"};
    for (size_t i = 0; i < table.count; ++i)
        codes.emplace_back(reinterpret_cast<const char*>(table.symbols[i].bytes), table.symbols[i].length);
    for (const std::string& code : codes) {
        if (code == "#") continue;  // a pause, tested above
        const std::string out = rewrite("#'a" + code + "a#", {}, &kVfItiRewrite).synthesis;
        ASSERT_GE(out.size(), 5u) << code;
        const std::string inner = out.substr(3, out.size() - 5);  // between #"a and a#
        if (dropped.find(code) != std::string::npos) {
            EXPECT_EQ(inner, "") << code;
            continue;
        }
        EXPECT_FALSE(inner.empty()) << code;
        for (char ch : inner) EXPECT_NE(voicePhones.find(ch), std::string::npos) << code << " gives " << out;
    }
}

TEST(RewriteSws, TheProgramWritesSynthesisStrings) {
    struct Case {
        const char* pm;
        const char* synthesis;
    };
    const Case cases[] = {
        {"#'hEj 'vzL-dEn#", "#\"hEj*\"vzl-dEn#"},        // retroflex l+ as l
        {"#'buT 'mZn.#", "#\"but*\"mEn#"},                // t+ as t, short E as e
        {"#'gxr 'hQn-`dEn?#", "\\TQ\\#\"g\x94r*\"hQn-dEn#"},  // long e+ gets its own byte
        {"#'jA, 'nEj!#", "#\"jA%#%\"nEj#"},
        {"#a\x11" "b#", "#ab#"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite(c.pm, {}, &kVfSwsRewrite).synthesis, c.synthesis) << c.pm;
}

// Every one-byte code of the engine's Swedish inventory comes out as a phone
// of the voice (voicefont/data/sws/phones.txt).
TEST(RewriteSws, EveryEngineCodeReachesAVoicePhone) {
    const std::string voicePhones = "iIyY\x94XeEzaAqQuUoOjlrmnNptkbdgfsSCHvh";
    for (const lce::LipSyncRow& row : lce::kHtpIpaSWS.lipSync) {
        if (row.code == '#') continue;
        const std::string code(1, char(row.code));
        const std::string out = rewrite("#'a" + code + "a#", {}, &kVfSwsRewrite).synthesis;
        ASSERT_EQ(out.size(), 6u) << code << " gives " << out;
        EXPECT_NE(voicePhones.find(out[3]), std::string::npos) << code << " gives " << out;
    }
}

TEST(RewriteVoices, TheProgramsWriteSynthesisStrings) {
    struct Case {
        const VfRewriteProgram* program;
        const char* pm;
        const char* synthesis;
    };
    const Case cases[] = {
        {&kVfFrfRewrite, "#bO\x93-'Zur#", "#bO\x93-\"Zur#"},
        {&kVfFrfRewrite, "#l$ 'Sj\x88~~#", "#l$*\"Sj\x88#"},               // a word's empty columns
        {&kVfFrfRewrite, "#~'pat#", "#\"pAt#"},                            // back a as the front one
        {&kVfFrfRewrite, "#'lWi 'smo-kiNg#", "#\"l\x81i*\"smo-king#"},
        {&kVfFrfRewrite, "#\x83-ti-?Ar-'p\x93#", "#\x83-ti-?Ar-\"p\x93#"},  // a glottal stop stays
        {&kVfFrfRewrite, "#'vu 've-ne?#", "\\TQ\\#\"vu*\"ve-ne#"},
        {&kVfFrfRewrite, "#'wi, 'n\x93.#", "#\"wi%#%\"n\x93#"},
        {&kVfFrfRewrite, "#'a-`mi#", "#\"A-mi#"},
        {&kVfFrfRewrite, "#a\x11" "b#", "#Ab#"},
        {&kVfSpeRewrite, "#'tZi-ko 'ni-\xA4jo#", "#\"ci-ko*\"ni-\xA4o#"},  // two-byte codes get their own bytes
        {&kVfSpeRewrite, "#'ma-Yjo 'a-xo#", "#\"ma-Yo*\"a-Xo#"},
        {&kVfSpeRewrite, "#'ka-Ro 'ka-ro#", "#\"ka-Ro*\"ka-ro#"},
        {&kVfSpeRewrite, "#'kwan-tos 'a-\xA4jos?#", "\\TQ\\#\"kwan-tos*\"a-\xA4os#"},
        {&kVfSpeRewrite, "#\xBF'ko-mo?#", "\\TQ\\#\"ko-mo#"},              // both question marks: one tag
        {&kVfSpeRewrite, "#\xBF'si#", "\\TQ\\#\"si#"},                      // the opening one alone
        {&kVfSpeRewrite, "#\xA1'o-la!#", "#\"o-la#"},
        {&kVfSpeRewrite, "#'si, 'no.#", "#\"si%#%\"no#"},
        {&kVfSpeRewrite, "#a?'e-`ro#", "#a\"e-ro#"},                        // glottal stop and secondary stress go
        {&kVfSpeRewrite, "#a\x11" "b#", "#ab#"},
        {&kVfSpeRewrite, "#'ko-Ce 'mu-Co#", "#\"ko-ce*\"mu-co#"},       // tS in the engine's one byte
        // The engine's column lacks the pauses that start and end a sentence.
        {&kVfItiRewrite, "'ca-o 'mon-do. ", "#\"Ca-o*\"mon-do#"},
        {&kVfItiRewrite, "ko-'zE? ", "\\TQ\\#ko-\"zE#"},
        {&kVfSwsRewrite, "'hEj 'vzL-dEn. ", "#\"hEj*\"vzl-dEn#"},
        {&kVfFrfRewrite, "bO\x93-'Zur. ", "#bO\x93-\"Zur#"},
        {&kVfSpeRewrite, "'o-la 'mun-do. ", "#\"o-la*\"mun-do#"},
        {&kVfSpeRewrite, "\xBF'ko-mo? ", "\\TQ\\#\"ko-mo#"},
        {&kVfDubRewrite, "hA-'lo. ", "#hA-\"lo#"},
        {&kVfDubRewrite, "#'hJ, 'vr@.#", "#\"hJ%#%\"vr@#"},
        {&kVfDubRewrite, "#G$-'?ar-z$lt?#", "\\TQ\\#g$-\"?ar-z$lt#"},       // plosive g as the fricative; glottal stop
        {&kVfDubRewrite, "#pr\x90-'m\x90r#", "#prE-\"mEr#"},                // long E: as E
        {&kVfDubRewrite, "#'p\x83 'b\x93 'br\x96#", "#\"pA*\"bO*\"br\x94#"},  // nasal vowels as oral ones
        {&kVfDubRewrite, "#'b0k 'Wi 'E\x99#", "#\"b\x94k*\"wi*\"E\x94#"},
        {&kVfDubRewrite, "#'Spa-nj$#", "#\"Spa-nj$#"},
        {&kVfDubRewrite, "#'ta-`f$l#", "#\"ta-f$l#"},
        {&kVfDubRewrite, "#a\x11" "b#", "#ab#"},
        // A question keeps its tag whatever pauses lie inside it.
        {&kVfDubRewrite, "#'ja, 'kOm j$?#", "\\TQ\\#\"ja%#%\"kOm*j$#"},
        {&kVfDubRewrite, "#'ja; 'nE, 'kOm?#", "\\TQ\\#\"ja%#%\"nE%#%\"kOm#"},
        {&kVfFrfRewrite, "#'wi, 'vu 've-ne?#", "\\TQ\\#\"wi%#%\"vu*\"ve-ne#"},
        {&kVfSpeRewrite, "#'si, 'ko-mo?#", "\\TQ\\#\"si%#%\"ko-mo#"},
        {&kVfEnuRewrite, "#'jEs, 'Iz It?#", "\\TQ\\#\"jEs%#%\"Iz*It#"},
        {&kVfItiRewrite, "#'si, ko-'zE?#", "\\TQ\\#\"si%#%ko-\"zE#"},
        {&kVfSwsRewrite, "#'ja, 'hEj?#", "\\TQ\\#\"ja%#%\"hEj#"},
        {&kVfEnuRewrite, "#'wEl: 'Iz It 'bU?n?#", "\\TQ\\#\"wEl%#%\"Iz*It*\"bUtn#"},
        {&kVfItiRewrite, "#al-'lo-ra; 'vje-ni?#", "\\TQ\\#al-\"lo-ra%#%\"vje-ni#"},
        {&kVfSwsRewrite, "#'ja: 'nEj, 'hEj?#", "\\TQ\\#\"ja%#%\"nEj%#%\"hEj#"},
        {&kVfFrfRewrite, "#'a-lOr: \x83-ti-?Ar?#", "\\TQ\\#\"A-lOr%#%\x83-ti-?Ar#"},
        {&kVfSpeRewrite, "#'bwe-no, \xBF'bje-nes?#", "\\TQ\\#\"bwe-no%#%\"bje-nes#"},
        {&kVfDubRewrite, "#'ja: 'kOm j$?#", "\\TQ\\#\"ja%#%\"kOm*j$#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewrite(c.pm, {}, c.program).synthesis, c.synthesis) << c.program->moduleName << " " << c.pm;
}

// A question that ends in more than one mark ("?!", "!?", "??", or a mark
// that a closing bracket or quote leaves as a pause) stays a question in
// every voice; one that ends in "!" alone does not become one.
TEST(RewriteVoices, AQuestionStaysAQuestionWhateverMarksEndIt) {
    struct Voice {
        const VfRewriteProgram* program;
        const char* pm;  // the question without its end marks and last '#'
        const char* synthesis;
    };
    const Voice voices[] = {
        {&kVfEnuRewrite, "#'Iz It", "\\TQ\\#\"Iz*It#"},
        {&kVfItiRewrite, "#ko-'zE", "\\TQ\\#ko-\"zE#"},
        {&kVfSwsRewrite, "#'ja 'hEj", "\\TQ\\#\"ja*\"hEj#"},
        {&kVfFrfRewrite, "#'vu 've-ne", "\\TQ\\#\"vu*\"ve-ne#"},
        {&kVfSpeRewrite, "#'ko-mo", "\\TQ\\#\"ko-mo#"},
        {&kVfDubRewrite, "#'kOm j$", "\\TQ\\#\"kOm*j$#"},
    };
    for (const Voice& v : voices) {
        for (const char* end : {"?", "?!", "!?", "??", "?!!", "!?!", "?,", "?."}) {
            const std::string pm = std::string(v.pm) + end + "#";
            EXPECT_EQ(rewrite(pm, {}, v.program).synthesis, v.synthesis) << v.program->moduleName << " " << pm;
        }
        const std::string statement = std::string(v.pm) + "!#";
        EXPECT_EQ(rewrite(statement, {}, v.program).synthesis.rfind("\\TQ\\", 0), std::string::npos)
            << v.program->moduleName << " " << statement;
    }
}



// The sixth track is the caller's work column: emptied for every unit, and
// required.
TEST(RewriteSpe, TheWorkColumnCarriesNothingToTheNextUnit) {
    VfRewriteContext* ctx = VfRewriteCreate(&kVfSpeRewrite);
    ASSERT_NE(ctx, nullptr);
    std::vector<char> work(kCol, 0);
    auto run = [&](const std::string& pm, char* workColumn) {
        Columns cols({pm, std::string(pm.size(), '~'), std::string(pm.size(), '~'), std::string(pm.size(), '~'),
                      std::string(pm.size(), ' ')});
        std::string out;
        VfRunRewrite(ctx, cols.t[0].data(), cols.t[1].data(), cols.t[2].data(), cols.t[3].data(), cols.t[4].data(),
                     cols.m.data(), &out, workColumn);
        return out;
    };
    EXPECT_EQ(run("#'si?#", work.data()), "\\TQ\\#\"si#");
    EXPECT_EQ(run("#'si#", work.data()), "#\"si#");
    EXPECT_EQ(run("#'si#", nullptr), "");
    VfRewriteFree(ctx);
}


// Every phoneme code of a language's engine (its phoneme-index table and what
// its phonetic-input scanner writes) comes out as phones of the voice
// (voicefont/data/<code>/phones.txt), or goes where the voice has no phone.
TEST(RewriteVoices, EveryEngineCodeReachesAVoicePhoneOrAStatedDrop) {
    struct Voice {
        const char* name;
        const VfRewriteProgram* program;
        const lce::TtsPhonemeIndexTable* index;
        const G2pPhoneticInventory* scanner;
        std::string phones, dropped;
    };
    const Voice voices[] = {
        {"frf", &kVfFrfRewrite, &lce::kPhonemeIndexFrf, &kG2pFrfInventory,
         "ieEAOou\x81\x94^$\x88\x83\x93\x96jwlrmnptk?bdgfsSvzZ", ""},
        {"spe", &kVfSpeRewrite, &lce::kPhonemeIndexSpe, nullptr, "aeioujwlrRmn\xA4ptkbdgBDGYfszXc", "?"},
        {"dub", &kVfDubRewrite, &lce::kPhonemeIndexDub, &kG2pDubInventory,
         "aAeEiIoOuy^$\x94JY@jwrlmnNptk?bdfsSHvzZgh", ""},
    };
    for (const Voice& v : voices) {
        std::vector<std::string> codes;
        for (size_t i = 0; i < v.index->count; ++i)
            codes.emplace_back(reinterpret_cast<const char*>(v.index->symbols[i].bytes), v.index->symbols[i].length);
        if (v.scanner) {
            for (const char* s = v.scanner->symbols; *s; ++s) codes.emplace_back(1, *s);
            for (int i = 0; i < v.scanner->tokenCount; ++i) codes.emplace_back(v.scanner->tokens[i].output);
        }
        for (const std::string& code : codes) {
            if (code == "#" || code.find_first_of("-'") != std::string::npos) continue;  // marks, tested above
            const char around = code.find('o') == std::string::npos ? 'o' : 'i';
            const std::string out = rewrite(std::string("#'") + around + code + around + "#", {}, v.program).synthesis;
            ASSERT_GE(out.size(), 5u) << v.name << " " << code;
            const std::string inner = out.substr(3, out.size() - 5);
            if (v.dropped.find(code) != std::string::npos) {
                EXPECT_EQ(inner, "") << v.name << " " << code;
                continue;
            }
            EXPECT_FALSE(inner.empty()) << v.name << " " << code;
            for (char ch : inner) EXPECT_NE(v.phones.find(ch), std::string::npos) << v.name << " " << code << " gives " << out;
        }
    }
}

TEST(Rewrite, MarkerCountsFollowTheirPhonemes) {
    // Counts on '#', the gap between the words, and the second word.
    const Rewritten r = rewrite("#h$-'lo 'wJld.#", {2, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 3});
    ASSERT_EQ(r.synthesis, "#h$-\"lo*\"wJld#");
    EXPECT_EQ(std::accumulate(r.counts.begin(), r.counts.end(), 0), 7);
    EXPECT_EQ(r.counts[0], 2);
    EXPECT_EQ(r.counts.back(), 3);
    // The gap's and the word's counts stay ahead of its first phoneme.
    const size_t w = r.synthesis.find('w');
    int before = 0;
    for (size_t i = r.synthesis.find('*'); i <= w; ++i) before += r.counts[i];
    EXPECT_EQ(before, 2);
}

TEST(Rewrite, AUnitBeyondTheSpanIsRefusedWhole) {
    const std::string fits = "#" + std::string(1000, 'a') + "#";
    EXPECT_EQ(rewrite(fits).synthesis, fits);
    const std::string tooLong = "#" + std::string(1100, 'a') + "#";
    EXPECT_EQ(rewrite(tooLong).synthesis, "");
}

// The phones of a synthesis string, without marks, tags and pauses.
std::string phones(const std::string& s) {
    std::string out;
    bool tag = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') tag = !tag;
        else if (!tag && !std::strchr("*-\"'`%<", c) && !(c == '#' && i > 0 && s[i - 1] == '%')) out += c;
    }
    return out;
}

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t(0));
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The transcription module and the voice's labels differ where speakers do
// (vowel reduction, flapping): the program must not add to that.
TEST(Rewrite, CorpusSentencesComeOutAsTheVoiceRecordedThem) {
    std::ifstream in(std::string(VC_BIN_DIR) + "/VCENU1F1/utterances.txt", std::ios::binary);
    if (!in) GTEST_SKIP() << "the voices are not built";
    std::string line;
    size_t total = 0, agree = 0, phonesTotal = 0, phonesWrong = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string number, database, text, synthesis;
        std::getline(f, number, '\t');
        std::getline(f, database, '\t');
        std::getline(f, text, '\t');
        std::getline(f, synthesis);
        if (database == "car") continue;  // carrier words, not sentences
        g2penu::UnitTranscription t;
        const g2penu::Status st = g2penu::Transcribe(text, {}, {}, &t);
        if (st == g2penu::Status::PhonemizerUnavailable) GTEST_SKIP() << "no phonemizer";
        ASSERT_EQ(st, g2penu::Status::Ok) << text;
        const Rewritten r = rewrite(t.tts.text);
        // Whole sentences: the same tag and the same phones.
        EXPECT_EQ(r.synthesis.rfind("\\TQ\\", 0) == 0, synthesis.rfind("\\TQ\\", 0) == 0) << text;
        const std::string mine = phones(r.synthesis), theirs = phones(synthesis);
        ++total;
        agree += mine == theirs;
        phonesTotal += theirs.size();
        phonesWrong += editDistance(mine, theirs);
    }
    ASSERT_GT(total, 100u);
    std::printf("%zu of %zu corpus sentences agree in phones; %zu phone edits in %zu phones\n", agree, total,
                phonesWrong, phonesTotal);
    EXPECT_LE(phonesWrong * 10, phonesTotal);
}

}  // namespace
