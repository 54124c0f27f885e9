#pragma once
// Scanner of MultiTrackText: cuts the text into the parser's tokens and
// keeps the column bookkeeping (which column a value belongs to, the
// nesting depth, each track-list entry's value syntax and default).
#include <cstddef>
#include <cstdint>
#include <string>

// Alphabet codes of a column; each is also the start condition in which
// the column's values are read.
enum : int32_t {
    ALPHA_NONE = 0,
    ALPHA_ASCII = 5,
    ALPHA_NUMBER = 6,
    ALPHA_HT = 7,
    ALPHA_HTP = 8,
    ALPHA_TTS = 9,
};

struct ColumnDescriptor {
    std::string name;
    int32_t alphabet = ALPHA_NONE;
    std::string defaultValue;
    bool special = false;
};

class CTrackScanner {
public:
    static constexpr int32_t kMaxColumns = 64;
    static constexpr int32_t kMaxDepth = 127;

    virtual ~CTrackScanner() = default;

    // Next token; its value (WORD, TEXT and the special values) is a
    // malloc'd copy the parser frees. 0 ends the input, -1 and -2 are errors.
    int yylex(char** value);

    int32_t depth() const { return depth_; }
    int32_t column() const { return current_[depth_]; }
    int32_t lastEntry() const { return lastEntry_; }
    bool defaultReading() const { return defaultReading_; }
    const ColumnDescriptor& descriptor(int32_t i) const { return descriptors_[i]; }

protected:
    void resetScanner(bool headerOnly, const char* text, size_t length);
    // Ends the current parse with a failure; the process goes on.
    virtual void scannerError(const char* message);
    // A group opened at `depth`.
    virtual void groupOpened(int32_t depth) { (void)depth; }
    bool scannerFailed() const { return scannerFailed_; }

private:
    static constexpr int kAgain = -100;  // nothing delivered, scan on

    int lex(std::string* text);
    int lexHeader(unsigned char c, std::string* text);
    int lexTrackList(unsigned char c, std::string* text);
    int lexColumn(unsigned char c, std::string* text);
    int token(int code, size_t length);
    int value(int code, size_t length, std::string* text, bool special);
    int fail(int code);
    int startOf(int32_t column) const;
    int openGroup();
    int closeGroup();
    int nextColumn();
    int insertDefault(std::string* text);
    int countEntry();
    void classify(const std::string& word);
    size_t matchSymbol(size_t at) const;
    size_t matchUnit(size_t at, bool afterAmpersand) const;
    size_t runOf(const char* stops, bool blanksStop) const;

    std::string input_;
    size_t pos_ = 0;
    int32_t start_ = 0;  // start condition
    bool defaultReading_ = false;
    int32_t line_ = 1;
    int32_t col_ = 1;
    bool alphabetFlag_ = false;
    bool columnStart_ = false;
    int32_t lastEntry_ = 0;
    ColumnDescriptor descriptors_[kMaxColumns];
    int32_t count_[kMaxDepth + 1] = {};
    int32_t current_[kMaxDepth + 1] = {};
    int32_t depth_ = 0;
    int error_ = 0;  // once an error was returned, it is returned again
    bool scannerFailed_ = false;
};
