#pragma once
// The compiled rule module as a file: little-endian, no padding.
//
//   "VCRM"  magic                    u16 version (1)
//   u16 trackCount  u16 ruleCount  u16 variableCount  u16 setCount
//   u16 classCount  u16 orderedCount  u16 mapRows  u32 mapWidth  u32 codeSize
//   u16 setFirst[setCount]  u16 setLast[setCount]
//   u8  classes[classCount * 162]
//   u8  orderedClasses[orderedCount * 162]  u8 orderedIndex[orderedCount * 162]
//   u8  mapTable[mapRows * mapWidth]
//   u8  variables[variableCount * 2]          {kind, row}
//   u32 ruleCode[ruleCount]
//   u8  leftLength, rightLength, outLength, skipIfApplied, groupSize, key1, key2
//       [ruleCount] each
//   u8  code[codeSize]
//
// The procedure table is not part of the file: the program that owns the
// module supplies it when loading.
#include <cstdint>
#include <string>
#include <vector>

#include "g2p/rules.h"

enum class G2pRuleFileError {
    Ok = 0,
    Truncated,     // the file ends before a table it announces
    BadMagic,
    BadVersion,
    BadValue,      // a count, set range or code offset outside what the file holds
    TrailingData,
};

const char* G2pRuleFileErrorText(G2pRuleFileError e);

inline constexpr uint16_t kG2pRuleFileVersion = 1;

// Owns the tables of a loaded module; module() points into them.
class G2pRuleModuleFile {
public:
    G2pRuleFileError load(const uint8_t* data, size_t size, const G2pRuleProc* procs = nullptr,
                          uint16_t procCount = 0);
    G2pRuleFileError load(const std::vector<uint8_t>& bytes, const G2pRuleProc* procs = nullptr,
                          uint16_t procCount = 0) {
        return load(bytes.data(), bytes.size(), procs, procCount);
    }
    const G2pRuleModule& module() const { return module_; }

private:
    G2pRuleModule module_;
    std::vector<uint16_t> setFirst_, setLast_;
    std::vector<uint32_t> ruleCode_;
    std::vector<int16_t> focusLead_;
    std::vector<uint8_t> bytes_;  // every byte table, one after the other
};
