/*
 * Parses a little-endian rule module image into an owned G2pRuleModule. It checks the header,
 * reads the counts and the set ranges, then takes each table in a fixed order. It copies every
 * byte table into one owned buffer and points the module's fields at it, at the set and code
 * vectors and at the focus leads. The module stays empty unless every check passes.
 */
#include "g2p/rule_module_file.h"

#include <cstring>

const char* G2pRuleFileErrorText(G2pRuleFileError e) {
    switch (e) {
    case G2pRuleFileError::Ok: return "Success";
    case G2pRuleFileError::Truncated: return "rule module file is truncated";
    case G2pRuleFileError::BadMagic: return "not a rule module file";
    case G2pRuleFileError::BadVersion: return "unsupported rule module file version";
    case G2pRuleFileError::BadValue: return "rule module file holds an invalid value";
    case G2pRuleFileError::TrailingData: return "rule module file has data after its end";
    }
    return "unknown rule module file error";
}

namespace {

// Bounds-checked cursor over the input; a failed read clears ok for good, so a run of reads can be
// checked once at the end.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    // Any later call fails once ok is false, and a short input never moves p.
    bool take(size_t n) {
        if (!ok || n > left) return ok = false;
        return true;
    }
    // Little-endian: bytes 0x34, 0x12 give 0x1234; returns 0 when the read fails.
    uint16_t u16() {
        if (!take(2)) return 0;
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return v;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    // n is compared with left before the narrowing cast, so a 64-bit count above size_t cannot
    // wrap into a small one.
    const uint8_t* bytes(uint64_t n) {
        if (n > left || !take(size_t(n))) return ok = false, nullptr;
        const uint8_t* r = p;
        p += n;
        left -= size_t(n);
        return r;
    }
};

}  // namespace

// The module points into buffers owned by this object, so a new load or the object's destruction
// leaves earlier module pointers dangling.
G2pRuleFileError G2pRuleModuleFile::load(const uint8_t* data, size_t size, const G2pRuleProc* procs,
                                         uint16_t procCount) {
    // Cleared first so that every early return leaves an empty module rather than part of an old
    // one.
    module_ = G2pRuleModule{};
    if (!data) return G2pRuleFileError::Truncated;
    Reader r{data, size};
    const uint8_t* magic = r.bytes(4);
    if (!magic) return G2pRuleFileError::Truncated;
    if (std::memcmp(magic, "VCRM", 4) != 0) return G2pRuleFileError::BadMagic;
    uint16_t version = r.u16();
    if (!r.ok) return G2pRuleFileError::Truncated;
    if (version != kG2pRuleFileVersion) return G2pRuleFileError::BadVersion;

    G2pRuleModule m;
    m.trackCount = r.u16();
    m.ruleCount = r.u16();
    m.variableCount = r.u16();
    m.setCount = r.u16();
    m.classCount = r.u16();
    m.orderedCount = r.u16();
    m.mapRows = r.u16();
    uint32_t mapWidth = r.u32();
    m.codeSize = r.u32();
    if (!r.ok) return G2pRuleFileError::Truncated;
    // Tracks must lie in 1..kG2pMaxTracks, the width must fit int32_t, and map rows need a nonzero
    // width.
    if (m.trackCount < 1 || m.trackCount > kG2pMaxTracks || mapWidth > 0x7FFFFFFF ||
        (m.mapRows && !mapWidth))
        return G2pRuleFileError::BadValue;
    m.mapWidth = int32_t(mapWidth);

    setFirst_.assign(m.setCount, 0);
    setLast_.assign(m.setCount, 0);
    for (auto& v : setFirst_) v = r.u16();
    for (auto& v : setLast_) v = r.u16();
    if (!r.ok) return G2pRuleFileError::Truncated;
    // Ranges are 1-based over rules. With 5 rules, 2..5 passes and 0..0 marks an empty set, but
    // 0..3 or 4..2 is rejected.
    for (size_t i = 0; i < m.setCount; ++i) {
        bool empty = setFirst_[i] == 0 && setLast_[i] == 0;
        if (!empty && !(setFirst_[i] >= 1 && setFirst_[i] <= setLast_[i] && setLast_[i] <= m.ruleCount))
            return G2pRuleFileError::BadValue;
    }

    const uint64_t classBytes = uint64_t(m.classCount) * kG2pClassColumns;
    const uint64_t orderedBytes = uint64_t(m.orderedCount) * kG2pClassColumns;
    const uint64_t mapBytes = uint64_t(m.mapRows) * mapWidth;
    const uint8_t* classes = r.bytes(classBytes);
    const uint8_t* ordered = r.bytes(orderedBytes);
    const uint8_t* orderedIndex = r.bytes(orderedBytes);
    const uint8_t* map = r.bytes(mapBytes);
    const uint8_t* vars = r.bytes(uint64_t(m.variableCount) * 2);
    if (!r.ok) return G2pRuleFileError::Truncated;
    ruleCode_.assign(m.ruleCount, 0);
    for (auto& v : ruleCode_) v = r.u32();
    const uint8_t* perRule = r.bytes(uint64_t(m.ruleCount) * 7);
    const uint8_t* code = r.bytes(m.codeSize);
    if (!r.ok) return G2pRuleFileError::Truncated;
    // Every byte must be used; anything after the code block is refused.
    if (r.left) return G2pRuleFileError::TrailingData;
    // Code offsets must lie in 1..codeSize, so 0 is never valid.
    for (uint32_t off : ruleCode_)
        if (off < 1 || off > m.codeSize) return G2pRuleFileError::BadValue;

    // One owned copy of all byte tables, then point the module at it.
    const size_t total = size_t(classBytes + 2 * orderedBytes + mapBytes) + m.variableCount * 2u +
                         m.ruleCount * 7u + m.codeSize;
    // total is the sum of the same sizes that are taken below, so out ends exactly at the buffer's
    // end.
    bytes_.assign(total, 0);
    uint8_t* out = bytes_.data();
    auto keep = [&](const uint8_t* src, uint64_t n) {
        if (n) std::memcpy(out, src, size_t(n));
        const uint8_t* at = out;
        out += n;
        return at;
    };
    m.classes = keep(classes, classBytes);
    m.orderedClasses = keep(ordered, orderedBytes);
    m.orderedIndex = keep(orderedIndex, orderedBytes);
    m.mapTable = keep(map, mapBytes);
    m.variables = keep(vars, uint64_t(m.variableCount) * 2);
    const uint8_t* rules = keep(perRule, uint64_t(m.ruleCount) * 7);
    // The per-rule block holds seven byte columns, each ruleCount long. With 3 rules, rightLength
    // starts at rules+3 and key2 at rules+18.
    m.leftLength = rules;
    m.rightLength = rules + m.ruleCount;
    m.outLength = rules + 2 * m.ruleCount;
    m.skipIfApplied = rules + 3 * m.ruleCount;
    m.groupSize = rules + 4 * m.ruleCount;
    m.key1 = rules + 5 * m.ruleCount;
    m.key2 = rules + 6 * m.ruleCount;
    m.code = keep(code, m.codeSize);
    m.setFirst = setFirst_.data();
    m.setLast = setLast_.data();
    m.ruleCode = ruleCode_.data();
    m.procs = procs;
    // Without a proc table the count is forced to 0.
    m.procCount = procs ? procCount : 0;
    // Computed from the module while its tables are already in place.
    focusLead_ = G2pFocusLeads(m);
    m.focusLead = focusLead_.data();
    module_ = m;
    return G2pRuleFileError::Ok;
}
