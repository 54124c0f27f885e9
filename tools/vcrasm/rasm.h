#pragma once
// Rule assembler: turns the readable form of a rule module into the compiled
// file that the rule interpreter loads (see g2p/rule_module_file.h).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vcrasm {

struct Result {
    bool ok = false;
    std::string error;              // "line N: ..." when not ok
    std::vector<uint8_t> bytes;     // the compiled module
    std::map<std::string, int> procs;  // procedure names and their slots
};

Result assemble(const std::string& text);

// The format description printed by the tool's --help.
const char* formatHelp();

}  // namespace vcrasm
