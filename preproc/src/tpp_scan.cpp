#include "preproc/tpp_scan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "tpp_starters.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// A token longer than this is decided on what has been read: a run of text
// without an end never makes the input buffer grow without bound.
constexpr size_t kMaxLookAhead = 1u << 16;
constexpr uint32_t kMaxWord = 256;
// A unit's text ends before it could pass what the host's allocator gives
// (32000 bytes), and the rest goes on in the next unit. Characters of a spell
// region count as the longest spoken name with its blank, which spelling puts
// in their place. No step adds more than kMaxStep (a dictionary answer), or a
// spelled word.
constexpr uint32_t kUnitCap = 31000;
constexpr uint32_t kSpellGrowth = kTppWorkCodes + 1;
constexpr uint32_t kMaxStep = kTppDictAnswerSize;

enum : int { kGoOn = 100 };

bool isMark(int c) { return c == '!' || c == '.' || c == ':' || c == ';' || c == '?'; }

bool isBracket(int c) {
    switch (c) {
    case '"': case '\'': case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '-': case '`': case 0x82: case 0x84: case 0x8B: case 0x91:
    case 0x92: case 0x93: case 0x94: case 0x9B: case 0xAB: case 0xBB:
        return true;
    default:
        return false;
    }
}

bool isClosingQuote(int c) {
    switch (c) {
    case '"': case '\'': case ')': case '`': case 0x82: case 0x84: case 0x92: case 0x94:
    case 0x9B: case 0xBB:
        return true;
    default:
        return false;
    }
}

bool inBytes(const char* set, int c) {
    return set && c > 0 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool isAddressChar(int c) {
    if (isAsciiLetter(c) || isDigit(c)) return true;
    switch (c) {
    case '!': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '/':
    case '=': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

bool isCapitalOrOpening(int c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 0xBF && c <= 0xD6) return true;
    if (c >= 0xD8 && c <= 0xDE) return true;
    switch (c) {
    case '"': case '\'': case '`': case 0x82: case 0x84: case 0x8A: case 0x8B: case 0x8C: case 0x8E:
    case 0x91: case 0x93: case 0x9F: case 0xA1: case 0xAB:
        return true;
    default:
        return false;
    }
}

// Control bytes other than a lone CR, which needs its successor to be known.
// 0x8E and 0x9E are the z-caron letters.
bool isBaseControl(int c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1A) ||
           (c >= 0x1C && c <= 0x1F) || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 ||
           c == 0x9D;
}

bool inBlankSet(int c, uint8_t set) {
    return (c == 0x09 && (set & kTppBlankTab)) || (c == 0x20 && (set & kTppBlankSpace)) ||
           (c == 0xA0 && (set & kTppBlankNbsp));
}

bool isAnyBlank(int c) { return c == 0x09 || c == 0x20 || c == 0xA0; }

// Text characters: everything but NUL, ESC, blanks, line-break bytes and controls.
bool isText(int c) {
    return c > 0 && c != kEsc && !isAnyBlank(c) && c != 0x0A && c != 0x0D && !isBaseControl(c);
}

uint32_t parseNumber(const uint8_t* p, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        v = v * 10 + static_cast<uint32_t>(p[i] - '0');
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;  // saturates like the C library's conversion
    }
    return static_cast<uint32_t>(v);
}

int32_t limit19(uint32_t n) { return n == 0 ? 1 : n > 9 ? 9 : static_cast<int32_t>(n); }
int32_t limit9(uint32_t n) { return n > 9 ? 9 : static_cast<int32_t>(n); }
// A pause escape is in milliseconds, up to 10,000 s; its silence is made a
// chunk at a time, so a long pause holds no memory.
constexpr int32_t kPauseMaxMs = 10000000;
int32_t limitPause(uint32_t n) { return n == 0 ? 1 : n > kPauseMaxMs ? kPauseMaxMs : static_cast<int32_t>(n); }

// The scanner's rules are numbered in priority order: the longest match wins,
// and of two matches of the same length the rule with the lower number.
struct Match {
    int rule = 0;
    uint32_t len = 0;
    // Rule-specific values found while matching.
    uint32_t a = 0, b = 0, c = 0;
    void offer(int r, uint32_t l, uint32_t va = 0, uint32_t vb = 0, uint32_t vc = 0) {
        if (l == 0) return;
        if (l > len || (l == len && r < rule)) {
            rule = r;
            len = l;
            a = va;
            b = vb;
            c = vc;
        }
    }
};

}  // namespace

struct TppScanner {
    const TppScanConfig* cfg;
    const TppResourceTable* res;
    TppText* out;
    TppTokenList unit, pending;
    bool toPending;
    TppMarkerNode* word;
    TppMarkerNode* longToken;
    bool wordStart, weakStop, longFlag;
    // The pending sentence mark ended an abbreviation (the sentence ends
    // only before a word that starts sentences), or a spaced ellipsis of
    // three dots (it goes on).
    bool afterAbbrev = false, afterEllipsis = false;
    // The abbreviation was a number with its period (a German ordinal).
    bool afterNumber = false;
    int32_t escIn, escOut;
    int32_t inPos, outPos;
    int32_t mode, sc, ret;
    int32_t readMode, spell, address;
    TppWordWork work;
    // Input buffer (the module's own memory).
    std::vector<uint8_t>* buf;
    size_t at;
    bool eof;
    bool hitEnd;  // the current match looked past the characters read so far
    // Host input markers: wrapped records not yet merged, the tokens of the
    // current action waiting for them, and where the last merged one was.
    TppTokenList markers, deferred;
    int32_t anchorHost, anchorIn;
    bool direct;  // tokens go straight to the target list
    // Runs of characters are read once however often they are matched: what
    // is known of the run at the cursor is kept, in positions counted from
    // the last reset (bufBase is the position of buf[0]), and grown as input
    // arrives.
    uint64_t bufBase;
    struct TextRun {
        bool valid;
        uint64_t start, end;     // [start, end) are text characters
        bool closed;             // end is the run's end
        bool prevMark;           // the character before end is a sentence mark
        int64_t lastMark;        // the last sentence mark; -1: none
        int64_t lastOther;       // the last other character
        int64_t otherBeforeMark; // the last other character before lastMark
        int64_t markAfterOther;  // the last mark that follows another character
        int64_t lastAt;          // the last "@"
    } textRun;
    // The last paragraph scan, resumable where the input ran out; any
    // position inside its first run of blanks has the same paragraph end.
    struct Paragraph {
        bool valid;
        uint8_t blanks;
        bool firstKnown, done;
        uint64_t from, firstEnd, j, end;
        uint32_t breaks;
    } para;
    // What the unit's text will weigh once spelled (see kUnitCap), and
    // whether text of it could not be kept.
    uint32_t unitWeight;
    bool lost;
    // The build's closing quotes, and those that close a sentence after blanks.
    bool spacedQuote(int c) const { return inBytes(cfg->spacedClosingQuotes, c); }
    bool closingQuote(int c) const {
        return isClosingQuote(c) || inBytes(cfg->moreClosingQuotes, c) || spacedQuote(c);
    }

    // ---- input ----------------------------------------------------------
    size_t avail() const { return buf->size() - at; }
    uint64_t absAt() const { return bufBase + at; }
    bool final() const { return eof || avail() >= kMaxLookAhead; }
    // Character i of the unscanned input, -1 past what has been read.
    int ch(size_t i) {
        if (at + i < buf->size()) return (*buf)[at + i];
        hitEnd = true;
        return -1;
    }
    const uint8_t* ptr() const { return buf->data() + at; }

    // -1: nothing now (-2); 0: end reached; 1: data added.
    int fill();

    // ---- tokens ---------------------------------------------------------
    int32_t K(int32_t kind) const { return cfg->kinds[kind]; }
    TppTokenList& target() { return toPending ? pending : unit; }
    // Where an action's new tokens go: with input markers they wait for the merge.
    TppTokenList& addList() { return cfg->inputMarkers && !direct ? deferred : target(); }
    // An input position as the host counts it.
    int32_t in(int32_t p) const { return anchorHost + (p - anchorIn); }
    // ip is already a host position.
    TppMarkerNode* addAt(int32_t kind, int32_t ip, int32_t il, int32_t op, int32_t ol, int32_t v) {
        TppTokenList& t = addList();
        if (TppTokenListAdd(&t, res, K(kind), ip, il, op, ol, v) != 0) return nullptr;
        return t.last;
    }
    TppMarkerNode* add(int32_t kind, int32_t ip, int32_t il, int32_t op, int32_t ol, int32_t v) {
        return addAt(kind, in(ip), il, op, ol, v);
    }
    TppMarkerNode* escToken(int32_t kind, int32_t v, uint32_t len) {
        return add(kind, escIn, inPos + static_cast<int32_t>(len) - escIn, escOut, outPos - escOut, v);
    }

    // ---- actions --------------------------------------------------------
    void appendRaw(const uint8_t* p, uint32_t n) {
        if (!TppTextAppendN(out, reinterpret_cast<const char*>(p), n)) lost = true;
        weigh(n);
    }
    void weigh(uint32_t n) { unitWeight += spell == 1 ? n * kSpellGrowth : n; }
    // Whether the next step could take the unit's text past the cap.
    bool nearCap() const {
        return unitWeight > 0 && unitWeight + (spell == 1 ? kMaxWord * kSpellGrowth : kMaxStep) > kUnitCap;
    }
    int cutAtCap(TppText* text, TppTokenList* list);
    void updateTextRun();
    void append(uint32_t n) {
        merge(n, true);
        appendRaw(ptr(), n);
        advance(n);
        outPos += static_cast<int32_t>(n);
    }
    void consume(uint32_t n) {
        merge(n, false);
        advance(n);
    }
    // Consumes without merging input markers (escape starts and the like).
    void advance(uint32_t n) {
        at += n;
        inPos += static_cast<int32_t>(n);
    }
    void merge(uint32_t n, bool appended);
    void wrapMarkers(lce::TtsMrkNode* chain);
    void wordToken(uint32_t n) {
        if (wordStart || !word) {
            word = add(kTppTokWord, inPos, static_cast<int32_t>(n), outPos, static_cast<int32_t>(n), 0);
            wordStart = false;
        } else {
            word->inLen = in(inPos) + static_cast<int32_t>(n) - word->inPos;
            word->outLen = outPos + static_cast<int32_t>(n) - word->outPos;
        }
    }
    void dictAppend(uint32_t n) {
        if (!dictReplace(n)) append(n);
    }
    uint32_t splitLong(uint32_t n);
    bool dictReplace(uint32_t n);
    bool capReached() const { return cfg->unitCap && TppTextRemaining(out) > cfg->unitCap; }
    bool lookup(const uint8_t* w, uint32_t n, TppText* result, int32_t* region, uint32_t* ci,
                uint32_t* cr, uint32_t* answerLen);
    void addressRegion(uint32_t n, bool web, bool withMarks);
    void sentencePending(bool weak) {
        weakStop = weak;
        afterAbbrev = afterEllipsis = afterNumber = false;
        toPending = true;
        sc = (mode & 1) ? kTppScPhonEnd : kTppScSentEnd;
    }
    void commitPending() {
        TppTokenListAppend(&unit, &pending);
        toPending = false;
    }
    int resumeCondition() const { return mode; }  // modes 0..3 are their start conditions
    bool retIsSentence() const { return ret >= kTppScSentEnd && ret <= kTppScPhonSpace; }
    void finishUnit(TppText* text, TppTokenList* list);
    void unitStart();
    void cleanUp();
    void reset();
    bool isWordChar(int c) const {
        if (cfg->asciiWordChars)
            return isAsciiLetter(c) || isDigit(c) || c == '.' || c == '+';
        return TppIsWordChar(static_cast<uint8_t>(c));
    }
    bool abbreviation(uint32_t n);
    // The unit has no text but blanks so far.
    bool unitBlank() const {
        const char* t = out && out->text ? out->text + out->readPos : "";
        for (; *t; ++t)
            if (*t != ' ' && *t != '\t') return false;
        return true;
    }
    // A numbered list item's mark ("2)", "2.)") at the cursor, n characters
    // long, followed by a blank and a capital.
    bool listMark(uint32_t n) {
        uint32_t d = 0;
        while (d < n && isDigit(ch(d))) ++d;
        if (d == 0 || d > 2) return false;
        const bool marked = (n == d + 1 && ch(d) == ')') || (n == d + 2 && ch(d) == '.' && ch(d + 1) == ')');
        return marked && ch(n) == ' ' && isCapitalOrOpening(ch(n + 1));
    }
    // The unit's text so far ends with a full stop (and blanks).
    bool afterFullStop() const {
        const char* t = out && out->text ? out->text + out->readPos : "";
        size_t n = std::strlen(t);
        while (n > 0 && t[n - 1] == ' ') --n;
        return n > 0 && (t[n - 1] == '.' || t[n - 1] == '!' || t[n - 1] == '?');
    }
    // The word at i is a particle of the name after it ("prof. De Smet",
    // "Sr. De la Fuente"): one of the particles, a blank, then a capital.
    bool nameParticle(size_t i) {
        static const char* const kParticles[] = {"De", "Van", "Vande", "Vanden", "Vander", "Le", "La", "Di",
                                                 "Da", "Del", "Du", "Ter", "Ten", "Lo"};
        char w[8];
        size_t n = 0;
        for (int c = ch(i); c > 0 && c != ' '; c = ch(i + n)) {
            if (n + 1 >= sizeof w) return false;
            w[n++] = static_cast<char>(c);
        }
        w[n] = '\0';
        if (ch(i + n) != ' ' || ch(i + n + 1) <= 0 || !TppIsUpper(static_cast<uint8_t>(ch(i + n + 1)))) return false;
        for (const char* p : kParticles)
            if (std::strcmp(p, w) == 0) return true;
        return false;
    }
    // The word at i starts sentences in the build's language.
    bool startsSentence(size_t i) {
        if (!cfg->sentenceStarters) return false;
        char word[24];
        size_t n = 0;
        for (int c = ch(i + n); c > 0 && (TppIsLower(static_cast<uint8_t>(c)) || TppIsUpper(static_cast<uint8_t>(c)));
             c = ch(i + n)) {
            if (n + 1 >= sizeof word) return false;
            word[n++] = static_cast<char>(c);
        }
        word[n] = '\0';
        for (const char* const* w = cfg->sentenceStarters; *w; ++w)
            if (std::strcmp(*w, word) == 0) return true;
        return false;
    }
    // After a number and its period, a title before a name starts a
    // sentence too ("Tempo 60. Frau Dr. Neumann"), where "am 3. Mai" and
    // "seine 2. Frau ist" go on: the starters listed with a final "+", each
    // followed by its period or a blank and a capital.
    bool titleStartsSentence(size_t i) {
        if (!cfg->sentenceStarters) return false;
        size_t n = 0;
        while (TppIsLower(static_cast<uint8_t>(ch(i + n))) || TppIsUpper(static_cast<uint8_t>(ch(i + n)))) ++n;
        if (n == 0) return false;
        size_t after = i + n;
        if (ch(after) == '.') ++after;
        if (ch(after) != ' ' || !TppIsUpper(static_cast<uint8_t>(ch(after + 1)))) return false;
        for (const char* const* w = cfg->sentenceStarters; *w; ++w) {
            if (std::strlen(*w) != n + 1 || (*w)[n] != '+') continue;
            size_t k = 0;
            while (k < n && static_cast<uint8_t>((*w)[k]) == ch(i + k)) ++k;
            if (k == n) return true;
        }
        return false;
    }
    void beginEscape(int next) {
        ret = sc;
        escIn = inPos;
        escOut = outPos;
        sc = next;
    }

    // ---- matching -------------------------------------------------------
    uint32_t lineBreak(size_t i) {
        int c = ch(i);
        if (c == 0x0A) return 1;
        if (c == 0x0D && ch(i + 1) == 0x0A) return 2;
        return 0;
    }
    uint32_t paragraph(uint8_t blanks);
    uint32_t blanksRun(uint8_t blanks) {
        uint32_t n = 0;
        while (inBlankSet(ch(n), blanks)) ++n;
        return n;
    }
    uint32_t lineBreaksRun() {
        uint32_t n = 0, l;
        while ((l = lineBreak(n)) != 0) n += l;
        return n;
    }
    bool controlAt(size_t i, uint8_t blanks, bool phonetic) {
        int c = ch(i);
        if (c < 0) return false;
        if (isBaseControl(c)) return true;
        if (c == 0x0D) return ch(i + 1) != 0x0A;
        if (isAnyBlank(c) && !inBlankSet(c, blanks)) return true;
        if (phonetic && (c == 0x80 || c == 0x9F || c == 0xA0)) return true;
        return false;
    }
    void matchEscapes(Match& m);
    void matchTextRun(Match& m, bool terminator);
    void matchEscShort(Match& m);
    void matchEscLong(Match& m);

    int step(TppText* text, TppTokenList* list);
    bool matchRules(Match& m);
    void matchText(Match& m);
    void matchPhonetic(Match& m);
    void matchSentenceEnd(Match& m);
    void matchPhonEnd(Match& m);
    void matchEscSkip(Match& m);
    void matchPhonClose(Match& m);
    void matchPassageEnd(Match& m);
    int act(const Match& m, TppText* text, TppTokenList* list);
    int actWord(const Match& m, TppText* text, TppTokenList* list);
    int actMark(uint32_t n);
    int actSentenceEnd(const Match& m, TppText* text, TppTokenList* list);
    int actPhonEnd(const Match& m, TppText* text, TppTokenList* list);
    int endOfInput(TppText* text, TppTokenList* list);
    int actEscShort(const Match& m, TppText* text, TppTokenList* list);
    int actEscLong(const Match& m, TppText* text, TppTokenList* list);
    int capped(TppText* text, TppTokenList* list) {
        if (!capReached()) return kGoOn;
        finishUnit(text, list);
        return 1;
    }
    void addressRule(uint32_t n, bool web, bool withMarks);
    void doReset();
    int doSwitch(const uint8_t* name, uint32_t n, uint32_t len, bool longForm, TppText* text,
                 TppTokenList* list);
};

namespace {

const TppScanConfig kDefaultConfig{};

}  // namespace

const TppScanConfig& TppScanDefaultConfig() { return kDefaultConfig; }

void TppScanLanguageQuotes(TppScanConfig* config, const char* code) {
    if (!config || !code) return;
    if (const char* const* starters = TppSentenceStarters(code)) config->sentenceStarters = starters;
    // German closes with “ ‘ and « („…“, ‚…‘, »…«); French sets » off with a
    // blank, as it does « and the marks.
    if (std::strcmp(code, "GED") == 0) config->moreClosingQuotes = "\x93\x91\xAB";
    if (std::strcmp(code, "FRF") == 0) config->spacedClosingQuotes = "\xBB";
}

int TppScanner::fill() {
    // What has been scanned goes once it outweighs what has not, so that
    // each character is moved a bounded number of times.
    if (at > 0 && at >= avail()) {
        buf->erase(buf->begin(), buf->begin() + static_cast<std::ptrdiff_t>(at));
        bufBase += at;
        at = 0;
    }
    uint32_t room = cfg->readChunk ? cfg->readChunk : 1024;
    size_t old = buf->size();
    buf->resize(old + room);
    // A chunk of nothing but end-of-file marks is no end of the text: the
    // host is asked again, a few times, and then it counts as no input now.
    for (int tries = 0; tries < 8; ++tries) {
        uint32_t count = room;
        int32_t r;
        char* into = reinterpret_cast<char*>(buf->data() + old);
        if (cfg->read) {
            r = cfg->read(cfg->readUser, into, &count);
        } else if (res->fn[kTppResReadInput] || !cfg->inputMarkers) {
            r = res->get<TppReadInputFn>(kTppResReadInput)(res->user[kTppResReadInput], into, &count);
        } else {
            lce::TtsMrkNode* chain = nullptr;
            r = res->get<TppReadMarkedFn>(kTppResReadMarked)(res->user[kTppResReadMarked], into, &count,
                                                             &chain);
            if (r == kTppReadData || r == kTppReadEnd) wrapMarkers(chain);
        }
        if (count > room) count = room;  // never trust a count beyond the room given
        const uint32_t delivered = count;
        // Trailing ^Z bytes of a chunk are not text.
        while (count > 0 && (*buf)[old + count - 1] == 0x1A) --count;
        if (count > 0) {
            buf->resize(old + count);
            if (r == kTppReadEnd) eof = true;
            return 1;
        }
        if (r == kTppReadNoInputNow) break;
        if (delivered == 0 || r == kTppReadEnd) {
            buf->resize(old);
            eof = true;
            return 0;
        }
    }
    buf->resize(old);
    return -1;
}

// Records come from the pool of the engine list named by the node-allocation
// user data; a record of no such pool could never be linked for the host and
// is left with it.
void TppScanner::wrapMarkers(lce::TtsMrkNode* chain) {
    constexpr int64_t kHostPosMax = 0x1FFFFFFF;
    auto* pool = reinterpret_cast<const lce::TtsMrkList*>(res->user[kTppResNodeAlloc]);
    if (!pool || !chain) return;
    // A record met twice (a chain that loops) is taken once.
    std::set<uint32_t> seen;
    for (lce::TtsMrkNode* r = chain; r;) {
        lce::TtsMrkNode* next = lce::TtsMrkNodeAt(pool, r->next);
        const uint32_t h = lce::TtsMrkHandleOf(pool, r);
        if (!h || !seen.insert(h).second) break;
        r->next = 0;
        // The host's positions place the record; held within what a text can
        // reach, position arithmetic on them cannot overflow. The record
        // itself keeps them as they are.
        auto held = [](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > kHostPosMax ? kHostPosMax : v); };
        // Without memory for its token the record is skipped.
        TppTokenListAdd(&markers, res, K(kTppTokInput), held(r->textPos), held(r->textLen), held(r->pcmPos),
                        held(r->pcmLen), static_cast<int32_t>(h));
        r = next;
    }
}

// Places the input markers that lie before the end of the current match at
// their output position among the action's tokens, then hands the action's
// tokens on. A marker inside appended text keeps its character's place; any
// other falls where the output stands.
void TppScanner::merge(uint32_t n, bool appended) {
    if (!cfg->inputMarkers) return;
    TppTokenList& t = target();
    auto moveFirst = [&](TppTokenList& from) {
        TppMarkerNode* x = from.first;
        from.first = TppTokenNext(x);
        if (!from.first) from.last = nullptr;
        TppTokenSetNext(x, nullptr);
        TppTokenList one{x, x};
        TppTokenListAppend(&t, &one);
    };
    const uint32_t end = static_cast<uint32_t>(inPos) + n;
    while (markers.first && static_cast<uint32_t>(markers.first->outPos) < end) {
        TppMarkerNode* m = markers.first;
        const int32_t at = m->outPos;
        anchorHost = m->inPos;
        anchorIn = at;
        // A marker the scanner has already passed never moves back before
        // what is already out.
        const int32_t d = at > inPos ? at - inPos : 0;
        m->outPos = outPos + (appended ? d : 0);
        while (deferred.first && static_cast<uint32_t>(deferred.first->outPos) <
                                     static_cast<uint32_t>(m->outPos))
            moveFirst(deferred);
        moveFirst(markers);
    }
    TppTokenListAppend(&t, &deferred);
}

uint32_t TppScanner::paragraph(uint8_t blanks) {
    const uint64_t a = absAt();
    Paragraph& q = para;
    const bool known = q.valid && q.blanks == blanks && a >= q.from && a < (q.firstKnown ? q.firstEnd : q.j);
    if (!known) q = Paragraph{true, blanks, false, false, a, 0, a, 0, 0};
    auto c = [&](uint64_t x) { return ch(static_cast<size_t>(x - a)); };
    while (!q.done) {
        const int x = c(q.j);
        if (x < 0) break;  // decided on what has been read, or read further
        if (inBlankSet(x, blanks)) {
            ++q.j;
            continue;
        }
        if (!q.firstKnown) {
            q.firstKnown = true;
            q.firstEnd = q.j;
        }
        uint32_t l = 0;
        if (x == 0x0A) {
            l = 1;
        } else if (x == 0x0D) {
            const int y = c(q.j + 1);
            if (y < 0) break;  // a CR may yet meet its LF
            if (y == 0x0A) l = 2;
        }
        if (!l) {
            q.done = true;
            break;
        }
        q.j += l;
        q.end = q.j;
        ++q.breaks;
    }
    return q.breaks >= 2 ? static_cast<uint32_t>(q.end - a) : 0;
}

void TppScanner::updateTextRun() {
    const uint64_t a = absAt();
    TextRun& t = textRun;
    if (!(t.valid && a >= t.start && a < t.end)) t = TextRun{true, a, a, false, false, -1, -1, -1, -1, -1};
    while (!t.closed) {
        const int c = ch(static_cast<size_t>(t.end - a));
        if (c < 0) {
            t.closed = eof;
            break;
        }
        if (!isText(c)) {
            t.closed = true;
            break;
        }
        const auto k = static_cast<int64_t>(t.end);
        if (isMark(c)) {
            if (!t.prevMark && t.end > t.start) t.markAfterOther = k;
            t.lastMark = k;
            t.otherBeforeMark = t.lastOther;
            t.prevMark = true;
        } else {
            t.lastOther = k;
            if (c == '@') t.lastAt = k;
            t.prevMark = false;
        }
        ++t.end;
    }
}

// Rules 1 to 3: ESC, ESC backslash, and the dictionary command sequence.
void TppScanner::matchEscapes(Match& m) {
    if (ch(0) != kEsc) return;
    m.offer(1, 1);
    if (ch(1) != '\\') return;
    m.offer(2, 2);
    static const char kPrn[] = "PRN=";
    for (int i = 0; i < 4; ++i) {
        int c = ch(2 + i);
        if (c < 0 || (c != kPrn[i] && c != kPrn[i] + 32)) return;
    }
    uint32_t j = 6;
    while (ch(j) >= 0 && ch(j) != '\\') ++j;
    if (j > 6 && ch(j) == '\\') m.offer(3, j + 1);
}

// Rules 4 to 7 and 103 to 105 (NORMAL), or 103 to 105 (TERMINATOR): the
// candidates are all prefixes of the run of text characters at the cursor.
void TppScanner::matchTextRun(Match& m, bool terminator) {
    updateTextRun();
    const auto a = static_cast<int64_t>(absAt());
    const auto run = static_cast<uint32_t>(textRun.end - absAt());
    if (run == 0) return;
    const uint8_t* p = ptr();
    const bool markFirst = isMark(p[0]);

    // Word: neither begins nor ends with a mark; after the first mark every
    // closing quote needs a later mark.
    if (!markFirst) {
        int64_t firstMark = -1, lastMark = -1, lastQuote = -1;
        uint32_t best = 0;
        for (uint32_t k = 0; k < run; ++k) {
            int c = p[k];
            if (isMark(c)) {
                if (firstMark < 0) firstMark = k;
                lastMark = k;
            } else {
                if (firstMark >= 0 && closingQuote(c)) lastQuote = k;
                if (lastQuote < 0 || lastMark > lastQuote) best = k + 1;
            }
        }
        m.offer(105, best);
    }
    if (!terminator) {
        // Word with sentence end: up to the last mark after another
        // character (the first mark of its run, with a single final mark).
        int64_t last = -1;
        if (cfg->singleFinalMark) {
            if (textRun.markAfterOther > a) last = textRun.markAfterOther;
        } else if (textRun.otherBeforeMark >= a) {
            last = textRun.lastMark;
        }
        if (last >= 0) m.offer(6, static_cast<uint32_t>(last - a + 1));
        if (markFirst) m.offer(7, 1);
    }
    if (!cfg->addressRules) return;

    // E-mail address: brackets, local@domain, brackets or commas, [marks].
    if (textRun.lastAt >= a) {
        enum { S0 = 1, S1 = 2, S2 = 4, S3 = 8, S4 = 16, S5 = 32, S6 = 64, S7 = 128 };
        unsigned st = S0;
        uint32_t plain = 0, marked = 0;
        for (uint32_t k = 0; k < run && st; ++k) {
            int c = p[k];
            bool A = isAddressChar(c), B = isBracket(c), M = isMark(c), T = B || c == ',';
            unsigned n = 0;
            if ((st & S0) && B) n |= S0;
            if ((st & S0) && A) n |= S1;
            if ((st & S1) && A) n |= S1;
            if ((st & S1) && c == '.') n |= S2;
            if ((st & S1) && c == '@') n |= S3;
            if ((st & S2) && A) n |= S1;
            if ((st & S3) && A) n |= S4;
            if ((st & S4) && A) n |= S4;
            if ((st & S4) && c == '.') n |= S5;
            if ((st & (S4 | S6)) && T) n |= S6;
            if ((st & (S4 | S6 | S7)) && M) n |= S7;
            if ((st & S5) && A) n |= S4;
            st = n;
            if (st & (S4 | S6)) plain = k + 1;
            if (st & S7) marked = k + 1;
        }
        m.offer(103, plain);
        m.offer(4, marked);
    }
    // Web address: brackets, scheme "://" body, brackets or commas, [marks].
    {
        uint32_t k = 0;
        while (k < run && isBracket(p[k])) ++k;
        static const char* const kSchemes[] = {"ftp", "file", "gopher", "http", "telnet"};
        uint32_t body = 0;
        for (const char* s : kSchemes) {
            size_t n = std::strlen(s);
            if (k + n + 3 <= run && std::memcmp(p + k, s, n) == 0 &&
                std::memcmp(p + k + n, "://", 3) == 0) {
                body = k + static_cast<uint32_t>(n) + 3;
                break;
            }
        }
        if (body) {
            enum { B0 = 1, B1 = 2, B2 = 4, T = 8, MK = 16 };
            unsigned st = B0;
            uint32_t plain = 0, marked = 0;
            for (uint32_t i = body; i < run && st; ++i) {
                int c = p[i];
                bool inBody = c >= 0x21 && c <= 0x7E;
                bool tail = isBracket(c) || c == ',';
                unsigned n = 0;
                if ((st & B0) && inBody && c != '/') n |= B1;
                if ((st & B1) && inBody) n |= (c == '/') ? B2 : B1;
                if ((st & B2) && inBody && c != '/') n |= B1;
                if ((st & (B1 | B2 | T)) && tail) n |= T;
                if ((st & (B1 | B2 | T | MK)) && isMark(c)) n |= MK;
                st = n;
                if (st & (B1 | B2 | T)) plain = i + 1;
                if (st & MK) marked = i + 1;
            }
            m.offer(104, plain);
            m.offer(5, marked);
        }
    }
}

void TppScanner::matchEscShort(Match& m) {
    int c = ch(0);
    if (c < 0) return;
    auto digits = [&](uint32_t from) {
        uint32_t n = 0;
        while (isDigit(ch(from + n))) ++n;
        return n;
    };
    int u = (c >= 'a' && c <= 'z') ? c - 32 : c;
    uint32_t d;
    switch (u) {
    case 'E': m.offer(8, 1); break;
    case 'C': m.offer(9, 1); break;
    case '/':
        if (ch(1) == '+' || ch(1) == '~') m.offer(10, 2);
        else m.offer(11, 1);
        break;
    case '"': m.offer(12, 1); break;
    case '@': {
        int l = ch(1);
        int lu = (l >= 'a' && l <= 'z') ? l - 32 : l;
        if (lu == '@' || lu == 'A' || lu == 'J' || lu == 'N' || lu == 'R' || lu == 'V') m.offer(13, 2);
        break;
    }
    case 'M': if ((d = digits(1))) m.offer(14, 1 + d, d); break;
    case 'R': if ((d = digits(1))) m.offer(15, 1 + d, d); break;
    case 'I': if ((d = digits(1))) m.offer(16, 1 + d, d); break;
    case 'V': if ((d = digits(1))) m.offer(17, 1 + d, d); break;
    case 'S': {
        if ((d = digits(1))) m.offer(18, 1 + d, d);
        int g = ch(1);
        if ((g == 'F' || g == 'f' || g == 'M' || g == 'm') && (d = digits(2))) m.offer(19, 2 + d, d);
        break;
    }
    case 'W': if ((d = digits(1))) m.offer(20, 1 + d, d); break;
    case 'F': m.offer(21, 1); break;
    case 'P': if ((d = digits(1))) m.offer(22, 1 + d, d); break;
    case 'B': if ((d = digits(1))) m.offer(23, 1 + d, d); break;
    case 'T': {
        if ((d = digits(1))) m.offer(24, 1 + d, d);
        int l = ch(1);
        if (l >= 'a' && l <= 'f') m.offer(25, 2);
        if (l >= 'A' && l <= 'F') m.offer(26, 2);
        break;
    }
    case 'A': {
        int l = ch(1);
        if (l == 'F' || l == 'f' || l == 'P' || l == 'p') m.offer(27, 2);
        break;
    }
    case 'N': if ((d = digits(1))) m.offer(28, 1 + d, d); break;
    case 'H': if ((d = digits(1))) m.offer(29, 1 + d, d); break;
    case '[':
        if (cfg->tePassage && upper(ch(1)) == 'T' && upper(ch(2)) == 'E' && ch(3) == ']')
            m.offer(113, 4);
        break;
    case '%':
        if (isAsciiLetter(ch(1))) {
            uint32_t n = 2;
            for (int x = ch(n); isAsciiLetter(x) || isDigit(x) || x == '_' || x == '$'; x = ch(++n)) {}
            m.offer(30, n);
        }
        break;
    default: break;
    }
    uint32_t lb = lineBreak(0);
    m.offer(31, lb ? lb : 1);
}

namespace {

enum LongKey {
    kKeyPos = 1, kKeyRate, kKeyPit, kKeyVol, kKeyS, kKeySpk, kKeyWait, kKeyRst, kKeyBeep,
    kKeyTone, kKeyArt, kKeyMrk, kKeyPau, kKeyPp, kKeySpell, kKeyPron, kKeyChr,
};

struct LongKeyword {
    const char* word;
    LongKey key;
};

const LongKeyword kLongKeywords[] = {
    {"POS", kKeyPos}, {"RATE", kKeyRate}, {"PIT", kKeyPit}, {"VOL", kKeyVol},
    {"SPK", kKeySpk}, {"SPELL", kKeySpell}, {"S", kKeyS}, {"WAIT", kKeyWait},
    {"RST", kKeyRst}, {"BEEP", kKeyBeep}, {"TONE", kKeyTone}, {"ART", kKeyArt},
    {"MRK", kKeyMrk}, {"PAU", kKeyPau}, {"PP", kKeyPp}, {"PRON", kKeyPron}, {"CHR", kKeyChr},
};

// Voice characters in rule order, with their values.
const struct {
    const char* word;
    int32_t value;
} kCharacters[] = {
    {"CALM", 1}, {"COMPUTER", 2}, {"EXCITED", 3}, {"LOUD", 4}, {"MONOTONE", 5},
    {"NOPROSODY", 6}, {"NORMAL", 0}, {"SINGING", 7}, {"WHISPER", 8},
};

}  // namespace

void TppScanner::matchEscLong(Match& m) {
    int c0 = ch(0);
    if (c0 < 0) return;
    if (c0 == '\\') m.offer(62, 1);
    if (c0 == 0x0A) m.offer(112, 1);
    else m.offer(63, 1);

    uint8_t blanks = cfg->blanksEscLong;
    auto space = [&](uint32_t i) {
        for (;;) {
            if (inBlankSet(ch(i), blanks)) ++i;
            else if (uint32_t l = lineBreak(i)) i += l;
            else return i;
        }
    };
    auto word = [&](uint32_t i, const char* w) -> uint32_t {
        uint32_t n = 0;
        for (; w[n]; ++n)
            if (upper(ch(i + n)) != w[n]) return 0;
        return n;
    };
    uint32_t j = space(0);
    if (ch(j) == '"') m.offer(32, j + 1);
    for (const LongKeyword& k : kLongKeywords) {
        uint32_t n = word(j, k.word);
        if (!n) continue;
        uint32_t i = j + n;
        if (k.key == kKeyRst) {
            m.offer(40, i);
            continue;
        }
        i = space(i);
        if (ch(i) != '=') continue;
        i = space(i + 1);
        int v = ch(i);
        uint32_t d = 0;
        while (isDigit(ch(i + d))) ++d;
        switch (k.key) {
        case kKeyPos: {
            int u = upper(v);
            if (u == '@' || u == 'A' || u == 'J' || u == 'N' || u == 'R' || u == 'V')
                m.offer(33, i + 1, static_cast<uint32_t>(v));
            break;
        }
        case kKeyRate: if (d) m.offer(34, i + d, i, d); break;
        case kKeyPit: if (d) m.offer(35, i + d, i, d); break;
        case kKeyVol: if (d) m.offer(36, i + d, i, d); break;
        case kKeyS: if (d) m.offer(37, i + d, i, d); break;
        case kKeySpk: {
            int u = upper(v);
            uint32_t e = 0;
            while (isDigit(ch(i + 1 + e))) ++e;
            if ((u == 'F' || u == 'M') && e) m.offer(38, i + 1 + e, i + 1, e, static_cast<uint32_t>(u));
            break;
        }
        case kKeyWait: if (d) m.offer(39, i + d, i, d); break;
        case kKeyBeep: if (d) m.offer(41, i + d, i, d); break;
        case kKeyTone:
            if (d) m.offer(42, i + d, i, d);
            else if (v >= 'a' && v <= 'f') m.offer(43, i + 1, static_cast<uint32_t>(v));
            else if (v >= 'A' && v <= 'F') m.offer(44, i + 1, static_cast<uint32_t>(v));
            break;
        case kKeyArt: {
            int u = upper(v);
            if (u == 'F' || u == 'P') m.offer(45, i + 1, static_cast<uint32_t>(v));
            break;
        }
        case kKeyMrk: if (d) m.offer(46, i + d, i, d); break;
        case kKeyPau: if (d) m.offer(47, i + d, i, d); break;
        case kKeyPp:
            if (isAsciiLetter(v)) {
                uint32_t e = i + 1;
                for (int x = ch(e); isAsciiLetter(x) || isDigit(x) || x == '_' || x == '$'; x = ch(++e)) {}
                m.offer(48, e, i, e - i);
            }
            break;
        case kKeySpell:
            if (uint32_t w = word(i, "ON")) m.offer(49, i + w);
            if (uint32_t w = word(i, "OFF")) m.offer(50, i + w);
            break;
        case kKeyPron:
            if (uint32_t w = word(i, "ADDR")) m.offer(51, i + w);
            if (uint32_t w = word(i, "STD")) m.offer(52, i + w);
            break;
        case kKeyChr:
            for (int x = 0; x < 9; ++x)
                if (uint32_t w = word(i, kCharacters[x].word))
                    m.offer(53 + x, i + w, static_cast<uint32_t>(kCharacters[x].value));
            break;
        default: break;
        }
    }
}

void TppScanner::finishUnit(TppText* text, TppTokenList* list) {
    merge(0, false);  // nothing of this unit stays behind
    TppMarkerNode* head = unit.first;
    if (head) {
        int32_t ip = pending.first ? pending.first->inPos : in(inPos);
        int32_t op = pending.first ? pending.first->outPos : outPos;
        head->inLen = ip - head->inPos;
        head->outLen = op - head->outPos;
    }
    if (text && !TppTextAppendText(text, out)) lost = true;
    // Text that could not be handed over is dropped, and the unit reported
    // as failed: the next unit starts empty.
    if (out && out->text) out->readPos = out->length;
    unitWeight = 0;
    if (list) TppTokenListAppend(list, &unit);
    else TppTokenListFree(&unit, res);
    word = nullptr;
}

void TppScanner::unitStart() {
    if (!TppTextAtEnd(out) || unit.first) return;
    toPending = false;
    direct = true;
    if (!pending.first) {
        add(kTppTokUnit, inPos, 0, outPos, 0, 0);
        if (spell == 1) add(kTppTokSpell, inPos, 0, outPos, 0, 1);
        if (mode & 1) add(kTppTokRegion, inPos, 0, outPos, 0, kTppRegionPhonetic);
        else if (sc == kTppScPhonPlus) add(kTppTokRegion, inPos, 0, outPos, 0, kTppRegionPlus);
        else if (sc == kTppScPhonTilde) add(kTppTokRegion, inPos, 0, outPos, 0, kTppRegionTilde);
        if (sc == kTppScTePassage) add(kTppTokPassage, inPos, 0, outPos, 0, 1);
        if (address == 1) add(kTppTokAddress, inPos, 0, outPos, 0, 1);
    } else {
        int32_t ip = pending.first->inPos, op = pending.first->outPos;
        addAt(kTppTokUnit, ip, 0, op, 0, 0);
        auto firstOf = [&](int32_t kind, TppMarkerNode** prev) -> TppMarkerNode* {
            TppMarkerNode* p = nullptr;
            for (TppMarkerNode* n = pending.first; n; p = n, n = TppTokenNext(n))
                if (n->kind == K(kind)) {
                    *prev = p;
                    return n;
                }
            return nullptr;
        };
        auto drop = [&](TppMarkerNode* n, TppMarkerNode* prev) {
            TppMarkerNode* next = TppTokenNext(n);
            if (prev) TppTokenSetNext(prev, next);
            else pending.first = next;
            if (pending.last == n) pending.last = prev;
            TppTokenSetNext(n, nullptr);
            TppTokenFree(n, res);
        };
        TppMarkerNode* prev = nullptr;
        TppMarkerNode* sp = firstOf(kTppTokSpell, &prev);
        if (!sp && spell == 1) addAt(kTppTokSpell, ip, 0, op, 0, 1);
        if (sp && sp->value == 0) drop(sp, prev);
        TppMarkerNode* last = pending.last;
        bool lastRegion = last && last->kind == K(kTppTokRegion);
        if (mode & 1) {
            if (!lastRegion) addAt(kTppTokRegion, ip, 0, op, 0, kTppRegionPhonetic);
        } else if (lastRegion && last->value <= kTppRegionPhonetic) {
            addAt(kTppTokRegion, ip, 0, op, 0, kTppRegionPhonetic);
        }
        TppMarkerNode* ad = firstOf(kTppTokAddress, &prev);
        if (ad && ad->value == 0) drop(ad, prev);
        int32_t lastAddress = 0;
        for (TppMarkerNode* n = pending.first; n; n = TppTokenNext(n))
            if (n->kind == K(kTppTokAddress)) lastAddress = n->value;
        if (address == 1 && lastAddress != address) addAt(kTppTokAddress, ip, 0, op, 0, 1);
        commitPending();
    }
    direct = false;
    wordStart = true;
    toPending = false;
    word = nullptr;
}

void TppScanner::cleanUp() {
    merge(0, false);
    if (!TppTextAtEnd(out) || !unit.first) return;
    auto kept = [&](int32_t kind) {
        return kind == K(kTppTokWord) || kind == K(kTppTokRegion) || kind == K(kTppTokReadMode) ||
               kind == K(kTppTokSpell) || kind == K(kTppTokAddress);
    };
    bool control = false;
    for (TppMarkerNode* n = TppTokenNext(unit.first); n; n = TppTokenNext(n))
        if (!kept(n->kind)) control = true;
    if (!control) return;
    TppMarkerNode* prev = unit.first;
    for (TppMarkerNode* n = TppTokenNext(prev); n;) {
        TppMarkerNode* next = TppTokenNext(n);
        if (kept(n->kind)) {
            TppTokenSetNext(prev, next);
            TppTokenSetNext(n, nullptr);
            if (word == n) word = nullptr;
            if (longToken == n) longToken = nullptr;
            TppTokenFree(n, res);
        } else {
            prev = n;
        }
        n = next;
    }
    unit.last = prev;
    appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
    outPos += 1;
}

bool TppScanner::abbreviation(uint32_t n) {
    const TppWordList* list = cfg->abbreviations;
    if (!list || n == 0 || n > 0xFFFF) return false;
    uint32_t first = 0;
    while (first < n && !isWordChar(ptr()[first])) ++first;
    if (first == n) return false;
    work.text = reinterpret_cast<char*>(buf->data() + at);
    const uint8_t* p = ptr();
    bool found = TppAbbrevLookup(*list, work, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(n));
    // The last initial of "U.S.", "J.-P.".
    if (!found && n >= 3 && p[n - 1] == '.' && (p[n - 3] == '.' || p[n - 3] == '-') && TppIsUpper(p[n - 2]))
        found = TppAbbrevLookup(*list, work, static_cast<uint16_t>(n - 1), static_cast<uint16_t>(n));
    // A title after an elided article: "l'avv.".
    if (!found && p[n - 1] == '.')
        for (uint32_t k = n - 1; k-- > first;)
            if (p[k] == '\'' || p[k] == 0x92) {
                if (k + 2 < n)
                    found = TppAbbrevLookup(*list, work, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(n));
                break;
            }
    work.text = nullptr;
    return found;
}

void TppScanner::addressRegion(uint32_t n, bool web, bool withMarks) {
    const uint8_t* p = ptr();
    uint32_t s = 0;
    while (s < n && isBracket(p[s])) ++s;
    int64_t e = static_cast<int64_t>(n) - 1;
    if (withMarks)
        while (e >= 0 && isMark(p[e])) --e;
    while (e >= 0 && (isBracket(p[e]) || p[e] == ',')) --e;
    if (web && !(e - static_cast<int64_t>(s) < 80)) return;
    int32_t v = web ? kTppRegionWeb : kTppRegionEmail;
    add(kTppTokRegion, inPos + static_cast<int32_t>(s), 0, outPos + static_cast<int32_t>(s), 0, v);
    add(kTppTokRegion, inPos + static_cast<int32_t>(e + 1), 0, outPos + static_cast<int32_t>(e + 1), 0,
        kTppRegionEnd);
}

// The word lookup: tries the word, its core, the core without final periods
// and the lower-cased core. On a find, result holds the text to append.
bool TppScanner::lookup(const uint8_t* w, uint32_t n, TppText* result, int32_t* region,
                        uint32_t* ci, uint32_t* cr, uint32_t* answerLen) {
    auto fn = res->get<TppDictLookupFn>(kTppResDictLookup);
    if (!fn || n == 0) return false;
    auto* copy = static_cast<char*>(res->alloc(n + 1));
    if (!copy) return false;
    std::memcpy(copy, w, n);
    copy[n] = '\0';
    char answer[kTppDictAnswerSize];
    TppUserData user = res->user[kTppResDictLookup];
    int32_t len = 0;
    bool found = false, stop = false;
    // One attempt: true when the lookup is over (found or ended).
    auto attempt = [&](const char* text) {
        len = 0;
        int32_t r = fn(user, text, answer, &len);
        if (r == 1) found = true;
        else if (r == 0 || r < -2) stop = true;
        return found || stop;
    };
    uint32_t i = 0, r = n - 1;
    bool done = attempt(copy);
    if (!done) {
        while (i < n && !isWordChar(static_cast<uint8_t>(copy[i]))) ++i;
        if (i == n) {
            r = n - 1;  // no core: the later attempts look up empty text
        } else {
            int64_t k = static_cast<int64_t>(n) - 1;
            while (k >= static_cast<int64_t>(i) &&
                   !(isWordChar(static_cast<uint8_t>(copy[k])) && copy[k] != '.'))
                --k;
            r = static_cast<uint32_t>(k < static_cast<int64_t>(i) ? i - 1 : k);
            if (r + 1 < n && copy[r + 1] == '.') ++r;
        }
        auto core = [&](uint32_t end) {  // attempt copy[i..end)
            char keep = copy[end];
            copy[end] = '\0';
            bool over = attempt(copy + i);
            copy[end] = keep;
            return over;
        };
        // A word found without its final periods leaves them to the text
        // after it (a sentence's full stop is no part of the word).
        auto stripPeriods = [&]() {
            for (uint32_t e = r + 1; e > i && copy[e - 1] == '.';) {
                --e;
                if (core(e)) {
                    if (found) r = e - 1;
                    return true;
                }
            }
            return false;
        };
        if (i < n && (i > 0 || r < n - 1)) done = core(r + 1);
        if (!done) done = stripPeriods();
        if (!done) {
            while (r + 1 < n && copy[r + 1] == '.') ++r;
            if (i < n) {
                copy[r + 1] = '\0';
                for (uint32_t k = i; k <= r; ++k)
                    copy[k] = static_cast<char>(cfg->asciiWordChars
                                                    ? (copy[k] >= 'A' && copy[k] <= 'Z' ? copy[k] + 32 : copy[k])
                                                    : TppToLower(static_cast<uint8_t>(copy[k])));
                done = attempt(copy + i);
            } else {
                done = attempt("");
            }
            if (!done && i < n) done = stripPeriods();
        }
    }
    res->free(copy);
    if (!found) return false;
    if (len < 0) len = 0;
    if (static_cast<uint32_t>(len) >= kTppDictAnswerSize) len = kTppDictAnswerSize - 1;
    const char* a = answer;
    uint32_t alen = static_cast<uint32_t>(len);
    *region = 0;
    // A framed answer is only unframed when it is long enough to hold its frame.
    if (alen > 0 && a[0] == 0x10) {
        if (alen < 4) found = false;
        else {
            a += 2;
            alen -= 4;
            *region = kTppRegionPhonetic;
        }
    } else if (alen > 0 && a[0] == 0x11) {
        if (alen < 6 || (a[2] != '+' && a[2] != '~')) found = false;
        else {
            *region = a[2] == '+' ? kTppRegionPlus : kTppRegionTilde;
            a += 3;
            alen -= 6;
        }
    }
    if (i > n) i = n;
    uint32_t tail = r + 1 < n ? n - (r + 1) : 0;
    // The answer with the word's leading and trailing characters must fit the
    // answer buffer with a terminator; otherwise the word counts as not found.
    if (found && i + alen + tail + 1 > kTppDictAnswerSize) found = false;
    if (found && result) {
        TppTextAppendN(result, reinterpret_cast<const char*>(w), i);
        TppTextAppendN(result, a, alen);
        TppTextAppendN(result, reinterpret_cast<const char*>(w) + n - tail, tail);
    }
    *ci = i;
    *cr = r;
    *answerLen = alen;
    return found;
}

// Appends the dictionary's answer for the n characters at the cursor; false
// (nothing done) when it is not asked or has none.
bool TppScanner::dictReplace(uint32_t n) {
    bool ask = cfg->lookUpAlways || (spell == 0 && (readMode == 2 || readMode == 3));
    if (ask && res->fn[kTppResDictLookup]) {
        TppText* result = TppTextCreate(res);
        int32_t region = 0;
        uint32_t i = 0, r = 0, alen = 0;
        if (result && lookup(ptr(), n, result, &region, &i, &r, &alen)) {
            if (region) {
                add(kTppTokRegion, inPos + static_cast<int32_t>(i), 0, outPos + static_cast<int32_t>(i), 0,
                    region);
                add(kTppTokRegion, inPos + static_cast<int32_t>(r) + 1, 0,
                    outPos + static_cast<int32_t>(i + alen), 0, kTppRegionEnd);
            }
            merge(n, false);
            uint16_t m = TppTextRemaining(result);
            if (!TppTextAppendText(out, result)) lost = true;
            weigh(m);
            outPos += m;
            advance(n);
            TppTextFree(&result);
            return true;
        }
        TppTextFree(&result);
    }
    return false;
}

// A token longer than a word may be (a long address, a run of letters) goes
// out as words of at most kMaxWord characters, even in length, each with its
// word token and a blank between them. Returns the characters taken: fewer
// than n only when the unit is full, and the rest is scanned again in the
// next unit.
uint32_t TppScanner::splitLong(uint32_t n) {
    const uint32_t pieces = (n + kMaxWord - 1) / kMaxWord;
    uint32_t done = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        if (i > 0) {
            if (nearCap() || capReached()) break;
            appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
            outPos += 1;
        }
        const uint32_t k = (n - done) / (pieces - i);
        wordStart = true;
        wordToken(k);
        append(k);
        done += k;
    }
    wordStart = true;
    return done;
}

// Rules 4, 5, 103 and 104 below 257 characters.
void TppScanner::addressRule(uint32_t n, bool web, bool withMarks) {
    wordToken(n);
    if (!cfg->addressLookup) {
        addressRegion(n, web, withMarks);
        append(n);
        return;
    }
    // The dictionary's answer has no address region, nor has a spelled address.
    if (dictReplace(n)) return;
    if (spell == 0) addressRegion(n, web, withMarks);
    append(n);
}

void TppScanner::doReset() {
    if (spell == 1) {
        escToken(kTppTokSpell, 0, 0);
        spell = 0;
    }
    if (address == 1) {
        escToken(kTppTokAddress, 0, 0);
        address = 0;
    }
    mode &= ~2;
    if (!retIsSentence()) ret = resumeCondition();
}

int TppScanner::doSwitch(const uint8_t* name, uint32_t n, uint32_t len, bool longForm,
                         TppText* text, TppTokenList* list) {
    char* copy = static_cast<char*>(res->alloc(n + 1));
    bool inert = false;
    if (copy) {
        std::memcpy(copy, name, n);
        copy[n] = '\0';
        if (cfg->lowerSwitchName)
            for (uint32_t k = 0; k < n; ++k)
                if (copy[k] >= 'A' && copy[k] <= 'Z') copy[k] = static_cast<char>(copy[k] + 32);
        inert = cfg->inertSwitchName && std::strcmp(copy, cfg->inertSwitchName) == 0;
    }
    if (copy && !inert) {
        TppTokenListAddSwitch(&addList(), res, in(escIn), inPos + static_cast<int32_t>(len) - escIn, escOut,
                              outPos - escOut, copy, n, K(kTppTokSwitch));
    }
    res->free(copy);
    consume(len);
    if (inert) {
        // No switch: the long form's closing backslash is skipped like any other.
        if (longForm) {
            longFlag = false;
            longToken = nullptr;
            sc = kTppScEscSkip;
        } else {
            sc = ret;
        }
        return kGoOn;
    }
    cleanUp();
    finishUnit(text, list);
    sc = kTppScNormal;
    return 0;
}

int TppScanner::actEscShort(const Match& m, TppText* text, TppTokenList* list) {
    const uint8_t* p = ptr();
    uint32_t n = m.len;
    auto num = [&]() { return parseNumber(p + (m.rule == 19 ? 2 : 1), m.a); };
    auto simple = [&](int32_t kind, int32_t v) {
        escToken(kind, v, n);
        consume(n);
        sc = ret;
        return kGoOn;
    };
    switch (m.rule) {
    case 8: {
        consume(n);
        if (!TppTextAtEnd(out)) {
            if (retIsSentence()) commitPending();
            finishUnit(text, list);
            sc = resumeCondition();
            return (mode & 2) ? 2 : 1;
        }
        sc = resumeCondition();
        return kGoOn;
    }
    case 9:
        if (ret == kTppScSentEnd || ret == kTppScSentSpace) {
            appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
            outPos += 1;
        }
        consume(n);
        commitPending();
        sc = resumeCondition();
        return kGoOn;
    case 10: {
        bool plus = p[1] == '+';
        escToken(kTppTokRegion, plus ? kTppRegionPlus : kTppRegionTilde, n);
        consume(n);
        sc = plus ? kTppScPhonPlus : kTppScPhonTilde;
        if (retIsSentence()) {
            finishUnit(text, list);
            return 1;
        }
        return kGoOn;
    }
    case 11: {
        if ((mode & 1) == 0) {
            escToken(kTppTokRegion, kTppRegionPhonetic, n);
            mode += 1;
        } else {
            escToken(kTppTokRegion, kTppRegionEnd, n);
            mode -= 1;
        }
        consume(n);
        sc = resumeCondition();
        if (retIsSentence()) {
            finishUnit(text, list);
            return 1;
        }
        return kGoOn;
    }
    case 12: return simple(kTppTokQuote, 0);
    case 13: return simple(kTppTokPos, p[1]);
    case 14: {
        uint32_t v = num();
        if (v > 3) v = 3;
        readMode = static_cast<int32_t>(v);
        if (v == 2) mode &= ~2;
        if (v == 3) mode |= 2;
        escToken(kTppTokReadMode, readMode, n);
        consume(n);
        sc = resumeCondition();
        if (retIsSentence()) {
            finishUnit(text, list);
            return 1;
        }
        return kGoOn;
    }
    case 15: return simple(kTppTokRate, limit19(num()));
    case 16: return simple(kTppTokPitch, limit19(num()));
    case 17: return simple(kTppTokVolume, limit19(num()));
    case 18: return simple(kTppTokSpeaker, limit19(num()));
    case 19: {
        int g = upper(p[1]);
        return simple(kTppTokSpeakerGender, limit19(num()) + (g == 'F' ? 0x20000 : 0x10000));
    }
    case 20: return simple(kTppTokWait, limit9(num()));
    case 21:
        doReset();
        return simple(kTppTokReset, 0);
    case 22: return simple(kTppTokProsody, limit19(num()));
    case 23: return simple(kTppTokBeep, limit9(num()));
    case 24: return simple(kTppTokDtmf, limit9(num()));
    case 25: return simple(kTppTokDtmf, 10 + (p[1] - 'a'));
    case 26: return simple(kTppTokDtmf, 10 + (p[1] - 'A'));
    case 27: return simple(kTppTokArticulation, p[1]);
    case 28: return simple(kTppTokBookmark, static_cast<int32_t>(num()));
    case 29: return simple(kTppTokPause, limitPause(num()));
    case 113:
        // The passage keeps the mode and the return condition of the ESC.
        escToken(kTppTokPassage, 1, n);
        consume(n);
        sc = kTppScTePassage;
        if (retIsSentence()) {
            finishUnit(text, list);
            return 1;
        }
        return kGoOn;
    case 30: return doSwitch(p + 1, n - 1, n, false, text, list);
    default:  // 31: the ESC is dropped
        sc = ret;
        return kGoOn;
    }
}

int TppScanner::actEscLong(const Match& m, TppText* text, TppTokenList* list) {
    const uint8_t* p = ptr();
    uint32_t n = m.len;
    auto num = [&]() { return parseNumber(p + m.a, m.b); };
    auto token = [&](int32_t kind, int32_t v) {
        longToken = escToken(kind, v, n);
        consume(n);
        sc = kTppScEscSkip;
        return kGoOn;
    };
    switch (m.rule) {
    case 32: return token(kTppTokQuote, 0);
    case 33: return token(kTppTokPos, static_cast<int32_t>(m.a));
    case 34: return token(kTppTokRate, limit19(num()));
    case 35: return token(kTppTokPitch, limit19(num()));
    case 36: return token(kTppTokVolume, limit19(num()));
    case 37: return token(kTppTokSpeaker, limit19(num()));
    case 38: return token(kTppTokSpeakerGender, limit19(num()) + (m.c == 'F' ? 0x20000 : 0x10000));
    case 39: return token(kTppTokWait, limit9(num()));
    case 40:
        doReset();
        return token(kTppTokReset, 0);
    case 41: return token(kTppTokBeep, limit9(num()));
    case 42: return token(kTppTokDtmf, limit9(num()));
    case 43: return token(kTppTokDtmf, 10 + static_cast<int32_t>(m.a - 'a'));
    case 44: return token(kTppTokDtmf, 10 + static_cast<int32_t>(m.a - 'A'));
    case 45: return token(kTppTokArticulation, static_cast<int32_t>(m.a));
    case 46: return token(kTppTokBookmark, static_cast<int32_t>(num()));
    case 47: return token(kTppTokPause, limitPause(num()));
    case 48: return doSwitch(p + m.a, m.b, n, true, text, list);
    case 49: case 50: case 51: case 52: {
        bool spellRule = m.rule <= 50;
        int32_t v = (m.rule == 49 || m.rule == 51) ? 1 : 0;
        int32_t& state = spellRule ? spell : address;
        if (state != v) {
            state = v;
            return token(spellRule ? kTppTokSpell : kTppTokAddress, v);
        }
        longFlag = false;
        longToken = nullptr;
        consume(n);
        sc = kTppScEscSkip;
        return kGoOn;
    }
    case 62:
        consume(n);
        sc = ret;
        return kGoOn;
    case 112:
        advance(n);  // the line feed is ignored; the sequence goes on
        return kGoOn;
    default:
        if (m.rule >= 53 && m.rule <= 61) return token(kTppTokVoiceChar, static_cast<int32_t>(m.a));
        // 63: unknown; skip to the closing backslash without effect.
        longFlag = false;
        longToken = nullptr;
        consume(n);
        sc = kTppScEscSkip;
        return kGoOn;
    }
}

// Ends the unit at the cap between two steps. After a sentence mark the
// tokens pending stay with it and the look-ahead goes on in the next unit; a
// region or passage open goes on there too, opened again. Escape sequences
// are never cut.
int TppScanner::cutAtCap(TppText* text, TppTokenList* list) {
    switch (sc) {
    case kTppScNormal: case kTppScPhonetic: case kTppScTerminator: case kTppScTermPhonetic:
        break;
    case kTppScSentEnd: case kTppScSentSpace: case kTppScPhonEnd: case kTppScPhonSpace:
        commitPending();
        break;
    case kTppScPhonPlus: case kTppScPhonTilde:
        add(kTppTokRegion, inPos, 0, outPos, 0, kTppRegionEnd);
        break;
    case kTppScTePassage:
        add(kTppTokPassage, inPos, 0, outPos, 0, 0);
        break;
    default:
        return kGoOn;
    }
    finishUnit(text, list);
    return 1;
}

int TppScanner::endOfInput(TppText* text, TppTokenList* list) {
    switch (sc) {
    case kTppScSentEnd: case kTppScSentSpace: case kTppScPhonEnd: case kTppScPhonSpace:
        commitPending();
        finishUnit(text, list);
        sc = kTppScNormal;
        return 1;
    case kTppScTePassage:
        add(kTppTokPassage, inPos, 0, outPos, 0, 0);
        sc = kTppScNormal;
        cleanUp();
        finishUnit(text, list);
        return 0;
    case kTppScPhonPlus: case kTppScPhonTilde:
        add(kTppTokRegion, inPos, 3, outPos, 3, kTppRegionEnd);
        sc = kTppScNormal;
        cleanUp();
        finishUnit(text, list);
        return 0;
    default:
        sc = kTppScNormal;
        cleanUp();
        commitPending();
        finishUnit(text, list);
        return 0;
    }
}

// The longest match among the rules of the current start condition; false
// for a condition that has none.
inline bool TppScanner::matchRules(Match& m) {
    switch (sc) {
    case kTppScNormal:
    case kTppScTerminator: matchText(m); return true;
    case kTppScPhonetic:
    case kTppScTermPhonetic: matchPhonetic(m); return true;
    case kTppScSentEnd:
    case kTppScSentSpace: matchSentenceEnd(m); return true;
    case kTppScPhonEnd:
    case kTppScPhonSpace: matchPhonEnd(m); return true;
    case kTppScEscShort: matchEscShort(m); return true;
    case kTppScEscLong: matchEscLong(m); return true;
    case kTppScEscSkip: matchEscSkip(m); return true;
    case kTppScPhonPlus:
    case kTppScPhonTilde: matchPhonClose(m); return true;
    case kTppScTePassage: matchPassageEnd(m); return true;
    default: return false;
    }
}

inline void TppScanner::matchText(Match& m) {
    bool term = sc == kTppScTerminator;
    uint8_t blanks = term ? cfg->blanksTerminator : cfg->blanksNormal;
    matchEscapes(m);
    matchTextRun(m, term);
    if (!term) {
        m.offer(106, paragraph(blanks));
        if (inBlankSet(ch(0), blanks)) m.offer(107, 1);
        else m.offer(107, lineBreak(0));
    } else {
        if (inBlankSet(ch(0), blanks)) m.offer(108, 1);
        m.offer(109, lineBreak(0));
        if (isMark(ch(0))) m.offer(110, 1);
    }
    if (controlAt(0, blanks, false)) m.offer(111, 1);
}

inline void TppScanner::matchPhonetic(Match& m) {
    const uint8_t blanks = kTppBlankTab | kTppBlankSpace;
    matchEscapes(m);
    if (isMark(ch(0))) m.offer(sc == kTppScPhonetic ? 7 : 97, 1);
    m.offer(sc == kTppScPhonetic ? 93 : 94, lineBreak(0));
    // A long run goes out in pieces, so that a unit can end between them.
    uint32_t k = 0;
    while (k < kMaxStep) {
        int c = ch(k);
        if (c <= 0 || c == kEsc || inBlankSet(c, blanks) || isMark(c) || lineBreak(k) ||
            controlAt(k, blanks, true))
            break;
        ++k;
    }
    m.offer(95, k);
    if (inBlankSet(ch(0), blanks)) m.offer(96, 1);
    if (controlAt(0, blanks, true)) m.offer(98, 1);
}

inline void TppScanner::matchSentenceEnd(Match& m) {
    bool space = sc == kTppScSentSpace;
    uint8_t blanks = cfg->blanksNormal;
    m.offer(space ? 85 : 78, paragraph(blanks));
    uint32_t b = blanksRun(blanks);
    m.offer(space ? 86 : 79, b ? b : lineBreak(0));
    Match e;
    matchEscapes(e);
    if (e.rule) m.offer(e.rule + (space ? 86 : 80), e.len);
    int c = ch(0);
    if (!space) {
        if (closingQuote(c)) m.offer(80, 1);
        m.offer(84, 1);
    } else if (!weakStop && spacedQuote(c)) {
        m.offer(116, 1);
    } else {
        // After an abbreviation a capital ends the sentence only when its
        // word starts sentences; after a spaced ellipsis never.
        const bool goesOn = !weakStop && (afterEllipsis || (afterAbbrev && !(startsSentence(0) && !nameParticle(0)) &&
                                                            !(afterNumber && titleStartsSentence(0))));
        if (isCapitalOrOpening(c) && !goesOn) m.offer(90, 1);
        if (isDigit(c)) m.offer(91, 1);
        m.offer(92, 1);
    }
}

inline void TppScanner::matchPhonEnd(Match& m) {
    bool space = sc == kTppScPhonSpace;
    const uint8_t blanks = kTppBlankTab | kTppBlankSpace;
    m.offer(space ? 72 : 66, blanksRun(blanks));
    m.offer(space ? 73 : 67, lineBreaksRun());
    Match e;
    matchEscapes(e);
    if (e.rule) m.offer(e.rule + (space ? 73 : 67), e.len);
    m.offer(space ? 77 : 71, 1);
}

inline void TppScanner::matchEscSkip(Match& m) {
    if (ch(0) == '\\') m.offer(64, 1);
    uint32_t k = 0;
    while (ch(k) >= 0 && ch(k) != '\\') ++k;
    m.offer(65, k);
}

inline void TppScanner::matchPhonClose(Match& m) {
    bool plus = sc == kTppScPhonPlus;
    if (ch(0) == kEsc && ch(1) == '/' && ch(2) == (plus ? '+' : '~')) m.offer(plus ? 99 : 101, 3);
    m.offer(plus ? 100 : 102, 1);
}

inline void TppScanner::matchPassageEnd(Match& m) {
    static const char kClose[] = "[\\TE]";
    uint32_t k = 0;
    if (ch(0) == kEsc)
        for (k = 1; k < 6 && upper(ch(k)) == kClose[k - 1]; ++k) {}
    if (k == 6) m.offer(114, 6);
    m.offer(115, 1);
}

// The action of the matched rule.
inline int TppScanner::act(const Match& m, TppText* text, TppTokenList* list) {
    const uint8_t* p = ptr();
    uint32_t n = m.len;
    switch (m.rule) {
    // Escapes from the text conditions (and their copies in the sentence conditions).
    // The escape starts of the text conditions place no input marker; their
    // copies in the sentence conditions do.
    case 1: case 81: case 87: case 68: case 74:
        beginEscape(kTppScEscShort);
        if (m.rule == 1) advance(n);
        else consume(n);
        return kGoOn;
    case 2: case 82: case 88: case 69: case 75:
        longFlag = true;
        longToken = nullptr;
        beginEscape(kTppScEscLong);
        if (m.rule == 2) advance(n);
        else consume(n);
        return kGoOn;
    case 3: case 83: case 89: case 70: case 76: {
        int32_t region;
        uint32_t i, r, l;
        lookup(p, n, nullptr, &region, &i, &r, &l);
        if (m.rule == 3) advance(n);
        else consume(n);
        return kGoOn;
    }
    case 4: case 5: case 6:
        return actWord(m, text, list);
    case 7:
        return actMark(m.len);
    case 105:
        if (listMark(n) && !unitBlank()) {
            finishUnit(text, list);  // "2) The second item" starts a unit of its own
            return 1;
        }
        if (n > kMaxWord) {
            splitLong(n);
        } else {
            wordToken(n);
            dictAppend(n);
        }
        return capped(text, list);
    case 103: case 104:
        if (n > kMaxWord) splitLong(n);
        else addressRule(n, m.rule == 104, false);
        return capped(text, list);
    case 106:
        consume(n);
        if (!TppTextAtEnd(out)) {
            finishUnit(text, list);
            return 2;
        }
        return kGoOn;
    case 107:
        appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
        consume(n);
        outPos += 1;
        wordStart = true;
        return kGoOn;
    case 108:
        append(n);
        wordStart = true;
        return kGoOn;
    case 109: case 94:
        consume(n);
        if (!TppTextAtEnd(out)) {
            finishUnit(text, list);
            return 2;
        }
        return kGoOn;
    case 95: case 100: case 102:
        append(n);
        return capped(text, list);
    case 110: case 97: case 96:
        append(n);
        return kGoOn;
    case 114:  // the end of a passage
        add(kTppTokPassage, inPos, static_cast<int32_t>(n), outPos, 0, 0);
        consume(n);
        sc = resumeCondition();
        return kGoOn;
    case 115:  // a passage character
        append(n);
        return kGoOn;
    case 111: case 98: case 93:
        consume(n);
        return kGoOn;
    case 78: case 85: case 79: case 80: case 84: case 86: case 116: case 90: case 91: case 92:
        return actSentenceEnd(m, text, list);
    case 66: case 67: case 72: case 73: case 71: case 77:
        return actPhonEnd(m, text, list);
    case 64:
        if (longFlag && longToken) {
            longToken->inLen = inPos + 1 - escIn;
            longToken->outLen = outPos - escOut;
        }
        longToken = nullptr;
        consume(n);
        sc = ret;
        return kGoOn;
    case 65:
        consume(n);
        return kGoOn;
    case 99: case 101:
        add(kTppTokRegion, inPos, 3, outPos, 3, kTppRegionEnd);
        consume(n);
        sc = resumeCondition();
        return kGoOn;
    default:
        if ((m.rule >= 8 && m.rule <= 31) || m.rule == 113) return actEscShort(m, text, list);
        return actEscLong(m, text, list);
    }
}

// Words, addresses and numbers that may end a sentence.
inline int TppScanner::actWord(const Match& m, TppText* text, TppTokenList* list) {
    const uint8_t* p = ptr();
    const uint32_t n = m.len;
    if (m.rule == 4 || m.rule == 5) {
        bool weak = p[n - 1] == ':';
        if (n > kMaxWord) {
            if (splitLong(n) < n) return capped(text, list);
        } else {
            addressRule(n, m.rule == 5, true);
        }
        sentencePending(weak);
        return kGoOn;
    }
    uint8_t last = p[n - 1];
    if (n > kMaxWord) {
        if (splitLong(n) < n) return capped(text, list);
        sentencePending(last == ':');
        return kGoOn;
    }
    // A numbered item ("2.)") starts a unit of its own, and its mark
    // ends no sentence; nor does "1." opening a unit.
    if (last == '.' && (listMark(n + 1) || (n <= 3 && isDigit(p[0]) && (n < 3 || isDigit(p[1])) &&
                                            ch(n) == ' ' && isCapitalOrOpening(ch(n + 1)) && afterFullStop() &&
                                            !afterAbbrev)) &&
        !unitBlank()) {
        finishUnit(text, list);
        return 1;
    }
    const bool item = last == '.' && n <= 3 && isDigit(p[0]) && (n < 3 || isDigit(p[1])) && unitBlank();
    bool abbrev = (last == '.' || last == ':') && abbreviation(n);
    wordToken(n);
    dictAppend(n);
    // A period ending a ".X." that is no abbreviation ends the sentence
    // with a full stop, as every other period does.
    if (last == '!' || last == '?' || last == ';') {
        sentencePending(last == ';');
    } else if (item) {
    } else if (!abbrev) {
        sentencePending(last == ':');
    } else {
        sentencePending(false);
        afterAbbrev = true;
        afterNumber = last == '.' && std::all_of(p, p + n - 1, [](uint8_t c) { return c >= '0' && c <= '9'; });
    }
    return kGoOn;
}

// A mark: three spaced dots (". . .") go on; a fourth is a full stop.
inline int TppScanner::actMark(uint32_t n) {
    const uint8_t* p = ptr();
    append(n);
    const char* t = out->text ? out->text + out->readPos : "";
    const size_t len = std::strlen(t);
    const bool ellipsis = p[0] == '.' && len >= 5 && std::strcmp(t + len - 5, ". . .") == 0 &&
                          !(len >= 6 && t[len - 6] == '.') && !(len >= 7 && t[len - 7] == '.');
    sentencePending(p[0] == ':' || p[0] == ';');
    afterEllipsis = ellipsis;
    return kGoOn;
}

// Sentence end in normal text.
inline int TppScanner::actSentenceEnd(const Match& m, TppText* text, TppTokenList* list) {
    const uint32_t n = m.len;
    switch (m.rule) {
    case 78: case 85:
        if (m.rule == 85) consume(n);
        commitPending();
        finishUnit(text, list);
        sc = kTppScNormal;
        if (m.rule == 78) consume(n);
        return 1;
    case 79:
        wordStart = true;
        consume(n);
        sc = kTppScSentSpace;
        return kGoOn;
    case 80:
        if (weakStop) {
            commitPending();
            sc = kTppScNormal;
        } else {
            append(n);
        }
        return kGoOn;
    case 84:
        commitPending();
        sc = kTppScNormal;
        return kGoOn;
    case 86:
        consume(n);
        return kGoOn;
    case 116:  // a closing quote after the blanks still closes the sentence
        appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
        outPos += 1;
        append(n);
        sc = kTppScSentEnd;
        return kGoOn;
    case 90: case 91: case 92: {
        bool end = (m.rule == 90 && !weakStop) || (m.rule == 91 && weakStop);
        if (end) {
            finishUnit(text, list);
            sc = kTppScNormal;
            return 1;
        }
        if (wordStart) {
            appendRaw(reinterpret_cast<const uint8_t*>(" "), 1);
            outPos += 1;
        }
        commitPending();
        sc = kTppScNormal;
        return kGoOn;
    }
    default:
        return kGoOn;
    }
}

// Sentence end in phonetic text.
inline int TppScanner::actPhonEnd(const Match& m, TppText* text, TppTokenList* list) {
    const uint32_t n = m.len;
    switch (m.rule) {
    case 66:
        consume(n);
        sc = kTppScPhonSpace;
        return kGoOn;
    case 67: case 72: case 73:
        consume(n);
        return kGoOn;
    case 71:
        commitPending();
        sc = kTppScPhonetic;
        return kGoOn;
    case 77:
        finishUnit(text, list);
        sc = kTppScPhonetic;
        return 1;
    default:
        return kGoOn;
    }
}

// Matches one rule of the current start condition and runs its action.
// kGoOn to go on scanning, a result of TppScan otherwise.
int TppScanner::step(TppText* text, TppTokenList* list) {
    Match m;
    hitEnd = false;
    if (!matchRules(m)) {
        sc = kTppScNormal;
        return kGoOn;
    }
    if (hitEnd && !final()) return -100;  // needs more input to decide
    if (m.rule == 0) {
        // A character no rule knows (a NUL) is dropped.
        consume(1);
        return kGoOn;
    }
    return act(m, text, list);
}

TppScanner* TppScannerCreate(const TppResourceTable* res, const TppScanConfig* config) {
    if (!config) config = &kDefaultConfig;
    if (!res || !res->fn[kTppResAlloc] || !res->fn[kTppResFree]) return nullptr;
    if (!res->fn[kTppResReadInput] && !config->read &&
        !(config->inputMarkers && res->fn[kTppResReadMarked]))
        return nullptr;
    void* mem = res->alloc(sizeof(TppScanner));
    if (!mem) return nullptr;
    auto* s = static_cast<TppScanner*>(mem);
    std::memset(static_cast<void*>(s), 0, sizeof(TppScanner));
    s->cfg = config;
    s->res = res;
    s->wordStart = true;
    s->longFlag = true;
    s->readMode = 2;
    s->sc = kTppScNormal;
    s->anchorHost = s->anchorIn = 0;
    s->buf = new (std::nothrow) std::vector<uint8_t>();
    if (!s->buf) {
        res->free(mem);
        return nullptr;
    }
    return s;
}

void TppScannerReset(TppScanner* s, bool full) {
    if (!s) return;
    s->buf->clear();
    s->at = 0;
    s->eof = false;
    s->inPos = s->outPos = 0;
    s->bufBase = 0;
    s->textRun.valid = false;
    s->para.valid = false;
    s->unitWeight = 0;
    s->lost = false;
    s->escIn = s->escOut = 0;
    TppTokenListFree(&s->unit, s->res);
    TppTokenListFree(&s->pending, s->res);
    // The host's records stay the host's; only their tokens go.
    TppTokenListFree(&s->markers, s->res);
    TppTokenListFree(&s->deferred, s->res);
    s->anchorHost = s->anchorIn = 0;
    s->toPending = false;
    TppTextFree(&s->out);
    s->out = TppTextCreate(s->res);
    s->wordStart = true;
    s->word = nullptr;
    s->longToken = nullptr;
    s->weakStop = false;
    if (full) {
        s->sc = kTppScNormal;
        s->mode = 0;
        s->spell = 0;
        s->address = 0;
        s->readMode = 2;
    }
}

void TppScannerRestore(TppScanner* s, int32_t regionKind, int32_t spell, int32_t address,
                       int32_t readMode) {
    if (!s) return;
    switch (regionKind) {
    case kTppRegionEnd:
        s->mode = readMode > 2 ? 2 : 0;
        s->sc = s->mode;
        break;
    case kTppRegionPhonetic:
        s->mode = readMode > 2 ? 3 : 1;
        s->sc = s->mode;
        break;
    case kTppRegionPlus:
        s->mode = 0;
        s->sc = kTppScPhonPlus;
        break;
    case kTppRegionTilde:
        s->mode = 0;
        s->sc = kTppScPhonTilde;
        break;
    default:
        break;
    }
    s->spell = spell;
    s->address = address;
}

void TppScannerFree(TppScanner** holder) {
    if (!holder || !*holder) return;
    TppScanner* s = *holder;
    const TppResourceTable* res = s->res;
    TppTextFree(&s->out);
    TppTokenListFree(&s->unit, res);
    TppTokenListFree(&s->pending, res);
    TppTokenListFree(&s->markers, res);
    TppTokenListFree(&s->deferred, res);
    delete s->buf;
    res->free(s);
    *holder = nullptr;
}

int32_t TppScan(TppScanner* s, TppText* text, TppTokenList* list) {
    if (!s) return 0;
    if (!s->out && !(s->out = TppTextCreate(s->res))) return 0;
    s->unitStart();
    // A unit whose text could not all be kept is handed over, and reported.
    auto handedOver = [s](int r) {
        if (!s->lost) return r;
        s->lost = false;
        return static_cast<int>(kTppScanLost);
    };
    for (;;) {
        int r;
        if (s->nearCap()) {
            r = s->cutAtCap(text, list);
            if (r != kGoOn) return handedOver(r);
        }
        if (s->avail() == 0) {
            if (!s->eof) {
                int f = s->fill();
                if (f < 0) return -1;
                continue;
            }
            return handedOver(s->endOfInput(text, list));
        }
        r = s->step(text, list);
        if (r == -100) {
            int f = s->fill();
            if (f < 0) return -1;
            continue;
        }
        if (r != kGoOn) return handedOver(r);
    }
}

TppScanState TppScannerState(const TppScanner* s) {
    TppScanState st{};
    if (!s) return st;
    st.startCondition = s->sc;
    st.mode = s->mode;
    st.returnCondition = s->ret;
    st.readMode = s->readMode;
    st.spell = s->spell;
    st.address = s->address;
    st.inPos = s->inPos;
    st.outPos = s->outPos;
    return st;
}
