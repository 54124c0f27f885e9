// CONTEXT_RULES: per-position changes of the target weights.
#include <algorithm>
#include <cctype>

#include "model_text.h"
#include "voicefont/cost_models.h"

namespace {

using voicefont::SymbolGroup;

// Each name's index is the value stored as a rule's modifier; rule() searches indices 0 through
// kSwitchToFuzzyTable.
const char* const kModifierNames[] = {
    "MAGNIFY", "MAKE_MORE_IMPORTANT_THAN", "MAKE_MOST_IMPORTANT", "MAKE_UNIMPORTANT", "ATTENUATE",
    "NEF_SWITCH_TO_FUZZY_TABLE",
};

// Holds references to the groups and the alphabet, so both must outlive it. Each list() call
// resets the text and the cursor, so one parser serves every list in turn.
class RuleParser {
public:
    RuleParser(const std::vector<SymbolGroup>& groups, const std::string& alphabet)
        : groups_(groups), alphabet_(alphabet) {}

    // A whole list: blanks and line breaks inside a rule do not count.
    bool list(const std::vector<std::string>& lines, std::vector<CContextRule>* out) {
        text_.clear();
        for (const std::string& l : lines)
            for (char c : l)
                if (!std::strchr(" \t\r\n", c)) text_ += c;
        pos_ = 0;
        out->clear();
        while (pos_ < text_.size()) {
            // A list with more than kMaxRulesPerList rules fails as a whole instead of being cut
            // short.
            if (out->size() >= kMaxRulesPerList) return false;
            CContextRule r;
            const size_t start = pos_;
            // A rule runs from its first '(' to the end of its modifier, and the next rule starts
            // at the next '('. For "(L=a)&(R=b)" the check counts two '(', two ')' and one '&', so
            // it passes.
            if (!rule(&r) || !balanced(text_.substr(start, pos_ - start))) return false;
            out->push_back(std::move(r));
        }
        return true;
    }

private:
    // As many ')' as '(', and one more of them than of '&'.
    static bool balanced(const std::string& rule) {
        const auto n = [&](char c) { return std::count(rule.begin(), rule.end(), c); };
        return n('(') == n(')') && n('(') == n('&') + 1;
    }

    bool rule(CContextRule* r) {
        for (;;) {
            CContextCondition c;
            if (!condition(&c)) return false;
            r->conditions.push_back(c);
            if (pos_ < text_.size() && text_[pos_] == '&') {
                ++pos_;
                continue;
            }
            break;
        }
        // The feature name is the text between the last ')' and the first ':' after it. An unknown
        // name gives a negative value and fails the rule.
        const size_t colon = text_.find(':', pos_);
        if (colon == std::string::npos) return false;
        r->feature = TargetFeatureFromName(text_.substr(pos_, colon - pos_).c_str());
        if (r->feature < 0) return false;
        pos_ = colon + 1;
        size_t end = pos_;
        while (end < text_.size() && (std::isupper(uint8_t(text_[end])) || text_[end] == '_')) ++end;
        const std::string name = text_.substr(pos_, end - pos_);
        pos_ = end;
        int modifier = -1;
        for (int m = 0; m <= kSwitchToFuzzyTable; ++m)
            if (name == kModifierNames[m]) modifier = m;
        if (modifier < 0) return false;
        r->modifier = uint8_t(modifier);
        if (modifier != kSwitchToFuzzyTable) return true;
        // Only the fuzzy-table modifier carries a table number, written as ';' and then digits in
        // 0..99999999.
        if (pos_ >= text_.size() || text_[pos_] != ';') return false;
        end = ++pos_;
        while (end < text_.size() && std::isdigit(uint8_t(text_[end]))) ++end;
        if (!voicefont::ParseInt(text_.substr(pos_, end - pos_), 0, 99999999, &r->table)) return false;
        pos_ = end;
        return true;
    }

    bool condition(CContextCondition* c) {
        if (pos_ >= text_.size() || text_[pos_] != '(') return false;
        // The first ')' closes the condition; the text inside is where=value or where!=value.
        const size_t close = text_.find(')', pos_);
        if (close == std::string::npos) return false;
        const std::string inside = text_.substr(pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        const size_t eq = inside.find('=');
        if (eq == std::string::npos) return false;
        const bool negated = eq > 0 && inside[eq - 1] == '!';
        const std::string where = inside.substr(0, negated ? eq - 1 : eq);
        // L, R and RR map to 1, 2 and 3; any other text, the empty string included, maps to 0.
        c->position = where == "L" ? 1 : where == "R" ? 2 : where == "RR" ? 3 : 0;
        const std::string value = inside.substr(eq + 1);
        std::string symbols;
        if (const SymbolGroup* g = voicefont::FindSymbolGroup(groups_, value)) symbols = g->symbols;
        else if (value.size() == 1 && alphabet_.find(value[0]) != std::string::npos) symbols = value;
        else return true;  // names nothing: never holds
        for (char s : alphabet_) {
            const bool in = symbols.find(s) != std::string::npos;
            // Negation flips each symbol, so (L!=a) holds for every alphabet symbol except a.
            c->holds[uint8_t(s)] = negated ? !in : in;
        }
        return true;
    }

    const std::vector<SymbolGroup>& groups_;
    const std::string& alphabet_;
    std::string text_;
    size_t pos_ = 0;
};

}  // namespace

// Returns 1 or 0. The lists are parsed into a local set, which is moved into *rules only when
// every list succeeds, so a failure leaves *rules unchanged. A missing subsection leaves its list
// empty.
int ContextRulesLoad(CContextRuleSet* rules, const CVoiceIni* ini, const std::string& alphabet) {
    std::vector<SymbolGroup> groups;
    if (!rules || !voicefont::LoadSymbolGroups(ini, "CONTEXT_RULES", kMaxRuleGroups, &groups)) return 0;
    RuleParser parser(groups, alphabet);
    CContextRuleSet set;
    std::vector<std::string> lines;
    const std::pair<const char*, std::vector<CContextRule>*> lists[] = {
        {"WEIGHTS_PRE", &set.pre}, {"WEIGHTS_POST", &set.post}, {"FUZZY_RULES", &set.fuzzy}};
    for (const auto& [name, list] : lists) {
        if (!voicefont::SubSectionLines(ini, "CONTEXT_RULES", name, &lines)) continue;
        if (!parser.list(lines, list)) return 0;
    }
    *rules = std::move(set);
    return 1;
}

// Every condition must hold, and each one reads the context slot its position names. With context
// {w,x,y,z}, (R=y) looks at context[2] and holds.
bool ContextRuleFires(const CContextRule& rule, const uint8_t context[4]) {
    for (const CContextCondition& c : rule.conditions)
        if (!c.holds[context[c.position & 3]]) return false;
    return true;
}
