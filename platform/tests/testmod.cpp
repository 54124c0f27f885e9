// A test module built twice (TESTMOD_ID 1 and 2) so that tests can see each
// copy bind to its own code.
#include "platform/module.h"

// Same name, default visibility, in both copies: each must call its own.
VC_EXPORT int sharedName() { return TESTMOD_ID * 10; }

namespace {
int internalName() { return TESTMOD_ID; }
}  // namespace

VC_EXPORT int whoAmI() { return internalName() * 100 + sharedName(); }
VC_EXPORT int addOne(int x) { return x + TESTMOD_ID; }
VC_EXPORT const char* ownPath() {
    static std::string p = plat::selfModulePath();
    return p.c_str();
}

VC_MODULE_EXPORTS({1, "whoAmI", reinterpret_cast<void*>(&whoAmI)},
                  {7, "addOne", reinterpret_cast<void*>(&addOne)})
