// Fuzzy tables: similarity matrices of categorical target features.
#include <cstdio>
#include <cstring>
#include <set>

#include "model_text.h"
#include "voicefont/cost_models.h"
#include "voicefont/feature_weights.h"

namespace {

using voicefont::LineTokens;
using voicefont::SubSectionLines;

// The extra symbol each scope feature's table has to index; run adds it to the alphabet map so it
// gets a row and column of its own. Unlisted features give 0.
uint8_t scopeValueOf(int feature) {
    switch (feature) {
        case kNefInternalBnd: return 9;
        case kNefLLPhoneme:
        case kNefRRPhoneme: return '-';
        case kNefLFineSylPos:
        case kNefRFineSylPos:
        case kNefLProm:
        case kNefRProm: return 'X';
        case kNefSentType: return 4;
        default: return 0;
    }
}

// Fills one table from the section's subsections in order: symbol groups, SCOPE, ALPHABET_SECTION
// or MAX_VALUE, then optional GROUPINGS. A failure can leave the table half filled, which
// FuzzyTableLoad then replaces.
class TableLoader {
public:
    TableLoader(const CVoiceIni* ini, const char* section, CFuzzyTable* t) : ini_(ini), section_(section), t_(t) {}

    bool run() {
        if (!voicefont::LoadSymbolGroups(ini_, section_, kFuzzyMaxGroups, &groups_)) return false;
        std::vector<std::string> lines;
        if (!SubSectionLines(ini_, section_, "SCOPE", &lines) || lines.empty()) return false;
        const int scope = TargetFeatureFromName(LineTokens(lines[0])[0].c_str());
        if (scope < 0) return false;
        t_->scopeValue = scopeValueOf(scope);
        if (!SubSectionLines(ini_, section_, "ALPHABET_SECTION", &lines) || lines.empty()) return false;
        const std::string alphabet = LineTokens(lines[0])[0];
        uint32_t size = 0;
        // With no alphabet the table indexes values directly, so MAX_VALUE 7 gives size 8;
        // otherwise the size is the alphabet's count including the scope symbol.
        if (alphabet == "NONE") {
            int max = 0;
            if (!SubSectionLines(ini_, section_, "MAX_VALUE", &lines) || lines.empty() ||
                !voicefont::ParseInt(LineTokens(lines[0])[0], 0, 255, &max))
                return false;
            size = uint32_t(max) + 1;
        } else {
            t_->map = LoadAlphabetSection(ini_, alphabet.c_str());
            if (!t_->map) return false;
            CharIndexMapAdd(t_->map.get(), t_->scopeValue);
            size = t_->map->count;
        }
        if (size >= 256) return false;
        t_->size = uint16_t(size);
        // The defaults are cost 100 off the diagonal and 0 on it, so until GROUPINGS overwrite
        // entries, differing symbols cost the full weight. A section without GROUPINGS succeeds
        // with these.
        t_->matrix.assign(size_t(size) * size, 100);
        for (uint32_t i = 0; i < size; ++i) t_->matrix[size_t(i) * size + i] = 0;
        if (!SubSectionLines(ini_, section_, "GROUPINGS", &lines)) return true;
        for (const std::string& line : lines)
            if (!grouping(LineTokens(line))) return false;
        return true;
    }

private:
    // The symbols a name stands for: one character is a symbol, a longer
    // name a group.
    bool symbolsOf(const std::string& name, std::string* out) const {
        if (name.size() == 1) {
            *out = name;
            return true;
        }
        const voicefont::SymbolGroup* g = voicefont::FindSymbolGroup(groups_, name);
        if (!g) return false;
        *out = g->symbols;
        return true;
    }

    // With a map, a symbol's alphabet position; without one, a digit character's value, so '7' is
    // index 7. Anything outside the table gives -1.
    int indexOf(uint8_t symbol) const {
        const int i = t_->map ? CharIndexOf(t_->map.get(), symbol) : int(symbol) - '0';
        return i >= 0 && i < int(t_->size) ? i : -1;
    }

    // Items are groups such as "(a,b=30)": every name before '=' gets the value in every target's
    // row. Empty names, a missing ')' or '=', a '=' right after '(' and a '=' past ')' all fail
    // the line.
    bool grouping(const std::vector<std::string>& t) {
        if (t.size() < 2) {
            std::printf("Field : %s     Col 1 : %c\n", t[0].c_str(), t[0][0]);
            return false;
        }
        std::string targets;
        if (!symbolsOf(t[0], &targets)) return false;
        const std::string& items = t[1];
        if (items.find(",,") != std::string::npos || items.find(",=") != std::string::npos) return false;
        size_t p = 0;
        while (p < items.size()) {
            if (items[p] != '(') return false;
            const size_t close = items.find(')', p);
            const size_t eq = items.find('=', p);
            if (close == std::string::npos || eq == std::string::npos || eq > close || eq == p + 1) return false;
            uint8_t value = 0;
            if (!parseValue(items.substr(eq + 1, close - eq - 1), &value)) return false;
            size_t n = p + 1;
            while (n < eq) {
                size_t comma = items.find(',', n);
                if (comma == std::string::npos || comma > eq) comma = eq;
                if (!apply(t[0], targets, items.substr(n, comma - n), value)) return false;
                n = comma + 1;
            }
            p = close + 1;
        }
        return true;
    }

    // A similarity n is stored as the cost 100 - n, so 30 becomes 70 and lookup reads it as 0.7.
    static bool parseValue(const std::string& v, uint8_t* out) {
        if (v == "\\1") *out = kFuzzySpecial1;
        else if (v == "\\2") *out = kFuzzySpecial2;
        else {
            int n = 0;
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || !voicefont::ParseInt(v, 0, 100, &n))
                return false;
            *out = uint8_t(100 - n);
        }
        return true;
    }

    // When both names are groups, a column symbol that is also a target fails. An unknown symbol
    // fails too, keeping the entries already written.
    bool apply(const std::string& targetName, const std::string& targets, const std::string& name, uint8_t value) {
        std::string columns;
        if (name.empty() || !symbolsOf(name, &columns)) return false;
        if (targetName.size() > 1 && name.size() > 1)
            for (char c : columns)
                if (targets.find(c) != std::string::npos) return false;
        for (char tc : targets) {
            const int row = indexOf(uint8_t(tc));
            if (row < 0) {
                std::printf("Tgt : %c\n", tc);
                return false;
            }
            for (char cc : columns) {
                const int col = indexOf(uint8_t(cc));
                if (col < 0) {
                    std::printf("Db : %c\n", cc);
                    return false;
                }
                t_->matrix[size_t(row) * t_->size + size_t(col)] = value;
            }
        }
        return true;
    }

    const CVoiceIni* ini_;
    const char* section_;
    CFuzzyTable* t_;
    std::vector<voicefont::SymbolGroup> groups_;
};

}  // namespace

// A failed load still fills the slot, with an empty-matrix placeholder that FuzzyTableGet treats
// as absent, and leaves highest unchanged.
int FuzzyTableLoad(CFuzzyTableSet* set, const CVoiceIni* ini, int number, const char* section) {
    if (!set || number < 0 || number >= kFuzzyTableSlots || !section) return 0;
    auto t = std::make_unique<CFuzzyTable>();
    t->name = std::string(section).substr(0, 99);
    const bool ok = TableLoader(ini, section, t.get()).run();
    if (!ok) {
        t = std::make_unique<CFuzzyTable>();
        t->name = "FAILED TO LOAD TABLE";
    }
    set->tables[number] = std::move(t);
    if (ok && number > set->highest) set->highest = number;
    return ok ? 1 : 0;
}

// Each DATA line is number and section. A taken number or any failed table stops with 0, keeping
// the tables loaded so far.
int FuzzyTablesLoad(CFuzzyTableSet* set, const CVoiceIni* ini) {
    std::vector<std::string> lines;
    if (!set || !SubSectionLines(ini, "FUZZY_TABLES", "DATA", &lines)) return 0;
    for (const std::string& line : lines) {
        std::vector<std::string> t = LineTokens(line);
        int number = 0;
        if (t.size() < 2 || !voicefont::ParseInt(t[0], 0, kFuzzyTableSlots - 1, &number) || set->tables[number])
            return 0;
        if (!FuzzyTableLoad(set, ini, number, t[1].c_str())) return 0;
    }
    return 1;
}

// Line i of the WEIGHTS list gives feature i's default table in its fourth token; NONE, a bad
// number or an empty table leaves -1. It needs FuzzyTablesLoad first so that highest and tables
// are set.
void FuzzyDefaultsLoad(CFuzzyTableSet* set, const CVoiceIni* ini, const char* weightsSection, uint32_t featureCount) {
    set->defaults.assign(featureCount, -1);
    std::vector<std::string> lines;
    if (!SubSectionLines(ini, weightsSection, "WEIGHTS", &lines)) return;
    for (size_t i = 0; i < lines.size() && i < featureCount; ++i) {
        std::vector<std::string> t = LineTokens(lines[i]);
        if (t.size() < 4) break;
        int number = -1;
        if (t[3] != "NONE" && voicefont::ParseInt(t[3], 0, set->highest, &number) && set->tables[number] &&
            !set->tables[number]->matrix.empty())
            set->defaults[i] = int8_t(number);
    }
}

const CFuzzyTable* FuzzyTableGet(const CFuzzyTableSet* set, int number) {
    if (!set || number < 0 || number >= kFuzzyTableSlots) return nullptr;
    const CFuzzyTable* t = set->tables[number].get();
    return t && !t->matrix.empty() ? t : nullptr;
}

// A value m of the matrix becomes m times 0.01 after the special markers are checked; in a numeric
// table of size 8, candidate 8 is not found.
FuzzyLookup FuzzyTableLookup(const CFuzzyTable* table, uint8_t target, uint8_t candidate, float* value) {
    if (!table) return kFuzzyNotFound;
    int a = target, b = candidate;
    if (table->map) {
        a = CharIndexOf(table->map.get(), target);
        b = CharIndexOf(table->map.get(), candidate);
    }
    // A numeric table's values index it directly: one beyond it is not there.
    if (a < 0 || b < 0 || a >= table->size || b >= table->size) return kFuzzyNotFound;
    const uint8_t m = table->matrix[size_t(a) * table->size + size_t(b)];
    if (m == kFuzzySpecial1) return kFuzzySpecialOne;
    if (m == kFuzzySpecial2) return kFuzzySpecialTwo;
    if (value) *value = float(m) * 0.01f;
    return kFuzzyValue;
}
