// One unit of American English text to its phoneme track and notations.
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>

#include "annotation/track_text.h"
#include "detail.h"
#include "g2penu/enu.h"

namespace g2penu {
using namespace detail;

namespace {

enum class Kind { Word, HtpSegment, HtSegment, Annotation };

struct Token {
    Kind kind = Kind::Word;
    int32_t begin = 0, end = 0;  // positions in the unit text
    std::string raw;             // the word as written, or the segment's content
    std::string spoken;          // what the phonemizer reads (Windows-1252)
    char punct = 0;              // punctuation that ends the token, in H&T
    size_t punctAt = 0;          // where it stood in `raw` (left out of `spoken`)
    std::vector<SpokenWord> words;
    Source source = Source::None;
};

bool IsLetterOrDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ||
           c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

// Length of an in-band code of the preprocessor at i (phonetic segments
// apart), 0 when none starts there.
size_t CodeLength(std::string_view t, size_t i) {
    auto at = [&](size_t k) -> unsigned char { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
    switch (at(0)) {
        case 0x11:
            if (at(1) == '"') return 2;                       // quote mark
            if (at(1) == '@' || at(1) == 'P') return at(2) ? 3 : 2;  // part-of-speech hint, prosody setting
            return 1;
        case 0x0F:
            return (at(1) == 'S' || at(1) == 'A') ? 2 : 1;   // spell, address pronunciation
        case 0x1E:
        case 0x1F:                                            // address and web regions
            return (IsLetterOrDigit(at(1)) && IsLetterOrDigit(at(2))) ? 3 : 1;
        default:
            return 0;
    }
}

bool IsBlank(unsigned char c) { return c <= 0x20 || c == 0x7F || c == 0xA0; }

// Closing quotes and brackets, which may follow a word's punctuation.
bool IsCloser(char c) { return c == '"' || c == '\'' || c == ')' || c == ']' || c == '\x94' || c == '\x92'; }

std::vector<Token> Scan(std::string_view t) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < t.size();) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == 0x11 && i + 1 < t.size() && t[i + 1] == '/') {
            Token tok;
            std::string_view mark = "\x11/";
            tok.kind = Kind::HtSegment;
            if (i + 2 < t.size() && t[i + 2] == '+') { tok.kind = Kind::HtpSegment; mark = "\x11/+"; }
            else if (i + 2 < t.size() && t[i + 2] == '~') { tok.kind = Kind::Annotation; mark = "\x11/~"; }
            size_t open = i + mark.size();
            size_t close = t.find(mark, open);
            size_t end = close == std::string_view::npos ? t.size() : close + mark.size();
            tok.begin = static_cast<int32_t>(i);
            tok.end = static_cast<int32_t>(end);
            tok.raw = std::string(t.substr(open, (close == std::string_view::npos ? t.size() : close) - open));
            tokens.push_back(std::move(tok));
            i = end;
            continue;
        }
        if (size_t code = CodeLength(t, i)) { i += code; continue; }
        if (IsBlank(c)) { ++i; continue; }
        Token tok;
        tok.begin = static_cast<int32_t>(i);
        while (i < t.size() && !IsBlank(static_cast<unsigned char>(t[i])) && CodeLength(t, i) == 0) ++i;
        tok.end = static_cast<int32_t>(i);
        tok.raw = std::string(t.substr(static_cast<size_t>(tok.begin), i - static_cast<size_t>(tok.begin)));
        tokens.push_back(std::move(tok));
    }
    // Punctuation that ends a word closes a clause; a period only at the end
    // of the unit (inside one it mostly ends an abbreviation).
    for (size_t k = 0; k < tokens.size(); ++k) {
        Token& tok = tokens[k];
        if (tok.kind != Kind::Word) continue;
        tok.spoken = tok.raw;
        size_t e = tok.raw.size();
        while (e > 0 && IsCloser(tok.raw[e - 1])) --e;
        if (e == 0) continue;
        char last = tok.raw[e - 1];
        bool lastToken = k + 1 == tokens.size();
        // A question stays one whatever marks follow its '?' ("open?!").
        size_t run = e;
        while (run > 0 && std::strchr(",;:!?.", tok.raw[run - 1])) --run;
        const size_t asked = tok.raw.find('?', run);
        if (asked < e && run > 0) {
            tok.punct = '?';
            tok.punctAt = run;
            tok.spoken.erase(run, e - run);
        } else if (std::strchr(",;:!?", last) || (last == '.' && lastToken)) {
            tok.punct = last;
            tok.punctAt = e - 1;
            tok.spoken.erase(e - 1, 1);
        }
    }
    // Numbers, money, dates and times as they are said. The reading replaces
    // the word's own characters in what the phonemizer reads, so the word
    // keeps its place, its markers and its punctuation.
    std::vector<size_t> words;
    std::vector<std::string_view> written;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind != Kind::Word) continue;
        words.push_back(k);
        written.push_back(tokens[k].raw);
    }
    const auto readings = ReadingsOf(written);
    for (size_t i = 0; i < words.size(); ++i) {
        if (!readings[i]) continue;
        Token& tok = tokens[words[i]];
        const Reading& r = *readings[i];
        // The punctuation taken off above lies after the reading's start; it
        // is inside the reading only when it also ended an abbreviation
        // ("in Jan." at the end of the unit).
        size_t end = r.end;
        if (tok.punct && tok.punctAt < end) --end;
        tok.spoken.replace(r.begin, end - r.begin, r.text);
    }
    return tokens;
}

// The phonemes of an embedded annotation unit: its Pm(H&T+) track, else its
// Pm(H&T) track, read in that notation. None when the unit names neither,
// or when the unit or its H&T+ track does not parse.
std::vector<SpokenWord> ParseAnnotation(const std::string& raw, int32_t capacity) {
    const size_t open = raw.find('('), close = raw.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || capacity <= 0) return {};
    const std::string unit = raw.substr(open, close - open + 1);
    CTrackText text("en", "USA", capacity, 0, '\0');
    int32_t n = 0;
    char** names = nullptr;
    if (text.parseTrackSpec(&n, &names, unit.c_str(), 0) != 0) return {};
    const std::pair<const char*, Notation> kReadable[] = {{"Pm(H&T+)", Notation::Htp}, {"Pm(H&T)", Notation::Ht}};
    for (const auto& [name, notation] : kReadable) {
        bool named = false;
        for (int32_t j = 0; j < n && !named; ++j) named = std::strcmp(names[j], name) == 0;
        if (!named) continue;
        std::vector<char> track(static_cast<size_t>(capacity) + 1, 0);
        if (text.bindTrack(name, TRACK_UBYTE, " ", track.data(), TRACK_READ) != 0) return {};
        text.setCapacity(capacity);
        if (text.parse(unit.c_str()) != 0) return {};
        const int32_t length = text.getLength();
        if (length <= 0 || length > capacity) return {};
        bool unreadable = false;
        auto words = ParseNotation(std::string_view(track.data(), static_cast<size_t>(length)), notation, &unreadable);
        if (unreadable) return {};
        return words;
    }
    return {};
}

// The word as a dictionary knows it: without the punctuation around it.
std::string DictionaryKey(const std::string& raw) {
    size_t b = 0, e = raw.size();
    while (b < e && !IsLetterOrDigit(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && !IsLetterOrDigit(static_cast<unsigned char>(raw[e - 1]))) --e;
    return raw.substr(b, e - b);
}

std::vector<SpokenWord> ParseDictionaryEntry(std::string_view entry) {
    Notation n = Notation::Htp;
    if (entry.size() >= 3 && entry.substr(0, 3) == "\x11/+") {
        entry.remove_prefix(3);
        size_t close = entry.find("\x11/+");
        if (close != std::string_view::npos) entry = entry.substr(0, close);
    } else if (!entry.empty() && entry[0] == '\x10') {
        n = Notation::Ht;
        entry.remove_prefix(1);
        size_t close = entry.find('\x10');
        if (close != std::string_view::npos) entry = entry.substr(0, close);
    } else if (entry.substr(0, 2) == "/+") {
        entry.remove_prefix(2);
    } else if (entry.substr(0, 2) == "//") {
        n = Notation::Ht;
        entry.remove_prefix(2);
    }
    return ParseNotation(entry, n);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool OneOf(const std::string& w, std::initializer_list<const char*> list) {
    for (const char* l : list)
        if (w == l) return true;
    return false;
}

// "My grandmother lives in Ohio": "lives" after a subject and before where
// or how is the verb, which the phonemizer reads as the noun after a noun.
// After a determiner, a possessive or a count it stays the noun ("their
// lives in Ohio", "nine lives"). The verb is given the spelling that the
// phonemizer reads with a short i.
void MarkVerbs(std::vector<Token>& tokens) {
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::Word || Lower(tokens[i].spoken) != "lives" || tokens[i - 1].kind != Kind::Word ||
            tokens[i - 1].punct != 0 || tokens[i + 1].kind != Kind::Word)
            continue;
        const std::string before = Lower(tokens[i - 1].spoken), after = Lower(tokens[i + 1].spoken);
        if (OneOf(before, {"the", "a", "my", "your", "his", "her", "its", "our", "their", "these", "those", "many",
                           "few", "several", "all", "both", "whose", "two", "three", "four", "five", "six", "seven",
                           "eight", "nine", "ten", "own", "saved", "save", "lost", "risked", "human",
                           "private", "personal", "daily", "everyday", "other", "whole", "entire", "past", "short",
                           "long", "busy", "real", "double", "separate", "innocent", "young"}))
            continue;
        if (!OneOf(after, {"in", "on", "at", "with", "near", "alone", "there", "here", "by", "next", "abroad",
                           "together", "nearby", "close", "far", "across", "opposite", "just", "downstairs",
                           "upstairs", "around", "outside", "inside", "happily", "off", "above", "below", "behind",
                           "beside", "between", "among", "only", "mostly", "now", "still"}))
            continue;
        tokens[i].spoken = tokens[i].spoken.substr(0, 3) + "s";
    }
}

// A -teen number that ends its phrase is stressed on -teen ("She is
// fourteen.", "on March 14."); the phonemizer keeps the first syllable's
// stress that belongs before a noun ("fourteen days").
bool IsTeen(std::string w) {
    if (w.size() > 2 && w.compare(w.size() - 2, 2, "th") == 0) w.resize(w.size() - 2);
    return OneOf(w, {"thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"});
}

void StressTeensAtPhraseEnd(std::vector<Token>& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (t.kind != Kind::Word || t.words.empty() || (t.punct == 0 && i + 1 < tokens.size())) continue;
        const std::string spoken = Lower(t.spoken);
        const size_t cut = spoken.find_last_of(" -");
        if (!IsTeen(cut == std::string::npos ? spoken : spoken.substr(cut + 1))) continue;
        std::vector<Syllable>& syl = t.words.back().syllables;
        if (syl.size() < 2 || syl.back().stress == 1) continue;
        for (Syllable& s : syl)
            if (s.stress == 1) s.stress = 2;
        syl.back().stress = 1;
    }
}

// Reads the plain words: each run between clause ends is read in context,
// then shared out among its tokens.
Status ReadWords(std::vector<Token>& tokens) {
    MarkVerbs(tokens);
    std::map<std::string, std::shared_ptr<const std::vector<PhoneWord>>> alone;
    size_t k = 0;
    while (k < tokens.size()) {
        if (tokens[k].kind != Kind::Word) { ++k; continue; }
        size_t end = k;
        std::string run;
        while (end < tokens.size() && tokens[end].kind == Kind::Word) {
            if (!run.empty()) run += ' ';
            run += tokens[end].spoken;
            bool closes = tokens[end].punct != 0;
            ++end;
            if (closes) break;
        }
        std::vector<const std::vector<PhoneWord>*> refs;
        auto readAlone = [&](const std::string& word) -> const std::vector<PhoneWord>* {
            auto it = alone.find(word);
            if (it == alone.end()) {
                auto read = Phonemize(Cp1252ToUtf8(word));
                if (!read) return nullptr;
                it = alone.emplace(word, std::move(read)).first;
            }
            return it->second.get();
        };
        for (size_t i = k; i < end; ++i) {
            const auto* read = readAlone(tokens[i].spoken);
            if (!read) return Status::PhonemizerUnavailable;
            refs.push_back(read);
        }
        // A run that a phonetic segment or a dictionary entry cuts short
        // goes on in the sentence: read it with a word in the segment's
        // place, so that its last word is not read as a sentence end ("a"
        // as a letter name); that word's share is left out.
        const bool cut = end < tokens.size() && tokens[end - 1].punct == 0;
        if (cut) {
            const char* stand = "thing";
            const auto* read = readAlone(stand);
            if (!read) return Status::PhonemizerUnavailable;
            refs.push_back(read);
            run += std::string(" ") + stand;
        }
        auto context = Phonemize(Cp1252ToUtf8(run));
        if (!context) return Status::PhonemizerUnavailable;
        auto shares = AlignWords(refs, *context);
        for (size_t i = k; i < end; ++i) {
            for (const PhoneWord& w : shares[i - k]) {
                SpokenWord sw = FromPhones(w);
                if (!sw.syllables.empty()) tokens[i].words.push_back(std::move(sw));
            }
            if (!tokens[i].words.empty()) tokens[i].source = Source::Phonemizer;
        }
        k = end;
    }
    StressTeensAtPhraseEnd(tokens);
    return Status::Ok;
}

std::string JoinWords(const Token& tok, Notation n, bool tts) {
    std::string out;
    for (size_t i = 0; i < tok.words.size(); ++i) {
        if (i > 0) out += (n == Notation::Htp && !tts) ? "_" : " ";
        out += tts ? RenderTts(tok.words[i]) : n == Notation::Htp ? RenderHtp(tok.words[i]) : RenderHt(tok.words[i]);
    }
    if (tok.punct) {
        if (n == Notation::Htp && !tts) out += '*';
        out += tok.punct;
    }
    return out;
}

// Marker counts are bytes. A position that would hold more passes the rest
// on to the positions after it (before it at the end of the track): the
// markers keep their order and none is lost.
std::vector<uint8_t> FitCounts(const std::vector<uint32_t>& wide) {
    std::vector<uint8_t> out(wide.size(), 0);
    uint64_t excess = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint64_t want = wide[i] + excess;
        out[i] = static_cast<uint8_t>(std::min<uint64_t>(want, 255));
        excess = want - out[i];
    }
    for (size_t i = wide.size(); i-- > 0 && excess > 0;) {
        uint64_t add = std::min<uint64_t>(excess, 255u - out[i]);
        out[i] = static_cast<uint8_t>(out[i] + add);
        excess -= add;
    }
    return out;
}

// H&T or H&T+ as a track: '#', the tokens with the word separator between
// them, '#'; every marker count goes to the first symbol of the next token.
void BuildNotation(const std::vector<Token>& tokens, std::span<const uint8_t> markers, Notation n,
                   int32_t capacity, NotationTrack& out, std::vector<WordSpan>& spans, bool& truncated) {
    const char separator = n == Notation::Htp ? '_' : ' ';
    out.text.assign(1, '#');
    std::vector<uint32_t> counts(1, 0);
    uint32_t carry = 0;
    size_t next = 0;  // next text position whose count is not yet placed
    auto take = [&](size_t upTo) {
        for (; next < upTo && next < markers.size(); ++next) carry += markers[next];
        next = std::max(next, upTo);
    };
    bool wordBefore = false, full = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& tok = tokens[k];
        std::string s = JoinWords(tok, n, false);
        WordSpan& span = spans[k];
        if (full || s.empty()) continue;
        std::string piece;
        if (wordBefore && !tok.words.empty()) piece += separator;
        size_t start = out.text.size() + piece.size();
        piece += s;
        if (static_cast<int32_t>(out.text.size() + piece.size() + 1) > capacity) {
            full = truncated = true;
            continue;
        }
        take(static_cast<size_t>(tok.end));
        out.text += piece;
        counts.resize(out.text.size(), 0);
        counts[start] += carry;
        carry = 0;
        (n == Notation::Htp ? span.htpPos : span.htPos) = static_cast<int32_t>(start);
        (n == Notation::Htp ? span.htpLen : span.htLen) = static_cast<int32_t>(s.size());
        wordBefore = wordBefore || !tok.words.empty();
    }
    take(markers.size());
    out.text += '#';
    counts.push_back(carry);
    out.markers = FitCounts(counts);
}

// Pm(TTS) and G(TTS): every character of the unit text that is not an
// in-band code has its column; a word's columns hold its graphemes and its
// phonemes side by side, the shorter padded with '~'.
void BuildTts(std::string_view text, const std::vector<Token>& tokens, std::span<const uint8_t> markers,
              int32_t capacity, UnitTranscription& out) {
    std::string& pm = out.tts.text;
    std::string& g = out.graphemes;
    std::vector<uint32_t> m;
    auto count = [&](size_t p) -> uint32_t { return p < markers.size() ? markers[p] : 0; };
    auto column = [&](char gc, char pc, uint32_t mc) {
        g += gc;
        pm += pc;
        m.push_back(mc);
    };
    column('~', '#', 0);
    uint32_t carry = 0;
    bool full = false, wordBefore = false;
    size_t pos = 0;
    std::vector<bool> wordAfter(tokens.size() + 1, false);
    for (size_t k = tokens.size(); k-- > 0;) wordAfter[k] = wordAfter[k + 1] || !tokens[k].words.empty();
    auto room = [&](size_t columns) { return static_cast<int32_t>(pm.size() + columns + 1) <= capacity; };
    // Between tokens lie blanks, which get columns, and in-band codes, which
    // do not: their counts go on to the next column.
    auto gap = [&](size_t upTo, size_t nextToken) {
        bool boundary = wordBefore && wordAfter[nextToken];
        while (pos < upTo) {
            size_t code = CodeLength(text, pos);
            size_t len = std::min(upTo - pos, std::max<size_t>(code, 1));
            if (!code && !full && !room(1)) full = out.truncated = true;
            if (code || full) {
                for (size_t q = pos; q < pos + len; ++q) carry += count(q);
            } else {
                column(' ', boundary ? ' ' : '~', carry + count(pos));
                carry = 0;
                boundary = false;
            }
            pos += len;
        }
        // Words with nothing blank between them still need their separator.
        if (boundary && !full && room(1)) {
            column('~', ' ', carry);
            carry = 0;
        }
    };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& tok = tokens[k];
        gap(static_cast<size_t>(tok.begin), k);
        WordSpan& span = out.words[k];
        std::string phones = JoinWords(tok, Notation::Ht, true);
        bool graphemes = tok.kind == Kind::Word;
        size_t glen = graphemes ? tok.raw.size() : 0;
        size_t width = std::max(glen, phones.size());
        if (full || width == 0 || !room(width)) {
            if (!full && width) full = out.truncated = true;
            for (size_t q = static_cast<size_t>(tok.begin); q < static_cast<size_t>(tok.end); ++q) carry += count(q);
            pos = static_cast<size_t>(tok.end);
            continue;
        }
        size_t first = pm.size();
        span.ttsPos = static_cast<int32_t>(first);
        span.ttsLen = static_cast<int32_t>(width);
        for (size_t c = 0; c < width; ++c)
            column(c < glen ? tok.raw[c] : '~', c < phones.size() ? phones[c] : '~', 0);
        m[first] += carry;
        carry = 0;
        for (size_t q = static_cast<size_t>(tok.begin); q < static_cast<size_t>(tok.end); ++q) {
            size_t col = graphemes ? first + (q - static_cast<size_t>(tok.begin)) : first;
            m[col] += count(q);
        }
        pos = static_cast<size_t>(tok.end);
        wordBefore = wordBefore || !tok.words.empty();
    }
    gap(text.size(), tokens.size());
    for (size_t q = text.size(); q < markers.size(); ++q) carry += count(q);
    column('~', '#', carry);
    out.tts.markers = FitCounts(m);
}

}  // namespace

Status Transcribe(std::string_view text, std::span<const uint8_t> markers, const Options& options,
                  UnitTranscription* out) {
    if (!out || options.capacity < 4 || markers.size() > text.size()) return Status::BadArgument;
    *out = UnitTranscription();

    std::vector<Token> tokens = Scan(text);
    if (Status s = ReadWords(tokens); s != Status::Ok) return s;
    for (Token& tok : tokens) {
        switch (tok.kind) {
            case Kind::Word:
                if (options.userDictionary) {
                    std::string key = DictionaryKey(tok.raw);
                    if (!key.empty()) {
                        if (auto entry = options.userDictionary(key)) {
                            auto words = ParseDictionaryEntry(*entry);
                            if (!words.empty()) {
                                tok.words = std::move(words);
                                tok.source = Source::UserDictionary;
                            }
                        }
                    }
                }
                break;
            case Kind::HtpSegment:
            case Kind::HtSegment: {
                bool unreadable = false;
                tok.words = ParseNotation(tok.raw, tok.kind == Kind::HtpSegment ? Notation::Htp : Notation::Ht,
                                          &unreadable);
                // A segment that does not parse fails the unit as an
                // unreadable annotation unit does.
                if (unreadable) return Status::UnreadablePhonetics;
                if (!tok.words.empty()) tok.source = Source::PhoneticInput;
                break;
            }
            case Kind::Annotation:
                tok.words = ParseAnnotation(tok.raw, options.capacity);
                // Phonetic input that cannot be read fails the unit: it is
                // never dropped unheard.
                if (tok.words.empty()) return Status::UnreadablePhonetics;
                tok.source = Source::PhoneticInput;
                break;
        }
        // Punctuation closes the token's last word.
        if (!tok.words.empty()) {
            if (!tok.punct) tok.punct = tok.words.back().punct;
            tok.words.back().punct = 0;
        }
    }

    out->words.resize(tokens.size());
    for (size_t k = 0; k < tokens.size(); ++k) {
        WordSpan& span = out->words[k];
        span.textPos = tokens[k].begin;
        span.textLen = tokens[k].end - tokens[k].begin;
        span.source = tokens[k].source;
        span.htp = JoinWords(tokens[k], Notation::Htp, false);
    }
    BuildTts(text, tokens, markers, options.capacity, *out);
    BuildNotation(tokens, markers, Notation::Ht, options.capacity, out->ht, out->words, out->truncated);
    BuildNotation(tokens, markers, Notation::Htp, options.capacity, out->htp, out->words, out->truncated);
    size_t n = out->tts.text.size();
    out->pos.assign(n, '~');
    out->morph.assign(n, '~');
    out->inton.assign(n, ' ');
    return Status::Ok;
}

}  // namespace g2penu
