#pragma once
// The real American English engine and its modules with the test voice font
// "Betty", registered in the test's registry.
#include <string>
#include <utility>

#include "registry_setup.h"
#include "testdict_fixture.h"

namespace svrtest {

inline void registerEnglish(const std::string& dataDir) {
    servertest::registerModule(std::string(VC_BIN_DIR) + "/VCENUC10.so");
    servertest::registerModule(std::string(VC_BIN_DIR) + "/VCENUG10.so");
    servertest::registerModule(std::string(VC_BIN_DIR) + "/VCENUT10.so");
    const std::string row = servertest::kBase + "Voice\\ENU";
    servertest::setString(plat::kRegLocalMachine, row, "Language", "American English");
    servertest::setString(plat::kRegLocalMachine, row, "Betty", "{ENUBetty}");
    const std::pair<const char*, std::string> values[] = {{"Name", lcetest::testModule("lcetestvf")},
                                                          {"Voice Type", "Female"},
                                                          {"Age", "Adult"},
                                                          {"Data File", dataDir},
                                                          {"Version", "V1.00"},
                                                          {"Voice", "Betty"},
                                                          {"Frequency", "11 8"}};
    for (const auto& [n, d] : values) servertest::setString(plat::kRegClassesRoot, "CLSID\\{ENUBetty}\\MiscInfo", n, d);
}

}  // namespace svrtest
