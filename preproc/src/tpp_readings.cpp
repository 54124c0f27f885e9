// Reading a unit's numbers, dates, times, money, titles, units and
// initialisms as words: one pass over the words of the unit, each written
// word read in the context of its neighbours.
#include <algorithm>
#include <cstring>

#include "preproc/tpp_readings.h"
#include "preproc/tpp_text.h"
#include "textcode/cp1252.h"
#include "tpp_readings_data.h"

std::string TppCp1252(const char* utf8) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p++;
        if (c >= 0xC0 && (*p & 0xC0) == 0x80) {
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> extra;
            for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
        }
        char b = 0;
        if (textcode::toCp1252(c, &b)) out += b;
    }
    return out;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}
bool IsUpper(char c) {
    const auto u = static_cast<uint8_t>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
}
bool IsLetter(char c) {
    const auto u = static_cast<uint8_t>(c);
    return (u >= 'a' && u <= 'z') || IsUpper(c) || (u >= 0xDF && u != 0xF7);
}
char Lower(char c) { return IsUpper(c) ? static_cast<char>(static_cast<uint8_t>(c) + 32) : c; }
std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

uint64_t ValueOf(std::string_view digits) {
    uint64_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
}

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Quotes and brackets open a word; marks, quotes and brackets close it.
bool IsOpener(uint8_t c) {
    return c == '"' || c == '(' || c == '[' || c == '{' || c == '\'' || c == 0x84 || c == 0x91 || c == 0x93 ||
           c == 0xAB || c == 0xBB || c == 0x8B || c == 0xBF || c == 0xA1;
}
bool IsCloser(uint8_t c) {
    return c == '"' || c == ')' || c == ']' || c == '}' || c == '\'' || c == 0x92 || c == 0x93 || c == 0x94 ||
           c == 0xAB || c == 0xBB || c == 0x9B || c == '.' || c == ',' || c == ';' || c == ':' || c == '!' ||
           c == '?';
}

struct Core {
    size_t begin = 0, end = 0;
    std::string_view text;
    bool period = false;     // a period follows the core
    bool endsPhrase = false; // a mark other than one period follows it
};

Core CoreOf(std::string_view w) {
    Core c;
    c.end = w.size();
    while (c.begin < w.size() && IsOpener(static_cast<uint8_t>(w[c.begin]))) ++c.begin;
    while (c.end > c.begin && IsCloser(static_cast<uint8_t>(w[c.end - 1]))) --c.end;
    // "2:e", "10:30" keep their colon; "15%" its sign.
    c.text = w.substr(c.begin, c.end - c.begin);
    c.period = c.end < w.size() && w[c.end] == '.';
    c.endsPhrase = c.end < w.size() && !(c.period && c.end + 1 == w.size());
    return c;
}

// A number as written: digits with the language's group marks, a decimal
// comma, a sign.
struct Written {
    bool negative = false;
    uint64_t whole = 0;
    std::string fraction;  // digits after the comma
    bool comma = false;
    bool leadingZero = false;  // "030": digits, no count
    size_t digits = 0;
    std::string written;       // the digits of the whole part
};

// The whole of s as a number: "1.250.000", "1250", "12,5", "-3"; groups of
// three after periods (and after blanks, as some write them).
std::optional<Written> NumberOf(std::string_view s, char group = '.', char decimal = ',') {
    Written w;
    if (!s.empty() && (s[0] == '-' || s[0] == '\x96')) {
        w.negative = true;
        s.remove_prefix(1);
    }
    size_t i = 0;
    std::string digits;
    while (i < s.size() && IsDigit(s[i])) digits += s[i++];
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    if (digits.size() <= 3)
        while (i + 3 < s.size() + 0 && s[i] == group && AllDigits(s.substr(i + 1, 3)) &&
               (i + 4 == s.size() || !IsDigit(s[i + 4])) && digits.size() < 13) {
            digits.append(s.substr(i + 1, 3));
            i += 4;
        }
    if (i + 1 < s.size() && s[i] == decimal && AllDigits(s.substr(i + 1))) {
        w.comma = true;
        w.fraction = std::string(s.substr(i + 1));
        i = s.size();
    }
    if (i != s.size()) return std::nullopt;
    w.whole = ValueOf(digits);
    w.digits = digits.size();
    w.written = digits;
    w.leadingZero = digits.size() > 1 && digits[0] == '0';
    return w;
}

// An amount of money: as a number, or with a decimal point and cents as
// written in dollars and pounds ("$3.50").
std::optional<Written> AmountOf(std::string_view s) {
    if (auto w = NumberOf(s)) return w;
    const size_t point = s.rfind('.');
    if (point == std::string_view::npos || point + 3 != s.size()) return std::nullopt;
    return NumberOf(std::string(s.substr(0, point)) + "," + std::string(s.substr(point + 1)), ',', ',');
}

std::string DigitByDigit(const TppReadings& L, std::string_view digits) {
    std::string out;
    for (char c : digits)
        if (IsDigit(c)) out = Join(out, L.small[static_cast<size_t>(c - '0')]);
    return out;
}

std::string CountOf(const TppReadings& L, const Written& w) {
    std::string out = w.negative ? L.minus : "";
    out = Join(out, w.leadingZero ? DigitByDigit(L, w.written) : L.cardinal(L, w.whole));
    if (w.comma) {
        const bool byDigit = L.decimalDigits || w.fraction.size() > 2 || w.fraction[0] == '0';
        out = Join(out, Join(L.comma, byDigit ? DigitByDigit(L, w.fraction) : L.cardinal(L, ValueOf(w.fraction))));
    }
    return out;
}

bool EndsWith(std::string_view s, std::string_view e) {
    return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// A noun the language's tables know to be feminine (its singular).
bool IsFeminine(const TppReadings& L, std::string_view noun) {
    const std::string w = LowerCase(noun);
    if (std::find(L.feminineNouns.begin(), L.feminineNouns.end(), w) != L.feminineNouns.end()) return true;
    if (std::find(L.masculineNouns.begin(), L.masculineNouns.end(), w) != L.masculineNouns.end()) return false;
    for (const std::string& e : L.feminineSuffixes)
        if (w.size() > e.size() + 1 && EndsWith(w, e)) return true;
    return false;
}

bool IsNeuter(const TppReadings& L, std::string_view noun) {
    const std::string w = LowerCase(noun);
    if (std::find(L.neuterNouns.begin(), L.neuterNouns.end(), w) != L.neuterNouns.end()) return true;
    for (const std::string& e : L.neuterSuffixes)
        if (w.size() > e.size() + 1 && EndsWith(w, e)) return true;
    return false;
}

// A unit's gender is its own; a noun's as the tables know its singular.
TppGender GenderOf(const TppReadings& L, const TppAbbrevReading* unit, std::string_view singular) {
    if (unit ? unit->feminine : IsFeminine(L, singular)) return kTppFeminine;
    return IsNeuter(L, unit ? std::string_view(unit->one) : singular) ? kTppNeuter : kTppMasculine;
}

// "1 Euro": the number one as the language says it before a noun of that
// gender, in the case a preposition before gives it (0: none), and a
// count ending in one as it agrees with a feminine noun.
std::string BeforeNoun(const TppReadings& L, const Written& w, TppGender gender = kTppMasculine, int nounCase = 0) {
    const bool feminine = gender == kTppFeminine && !L.oneFeminine.empty();
    if (!w.negative && !w.comma && w.whole == 1 && !w.leadingZero) {
        if (nounCase > 0 && !L.oneInCase[static_cast<size_t>(nounCase - 1)][gender].empty())
            return L.oneInCase[static_cast<size_t>(nounCase - 1)][gender];
        if (gender == kTppNeuter && !L.oneNeuter.empty()) return L.oneNeuter;
        return feminine ? L.oneFeminine : L.oneBeforeNoun;
    }
    std::string c = CountOf(L, w);
    if (feminine && !w.comma && !w.leadingZero) {
        for (const auto& [masc, fem] : L.feminineEndings)
            if (EndsWith(c, masc)) return c.replace(c.size() - masc.size(), masc.size(), fem);
        return c;
    }
    // "veintiún años", "treinta y un años".
    if (L.apocope && !w.comma && !w.leadingZero && w.whole % 10 == 1 && w.whole % 100 != 11 && c.size() > 3 &&
        c.compare(c.size() - 3, 3, "uno") == 0)
        c.replace(c.size() - 3, 3, c.size() > 4 && c[c.size() - 4] == 'i' ? "\xFAn" : "un");
    return c;
}

// A half alone before a noun of that gender, in that case ("ein halber
// Liter", "mit einem halben Liter", "ett halvt kilo").
std::string HalfBeforeNoun(const TppReadings& L, TppGender gender, int nounCase) {
    if (nounCase > 0 && !L.halfInCase[static_cast<size_t>(nounCase - 1)][gender].empty())
        return L.halfInCase[static_cast<size_t>(nounCase - 1)][gender];
    if (gender == kTppFeminine && !L.halfBeforeFeminine.empty()) return L.halfBeforeFeminine;
    if (gender == kTppNeuter && !L.halfBeforeNeuter.empty()) return L.halfBeforeNeuter;
    return L.halfBeforeNoun;
}

// One before a feminine noun that starts with a vowel is elided and
// joined to it ("un'ora").
bool Elides(const TppReadings& L, std::string_view noun) {
    return !L.oneFeminineElided.empty() && !noun.empty() && std::strchr("aeiouAEIOU", noun[0]) != nullptr;
}

// A unit as written after a number, in the form the tables list: the
// ordinal indicator typed for the degree sign ("180 ºC"), and a plain 2
// or 3 for the square or cube of a length ("80 m2").
std::string UnitSpelling(std::string u) {
    if (u.size() == 2 && static_cast<uint8_t>(u[0]) == 0xBA && (u[1] == 'C' || u[1] == 'F')) u[0] = '\xB0';
    if (u.size() >= 2 && u.size() <= 3 && (u.back() == '2' || u.back() == '3') &&
        (u == "m2" || u == "m3" || u.substr(1) == "m2" || u.substr(1) == "m3") && IsLetter(u[0]))
        u.back() = u.back() == '2' ? '\xB2' : '\xB3';
    return u;
}

// The fraction characters: the count and denominator of "½".
std::optional<std::pair<uint64_t, uint64_t>> FractionSign(char c) {
    switch (static_cast<uint8_t>(c)) {
        case 0xBC: return std::make_pair(uint64_t{1}, uint64_t{4});
        case 0xBD: return std::make_pair(uint64_t{1}, uint64_t{2});
        case 0xBE: return std::make_pair(uint64_t{3}, uint64_t{4});
        default: return std::nullopt;
    }
}

const TppCurrency* CurrencyOf(const TppReadings& L, std::string_view s) {
    for (const TppCurrency& c : L.currencies)
        for (const std::string& sign : c.signs)
            if (s == sign) return &c;
    return nullptr;
}

// A currency written out after an amount with cents ("37,50 Euro"): said as
// the amount with its sign, never as a decimal before the word.
const TppCurrency* CurrencyNamed(const TppReadings& L, std::string_view s) {
    for (const TppCurrency& c : L.currencies)
        if (s == c.one || s == c.many) return &c;
    return nullptr;
}

// An amount and its currency: "zwÃ¶lf Euro fÃ¼nfzig", "fÃ¼nfzig Cent".
std::string MoneyOf(const TppReadings& L, const Written& w, const TppCurrency& c, int nounCase = 0) {
    const TppGender gender = GenderOf(L, nullptr, c.one);
    if (w.comma && w.fraction.size() == 2) {
        const uint64_t minor = ValueOf(w.fraction);
        Written whole = w;
        whole.comma = false;
        std::string major = Join(BeforeNoun(L, whole, gender, nounCase), whole.whole == 1 ? c.one : c.many);
        if (minor == 0) return major;
        const std::string minorWords = minor == 1 ? L.oneBeforeNoun : L.cardinal(L, minor);
        if (w.whole == 0 && !c.minorOne.empty()) return Join(minorWords, minor == 1 ? c.minorOne : c.minorMany);
        std::string cents = minorWords;
        if (L.minorNamed && !c.minorOne.empty()) cents = Join(cents, minor == 1 ? c.minorOne : c.minorMany);
        return Join(Join(major, L.minorJoin), cents);
    }
    const bool one = w.whole == 1 && !w.comma && !w.negative;
    return Join(BeforeNoun(L, w, gender, nounCase), one ? c.one : c.many);
}

bool IsDayOf(uint64_t month, uint64_t day) {
    static constexpr uint64_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

std::string YearOf(const TppReadings& L, uint64_t y) {
    if (!L.yearsByHundreds || y < 1100 || y >= 2000) return L.cardinal(L, y);
    if (y % 100 == 0) return Join(L.cardinal(L, y / 100), L.hundredWord.empty() ? L.hundreds[1] : L.hundredWord);
    return Join(Join(L.cardinal(L, y / 100), L.hundredWord), L.cardinal(L, y % 100));
}

// Day, month and year in the language's order: "fÃ¼nfzehnter MÃ¤rz".
std::string DateOf(const TppReadings& L, uint64_t d, uint64_t m, std::optional<uint64_t> y, int form) {
    std::string day = L.dayOrdinal || d == 1 ? L.ordinal(L, d, form) : L.cardinal(L, d);
    std::string out = Join(Join(day, L.dateOf), L.months[m - 1]);
    if (y) out = Join(Join(out, L.dateOf), YearOf(L, *y));
    return out;
}

// "15.03.2024", "15/3/2024", "15-03-2024", "2024-03-15", "15.3." (the last
// one where ordinals take a period).
std::optional<std::string> NumericDate(const TppReadings& L, std::string_view w, bool period, int form) {
    if (w.size() == 10 && w[4] == '-' && w[7] == '-' && AllDigits(w.substr(0, 4)) && AllDigits(w.substr(5, 2)) &&
        AllDigits(w.substr(8, 2))) {
        const uint64_t y = ValueOf(w.substr(0, 4)), m = ValueOf(w.substr(5, 2)), d = ValueOf(w.substr(8, 2));
        if (!IsDayOf(m, d)) return std::nullopt;
        return DateOf(L, d, m, y, form);
    }
    for (char sep : {'.', '/', '-'}) {
        const size_t a = w.find(sep);
        if (a == std::string_view::npos) continue;
        const size_t b = w.find(sep, a + 1);
        std::string_view ds = w.substr(0, a), ms, ys;
        if (b == std::string_view::npos) {
            // "15/3" where dates are written so, and "15.3." with its period
            // where ordinals take one.
            if (sep == '-' || (sep == '.' && !(period && L.periodOrdinals)) || (sep == '/' && !L.slashDayMonth))
                continue;
            ms = w.substr(a + 1);
        } else {
            ms = w.substr(a + 1, b - a - 1);
            ys = w.substr(b + 1);
            if (ys.size() != 2 && ys.size() != 4) return std::nullopt;
        }
        if (ds.empty() || ds.size() > 2 || ms.empty() || ms.size() > 2 || !AllDigits(ds) || !AllDigits(ms) ||
            (!ys.empty() && !AllDigits(ys)))
            return std::nullopt;
        const uint64_t d = ValueOf(ds), m = ValueOf(ms);
        if (!IsDayOf(m, d)) return std::nullopt;
        std::optional<uint64_t> y;
        if (!ys.empty()) y = ys.size() == 2 ? ValueOf(ys) + (ValueOf(ys) < 50 ? 2000 : 1900) : ValueOf(ys);
        return DateOf(L, d, m, y, form);
    }
    return std::nullopt;
}

struct Clock {
    uint64_t h = 0, m = 0;
    bool minutes = false;
};

// "10:30", "10.30", "10h30", "10h" (the last two where "h" is the hour).
std::optional<Clock> ClockOf(const TppReadings& L, std::string_view w, bool hourNext) {
    size_t i = 0;
    while (i < w.size() && i < 3 && IsDigit(w[i])) ++i;
    if (i == 0 || i > 2) return std::nullopt;
    Clock c;
    c.h = ValueOf(w.substr(0, i));
    std::string_view rest = w.substr(i);
    bool hMark = false;
    for (const std::string& a : L.hourAbbrevs)
        if (rest.substr(0, a.size()) == a && (rest.size() == a.size() || AllDigits(rest.substr(a.size())))) {
            hMark = true;
            rest.remove_prefix(a.size());
            break;
        }
    if (!hMark) {
        if (rest.empty()) return hourNext ? std::optional<Clock>(c) : std::nullopt;
        if (rest[0] != ':' && rest[0] != '.') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.size() != 2) return std::nullopt;
    }
    if (!rest.empty()) {
        if (rest.size() != 2 || !AllDigits(rest)) return std::nullopt;
        c.m = ValueOf(rest);
        c.minutes = true;
    }
    if (c.h > 24 || c.m > 59) return std::nullopt;
    return c;
}

std::string HourOf(const TppReadings& L, uint64_t h) {
    if (h == 21 && !L.hour21.empty()) return L.hour21;
    if (L.oneHour.empty()) return L.cardinal(L, h);
    if (h == 1) return L.oneHour;
    // A number ending in a separate word for one takes the hour's form of it
    // ("vingt et une heures").
    std::string said = L.cardinal(L, h);
    const std::string one = " " + L.small[1];
    if (said.size() > one.size() && said.compare(said.size() - one.size(), one.size(), one) == 0)
        said.replace(said.size() - L.small[1].size(), L.small[1].size(), L.oneHour);
    return said;
}

std::string HourWord(const TppReadings& L, uint64_t h) { return h == 1 || L.hoursWord.empty() ? L.hourWord : L.hoursWord; }

std::string MinutesOf(const TppReadings& L, const Clock& c) {
    if (!c.minutes || c.m == 0) return "";
    return Join(L.minuteJoin, L.cardinal(L, c.m));
}

// The ordinal of a number written with the language's ending: "1er",
// "3Âº", "15e", "3:e", "2nd".
std::optional<std::pair<uint64_t, int>> SuffixedOrdinal(const TppReadings& L, std::string_view w) {
    size_t i = 0;
    while (i < w.size() && IsDigit(w[i])) ++i;
    if (i == 0 || i > 6 || w[0] == '0') return std::nullopt;
    std::string rest = LowerCase(w.substr(i));
    if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);  // "1.Âº"
    for (const auto& [s, form] : L.ordinalSuffixes)
        if (rest == s) return std::make_pair(ValueOf(w.substr(0, i)), form);
    return std::nullopt;
}

bool IsInitialism(const TppReadings& L, std::string_view w) {
    if (w.size() < 2 || w.size() > 5) return false;
    int vowels = 0;
    for (char c : w) {
        if (c < 'A' || c > 'Z') return false;
        if (std::strchr("AEIOUY", c)) ++vowels;
    }
    // Roman numerals read as they are ("Ludwig XIV").
    if (w.find_first_not_of("IVXLC") == std::string_view::npos) return false;
    for (const std::string& a : L.acronyms)
        if (w == a) return false;
    for (const std::string& a : L.spelledWords)
        if (w == a) return true;
    return w.size() <= 3 || vowels == 0;
}

// A Roman numeral of I, V and X in its usual form ("XIV"), up to 39; 0
// where w is none. L, C, D and M stay out: "Le", "CD", "DC" are words.
uint64_t RomanOf(std::string_view w) {
    static const char* const kTens[] = {"", "X", "XX", "XXX"};
    static const char* const kUnits[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    if (w.empty() || w.size() > 8) return 0;
    for (uint64_t v = 1; v < 40; ++v)
        if (w == std::string(kTens[v / 10]) + kUnits[v % 10]) return v;
    return 0;
}

// A word that may be a name: a capital, then letters with at least one
// small one ("Louis", "Jean-Paul"; not "USA", not "Dr."), also after an
// elided article or preposition ("d'Henri", "dell'Umberto").
bool IsName(std::string_view w) {
    if (const size_t a = w.find_first_of("'\x92"); a != std::string_view::npos && a > 0 && a <= 4 &&
        std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(a), [](char c) { return c >= 'a' && c <= 'z'; }))
        w.remove_prefix(a + 1);
    if (w.size() < 2 || !IsUpper(w[0])) return false;
    bool small = false;
    for (char c : w.substr(1)) {
        if (c == '-' || c == '\'' || c == '\x92') continue;
        if (!IsLetter(c)) return false;
        small = small || !IsUpper(c);
    }
    return small;
}

// "1/2", "3/4": a count below a denominator up to ten, as the language says
// a fraction.
std::optional<std::pair<uint64_t, uint64_t>> SimpleFraction(const TppReadings& L, std::string_view w) {
    if (w.size() == 1) return FractionSign(w[0]);
    if (w.size() < 3 || w.size() > 4 || w[1] != '/' || !IsDigit(w[0]) || !AllDigits(w.substr(2))) return std::nullopt;
    const uint64_t num = ValueOf(w.substr(0, 1)), den = ValueOf(w.substr(2));
    if (num == 0 || den < 2 || den > 10 || num >= den || w[2] == '0' || L.fractionOne[den].empty()) return std::nullopt;
    return std::make_pair(num, den);
}

std::string FractionWords(const TppReadings& L, uint64_t num, uint64_t den) {
    if (num == 1) return L.fractionOne[den];
    return Join(L.cardinal(L, num), L.fractionMany[den]);
}

std::optional<std::string> FractionOf(const TppReadings& L, std::string_view w) {
    const auto f = SimpleFraction(L, w);
    if (!f || L.fractionOne[f->second].empty()) return std::nullopt;
    return FractionWords(L, f->first, f->second);
}

// A unit read after a number, as written (its period in `period`).
const TppAbbrevReading* UnitAfterNumber(const TppReadings& L, std::string_view written, bool period) {
    const std::string plain = UnitSpelling(std::string(written));
    for (const TppAbbrevReading& u : L.abbrevs) {
        if (u.where != kTppAfterNumber) continue;
        const bool dotted = u.written.back() == '.';
        if ((dotted && period ? plain + "." : plain) == u.written) return &u;
    }
    return nullptr;
}

// The singular of a plural noun after "1 1/2" where the noun stands
// between whole and fraction ("1 1/2 metros": "un metro y medio").
std::string SingularOf(const TppReadings& L, std::string_view noun) {
    std::string w(noun);
    for (const auto& [plural, one] : L.singularEndings)
        if (w.size() > plural.size() + 1 && EndsWith(w, plural)) return w.replace(w.size() - plural.size(), plural.size(), one);
    return w;
}

std::string Spelled(const TppReadings& L, std::string_view w) {
    std::string out;
    for (char c : w) out = Join(out, L.letters[static_cast<size_t>(c - 'A')]);
    return out;
}

// Initials written before a name ("J", "J.-P" of "J.-P."): their letter
// names, or nothing where the language has none.
std::string InitialsOf(const TppReadings& L, std::string_view w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        if (c < 'A' || c > 'Z') return "";
        const std::string& name = L.letters[static_cast<size_t>(c - 'A')];
        if (name.empty()) return "";
        out = Join(out, name);
        if (i + 1 == w.size()) break;
        // Within the word each initial has its period, a hyphen may follow.
        if (w[++i] != '.') return "";
        if (i + 1 < w.size() && w[i + 1] == '-') ++i;
        if (i + 1 == w.size()) return "";
    }
    return out;
}

// An e-mail or web address as its speakers say it: its marks by name,
// parts of three letters or more with a vowel (or of more than five) as
// words, other parts letter by letter ("www", "de"), digits one by one; the
// "://" after a scheme is not said.
std::string AddressOf(const TppReadings& L, std::string_view a) {
    std::string out;
    for (size_t i = 0; i < a.size();) {
        const char c = a[i];
        size_t e = i + 1;
        if (IsLetter(c)) {
            while (e < a.size() && IsLetter(a[e])) ++e;
            const std::string part = LowerCase(a.substr(i, e - i));
            bool word = part.size() >= 3 && part.find_first_of("aeiouy\xE0\xE1\xE2\xE4\xE8\xE9\xEA\xEB\xEC\xED"
                                                                 "\xEE\xEF\xF2\xF3\xF4\xF6\xF9\xFA\xFB\xFC") !=
                                                std::string::npos;
            bool ascii = true;
            for (char p : part) ascii = ascii && p >= 'a' && p <= 'z';
            word = word || part.size() > 5;
            if (part == "www" && !L.www.empty()) {
                out = Join(out, L.www);
            } else if (part == "www" || part == "http" || part == "https" || !word) {
                if (!ascii) {
                    out = Join(out, part);
                } else {
                    for (char p : part) out = Join(out, L.letters[static_cast<size_t>(p - 'a')]);
                }
            } else {
                out = Join(out, part);
            }
        } else if (IsDigit(c)) {
            while (e < a.size() && IsDigit(a[e])) ++e;
            out = Join(out, DigitByDigit(L, a.substr(i, e - i)));
        } else if (c == ':' && a.substr(i, 3) == "://") {
            e = i + 3;
        } else {
            const std::string* name = c == '@' ? &L.at : c == '.' ? &L.dot : c == '-' ? &L.dash
                                    : c == '_' ? &L.underscore : c == '/' ? &L.slash : c == ':' ? &L.colon : nullptr;
            if (name) out = Join(out, *name);
        }
        i = e;
    }
    return out;
}

// A host name as written in prose: "www." and a name, or names joined by
// periods that end in a common top-level domain.
bool IsWebName(std::string_view w) {
    static const char* const kDomains[] = {"com", "org", "net", "info", "eu", "de", "at", "ch", "nl", "be",
                                           "fr", "it", "es", "se", "uk", "us"};
    const size_t dot = w.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || w.size() > 80) return false;
    for (char c : w)
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '/'))
            return false;
    if (w.find("..") != std::string_view::npos) return false;
    if (LowerCase(w.substr(0, 4)) == "www." && w.size() > 4) return true;
    const std::string top = LowerCase(w.substr(dot + 1));
    if (w.substr(0, dot).find('/') != std::string_view::npos) return false;
    for (const char* d : kDomains)
        if (top == d && dot >= 2) return true;
    return false;
}

bool IsMailAddress(std::string_view w) {
    const size_t at = w.find('@');
    if (at == 0 || at == std::string_view::npos || w.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : w)
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || std::strchr(".-_+@", c)))
            return false;
    const size_t dot = w.rfind('.');
    return dot != std::string_view::npos && dot > at + 1 && dot + 1 < w.size();
}

bool StartsWithCapital(std::string_view w) {
    for (char c : w) {
        if (IsOpener(static_cast<uint8_t>(c))) continue;
        return IsUpper(c);
    }
    return false;
}

}  // namespace

std::vector<std::optional<TppReading>> TppReadWords(const TppReadings& L, const std::vector<std::string_view>& words) {
    const size_t n = words.size();
    std::vector<Core> cores(n);
    for (size_t k = 0; k < n; ++k) cores[k] = CoreOf(words[k]);
    std::vector<std::optional<TppReading>> out(n);
    auto core = [&](size_t k) { return k < n ? cores[k].text : std::string_view(); };
    auto set = [&](size_t k, std::string text, bool eatsPeriod = false) {
        const Core& c = cores[k];
        out[k] = TppReading{c.begin, c.end + (eatsPeriod && c.period ? 1 : 0), std::move(text)};
    };
    // The word after k continues the phrase.
    auto open = [&](size_t k) { return k + 1 < n && !cores[k].endsPhrase && !cores[k].text.empty(); };
    auto inflects = [&](size_t k) {
        if (k == 0) return 0;
        const std::string before = LowerCase(core(k - 1));
        for (const std::string& w : L.inflectingWords)
            if (before == w) return 1;
        return 0;
    };
    auto listed = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    // The case of the amount at word k whose noun is word noun (by default
    // the next word); 0 is the nominative. A preposition right before
    // gives it, or else the clause shows the amount to be an object.
    auto caseOf = [&](size_t k, size_t noun = 0) {
        if (k > 0 && open(k - 1)) {
            const std::string before = LowerCase(core(k - 1));
            for (const auto& [word, c] : L.caseWords)
                if (before == word) return c;
        }
        if (L.objectCase == 0) return 0;
        if (noun == 0) noun = k + 1;
        // "einen Meter hoch", "einen Liter Wasser mehr", "einen Tag gewartet".
        for (size_t j = noun + 1; j < n && j <= noun + 2 && open(j - 1); ++j) {
            const std::string_view c = core(j);
            if (c.empty()) break;
            const std::string w = LowerCase(c);
            if (listed(L.measureWords, w)) return L.objectCase;
            if (!IsUpper(c[0]) && w.size() > 5 && w.compare(0, 2, "ge") == 0 && std::all_of(w.begin(), w.end(), IsLetter))
                return L.objectCase;
            if (!IsUpper(c[0])) break;
        }
        for (size_t j = k; j-- > 0;) {
            if (!open(j)) return 0;
            const std::string_view c = core(j);
            const std::string w = LowerCase(c);
            if (listed(L.clauseWords, w) || listed(L.subjectVerbs, w)) return 0;
            if (listed(L.amountWords, w)) continue;
            if (j == 0 || !open(j - 1)) return listed(L.imperatives, w) ? L.objectCase : 0;
            // A verb or a subject ("ich", "er", "Sie") takes the subject's place.
            if (!IsUpper(c[0]) || w == "sie") return L.objectCase;
        }
        return 0;
    };
    // Words of capitals throughout the unit are shouted text, not initialisms.
    size_t capitals = 0, lettered = 0;
    for (size_t k = 0; k < n; ++k) {
        bool letters = !cores[k].text.empty(), upper = true;
        for (char c : cores[k].text) {
            if (!IsLetter(c)) letters = false;
            else if (!IsUpper(c)) upper = false;
        }
        if (!letters) continue;
        ++lettered;
        if (upper) ++capitals;
    }
    const bool shouting = lettered >= 3 && capitals * 2 > lettered;

    // A whole number and a simple fraction ("1 1/2", "2\xBD") from word k to
    // word last, with the noun after it where the language's order moves or
    // inflects it.
    auto mixed = [&](size_t k, size_t last, uint64_t whole, uint64_t num, uint64_t den) {
        const std::string frac =
            num == 1 && !L.mixedOne[den].empty() ? L.mixedOne[den] : FractionWords(L, num, den);
        const bool half = num == 1 && den == 2;
        const std::string_view noun = last + 1 < n && open(last) && cores[last + 1].begin == 0 ? core(last + 1)
                                                                                                : std::string_view();
        const TppAbbrevReading* unit = noun.empty() ? nullptr : UnitAfterNumber(L, noun, cores[last + 1].period);
        const bool word = !noun.empty() && std::all_of(noun.begin(), noun.end(), IsLetter) &&
                          std::find(L.notNouns.begin(), L.notNouns.end(), LowerCase(noun)) == L.notNouns.end();
        for (size_t j = k + 1; j <= last; ++j) set(j, "");
        const std::string wholeOne = whole == 1 && !L.mixedWholeOne.empty() ? L.mixedWholeOne : L.cardinal(L, whole);
        auto unitSaid = [&](bool one) { return one || unit->many.empty() ? unit->one : unit->many; };
        if (L.mixedOrder == TppReadings::kTppMixedAfterNoun && (unit || word)) {
            const std::string said = unit ? unitSaid(whole == 1) : whole == 1 ? SingularOf(L, noun) : std::string(noun);
            const TppGender gender = GenderOf(L, unit, whole == 1 ? said : SingularOf(L, noun));
            const bool feminine = gender == kTppFeminine;
            Written count;
            count.whole = whole;
            const bool elided = whole == 1 && feminine && Elides(L, said);
            set(k, elided ? "" : BeforeNoun(L, count, gender, caseOf(k, last + 1)));
            set(last + 1, Join(Join(elided ? L.oneFeminineElided + said : said, L.mixedAnd),
                               half && feminine && !L.mixedHalfFeminine.empty() ? L.mixedHalfFeminine : frac),
                unit && unit->written.back() == '.' && last + 2 < n);
            return;
        }
        std::string said;
        if (L.mixedOrder == TppReadings::kTppMixedJoined && half && !L.joinedHalf.empty()) {
            // "anderhalve liter", "anderhalf uur", "twee\xEBnhalf".
            if (whole == 1) {
                const bool plain = !(unit || word) || L.joinedOneHalfInflected.empty() ||
                                   IsNeuter(L, unit ? std::string_view(unit->one) : noun);
                said = plain ? L.joinedOneHalf : L.joinedOneHalfInflected;
            } else {
                said = L.cardinal(L, whole);
                std::string end = L.joinedHalf;
                if (!said.empty() && said.back() == end[0]) end[0] = '\xEB';
                said += end;
            }
        } else if (L.mixedOrder == TppReadings::kTppMixedJoined && L.joinedHalf.empty()) {
            // "eineinhalb", "zweidreiviertel": one word.
            said = LowerCase(wholeOne + frac);
            said.erase(std::remove(said.begin(), said.end(), ' '), said.end());
        } else if (half && (unit || word) && !L.halfBeforeNoun.empty()) {
            // "en och en halv liter", "ett och ett halvt kilo": both agree with the noun.
            const TppGender gender = GenderOf(L, unit, SingularOf(L, noun));
            Written count;
            count.whole = whole;
            said = Join(Join(BeforeNoun(L, count, gender, caseOf(k, last + 1)), L.mixedAnd),
                        HalfBeforeNoun(L, gender, caseOf(k, last + 1)));
        } else {
            said = Join(Join(wholeOne, L.mixedAnd), frac);
        }
        set(k, said);
        if (unit) set(last + 1, unitSaid(false), unit->written.back() == '.' && last + 2 < n);
    };

    // An hour's mark after the number at k makes a clock time, not hours
    // ("a las 9 h"), where the word before leads a clock time or the
    // language has no such words.
    auto clockHour = [&](size_t k, const std::string& unit) {
        if (std::find(L.hourAbbrevs.begin(), L.hourAbbrevs.end(), unit) == L.hourAbbrevs.end()) return false;
        return L.clockLeaders.empty() ||
               (k > 0 && open(k - 1) &&
                std::find(L.clockLeaders.begin(), L.clockLeaders.end(), LowerCase(core(k - 1))) != L.clockLeaders.end());
    };

    // A half alone before its noun or unit ("\xBD litro": "medio litro",
    // "1/2 uur": "een half uur"); false where the language says it as
    // the fraction.
    auto halfBefore = [&](size_t k) {
        if (L.halfBeforeNoun.empty() || !open(k) || cores[k + 1].begin != 0) return false;
        const std::string_view noun = core(k + 1);
        const TppAbbrevReading* unit = UnitAfterNumber(L, noun, cores[k + 1].period);
        if (!unit && (noun.empty() || !std::all_of(noun.begin(), noun.end(), IsLetter) ||
                      (L.capitalNouns && !IsUpper(noun[0])) ||
                      std::find(L.notNouns.begin(), L.notNouns.end(), LowerCase(noun)) != L.notNouns.end()))
            return false;
        const std::string said = unit ? unit->one : std::string(noun);
        set(k, HalfBeforeNoun(L, GenderOf(L, unit, said), caseOf(k)));
        if (unit) set(k + 1, said, unit->written.back() == '.' && k + 2 < n);
        return true;
    };

    for (size_t k = 0; k < n; ++k) {
        // The word before looked like the start of a phone number.
        const bool phoneBefore = k > 0 && !core(k - 1).empty() &&
                                 (core(k - 1)[0] == '+' || (core(k - 1)[0] == '0' && AllDigits(core(k - 1))));
        if (out[k]) continue;
        // Brackets and slashes standing alone are not said, and a
        // grapheme-to-phoneme module may not take them as a word.
        if (words[k].find_first_not_of("()[]{}<>/\\|=") == std::string_view::npos) {
            out[k] = TppReading{0, words[k].size(), ""};
            continue;
        }
        const std::string_view w = core(k);
        if (w.empty()) continue;
        const bool next = open(k);
        const std::string_view after = next ? core(k + 1) : std::string_view();

        // An abbreviation or initialism with its ending after a colon
        // ("sms:et", "SVT:s", "tv:n"): its reading with the ending joined on.
        if (const size_t colon = w.find(':'); L.colonEndings && colon != std::string_view::npos && colon > 0 &&
                                              colon + 1 < w.size() && w.size() - colon - 1 <= 4) {
            const std::string_view base = w.substr(0, colon), ending = w.substr(colon + 1);
            bool lower = true;
            for (char c : ending) lower = lower && c >= 'a' && c <= 'z';
            std::string said;
            if (lower) {
                for (const TppAbbrevReading& a : L.abbrevs)
                    if (a.where == kTppAnywhere && a.written == base) {
                        said = a.one;
                        break;
                    }
                if (said.empty() && IsInitialism(L, base)) said = Spelled(L, base);
            }
            if (!said.empty()) {
                set(k, said + std::string(ending));
                continue;
            }
        }

        // Abbreviations, titles and units: as listed, or capitalised at the
        // start of a sentence ("Kl. 10"), or after an elided article
        // ("l'avv. Neri"); some are two words ("z. B.").
        bool done = false;
        auto written = [&](size_t j) { return std::string(core(j)) + (cores[j].period ? "." : ""); };
        std::string prefix, stem = UnitSpelling(written(k));
        if (const size_t apo = w.find_last_of("'\x92"); apo != std::string_view::npos && apo > 0 && apo <= 3 &&
                                                          apo + 1 < w.size() && IsLetter(w[apo + 1])) {
            prefix = std::string(w.substr(0, apo + 1));
            stem.erase(0, apo + 1);
        }
        for (const TppAbbrevReading& a : L.abbrevs) {
            std::vector<std::string> parts;
            for (size_t from = 0;;) {
                const size_t blank = a.written.find(' ', from);
                parts.push_back(a.written.substr(from, blank == std::string::npos ? blank : blank - from));
                if (blank == std::string::npos) break;
                from = blank + 1;
            }
            auto same = [&](const std::string& as, const std::string& listed) {
                return as == listed || (!as.empty() && !listed.empty() && Lower(as[0]) == Lower(listed[0]) &&
                                        as.substr(1) == listed.substr(1));
            };
            const bool dotted = parts[0].back() == '.';
            if (!same(dotted ? stem : stem.substr(0, stem.size() - (cores[k].period ? 1 : 0)), parts[0])) continue;
            size_t last = k;
            bool all = true;
            for (size_t p = 1; p < parts.size() && all; ++p) {
                all = open(last) && written(last + 1) == parts[p];
                ++last;
            }
            if (!all) continue;
            const bool nextOpen = open(last);
            if (a.where == kTppBeforeName && !(nextOpen && StartsWithCapital(words[last + 1]))) continue;
            if (a.where == kTppBeforeNumber && !(nextOpen && !core(last + 1).empty() && IsDigit(core(last + 1)[0])))
                continue;
            if (a.where == kTppAfterNumber) continue;  // read with the number before it
            // A period that also ends the sentence stays; a title takes its
            // period with it ("Mme. Dupont").
            const bool eats = (parts.back().back() == '.' || (a.where == kTppBeforeName && cores[k].period)) &&
                              last + 1 < n;
            set(k, prefix + a.one, parts.size() == 1 ? eats : dotted);
            for (size_t j = k + 1; j <= last; ++j) set(j, "", j == last ? eats : true);
            k = last;
            done = true;
            break;
        }
        if (done) continue;

        // A web address without its scheme ("www.example.com", "example.de"),
        // or an e-mail address where the scanner makes no region of it.
        if (IsWebName(w) || IsMailAddress(w)) {
            set(k, AddressOf(L, w));
            continue;
        }

        // A currency sign standing before its amount ("â‚¬ 12,50", "EUR 5").
        if (const TppCurrency* c = CurrencyOf(L, w); c && next) {
            if (auto a = NumberOf(after); a && !cores[k + 1].text.empty()) {
                set(k, "");
                set(k + 1, MoneyOf(L, *a, *c, caseOf(k)));
                continue;
            }
        }
        // Initials before a name are said by their letter names, their
        // periods unsaid ("J. Andersson", "J.-P. Sartre").
        // The last piece of a spaced abbreviation ("i. A.") is none.
        const bool spacedBefore = k > 0 && cores[k - 1].period && core(k - 1).size() <= 2 &&
                                  std::all_of(core(k - 1).begin(), core(k - 1).end(),
                                              [](char c) { return c >= 'a' && c <= 'z'; });
        if (cores[k].period && next && !spacedBefore && StartsWithCapital(words[k + 1])) {
            if (std::string said = InitialsOf(L, w); !said.empty()) {
                set(k, std::move(said), true);
                continue;
            }
        }
        // Roman numerals: a century ("XIX secolo", "siglo XIX", "XXIe
        // siècle"), a ruler or pope after the name ("Ludwig XIV").
        if (!shouting) {
            size_t r = 0;
            while (r < w.size() && (w[r] == 'I' || w[r] == 'V' || w[r] == 'X')) ++r;
            const uint64_t roman = RomanOf(w.substr(0, r));
            auto isCentury = [&](size_t j) {
                if (j >= n) return false;
                const std::string c = LowerCase(core(j));
                return std::find(L.centuryWords.begin(), L.centuryWords.end(), c) != L.centuryWords.end();
            };
            if (roman && r < w.size()) {
                // "XXIe", "Ier": the language's ordinal endings.
                const std::string rest(w.substr(r));
                for (const auto& [suffix, form] : L.romanSuffixes)
                    if (rest == suffix) {
                        set(k, L.ordinal(L, roman, form));
                        done = true;
                        break;
                    }
                if (done) continue;
            } else if (roman && ((next && isCentury(k + 1)) || (k > 0 && open(k - 1) && isCentury(k - 1)))) {
                const int form = inflects(k);
                set(k, roman <= L.centuryOrdinalsTo ? L.ordinal(L, roman, form) : L.cardinal(L, roman),
                    L.periodOrdinals && k + 1 < n);
                continue;
            } else if (roman > 1 && k > 0 && open(k - 1) &&
                       std::find(L.cardinalAfter.begin(), L.cardinalAfter.end(), LowerCase(core(k - 1))) !=
                           L.cardinalAfter.end()) {
                set(k, L.cardinal(L, roman));  // "Kapitel IV", "tome II"
                continue;
            } else if ((roman > 1 || (roman == 1 && L.periodOrdinals && cores[k].period)) && k > 0 && open(k - 1) &&
                       IsName(core(k - 1))) {
                // "Napoleon I." with its period is a ruler; a bare "I" may be a word.
                std::string article = L.regnalArticle;
                int form = 0;
                for (size_t back = 2; back <= 3 && back <= k && !L.regnalCaseWords.empty(); ++back) {
                    if (!open(k - back)) break;
                    const std::string before = LowerCase(core(k - back));
                    const auto c = std::find_if(L.regnalCaseWords.begin(), L.regnalCaseWords.end(),
                                                [&](const auto& e) { return e.first == before; });
                    if (c != L.regnalCaseWords.end()) {
                        article = c->second;
                        form = 1;
                        break;
                    }
                    if (!StartsWithCapital(core(k - back))) break;  // only a title may stand between
                }
                const std::string said =
                    roman <= L.regnalOrdinalsTo ? L.ordinal(L, roman, form) : L.cardinal(L, roman);
                set(k, Join(article, said), L.periodOrdinals && k + 1 < n);
                continue;
            }
        }
        if (!shouting && IsInitialism(L, w)) {
            set(k, Spelled(L, w));
            continue;
        }
        if (L.lettersNumber) {
            const size_t caps = w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            if (caps != std::string_view::npos && caps >= 1 && caps <= 3 && w.size() - caps <= 3 && w[caps] != '0' &&
                AllDigits(w.substr(caps))) {
                set(k, Join(Spelled(L, w.substr(0, caps)), L.cardinal(L, ValueOf(w.substr(caps)))));
                continue;
            }
        }
        // An initialism or a single capital letter opening a hyphened compound
        // ("OCMW-asiel", "TV-programma", "T-Shirt", "U-Bahn").
        if (const size_t dash = w.find('-'); !shouting && dash != std::string_view::npos && dash + 1 < w.size() &&
                                             IsLetter(w[dash + 1]) &&
                                             (IsInitialism(L, w.substr(0, dash)) ||
                                              (dash == 1 && w[0] >= 'A' && w[0] <= 'Z'))) {
            set(k, Spelled(L, w.substr(0, dash)) + " " + std::string(w.substr(dash + 1)));
            continue;
        }
        // A fraction sign alone: "\xBD Liter".
        if (auto f = FractionSign(w[0]); f && w.size() == 1 && !L.fractionOne[f->second].empty()) {
            if (!(f->second == 2 && halfBefore(k))) set(k, FractionWords(L, f->first, f->second));
            continue;
        }
        // A lone capital after a word is a letter by its name ("vitamin C",
        // "plan B", "Stockholm C"); a lone "I" may be a pronoun or a numeral.
        if (!shouting && w.size() == 1 && w[0] >= 'A' && w[0] <= 'Z' && w[0] != 'I' && k > 0 && open(k - 1) &&
            !core(k - 1).empty() && IsLetter(core(k - 1).back()) && !cores[k - 1].period &&
            std::find(L.capitalWords.begin(), L.capitalWords.end(), std::string(w)) == L.capitalWords.end() &&
            !L.letters[static_cast<size_t>(w[0] - 'A')].empty()) {
            set(k, L.letters[static_cast<size_t>(w[0] - 'A')]);
            continue;
        }
        if (!IsDigit(w[0]) && !((w[0] == '+' || w[0] == '-') && w.size() > 1 && IsDigit(w[1])) &&
            !CurrencyOf(L, w.substr(0, 1)))
            continue;

        // A whole number and a fraction: "1 1/2", "2 3/4", "1\xBD".
        if (L.mixedNumbers && next && AllDigits(w) && w.size() <= 6 && w[0] != '0' && cores[k + 1].begin == 0) {
            if (auto f = SimpleFraction(L, after); f && after.size() > 1) {
                mixed(k, k + 1, ValueOf(w), f->first, f->second);
                ++k;
                continue;
            }
        }
        if (auto f = FractionSign(w.back()); L.mixedNumbers && f && w.size() >= 2 && w.size() <= 7 && w[0] != '0' &&
                                             AllDigits(w.substr(0, w.size() - 1))) {
            mixed(k, k, ValueOf(w.substr(0, w.size() - 1)), f->first, f->second);
            continue;
        }

        // Phone numbers: a country code or a group with a leading zero and
        // the digit groups after it ("+34 912 345 678", "06 1234 5678"), or,
        // where blanks do not part thousands, blank-parted groups of two
        // digits or more, seven digits in all ("912 345 678").
        {
            const bool country = w[0] == '+' && w.size() >= 2 && w.size() <= 4 && AllDigits(w.substr(1));
            auto group = [&](size_t j) { return AllDigits(core(j)) && core(j).size() <= 8; };
            size_t g = k, digits = country ? 0 : w.size();
            bool pairsUp = !country && w.size() >= 2;
            if (country || group(k))
                while (g + 1 < n && open(g) && group(g + 1)) {
                    ++g;
                    digits += core(g).size();
                    pairsUp = pairsUp && core(g).size() >= 2;
                }
            const bool zero = w[0] == '0' && w.size() >= 2 && AllDigits(w);
            if (country || (g > k && (zero || (!L.spaceGroups && pairsUp && digits >= 7)))) {
                auto said = [&](std::string_view d) {
                    if (d[0] != '0' && ((d.size() == 2 && L.phonePairs) || (d.size() == 3 && L.phoneTriples)))
                        return L.cardinal(L, ValueOf(d));
                    return DigitByDigit(L, d);
                };
                set(k, country ? Join(L.plus, L.cardinal(L, ValueOf(w.substr(1)))) : said(w));
                for (size_t j = k + 1; j <= g; ++j) set(j, said(core(j)));
                k = g;
                continue;
            }
        }
        for (size_t cut = 1; cut < w.size() && cut <= 3 && !done; ++cut) {
            if (const TppCurrency* c = CurrencyOf(L, w.substr(0, cut))) {
                if (auto a = AmountOf(w.substr(cut))) {
                    set(k, MoneyOf(L, *a, *c, caseOf(k)));
                    done = true;
                }
            } else if (const TppCurrency* c2 = CurrencyOf(L, w.substr(w.size() - cut))) {
                if (auto a = AmountOf(w.substr(0, w.size() - cut))) {
                    set(k, MoneyOf(L, *a, *c2, caseOf(k)));
                    done = true;
                }
            }
        }
        if (done) continue;

        // A number and what follows it: a currency, a percent sign, a unit.
        if (auto a = NumberOf(w)) {
            const TppCurrency* c = next ? CurrencyOf(L, after) : nullptr;
            if (!c && next && L.currencyWordAfterCents && a->comma && a->fraction.size() == 2 && !a->negative)
                c = CurrencyNamed(L, after);
            if (c) {
                set(k, MoneyOf(L, *a, *c, caseOf(k)));
                set(k + 1, "");
                continue;
            }
            if (next && after == "%") {
                set(k, Join(CountOf(L, *a), L.percent));
                set(k + 1, "");
                continue;
            }
            if (next && !a->leadingZero) {
                if (const TppAbbrevReading* u = UnitAfterNumber(L, after, cores[k + 1].period);
                    u && !clockHour(k, u->written)) {
                    const bool one = a->whole == 1 && !a->comma && !a->negative;
                    const std::string said = one || u->many.empty() ? u->one : u->many;
                    if (one && u->feminine && Elides(L, said)) {
                        set(k, L.oneFeminineElided + said);  // "un'ora"
                        set(k + 1, "", u->written.back() == '.');
                    } else {
                        set(k, BeforeNoun(L, *a, GenderOf(L, u, {}), caseOf(k)));
                        set(k + 1, said, u->written.back() == '.');
                    }
                    continue;
                }
            }
        }
        // A unit written onto its number: "5km", "20°C".
        {
            size_t d = 0;
            while (d < w.size() && (IsDigit(w[d]) || (w[d] == ',' && d > 0 && d + 1 < w.size() && IsDigit(w[d + 1]))))
                ++d;
            const TppAbbrevReading* u =
                d > 0 && d < w.size() ? UnitAfterNumber(L, w.substr(d), cores[k].period) : nullptr;
            if (u && clockHour(k, u->written)) u = nullptr;
            if (const auto a = u ? NumberOf(w.substr(0, d)) : std::nullopt) {
                const bool one = a->whole == 1 && !a->comma;
                set(k,
                    Join(BeforeNoun(L, *a, GenderOf(L, u, {}), caseOf(k, k)), one || u->many.empty() ? u->one : u->many),
                    u->written.back() == '.' && k + 1 < n);
                continue;
            }
        }
        if (w.size() > 1 && w.back() == '%') {
            if (auto a = NumberOf(w.substr(0, w.size() - 1))) {
                set(k, Join(CountOf(L, *a), L.percent));
                continue;
            }
        }

        // Fractions, but a day and month after a word that leads a date
        // where dates are written "1/2".
        if (auto f = FractionOf(L, w)) {
            const bool date = L.slashDayMonth && k > 0 &&
                              std::find(L.dateLeaders.begin(), L.dateLeaders.end(), LowerCase(core(k - 1))) !=
                                  L.dateLeaders.end();
            if (!date) {
                if (!(w == "1/2" && halfBefore(k))) set(k, *f);
                continue;
            }
        }
        // Other numbers over numbers ("7/3", "1/20") that are no date: "sept
        // sur trois"; the slash is never left to the module.
        if (const size_t slash = w.find('/'); slash != std::string_view::npos && !L.fractionOver.empty() &&
                                              slash > 0 && slash <= 4 && w.size() - slash - 1 <= 4 &&
                                              AllDigits(w.substr(0, slash)) && AllDigits(w.substr(slash + 1)) &&
                                              !NumericDate(L, w, cores[k].period, 0)) {
            set(k, Join(Join(L.cardinal(L, ValueOf(w.substr(0, slash))), L.fractionOver),
                        L.cardinal(L, ValueOf(w.substr(slash + 1)))));
            continue;
        }

        // Dates.
        if (auto d = NumericDate(L, w, cores[k].period, inflects(k))) {
            set(k, *d, cores[k].period && L.periodOrdinals && w.back() != '.' && std::count(w.begin(), w.end(), '.') == 1);
            continue;
        }

        // Clock times: "10:30", "10.30 Uhr", "10 h 30".
        bool hourNext = false;
        for (const std::string& h : L.hourAbbrevs)
            if (next && after == h) hourNext = true;
        const bool hourWordNext = next && !L.hourWord.empty() &&
                                  (LowerCase(after) == LowerCase(L.hourWord) ||
                                   (!L.hoursWord.empty() && LowerCase(after) == LowerCase(L.hoursWord)));
        if (auto c = ClockOf(L, w, hourNext || hourWordNext)) {
            if (hourWordNext) {
                // "10:30 Uhr": the hour, then the hour word and the minutes.
                set(k, HourOf(L, c->h));
                set(k + 1, Join(std::string(after), MinutesOf(L, *c)));
            } else if (hourNext) {
                // "10 h 30": the hour, its word, then the minutes as a number.
                set(k, HourOf(L, c->h));
                set(k + 1, HourWord(L, c->h));
                if (k + 2 < n && open(k + 1) && AllDigits(core(k + 2)) && core(k + 2).size() == 2 &&
                    ValueOf(core(k + 2)) < 60) {
                    set(k + 2, L.cardinal(L, ValueOf(core(k + 2))));
                    // "1 h 48 min": the minutes' unit after them.
                    if (k + 3 < n && open(k + 2))
                        if (const TppAbbrevReading* u = UnitAfterNumber(L, core(k + 3), cores[k + 3].period))
                            set(k + 3, u->many.empty() ? u->one : u->many, u->written.back() == '.' && k + 4 < n);
                }
            } else if (L.hourWordBetween) {
                set(k, Join(Join(HourOf(L, c->h), HourWord(L, c->h)), MinutesOf(L, *c)));
            } else {
                set(k, Join(HourOf(L, c->h), MinutesOf(L, *c)));
            }
            continue;
        }

        // A score or a ratio: numbers about a colon that are no clock time.
        if (const size_t colon = w.find(':'); !L.scoreWord.empty() && colon >= 1 && colon <= 3 &&
                                               colon + 1 < w.size() && w.size() - colon <= 4 &&
                                               AllDigits(w.substr(0, colon)) && AllDigits(w.substr(colon + 1))) {
            set(k, Join(Join(L.cardinal(L, ValueOf(w.substr(0, colon))), L.scoreWord),
                        L.cardinal(L, ValueOf(w.substr(colon + 1)))));
            continue;
        }

        // Ordinals: "1er", "3Âº", "15e", "3:e"; German "15." before a word.
        if (auto o = SuffixedOrdinal(L, w)) {
            set(k, L.ordinal(L, o->first, o->second ? o->second : inflects(k)));
            continue;
        }
        if (L.periodOrdinals && cores[k].period && AllDigits(w) && w.size() <= 3 && w[0] != '0' && k + 1 < n &&
            !cores[k + 1].text.empty() && !(cores[k].end + 1 < words[k].size())) {
            set(k, L.ordinal(L, ValueOf(w), inflects(k)), true);
            continue;
        }
        // "Er wurde 1.": a place ending the sentence after a verb such as
        // "werden" is a noun, its ending from the subject (Erster, Erste);
        // a larger number there is an age ("Sie wurde 80.").
        if (L.periodOrdinals && cores[k].period && AllDigits(w) && w.size() == 1 && ValueOf(w) >= 1 &&
            ValueOf(w) <= 3 && k + 1 == n && k > 0 && !cores[k].endsPhrase) {
            const std::string verb = LowerCase(core(k - 1));
            if (std::find(L.predicateVerbs.begin(), L.predicateVerbs.end(), verb) != L.predicateVerbs.end()) {
                int form = 0;
                for (size_t j = 0; j + 1 < k && form == 0; ++j)
                    for (const auto& [subject, f] : L.predicateSubjects)
                        if (LowerCase(core(j)) == subject) form = f;
                set(k, L.ordinal(L, ValueOf(w), form));
                continue;
            }
        }
        // "15 mars", "1 maggio": the day of a month.
        if (next && AllDigits(w) && w.size() <= 2 && (L.dayOrdinal || ValueOf(w) == 1)) {
            const std::string m = LowerCase(after);
            bool month = false;
            for (const std::string& name : L.months) month = month || LowerCase(name) == m;
            if (month && ValueOf(w) >= 1 && ValueOf(w) <= 31) {
                set(k, L.ordinal(L, ValueOf(w), inflects(k)));
                continue;
            }
        }

        // A century or a decade: "1600-talet" is "sextonhundratalet".
        if (!L.yearEnding.empty() && w.size() > 5 + L.yearEnding.size() && w[4] == '-' &&
            AllDigits(w.substr(0, 4)) && w[0] != '0' && w.substr(5, L.yearEnding.size()) == L.yearEnding) {
            std::string said = YearOf(L, ValueOf(w.substr(0, 4)));
            said.erase(std::remove(said.begin(), said.end(), ' '), said.end());
            set(k, said + std::string(w.substr(5)));
            continue;
        }
        // Ranges: "10-20", "1990-1995".
        if (const size_t dash = w.find('-', 1); dash != std::string_view::npos) {
            auto a = NumberOf(w.substr(0, dash)), b = NumberOf(w.substr(dash + 1));
            // "3-1", "2-2": a score, where a range would go up; "gewann 0-2"
            // after a word of the game.
            auto scoreAfter = [&] {
                for (size_t back = 1; back <= 3 && back <= k && open(k - back); ++back)
                    if (std::find(L.scoreLeaders.begin(), L.scoreLeaders.end(), LowerCase(core(k - back))) !=
                        L.scoreLeaders.end())
                        return true;
                return false;
            };
            if (a && b && L.dashScores && !a->negative && !b->negative && !a->comma && !b->comma && !a->leadingZero &&
                !b->leadingZero && a->digits <= 2 && b->digits <= 2 && (a->whole >= b->whole || scoreAfter())) {
                set(k, Join(Join(L.cardinal(L, a->whole), L.dashScoreWord), L.cardinal(L, b->whole)));
                continue;
            }
            if (a && b && !a->negative && !b->negative && !a->leadingZero && !b->leadingZero && a->digits <= 4 &&
                b->digits <= 4 && a->whole < b->whole) {
                auto end = [&](const Written& x, std::string_view s) {
                    return s.size() == 4 && !x.comma ? YearOf(L, x.whole) : CountOf(L, x);
                };
                const std::string before = k > 0 && open(k - 1) ? LowerCase(core(k - 1)) : std::string();
                const std::string two =
                    k > 1 && open(k - 2) && !before.empty() ? LowerCase(core(k - 2)) + " " + before : std::string();
                // "de las 9-17" before "de 9-17".
                const std::string* between = &L.rangeWord;
                bool led = !before.empty() && listed(L.rangeFromNot, before);
                for (const std::string* leader : {&two, &before})
                    if (const auto r = std::find_if(L.rangeLeaders.begin(), L.rangeLeaders.end(),
                                                    [&](const auto& p) { return !leader->empty() && p.first == *leader; });
                        r != L.rangeLeaders.end()) {
                        between = &r->second;
                        led = true;
                        break;
                    }
                set(k, Join(Join(Join(led ? "" : L.rangeFrom, end(*a, w.substr(0, dash))), *between),
                            end(*b, w.substr(dash + 1))));
                // "5-10 km": the unit after the range; the hour's mark of
                // clock times ("de las 9-17 h") is not said.
                if (open(k)) {
                    if (const TppAbbrevReading* u = UnitAfterNumber(L, core(k + 1), cores[k + 1].period))
                        set(k + 1, clockHour(k, u->written) ? "" : u->many.empty() ? u->one : u->many,
                            u->written.back() == '.');
                }
                continue;
            }
        }

        // Phone numbers written with marks: "030/1234567", "555-0142".
        {
            size_t digits = 0, groups = 1;
            bool shape = true;
            for (size_t i = 0; i < w.size(); ++i) {
                if (IsDigit(w[i])) ++digits;
                else if ((w[i] == '-' || w[i] == '/') && i > 0 && i + 1 < w.size() && IsDigit(w[i - 1]) && IsDigit(w[i + 1])) ++groups;
                else shape = false;
            }
            if (shape && groups > 1 && (digits >= 6 || w[0] == '0')) {
                std::string read;
                size_t start = 0;
                for (size_t i = 0; i <= w.size(); ++i)
                    if (i == w.size() || !IsDigit(w[i])) {
                        read += (read.empty() ? "" : ", ") + DigitByDigit(L, w.substr(start, i - start));
                        start = i + 1;
                    }
                set(k, read);
                continue;
            }
        }

        // A capital A-F after the number ("klass 4B") is a class or a house
        // number in every language; a small one only where no ordinal is
        // written so ("5e", "1a").
        const char last = w.empty() ? '\0' : w.back();
        const bool smallLetter = L.numberLetter && last >= 'a' && last <= 'f';
        if ((smallLetter || (last >= 'A' && last <= 'F' && !L.letters[0].empty())) && w.size() >= 2 &&
            w.size() <= 4 && w[0] != '0' && AllDigits(w.substr(0, w.size() - 1))) {
            set(k, Join(L.cardinal(L, ValueOf(w.substr(0, w.size() - 1))),
                        L.letters[static_cast<size_t>(smallLetter ? last - 'a' : last - 'A')]));
            continue;
        }

        // Plain numbers; four digits from 1100 to 2099 are a year.
        if (auto a = NumberOf(w)) {
            // "1 000 000": groups of three after blanks belong to the number.
            size_t g = k;
            std::string grouped(w);
            // The last group may carry the decimals ("1 234,56").
            if (AllDigits(w) && w.size() <= 3 && !a->leadingZero)
                while (g + 1 < n && open(g) && grouped.size() < 12) {
                    const std::string_view c = core(g + 1);
                    if (!AllDigits(c.substr(0, 3)) || c.size() < 3) break;
                    if (c.size() == 3) {
                        grouped += c;
                        ++g;
                        continue;
                    }
                    if (c[3] == ',' && AllDigits(c.substr(4))) {
                        grouped += c;
                        ++g;
                    }
                    break;
                }
            // Groups that go on with other digits are a phone number ("91 123 45 67").
            if (g > k && g + 1 < n && open(g) && AllDigits(core(g + 1))) {
                g = k;
                grouped = std::string(w);
            }
            const std::optional<Written> whole = g > k ? NumberOf(grouped) : std::nullopt;
            if (whole) {
                const TppCurrency* c = g + 1 < n && open(g) ? CurrencyOf(L, core(g + 1)) : nullptr;
                set(k, c ? MoneyOf(L, *whole, *c, caseOf(k)) : CountOf(L, *whole));
                for (size_t j = k + 1; j <= g; ++j) set(j, "");
                if (c) set(++g, "");
                k = g;
            } else if (a->digits >= 7 && !a->comma && AllDigits(w) && phoneBefore) {
                set(k, DigitByDigit(L, w));  // "+49 30 1234567"
            } else if (AllDigits(w) && w.size() == 4 && a->whole >= 1100 && a->whole <= 2099) {
                set(k, YearOf(L, a->whole));
            } else if ((a->whole == 1 || L.apocope || !L.feminineEndings.empty()) && !a->comma && !a->negative &&
                       !a->leadingZero && next &&
                       cores[k].end == words[k].size() && !after.empty() && IsLetter(after[0]) &&
                       (!L.capitalNouns || IsUpper(after[0])) &&
                       std::find(L.notNouns.begin(), L.notNouns.end(), LowerCase(after)) == L.notNouns.end()) {
                const TppGender gender = GenderOf(L, nullptr, SingularOf(L, after));
                if (a->whole == 1 && gender == kTppFeminine && Elides(L, after)) {
                    set(k, L.oneFeminineElided + std::string(after));  // "un'ora"
                    set(k + 1, "");
                    continue;
                }
                set(k, BeforeNoun(L, *a, gender, caseOf(k)));  // "1 Kind", "21 años"
            } else {
                set(k, CountOf(L, *a));
            }
            continue;
        }
    }
    return out;
}

// ---- the unit ---------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int32_t TppReadOut(TppHeld* held, const TppResourceTable* res, const TppReadings* lang, int32_t readMode) {
    TppMarkerNode* head = held ? held->tokens.first : nullptr;
    if (!lang || !head || !held->text || held->length == 0) return 0;
    const std::string_view text(held->text, held->length);

    // The words, and whether each may be read: not in spell mode, not in
    // a phonetic or address region, no token inside it.
    struct Span {
        size_t begin, end;
        bool readable;
    };
    std::vector<Span> spans;
    for (size_t i = 0; i < text.size();) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < text.size() && !IsBlank(text[e])) ++e;
        spans.push_back({i, e, true});
        i = e;
    }
    if (spans.empty()) return 0;
    {
        bool spell = false;
        int32_t region = kTppRegionEnd, mode = readMode;
        size_t s = 0;
        const TppMarkerNode* t = TppTokenNext(head);
        for (; s < spans.size(); ++s) {
            // Tokens up to the word's start set the state it is read in.
            for (; t && t->outPos - head->outPos <= static_cast<int32_t>(spans[s].begin); t = TppTokenNext(t)) {
                if (t->kind == kTppTokSpell) spell = t->value == 1;
                else if (t->kind == kTppTokRegion) region = t->value;
                else if (t->kind == kTppTokReadMode) mode = t->value;
                else if (t->kind == kTppTokReset) mode = 2, spell = false;
            }
            const bool inside = t && t->outPos - head->outPos < static_cast<int32_t>(spans[s].end);
            spans[s].readable = !spell && region == kTppRegionEnd && mode != 0 && !inside;
        }
    }

    std::vector<std::string_view> words;
    for (const Span& s : spans) words.push_back(text.substr(s.begin, s.end - s.begin));
    // Readable runs are read together; a word that may not be read parts them.
    std::vector<std::optional<TppReading>> readings(spans.size());
    for (size_t a = 0; a < spans.size();) {
        if (!spans[a].readable) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < spans.size() && spans[b].readable) ++b;
        auto r = TppReadWords(*lang, std::vector<std::string_view>(words.begin() + static_cast<long>(a), words.begin() + static_cast<long>(b)));
        for (size_t k = a; k < b; ++k) readings[k] = std::move(r[k - a]);
        a = b;
    }

    // E-mail and web addresses are said as words, and then need no region:
    // its codes would reach the grapheme-to-phoneme module as they stand.
    std::vector<TppMarkerNode*> addresses;
    if (!lang->at.empty()) {
        bool spell = false;
        int32_t mode = readMode;
        for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
            if (t->kind == kTppTokSpell) spell = t->value == 1;
            else if (t->kind == kTppTokReadMode) mode = t->value;
            else if (t->kind == kTppTokReset) mode = 2, spell = false;
            if (t->kind != kTppTokRegion || (t->value != kTppRegionEmail && t->value != kTppRegionWeb) || spell ||
                mode == 0)
                continue;
            TppMarkerNode* end = TppTokenNext(t);
            while (end && end->kind != kTppTokRegion) end = TppTokenNext(end);
            const int32_t p = t->outPos - head->outPos, q = end ? end->outPos - head->outPos : -1;
            if (!end || end->value != kTppRegionEnd || p < 0 || q <= p || q > static_cast<int32_t>(text.size()))
                continue;
            for (size_t s = 0; s < spans.size(); ++s) {
                if (spans[s].begin > static_cast<size_t>(p) || spans[s].end < static_cast<size_t>(q)) continue;
                readings[s] = TppReading{p - spans[s].begin, q - spans[s].begin,
                                         AddressOf(*lang, text.substr(static_cast<size_t>(p), static_cast<size_t>(q - p)))};
                addresses.push_back(t);
                break;
            }
            t = end;
        }
    }

    // Words said with the one before them leave their closing marks on
    // that word ("10 euro." read "dieci euro.", "2 000 000." "due
    // milioni."): a mark standing alone would be a word of its own.
    std::vector<bool> dropped(text.size(), false);
    auto emptied = [&](size_t s) { return readings[s] && readings[s]->text.empty() && readings[s]->begin == 0; };
    for (size_t s = 1; s < spans.size(); ++s) {
        if (!emptied(s) || spans[s].begin + readings[s]->end == spans[s].end) continue;
        size_t j = s;
        while (j > 1 && emptied(j - 1) && spans[j - 1].begin + readings[j - 1]->end == spans[j - 1].end) --j;
        for (size_t t = j; t <= s; ++t)
            for (size_t p = spans[t - 1].end; p < spans[t].begin; ++p) dropped[p] = true;
    }

    // The new text, and each old position's new one.
    std::string read;
    read.reserve(text.size() + 64);
    std::vector<int32_t> moved(text.size() + 1);
    size_t at = 0;
    for (size_t s = 0; s < spans.size(); ++s) {
        if (!readings[s]) continue;
        const size_t from = spans[s].begin + readings[s]->begin, to = spans[s].begin + readings[s]->end;
        for (; at < from; ++at) {
            moved[at] = static_cast<int32_t>(read.size());
            if (!dropped[at]) read += text[at];
        }
        for (; at < to; ++at) moved[at] = static_cast<int32_t>(read.size());
        read += readings[s]->text;
        // A word said with the one before it ("1 000", the fraction of
        // "1 1/2") leaves no empty word between its neighbours.
        if (readings[s]->text.empty() && readings[s]->begin == 0 && to == spans[s].end && s + 1 < spans.size() &&
            s > 0)
            for (; at < spans[s + 1].begin; ++at) moved[at] = static_cast<int32_t>(read.size());
    }
    for (; at <= text.size(); ++at) {
        moved[at] = static_cast<int32_t>(read.size());
        if (at < text.size() && !dropped[at]) read += text[at];
    }
    if (read == text) return 0;
    if (read.size() > kTppTextMax) return 0;
    auto* grown = static_cast<char*>(res->alloc(static_cast<uint32_t>(read.size() + 1)));
    if (!grown) return -1;
    for (TppMarkerNode* t : addresses) t->value = kTppRegionEnd;
    std::memcpy(grown, read.data(), read.size());
    grown[read.size()] = '\0';
    res->free(held->text);
    held->text = grown;
    const int32_t base = head->outPos;
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        const int32_t p = t->outPos - base;
        if (p < 0 || p > static_cast<int32_t>(text.size())) continue;
        const int32_t e = p + t->outLen;
        const int32_t np = moved[static_cast<size_t>(p)];
        if (t->outLen > 0 && e <= static_cast<int32_t>(text.size())) t->outLen = moved[static_cast<size_t>(e)] - np;
        t->outPos = base + np;
    }
    head->outLen += static_cast<int32_t>(read.size()) - static_cast<int32_t>(held->length);
    held->length = static_cast<uint32_t>(read.size());
    return 0;
}
