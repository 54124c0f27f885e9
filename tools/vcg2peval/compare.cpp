#include "compare.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "lce/cp437.h"
#include "lce/ipa.h"
#include "platform/codepage.h"

namespace vcg2peval {
namespace {

const Language kLanguages[] = {
    {"ITI", "it",
     {{"t\xca\x83", "t\xcd\xa1\xca\x83"}, {"d\xca\x92", "d\xcd\xa1\xca\x92"}, {"ts", "t\xcd\xa1s"},
      {"dz", "d\xcd\xa1z"}, {"\xc9\xbe", "r"}, {"g", "\xc9\xa1"}, {"\xca\x8a", "u"},
      {"\xc9\xaa", "i"}, {"\xc5\x8b", "n"}},
     true, {}, true},
    // The phonemizer writes the long u of "hus" and the short one of an
    // unstressed syllable alike as a bare ʉ: after a stress mark it is the
    // long vowel, after a sound of its own syllable the short one. Its ʃ of
    // a borrowed ch or sch (chans, lunch, broschyr) is the sj sound, which
    // Swedish says there and the inventory writes as ɧ.
    {"SWS", "sv",
     {{"\xca\x89\xcb\x90", "\xca\x89\xcb\x90"}, {"\xca\x89", "\xca\x89\xcb\x90"}, {"sx\xca\x89", "\xc9\xa7\xc9\xb5"},
      {"\xc9\xbe\xca\x89", "r\xc9\xb5"}, {"\xc9\x99\xca\x89", "e\xc9\xb5"}, {"t\xca\x89", "t\xc9\xb5"},
      {"r\xca\x89", "r\xc9\xb5"}, {"l\xca\x89", "l\xc9\xb5"}, {"k\xca\x89", "k\xc9\xb5"}, {"j\xca\x89", "j\xc9\xb5"},
      {"m\xca\x89", "m\xc9\xb5"}, {"\xc9\xa1\xca\x89", "\xc9\xa1\xc9\xb5"}, {"s\xca\x89", "s\xc9\xb5"},
      {"d\xca\x89", "d\xc9\xb5"}, {"h\xca\x89", "h\xc9\xb5"}, {"b\xca\x89", "b\xc9\xb5"},
      {"\xc9\x95\xca\x89", "\xc9\x95\xc9\xb5"}, {"n\xca\x89", "n\xc9\xb5"}, {"p\xca\x89", "p\xc9\xb5"},
      {"f\xca\x89", "f\xc9\xb5"}, {"\xca\x82\xca\x89", "\xca\x82\xc9\xb5"}, {"v\xca\x89", "v\xc9\xb5"},
      {"\xc5\x8b\xca\x89", "\xc5\x8b\xc9\xb5"}, {"\xca\x88\xca\x89", "\xca\x88\xc9\xb5"},
      {"\xc9\x96\xca\x89", "\xc9\x96\xc9\xb5"}, {"\xc9\xb3\xca\x89", "\xc9\xb3\xc9\xb5"},
      {"\xc9\xad\xca\x89", "\xc9\xad\xc9\xb5"}, {"\xcb\x90\xca\x89", "\xcb\x90\xc9\xb5"}, {" \xca\x89", " \xc9\xb5"},
      {"a\xca\x89", "a\xc9\xb5"}, {"e\xca\x89", "e\xc9\xb5"}, {"i\xca\x89", "i\xc9\xb5"}, {"o\xca\x89", "o\xc9\xb5"},
      {"\xc9\x9b\xca\x89", "\xc9\x9b\xc9\xb5"}, {"\xc9\xaa\xca\x89", "\xc9\xaa\xc9\xb5"},
      {"\xc9\x94\xca\x89", "\xc9\x94\xc9\xb5"},
      {"\xc5\x93", "\xc3\xb8"}, {"\xc3\xa6", "\xc9\x9b"}, {"\xc9\xbe", "r"}, {"g", "\xc9\xa1"},
      {"\xc9\x90", "a"}, {"\xc9\x99", "e"}, {"sx", "\xc9\xa7"}, {"\xca\x83", "\xc9\xa7"},
      {"\xca\x83\xca\x89", "\xc9\xa7\xc9\xb5"}, {"y\xcb\x90", "y\xcb\x90"},
      {"y", "\xca\x8f"}},
     false,
     // r before a dental is the retroflex the rules write, also across the
     // phonemizer's stress mark (artikel).
     {{{"r", "t"}, {"t+"}}, {{"r", "d"}, {"d+"}}, {{"r", "n"}, {"n+"}}, {{"r", "s"}, {"s+"}}, {{"r", "l"}, {"l+"}},
      {{"r", "'", "t"}, {"'", "t+"}}, {{"r", "'", "d"}, {"'", "d+"}}, {{"r", "'", "n"}, {"'", "n+"}},
      {{"r", "'", "s"}, {"'", "s+"}}, {{"r", "'", "l"}, {"'", "l+"}}}},
    // French: the module writes the palatal nasal as n and j; the
    // phonemizer's '-' after a clitic ("de-") is no sound.
    {"FRF", "fr",
     {{"\xca\x81", "\xca\x80"}, {"r", "\xca\x80"}, {"\xc9\xa1", "\xc9\xa1"}, {"g", "\xc9\xa1"},
      {"\xc9\x91\xcc\x83", "\xc9\x91\xcc\x83"}, {"\xc9\x91", "a"}, {"\xc9\xb2", "nj"}, {"-", ""}},
     false,
     // The phonemizer writes the glide of "lui" as the vowel y.
     {{{"y", "i"}, {"h\\", "i"}}, {{"y", "'", "i"}, {"h\\", "'", "i"}}}},
    // The German rules write an affricate as its two sounds, as the
    // module's phonetic-string scanner does. The phonemizer has no IPA for
    // its short u before r (durch, kurz) and writes "??".
    {"GED", "de",
     {{"??", "\xca\x8a\xca\x80"}, {"\xc9\x91\xcb\x90", "a\xcb\x90"}, {"\xc9\x91", "a"}, {"\xc9\x9c", "\xc9\x99\xca\x80"},
      {"\xc9\x90", "\xc9\x99\xca\x80"}, {"\xc9\xbe", "\xca\x80"}, {"r", "\xca\x80"}, {"\xca\x81", "\xca\x80"},
      {"a\xca\x8a", "a\xcd\xa1u"}, {"a\xc9\xaa", "a\xcd\xa1i"}, {"\xc9\x94\xc3\xb8", "\xc9\x94\xcd\xa1y"},
      {"\xc9\x94\xca\x8f", "\xc9\x94\xcd\xa1y"}, {"\xc9\x9b\xcb\x90", "e\xcb\x90"}, {"\xc3\xb8\xcb\x90", "\xc3\xb8"}, {"\xc5\x93\xcb\x90", "\xc3\xb8"},
      {"g", "\xc9\xa1"}, {"\xc9\xaa\xcb\x90", "i\xcb\x90"}, {"\xca\x8a\xcb\x90", "u\xcb\x90"},
      {"y\xcb\x90", "y\xcb\x90"}, {"y", "\xca\x8f"}},
     false, {}},
    // Spanish: lleismo is read as y; glides after a vowel are j and w; the
    // velar nasal is n; open e is e.
    {"SPE", "es",
     {{"\xca\x8e", "\xca\x9d"}, {"\xc9\xaa", "j"}, {"\xca\x8a", "w"},
      {"\xc5\x8b", "n"}, {"\xc9\x9b", "e"}, {"t\xca\x83", "t\xcd\xa1\xca\x83"}, {"z", "s"}},
     false, {}},
    // Netherlands Dutch stands in for Belgian Dutch: the diphthongs tied,
    // long vowels without their length (only E: is a phoneme of its own;
    // the long open o it writes before r, as in voor, is the long o),
    // a palatalised t as t j, the palatal nasal as n j (the module writes
    // n~ so, and its engine reads the pair as one phoneme).
    {"DUB", "nl",
     {{"\xc9\x9b\xc9\xaa", "\xc9\x9b\xcd\xa1i"}, {"\xc5\x93y", "\xca\x8c\xcd\xa1y"},
      {"\xca\x8c\xca\x8a", "\xc9\x91\xcd\xa1u"}, {"\xc9\xb5", "\xca\x8c"}, {"\xca\x8b", "w"},
      {"\xca\x8a", "w"}, {"a\xcb\x90", "a"}, {"e\xcb\x90", "e"}, {"o\xcb\x90", "o"},
      {"\xc3\xb8\xcb\x90", "\xc3\xb8"}, {"\xc9\x94\xcb\x90", "o"}, {"i\xcb\x90", "i"},
      {"y\xcb\x90", "y"}, {"u\xcb\x90", "u"}, {"\xc9\xbe", "r"}, {"\xca\x80", "r"},
      {"\xca\x81", "r"}, {"\xc9\xa6", "h"}, {"\xca\xb2", "j"}, {"g", "\xc9\xa1"},
      {"\xc9\xb2", "nj"}},
     false,
     // The phonemizer writes the long e before r as I (eerste, heerlijk).
     {{{"I", "r"}, {"e", "r"}}}},
};

bool IsMark(const std::string& s) {
    return s == "." || s == "'" || s == "'2" || s == "2" || s == "\"" || s == "#" || s == "_" ||
           (!s.empty() && s[0] == '*');
}

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (more < 0 || i + size_t(more) >= s.size() + (more == 0)) {
            ++i;
            continue;
        }
        char32_t cp = more ? b & (0x3F >> more) : b;
        for (int k = 1; k <= more; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(more) + 1;
        if (cp < 0x10000) out += char16_t(cp);
    }
    return out;
}

const lce::HtpIpaTable& Inventory(const Language& lang) { return *lce::FindHtpIpaTable(lang.code); }

// The main stress mark, kept as a phone until Resolve() turns it into the
// place of the stressed vowel.
const char kStress[] = "'";

// Splits an H&T text into the inventory's symbols, longest first.
Phones Split(const Language& lang, const std::string& htp, bool keepStress = false) {
    const lce::HtpIpaTable& inv = Inventory(lang);
    Phones out;
    for (size_t i = 0; i < htp.size();) {
        int32_t n = std::min<int32_t>(inv.maxHtpLength, int32_t(htp.size() - i));
        while (n > 0 && inv.FindHtp(htp.c_str() + i, n) < 0) --n;
        if (n == 0) {
            if (htp[i] != ' ' && htp[i] != '~') out.push_back("?");
            ++i;
            continue;
        }
        std::string s = htp.substr(i, size_t(n));
        i += size_t(n);
        if (keepStress && s == kStress) out.push_back(s);
        if (IsMark(s)) continue;
        if (lang.longConsonants && s.size() > 1 && s.back() == ':') {
            s.pop_back();
            out.push_back(s);
        }
        out.push_back(s);
    }
    if (lang.longConsonants) {
        // A long affricate written as a stop before it.
        for (size_t k = 0; k + 1 < out.size(); ++k)
            if (out[k + 1].size() > 2 && out[k + 1][1] == '&' && out[k] == out[k + 1].substr(0, 1))
                out[k] = out[k + 1];
    }
    return out;
}

bool IsVowel(const Language& lang, const std::string& phone) {
    const lce::HtpIpaTable& inv = Inventory(lang);
    const int32_t k = inv.FindHtp(phone.c_str(), int32_t(phone.size()));
    return k >= 0 && inv.groupStart[0] >= 0 && inv.groupStart[2] >= 0 && k >= inv.groupStart[0] &&
           k < inv.groupStart[2];
}

Reading Resolve(const Language& lang, const Phones& marked) {
    Reading r;
    bool pending = false;
    int vowels = 0;
    for (const std::string& p : marked) {
        if (p == kStress) {
            pending = r.stressed < 0;
            continue;
        }
        if (IsVowel(lang, p)) {
            if (pending) r.stressed = vowels;
            pending = false;
            ++vowels;
        }
        r.phones.push_back(p);
    }
    // Only a word with its stress known: a part of one may start or end anywhere.
    if (!lang.glides || r.stressed < 0) return r;
    for (size_t k = 0, v = 0; k < r.phones.size(); ++k) {
        std::string& p = r.phones[k];
        if (!IsVowel(lang, p)) continue;
        const bool glide = (p == "i" || p == "u") && k > 0 && k + 1 < r.phones.size() && int(v) != r.stressed &&
                           IsVowel(lang, r.phones[k + 1]) && !IsVowel(lang, r.phones[k - 1]);
        if (!glide) {
            ++v;
            continue;
        }
        p = p == "i" ? "j" : "w";
        if (r.stressed > int(v)) --r.stressed;
    }
    return r;
}

// The marked phones with the language's sameSound runs replaced.
Phones Equate(const Language& lang, const Phones& marked) {
    if (lang.sameSound.empty()) return marked;
    Phones out;
    for (size_t i = 0; i < marked.size();) {
        bool hit = false;
        for (const auto& [from, to] : lang.sameSound) {
            if (i + from.size() <= marked.size() && std::equal(from.begin(), from.end(), marked.begin() + long(i))) {
                out.insert(out.end(), to.begin(), to.end());
                i += from.size();
                hit = true;
                break;
            }
        }
        if (!hit) out.push_back(marked[i++]);
    }
    return out;
}

int VowelCount(const Language& lang, const Phones& phones) {
    return int(std::count_if(phones.begin(), phones.end(), [&](const std::string& p) { return IsVowel(lang, p); }));
}

}  // namespace

std::string InternalText(const std::string& word) {
    std::string latin;
    for (size_t i = 0; i < word.size();) {
        const uint8_t c = uint8_t(word[i]);
        const bool pair = (c & 0xE0) == 0xC0 && i + 1 < word.size() && (uint8_t(word[i + 1]) & 0xC0) == 0x80;
        if (pair) {
            const unsigned cp = ((c & 0x1Fu) << 6) | (uint8_t(word[i + 1]) & 0x3Fu);
            // The French preprocessor writes the oe ligature out.
            if (cp == 0x152 || cp == 0x153) {
                latin += cp == 0x152 ? "OE" : "oe";
                i += 2;
                continue;
            }
            // The kit's text is Windows-1252, which also holds a few letters
            // above Latin-1 (the French oe ligature among them).
            const char16_t unit = char16_t(cp);
            char byte = 0;
            int32_t lost = 0;
            if (plat::WideCharToMultiByte(plat::kCodePage1252, 0, &unit, 1, &byte, 1, nullptr, &lost) != 1 || lost)
                return "";
            latin += byte;
            i += 2;
        } else if (c >= 0x80 && c < 0xA0) {
            return "";
        } else {
            latin += char(c);  // ASCII, or ISO-8859-1
            ++i;
        }
    }
    std::string out(latin.size() + 1, '\0');
    lce::AnsiTo437Str(latin.c_str(), out.data());
    out.resize(latin.size());
    return out;
}

const Language* FindLanguage(const std::string& code) {
    for (const Language& l : kLanguages)
        if (code == l.code) return &l;
    return nullptr;
}

bool UsableWord(const std::string& word) {
    if (word.size() < 2 || word.size() > 30) return false;
    for (char ch : word) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!((c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xA5))) return false;
        // The code page's capitals among its accented letters: a name.
        switch (c) {
            case 0x80: case 0x8E: case 0x8F: case 0x90: case 0x92: case 0x99: case 0x9A: case 0x9D: case 0xA5:
                return false;
            default:
                break;
        }
    }
    return true;
}

bool HeldOut(const std::string& word) {
    uint32_t h = 2166136261u;
    for (char ch : word) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    return h % 97 == 13;
}

std::vector<std::string> Spread(const std::vector<std::string>& words, size_t n) {
    if (words.size() <= n) return words;
    std::vector<std::string> out;
    for (size_t k = 0; k < n; ++k) out.push_back(words[k * words.size() / n]);
    return out;
}

Phones PhonesOfHtp(const Language& lang, const std::string& htp) { return Split(lang, htp); }
Phones MarkedOfIpa(const Language& lang, const std::string& ipa);

Phones PhonesOfIpa(const Language& lang, const std::string& ipa) { return Resolve(lang, MarkedOfIpa(lang, ipa)).phones; }

Reading ReadingOfHtp(const Language& lang, const std::string& htp) {
    return Resolve(lang, Equate(lang, Split(lang, htp, true)));
}
Reading ReadingOfIpa(const Language& lang, const std::string& ipa) {
    return Resolve(lang, Equate(lang, MarkedOfIpa(lang, ipa)));
}

// The phones of the phonemizer's IPA with the main stress kept as a phone.
Phones MarkedOfIpa(const Language& lang, const std::string& ipa) {
    std::string s;
    for (size_t i = 0; i < ipa.size();) {
        // Stress marks and word breaks carry no phone; the main stress is
        // kept as \x02 to find the stressed vowel.
        if (ipa.compare(i, 2, "\xcb\x88") == 0) {
            s += '\x02';
            i += 2;
            continue;
        }
        if (ipa.compare(i, 2, "\xcb\x8c") == 0) {
            i += 2;
            continue;
        }
        const Rewrite* hit = nullptr;
        for (const Rewrite& r : lang.rewrites)
            if (ipa.compare(i, std::strlen(r.from), r.from) == 0 &&
                (!hit || std::strlen(r.from) > std::strlen(hit->from)))
                hit = &r;
        if (hit) {
            s += hit->to;
            i += std::strlen(hit->from);
        } else {
            s += ipa[i++];
        }
    }
    const std::u16string wide = Utf16(s);
    const lce::HtpIpaTable& inv = Inventory(lang);
    std::string htp;
    // Each run of code points the inventory knows is converted; a code
    // point it has no symbol for (length marks and ties aside) is a phone
    // the rules cannot match.
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end > start) {
            char buf[512];
            int32_t len = 0;
            lce::IpaToHtp(inv, wide.data() + start, int32_t(end - start), buf, sizeof buf, &len);
            htp.append(buf, size_t(len));
        }
    };
    for (size_t q = 0; q < wide.size(); ++q) {
        const char16_t c = wide[q];
        // Length marks, ties and the nasal tilde belong to the symbol before.
        if (c == u' ' || c == u'\u02D0' || c == u'\u0361' || c == u'\u0303') continue;
        if (c == u'\x02') {
            flush(q);
            htp += '\x02';
            start = q + 1;
            continue;
        }
        char buf[16];
        int32_t len = 0;
        if (lce::IpaToHtp(inv, &c, 1, buf, sizeof buf, &len) == lce::kPhonNothing) {
            bool partOfLonger = q + 1 < wide.size() && (wide[q + 1] == u'\u02D0' || wide[q + 1] == u'\u0361');
            partOfLonger = partOfLonger || (q > 0 && wide[q - 1] == u'\u0361');
            if (!partOfLonger) {
                flush(q);
                htp += '\x01';
                start = q + 1;
            }
        }
    }
    flush(wide.size());
    Phones out;
    std::string part;
    for (char ch : htp + '\x01') {
        if (ch != '\x01' && ch != '\x02') {
            part += ch;
            continue;
        }
        for (std::string& p : Split(lang, part)) out.push_back(std::move(p));
        out.push_back(ch == '\x01' ? "?" : kStress);
        part.clear();
    }
    out.pop_back();
    return out;
}

Phones SameSoundPhones(const Language& lang, const Phones& phones) { return Equate(lang, phones); }

namespace {

// Letter pairs of a language whose first letter the phonemizer leaves
// unsaid, writing the second's plain sound where speakers say one sound of
// its own. Swedish rd, rn, rl and rs are not here: it writes r and the
// consonant (a sameSound pair) or the retroflex s.
struct DroppedLetter {
    const char* code;
    char first, second;  // the letters, lower case
    const char* plain;   // the phone the phonemizer gives the pair
    const char* sound;   // the phone the language says
};
const DroppedLetter kDroppedLetters[] = {{"SWS", 'r', 't', "t", "t+"}};

bool VowelLetter(char ch) { return std::strchr("aeiouy", ch) || uint8_t(ch) >= 0x80; }

// Whether a letter may spell a phone: a vowel letter any vowel; a consonant
// letter the phones written with it (a rough guide for the alignment).
bool Spells(const Language& lang, char letter, const std::string& phone) {
    if (IsVowel(lang, phone)) return VowelLetter(letter);
    return !VowelLetter(letter) && !phone.empty() && std::tolower(uint8_t(phone[0])) == uint8_t(letter);
}

}  // namespace

Phones SpelledPhones(const Language& lang, const std::string& spelling, const Phones& phones) {
    std::vector<const DroppedLetter*> pairs;
    for (const DroppedLetter& d : kDroppedLetters)
        if (std::strcmp(d.code, lang.code) == 0) pairs.push_back(&d);
    if (pairs.empty()) return phones;
    std::string letters = spelling;
    for (char& ch : letters) ch = char(std::tolower(uint8_t(ch)));
    // The letters aligned to the phones that they may spell, as many as can
    // be (the longest common subsequence); earlier matches are preferred.
    const size_t m = letters.size(), n = phones.size();
    std::vector<std::vector<uint16_t>> longest(m + 1, std::vector<uint16_t>(n + 1, 0));
    for (size_t i = m; i-- > 0;)
        for (size_t j = n; j-- > 0;)
            longest[i][j] = Spells(lang, letters[i], phones[j])
                                ? uint16_t(longest[i + 1][j + 1] + 1)
                                : std::max(longest[i + 1][j], longest[i][j + 1]);
    std::vector<int> phoneOf(m, -1);
    for (size_t i = 0, j = 0; i < m && j < n;) {
        if (Spells(lang, letters[i], phones[j]) && longest[i][j] == longest[i + 1][j + 1] + 1) {
            phoneOf[i++] = int(j++);
        } else if (longest[i + 1][j] >= longest[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    Phones out = phones;
    for (size_t i = 0; i + 1 < m; ++i)
        for (const DroppedLetter* d : pairs) {
            const int j = phoneOf[i + 1];
            if (letters[i] != d->first || letters[i + 1] != d->second || j < 0 || phones[size_t(j)] != d->plain)
                continue;
            // The first letter said (a phone of its own before) keeps the pair.
            const bool said = phoneOf[i] >= 0 || (j > 0 && Spells(lang, d->first, phones[size_t(j - 1)]));
            if (!said) out[size_t(j)] = d->sound;
        }
    return out;
}

Reading SpelledReading(const Language& lang, const std::string& spelling, Reading reading) {
    reading.phones = SpelledPhones(lang, spelling, reading.phones);
    return reading;
}

bool SameReading(const Language& lang, const Reading& a, const Reading& b) {
    if (a.phones != b.phones) return false;
    return a.stressed < 0 || b.stressed < 0 || VowelCount(lang, a.phones) < 2 || a.stressed == b.stressed;
}

std::string Show(const Language& lang, const Reading& r) {
    std::string out;
    int vowel = 0;
    for (const std::string& p : r.phones) {
        if (!out.empty()) out += ' ';
        if (IsVowel(lang, p) && vowel++ == r.stressed) out += '\'';
        out += p;
    }
    return out;
}

std::string Join(const Phones& phones) {
    std::string out;
    for (const std::string& p : phones) out += (out.empty() ? "" : " ") + p;
    return out;
}

int Tally::add(const Phones& ref, const Phones& got) {
    std::vector<size_t> row(got.size() + 1), next(got.size() + 1);
    for (size_t j = 0; j <= got.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= ref.size(); ++i) {
        next[0] = i;
        for (size_t j = 1; j <= got.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (ref[i - 1] == got[j - 1] ? 0 : 1)});
        row.swap(next);
    }
    const size_t d = std::min(row[got.size()], ref.size());
    ++words;
    phones += ref.size();
    distance += d;
    if (row[got.size()] == 0) ++alike;
    return int(row[got.size()]);
}

bool VowelPhone(const Language& lang, const std::string& phone) { return IsVowel(lang, phone); }

int StressedPhone(const Language& lang, const Reading& r) {
    int vowel = 0;
    for (size_t k = 0; k < r.phones.size(); ++k)
        if (IsVowel(lang, r.phones[k]) && vowel++ == r.stressed) return int(k);
    return -1;
}

double Tally::agreement() const { return phones ? 100.0 * double(phones - distance) / double(phones) : 0.0; }
double Tally::wordsAlike() const { return words ? 100.0 * double(alike) / double(words) : 0.0; }

}  // namespace vcg2peval
