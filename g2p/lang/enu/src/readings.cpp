// How American English readers say numbers, money, dates and times. The
// phonemizer reads "$5" as "dollar five", "1999" as "nineteen hundred ninety
// nine" and "3:05" as "three zero five"; these words are what it is given
// instead, word by word, so that each reading stays with the word written.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detail.h"

namespace g2penu::detail {
namespace {

constexpr std::array<const char*, 20> kSmall = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
constexpr std::array<const char*, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                               "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
// The abbreviations of each month, as written before a period.
constexpr std::array<std::array<const char*, 2>, 12> kMonthAbbrevs = {{{"Jan", nullptr},
                                                                       {"Feb", nullptr},
                                                                       {"Mar", nullptr},
                                                                       {"Apr", nullptr},
                                                                       {nullptr, nullptr},
                                                                       {"Jun", nullptr},
                                                                       {"Jul", nullptr},
                                                                       {"Aug", nullptr},
                                                                       {"Sep", "Sept"},
                                                                       {"Oct", nullptr},
                                                                       {"Nov", nullptr},
                                                                       {"Dec", nullptr}}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

// Digits to a number; nothing for more than 15 digits (beyond the
// trillions, which are left to the phonemizer).
std::optional<uint64_t> Value(std::string_view digits) {
    if (!AllDigits(digits) || digits.size() > 15) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
}

std::string Below1000(uint32_t n) {
    std::string out;
    if (n >= 100) {
        out = std::string(kSmall[n / 100]) + " hundred";
        n %= 100;
        if (n == 0) return out;
        out += ' ';
    }
    if (n < 20) return out + kSmall[n];
    out += kTens[n / 10];
    if (n % 10) out += std::string("-") + kSmall[n % 10];
    return out;
}

}  // namespace

std::string Cardinal(uint64_t n) {
    if (n < 1000) return Below1000(static_cast<uint32_t>(n));
    static constexpr const char* kScales[] = {"",          " thousand",    " million",    " billion",
                                              " trillion", " quadrillion", " quintillion"};
    std::string out;
    uint64_t scale = 1'000'000'000'000'000'000ULL;
    for (int k = 6; k >= 0; --k, scale /= 1000) {
        const uint32_t group = static_cast<uint32_t>((n / scale) % 1000);
        if (group == 0) continue;
        if (!out.empty()) out += ' ';
        out += Below1000(group) + kScales[k];
    }
    return out;
}

std::string Ordinal(std::string words) {
    const size_t cut = words.find_last_of(" -");
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    const std::string last = words.substr(start);
    static constexpr std::pair<const char*, const char*> kIrregular[] = {
        {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
        {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
    for (const auto& [plain, nth] : kIrregular)
        if (last == plain) return words.substr(0, start) + nth;
    if (!last.empty() && last.back() == 'y') return words.substr(0, words.size() - 1) + "ieth";
    return words + "th";
}

std::string Year(uint32_t y) {
    if (y % 1000 == 0 || y < 1000 || y >= 10000) return Cardinal(y);
    if (y > 2000 && y < 2010) return "two thousand " + Cardinal(y % 10);
    const uint32_t hi = y / 100, lo = y % 100;
    if (lo == 0) return Cardinal(hi) + " hundred";
    if (lo < 10) return Cardinal(hi) + " oh " + Cardinal(lo);
    return Cardinal(hi) + " " + Cardinal(lo);
}

namespace {

// "nineteen nineties", "two thousands".
std::string Plural(const std::string& words) {
    if (!words.empty() && words.back() == 'y') return words.substr(0, words.size() - 1) + "ies";
    return words + "s";
}

struct Currency {
    const char* one;
    const char* many;
    const char* minorOne;   // nullptr: no minor unit read out
    const char* minorMany;
};
constexpr Currency kDollar{"dollar", "dollars", "cent", "cents"};
constexpr Currency kEuro{"euro", "euros", "cent", "cents"};
constexpr Currency kPound{"pound", "pounds", "penny", "pence"};
constexpr Currency kYen{"yen", "yen", nullptr, nullptr};
constexpr Currency kCent{"cent", "cents", nullptr, nullptr};

// A currency sign at the start of s; its length in *len.
const Currency* SignAt(std::string_view s, size_t* len) {
    *len = 1;
    if (s.empty()) return nullptr;
    switch (static_cast<unsigned char>(s[0])) {
        case '$': return &kDollar;
        case 0x80: return &kEuro;
        case 0xA3: return &kPound;
        case 0xA5: return &kYen;
        case 0xA2: return &kCent;
        default: break;
    }
    if (s.substr(0, 3) == "US$") {
        *len = 3;
        return &kDollar;
    }
    return nullptr;
}

// An amount as written: whole part (commas between groups of three allowed)
// and the digits after a decimal point.
struct Amount {
    uint64_t whole = 0;
    std::string fraction;  // digits, may be empty
    bool point = false;
};

// Parses the longest amount at the start of s; its length in *len, 0 when none.
std::optional<Amount> AmountAt(std::string_view s, size_t* len) {
    size_t i = 0;
    std::string digits;
    while (i < s.size() && IsDigit(s[i])) digits += s[i++];
    if (digits.empty()) {
        // ".50" has no whole part.
        if (s.size() < 2 || s[0] != '.' || !IsDigit(s[1])) return std::nullopt;
        digits = "0";
    } else if (digits.size() <= 3) {
        // Groups of three after commas.
        while (i + 3 < s.size() && s[i] == ',' && AllDigits(s.substr(i + 1, 3)) &&
               (i + 4 == s.size() || !IsDigit(s[i + 4]))) {
            digits.append(s.substr(i + 1, 3));
            i += 4;
        }
    }
    Amount a;
    auto v = Value(digits);
    if (!v) return std::nullopt;
    a.whole = *v;
    if (i + 1 < s.size() && s[i] == '.' && IsDigit(s[i + 1])) {
        a.point = true;
        ++i;
        while (i < s.size() && IsDigit(s[i])) a.fraction += s[i++];
    }
    *len = i;
    return a;
}

std::string DigitByDigit(std::string_view digits) {
    std::string out;
    for (char c : digits) {
        if (!out.empty()) out += ' ';
        out += kSmall[static_cast<size_t>(c - '0')];
    }
    return out;
}

// "five", "one point two five".
std::string Number(const Amount& a) {
    std::string out = Cardinal(a.whole);
    if (a.point) out += " point " + DigitByDigit(a.fraction);
    return out;
}

const char* Unit(const Currency& c, bool one) { return one ? c.one : c.many; }

// An amount of money: "five dollars", "one dollar and five cents", "fifty
// cents"; with a scale word after it ("$2 million") only the number.
std::string Money(const Amount& a, const Currency& c, bool scaled) {
    if (scaled) return Number(a);
    if (c.minorOne && a.point && a.fraction.size() == 2) {
        const uint64_t minor = static_cast<uint64_t>((a.fraction[0] - '0') * 10 + (a.fraction[1] - '0'));
        const std::string major = Cardinal(a.whole) + " " + Unit(c, a.whole == 1);
        const std::string small = Cardinal(minor) + " " + (minor == 1 ? c.minorOne : c.minorMany);
        if (minor == 0) return major;
        if (a.whole == 0) return small;
        return major + " and " + small;
    }
    const bool one = a.whole == 1 && !a.point;
    return Number(a) + " " + Unit(c, one);
}

bool IsScaleWord(std::string_view w) {
    const std::string l = LowerCase(w);
    return l == "thousand" || l == "million" || l == "billion" || l == "trillion";
}

// A scale letter written onto an amount: "$5M", "$3bn", "$20k".
const char* ScaleSuffix(std::string_view s) {
    const std::string l = LowerCase(s);
    if (l == "k") return "thousand";
    if (l == "m" || l == "mn") return "million";
    if (l == "b" || l == "bn") return "billion";
    return nullptr;
}

// An amount of money as written: sign, currency sign before or after the
// amount, and what follows it ("M", "/hr").
struct WrittenMoney {
    bool negative = false;
    const Currency* currency = nullptr;
    Amount amount;
    std::string_view rest;
};

std::optional<WrittenMoney> ParseMoney(std::string_view w) {
    WrittenMoney m;
    if (!w.empty() && w[0] == '-') {
        m.negative = true;
        w.remove_prefix(1);
    }
    size_t n = 0;
    m.currency = SignAt(w, &n);
    const bool signFirst = m.currency != nullptr;
    if (signFirst) w.remove_prefix(n);
    auto a = AmountAt(w, &n);
    if (!a) return std::nullopt;
    m.amount = *a;
    w.remove_prefix(n);
    if (!signFirst) {
        m.currency = SignAt(w, &n);
        if (!m.currency) return std::nullopt;
        w.remove_prefix(n);
    }
    m.rest = w;
    return m;
}

// The unit of a rate ("$5/hr": per hour), as written when it is a word.
std::optional<std::string> PerUnit(std::string_view w) {
    if (w.size() < 2 || w[0] != '/') return std::nullopt;
    w.remove_prefix(1);
    for (char c : w)
        if (Lower(c) < 'a' || Lower(c) > 'z') return std::nullopt;
    const std::string l = LowerCase(w);
    static constexpr std::pair<const char*, const char*> kShort[] = {
        {"h", "hour"}, {"hr", "hour"}, {"wk", "week"}, {"mo", "month"}, {"yr", "year"}, {"ea", "each"}};
    for (const auto& [shortForm, word] : kShort)
        if (l == shortForm) return word;
    return std::string(w);
}

struct MoneyRead {
    std::string text;
    const Currency* currency = nullptr;
    bool scaled = false;  // the scale word after it takes the currency word
};

// "$5", "-$1,250.75", "\x805", "20\x80", "50\xA2", "$2.5M", "$5/hr";
// `nextIsScale` when "million" or the like follows ("$2 million": two
// million dollars).
std::optional<MoneyRead> MoneyReading(std::string_view w, bool nextIsScale) {
    const auto m = ParseMoney(w);
    if (!m) return std::nullopt;
    MoneyRead r;
    r.currency = m->currency;
    if (m->negative) r.text = "minus ";
    if (m->rest.empty()) {
        r.scaled = nextIsScale;
        r.text += Money(m->amount, *m->currency, nextIsScale);
    } else if (const char* attached = ScaleSuffix(m->rest)) {
        r.text += Number(m->amount) + " " + attached + " " + m->currency->many;
    } else if (auto per = PerUnit(m->rest)) {
        r.text += Money(m->amount, *m->currency, false) + " per " + *per;
    } else {
        return std::nullopt;
    }
    return r;
}

// "3rd", "100th", "1,000th".
std::optional<std::string> OrdinalReading(std::string_view w) {
    if (w.size() < 3) return std::nullopt;
    const std::string suffix = LowerCase(w.substr(w.size() - 2));
    if (suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") return std::nullopt;
    size_t n = 0;
    auto a = AmountAt(w.substr(0, w.size() - 2), &n);
    if (!a || a->point || n != w.size() - 2) return std::nullopt;
    return Ordinal(Cardinal(a->whole));
}

// "1990s", "1990's", "'90s", "90s".
std::optional<std::string> DecadeReading(std::string_view w) {
    if (w.size() >= 2 && w.substr(w.size() - 2) == "'s") w.remove_suffix(2);
    else if (!w.empty() && w.back() == 's') w.remove_suffix(1);
    else return std::nullopt;
    if (!w.empty() && (w[0] == '\'' || w[0] == '\x92')) {
        w.remove_prefix(1);
        if (w.size() != 2) return std::nullopt;
    }
    if ((w.size() != 2 && w.size() != 4) || !AllDigits(w) || w.back() != '0' || w[0] == '0') return std::nullopt;
    const uint32_t v = static_cast<uint32_t>(*Value(w));
    return Plural(w.size() == 4 ? Year(v) : Cardinal(v));
}

// "a.m." or "p.m." in any of its written forms ("pm", "P.M", "AM"); the
// caller has taken the final period off.
const char* Meridiem(std::string_view w) {
    const std::string l = LowerCase(w);
    if (l == "am" || l == "a.m") return "a.m.";
    if (l == "pm" || l == "p.m") return "p.m.";
    return nullptr;
}

// "3:05" three oh five, "12:00" twelve o'clock, "15:00" fifteen hundred,
// "10:45:30", and with a.m. or p.m. written on ("3:05pm", "9AM") or after
// it, where a full hour is the hour alone ("3:00 p.m.": three p.m.).
std::optional<std::string> TimeReading(std::string_view w, bool nextIsMeridiem) {
    size_t i = 0;
    while (i < w.size() && i < 3 && IsDigit(w[i])) ++i;
    if (i == 0 || i > 2) return std::nullopt;
    const uint32_t h = static_cast<uint32_t>(*Value(w.substr(0, i)));
    std::optional<uint32_t> m, s;
    if (i < w.size() && w[i] == ':') {
        if (w.size() < i + 3 || !AllDigits(w.substr(i + 1, 2))) return std::nullopt;
        m = static_cast<uint32_t>(*Value(w.substr(i + 1, 2)));
        i += 3;
        if (i + 2 < w.size() && w[i] == ':' && AllDigits(w.substr(i + 1, 2))) {
            s = static_cast<uint32_t>(*Value(w.substr(i + 1, 2)));
            i += 3;
        }
    }
    const char* meridiem = nullptr;
    if (i < w.size() && !(meridiem = Meridiem(w.substr(i)))) return std::nullopt;
    const bool halfDay = meridiem || nextIsMeridiem;
    if (!m && !halfDay) return std::nullopt;  // a plain number
    if (h > 24 || m.value_or(0) > 59 || s.value_or(0) > 59) return std::nullopt;
    if (halfDay && (h == 0 || h > 12)) return std::nullopt;
    std::string out = Cardinal(h);
    if (m.value_or(0) == 0 && !s) {
        if (!halfDay) out += (h >= 1 && h <= 12) ? " o'clock" : " hundred";
    } else if (*m < 10) {
        out += " oh " + Cardinal(*m);
    } else {
        out += " " + Cardinal(*m);
    }
    if (s) out += " and " + Cardinal(*s) + (*s == 1 ? " second" : " seconds");
    if (meridiem) out += std::string(" ") + meridiem;
    return out;
}

int MonthOfAbbrev(std::string_view w) {
    for (size_t m = 0; m < kMonthAbbrevs.size(); ++m)
        for (const char* a : kMonthAbbrevs[m])
            if (a && SameIgnoringCase(w, a) && (w[0] >= 'A' && w[0] <= 'Z')) return static_cast<int>(m);
    return -1;
}

int MonthOfName(std::string_view w) {
    for (size_t m = 0; m < kMonths.size(); ++m)
        if (w == kMonths[m]) return static_cast<int>(m);
    return -1;
}

// A day of the month as written after one: "3", "24", "3rd".
std::optional<uint32_t> DayAfterMonth(std::string_view w) {
    if (w.size() > 2 && !AllDigits(w) && OrdinalReading(w)) w.remove_suffix(2);
    if (w.empty() || w.size() > 2 || !AllDigits(w)) return std::nullopt;
    const uint32_t d = static_cast<uint32_t>(*Value(w));
    if (d < 1 || d > 31) return std::nullopt;
    return d;
}

std::string DateWords(uint32_t month, uint32_t day, std::string year) {
    return std::string(kMonths[month - 1]) + " " + Ordinal(Cardinal(day)) + " " + year;
}

bool IsDayOf(uint32_t month, uint32_t day) {
    static constexpr uint32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

// "12/24/2023", "12-24-2023", "3/4/21": month, day, year, in American order;
// and "2023-12-24", year first, as no other order writes it.
std::optional<std::string> DateReading(std::string_view w) {
    if (w.size() == 10 && w[4] == '-' && w[7] == '-' && AllDigits(w.substr(0, 4)) && AllDigits(w.substr(5, 2)) &&
        AllDigits(w.substr(8, 2)) && w[0] != '0') {
        const uint32_t y = static_cast<uint32_t>(*Value(w.substr(0, 4)));
        const uint32_t m = static_cast<uint32_t>(*Value(w.substr(5, 2))), d = static_cast<uint32_t>(*Value(w.substr(8, 2)));
        if (!IsDayOf(m, d)) return std::nullopt;
        return DateWords(m, d, Year(y));
    }
    for (char sep : {'/', '-'}) {
        const size_t a = w.find(sep);
        if (a == std::string_view::npos) continue;
        const size_t b = w.find(sep, a + 1);
        if (b == std::string_view::npos) continue;
        const std::string_view ms = w.substr(0, a), ds = w.substr(a + 1, b - a - 1), ys = w.substr(b + 1);
        if (ms.empty() || ms.size() > 2 || ds.empty() || ds.size() > 2 || (ys.size() != 2 && ys.size() != 4) ||
            !AllDigits(ms) || !AllDigits(ds) || !AllDigits(ys))
            return std::nullopt;
        const uint32_t m = static_cast<uint32_t>(*Value(ms)), d = static_cast<uint32_t>(*Value(ds));
        const uint32_t y = static_cast<uint32_t>(*Value(ys));
        if (!IsDayOf(m, d) || (ys.size() == 4 && y < 1000)) return std::nullopt;
        return DateWords(m, d, ys.size() == 4 ? Year(y) : y < 10 ? "oh " + Cardinal(y) : Cardinal(y));
    }
    return std::nullopt;
}

// "1/2" one half, "3/4" three quarters, "5/8" five eighths, "24/7".
std::optional<std::string> FractionReading(std::string_view w) {
    if (w == "24/7") return "twenty-four seven";
    const size_t slash = w.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view ns = w.substr(0, slash), ds = w.substr(slash + 1);
    if (ns.empty() || ns.size() > 2 || ds.empty() || ds.size() > 2 || !AllDigits(ns) || !AllDigits(ds))
        return std::nullopt;
    const uint32_t n = static_cast<uint32_t>(*Value(ns)), d = static_cast<uint32_t>(*Value(ds));
    if (n == 0 || d < 2 || d > 16 || n >= d) return std::nullopt;
    std::string denominator = d == 2 ? "half" : d == 4 ? "quarter" : Ordinal(Cardinal(d));
    if (n > 1) denominator = d == 2 ? "halves" : denominator + "s";
    return Cardinal(n) + " " + denominator;
}

// A bare four-digit number from 1000 to 2099 is a year (counts of a
// thousand and more are written with a comma): "1999" nineteen ninety-nine.
std::optional<std::string> YearReading(std::string_view w) {
    if (w.size() != 4 || !AllDigits(w) || w[0] == '0') return std::nullopt;
    const uint32_t y = static_cast<uint32_t>(*Value(w));
    if (y > 2099) return std::nullopt;
    return Year(y);
}

// "1990-1995", "1990-95", "$5-$10", "$5-10", "9:00-5:00", "3-5": both
// ends, joined by "to"; a score ("3-1", "2-2", "2-0") is said the same
// way. Numbers that only look like one ("555-0199", "2023-12") are none.
std::optional<std::string> RangeReading(std::string_view w) {
    const size_t dash = w.find('-', 1);
    if (dash == std::string_view::npos || w.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view left = w.substr(0, dash), right = w.substr(dash + 1);
    if (right.empty()) return std::nullopt;
    if (auto l = ParseMoney(left); l && l->rest.empty() && !l->negative) {
        size_t n = 0;
        std::optional<Amount> r;
        if (auto rm = ParseMoney(right); rm && rm->rest.empty() && !rm->negative && rm->currency == l->currency) {
            r = rm->amount;
        } else if (auto ra = AmountAt(right, &n); ra && n == right.size()) {
            r = ra;
        }
        if (!r) return std::nullopt;
        // "five to ten dollars"; an end with cents is said whole.
        const std::string from = l->amount.point ? Money(l->amount, *l->currency, false) : Number(l->amount);
        return from + " to " + Money(*r, *l->currency, false);
    }
    if (auto from = YearReading(left)) {
        const uint32_t y = static_cast<uint32_t>(*Value(left));
        if (auto to = YearReading(right); to && *Value(right) > y) return *from + " to " + *to;
        if (right.size() == 2 && AllDigits(right) && *Value(right) > y % 100) {
            const uint32_t r = static_cast<uint32_t>(*Value(right));
            return *from + " to " + (r < 10 ? "oh " + Cardinal(r) : Cardinal(r));
        }
        return std::nullopt;
    }
    if (left.find(':') != std::string_view::npos) {
        auto from = TimeReading(left, false), to = TimeReading(right, false);
        if (from && to) return *from + " to " + *to;
        return std::nullopt;
    }
    // Small counts: a range, or a score ("2-2", "0-2").
    if (left.size() <= 2 && right.size() <= 2 && AllDigits(left) && AllDigits(right) &&
        (left[0] != '0' || left.size() == 1) && (right[0] != '0' || right.size() == 1))
        return Cardinal(*Value(left)) + " to " + Cardinal(*Value(right));
    return std::nullopt;
}

// Phone numbers: "555-0142", "1-800-555-0199", "555.867.5309": groups
// ending in three digits and four, read digit by digit, "0" as "oh".
std::optional<std::string> PhoneReading(std::string_view w) {
    const char sep = w.find('-') != std::string_view::npos ? '-' : '.';
    std::vector<size_t> groups(1, 0);
    for (size_t i = 0; i < w.size(); ++i) {
        if (IsDigit(w[i])) ++groups.back();
        else if (w[i] == sep && i > 0 && i + 1 < w.size() && IsDigit(w[i - 1]) && IsDigit(w[i + 1])) groups.push_back(0);
        else return std::nullopt;
    }
    const size_t g = groups.size();
    if (g < 2 || g > 4 || groups[g - 1] != 4 || groups[g - 2] != 3) return std::nullopt;
    for (size_t i = 0; i + 2 < g; ++i)
        if (groups[i] > 3) return std::nullopt;
    std::string out;
    for (char c : w) {
        if (c == sep) continue;
        if (!out.empty()) out += ' ';
        out += c == '0' ? "oh" : kSmall[static_cast<size_t>(c - '0')];
    }
    return out;
}

// Kinds of street, written short after the street's name.
const char* StreetReading(std::string_view w) {
    static const std::pair<const char*, const char*> kStreets[] = {
        {"Dr", "Drive"}, {"St", "Street"}, {"Ave", "Avenue"}, {"Rd", "Road"},     {"Blvd", "Boulevard"},
        {"Ln", "Lane"},  {"Hwy", "Highway"}, {"Ct", "Court"}, {"Pkwy", "Parkway"}, {"Sq", "Square"}};
    for (const auto& [written, said] : kStreets)
        if (w == written) return said;
    return nullptr;
}

// Titles the phonemizer would spell.
const char* TitleReading(std::string_view w) {
    if (w == "Ms") return "Miz";
    if (w == "Mmes") return "Madames";
    return nullptr;
}

// Units after a number ("5 kg"), which the phonemizer would spell.
struct UnitWords {
    const char* written;
    const char* one;
    const char* many;
};
constexpr UnitWords kUnits[] = {
    {"kg", "kilogram", "kilograms"}, {"g", "gram", "grams"},      {"mg", "milligram", "milligrams"},
    {"km", "kilometer", "kilometers"}, {"cm", "centimeter", "centimeters"}, {"mm", "millimeter", "millimeters"},
    {"m", "meter", "meters"}, {"m2", "square meter", "square meters"}, {"km2", "square kilometer", "square kilometers"},
    {"km/h", "kilometer per hour", "kilometers per hour"}, {"mph", "mile per hour", "miles per hour"},
    {"lb", "pound", "pounds"}, {"lbs", "pounds", "pounds"}, {"oz", "ounce", "ounces"}, {"ft", "foot", "feet"},
    {"ml", "milliliter", "milliliters"}, {"l", "liter", "liters"}, {"dl", "deciliter", "deciliters"},
    {"cl", "centiliter", "centiliters"}, {"h", "hour", "hours"}, {"hr", "hour", "hours"}, {"hrs", "hours", "hours"},
    {"min", "minute", "minutes"}, {"sec", "second", "seconds"}};

// The preprocessor says the superscript two and three as these words; after a unit of
// length they make its square or cube ("5 m\xB2": five square meters).
std::string Power(std::string_view next, const char* unit) {
    if (next == "squared") return std::string("square ") + unit;
    if (next == "cubed") return std::string("cubic ") + unit;
    return unit;
}

const UnitWords* UnitOf(std::string_view w) {
    for (const UnitWords& u : kUnits)
        if (w == u.written) return &u;
    return nullptr;
}

// Quotes and brackets open a word; punctuation, quotes and brackets close it.
bool IsOpener(unsigned char c) { return c == '"' || c == '(' || c == '[' || c == '{' || c == 0x93 || c == 0x91 || c == '\''; }
bool IsCloser(unsigned char c) {
    return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}' || c == 0x94 || c == 0x92 || c == '.' ||
           c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

struct Core {
    size_t begin = 0, end = 0;
    std::string_view text;
    bool period = false;  // a period follows it
};

Core CoreOf(std::string_view w) {
    Core c;
    c.end = w.size();
    // An apostrophe before digits is part of the word ("'90s").
    while (c.begin < w.size() && IsOpener(static_cast<unsigned char>(w[c.begin])) &&
           !((w[c.begin] == '\'' || w[c.begin] == '\x92') && c.begin + 1 < w.size() && IsDigit(w[c.begin + 1])))
        ++c.begin;
    while (c.end > c.begin && IsCloser(static_cast<unsigned char>(w[c.end - 1]))) --c.end;
    // "1990's": the closing apostrophe belongs to the word.
    c.text = w.substr(c.begin, c.end - c.begin);
    c.period = c.end < w.size() && w[c.end] == '.';
    return c;
}

}  // namespace

// A Roman numeral of I, V and X in its usual form, from 2 to 39 (a lone
// "I" is the pronoun); 0 where w is none.
uint32_t RomanOf(std::string_view w) {
    static const char* const kTens[] = {"", "X", "XX", "XXX"};
    static const char* const kUnits[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    if (w.size() < 2 || w.size() > 8) return 0;
    for (uint32_t v = 2; v < 40; ++v)
        if (w == std::string(kTens[v / 10]) + kUnits[v % 10]) return v;
    return 0;
}

// A capitalised word of letters with a small one: a name ("Henry").
bool IsName(std::string_view w) {
    if (w.size() < 2 || w[0] < 'A' || w[0] > 'Z') return false;
    bool small = false;
    for (char c : w.substr(1)) {
        if (c == '-' || c == '\'') continue;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        small = small || (c >= 'a' && c <= 'z');
    }
    return small;
}

// Words after which a Roman numeral is a count: "World War II", "Part IV".
bool CountsRoman(std::string_view w) {
    static const char* const kWords[] = {"war", "part", "chapter", "act", "scene", "volume", "book", "phase",
                                         "stage", "type", "class", "level", "article", "title", "episode", "round",
                                         "grade", "step", "section", "bowl", "apollo", "mark", "rocky"};
    const std::string lower = LowerCase(w);
    for (const char* k : kWords)
        if (lower == k) return true;
    return false;
}

std::vector<std::optional<Reading>> ReadingsOf(const std::vector<std::string_view>& words) {
    const size_t n = words.size();
    std::vector<Core> cores(n);
    for (size_t k = 0; k < n; ++k) cores[k] = CoreOf(words[k]);
    std::vector<std::optional<Reading>> out(n);
    auto set = [&](size_t k, std::string text, bool eatsPeriod = false) {
        const Core& c = cores[k];
        out[k] = Reading{c.begin, c.end + (eatsPeriod && c.period ? 1 : 0), std::move(text)};
    };
    auto core = [&](size_t k) { return k < n ? cores[k].text : std::string_view(); };
    // A word directly followed by a sentence or clause mark ends its phrase.
    auto endsPhrase = [&](size_t k) { return cores[k].end < words[k].size() && !cores[k].period; };
    // A phone number written in groups apart, "+1 212 555 0142" (a country
    // code and two to five groups) or "212 555 0142": how many words it
    // takes, or 0. Quantities are never written with blanks between groups.
    auto phoneGroups = [&](size_t k) -> size_t {
        const std::string_view first = core(k);
        const bool plus = first.size() >= 2 && first.size() <= 4 && first[0] == '+' && AllDigits(first.substr(1));
        if (!plus && !(first.size() == 3 && AllDigits(first))) return 0;
        if (k > 0 && !endsPhrase(k - 1) && !core(k - 1).empty() && IsDigit(core(k - 1).back())) return 0;
        size_t m = 1;
        while (k + m < n && m < 7 && cores[k + m - 1].end == words[k + m - 1].size() && cores[k + m].begin == 0 &&
               core(k + m).size() >= 2 && core(k + m).size() <= 4 && AllDigits(core(k + m)))
            ++m;
        if (k + m < n && cores[k + m - 1].end == words[k + m - 1].size() && !core(k + m).empty() &&
            IsDigit(core(k + m)[0]))
            return 0;
        if (plus) return m >= 3 ? m : 0;
        return m == 3 && core(k + 1).size() == 3 && core(k + 2).size() == 4 ? m : 0;
    };
    bool monthBefore = false;  // the word before names a month
    for (size_t k = 0; k < n; ++k) {
        const std::string_view w = core(k);
        const bool afterMonth = monthBefore;
        monthBefore = false;
        if (w.empty()) continue;
        if (out[k]) continue;  // read already, as a scale word of money
        if (const size_t m = phoneGroups(k)) {
            for (size_t j = k; j < k + m; ++j) {
                std::string said = j == k && core(j)[0] == '+' ? "plus" : "";
                for (char c : core(j)) {
                    if (c == '+') continue;
                    if (!said.empty()) said += ' ';
                    said += c == '0' ? "oh" : kSmall[static_cast<size_t>(c - '0')];
                }
                set(j, said);
            }
            k += m - 1;
            continue;
        }
        const bool nextOpen = k + 1 < n && !endsPhrase(k);
        // "1 1/2" one and a half, "2 3/4" two and three quarters.
        if (AllDigits(w) && w.size() <= 6 && w[0] != '0' && nextOpen && cores[k].end == words[k].size() &&
            cores[k + 1].begin == 0 && core(k + 1) != "24/7") {
            if (auto f = FractionReading(core(k + 1))) {
                if (f->rfind("one ", 0) == 0) *f = (f->at(4) == 'e' ? "an " : "a ") + f->substr(4);
                set(k, Cardinal(*Value(w)) + " and");
                set(k + 1, *f);
                ++k;
                continue;
            }
        }
        // "1 000 000": millions parted by blanks, as some write them (two
        // groups or more: "212 555" may be a phone number); the number is
        // read on its first group, the others say nothing more.
        if (AllDigits(w) && w.size() <= 3 && w[0] != '0') {
            size_t g = k;
            std::string digits(w);
            while (g + 1 < n && !endsPhrase(g) && cores[g].end == words[g].size() && cores[g + 1].begin == 0 &&
                   core(g + 1).size() == 3 && AllDigits(core(g + 1)) && digits.size() < 15) {
                digits += core(g + 1);
                ++g;
            }
            const bool more = g + 1 < n && !endsPhrase(g) && !core(g + 1).empty() && IsDigit(core(g + 1)[0]);
            if (g > k + 1 && !more) {
                set(k, Cardinal(*Value(digits)));
                for (size_t j = k + 1; j <= g; ++j) set(j, "");
                k = g;
                continue;
            }
        }
        // A unit after its number, or written onto it.
        // Its square or cube, said by the preprocessor after it, goes before it.
        auto power = [&](const char* unit) {
            if (!nextOpen || (core(k + 1) != "squared" && core(k + 1) != "cubed")) return std::string(unit);
            set(k + 1, "");
            return Power(core(k + 1), unit);
        };
        if (const UnitWords* u = UnitOf(w); u && k > 0 && !endsPhrase(k - 1) && !core(k - 1).empty() &&
                                            IsDigit(core(k - 1).back()) && IsDigit(core(k - 1)[0])) {
            set(k, power(core(k - 1) == "1" ? u->one : u->many));
            continue;
        }
        if (size_t d = 0; IsDigit(w[0])) {
            while (d < w.size() && IsDigit(w[d])) ++d;
            if (const UnitWords* u = d < w.size() && d <= 15 ? UnitOf(w.substr(d)) : nullptr) {
                set(k, Cardinal(*Value(w.substr(0, d))) + " " + power(w.substr(0, d) == "1" ? u->one : u->many));
                    continue;
            }
        }
        // The preprocessor says the degree sign: "20 degrees C".
        if ((w == "C" || w == "F") && k > 0 && !endsPhrase(k - 1) && LowerCase(core(k - 1)).rfind("degree", 0) == 0) {
            set(k, w == "C" ? "Celsius" : "Fahrenheit");
            continue;
        }
        // "Elm Dr.", "Elm St.", "42nd St.": after a street's name, not before
        // a person's ("Dr. Smith", "St. Paul").
        if (const char* street = StreetReading(w); street && cores[k].period && k > 0 &&
            (IsName(core(k - 1)) || OrdinalReading(core(k - 1))) && !cores[k - 1].period && !endsPhrase(k - 1) &&
            !(nextOpen && words[k].size() == cores[k].end + 1 && !core(k + 1).empty() && core(k + 1)[0] >= 'A' &&
              core(k + 1)[0] <= 'Z')) {
            set(k, street, k + 1 < n);
            continue;
        }
        // A sign standing apart before its amount ("$ 5", "\x80 3.50") is
        // said after it, as when it is written close.
        if (size_t len = 0; nextOpen && (w.size() == 1 || w == "US$") && SignAt(w, &len) && len == w.size() &&
                            cores[k + 1].begin == 0 && IsDigit(core(k + 1)[0])) {
            const bool scaleNext = k + 2 < n && !endsPhrase(k + 1) && IsScaleWord(core(k + 2));
            if (auto r = MoneyReading(std::string(w) + std::string(core(k + 1)), scaleNext)) {
                set(k, "");
                set(k + 1, r->text);
                if (r->scaled) set(k + 2, LowerCase(core(k + 2)) + " " + r->currency->many);
                ++k;
                continue;
            }
        }
        if (auto r = MoneyReading(w, nextOpen && IsScaleWord(core(k + 1)))) {
            set(k, r->text);
            if (r->scaled) set(k + 1, LowerCase(core(k + 1)) + " " + r->currency->many);
            continue;
        }
        const bool meridiemNext = nextOpen && Meridiem(core(k + 1));
        if (auto r = TimeReading(w, meridiemNext)) {
            set(k, *r);
            // Written "AM" alone would be read as the verb.
            if (meridiemNext) set(k + 1, Meridiem(core(k + 1)), true);
            continue;
        }
        if (auto r = DateReading(w)) { set(k, *r); continue; }
        if (auto r = PhoneReading(w)) {
            // "(555) 123-4567": the area code too, digit by digit.
            if (k > 0 && !out[k - 1] && words[k - 1] == "(" + std::string(core(k - 1)) + ")" && core(k - 1).size() == 3 &&
                AllDigits(core(k - 1)))
                set(k - 1, DigitByDigit(core(k - 1)));
            set(k, *r);
            continue;
        }
        if (auto r = RangeReading(w)) { set(k, *r); continue; }
        if (const char* title = TitleReading(w); title && cores[k].period && nextOpen) {
            set(k, title, true);  // "Ms. Smith"
            continue;
        }
        if (w.size() > 1 && w[0] == '#' && AllDigits(w.substr(1)) && w.size() <= 16) {
            set(k, "number " + Cardinal(*Value(w.substr(1))));
            continue;
        }
        if ((w == "No" || w == "no") && cores[k].period && nextOpen && !core(k + 1).empty() &&
            IsDigit(core(k + 1)[0])) {
            set(k, "number", true);  // "No. 5"
            continue;
        }
        if (afterMonth) {
            if (auto d = DayAfterMonth(w)) { set(k, Ordinal(Cardinal(*d))); continue; }
        }
        if (auto r = OrdinalReading(w)) { set(k, *r); continue; }
        if (auto r = DecadeReading(w)) { set(k, *r); continue; }
        if (w.size() > 4 && LowerCase(w.substr(0, 4)) == "mid-") {
            // "mid-1990s", "mid-1800s"
            auto r = DecadeReading(w.substr(4));
            if (!r) r = YearReading(w.substr(4));
            if (r) { set(k, std::string(w.substr(0, 3)) + " " + *r); continue; }
        }
        if (auto r = FractionReading(w)) { set(k, *r); continue; }
        // "Henry VIII" the eighth, "World War II" two.
        if (const uint32_t v = RomanOf(w); v && k > 0 && !endsPhrase(k - 1)) {
            if (CountsRoman(core(k - 1))) { set(k, Cardinal(v)); continue; }
            if (IsName(core(k - 1))) { set(k, "the " + Ordinal(Cardinal(v))); continue; }
        }
        if (auto r = YearReading(w)) { set(k, *r); continue; }
        if (int m = MonthOfAbbrev(w); m >= 0 && (cores[k].period || (nextOpen && DayAfterMonth(core(k + 1))))) {
            set(k, kMonths[static_cast<size_t>(m)], true);
            monthBefore = !endsPhrase(k);
            continue;
        }
        if (MonthOfName(w) >= 0) monthBefore = !endsPhrase(k);
        if (size_t len = 0; w.size() == 1 || w == "US$") {
            if (const Currency* c = SignAt(w, &len); c && len == w.size()) {
                // A sign standing alone: after a number it is that many.
                bool many = false;
                if (k > 0) {
                    size_t alen = 0;
                    auto a = AmountAt(core(k - 1), &alen);
                    many = a && alen == core(k - 1).size() && (a->whole != 1 || a->point);
                }
                set(k, Unit(*c, !many));
            }
        }
    }
    return out;
}

}  // namespace g2penu::detail
