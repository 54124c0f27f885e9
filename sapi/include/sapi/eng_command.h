#pragma once
// The \Eng tag: an optional engine id, then commands (a command character and
// a letter each) that are looked up in a fixed table and turned into the
// preprocessor's escape sequences.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class PrivateHeap;
}

namespace sapi {

// Collects one escape in a caller's buffer; every addition must leave room
// for the terminating 0, or it is refused and nothing is written.
class EscWriter {
public:
    EscWriter(char* buf, size_t cap) : buf_(buf), cap_(cap) {
        if (buf_ && cap_) buf_[0] = 0;
    }
    bool add(std::string_view s);
    bool add(char c) { return add(std::string_view(&c, 1)); }
    size_t size() const { return len_; }
    std::string_view view() const { return {buf_, len_}; }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

class CEngCommand {
public:
    explicit CEngCommand(std::string_view name);
    virtual ~CEngCommand() = default;
    CEngCommand(const CEngCommand&) = delete;
    CEngCommand& operator=(const CEngCommand&) = delete;

    // `text` starts at the command's letters (after the command character)
    // and `end` bounds it. Writes the escape and answers the position after
    // the command and its separating comma; null when it does not parse.
    virtual const char* Parse(const char* text, const char* end, EscWriter& out) const;

    const std::string& name() const { return name_; }

protected:
    // The position after the name when `text` begins with it (any case).
    const char* afterName(const char* text, const char* end) const;

    std::string name_;
};

class CEngRangeCommand : public CEngCommand {
public:
    CEngRangeCommand(std::string_view name, uint32_t minimum, uint32_t maximum);
    const char* Parse(const char* text, const char* end, EscWriter& out) const override;

private:
    uint32_t min_, max_;
};

class CEngListCommand : public CEngCommand {
public:
    // All values in the value list (up to six), no prefixes.
    CEngListCommand(std::string_view name, std::initializer_list<std::string_view> values);
    // Empty lists of the given sizes, filled by AddPrefix/AddValue.
    CEngListCommand(std::string_view name, size_t prefixCount, size_t valueCount);
    // Fill the first free slot; false when the list is full.
    bool AddPrefix(std::string_view s);
    bool AddValue(std::string_view s);

    const char* Parse(const char* text, const char* end, EscWriter& out) const override;

protected:
    // The first entry of `list` that `text` begins with (any case), or null.
    static const std::string* match(const std::vector<std::string>& list, size_t used,
                                    const char* text, const char* end);

    std::vector<std::string> prefixes_, values_;
    size_t prefixesUsed_ = 0, valuesUsed_ = 0;
};

class CEngBracketCommand : public CEngListCommand {
public:
    CEngBracketCommand(std::string_view name, char commandChar,
                       std::initializer_list<std::string_view> values);
    const char* Parse(const char* text, const char* end, EscWriter& out) const override;

private:
    char commandChar_;
};

class CEngCommandTable {
public:
    // `heap` holds the work strings; without one every conversion fails.
    CEngCommandTable(char commandChar, plat::PrivateHeap* heap);
    ~CEngCommandTable();
    CEngCommandTable(const CEngCommandTable&) = delete;
    CEngCommandTable& operator=(const CEngCommandTable&) = delete;

    // Rewrites a \Eng parameter into escapes separated by blanks, 0-terminated
    // in `output` (which may be null). 0 on success (also when the parameter
    // is dropped for naming another engine: the output is then empty), -1
    // when a command does not parse or the output would reach `capacity`.
    int32_t Convert(std::string_view param, char* output, size_t capacity);
    // 1 when Convert without an output would answer 0; updates the accepting
    // flag the same way.
    int32_t IsValid(std::string_view param);
    // One command at `text` (which begins with the command character); the
    // position after it and one skipped ";", or null.
    const char* ParseCommand(const char* text, const char* end, EscWriter& out) const;

    int32_t accepting() const { return accepting_; }

private:
    int32_t accepting_ = 1;
    char commandChar_;
    std::vector<CEngCommand*> commands_;
    plat::PrivateHeap* heap_;
};

}  // namespace sapi
