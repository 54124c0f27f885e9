// The synthesis string parser: one sentence per call, single pass.
#include "voicefont/phon_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "voicefont/xpt_file.h"

namespace {

// Characters accepted as marks besides phonemes and differentiators: '-' syllable, '*' word and
// '%' phrase boundaries, the stress marks '"', '\'' and '`', and the tone digits 1 to 4.
constexpr char kMarks[] = "-*%\"'`1234";

// Only space and newline are skipped; a tab falls through to addChar and is rejected unless the
// alphabet or the differentiators contain it.
bool isBlank(char c) { return c == ' ' || c == '\n'; }

// A whole decimal number (blanks around it allowed); false for anything
// else, infinities and NaN included.
bool parseNumber(const std::string& text, double* v) {
    const char* s = text.c_str();
    while (*s == ' ') ++s;
    char* end = nullptr;
    *v = std::strtod(s, &end);
    // An end equal to the start also covers empty and all-blank text.
    if (end == s || !std::isfinite(*v)) return false;
    while (*end == ' ') ++end;
    return *end == '\0';
}

// Computes per-phoneme features from parallel text and phoneme flags and keeps references to both,
// so they must outlive the object. A '#' phoneme counts as a phrase boundary only at the first or
// last phoneme position. singleWord_ is cleared when a word boundary lies strictly between the
// first and last non-'#' phonemes.
class Features {
public:
    Features(const std::string& chars, const std::vector<bool>& ph, const uint8_t* diff)
        : c_(chars), ph_(ph), diff_(diff), n_(chars.size()) {
        int first = -1, last = -1;
        for (size_t i = 0; i < n_; ++i) {
            if (!ph_[i]) continue;
            if (firstPhoneme_ < 0) firstPhoneme_ = int(i);
            lastPhoneme_ = int(i);
            if (c_[i] != '#') {
                if (first < 0) first = int(i);
                last = int(i);
            }
        }
        for (int i = first + 1; first >= 0 && i < last; ++i)
            if (wordB(size_t(i))) singleWord_ = false;
    }

    PhonFeatures at(size_t i) const {
        PhonFeatures f;
        // The differentiator comes from the character right after the phoneme, through the map,
        // which gives 0 for characters that are not differentiators.
        f.differentiator = i + 1 < n_ && !ph_[i + 1] ? diff_[uint8_t(c_[i + 1])] : 0;
        if (c_[i] == '#') {
            f.syllableFinal = f.syllableInitial = 1;
            f.sylPosInWord = 3;
            const bool self = phraseB(i), before = phraseNear(i, -1), after = phraseNear(i, +1);
            // A pause gets 3 when it is a phrase boundary or one follows it, 1 when one precedes
            // it, and 2 otherwise.
            f.wordCode = self || after ? 3 : before ? 1 : 2;
            return f;
        }
        f.syllableInitial = boundaryNext(i, -1);
        f.syllableFinal = boundaryNext(i, +1);
        // The syllable spans from lo to hi, bounded by syllable boundaries on each side.
        size_t lo = i, hi = i;
        while (lo > 0 && !sylB(lo - 1)) --lo;
        while (hi + 1 < n_ && !sylB(hi + 1)) ++hi;
        bool stressed = false, secondary = false, primary = false;
        for (size_t k = lo; k <= hi; ++k) {
            if (ph_[k]) continue;
            stressed |= c_[k] == '"' || c_[k] == '\'';
            secondary |= c_[k] == '`';
            // Apostrophe stress counts as a primary accent only when the sentence holds one word.
            primary |= c_[k] == '"' || (c_[k] == '\'' && singleWord_);
        }
        f.stress = stressed ? 3 : secondary ? 2 : 1;
        f.accent = primary ? 2 : 1;
        // Later assignments win: a tone digit after the phoneme overrides one before it, and among
        // earlier digits the one nearest the syllable start is kept.
        for (size_t k = i; k > lo; --k)
            if (toneDigit(k - 1)) f.tone = uint8_t(c_[k - 1] - '0');
        for (size_t k = i + 1; k <= hi; ++k)
            if (toneDigit(k)) f.tone = uint8_t(c_[k] - '0');
        f.sylPosInWord = sylPosInWord(i);
        f.wordCode = wordCode(i);
        return f;
    }

private:
    bool mark(size_t i, char m) const { return !ph_[i] && c_[i] == m; }
    bool hash(size_t i) const { return ph_[i] && c_[i] == '#'; }
    bool sylB(size_t i) const { return mark(i, '-') || mark(i, '%') || hash(i); }
    bool wordB(size_t i) const { return mark(i, '*') || mark(i, '%') || hash(i); }
    bool phraseB(size_t i) const {
        return mark(i, '%') || (hash(i) && (int(i) == firstPhoneme_ || int(i) == lastPhoneme_));
    }
    bool toneDigit(size_t i) const { return !ph_[i] && c_[i] >= '1' && c_[i] <= '4'; }

    // A syllable boundary next to phoneme i on one side, only marks between.
    uint8_t boundaryNext(size_t i, int dir) const {
        for (long k = long(i) + dir; k >= 0 && k < long(n_); k += dir) {
            if (sylB(size_t(k))) return 1;
            if (ph_[size_t(k)]) return 0;
        }
        return 0;
    }
    // A phrase boundary next to position j on one side, only marks between.
    bool phraseNear(size_t j, int dir) const {
        for (long k = long(j) + dir; k >= 0 && k < long(n_); k += dir) {
            if (phraseB(size_t(k))) return true;
            if (ph_[size_t(k)]) return false;
        }
        return false;
    }
    bool phraseAround(size_t j) const { return phraseB(j) || phraseNear(j, -1) || phraseNear(j, +1); }

    uint8_t sylPosInWord(size_t i) const {
        // The run lo..hi is the block of phonemes with no marks between them. The word-final test
        // looks past the marks after it for a word boundary before the next phoneme.
        size_t lo = i, hi = i;
        while (lo > 0 && ph_[lo - 1]) --lo;
        while (hi + 1 < n_ && ph_[hi + 1]) ++hi;
        bool foundAfter = false;
        for (size_t k = hi + 1; k < n_; ++k)
            if (wordB(k) || ph_[k]) {
                if (wordB(k)) return 3;
                foundAfter = true;
                break;
            }
        if (!foundAfter && wordB(hi)) return 3;
        for (size_t k = lo; k > 0; --k)
            if (wordB(k - 1) || ph_[k - 1]) return wordB(k - 1) ? 1 : 2;
        return 1;
    }

    uint8_t wordCode(size_t i) const {
        for (size_t k = i + 1; k < n_; ++k)
            if (wordB(k)) {
                // A following word boundary counts only when a phrase boundary sits on it or
                // beside it. Failing that, the nearest word boundary before the phoneme decides
                // between 1 and 2.
                if (phraseAround(k)) return 3;
                break;
            }
        for (size_t k = i; k > 0; --k)
            if (wordB(k - 1)) return phraseAround(k - 1) ? 1 : 2;
        return 2;
    }

    const std::string& c_;
    const std::vector<bool>& ph_;
    const uint8_t* diff_;
    size_t n_;
    int firstPhoneme_ = -1, lastPhoneme_ = -1;
    bool singleWord_ = true;
};

struct PitchPoint {
    float time, value;
};

class SentenceParser {
public:
    // marks_ has one slot per phoneme plus one for the sentence end; -1 means no time is known.
    SentenceParser(CPhonStringParser* p) : p_(p), in_(p->input) { marks_.assign(kParserMaxPhonemes + 1, -1.0f); }

    int run(CPhonSeq* out) {
        bool ended = false;
        // Position is kept in the parser, so the next call resumes after the '<' that ended this
        // sentence. An error leaves pos at the failure.
        while (p_->pos < in_.size()) {
            const char c = in_[p_->pos];
            if (isBlank(c)) {
                ++p_->pos;
            } else if (c == '<') {
                ++p_->pos;
                ended = true;
                break;
            } else if (c == '\\') {
                if (!tag()) return 0;
            } else if (c == '[') {
                if (!group()) return 0;
            } else if (c == '{') {
                if (!forced()) return 0;
            } else {
                if (!addChar(c)) return 0;
                ++p_->pos;
            }
        }
        // Input that runs out before '<' returns 2 and builds nothing.
        if (!ended) return 2;
        return finish(out);
    }

private:
    size_t count() const { return phonemes_.size(); }

    bool addPhoneme(uint8_t symbol) {
        if (count() >= kParserMaxPhonemes) return false;
        chars_.push_back(char(symbol));
        isPhoneme_.push_back(true);
        phonemes_.push_back(symbol);
        rates_.push_back(-1.0f);
        content_ = true;
        return true;
    }

    bool addChar(char c) {
        const bool phoneme = p_->accepted.find(c) != std::string::npos;
        // Characters outside the alphabet, the marks and the differentiators fail the whole
        // sentence.
        if (!phoneme && !std::strchr(kMarks, c) && !p_->differentiatorMap[uint8_t(c)]) return false;
        if (skipNext_) {
            // It repeats the last phoneme of the forced unit before it.
            skipNext_ = false;
            return true;
        }
        if (phoneme) return addPhoneme(uint8_t(c));
        chars_.push_back(c);
        isPhoneme_.push_back(false);
        return true;
    }

    bool tag() {
        const size_t start = p_->pos;
        // Tag form: a backslash, a letter, text up to the next backslash. A backslash right after
        // the closing one is rejected.
        if (start + 1 >= in_.size()) return false;
        const char letter = in_[start + 1];
        const size_t close = in_.find('\\', start + 2);
        if (close == std::string::npos) return false;
        const std::string text = in_.substr(start + 2, close - start - 2);
        p_->pos = close + 1;
        if (p_->pos < in_.size() && in_[p_->pos] == '\\') return false;
        if (letter == 'T') {
            if (content_) return false;
            type_ = text.empty() ? kSentenceStatement : SentenceTypeFromLetter(text[0]);
            return true;
        }
        if (letter == 'r') {
            double rate;
            if (!parseNumber(text, &rate)) return false;
            // A rate before the first phoneme is accepted but dropped.
            if (!rates_.empty()) rates_.back() = float(rate);
            return true;
        }
        return false;
    }

    bool group() {
        const size_t close = in_.find(']', p_->pos);
        if (close == std::string::npos || count() == 0) return false;
        std::string body = in_.substr(p_->pos + 1, close - p_->pos - 1);
        p_->pos = close + 1;
        for (char& ch : body)
            if (ch == ',' || ch == '(' || ch == ')' || ch == '\n') ch = ' ';
        std::vector<double> numbers;
        size_t at = 0;
        while (at < body.size()) {
            while (at < body.size() && body[at] == ' ') ++at;
            if (at == body.size()) break;
            size_t end = body.find(' ', at);
            if (end == std::string::npos) end = body.size();
            double v;
            if (!parseNumber(body.substr(at, end - at), &v)) return false;
            numbers.push_back(v);
            at = end;
        }
        // The first number is the duration of the phoneme just read. The rest are time/value
        // pairs, so an odd count guarantees numbers[k + 1] exists.
        if (numbers.empty() || numbers.size() % 2 != 1) return false;
        const size_t n = count();
        // Times are cumulative from the previous mark, or from 0 if it is unknown. For "a[80]
        // b[120]", a's group sets marks_[1] = 80 and b's sets marks_[2] = 200. A pair "[80 10
        // 400]" adds a pitch point at time 10 with value 100.
        const float s = marks_[n - 1] < 0 ? 0.0f : marks_[n - 1];
        marks_[n] = float(s + numbers[0]);
        if (!std::isfinite(marks_[n])) return false;
        for (size_t k = 1; k < numbers.size(); k += 2) {
            if (pitch_.size() >= kParserMaxPitchPoints) return false;
            pitch_.push_back({float(s + numbers[k]), float(numbers[k + 1] / 4.0)});
        }
        ++groups_;
        // A phoneme without a group, or a phoneme with two, makes the timing incomplete.
        if (groups_ != n) incomplete_ = true;
        content_ = true;
        return true;
    }

    // One bounded field of a named forced unit.
    bool field(size_t* at, std::string* out) {
        while (*at < in_.size() && (in_[*at] == ' ' || in_[*at] == ',' || in_[*at] == '\n')) ++*at;
        const size_t start = *at;
        while (*at < in_.size() && !std::strchr(" ,\n}", in_[*at])) ++*at;
        if (*at == start || *at - start > kParserMaxFieldLength) return false;
        *out = in_.substr(start, *at - start);
        return true;
    }

    void skipBlanks(size_t* at) const {
        while (*at < in_.size() && isBlank(in_[*at])) ++*at;
    }

    bool forced() {
        size_t at = p_->pos + 1;
        skipBlanks(&at);
        UnitRef unit;
        if (at < in_.size() && in_[at] == '{') {
            ++at;
            skipBlanks(&at);
            uint64_t k = 0;
            size_t digits = 0;
            // At most ten digits are read; an eleventh leaves a digit where '}' is required, so
            // the unit is rejected.
            while (at < in_.size() && in_[at] >= '0' && in_[at] <= '9' && digits < 10) {
                k = k * 10 + uint64_t(in_[at++] - '0');
                ++digits;
            }
            if (digits == 0 || k > UINT32_MAX) return false;
            skipBlanks(&at);
            if (at >= in_.size() || in_[at] != '}') return false;
            ++at;
            skipBlanks(&at);
            if (at >= in_.size() || in_[at] != '}') return false;
            p_->pos = at + 1;
            if (!DbMGetPlUnit(p_->db, uint32_t(k), &unit)) return false;
        } else {
            // Phonemes, utterance name, first phoneme, count, start, duration,
            // kind, tag: the utterance is looked up by name, and no database
            // of this system has a name list.
            std::string f[8];
            for (std::string& x : f)
                if (!field(&at, &x)) return false;
            skipBlanks(&at);
            if (at >= in_.size() || in_[at] != '}') return false;
            p_->pos = at + 1;
            if (f[6] != "FLAB" && f[6] != "PLAB") return false;
            for (uint16_t d = 0; d < DbMDatabaseCount(p_->db); ++d)
                if (DbMFindUtterance(p_->db, d, f[1].c_str(), f[6] == "PLAB")) return false;
            return false;
        }
        const CPhonSeq* seq = DbMGetUnitSequence(p_->db, &unit);
        // Fewer than two phonemes would give the chunker nothing to step over.
        if (!seq || unit.phoneCount < 2) return false;
        std::vector<uint8_t> phones;
        for (uint32_t i = 0; i < unit.phoneCount; ++i) {
            const PhonEntry* e = PhonSeqEntry(seq, uint32_t(unit.firstPhone) + i);
            if (!e) return false;
            phones.push_back(e->symbol);
        }
        ParserForcedUnit fu;
        fu.unit = unit;
        size_t from = 0;
        if (count() > 0) {
            // A unit after earlier phonemes must start on the last phoneme read. That phoneme is
            // shared rather than repeated, and position holds its 1-based index.
            if (phonemes_.back() != phones[0]) return false;
            fu.position = uint16_t(count());
            from = 1;
        } else {
            fu.position = 1;
        }
        for (size_t i = from; i < phones.size(); ++i)
            if (!addPhoneme(phones[i])) return false;
        p_->forced.push_back(fu);
        skipNext_ = true;
        content_ = true;
        return true;
    }

    bool finish(CPhonSeq* out) {
        const size_t n = count();
        if (groups_ > 0) {
            if (groups_ != n) incomplete_ = true;
            // Complete timing needs at least two pitch points; incomplete timing must have none.
            if (!incomplete_ && pitch_.size() < 2) return false;
            if (incomplete_ && !pitch_.empty()) return false;
            for (size_t k = 1; k < pitch_.size(); ++k)
                if (pitch_[k].time < pitch_[k - 1].time) return false;
            if (incomplete_ && marks_[n] < 0) marks_[n] = 0.0f;
        }
        out->sentenceType = type_;
        // Mode 1 has no timing, mode 2 has timing without pitch and mode 3 has both. An empty
        // sentence still returns 1, with only these fields set.
        out->mode = groups_ == 0 ? 1 : pitch_.empty() ? 2 : 3;
        if (n == 0) return 1;
        const std::vector<PhonFeatures> f = DerivePhonFeatures(chars_, isPhoneme_, p_->differentiatorMap);
        // Tone and differentiator values are stored only when the database has those optional
        // fields.
        const bool tones = DbMHasOptionalField(p_->db, kXptFieldTone);
        const bool diffs = DbMHasOptionalField(p_->db, kXptFieldDifferentiator);
        std::vector<uint8_t> wordCodes, stress;
        for (size_t k = 0; k < n; ++k) {
            PhonEntry e;
            e.symbol = phonemes_[k];
            e.setSyllableFinal(f[k].syllableFinal);
            e.setSyllableInitial(f[k].syllableInitial);
            e.setSylPosInWord(f[k].sylPosInWord);
            e.setAccent(f[k].accent);
            if (tones) e.tone = f[k].tone;
            if (diffs) e.differentiator = f[k].differentiator;
            e.rate = rates_[k];
            if (groups_ > 0) e.time = marks_[k];
            if (!PhonSeqAppend(out, e)) return false;
            wordCodes.push_back(f[k].wordCode);
            stress.push_back(f[k].stress);
        }
        // Word codes and stress are collected alongside the entries because the derivations read
        // them in parallel.
        PhonSeqDeriveSyllables(out, wordCodes.data());
        PhonSeqMarkWordPositions(out, wordCodes.data());
        PhonSeqDeriveProminence(out, stress.data());
        if (groups_ > 0) out->length = marks_[n];
        if (out->mode == 3) handContour(out);
        return 1;
    }

    float contourAt(float t) const {
        // Points at the same time as the one before count 1 ms later.
        std::vector<PitchPoint> pts = pitch_;
        for (size_t k = 1; k < pts.size(); ++k)
            if (pts[k].time <= pts[k - 1].time) pts[k].time = pts[k - 1].time + 1.0f;
        // Linear interpolation between the bracketing pair, extending the first or last segment
        // beyond the ends. For (0, 100) and (100, 200), t = 50 gives 150. finish guarantees at
        // least two points in mode 3.
        size_t k = 1;
        while (k + 1 < pts.size() && t > pts[k].time) ++k;
        const PitchPoint &a = pts[k - 1], &b = pts[k];
        return a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time);
    }

    // The pitch track of the sequence is not supported: the contour is handed
    // over until the first refusal and leaves no trace.
    void handContour(CPhonSeq* out) {
        if (!PhonSeqSetFrameDur(out, 5.0f)) return;
        // One frame per 5 time units, rounded: a length of 212 gives floor(42.4 + 0.5) = 42
        // frames.
        const double frames = std::floor(double(out->length) * 0.2 + 0.5);
        for (uint32_t j = 0; j < frames; ++j) {
            const float t = 5.0f * float(j);
            float v = contourAt(t);
            size_t ph = 0;
            // Picks the last phoneme whose mark is at or before t. Entry 0 has no mark and is the
            // default.
            for (size_t k = 0; k < count(); ++k)
                if (marks_[k] >= 0 && marks_[k] <= t) ph = k;
            if (DbMPhVoicing(p_->db, phonemes_[ph]) != 0) v = -48.0f;
            if (!PhonSeqPutFrame(out, j, v)) return;
        }
    }

    CPhonStringParser* p_;
    const std::string& in_;
    std::string chars_;
    std::vector<bool> isPhoneme_;
    std::vector<uint8_t> phonemes_;
    std::vector<float> rates_;
    // marks_[k] becomes the time of entry k, and marks_[count()] the sentence length.
    std::vector<float> marks_;
    std::vector<PitchPoint> pitch_;
    // Counts timing groups; it must equal the phoneme count for the timing to be complete.
    size_t groups_ = 0;
    bool incomplete_ = false;
    bool skipNext_ = false;
    bool content_ = false;  // a phoneme, group or forced unit was read
    uint32_t type_ = kSentenceStatement;
};

}  // namespace

std::vector<PhonFeatures> DerivePhonFeatures(const std::string& chars, const std::vector<bool>& isPhoneme,
                                             const uint8_t differentiatorMap[256]) {
    std::vector<PhonFeatures> out;
    // Mismatched lengths give no features; otherwise there is one feature per phoneme, in order.
    if (chars.size() != isPhoneme.size()) return out;
    Features f(chars, isPhoneme, differentiatorMap);
    for (size_t i = 0; i < chars.size(); ++i)
        if (isPhoneme[i]) out.push_back(f.at(i));
    return out;
}

CPhonStringParser* CPhonStringParserCreate(const DbMContext* db) {
    CPhonStringParser* p = new (std::nothrow) CPhonStringParser();
    // Only the database is set here; the alphabet and differentiators stay empty until their
    // setters run, so every character is rejected before then.
    if (p) p->db = db;
    return p;
}

void CPhonStringParserFree(CPhonStringParser* p) { delete p; }

int ParserSetAlphabet(CPhonStringParser* p, const DbMContext* db) {
    if (!p || !db) return 0;
    p->db = db;
    // Phonemes accepted by addChar are the database alphabet plus 'x'.
    p->accepted = DbMGetAlphabet(db) + "x";
    return 1;
}

int ParserSetDifferentiators(CPhonStringParser* p, const DbMContext* db) {
    if (!p || !db) return 0;
    p->differentiators = db->differentiators;
    std::fill(std::begin(p->differentiatorMap), std::end(p->differentiatorMap), uint8_t(0));
    // Maps each differentiator character to its 1-based index, so 0 means none. At most 255 are
    // taken, and a repeated character keeps its last index.
    for (size_t i = 0; i < p->differentiators.size() && i < 255; ++i)
        p->differentiatorMap[uint8_t(p->differentiators[i])] = uint8_t(i + 1);
    return 1;
}

void ParserSetInput(CPhonStringParser* p, std::string text) {
    if (!p) return;
    p->input = std::move(text);
    p->pos = 0;
    // New input restarts at position 0 and drops the forced units of the previous text.
    p->forced.clear();
    p->nextForced = 0;
}

int ParsePhonString(CPhonStringParser* p, CPhonSeq* out) {
    // A shared output sequence cannot be cleared and fails the call.
    if (!p || !p->db || !out || !PhonSeqClear(out)) return 0;
    // Forced units are reset for each sentence, so ParserNextForced returns only those of the
    // latest sentence.
    p->forced.clear();
    p->nextForced = 0;
    try {
        SentenceParser s(p);
        return s.run(out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

uint16_t ParserForcedCount(const CPhonStringParser* p) { return p ? uint16_t(p->forced.size()) : 0; }

int ParserNextForced(CPhonStringParser* p, ParserForcedUnit* out) {
    if (!p || !out) return 0;
    // Returns 2 once every forced unit has been handed out; each call with 1 advances the cursor.
    if (p->nextForced >= p->forced.size()) return 2;
    *out = p->forced[p->nextForced++];
    return 1;
}
