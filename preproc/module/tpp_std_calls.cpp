// The shared module's calls behind the exports, for a language build that
// brings kTppModuleLanguage.
#include "preproc/tpp_module.h"

extern const TppLanguage kTppModuleLanguage;

namespace {

int32_t open(int32_t* parts, TppResourceFn const* funcs, const TppUserData* user, int32_t count) {
    return TppStdOpen(&kTppModuleLanguage, parts, funcs, user, count);
}

}  // namespace

const TppModuleCalls& TppModuleCallsOf() {
    // Built on first use: a language's table may itself be built at load.
    static const TppModuleCalls calls = {kTppModuleLanguage.code, kTppModuleLanguage.classId, open,
                                         TppStdClose, TppStdGetMessage, TppStdCommand,
                                         TppStdSetResources, TppStdVers};
    return calls;
}
