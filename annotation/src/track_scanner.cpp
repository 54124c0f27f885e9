// Hand-written longest-match scanner of MultiTrackText with start
// conditions 0 to 9 (see the enum in track_scanner.h for 5 to 9).
#include "annotation/track_scanner.h"

#include <cstring>

#include "annotation/track_text.h"
#include "track_parser.hh"
#include "tt_alloc.h"

namespace {

// Start conditions 0 to 4 are used outside columns: before any header, header items, the track
// list inside T="...", a quoted header value and a {...} list.
enum : int32_t { SC_INITIAL = 0, SC_HEADER = 1, SC_TRACKS = 2, SC_QUOTED = 3, SC_BRACES = 4 };

#ifdef VC_ANNOTATION_G2P
// The VC_ANNOTATION_G2P build macro decides whether the inverted ! and ? are base characters and
// how "*!" and "*?" match.
constexpr bool kG2pSymbols = true;
#else
constexpr bool kG2pSymbols = false;
#endif

constexpr unsigned char kInvExcl = 0xA1, kInvQuest = 0xBF;  // Windows-1252 inverted ! and ?

// Character classes, one table lookup per byte.
enum : uint8_t { C_BLANK = 1, C_BREAK = 2, C_STRUCT = 4, C_MOD = 8, C_SEL = 16, C_BASE = 32 };

// Built at compile time: each byte gets its blank, break, structure, modifier, selector and base
// bits.
struct ClassTable {
    uint8_t bits[256] = {};
    constexpr ClassTable() {
        auto mark = [this](const char* set, uint8_t bit) {
            for (const char* p = set; *p; ++p) bits[static_cast<unsigned char>(*p)] |= bit;
        };
        mark(" \t", C_BLANK);
        mark("\r\n", C_BREAK);
        mark("(),/;=[]|", C_STRUCT);
        mark("!+-<>K~0123456F\\`{}", C_MOD);
        mark("!$@G^_jlnrtwx()+-<>K~/07:?T[\\]{}", C_SEL);
        // Base covers every byte except NUL, structure, modifiers, '%', '&', '*' and '\r', and,
        // without G2P, the two inverted marks. A byte can be both selector and base, for example
        // 'G'.
        for (int c = 1; c < 256; ++c)
            if (!(bits[c] & (C_STRUCT | C_MOD)) && c != '%' && c != '&' && c != '*' && c != '\r' &&
                (kG2pSymbols || (c != kInvExcl && c != kInvQuest)))
                bits[c] |= C_BASE;
    }
};

constexpr ClassTable kClasses;

bool is(unsigned char c, uint8_t bit) { return (kClasses.bits[c] & bit) != 0; }
bool isBlank(unsigned char c) { return is(c, C_BLANK); }
bool isBreak(unsigned char c) { return is(c, C_BREAK); }
bool isModifier(unsigned char c) { return is(c, C_MOD); }
bool isSelector(unsigned char c) { return is(c, C_SEL); }
bool isBase(unsigned char c) { return is(c, C_BASE); }

}  // namespace

void CTrackScanner::resetScanner(bool headerOnly, const char* text, size_t length) {
    // The text is copied into input_ because lexHeader may rewrite it when expanding "F=x".
    input_.assign(text, length);
    pos_ = 0;
    depth_ = 0;
    count_[0] = current_[0] = 0;
    // Every descriptor starts blank, so nothing of an earlier text leaks in.
    for (ColumnDescriptor& d : descriptors_) d = ColumnDescriptor{};
    line_ = col_ = 1;
    defaultReading_ = alphabetFlag_ = columnStart_ = false;
    lastEntry_ = 0;
    // In headerOnly mode the scan starts in the header state, so a spec like T="..." needs no "[".
    start_ = headerOnly ? SC_HEADER : SC_INITIAL;
    error_ = 0;
    scannerFailed_ = false;
}

// Only sets the flag; runParse turns it into TT_ERR_MEMORY.
void CTrackScanner::scannerError(const char*) { scannerFailed_ = true; }

int CTrackScanner::fail(int code) {
    // Storing the code makes yylex return it for every later call.
    error_ = code;
    return code;
}

int CTrackScanner::token(int code, size_t length) {
    // Consumes the token's bytes and advances the column by the same amount.
    pos_ += length;
    col_ += static_cast<int32_t>(length);
    return code;
}

// A value read in a column: it ends the column's start, and inside the
// brackets after a track-list entry it becomes that entry's default.
int CTrackScanner::value(int code, size_t length, std::string* text, bool special) {
    columnStart_ = false;
    if (defaultReading_) {
        // count_[depth_] is the index of the track-list entry being read, so the default goes to
        // that entry.
        ColumnDescriptor& d = descriptors_[count_[depth_]];
        d.defaultValue = *text;
        d.special = special;
    }
    return token(code, length);
}

int CTrackScanner::startOf(int32_t column) const {
    // An out-of-range column, like a column with ALPHA_NONE, scans in SC_INITIAL.
    if (column < 0 || column >= kMaxColumns) return SC_INITIAL;
    return descriptors_[column].alphabet;
}

int CTrackScanner::openGroup() {
    // A nested group inherits the entry count and current column from its enclosing group and
    // switches to that column's alphabet. groupOpened lets the derived class reset the level.
    if (depth_ + 1 > kMaxDepth) return fail(-1);
    count_[depth_ + 1] = count_[depth_];
    current_[depth_ + 1] = current_[depth_];
    ++depth_;
    start_ = startOf(current_[depth_]);
    groupOpened(depth_);
    return token(SEG_OPEN, 1);
}

int CTrackScanner::closeGroup() {
    // Returns to the enclosing depth, whose saved column is unchanged. For example, if the outer
    // group is at column 1 and the inner one moved to 3, the scan is back at column 1 after ")".
    if (depth_ - 1 < 0) return fail(-1);
    --depth_;
    start_ = startOf(current_[depth_]);
    return token(SEG_CLOSE, 1);
}

int CTrackScanner::nextColumn() {
    int32_t& c = current_[depth_];
    // Moving past the last entry fails. For example, with 3 entries at column 2, ";" gives 3 >= 3,
    // which is -1.
    if (++c >= count_[depth_]) return fail(-1);
    start_ = startOf(c);
    columnStart_ = true;
    return token(COL_SEP, 1);
}

// The ";" or ")" that ends an empty column stays in the input; the
// column's default is delivered in place of the missing value.
int CTrackScanner::insertDefault(std::string* text) {
    columnStart_ = false;
    // A current column at or beyond kMaxColumns falls back to descriptor 0.
    const ColumnDescriptor& d = descriptors_[current_[depth_] < kMaxColumns ? current_[depth_] : 0];
    const std::string& v = d.defaultValue;
    *text = v;
    // An entry without any default (an unknown name) inserts nothing.
    if (!d.special) {
        // A plain default is delivered as TEXT only when it is non-empty, for example D's "0"; O
        // and PV deliver nothing.
        if (!v.empty()) return TEXT;
    } else if (v == "=0") {
        return VAL_ZERO;
    } else if (v == "=?") {
        return VAL_QUERY;
    } else if (v == "==") {
        return VAL_EQEQ;
    } else if (v == "=\"") {
        return VAL_QUOTE;
    } else if (v == "=") {
        return VAL_EQ;
    }
    // kAgain delivers nothing. Since columnStart_ is now false, the same ";" or ")" is scanned
    // again as a separator or close.
    return kAgain;
}

int CTrackScanner::countEntry() {
    // The count must stay at or below 63 after the increment; going from 63 to 64 fails with -1.
    if (++count_[depth_] > kMaxColumns - 1) return fail(-1);
    return 0;
}

void CTrackScanner::classify(const std::string& w) {
    ColumnDescriptor& d = descriptors_[count_[depth_]];
    // A null or 0 argument leaves that field unchanged. An alphabet word after a name keeps the
    // name; "D(TTS)", for example, keeps D and gets alphabet TTS with default "=0".
    auto set = [&](const char* name, int32_t alphabet, const char* def, bool special) {
        if (name) d.name = name;
        if (alphabet) d.alphabet = alphabet;
        if (def) {
            d.defaultValue = def;
            d.special = special;
        }
    };
    if (w == "G") set("G", ALPHA_ASCII, "=", true);
    else if (w == "In") set("In", ALPHA_TTS, "=", true);
    else if (w == "Pm" || w == "A" || w == "Pn") set(w.c_str(), ALPHA_HTP, "=", true);
    else if (w == "Pos" || w == "Morph" || w == "Inton") set(w.c_str(), ALPHA_TTS, "=", true);
    else if (w == "D" || w == "M") set(w.c_str(), ALPHA_NUMBER, "0", false);
    // An empty index-pair column means "no pair here": it gets no default,
    // since a 0 would be read as a pair.
    else if (w == "O" || w == "PV") set(w.c_str(), ALPHA_NUMBER, "", false);
    else if (w == "TTS") set(nullptr, ALPHA_TTS, "=0", true);
    else if (w == "H&T+") set(nullptr, ALPHA_HTP, nullptr, false);
    else if (w == "H&T") set(nullptr, ALPHA_HT, nullptr, false);
    else if (w == "number") set(nullptr, ALPHA_NUMBER, nullptr, false);
    // The writer names "ASCII" tracks too, so they must read back.
    else if (w == "ASCII") set(nullptr, ALPHA_ASCII, nullptr, false);
    else if (w == "Kana" || w == "HBRomaji" || w == "HTRomaji" || w == "DiacTree" || w == "Feature" ||
             w == "Function")
        set(w.c_str(), ALPHA_TTS, "=", true);
    else if (w == "Struct_Phr") set("Struct_Phr", 0, "=", true);
    else {
        // Any word not listed, as a name or as an alphabet, replaces the name and clears the
        // alphabet.
        d.name = w;
        d.alphabet = ALPHA_NONE;
    }
}

// One unit of an H&T+ symbol at `at`; its length, 0 when none starts there.
size_t CTrackScanner::matchUnit(size_t at, bool afterAmpersand) const {
    const size_t n = input_.size();
    // Reading past the end yields 0, so lookahead needs no bounds checks; a NUL byte reads the
    // same.
    auto ch = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(input_[i]) : 0; };
    unsigned char c = ch(at);
    size_t i = at;
    // '*' with punctuation forms a unit of its own. Without G2P, "*!" is 2 bytes and "*¡\" is 3;
    // with G2P, "*!\" is 3 and "*!" is 2.
    if (c == '*') {
        unsigned char d = ch(at + 1);
        if (!kG2pSymbols) {
            if (d && std::strchr("!,.:;?", d)) return 2;
            if ((d == kInvExcl || d == kInvQuest) && ch(at + 2) == '\\') return 3;
            return 0;
        }
        if (d && std::strchr(",.:;", d)) return 2;
        if (d == '!' || d == '?') return ch(at + 2) == '\\' ? 3 : 2;
        return 0;
    }
    if (c == '\r') {
        // "\r\n" is a two-byte unit; a lone '\r' acts as a base and may take modifiers.
        if (ch(at + 1) == '\n') return 2;
        i = at + 1;
    } else if (c == '/' && is(ch(at + 1), C_STRUCT) && (!afterAmpersand || ch(at + 1) == '/')) {
        // A structure character written as text; after "&" a "/" is a base
        // of its own, and only "//" stands for the character.
        i = at + 2;
    } else if (c == '/') {
        unsigned char d = ch(at + 1);
        // Outside an "&" join, a lone '/' forms a unit only when a modifier, '%' or '&' follows
        // it.
        if (!afterAmpersand && !(isModifier(d) || d == '%' || d == '&')) return 0;
        i = at + 1;
    } else if (isBase(c)) {
        i = at + 1;
    } else {
        return 0;
    }
    while (isModifier(ch(i))) ++i;
    // A '%' takes one selector, or a quoted run of selectors. For example, "a%G" is 3 bytes and
    // "a%\"GT\"" is 6. An incomplete form leaves the '%' outside the unit.
    if (ch(i) == '%') {
        if (isSelector(ch(i + 1))) return i + 2 - at;
        if (ch(i + 1) == '"' && isSelector(ch(i + 2))) {
            size_t j = i + 2;
            while (isSelector(ch(j))) ++j;
            if (ch(j) == '"') return j + 1 - at;
        }
    }
    return i - at;
}

// Longest H&T+ symbol at `at`: units joined by "&".
size_t CTrackScanner::matchSymbol(size_t at) const {
    size_t unit = matchUnit(at, false);
    if (!unit) return 0;
    size_t end = at + unit;
    // '&' joins only when a unit follows it. For example, "a&b" is 3 bytes, while "a&" gives 1 and
    // leaves the '&'.
    while (end < input_.size() && input_[end] == '&') {
        size_t more = matchUnit(end + 1, true);
        if (!more) break;
        end += 1 + more;
    }
    return end - at;
}


// Length of the run at the read position of characters not in `stops`
// (nor blanks and line breaks when blanksStop).
size_t CTrackScanner::runOf(const char* stops, bool blanksStop) const {
    size_t i = pos_;
    while (i < input_.size()) {
        unsigned char c = static_cast<unsigned char>(input_[i]);
        // strchr also matches the terminating NUL, so a NUL byte in the input always ends the run.
        if (std::strchr(stops, c) || (blanksStop && (isBlank(c) || isBreak(c)))) break;
        ++i;
    }
    return i - pos_;
}

int CTrackScanner::lexHeader(unsigned char c, std::string* text) {
    const size_t n = input_.size();
    auto ch = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(input_[i]) : 0; };
    // Blanks and line breaks between header items are skipped; '\n' advances the line.
    if (isBlank(c) || isBreak(c)) {
        if (c == '\n') ++line_, col_ = 1;
        ++pos_;
        return kAgain;
    }
    if (c == ']') {
        // After "]", the scan reads the current column in its alphabet, and a ";" or ")" right
        // away gets the column's default.
        start_ = startOf(current_[depth_]);
        columnStart_ = true;
        return token(HDR_CLOSE, 1);
    }
    if (c == ',') return token(HDR_SEP, 1);
    if (c == '=') return token(HDR_ASSIGN, 1);
    // 'T', '=' and '"' with optional blanks between them form one token. For example, T = " is 5
    // bytes; a 'T' without that pattern is scanned as a word.
    if (c == 'T') {
        size_t i = pos_ + 1;
        while (isBlank(ch(i))) ++i;
        if (ch(i) == '=') {
            ++i;
            while (isBlank(ch(i))) ++i;
            if (ch(i) == '"') {
                start_ = SC_TRACKS;
                return token(TRACKS_OPEN, i + 1 - pos_);
            }
        }
    }
    if (c == 'F' && ch(pos_ + 1) == '=' && pos_ + 2 < n && ch(pos_ + 2) != '\n') {
        const CompactLayout* layout = compactLayout(static_cast<char>(ch(pos_ + 2)));
        // Letters without a compact layout fail with -1.
        if (!layout) return fail(-1);
        // The layout's trackSpec is read next in place of the three characters.
        input_.replace(pos_, 3, layout->trackSpec);
        col_ -= static_cast<int32_t>(std::strlen(layout->trackSpec));
        return kAgain;
    }
    // L, C and V before '=' are keys of their own; the '=' then comes as HDR_ASSIGN.
    if ((c == 'L' || c == 'C' || c == 'V') && ch(pos_ + 1) == '=')
        return token(c == 'L' ? KEY_L : c == 'C' ? KEY_C : KEY_V, 1);
    size_t run = runOf(",=]", true);
    // '"' and '{' open a quoted value or a list only when the next byte ends the run; otherwise
    // they are part of a word.
    if (c == '"' && run == 1) {
        start_ = SC_QUOTED;
        return token(QUOTE, 1);
    }
    if (c == '{' && run == 1) {
        start_ = SC_BRACES;
        return token(LIST_OPEN, 1);
    }
    text->assign(input_, pos_, run);
    return token(WORD, run);
}

int CTrackScanner::lexTrackList(unsigned char c, std::string* text) {
    if (isBlank(c) || isBreak(c)) {
        if (c == '\n') ++line_, col_ = 1;
        ++pos_;
        return kAgain;
    }
    switch (c) {
        case '(':
            // Inside parentheses the word is an alphabet, so it does not update lastEntry_.
            alphabetFlag_ = true;
            return token('(', 1);
        case ')':
            alphabetFlag_ = false;
            return token(')', 1);
        case ';':
            // Each ";" and the closing '"' count one entry; the closing quote returns to the
            // header.
            if (countEntry()) return error_;
            return token(';', 1);
        case '"':
            if (countEntry()) return error_;
            start_ = SC_HEADER;
            return token(QUOTE, 1);
        case '[':
            // The entry's default is scanned in that entry's alphabet; value() stores it until the
            // matching "]".
            start_ = startOf(count_[depth_]);
            defaultReading_ = true;
            return token('[', 1);
        case ']':
            return fail(-2);
        default: break;
    }
    size_t run = runOf("\"()[];", true);
    text->assign(input_, pos_, run);
    classify(*text);
    // lastEntry_ becomes the index of the last entry name seen outside parentheses.
    if (!alphabetFlag_) lastEntry_ = count_[depth_];
    return token(WORD, run);
}

int CTrackScanner::lexColumn(unsigned char c, std::string* text) {
    const size_t n = input_.size();
    auto ch = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(input_[i]) : 0; };
    // A quoted value runs to the next '"' not escaped by a backslash, keeping the escapes as
    // written. A backslash at the end or before a line break fails with -2; an unterminated value
    // ends the input with 0.
    if (start_ == SC_QUOTED) {
        if (c == '"') {
            start_ = SC_HEADER;
            return token(QUOTE, 1);
        }
        size_t i = pos_;
        for (;;) {
            if (i >= n) {  // unterminated: the text ends
                pos_ = n;
                return 0;
            }
            unsigned char d = ch(i);
            if (d == '"') break;
            if (d == '\\') {
                if (i + 1 >= n || ch(i + 1) == '\n') return fail(-2);
                i += 2;
                continue;
            }
            ++i;
        }
        text->assign(input_, pos_, i - pos_);
        return token(WORD, i - pos_);
    }
    if (start_ == SC_BRACES) {
        if (c == '}') {
            start_ = SC_HEADER;
            return token(LIST_CLOSE, 1);
        }
        if (c == ',') return token(LIST_SEP, 1);
        // List items run to ',' or '}', blanks included.
        size_t run = runOf(",}", false);
        text->assign(input_, pos_, run);
        return token(WORD, run);
    }

    // Columns.
    switch (c) {
        // These characters act the same in every column alphabet and are handled before any
        // alphabet-specific reading.
        case '(': return openGroup();
        case ')':
            if (columnStart_) return insertDefault(text);
            return closeGroup();
        case ';':
            if (columnStart_) return insertDefault(text);
            return nextColumn();
        case '=': {
            unsigned char d = ch(pos_ + 1);
            // "=0", "=?", "==" and "=\"" are two-byte values; any other '=' is VAL_EQ alone. All
            // of them are marked special.
            int code = d == '0' ? VAL_ZERO : d == '?' ? VAL_QUERY : d == '=' ? VAL_EQEQ : d == '"' ? VAL_QUOTE : VAL_EQ;
            size_t length = code == VAL_EQ ? 1 : 2;
            text->assign(input_, pos_, length);
            return value(code, length, text, true);
        }
        case '|': return token(ALT_SEP, 1);
        case ',': return token(',', 1);
        // "[" inside the columns opens a header again; "]" ends an entry's default and returns to
        // the track list.
        case '[':
            start_ = SC_HEADER;
            return token(HDR_OPEN, 1);
        case ']':
            defaultReading_ = false;
            start_ = SC_TRACKS;
            return token(']', 1);
        default: break;
    }
    switch (start_) {
        case ALPHA_ASCII:
            if (c == '/') {
                // A '/' at the end or before a line break is a SLASH token; otherwise it escapes
                // the next byte, which becomes the value.
                if (pos_ + 1 >= n || ch(pos_ + 1) == '\n') return token(SLASH, 1);
                text->assign(1, static_cast<char>(ch(pos_ + 1)));
                return value(TEXT, 2, text, false);
            }
            // col_ is set to 0 because token() then adds 1, so the next line starts at column 1.
            if (c == '\n') ++line_, col_ = 0;
            text->assign(1, static_cast<char>(c));
            return value(TEXT, 1, text, false);
        case ALPHA_HT:
            if (c == '/') {
                if (pos_ + 1 >= n || ch(pos_ + 1) == '\n') return token(SLASH, 1);
                text->assign(1, static_cast<char>(ch(pos_ + 1)));
                return value(TEXT, 2, text, false);
            }
            text->assign(1, static_cast<char>(c));
            return value(TEXT, 1, text, false);
        // Number columns skip blanks. A value is an optional '-' followed by digits; a '-' alone
        // fails with -2. The decimal string is converted by the reader functions.
        case ALPHA_NUMBER: {
            if (isBlank(c) || isBreak(c)) {
                if (c == '\n') ++line_, col_ = 0;
                ++pos_;
                return kAgain;
            }
            if (c == '/') return token(SLASH, 1);
            // Signed tracks are written with a minus sign.
            size_t digits = pos_ + (c == '-' ? 1 : 0);
            size_t i = digits;
            while (i < n && ch(i) >= '0' && ch(i) <= '9') ++i;
            if (i == digits) return fail(-2);
            text->assign(input_, pos_, i - pos_);
            return value(TEXT, i - pos_, text, false);
        }
        case ALPHA_HTP: {
            size_t length = matchSymbol(pos_);
            // Where no symbol starts, a '/' becomes SLASH and any other byte fails with -2.
            if (!length) return c == '/' ? token(SLASH, 1) : fail(-2);
            // The "/" in front of a structure character is dropped, but not
            // in a selector, which stands as written.
            text->clear();
            bool selector = false, quoted = false;
            // Copies the symbol and drops a '/' before a structure character. After '&' only "//"
            // becomes "/", and bytes after '%' or '*', or inside a quoted selector, are kept as
            // written. For example, "a&//" yields "a&/".
            for (size_t i = pos_; i < pos_ + length; ++i) {
                unsigned char d = ch(i);
                if (!selector && !quoted && d == '/' && i + 1 < pos_ + length && is(ch(i + 1), C_STRUCT) &&
                    (i == pos_ || ch(i - 1) != '&' || ch(i + 1) == '/'))
                    d = ch(++i);
                *text += static_cast<char>(d);
                if (quoted) quoted = d != '"';
                else if (selector) quoted = d == '"', selector = false;
                else selector = d == '%' || d == '*';
            }
            return value(TEXT, length, text, false);
        }
        case ALPHA_TTS: {
            if (c == '/') return token(SLASH, 1);
            // A TTS value lies between two 0x05 bytes, which are dropped from the text; a missing
            // closing byte fails with -2.
            if (c != 0x05) return fail(-2);
            size_t close = input_.find('\x05', pos_ + 1);
            if (close == std::string::npos) return fail(-2);
            text->assign(input_, pos_ + 1, close - pos_ - 1);
            return value(TEXT, close + 1 - pos_, text, false);
        }
        default: return fail(-2);
    }
}

int CTrackScanner::lex(std::string* text) {
    for (;;) {
        if (pos_ >= input_.size()) return 0;
        const unsigned char c = static_cast<unsigned char>(input_[pos_]);
        int code;
        if (start_ == SC_INITIAL) {
            // Before any header, "[", "(" and ")" are handled and blanks skipped. Any other byte
            // switches to the header state without being consumed.
            if (c == '[') {
                start_ = SC_HEADER;
                return token(HDR_OPEN, 1);
            }
            if (c == '(') return openGroup();
            if (c == ')') {
                if (!columnStart_) return closeGroup();
                code = insertDefault(text);
            } else if (isBlank(c) || isBreak(c)) {
                if (c == '\n') ++line_, col_ = 0;
                ++pos_;
                code = kAgain;
            } else {
                start_ = SC_HEADER;  // a text that begins with a header item
                code = kAgain;
            }
        } else if (start_ == SC_HEADER) {
            code = lexHeader(c, text);
        } else if (start_ == SC_TRACKS) {
            code = lexTrackList(c, text);
        } else {
            code = lexColumn(c, text);
        }
        // kAgain means nothing was delivered; the loop scans on until a token or the end of the
        // input.
        if (code != kAgain) return code;
    }
}

int CTrackScanner::yylex(char** valueOut) {
    *valueOut = nullptr;
    // Once an error has been returned, every later call returns the same code.
    if (error_) return error_;
    std::string text;
    int code = lex(&text);
    // Only value-carrying tokens get a copy; every other token leaves *valueOut null.
    if (code == WORD || code == TEXT || code == VAL_EQ || code == VAL_ZERO || code == VAL_QUERY ||
        code == VAL_QUOTE || code == VAL_EQEQ) {
        char* copy = static_cast<char*>(ttMalloc(text.size() + 1));
        if (!copy) {
            // scannerError only sets the flag, and fail makes -1 the answer to every later call.
            scannerError("out of dynamic memory in yy_create_buffer()");
            return fail(-1);
        }
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = 0;
        *valueOut = copy;
    }
    return code;
}
