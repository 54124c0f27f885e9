// The Italian and Swedish rewrite programs: one procedure table and main
// sequence over each voice's rules (voicefont/data/iti|sws/rewrite.vcr,
// embedded).
#include <cstddef>

#include "vfmodule/vf_rewrite.h"

extern const unsigned char kVfItiRewriteModule[];
extern const std::size_t kVfItiRewriteModule_size;
extern const unsigned char kVfSwsRewriteModule[];
extern const std::size_t kVfSwsRewriteModule_size;

namespace {

const G2pRuleProc kProcs[kVfProcCount] = {
    nullptr, nullptr, nullptr,
    VfSpreadLastTrack2,                                          // 3
    &G2pRuleSetProc<4>, &G2pRuleSetProc<5>, &G2pRuleSetProc<6>,  // 4..6
};

// Applies set 5 and then set 6 over positions 1..*last. Set 4 and procedure 3 run only when the
// rules themselves call them.
void setsFiveAndSix(VfRewriteContext* ctx, int16_t* last) {
    G2pApplyRuleSet(&ctx->rules, 5, 1, last);
    G2pApplyRuleSet(&ctx->rules, 6, 1, last);
}

}  // namespace

const VfRewriteProgram kVfItiRewrite = {"VCITI1F1", kVfItiRewriteModule, kVfItiRewriteModule_size, kProcs,
                                        setsFiveAndSix};
const VfRewriteProgram kVfSwsRewrite = {"VCSWS1F1", kVfSwsRewriteModule, kVfSwsRewriteModule_size, kProcs,
                                        setsFiveAndSix};
