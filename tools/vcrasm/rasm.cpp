/*
 * Assembles rule module source text into a binary module image. Assembler::run reads the text line
 * by line, records classes, ordered classes, map rows, variables, procedure names and numbered
 * sets, and turns each rule line into a Rule whose code bytes come from pattern and action, which
 * walk the current line's tokens through the shared toks and at. Assembler::write then lays out
 * the header, the tables, the per-rule byte columns and the concatenated rule code. assemble runs
 * the two in that order and also hands back the procedure names.
 */
#include "rasm.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vcrasm {

// Help text for the statements and the pattern and action syntax that run, pattern and action
// accept.
const char* formatHelp() {
    return R"(Rule module source, one statement per line; '#' followed by a blank
(or ending the line) starts a comment.

  tracks N                    tracks the rules address (1..8)
  class NAME SYM...           class (numbered from 1 in order of declaration)
  ordered NAME SYM...         ordered class; member index = place in the list
  map NAME SYM...             map row; entry i is written for member index i
  mapwidth N                  map row length (default: the longest row)
  var NAME any                variable over every symbol
  var NAME class C            ... over class C;  var NAME ordered O: over O
  variables N                 raise the variable count to N
  proc NAME N                 name procedure slot N (for "call NAME")
  set N ... end               rules of set N, numbered in file order
    rule TYPE [OPT...] focus PAT... [left PAT...] [right PAT...] do ACT...
    group TYPE [skip=N left=N right=N]   members follow, up to "end";
      member [OPT...] focus ... do ...   the first member leads the group
                              (skip defaults to the number of the other members)
    end
    use A B                   type 99: read track A, write track B
    nop                       type 100: does nothing

TYPE is 1..16, 99, 100 or 101..116, 199. OPT: key=SYM (types 1-4),
key1=SYM key2=SYM (histogram keys, default: the key, then BND), left=N
right=N out=N (default: computed), skip=N.
The left context is written in reading order: nearest symbol first.

Symbols: a one-character token is itself; 'c' quotes any character;
\N decimal, \xHH hex; BND is the boundary 14; a..z is a range (classes).
Quote ( ) , | < # and ' when they are meant as symbols.

Pattern elements:
  SYM  literal           !S  not S (F2)        =S  S, never the boundary (F3)
  @C   in class (FC)     !@C not in class (FB)
  @@O  in ordered (FA)   !@@O not in ordered (F9)   &O  in ordered, remember index (F8)
  $V   bind or match variable (FD)   !$V  differs from variable (EA)
  ~*   skip a run of '~' (EC)        ...  to the end of the span (EB)
  >N   read track N (F1)  >>N (EF)   <  back to the previous track (F0)  << (EE)
  rep(MIN,MAX,TEST)       count positions passing one test (ED); MAX * = 220
  all(MIN,MAX,TESTS...)   count positions passing all tests (F4)
  lazy(MIN,MAX,TESTS...)  lazy repetition, contexts (F7)
  one(TESTS...)           one position passing all tests, focus (F7)
  opt(PAT...)             optional part, contexts (F5)
  alt(PAT... | PAT...)    alternatives, contexts (F6)
  TESTS are !S =S @C !@C @@O !@@O $V !$V >N >>N < <<.

Action elements:
  SYM written   pad (E9, first only)   fill (EC)   %M map row M (F8)
  $V binding    >N >>N < <<  switch the write track
  ok (FE 1)     stop (FE 2)   call P (FE k; P is a proc name or a number)
Names may also be given as numbers (@3, $40, %2).
)";
}

namespace {

// Class rows have one byte per symbol 14..175.
constexpr int kColumns = 162;

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every assembler error is an Error; run prefixes it with the line number.
[[noreturn]] void fail(const std::string& msg) { throw Error(msg); }

// Splits a line at blanks, tabs and carriage returns; ( ) , | are tokens of their own, a quoted
// 'c' stays whole inside a token even when c is a blank or punctuation, and # starts a comment
// only at the start of a token followed by a blank or the line end, so #3 and a#b are ordinary
// tokens.
std::vector<std::string> tokenize(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') { ++i; continue; }
        if (ch == '#' && (i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) break;
        if (ch == '(' || ch == ')' || ch == ',' || ch == '|') {
            out.emplace_back(1, ch);
            ++i;
            continue;
        }
        std::string tok;
        while (i < line.size()) {
            ch = line[i];
            if (ch == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
                tok.append(line, i, 3);
                i += 3;
                continue;
            }
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '(' || ch == ')' || ch == ',' ||
                ch == '|')
                break;
            tok += ch;
            ++i;
        }
        out.push_back(tok);
    }
    return out;
}

// strtol base 0 accepts decimal, 0x hex and leading-zero octal; requiring a leading digit rules
// out signs and blanks, and any trailing character makes the result false.
bool parseNumber(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 0);
    return *end == 0 && (std::isdigit(static_cast<unsigned char>(s[0])));
}

// As parseNumber, but limited to lo..hi, naming what in the error.
int number(const std::string& s, long lo, long hi, const char* what) {
    long v;
    if (!parseNumber(s, v) || v < lo || v > hi)
        fail(std::string("bad ") + what + " '" + s + "'");
    return int(v);
}

// Recognises the symbol forms: one character as its byte, a quoted 'c', BND as 14, and a backslash
// followed by a number; \x41 becomes 0x41 for parseNumber and gives 65.
bool trySymbol(const std::string& s, int& v) {
    if (s.size() == 1) { v = static_cast<unsigned char>(s[0]); return true; }
    if (s.size() == 3 && s[0] == '\'' && s[2] == '\'') { v = static_cast<unsigned char>(s[1]); return true; }
    if (s == "BND") { v = 14; return true; }
    if (s.size() > 1 && s[0] == '\\') {
        long n;
        std::string body = s.substr(1);
        if (body[0] == 'x' || body[0] == 'X') body = "0" + body;
        if (parseNumber(body, n) && n >= 0 && n <= 255) { v = int(n); return true; }
    }
    return false;
}

int symbol(const std::string& s) {
    int v;
    if (!trySymbol(s, v)) fail("bad symbol '" + s + "'");
    return v;
}

// Symbols from token from onward; a token with .. between two symbols is an inclusive range, so
// a..c gives 97, 98 and 99, and a descending range fails.
std::vector<int> symbolList(const std::vector<std::string>& toks, size_t from) {
    std::vector<int> out;
    for (size_t i = from; i < toks.size(); ++i) {
        const std::string& t = toks[i];
        size_t dots = t.find("..");
        if (t.size() > 2 && dots != std::string::npos && dots > 0 && dots + 2 < t.size()) {
            int a = symbol(t.substr(0, dots)), b = symbol(t.substr(dots + 2));
            if (a > b) fail("empty range '" + t + "'");
            for (int x = a; x <= b; ++x) out.push_back(x);
        } else {
            out.push_back(symbol(t));
        }
    }
    return out;
}

// One assembled rule; write puts the type byte before code, and the other fields become the rule's
// entries in the per-rule byte columns.
struct Rule {
    int type = 0;
    std::vector<uint8_t> code;  // from the byte after the type byte
    // left and right are context lengths, out the number of written positions, group the count of
    // further members behind a group leader; key1 and key2 start as the boundary 14.
    int left = 0, right = 0, out = 0, skip = 0, group = 0, key1 = 14, key2 = 14;
};

struct Assembler {
    int trackCount = 0;
    // -1 until a mapwidth statement; write then uses the longest row.
    int mapWidth = -1;
    // Lower bound on the variable count written; slots without a var are written as (0, 0).
    int variableFloor = 0;
    // Names map to 1-based declaration numbers, procNames to slot numbers; declaring a name again
    // rebinds it to the new entry.
    std::map<std::string, int> classNames, orderedNames, mapNames, varNames, procNames;
    // One kColumns row each; orderedIndex parallels ordered with each member's 1-based place in
    // its list.
    std::vector<std::vector<uint8_t>> classes, ordered, orderedIndex;
    std::vector<std::vector<int>> maps;
    // (kind, 0-based row) per variable: kind 0 for any, 4 for a class, 5 for an ordered class.
    std::vector<std::pair<uint8_t, uint8_t>> vars;
    std::vector<Rule> rules;
    // Set number to its first and last rule, both 1-based and inclusive; 0 while the set has no
    // rule.
    std::map<int, std::pair<int, int>> sets;

    // Parse state of one rule line.
    std::vector<std::string> toks;
    // Index of the next unread token in toks.
    size_t at = 0;

    // A declared name wins; otherwise the text is read as a number 0..255, so @3 means class 3
    // even without a name.
    int ref(const std::map<std::string, int>& names, const std::string& name, const char* what) {
        auto it = names.find(name);
        if (it != names.end()) return it->second;
        long v;
        if (parseNumber(name, v) && v >= 0 && v <= 255) return int(v);
        fail(std::string("unknown ") + what + " '" + name + "'");
    }

    bool atEnd() const { return at >= toks.size(); }
    const std::string& peek() const { return toks[at]; }
    bool isSection(const std::string& t) const {
        return t == "focus" || t == "left" || t == "right" || t == "do";
    }
    // Consumes the token t or fails.
    void expect(const char* t) {
        if (atEnd() || peek() != t) fail(std::string("expected '") + t + "'");
        ++at;
    }

    // A one-position test; returns false when the token is not one.
    bool test(const std::string& t, std::vector<uint8_t>& out) {
        auto two = [&](int code, int arg) {
            out.push_back(uint8_t(code));
            out.push_back(uint8_t(arg));
            return true;
        };
        if (t.rfind("!@@", 0) == 0 && t.size() > 3) return two(0xF9, ref(orderedNames, t.substr(3), "ordered class"));
        if (t.rfind("@@", 0) == 0 && t.size() > 2) return two(0xFA, ref(orderedNames, t.substr(2), "ordered class"));
        if (t.rfind("!@", 0) == 0 && t.size() > 2) return two(0xFB, ref(classNames, t.substr(2), "class"));
        if (t[0] == '@' && t.size() > 1) return two(0xFC, ref(classNames, t.substr(1), "class"));
        if (t.rfind("!$", 0) == 0 && t.size() > 2) return two(0xEA, ref(varNames, t.substr(2), "variable"));
        if (t[0] == '$' && t.size() > 1) return two(0xFD, ref(varNames, t.substr(1), "variable"));
        if (t[0] == '!' && t.size() > 1) return two(0xF2, symbol(t.substr(1)));
        if (t[0] == '=' && t.size() > 1) return two(0xF3, symbol(t.substr(1)));
        if (t.rfind(">>", 0) == 0 && t.size() > 2) return two(0xEF, number(t.substr(2), 0, 255, "track"));
        if (t[0] == '>' && t.size() > 1) return two(0xF1, number(t.substr(1), 0, 255, "track"));
        if (t == "<<") return two(0xEE, 0);
        if (t == "<") return two(0xF0, 0);
        return false;
    }

    // Least number of positions the tests consume (1; switches alone 0).
    int repeatBound(const std::string& t) {
        // * stands for 220; otherwise 0..255.
        if (t == "*") return 220;
        return number(t, 0, 255, "count");
    }

    // Pattern elements up to a section keyword, ')' or '|'. Returns the least
    // number of positions they consume.
    int pattern(std::vector<uint8_t>& out, bool inFocus) {
        int least = 0;
        while (!atEnd() && !isSection(peek()) && peek() != ")" && peek() != "|") {
            std::string t = toks[at++];
            // A name is a construct only when ( follows directly; without it rep, all, lazy, one,
            // opt and alt are ordinary tokens.
            bool call = !atEnd() && peek() == "(";
            if (call && (t == "rep" || t == "all" || t == "lazy")) {
                ++at;
                // toks.at throws out_of_range when the line ends early; run reports that as a
                // missing operand.
                int mn = repeatBound(toks.at(at++));
                expect(",");
                int mx = repeatBound(toks.at(at++));
                expect(",");
                uint8_t code = t == "rep" ? 0xED : t == "all" ? 0xF4 : 0xF7;
                out.push_back(code);
                out.push_back(uint8_t(mn));
                out.push_back(uint8_t(mx));
                // rep takes exactly one test and closes with ED; all and lazy take any number of
                // tests and close with their own opcode: rep(2,*,@C) gives ED 2 220 FC c ED, with
                // c the class number.
                if (t == "rep") {
                    if (atEnd() || !test(toks[at++], out)) fail("rep needs one test");
                    out.push_back(0xED);
                } else {
                    while (!atEnd() && peek() != ")")
                        if (!test(toks[at++], out)) fail("bad group test '" + toks[at - 1] + "'");
                    out.push_back(code);
                }
                expect(")");
                // Only the minimum counts toward the least length.
                least += mn;
            } else if (call && t == "one") {
                // one is F7 without bounds, its tests, then F7, and takes one position.
                ++at;
                out.push_back(0xF7);
                while (!atEnd() && peek() != ")")
                    if (!test(toks[at++], out)) fail("bad group test '" + toks[at - 1] + "'");
                out.push_back(0xF7);
                expect(")");
                least += 1;
            } else if (call && t == "opt") {
                ++at;
                // opt is bracketed by F5 1 and F5 0 and adds nothing to least, since it may match
                // nothing.
                out.push_back(0xF5);
                out.push_back(1);
                pattern(out, inFocus);
                out.push_back(0xF5);
                out.push_back(0);
                expect(")");
            } else if (call && t == "alt") {
                ++at;
                // Alternatives are numbered from 1 in F6 k markers and closed by F6 0; least takes
                // the shortest alternative.
                int k = 1, best = INT_MAX;
                for (;;) {
                    out.push_back(0xF6);
                    out.push_back(uint8_t(k++));
                    best = std::min(best, pattern(out, inFocus));
                    if (!atEnd() && peek() == "|") { ++at; continue; }
                    break;
                }
                out.push_back(0xF6);
                out.push_back(0);
                expect(")");
                least += best;
            } else if (t == "(" || t == ",") {
                fail("stray '" + t + "' (quote it to mean the symbol)");
            } else if (t == "<") {
                out.push_back(0xF0);
                out.push_back(0);
            } else if (t == "~*") {
                out.push_back(0xEC);
            } else if (t == "...") {
                out.push_back(0xEB);
            } else if (t == "&" || t.size() == 1 || trySymbolOnly(t)) {
                int v = symbol(t);
                out.push_back(uint8_t(v));
                if (v != 14) least += 1;  // the boundary lies outside the span
            } else if (t[0] == '&') {
                // &O emits F8 with the ordered class number and takes one position.
                out.push_back(0xF8);
                out.push_back(uint8_t(ref(orderedNames, t.substr(1), "ordered class")));
                least += 1;
            } else {
                size_t before = out.size();
                if (!test(t, out)) fail("bad pattern element '" + t + "'");
                uint8_t code = out[before];
                // Track switches move no position, so they add nothing to least.
                bool sw = code == 0xEE || code == 0xEF || code == 0xF0 || code == 0xF1;
                if (!sw) least += 1;
            }
        }
        return least;
    }

    // Symbol forms longer than one character that pattern hands to symbol as literals.
    bool trySymbolOnly(const std::string& t) {
        int v;
        return (t.size() == 3 && t[0] == '\'') || t == "BND" || (t[0] == '\\' && trySymbol(t, v));
    }

    // Returns the number of positions written (pad positions not counted).
    int action(std::vector<uint8_t>& out) {
        int count = 0;
        // first turns false after the first element of any kind, so pad is accepted only in front.
        bool first = true;
        while (!atEnd()) {
            std::string t = toks[at++];
            if (t == "pad") {
                if (!first) fail("pad must come first");
                out.push_back(0xE9);
            } else if (t == "fill") {
                out.push_back(0xEC);
            } else if (t == "ok" || t == "stop") {
                out.push_back(0xFE);
                out.push_back(t == "ok" ? 1 : 2);
            } else if (t == "call") {
                if (atEnd()) fail("call needs a procedure");
                out.push_back(0xFE);
                // Named procedure slots are 3..255, so they never meet ok (1) or stop (2).
                out.push_back(uint8_t(ref(procNames, toks[at++], "procedure")));
            } else if (t.size() > 1 && t[0] == '%') {
                out.push_back(0xF8);
                out.push_back(uint8_t(ref(mapNames, t.substr(1), "map")));
                // Map rows, bindings and symbols each fill one output position; pad, fill, ok,
                // stop, call and track switches don't count.
                ++count;
            } else if (t.size() > 1 && t[0] == '$') {
                out.push_back(0xFD);
                out.push_back(uint8_t(ref(varNames, t.substr(1), "variable")));
                ++count;
            } else if (t == "<" || t == "<<" || (t[0] == '>' && t.size() > 1)) {
                test(t, out);  // switches keep the output position
            } else {
                out.push_back(uint8_t(symbol(t)));
                ++count;
            }
            first = false;
        }
        return count;
    }

    // Reads name=value options up to the first section keyword; key is accepted only for keyed
    // types, and each Given flag tells the caller that a value was set by hand.
    void options(Rule& r, bool keyed, int& key, bool& outGiven, bool& leftGiven, bool& rightGiven,
                 bool& key1Given) {
        while (!atEnd() && !isSection(peek())) {
            const std::string& t = toks[at++];
            size_t eq = t.find('=');
            if (eq == std::string::npos || eq == 0) fail("bad option '" + t + "'");
            std::string name = t.substr(0, eq), value = t.substr(eq + 1);
            if (name == "key" && keyed) key = symbol(value);
            else if (name == "key1") { r.key1 = symbol(value); key1Given = true; }
            else if (name == "key2") r.key2 = symbol(value);
            else if (name == "left") { r.left = number(value, 0, 255, "length"); leftGiven = true; }
            else if (name == "right") { r.right = number(value, 0, 255, "length"); rightGiven = true; }
            else if (name == "out") { r.out = number(value, 0, 255, "length"); outGiven = true; }
            else if (name == "skip") r.skip = number(value, 0, 255, "skip");
            else fail("unknown option '" + name + "'");
        }
    }

    // Parses the rest of a rule or member line into code laid out as [key] focus FF left FF right
    // FF action FF; rule 1 key=a focus a b do c yields a a b FF FF FF c FF with left 0, right 0
    // and out 1. left must precede right, and either may be absent, leaving an empty part.
    Rule ruleLine(int type, bool keyed) {
        Rule r;
        r.type = type;
        int key = -1;
        bool outGiven = false, leftGiven = false, rightGiven = false, key1Given = false;
        options(r, keyed, key, outGiven, leftGiven, rightGiven, key1Given);
        if (keyed) {
            if (key < 0) fail("types 1 to 4 need key=SYM");
            r.code.push_back(uint8_t(key));
            // key1 defaults to the rule's key; key2 stays the boundary.
            if (!key1Given) r.key1 = key;
        }
        expect("focus");
        pattern(r.code, true);
        r.code.push_back(0xFF);
        int left = 0, right = 0;
        std::vector<uint8_t> leftCode, rightCode, act;
        if (!atEnd() && peek() == "left") { ++at; left = pattern(leftCode, false); }
        if (!atEnd() && peek() == "right") { ++at; right = pattern(rightCode, false); }
        expect("do");
        int out = action(act);
        if (!atEnd()) fail("unexpected '" + peek() + "'");
        for (auto* part : {&leftCode, &rightCode, &act}) {
            r.code.insert(r.code.end(), part->begin(), part->end());
            r.code.push_back(0xFF);
        }
        // Computed lengths are the least positions the context patterns consume and the position
        // count from action.
        if (!leftGiven) r.left = left;
        if (!rightGiven) r.right = right;
        if (!outGiven) r.out = out;
        return r;
    }

    // Parses the whole text, one statement per line; currentSet and groupLeader track the open set
    // and group, and errors carry the line number.
    void run(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        int lineNo = 0;
        int currentSet = -1;
        // Index in rules of the open group's first member, -1 when no group is open.
        int groupLeader = -1;
        Rule groupOpts;
        bool groupLeftGiven = false, groupRightGiven = false, groupSkipGiven = false;
        try {
            while (std::getline(in, line)) {
                ++lineNo;
                toks = tokenize(line);
                at = 0;
                if (toks.empty()) continue;
                const std::string kw = toks[at++];
                if (kw == "tracks") {
                    // toks.at throws out_of_range when the operand is missing.
                    trackCount = number(toks.at(at), 1, 8, "track count");
                } else if (kw == "class" || kw == "ordered") {
                    if (toks.size() < 2) fail("class needs a name");
                    // A duplicated member keeps 1 in the row and takes its last place in index.
                    std::vector<int> members = symbolList(toks, 2);
                    std::vector<uint8_t> row(kColumns, 0), index(kColumns, 0);
                    int n = 0;
                    for (int s : members) {
                        // Rows are indexed by symbol - 14, so only 14..175 fit.
                        if (s < 14 || s >= 14 + kColumns) fail("class member outside 14..175");
                        row[s - 14] = 1;
                        index[s - 14] = uint8_t(++n);
                    }
                    if (kw == "class") {
                        classes.push_back(row);
                        classNames[toks[1]] = int(classes.size());
                    } else {
                        ordered.push_back(row);
                        orderedIndex.push_back(index);
                        orderedNames[toks[1]] = int(ordered.size());
                    }
                } else if (kw == "map") {
                    if (toks.size() < 2) fail("map needs a name");
                    // Map entries may be any symbol 0..255; write pads or cuts each row to the map
                    // width.
                    maps.push_back(symbolList(toks, 2));
                    mapNames[toks[1]] = int(maps.size());
                } else if (kw == "mapwidth") {
                    mapWidth = number(toks.at(at), 1, 65535, "map width");
                } else if (kw == "variables") {
                    variableFloor = number(toks.at(at), 0, 65535, "variable count");
                } else if (kw == "var") {
                    if (toks.size() < 3) fail("var needs a name and a range");
                    uint8_t kind = 0, row = 0;
                    if (toks[2] == "class" && toks.size() == 4) {
                        kind = 4;
                        // Rows are stored 0-based while class names resolve to 1-based numbers.
                        row = uint8_t(ref(classNames, toks[3], "class") - 1);
                    } else if (toks[2] == "ordered" && toks.size() == 4) {
                        kind = 5;
                        row = uint8_t(ref(orderedNames, toks[3], "ordered class") - 1);
                    } else if (toks[2] != "any" || toks.size() != 3) {
                        fail("var ranges are: any, class C, ordered O");
                    }
                    vars.emplace_back(kind, row);
                    varNames[toks[1]] = int(vars.size());
                } else if (kw == "proc") {
                    if (toks.size() != 3) fail("proc needs a name and a slot");
                    // Slots 1 and 2 belong to ok and stop.
                    procNames[toks[1]] = number(toks[2], 3, 255, "procedure slot");
                } else if (kw == "set") {
                    if (currentSet >= 0) fail("set inside a set");
                    // Set numbers run 1..65535; write emits a range for every number up to the
                    // highest one.
                    currentSet = number(toks.at(at), 1, 65535, "set number");
                    if (sets.count(currentSet)) fail("set declared twice");
                    sets[currentSet] = {0, 0};
                } else if (kw == "end") {
                    // end closes the innermost open block: a group first, otherwise the set.
                    if (groupLeader >= 0) {
                        int members = int(rules.size()) - groupLeader;
                        if (members < 1) fail("empty group");
                        // The group's size is one byte of the module file.
                        if (members > 256) fail("a group holds at most 256 members");
                        Rule& lead = rules[size_t(groupLeader)];
                        // The leader was parsed as a member of type 5 and takes the group's type
                        // here; group counts the members after it.
                        lead.type = groupOpts.type;
                        lead.group = members - 1;
                        // By default a group that applied skips just its own members.
                        lead.skip = groupSkipGiven ? groupOpts.skip : members - 1;
                        // Unless given, the group's contexts are the shortest over all its
                        // members, leader included.
                        int l = INT_MAX, r = INT_MAX;
                        for (size_t i = size_t(groupLeader); i < rules.size(); ++i) {
                            l = std::min(l, rules[i].left);
                            r = std::min(r, rules[i].right);
                        }
                        lead.left = groupLeftGiven ? groupOpts.left : l;
                        lead.right = groupRightGiven ? groupOpts.right : r;
                        groupLeader = -1;
                    } else if (currentSet >= 0) {
                        currentSet = -1;
                    } else {
                        fail("'end' without a set");
                    }
                } else if (kw == "group") {
                    if (currentSet < 0 || groupLeader >= 0) fail("group outside a set");
                    // A fresh record per group, so options don't carry over from an earlier group.
                    groupOpts = Rule{};
                    groupOpts.type = number(toks.at(at++), 0, 255, "rule type");
                    int key = -1;
                    bool o = false, k1 = false;
                    groupLeftGiven = groupRightGiven = false;
                    options(groupOpts, false, key, o, groupLeftGiven, groupRightGiven, k1);
                    // options reports no flag for skip, so its presence is found in the raw line.
                    groupSkipGiven = line.find("skip=") != std::string::npos;
                    if (!atEnd()) fail("unexpected '" + peek() + "'");
                    groupLeader = int(rules.size());
                } else if (kw == "rule" || kw == "member" || kw == "use" || kw == "nop") {
                    if (currentSet < 0) fail("rule outside a set");
                    // Inside a group only member lines are allowed, and member lines only there.
                    if ((kw == "member") != (groupLeader >= 0))
                        fail(kw == "member" ? "member outside a group" : "use 'member' inside a group");
                    Rule r;
                    if (kw == "use") {
                        r.type = 99;
                        // The two track numbers followed by four FF terminators, the shape of a
                        // rule with empty parts.
                        r.code = {uint8_t(number(toks.at(1), 0, 255, "track")),
                                  uint8_t(number(toks.at(2), 0, 255, "track")), 0xFF, 0xFF, 0xFF, 0xFF};
                    } else if (kw == "nop") {
                        r.type = 100;
                        r.code = {0xFF, 0xFF, 0xFF, 0xFF};
                    } else if (kw == "member") {
                        r = ruleLine(5, false);
                    } else {
                        int type = number(toks.at(at++), 0, 255, "rule type");
                        // Types above 100 are keyed like their base type, so 101..104 need key= as
                        // well.
                        int base = type > 100 ? type - 100 : type;
                        r = ruleLine(type, base >= 1 && base <= 4);
                    }
                    rules.push_back(r);
                    auto& range = sets[currentSet];
                    // Rules are numbered globally from 1, so a set is the contiguous range of
                    // rules its lines added.
                    if (range.first == 0) range.first = int(rules.size());
                    range.second = int(rules.size());
                } else {
                    fail("unknown statement '" + kw + "'");
                }
            }
            if (groupLeader >= 0 || currentSet >= 0) fail("missing 'end'");
            if (trackCount == 0) fail("no 'tracks' statement");
            // Rule counts and indices are written as 16-bit values.
            if (rules.size() > 65535) fail("too many rules");
        } catch (const std::out_of_range&) {
            // out_of_range comes from toks.at when an operand is missing.
            throw Error("line " + std::to_string(lineNo) + ": missing operand");
        } catch (const Error& e) {
            // An error that already carries a line prefix is passed on unchanged.
            if (std::strncmp(e.what(), "line ", 5) == 0) throw;
            throw Error("line " + std::to_string(lineNo) + ": " + e.what());
        }
    }

    // Lays out the module little-endian: header counts, first and last rule of each set, class,
    // ordered and index rows, map rows, variables, code offsets, seven per-rule byte columns, then
    // the code.
    std::vector<uint8_t> write() const {
        std::vector<uint8_t> b;
        auto u16 = [&](int v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
        int width = mapWidth;
        if (width < 0) {
            // Without mapwidth the width is the longest row, at least 1 when any map exists and 0
            // when none does.
            width = maps.empty() ? 0 : 1;
            for (auto& row : maps) width = std::max<int>(width, int(row.size()));
        }
        // The set count is the highest set number, so every set 1..setCount gets a slot.
        int setCount = sets.empty() ? 0 : sets.rbegin()->first;
        std::vector<uint8_t> code;
        std::vector<uint32_t> offsets;
        for (const Rule& r : rules) {
            code.push_back(uint8_t(r.type));
            // Offsets point past the type byte, at the rule's own code: the first rule's offset is
            // 1.
            offsets.push_back(uint32_t(code.size()));
            code.insert(code.end(), r.code.begin(), r.code.end());
        }
        b.insert(b.end(), {'V', 'C', 'R', 'M'});
        u16(1);
        u16(trackCount);
        u16(int(rules.size()));
        u16(std::max<int>(int(vars.size()), variableFloor));
        u16(setCount);
        u16(int(classes.size()));
        u16(int(ordered.size()));
        u16(int(maps.size()));
        u32(uint32_t(width));
        u32(uint32_t(code.size()));
        // Set numbers never declared get 0 and 0.
        for (int s = 1; s <= setCount; ++s) u16(sets.count(s) ? sets.at(s).first : 0);
        for (int s = 1; s <= setCount; ++s) u16(sets.count(s) ? sets.at(s).second : 0);
        for (auto& row : classes) b.insert(b.end(), row.begin(), row.end());
        for (auto& row : ordered) b.insert(b.end(), row.begin(), row.end());
        for (auto& row : orderedIndex) b.insert(b.end(), row.begin(), row.end());
        for (auto& row : maps)
            for (int i = 0; i < width; ++i) b.push_back(i < int(row.size()) ? uint8_t(row[size_t(i)]) : 0);
        int varCount = std::max<int>(int(vars.size()), variableFloor);
        for (int i = 0; i < varCount; ++i) {
            auto v = i < int(vars.size()) ? vars[size_t(i)] : std::pair<uint8_t, uint8_t>{0, 0};
            b.push_back(v.first);
            b.push_back(v.second);
        }
        for (uint32_t off : offsets) u32(off);
        // Column-major: all rules' left values, then all right values, and so on through key2;
        // each value is cut to its low byte.
        for (auto field : {&Rule::left, &Rule::right, &Rule::out, &Rule::skip, &Rule::group,
                           &Rule::key1, &Rule::key2})
            for (const Rule& r : rules) b.push_back(uint8_t(r.*field));
        b.insert(b.end(), code.begin(), code.end());
        return b;
    }
};

}  // namespace

// Returns the module bytes and procedure names on success; on an Error the message goes to error
// and ok stays false.
Result assemble(const std::string& text) {
    Result res;
    Assembler a;
    try {
        a.run(text);
        res.bytes = a.write();
        res.procs = a.procNames;
        res.ok = true;
    } catch (const Error& e) {
        res.error = e.what();
    }
    return res;
}

}  // namespace vcrasm
