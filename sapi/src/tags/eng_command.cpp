/*
 * Translates one parameter of inline engine commands into escape sequences, where each command
 * starts with the command character and a letter and is rewritten as an escape byte, the command
 * name and its value. CEngCommandTable owns one row object per command. ParseCommand picks the row
 * by letter, and that row's Parse reads the name, the value and the comma after it, writing into
 * an EscWriter. Convert walks the parameter command by command, parsing each into a heap scratch
 * buffer and joining the results with spaces. The accepting_ flag set by an engine tag persists
 * between Convert calls, so untagged parameters follow the last tag seen.
 */
#include "sapi/eng_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/heap.h"

namespace sapi {

namespace {

// Written before every command's output; bracket commands also write it before their closing copy.
constexpr char kEsc = '\x1b';
// The identifier of this engine and the colon that ends it.
constexpr std::string_view kEngineTag = "{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}:";

// The cast to unsigned char keeps negative char values out of toupper, where they are undefined.
char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// Case-insensitive prefix test that never reads past end; an empty s matches any text, even text
// that is already at end.
bool startsWithNoCase(const char* text, const char* end, std::string_view s) {
    if (size_t(end - text) < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (upper(text[i]) != upper(s[i])) return false;
    return true;
}

// A command ends at a comma, which is skipped, or at the end of the text.
const char* afterSeparator(const char* p, const char* end) {
    if (p == end) return p;
    // Any other character after a value returns nullptr, which every Parse passes on as failure,
    // so stray text after a value rejects the command.
    return *p == ',' ? p + 1 : nullptr;
}

}  // namespace

bool EscWriter::add(std::string_view s) {
    // One byte is kept for the terminator: with cap_ 4 and len_ 1, a two-byte string fits but a
    // three-byte one is refused, and nothing is written on refusal.
    if (!buf_ || len_ + s.size() >= cap_) return false;
    if (!s.empty()) memcpy(buf_ + len_, s.data(), s.size());
    len_ += s.size();
    buf_[len_] = 0;
    return true;
}

CEngCommand::CEngCommand(std::string_view name) : name_(name.substr(0, 19)) {}

// The base version reports failure for any text.
const char* CEngCommand::Parse(const char*, const char*, EscWriter&) const { return nullptr; }

// Callers pass the text after the command character; the name is matched case-insensitively.
const char* CEngCommand::afterName(const char* text, const char* end) const {
    return startsWithNoCase(text, end, name_) ? text + name_.size() : nullptr;
}

CEngRangeCommand::CEngRangeCommand(std::string_view name, uint32_t minimum, uint32_t maximum)
    : CEngCommand(name), min_(minimum), max_(maximum) {}

// For the text V5,rest the name V matches, the digits are 5, 5 lies in [1,9], ESC V 5 is written
// and the result points at rest.
const char* CEngRangeCommand::Parse(const char* text, const char* end, EscWriter& out) const {
    const char* p = afterName(text, end);
    if (!p) return nullptr;
    const char* stop = std::find(p, end, ',');
    std::string_view digits(p, size_t(stop - p));
    // Only the exact decimal form: no sign, blank, fraction or leading zero.
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return nullptr;
    // Ten digits at most keep value below 10^10, so the 64-bit sum cannot overflow before the
    // range check.
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return nullptr;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < min_ || value > max_) return nullptr;
    // The digits are written as typed, not re-formatted.
    if (!out.add(kEsc) || !out.add(name_) || !out.add(digits)) return nullptr;
    return afterSeparator(stop, end);
}

CEngListCommand::CEngListCommand(std::string_view name,
                                 std::initializer_list<std::string_view> values)
    : CEngCommand(name) {
    for (auto v : values) values_.emplace_back(v);
    valuesUsed_ = values_.size();
}

CEngListCommand::CEngListCommand(std::string_view name, size_t prefixCount, size_t valueCount)
    : CEngCommand(name), prefixes_(prefixCount), values_(valueCount) {}

// Fills the slots sized by the counting constructor; returns false once all prefixCount slots are
// set.
bool CEngListCommand::AddPrefix(std::string_view s) {
    if (prefixesUsed_ == prefixes_.size()) return false;
    prefixes_[prefixesUsed_++] = s;
    return true;
}

bool CEngListCommand::AddValue(std::string_view s) {
    if (valuesUsed_ == values_.size()) return false;
    values_[valuesUsed_++] = s;
    return true;
}

// The first listed string that prefixes the text wins, so list order decides between entries that
// share a start.
const std::string* CEngListCommand::match(const std::vector<std::string>& list, size_t used,
                                          const char* text, const char* end) {
    for (size_t i = 0; i < used; ++i)
        if (startsWithNoCase(text, end, list[i])) return &list[i];
    return nullptr;
}

// A prefix is required when any are registered, and a value likewise; with neither, as for F, the
// name alone must be followed by a comma or the end. For the gender S row, Sm5 writes ESC S m 5.
const char* CEngListCommand::Parse(const char* text, const char* end, EscWriter& out) const {
    const char* p = afterName(text, end);
    if (!p) return nullptr;
    const std::string* prefix = nullptr;
    if (prefixesUsed_) {
        prefix = match(prefixes_, prefixesUsed_, p, end);
        if (!prefix) return nullptr;
        p += prefix->size();
    }
    const std::string* value = nullptr;
    if (valuesUsed_) {
        value = match(values_, valuesUsed_, p, end);
        if (!value) return nullptr;
        p += value->size();
    }
    // Nothing is written unless the separator check passes.
    const char* next = afterSeparator(p, end);
    if (!next) return nullptr;
    if (!out.add(kEsc) || !out.add(name_)) return nullptr;
    if (prefix && !out.add(*prefix)) return nullptr;
    if (value && !out.add(*value)) return nullptr;
    return next;
}

CEngBracketCommand::CEngBracketCommand(std::string_view name, char commandChar,
                                       std::initializer_list<std::string_view> values)
    : CEngListCommand(name, values), commandChar_(commandChar) {}

// With commandChar #, the text /+ab#/+ writes ESC / + ab ESC / + and parsing goes on after the
// closing #/+; without that closing token the command fails.
const char* CEngBracketCommand::Parse(const char* text, const char* end, EscWriter& out) const {
    const char* p = afterName(text, end);
    if (!p) return nullptr;
    // The empty value (when listed) matches anything, so it comes last.
    const std::string* value = match(values_, valuesUsed_, p, end);
    if (!value) return nullptr;
    p += value->size();
    std::string token(1, commandChar_);
    token += name_;
    token += *value;
    // Only within the parameter: the text after it belongs to the caller.
    const char* close = std::search(p, end, token.begin(), token.end());
    if (close == end) return nullptr;
    if (!out.add(kEsc) || !out.add(name_) || !out.add(*value) ||
        !out.add(std::string_view(p, size_t(close - p))) || !out.add(kEsc) ||
        !out.add(name_) || !out.add(*value))
        return nullptr;
    return afterSeparator(close + token.size(), end);
}

namespace {
// Where the two S rows sit in the table.
constexpr size_t kSpeakerRange = 3, kSpeakerGender = 18;
}  // namespace

CEngCommandTable::CEngCommandTable(char commandChar, plat::PrivateHeap* heap)
    : commandChar_(commandChar), heap_(heap) {
    // Row order matters: ParseCommand takes the first row whose name starts with the letter, and
    // kSpeakerRange, kSpeakerGender and the index 9 cast below point at fixed rows. This row takes
    // a prefix m or f and then a digit from 1 to 9.
    auto gender = new CEngListCommand("S", 2, 9);
    gender->AddPrefix("m");
    gender->AddPrefix("f");
    for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) gender->AddValue(d);
    commands_ = {
        new CEngRangeCommand("V", 1, 9),
        new CEngRangeCommand("I", 1, 9),
        new CEngRangeCommand("R", 1, 9),
        new CEngRangeCommand("S", 1, 9),
        new CEngRangeCommand("M", 0, 3),
        new CEngRangeCommand("W", 0, 9),
        new CEngListCommand("F", {}),
        new CEngListCommand("@", {"N", "J", "A", "V", "R", "@"}),
        new CEngRangeCommand("B", 0, 9),
        new CEngListCommand("T", 0, 16),
        new CEngRangeCommand("P", 1, 9),
        new CEngRangeCommand("H", 1, 10000000),
        new CEngListCommand("\"", {}),
        new CEngListCommand("C", {}),
        new CEngListCommand("E", {}),
        new CEngBracketCommand("/", commandChar, {"+", "~", ""}),
        new CEngRangeCommand("N", 1, 2147483648u),
        new CEngListCommand("%", {"text", "email"}),
        gender,
    };
    // The hexadecimal digits are more than the six values of the short form.
    auto* hex = static_cast<CEngListCommand*>(commands_[9]);
    for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D",
                          "E", "F"})
        hex->AddValue(d);
}

CEngCommandTable::~CEngCommandTable() {
    // Each row was made with new in the constructor; heap_ is not used for them.
    for (auto* c : commands_) delete c;
}

const char* CEngCommandTable::ParseCommand(const char* text, const char* end,
                                           EscWriter& out) const {
    if (end - text < 2 || *text != commandChar_) return nullptr;
    const char letter = upper(text[1]);
    const CEngCommand* cmd = nullptr;
    // S is the only letter with two rows: Sm3 or sF3 goes to the gender row, S5 to the range row.
    if (letter == 'S') {
        const bool gender = end - text > 2 && std::strchr("mfMF", text[2]) != nullptr;
        cmd = commands_[gender ? kSpeakerGender : kSpeakerRange];
    } else {
        // Other letters take the first row whose name begins with the same uppercase letter.
        for (auto* c : commands_)
            if (upper(c->name()[0]) == letter) {
                cmd = c;
                break;
            }
    }
    if (!cmd) return nullptr;
    // Row parsers see the text after the command character.
    const char* next = cmd->Parse(text + 1, end, out);
    // A semicolon right after a command's trailing comma is also consumed.
    if (next && next != end && *next == ';') ++next;
    return next;
}

// Returns 0 when the parameter is dropped, or when every command parses and fits. On any failure
// the output is emptied and -1 is returned. Output may be null.
int32_t CEngCommandTable::Convert(std::string_view param, char* output, size_t capacity) {
    if (output && capacity) output[0] = 0;
    const char* p = param.data();
    const char* const end = p + param.size();
    if (p != end && *p == '{') {
        if (!startsWithNoCase(p, end, kEngineTag)) {
            // Another engine's commands are not ours to judge: dropped.
            accepting_ = 0;
            return 0;
        }
        accepting_ = 1;
        p += kEngineTag.size();
    } else if (!accepting_) {
        return 0;
    }
    if (!heap_) return -1;
    EscWriter result(output, output ? capacity : 0);
    // The loop parses at least once, so while accepting, an empty parameter or one holding only
    // the tag fails.
    do {
        const size_t rest = size_t(end - p);
        // Each command gets a fresh scratch buffer the length of the remaining text plus one; it
        // is freed before the next command or the failure return.
        char* work = static_cast<char*>(heap_->alloc(rest + 1));
        if (!work) return -1;
        EscWriter esc(work, rest + 1);
        const char* next = ParseCommand(p, end, esc);
        bool ok = next != nullptr;
        // With no output, as from IsValid, commands are only parsed, so validation still needs a
        // heap. Results after the first are preceded by a space.
        if (ok && output)
            ok = (result.size() == 0 || result.add(' ')) && result.add(esc.view());
        heap_->free(work);
        if (!ok) {
            if (output && capacity) output[0] = 0;
            return -1;
        }
        p = next;
    } while (p != end);
    return 0;
}

int32_t CEngCommandTable::IsValid(std::string_view param) {
    // Convert updates accepting_ here too, so an engine tag checked through IsValid changes how
    // later parameters are handled.
    return Convert(param, nullptr, 0) == 0 ? 1 : 0;
}

}  // namespace sapi
