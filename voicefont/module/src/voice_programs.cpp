// The rewrite programs of the voices other than American English, from one
// source: per voice a procedure table and a main sequence over its rules
// (voicefont/data/<code>/rewrite.vcr, embedded).
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "vfmodule/vf_rewrite.h"

// Declares, for each voice code it is given, an extern byte array kVf<Name>RewriteModule and its
// size kVf<Name>RewriteModule_size; the program constants at the end of the file hand both to
// VfRewriteProgram.
#define VF_EMBEDDED(Name)                          \
    extern const unsigned char kVf##Name##RewriteModule[]; \
    extern const std::size_t kVf##Name##RewriteModule_size;
VF_EMBEDDED(Iti)
VF_EMBEDDED(Sws)
VF_EMBEDDED(Frf)
VF_EMBEDDED(Spe)
VF_EMBEDDED(Dub)
#undef VF_EMBEDDED

namespace {

using ProcTable = std::array<G2pRuleProc, kVfProcCount>;

// Pins a procedure to one slot of a table; procedures writes these after the rule-set range, so a
// special slot inside that range would replace the set there.
struct Special {
    int slot;
    G2pRuleProc proc;
};

template <uint16_t From, uint16_t... I>
constexpr void putSets(ProcTable& t, std::integer_sequence<uint16_t, I...>) {
    ((t[From + I] = &G2pRuleSetProc<From + I>), ...);
}

// Procedures From..To apply their rule sets; the special ones sit below.
template <uint16_t From, uint16_t To>
constexpr ProcTable procedures(std::initializer_list<Special> special) {
    // Value-initialized, so every slot that is neither in the range nor special holds a null
    // procedure.
    ProcTable t{};
    putSets<From>(t, std::make_integer_sequence<uint16_t, To - From + 1>{});
    for (const Special& s : special) t[size_t(s.slot)] = s.proc;
    return t;
}

// Italian and Swedish share one table: sets 4 to 6 in their own slots, VfSpreadLastTrack2 in slot
// 3.
constexpr ProcTable kItiSwsProcs = procedures<4, 6>({{3, VfSpreadLastTrack2}});
constexpr ProcTable kFrfProcs = procedures<5, 11>({{3, VfFillFromBefore}, {4, VfBlankTrack4}});
constexpr ProcTable kSpeProcs = procedures<3, 3>({});
constexpr ProcTable kDubProcs = procedures<5, 10>({{3, VfSpreadLastTrack2}, {4, VfBlankTrack4}});

// One step of a main sequence, over the whole span.
enum class Step { Set, SetKept, FrenchStressLetters, BlankToHyphen };
struct MainStep {
    Step step;
    uint16_t set = 0;
};

// One instantiation per step array gives each voice a plain function for its program's
// main-sequence entry; first goes back to 1 before every step because the procedures take it by
// pointer, while last is shared and keeps whatever a step leaves in it.
template <const auto& Steps>
void mainSequence(VfRewriteContext* ctx, int16_t* last) {
    G2pRuleContext* c = &ctx->rules;
    for (const MainStep& s : Steps) {
        int16_t first = 1;
        switch (s.step) {
        case Step::Set:
            G2pApplyRuleSet(c, s.set, first, last);
            break;
        case Step::SetKept:
            // kept records whether the set applied; later steps read it from the context, as the
            // French stress letters do after set 5.
            ctx->kept = G2pApplyRuleSet(c, s.set, first, last) ? 1 : 0;
            break;
        case Step::FrenchStressLetters:
            VfFrenchStressLetters(c, &first, last);
            break;
        case Step::BlankToHyphen:
            VfBlankToHyphen(c, &first, last);
            break;
        }
    }
}

// Set 2 of every program puts the pause at the sentence's edges.
constexpr MainStep kItiSwsMain[] = {{Step::Set, 2}, {Step::Set, 5}, {Step::Set, 6}};
constexpr MainStep kFrfMain[] = {{Step::Set, 2}, {Step::SetKept, 5}, {Step::Set, 9}, {Step::FrenchStressLetters},
                                 {Step::Set, 11}};
constexpr MainStep kSpeMain[] = {{Step::Set, 2}, {Step::Set, 3}, {Step::BlankToHyphen}};
constexpr MainStep kDubMain[] = {{Step::Set, 2}, {Step::Set, 9}, {Step::Set, 10}};

}  // namespace

const VfRewriteProgram kVfItiRewrite = {"VCITI1F1", kVfItiRewriteModule, kVfItiRewriteModule_size,
                                        kItiSwsProcs.data(), mainSequence<kItiSwsMain>};
const VfRewriteProgram kVfSwsRewrite = {"VCSWS1F1", kVfSwsRewriteModule, kVfSwsRewriteModule_size,
                                        kItiSwsProcs.data(), mainSequence<kItiSwsMain>};
const VfRewriteProgram kVfFrfRewrite = {"VCFRF1F1", kVfFrfRewriteModule, kVfFrfRewriteModule_size,
                                        kFrfProcs.data(), mainSequence<kFrfMain>};
const VfRewriteProgram kVfSpeRewrite = {"VCSPE1F1", kVfSpeRewriteModule, kVfSpeRewriteModule_size,
                                        kSpeProcs.data(), mainSequence<kSpeMain>};
const VfRewriteProgram kVfDubRewrite = {"VCDUB1F1", kVfDubRewriteModule, kVfDubRewriteModule_size,
                                        kDubProcs.data(), mainSequence<kDubMain>};
