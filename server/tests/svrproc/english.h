#pragma once
// The real American English engine and its modules with the test voice font
// "Betty" ({ENUBetty}), registered in the test's registry.
#include <string>

#include "engine_rows.h"
#include "registry_setup.h"
#include "testdict_fixture.h"

namespace svrtest {

inline void registerEnglish() {
    for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10"})
        servertest::registerModule(std::string(VC_BIN_DIR) + "/" + module + ".so");
    servertest::addVoices("ENU", "American English",
                          {{"Betty", "Betty", lcetest::testModule("lcetestvf"), "Female", "Adult", "11 8"}});
}

}  // namespace svrtest
