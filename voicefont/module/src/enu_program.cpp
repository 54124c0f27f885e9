// The American English rewrite program: its procedure table and main
// sequence; the rules are voicefont/data/enu/rewrite.vcr, embedded.
#include <cstddef>

#include "vfmodule/vf_rewrite.h"

// Provides the American English rewrite program: the embedded rule module, a table of 48
// procedures and a main sequence that applies four rule sets over the unit. Rule code calls
// procedure k through entry k of kProcs. Each entry is one of three kinds: a plain rule set, a
// rule set with a fixed result, or a special track or lexicon procedure from vf_rewrite.h.
extern const unsigned char kVfEnuRewriteModule[];
extern const std::size_t kVfEnuRewriteModule_size;

namespace {

// Applies rule set N from *first up to *last and ignores whether it matched. It reports the fixed
// Result instead, so procedures 10, 12 and 21 always succeed and 13 and 14 always fail.
template <uint16_t N, bool Result>
bool setWithResult(G2pRuleContext* c, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(c, N, *first, last);
    return Result;
}

// The interpreter's generic procedure for rule set N, used where no result is forced.
template <uint16_t N>
constexpr G2pRuleProc set = &G2pRuleSetProc<N>;

// Entries 0..2 are null. The lexicon numbers do not follow the procedure numbers: 33 is lexicon 1,
// 37 is lexicon 2, 36 is lexicon 3 and 4 is lexicon 6.
const G2pRuleProc kProcs[kVfProcCount] = {
    nullptr, nullptr, nullptr,
    VfShiftStressMorph,           // 3
    VfLexProc<6>,                 // 4
    VfRestoreTrack0,              // 5
    VfRestoreTrack2,              // 6
    set<7>,                       // 7
    VfBlankTrack1,                // 8
    set<9>,                       // 9
    setWithResult<10, true>,      // 10
    set<11>,                      // 11
    setWithResult<12, true>,      // 12
    setWithResult<13, false>,     // 13
    setWithResult<14, false>,     // 14
    set<15>, set<16>, set<17>,    // 15..17
    VfSpreadLastTrack2,           // 18
    VfBlankTrack4,                // 19
    VfStressLetters,              // 20
    setWithResult<21, true>,      // 21
    set<22>, set<23>, set<24>, set<25>, set<26>, set<27>,
    VfCopyTrack1To0,              // 28
    VfSaveTrack0,                 // 29
    VfSaveTrack2,                 // 30
    set<31>, set<32>,             // 31, 32
    VfLexProc<1>,                 // 33
    set<34>, set<35>,             // 34, 35
    VfLexProc<3>,                 // 36
    VfLexProc<2>,                 // 37
    set<38>, set<39>,             // 38, 39
    VfLexProc<4>,                 // 40
    set<41>,                      // 41
    VfLexProc<5>,                 // 42
    set<43>, set<44>, set<45>,    // 43..45
    VfLexProc<7>,                 // 46
    set<47>,                      // 47
};

// Runs sets 32, 9, 7 and 17 in that order, each from position 1 to *last as the set before it left
// it. Only set 9's outcome is kept, as 1 or 0 in ctx->kept.
void enuMain(VfRewriteContext* ctx, int16_t* last) {
    G2pRuleContext* c = &ctx->rules;
    G2pApplyRuleSet(c, 32, 1, last);
    ctx->kept = G2pApplyRuleSet(c, 9, 1, last) ? 1 : 0;
    G2pApplyRuleSet(c, 7, 1, last);
    G2pApplyRuleSet(c, 17, 1, last);
}

}  // namespace

const VfRewriteProgram kVfEnuRewrite = {"VCENU1F1", kVfEnuRewriteModule, kVfEnuRewriteModule_size, kProcs, enuMain};
