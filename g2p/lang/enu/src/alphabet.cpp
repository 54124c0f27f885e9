// The American English symbols: the phonemizer's IPA to the inventory (via
// the engine's IPA-to-HTP conversion), syllables, and the three notations.
#include <lce/ipa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "detail.h"
#include "g2penu/enu.h"

namespace g2penu {
namespace detail {
namespace {

// Maps phonemizer IPA onto the engine's American English inventory, groups the symbols into
// stressed syllables, and reads and writes them in three text notations. Each phonemizer phoneme
// is cut by kRules into inventory IPA, each piece is turned into an inventory index through the
// engine's IPA-to-HTP conversion, and the result is cached per phoneme. MakeSpokenWord attaches
// each phoneme's stress to its first vowel, and Syllabify cuts the symbols before the longest
// legal onset. ParseNotation goes the other way, from HTP or H&T text to words, while Render
// writes words as HTP, H&T or one-byte engine codes.
const lce::HtpIpaTable& Inventory() {
    static const lce::HtpIpaTable* inv = lce::FindHtpIpaTable("ENU");
    return *inv;
}

// IsVowel is exactly this range test, so every index from 0 up to 15 counts as a vowel.
constexpr int kVowelEnd = 16;     // vowels and diphthongs come first
// FindPhone and the symbol matching in ParseNotation stop here, so marks are never found or
// matched as phones.
constexpr int kPhoneEnd = 41;     // then consonants; marks after

// The phonemizer's IPA pieces, as inventory IPA. The longest piece that
// matches wins; what no piece matches is read character by character.
struct IpaRule {
    // The phonemizer's piece; to holds up to three inventory IPA symbols, and empty slots are
    // skipped.
    std::u16string_view from;
    std::array<std::u16string_view, 3> to;
};
#define TIE u"\u0361"
// Order does not decide matches, since the longest piece wins; among pieces of equal length that
// both match, the first listed is kept.
const IpaRule kRules[] = {
    {u"a\u026A\u025A", {u"a" TIE u"\u026A", u"\u0259", u"\u027B"}},  // aɪɚ
    {u"a\u028A\u025A", {u"a" TIE u"\u028A", u"\u0259", u"\u027B"}},  // aʊɚ
    {u"o\u02D0\u0279", {u"\u0254", u"\u027B"}},                        // oːɹ
    {u"\u0254\u02D0\u0279", {u"\u0254", u"\u027B"}},                   // ɔːɹ
    {u"\u0251\u02D0\u0279", {u"\u0251", u"\u027B"}},                   // ɑːɹ
    {u"\u025C\u02D0\u0279", {u"\u025C", u"\u027B"}},                   // ɜːɹ
    {u"\u0254\u0279", {u"\u0254", u"\u027B"}},
    {u"\u0251\u0279", {u"\u0251", u"\u027B"}},
    {u"\u025B\u0279", {u"\u025B", u"\u027B"}},
    {u"\u026A\u0279", {u"\u026A", u"\u027B"}},
    {u"\u028A\u0279", {u"\u028A", u"\u027B"}},
    {u"\u025B\u0259", {u"\u025B", u"\u027B"}},
    {u"e\u026A", {u"e" TIE u"\u026A"}},
    {u"a\u026A", {u"a" TIE u"\u026A"}},
    {u"\u0254\u026A", {u"\u0254" TIE u"\u026A"}},
    {u"a\u028A", {u"a" TIE u"\u028A"}},
    {u"o\u028A", {u"o" TIE u"\u028A"}},
    {u"\u0259\u028A", {u"o" TIE u"\u028A"}},
    {u"t\u0283", {u"t" TIE u"\u0283"}},
    {u"d\u0292", {u"d" TIE u"\u0292"}},
    {u"\u025C\u02D0", {u"\u025C", u"\u027B"}},  // ɜː: r-coloured
    {u"\u025C", {u"\u025C", u"\u027B"}},
    {u"\u025D", {u"\u025C", u"\u027B"}},
    {u"\u025A", {u"\u0259", u"\u027B"}},        // ɚ
    {u"i", {u"i"}},
    {u"\u026A", {u"\u026A"}},
    {u"\u1D7B", {u"\u026A"}},                    // ᵻ
    {u"\u0268", {u"\u026A"}},
    {u"\u025B", {u"\u025B"}},
    {u"e", {u"e" TIE u"\u026A"}},
    {u"\u00E6", {u"\u00E6"}},
    {u"a", {u"\u00E6"}},
    {u"\u0251", {u"\u0251"}},
    {u"\u0252", {u"\u0251"}},
    {u"\u0254", {u"\u0254"}},
    {u"o", {u"o" TIE u"\u028A"}},
    {u"\u028C", {u"\u028C"}},
    {u"\u028A", {u"\u028A"}},
    {u"u", {u"u"}},
    {u"y", {u"u"}},
    {u"\u0259", {u"\u0259"}},
    {u"\u0250", {u"\u0259"}},                    // ɐ
    {u"\u0261", {u"\u0261"}},
    {u"g", {u"\u0261"}},
    {u"\u0279", {u"\u027B"}},                    // ɹ
    {u"r", {u"\u027B"}},
    {u"\u027B", {u"\u027B"}},
    {u"\u0281", {u"\u027B"}},
    {u"\u027E", {u"d"}},                         // flap
    {u"x", {u"k"}},
    {u"\u00E7", {u"h"}},
    {u"\u028D", {u"w"}},
    {u"\u026C", {u"l"}},
    {u"\u026B", {u"l"}},
    {u"\u028E", {u"l"}},
    {u"\u0272", {u"n"}},
    {u"\u03B2", {u"v"}},
    {u"\u0263", {u"\u0261"}},
};
#undef TIE

// Decodes UTF-8 by its lead byte; continuation bytes contribute their low six bits.
std::u16string Utf8To16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t u;
        int n;
        if (c < 0x80) { u = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { u = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { u = c & 0x0F; n = 3; }
        else { u = c & 0x07; n = 4; }
        // A sequence cut short at the end of the text stops decoding.
        if (i + static_cast<size_t>(n) > s.size()) break;
        for (int k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(n);
        // Code points from 0x10000 up are dropped, not written as surrogate pairs.
        if (u < 0x10000) out += static_cast<char16_t>(u);
    }
    return out;
}

// Inventory IPA of one symbol to its index, through the engine's own
// IPA-to-HTP conversion.
Sym SymOfIpa(std::u16string_view ipa) {
    char htp[16];
    int32_t len = 0;
    // Anything not wholly converted, or longer than the 16-byte buffer allows, gives -1.
    if (lce::IpaToHtp(Inventory(), ipa.data(), static_cast<int32_t>(ipa.size()), htp, sizeof htp, &len) !=
        lce::kPhonAllConverted)
        return -1;
    return static_cast<Sym>(Inventory().FindHtp(htp, len));
}

struct PhonePart {
    Sym sym;
    bool syllabic;  // a syllabic consonant: gets a schwa before it
};

// One phonemizer phoneme to inventory symbols.
void MapPhone(std::u16string_view ipa, std::vector<Sym>& out) {
    // The syllabic mark may stand anywhere in the phoneme.
    bool syllabic = ipa.find(char16_t(0x0329)) != std::u16string_view::npos;
    size_t start = out.size();
    for (size_t i = 0; i < ipa.size();) {
        const IpaRule* hit = nullptr;
        // At each position every rule is tried and the longest matching one is kept: for "aɪɚ" the
        // three-character rule beats "aɪ" and yields three symbols.
        for (const IpaRule& r : kRules) {
            if (ipa.substr(i, r.from.size()) == r.from && (!hit || r.from.size() > hit->from.size())) hit = &r;
        }
        if (hit) {
            for (std::u16string_view t : hit->to) {
                if (t.empty()) continue;
                Sym s = SymOfIpa(t);
                // Symbols from a rule are kept at any inventory index; single characters below
                // keep only phones.
                if (s >= 0) out.push_back(s);
            }
            i += hit->from.size();
            continue;
        }
        Sym s = SymOfIpa(ipa.substr(i, 1));
        // Length marks, diacritics and anything outside the inventory drop out.
        if (s >= 0 && s < kPhoneEnd) out.push_back(s);
        ++i;
    }
    // The inserted symbol goes before this phoneme's first symbol, and only if the phoneme
    // produced any.
    if (syllabic && out.size() > start) out.insert(out.begin() + static_cast<long>(start), FindPhone("$"));
}

// The phonemizer writes a few dozen distinct phonemes, again and again: each
// is mapped once per process. Text of the phonemizer's own that it never
// wrote before may bring more; past a bound they are mapped every time.
void AppendPhone(const std::string& ipa, std::vector<Sym>& out) {
    constexpr size_t kMaxKept = 4096;
    static std::mutex lock;
    static std::unordered_map<std::string, std::vector<Sym>> kept;
    // The lock is held through MapPhone too, so mapping is serialised across threads.
    std::lock_guard<std::mutex> hold(lock);
    auto it = kept.find(ipa);
    if (it == kept.end()) {
        std::vector<Sym> syms;
        MapPhone(Utf8To16(ipa), syms);
        // Once the map holds 4096 phonemes, new ones are returned without being stored.
        if (kept.size() >= kMaxKept) {
            out.insert(out.end(), syms.begin(), syms.end());
            return;
        }
        it = kept.emplace(ipa, std::move(syms)).first;
    }
    out.insert(out.end(), it->second.begin(), it->second.end());
}

// Onsets a syllable may start with (besides every single consonant but nK).
const std::vector<std::vector<Sym>>& Onsets() {
    // Built once on first use: each entry is split at spaces and each name looked up with
    // FindPhone.
    static const std::vector<std::vector<Sym>> onsets = [] {
        static const char* const kList[] = {
            "p l", "p R+", "p j", "b l", "b R+", "b j", "t R+", "t w", "t j", "d R+", "d w", "d j",
            "k l", "k R+", "k w", "k j", "g l", "g R+", "g w", "g j", "f l", "f R+", "f j", "v j",
            "T R+", "T w", "S R+", "s p", "s t", "s k", "s m", "s n", "s l", "s w", "s f", "s j",
            "m j", "n j", "h j", "l j", "s p l", "s p R+", "s p j", "s t R+", "s t j", "s k l",
            "s k R+", "s k w", "s k j"};
        std::vector<std::vector<Sym>> v;
        for (const char* e : kList) {
            std::vector<Sym> o;
            std::string_view s = e;
            while (!s.empty()) {
                size_t sp = s.find(' ');
                o.push_back(FindPhone(s.substr(0, sp)));
                s = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
            }
            v.push_back(std::move(o));
        }
        return v;
    }();
    return onsets;
}

// c points to n consecutive symbols; an empty run is always a legal onset.
bool LegalOnset(const Sym* c, size_t n) {
    if (n == 0) return true;
    static const Sym nK = FindPhone("nK");
    // A single symbol is legal unless it is nK.
    if (n == 1) return *c != nK;
    // Longer runs are legal only when they equal a listed onset exactly.
    for (const auto& o : Onsets())
        if (o.size() == n && std::equal(o.begin(), o.end(), c)) return true;
    return false;
}

// Cuts symbols with a stress per vowel into syllables: one vowel each, the
// longest legal onset before it.
std::vector<Syllable> Syllabify(const std::vector<Sym>& syms, const std::vector<int8_t>& stress) {
    // stress must have one entry per symbol; only the entries at vowels are read.
    std::vector<size_t> nuclei;
    for (size_t i = 0; i < syms.size(); ++i)
        if (IsVowel(syms[i])) nuclei.push_back(i);
    std::vector<Syllable> out;
    if (nuclei.empty()) {
        if (!syms.empty()) {
            Syllable s;
            s.syms = syms;
            // A word with no vowel is one syllable carrying the first nonzero stress.
            for (int8_t st : stress) s.stress = s.stress ? s.stress : st;
            out.push_back(std::move(s));
        }
        return out;
    }
    size_t begin = 0;
    for (size_t k = 0; k < nuclei.size(); ++k) {
        size_t end = syms.size();
        if (k + 1 < nuclei.size()) {
            size_t c0 = nuclei[k] + 1, c1 = nuclei[k + 1];
            size_t cut = c0;
            while (cut < c1 && !LegalOnset(&syms[cut], c1 - cut)) ++cut;
            end = cut;
        }
        Syllable s;
        s.syms.assign(syms.begin() + static_cast<long>(begin), syms.begin() + static_cast<long>(end));
        // The last syllable runs to the end of the word, taking any final consonants.
        s.stress = stress[nuclei[k]];
        out.push_back(std::move(s));
        begin = end;
    }
    return out;
}

// Each symbol's H&T form and internal code, made once per process rather
// than looked up for every symbol rendered.
struct SymbolForms {
    std::vector<std::string> ht;
    std::vector<char> tts;
};

const SymbolForms& Forms() {
    static const SymbolForms forms = [] {
        SymbolForms f;
        // One entry per inventory index, in order, so an index reads its forms directly.
        for (Sym y = 0; y < Inventory().Count(); ++y) {
            f.ht.push_back(HtOf(HtpText(y)));
            f.tts.push_back(TtsCodeOf(HtpText(y)));
        }
        return f;
    }();
    return forms;
}

std::string Render(const SpokenWord& w, std::string_view syllableBreak, std::string_view primary,
                   std::string_view secondary, int kind) {
    const SymbolForms& forms = Forms();
    // Indices outside the cached forms fall back to computing the form each time.
    auto known = [&](Sym y) { return y >= 0 && static_cast<size_t>(y) < forms.tts.size(); };
    std::string out;
    for (size_t i = 0; i < w.syllables.size(); ++i) {
        const Syllable& s = w.syllables[i];
        if (i > 0) out += syllableBreak;
        if (s.stress == 1) out += primary;
        if (s.stress == 2) out += secondary;
        for (Sym y : s.syms) {
            // HtpText gives an empty string for indices outside the inventory, so such symbols
            // leave no text.
            if (kind == 0) out += HtpText(y);
            else if (kind == 1) out += known(y) ? forms.ht[static_cast<size_t>(y)] : HtOf(HtpText(y));
            else out += known(y) ? forms.tts[static_cast<size_t>(y)] : TtsCodeOf(HtpText(y));
        }
    }
    if (w.punct) {
        // In HTP the mark becomes '*' plus the mark, as in "*,", the form TtsCodeOf lists for
        // marks.
        if (kind == 0) out += '*';
        out += w.punct;
    }
    return out;
}

}  // namespace

bool IsVowel(Sym s) { return s >= 0 && s < kVowelEnd; }

const char* HtpText(Sym s) {
    // Out-of-range indices give an empty string.
    return (s >= 0 && s < Inventory().Count()) ? Inventory().symbols[static_cast<size_t>(s)].htp : "";
}

Sym FindPhone(std::string_view htp) {
    int32_t i = Inventory().FindHtp(htp.data(), static_cast<int32_t>(htp.size()));
    // Marks, and names not in the inventory, both give -1.
    return (i >= 0 && i < kPhoneEnd) ? static_cast<Sym>(i) : Sym(-1);
}

namespace {

SpokenWord MakeSpokenWord(const PhoneWord& phones) {
    std::vector<Sym> syms;
    std::vector<int8_t> stress;
    int8_t pending = 0;
    static const Sym r = FindPhone("R+");
    for (const Phone& p : phones) {
        size_t before = syms.size();
        AppendPhone(p.ipa, syms);
        // An r-coloured vowel followed by the phonemizer's own r gives one r.
        if (syms.size() > before && before > 0 && syms[before] == r && syms[before - 1] == r)
            syms.erase(syms.begin() + static_cast<long>(before));
        // stress grows with syms; the new symbols start unstressed.
        stress.resize(syms.size(), 0);
        // A stress whose phoneme produced no vowel carries forward to the next vowel any later
        // phoneme produces; a phoneme's own stress replaces a stress still waiting.
        int8_t st = p.stress ? p.stress : pending;
        pending = st;
        for (size_t i = before; i < syms.size() && pending; ++i) {
            if (IsVowel(syms[i])) {
                stress[i] = pending;
                pending = 0;
            }
        }
    }
    SpokenWord w;
    w.syllables = Syllabify(syms, stress);
    return w;
}

}  // namespace

// The same readings come back word after word: each is made into symbols
// once per process. Bounded; when full it starts again empty.
SpokenWord FromPhones(const PhoneWord& phones) {
    constexpr size_t kMaxKept = 16384;
    static std::mutex lock;
    static std::unordered_map<std::string, SpokenWord> kept;
    // Each phoneme adds its IPA, a NUL and its stress byte, so equal phonemes with different
    // stress make different keys.
    std::string key;
    for (const Phone& p : phones) {
        key += p.ipa;
        key += '\0';
        key += static_cast<char>(p.stress);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        if (auto it = kept.find(key); it != kept.end()) return it->second;
    }
    // Made outside the lock: two threads may make the same word at once, and emplace keeps
    // whichever is stored first.
    SpokenWord w = MakeSpokenWord(phones);
    std::lock_guard<std::mutex> hold(lock);
    // When full, the cache is emptied before this word is stored.
    if (kept.size() >= kMaxKept) kept.clear();
    kept.emplace(std::move(key), w);
    return w;
}

std::vector<SpokenWord> ParseNotation(std::string_view text, Notation notation, bool* unreadable) {
    // H&T forms: the H&T+ texts without '&'; longest match first.
    const lce::HtpIpaTable& inv = Inventory();
    // Words with syllable breaks keep their syllables as written; words without them are cut by
    // Syllabify.
    std::vector<SpokenWord> words;
    std::vector<Sym> syms;
    std::vector<int8_t> stress;          // per symbol, for words without syllable marks
    std::vector<Syllable> marked;        // for words with syllable marks
    Syllable current;
    bool hasBreaks = false;
    int8_t pending = 0;
    char punct = 0;
    // A word with no syllables passes its punctuation to the previous word if that word has none;
    // all per-word state is then reset.
    auto endWord = [&] {
        SpokenWord w;
        if (hasBreaks) {
            // The open syllable counts if it has symbols or a stress.
            if (!current.syms.empty() || current.stress) marked.push_back(current);
            for (Syllable& s : marked)
                if (!s.syms.empty()) w.syllables.push_back(std::move(s));
        } else {
            w.syllables = Syllabify(syms, stress);
        }
        w.punct = punct;
        if (!w.syllables.empty()) words.push_back(std::move(w));
        else if (punct && !words.empty() && !words.back().punct) words.back().punct = punct;
        syms.clear();
        stress.clear();
        marked.clear();
        current = Syllable();
        hasBreaks = false;
        pending = 0;
        punct = 0;
    };
    // Feeds both paths at once; a waiting stress goes to the next vowel.
    auto addSym = [&](Sym s) {
        syms.push_back(s);
        stress.push_back(0);
        current.syms.push_back(s);
        if (pending && IsVowel(s)) {
            stress.back() = pending;
            if (!current.stress) current.stress = pending;
            pending = 0;
        }
    };
    const bool ht = notation == Notation::Ht;
    if (unreadable) *unreadable = false;
    auto skipped = [&] {
        // Only HTP input is reported as unreadable; H&T skips unknown characters silently.
        if (unreadable && !ht) *unreadable = true;
    };
    // A symbol's prosody annotation: "[", a number, pitch points "(p,v)", "]".
    // Its content is not read here; its length, or 0 when it is out of form.
    auto annotation = [&](size_t at) -> size_t {
        size_t e = at + 1;
        while (e < text.size() && text[e] != '\0' && std::strchr("0123456789+-(), \t\n\v\r", text[e])) ++e;
        // For "[12(3,4)]" the scan stops at ']' and returns 9; without a closing ']' it returns 0.
        return e < text.size() && text[e] == ']' ? e + 1 - at : 0;
    };
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == ' ' && ht) { endWord(); ++i; continue; }
        if (c == '_' && !ht) { endWord(); ++i; continue; }
        // Spaces, control characters and the marks '#', '"' and '~' are skipped.
        if (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == '"' || c == '~') { ++i; continue; }
        // A stress mark before any symbol of the syllable becomes the syllable's stress; pending
        // also holds it for the next vowel.
        if (c == '\'' && !ht && next == '2') { pending = 2; current.stress = current.syms.empty() ? 2 : current.stress; i += 2; continue; }
        if (c == '`' && ht) { pending = 2; current.stress = current.syms.empty() ? 2 : current.stress; ++i; continue; }
        if (c == '\'') { pending = 1; current.stress = current.syms.empty() ? 1 : current.stress; ++i; continue; }
        if ((c == '.' && !ht) || (c == '-' && ht)) {
            hasBreaks = true;
            marked.push_back(current);
            current = Syllable();
            ++i;
            continue;
        }
        if (!ht && c == '[') {
            const size_t n = annotation(i);
            if (!n) skipped();
            i += n ? n : 1;
            continue;
        }
        // In HTP, punctuation is '*' followed by the mark, and it ends the word.
        if (!ht && c == '*' && next && std::strchr("!,.:;?", next)) { punct = next; i += 2; endWord(); continue; }
        // In H&T, '?' is not a word end here; it is read as a phone.
        if (ht && std::strchr("!,.:;", c)) { punct = c; ++i; endWord(); continue; }
        // The longest symbol that matches; in H&T the composites have no '&'.
        Sym hit = -1;
        size_t used = 0;
        // Every phone's form is tried at i, and the longest match wins, so a longer form that
        // matches is taken over a shorter prefix of it.
        for (Sym s = 0; s < kPhoneEnd; ++s) {
            std::string form = ht ? HtOf(inv.symbols[static_cast<size_t>(s)].htp) : inv.symbols[static_cast<size_t>(s)].htp;
            if (form.size() > used && text.substr(i, form.size()) == form) {
                hit = s;
                used = form.size();
            }
        }
        if (hit >= 0) {
            addSym(hit);
            i += used;
        } else if (ht && c == '?') {
            addSym(FindPhone("?"));
            ++i;
        } else {
            skipped();
            ++i;  // not a symbol of the inventory
        }
    }
    // Flushes the last word, which has no separator after it.
    endWord();
    return words;
}

// HTP marks syllables with '.' and secondary stress with "'2"; H&T and the engine codes use '-'
// and '`'.
std::string RenderHtp(const SpokenWord& w) { return Render(w, ".", "'", "'2", 0); }
std::string RenderHt(const SpokenWord& w) { return Render(w, "-", "'", "`", 1); }
std::string RenderTts(const SpokenWord& w) { return Render(w, "-", "'", "`", 2); }

}  // namespace detail

// The engine's internal one-byte phoneme codes of the American English
// inventory: the codes its lip-sync table and voice fonts know.
char TtsCodeOf(std::string_view s) {
    // A linear search of the table; text not in it gives 0.
    struct Code {
        std::string_view htp;
        char tts;
    };
    static constexpr Code kCodes[] = {
        {"i", 'i'},   {"I", 'I'},    {"E", 'E'},    {"@", '\x91'}, {"A", 'a'},   {"^", '^'},
        {"O", 'O'},   {"U", 'U'},    {"u", 'u'},    {"$", '$'},    {"E0", 'J'},  {"e&I", 'e'},
        {"O&I", 'y'}, {"a&I", 'Y'},  {"a&U", '@'},  {"o&U", 'o'},  {"j", 'j'},   {"w", 'w'},
        {"R+", 'r'},  {"l", 'l'},    {"p", 'p'},    {"t", 't'},    {"k", 'k'},   {"b", 'b'},
        {"d", 'd'},   {"g", 'g'},    {"?", '?'},    {"f", 'f'},    {"T", 'T'},   {"s", 's'},
        {"S", 'S'},   {"v", 'v'},    {"D", 'D'},    {"z", 'z'},    {"Z", 'Z'},   {"h", 'h'},
        {"t&S", 'C'}, {"d&Z", 'G'},  {"m", 'm'},    {"n", 'n'},    {"nK", 'N'},  {".", '-'},
        {"'", '\''},  {"'2", '`'},   {"\"", '"'},   {"#", '#'},    {"_", ' '},   {"*.", '.'},
        {"*,", ','},  {"*!", '!'},   {"*?", '?'},   {"*;", ';'},   {"*:", ':'},
    };
    for (const Code& c : kCodes)
        if (c.htp == s) return c.tts;
    return 0;
}

// Marks become their H&T forms and "*x" becomes x; anything else loses its '&', so "t&S" becomes
// "tS".
std::string HtOf(std::string_view s) {
    if (s == ".") return "-";
    if (s == "'2") return "`";
    if (s == "_") return " ";
    if (s.size() == 2 && s[0] == '*') return std::string(1, s[1]);
    std::string out;
    for (char c : s)
        if (c != '&') out += c;
    return out;
}

std::string TtsToHtp(std::string_view tts) {
    // Each code byte becomes the HTP text of the first inventory symbol with that code; bytes with
    // no symbol are dropped.
    std::string out;
    const lce::HtpIpaTable& inv = detail::Inventory();
    for (size_t k = 0; k < tts.size(); ++k) {
        char c = tts[k];
        if (c == '~') continue;
        const char* found = nullptr;
        // '?' is both the glottal stop and the question mark: the mark ends
        // a word, the phone does not.
        if (c == '?') {
            size_t n = k + 1;
            while (n < tts.size() && tts[n] == '~') ++n;
            // "?" at the end or before a space, '#' or punctuation becomes "*?"; before a letter
            // it is "?".
            found = (n >= tts.size() || std::strchr(" #.,!?;:", tts[n])) ? "*?" : "?";
        }
        for (int32_t i = 0; !found && i < inv.Count(); ++i) {
            const char* h = inv.symbols[static_cast<size_t>(i)].htp;
            // Symbols with no HTP text are skipped.
            if (h && *h && TtsCodeOf(h) == c) found = h;
        }
        if (found) out += found;
    }
    return out;
}

}  // namespace g2penu
