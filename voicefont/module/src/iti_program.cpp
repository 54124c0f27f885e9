// The Italian rewrite program: its procedure table and main sequence; the
// rules are voicefont/data/iti/rewrite.vcr, embedded.
#include <cstddef>

#include "vfmodule/vf_rewrite.h"

extern const unsigned char kVfItiRewriteModule[];
extern const std::size_t kVfItiRewriteModule_size;

namespace {

const G2pRuleProc kProcs[kVfProcCount] = {
    nullptr, nullptr, nullptr,
    VfSpreadLastTrack2,                                       // 3
    &G2pRuleSetProc<4>, &G2pRuleSetProc<5>, &G2pRuleSetProc<6>,  // 4..6
};

void itiMain(VfRewriteContext* ctx, int16_t* last) {
    G2pApplyRuleSet(&ctx->rules, 5, 1, last);
    G2pApplyRuleSet(&ctx->rules, 6, 1, last);
}

}  // namespace

const VfRewriteProgram kVfItiRewrite = {"VCITI1F1", kVfItiRewriteModule, kVfItiRewriteModule_size, kProcs, itiMain};
