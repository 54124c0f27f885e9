// Each language's number words and the routines that put them together,
// its months, currencies, titles, units and letter names. Written in
// UTF-8 and converted to Windows-1252 when a language is first used.
#include <initializer_list>

#include "tpp_readings_data.h"

namespace {

// Every table string passes through here, so the stored text is in Windows-1252. Pieces of plain
// ASCII such as "st", "und" or "-" are joined to it without conversion, because ASCII bytes are
// the same in both encodings.
std::string U(const char* s) { return TppCp1252(s); }

// Fills a fixed table in list order, converting each entry. A shorter list leaves the trailing
// slots empty. The list must not be longer than N, since i indexes the array without a check.
template <size_t N>
std::array<std::string, N> Words(std::initializer_list<const char*> list) {
    std::array<std::string, N> out{};
    size_t i = 0;
    for (const char* s : list) out[i++] = U(s);
    return out;
}

// Converts written endings and keeps with each the form number that the ordinal routines receive
// as `form`.
std::vector<std::pair<std::string, int>> Suffixes(std::initializer_list<std::pair<const char*, int>> list) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [s, form] : list) out.emplace_back(U(s), form);
    return out;
}

// Converts each word in order. Duplicates and order are kept as written.
std::vector<std::string> List(std::initializer_list<const char*> list) {
    std::vector<std::string> out;
    for (const char* s : list) out.push_back(U(s));
    return out;
}

// Puts one blank between two parts but drops it when either side is empty. An absent hundreds word
// or an empty prefix therefore adds no stray space: Join("", "eins") is "eins".
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Compares raw bytes. A suffix with accents must be converted with U before testing it against
// table text, as the Italian "tré" checks do.
bool EndsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Splits n into millions, thousands and the rest, and says each with the
// language's words: `below1000(rest, last)` says a group (`last` when
// nothing follows it), `thousands(t)` the thousands, `millions(m)` the
// millions; groups stand apart by blanks unless `joined`.
template <typename Below, typename Thousands, typename Millions>
std::string Scaled(uint64_t n, Below below1000, Thousands thousands, Millions millions, bool joined = false) {
    std::string out;
    // The lambda captures `joined` by reference, so resetting it after the millions makes every
    // later group stand apart. While joined, Italian 2500 becomes "duemila" + "cinquecento" in one
    // word.
    auto add = [&](const std::string& part) { out = joined && !out.empty() && !part.empty() ? out + part : Join(out, part); };
    // The count of millions goes whole to millions(), which each language answers for counts other
    // than one by calling its cardinal again. Numbers of any size in uint64_t thus reduce to
    // groups below a thousand.
    if (n >= 1'000'000) {
        out = millions(n / 1'000'000);
        n %= 1'000'000;
        joined = false;  // words after a million stand apart
    }
    // Here the thousands count is 1 to 999, because the millions were taken off first.
    if (n >= 1000) {
        add(thousands(n / 1000));
        n %= 1000;
    }
    // A zero remainder adds nothing, so 2000 ends at its thousands word. An n of zero yields an
    // empty string, which is why every cardinal answers 0 itself before calling.
    if (n > 0) add(below1000(n));
    return out;
}

// ---- German -------------------------------------------------------------------------

std::string GermanBelow100(const TppReadings& L, uint64_t n, bool last) {
    // "eins" stands only where nothing follows. Inside a group that another word follows, such as
    // the thousands, it is "ein".
    if (n == 1) return last ? L.small[1] : U("ein");
    if (n < 20) return L.small[n];
    const uint64_t u = n % 10;
    if (u == 0) return L.tens[n / 10];
    // The unit comes before the ten, joined by "und": 47 is "sieben" + "und" + "vierzig". A unit
    // of one takes "ein", as in "einundzwanzig".
    return (u == 1 ? U("ein") : L.small[u]) + "und" + L.tens[n / 10];
}

std::string GermanBelow1000(const TppReadings& L, uint64_t n, bool last) {
    // The hundreds table holds whole words ("zweihundert"). Below 100, out stays empty and Join
    // adds no blank.
    std::string out = n >= 100 ? L.hundreds[n / 100] : "";
    // A multiple of 100 returns the hundreds word alone. Otherwise the rest follows after a blank:
    // 101 with `last` gives "hundert eins".
    return n % 100 ? Join(out, GermanBelow100(L, n % 100, last)) : out;
}

std::string GermanCardinal(const TppReadings& L, uint64_t n) {
    // Zero is answered here because Scaled returns an empty string for it.
    if (n == 0) return L.small[0];
    // The final group passes last=true, so a closing one is "eins". The thousands group passes it
    // unset and is glued to "tausend" with no blank: 21000 gives "einundzwanzigtausend", 1000 just
    // "tausend", 1001 "tausend eins".
    return Scaled(
        n, [&](uint64_t r) { return GermanBelow1000(L, r, true); },
        [&](uint64_t t) { return t == 1 ? U("tausend") : GermanBelow1000(L, t, false) + U("tausend"); },
        [&](uint64_t m) {
            // A single million takes the feminine "eine". Larger counts recurse: 3000000 gives
            // "drei Millionen".
            return m == 1 ? U("eine Million") : Join(GermanCardinal(L, m), U("Millionen"));
        });
}

// "erste", "dritte", "zwanzigste"; after "am" and the like "ersten"; as a
// noun after "er" or "es" "Erster", "Erstes".
std::string GermanOrdinal(const TppReadings& L, uint64_t n, int form) {
    // `form` picks the ending: 1 gives "en" after inflecting words, 2 "er" and 3 "es" for
    // predicate nouns, anything else "e".
    const std::string ending = form == 1 ? "en" : form == 2 ? "er" : form == 3 ? "es" : "e";
    const uint64_t r = n % 100;
    // When the last two digits are 00 or 20 and above, the ordinal is the whole cardinal plus "st"
    // and the ending. For example, 25 gives "fünfundzwanzigste", and 1000 with form 1 gives
    // "tausendsten".
    if (r == 0 || r >= 20) return GermanCardinal(L, n) + "st" + ending;
    // Stems for 1 through 8, which do not follow the cardinal; index 0 is never read since r is at
    // least 1 here.
    static const char* const kIrregular[] = {"", "erst", "zweit", "dritt", "viert", "f\xC3\xBCnft", "sechst", "siebt", "acht"};
    // From 9 to 19 the stem is the cardinal plus "t": 12 gives "zwölft", 19 "neunzehnt".
    std::string base = r <= 8 ? U(kIrregular[r]) : L.small[r] + "t";
    // From 100 up, the cardinal of the round part stands before the ordinal word: 103 gives
    // "hundert" and "dritte".
    return Join(n >= 100 ? GermanCardinal(L, n - r) : "", base + ending);
}

// ---- Dutch ----------------------------------------------------------------------------

std::string DutchBelow100(const TppReadings& L, uint64_t n) {
    // Below twenty the table word is used as it stands, accents included ("één").
    if (n < 20) return L.small[n];
    const uint64_t u = n % 10;
    if (u == 0) return L.tens[n / 10];
    // "eenentwintig", "tweeëntwintig": the unit before the ten.
    std::string unit = u == 1 ? U("een") : L.small[u];
    // The joining "en" takes a diaeresis after "twee" and "drie": 22 gives "tweeëntwintig", 45
    // "vijfenveertig". A unit of one is "een" without accents here, though small[1] is "één".
    return unit + (u == 2 || u == 3 ? U("ën") : U("en")) + L.tens[n / 10];
}

std::string DutchBelow1000(const TppReadings& L, uint64_t n) {
    std::string out = n >= 100 ? L.hundreds[n / 100] : "";
    // A blank parts hundreds and rest: 121 gives "honderd eenentwintig", 300 just "driehonderd".
    return n % 100 ? Join(out, DutchBelow100(L, n % 100)) : out;
}

std::string DutchCardinal(const TppReadings& L, uint64_t n) {
    if (n == 0) return L.small[0];
    // Thousands are glued to their count: 1000 is "duizend", 2000 "tweeduizend". Millions always
    // say their count after a blank, so 1000000 is "één miljoen".
    return Scaled(
        n, [&](uint64_t r) { return DutchBelow1000(L, r); },
        [&](uint64_t t) { return t == 1 ? U("duizend") : DutchBelow1000(L, t) + U("duizend"); },
        [&](uint64_t m) { return Join(DutchCardinal(L, m), U("miljoen")); });
}

// Dutch ordinals have one form, so the form argument is ignored.
std::string DutchOrdinal(const TppReadings& L, uint64_t n, int) {
    const uint64_t r = n % 100;
    // The round part is said separately only for endings 1 to 19, whose ordinal words replace the
    // last word. An ending of 0 or 20 and more uses the whole cardinal instead.
    const std::string before = n >= 100 && r > 0 && r < 20 ? DutchCardinal(L, n - r) : "";
    // Three ordinals are irregular: 1, 3 and 8. The round part goes before them, so 101 gives
    // "honderd eerste".
    if (r == 1) return Join(before, U("eerste"));
    if (r == 3) return Join(before, U("derde"));
    if (r == 8) return Join(before, U("achtste"));
    // Examples: 20 gives "twintigste", 100 "honderdste", 125 "honderd vijfentwintigste".
    if (r == 0 || r >= 20) return DutchCardinal(L, n) + "ste";
    // All other cases use the cardinal plus "de": 4 gives "vierde", 12 "twaalfde", 119 "honderd
    // negentiende".
    return Join(before, L.small[r] + "de");
}

// ---- French ---------------------------------------------------------------------------

std::string FrenchBelow100(const TppReadings& L, uint64_t n, bool last) {
    // The table already holds the hyphenated teens "dix-sept" to "dix-neuf".
    if (n < 20) return L.small[n];
    uint64_t t = n / 10, u = n % 10;
    // Seventy and ninety count on from sixty and eighty with the teens.
    if (t == 7 || t == 9) {
        // 71 becomes 60 + 11 and 95 becomes 80 + 15. This is why tens[7] and tens[9] can stay
        // empty.
        --t;
        u += 10;
    }
    const std::string& ten = L.tens[t];
    // Only "quatre-vingts" takes a plural s, and only when nothing follows in its group. So 80
    // gives "quatre-vingts", 80000 "quatre-vingt mille", while 90 goes on as "quatre-vingt-dix".
    if (u == 0) return t == 8 && last ? ten + "s" : ten;
    // "et" joins a unit of one or eleven to twenty through sixty and to the shifted seventy
    // ("soixante et onze"), but not to 80 and 90: 81 gives "quatre-vingt-un".
    if ((u == 1 || u == 11) && t != 8) return ten + U(" et ") + L.small[u];
    // Every other ten and unit take a hyphen: 72 gives "soixante-douze", 99
    // "quatre-vingt-dix-neuf".
    return ten + "-" + L.small[u];
}

std::string FrenchBelow1000(const TppReadings& L, uint64_t n, bool last) {
    const uint64_t h = n / 100, r = n % 100;
    std::string out;
    // "cents" takes its s only for a round two hundred or more at the end. So 300 gives "trois
    // cents", 301 "trois cent un", 300000 "trois cent mille", and 100 plain "cent".
    if (h > 0) out = r == 0 && h > 1 && last ? L.hundreds[h] + "s" : L.hundreds[h];
    // `last` passes on, so 180 ends "quatre-vingts" only where nothing follows.
    return r ? Join(out, FrenchBelow100(L, r, last)) : out;
}

std::string FrenchCardinal(const TppReadings& L, uint64_t n) {
    if (n == 0) return L.small[0];
    // "mille" takes no plural and stands after a blank: 2000 gives "deux mille". Millions do take
    // one: 1000000 gives "un million", 2000000 "deux millions". The count of millions is said with
    // last set.
    return Scaled(
        n, [&](uint64_t r) { return FrenchBelow1000(L, r, true); },
        [&](uint64_t t) { return t == 1 ? U("mille") : Join(FrenchBelow1000(L, t, false), U("mille")); },
        [&](uint64_t m) { return Join(FrenchCardinal(L, m), m == 1 ? U("million") : U("millions")); });
}

// The number words as the grapheme-to-phoneme module must see them to say
// their linking sounds: the t of "vingt" from 21 to 29 ("vinte-quatre"),
// the z of "dix-huit" and "dix-neuf", and "huit" as one syllable.
std::string FrenchLinked(const TppReadings& L, uint64_t n) {
    // Starts from the plain spelling. The rewrites below change only the letters the phoneme
    // module reads.
    std::string c = FrenchCardinal(L, n);
    // With afterQuatre false, an occurrence right after "quatre-" is left alone, since the t of
    // "quatre-vingt" stays silent.
    auto replaceAll = [&](const std::string& from, const std::string& to, bool afterQuatre) {
        // The search resumes after the inserted text, so a replacement is never matched again.
        for (size_t at = c.find(from); at != std::string::npos; at = c.find(from, at + to.size())) {
            if (!afterQuatre && at >= 7 && c.compare(at - 7, 7, "quatre-") == 0) {
                // Together with the loop's step this moves the search to at + from.size(), past
                // the skipped match. The pairs passed here have equal lengths, so the shift is
                // zero.
                at += from.size() - to.size();
                continue;
            }
            c.replace(at, from.size(), to);
        }
    };
    // Order matters: "dix-huit" and "dix-neuf" are rewritten before the bare "huit" rule. That
    // rule would otherwise turn 18 into "dix-uite", and this one would no longer match.
    replaceAll("dix-huit", "dizuite", true);
    replaceAll("dix-neuf", "dizneuf", true);
    // Every remaining "huit" changes: 8 gives "uite", 800 "uite cent", 38 "trente-uite".
    replaceAll("huit", "uite", true);
    // 24 gives "vinte-quatre", but 84 stays "quatre-vingt-quatre".
    replaceAll("vingt-", "vinte-", false);
    // 21 gives "vinte et un". The rule also reaches 21 inside larger numbers, as in 121000.
    replaceAll("vingt et", "vinte et", false);
    return c;
}

std::string FrenchOrdinal(const TppReadings& L, uint64_t n, int form) {
    // Form 2 is what the feminine endings "re" and "ère" ask for.
    if (n == 1) return form == 2 ? U("première") : U("premier");
    // Built on the linked spelling: 21 gives "vinte et unième".
    std::string c = FrenchLinked(L, n);
    // The plural s goes before "ième": 200 gives "deux centième", 80 "quatre-vingtième".
    if (EndsWith(c, "s") && (EndsWith(c, "cents") || EndsWith(c, "vingts"))) c.pop_back();
    // "cinq" takes a u: 5 gives "cinquième", 25 "vinte-cinquième".
    if (EndsWith(c, "cinq")) return c + U("uième");
    // The final f of "neuf" becomes v: 9 gives "neuvième".
    if (EndsWith(c, "neuf")) return c.substr(0, c.size() - 1) + U("vième");
    // A final e is dropped: 4 gives "quatrième", 11 "onzième", 18 "dizuitième", 1000 "millième".
    if (EndsWith(c, "e")) c.pop_back();
    // Any other ending takes "ième" as it stands: 2 gives "deuxième", 3 "troisième".
    return c + U("ième");
}

// ---- Italian --------------------------------------------------------------------------

// Italian writes a number as one word; a ten loses its last vowel before
// "uno" and "otto", and a final "tre" is stressed.
std::string ItalianBelow100(const TppReadings& L, uint64_t n) {
    if (n < 20) return L.small[n];
    const uint64_t u = n % 10;
    std::string ten = L.tens[n / 10];
    if (u == 0) return ten;
    // Dropping the ten's last vowel gives 21 "ventuno" and 28 "ventotto".
    if (u == 1 || u == 8) ten.pop_back();
    // 23 gives "ventitré"; after U the é is one byte, which the unaccenting steps below rely on.
    return ten + (u == 3 ? U("tré") : L.small[u]);
}

std::string ItalianBelow1000(const TppReadings& L, uint64_t n) {
    std::string out = n >= 100 ? L.hundreds[n / 100] : "";
    const uint64_t r = n % 100;
    if (r == 0) return out;
    std::string rest = ItalianBelow100(L, r);
    // "centotto", "duecentottanta": the hundred's vowel goes before "otto".
    if (!out.empty() && rest[0] == 'o') out.pop_back();
    // "centotré" keeps its accent only at the end of the whole number.
    return out + rest;
}

std::string ItalianCardinal(const TppReadings& L, uint64_t n) {
    if (n == 0) return L.small[0];
    // Used only for the thousands group, where "tré" is no longer final: 23000 gives
    // "ventitremila". Replacing one character works because é is one byte in Windows-1252.
    auto unaccented = [](std::string s) {
        if (EndsWith(s, U("tré"))) s.replace(s.size() - 1, 1, "e");
        return s;
    };
    // Groups below a million are glued: 1023 gives "milleventitré", 2500 "duemilacinquecento".
    // After a million they stand apart, as in 1000023 "un milione ventitré", and 2000000 gives
    // "due milioni".
    return Scaled(
        n, [&](uint64_t r) { return ItalianBelow1000(L, r); },
        [&](uint64_t t) { return t == 1 ? U("mille") : unaccented(ItalianBelow1000(L, t)) + U("mila"); },
        [&](uint64_t m) { return m == 1 ? U("un milione") : Join(ItalianCardinal(L, m), U("milioni")); }, true);
}

std::string ItalianOrdinal(const TppReadings& L, uint64_t n, int form) {
    // Indexed by n, so slot 0 is empty.
    static const char* const kFirst[] = {"", "primo", "secondo", "terzo", "quarto", "quinto",
                                         "sesto", "settimo", "ottavo", "nono", "decimo"};
    std::string o;
    if (n <= 10) {
        o = U(kFirst[n]);
    } else {
        std::string c = ItalianCardinal(L, n);
        // A final "tré" keeps its vowel without the accent: 23 gives "ventitreesimo". A final
        // "sei" is kept whole: 26 gives "ventiseiesimo". Any other number drops its last vowel: 11
        // gives "undicesimo", 1000 "millesimo".
        if (EndsWith(c, U("tré"))) c.replace(c.size() - 1, 1, "e");
        else if (!EndsWith(c, "sei")) c.pop_back();
        o = c + "esimo";
    }
    // Every masculine form ends in o, so form 2 turns it to a: "prima", "undicesima".
    if (form == 2) o.back() = 'a';
    return o;
}

// ---- Spanish --------------------------------------------------------------------------

std::string SpanishBelow100(const TppReadings& L, uint64_t n) {
    // Twenty to twenty-nine are single words, indexed by n - 20.
    static const char* const kTwenties[] = {"veinte", "veintiuno", "veintidós", "veintitrés", "veinticuatro",
                                            "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
    if (n < 20) return L.small[n];
    if (n < 30) return U(kTwenties[n - 20]);
    const uint64_t u = n % 10;
    // From thirty, ten and unit are joined by "y": 45 gives "cuarenta y cinco", while 30 is plain
    // "treinta".
    return u == 0 ? L.tens[n / 10] : L.tens[n / 10] + " y " + L.small[u];
}

std::string SpanishBelow1000(const TppReadings& L, uint64_t n) {
    // Only exactly 100 is "cien": 101 gives "ciento uno", 200 "doscientos", and 100000 "cien mil"
    // through the thousands group.
    if (n == 100) return U("cien");
    std::string out = n >= 100 ? L.hundreds[n / 100] : "";
    return n % 100 ? Join(out, SpanishBelow100(L, n % 100)) : out;
}

std::string SpanishCardinal(const TppReadings& L, uint64_t n) {
    if (n == 0) return L.small[0];
    return Scaled(
        n, [&](uint64_t r) { return SpanishBelow1000(L, r); },
        [&](uint64_t t) {
            std::string c = SpanishBelow1000(L, t);
            // "veintiún mil", "treinta y un mil".
            if (EndsWith(c, "veintiuno")) c = c.substr(0, c.size() - 3) + U("ún");
            else if (EndsWith(c, "uno")) c.pop_back();
            // A thousands count of one gives plain "mil" and leaves c unused; 2000 gives "dos
            // mil".
            return t == 1 ? U("mil") : Join(c, U("mil"));
        },
        [&](uint64_t m) { return m == 1 ? U("un millón") : Join(SpanishCardinal(L, m), U("millones")); });
}

std::string SpanishOrdinal(const TppReadings& L, uint64_t n, int form) {
    static const char* const kFirst[] = {"", "primero", "segundo", "tercero", "cuarto", "quinto",
                                         "sexto", "séptimo", "octavo", "noveno", "décimo"};
    // Above ten the cardinal serves as the ordinal and the form is ignored: 15 gives "quince".
    if (n > 10) return SpanishCardinal(L, n);
    std::string o = U(kFirst[n]);
    // Form 2 gives the feminine ("primera", "tercera"). Form 3, asked by the written ending "er",
    // drops the last letter ("primer", "tercer").
    if (form == 2) o.back() = 'a';
    if (form == 3) o.pop_back();  // "1er": "primer"
    return o;
}

// ---- Swedish --------------------------------------------------------------------------

std::string SwedishBelow100(const TppReadings& L, uint64_t n) {
    if (n < 20) return L.small[n];
    const uint64_t u = n % 10;
    // Ten and unit are written as one word: 21 gives "tjugoett", 40 "fyrtio".
    return L.tens[n / 10] + (u ? L.small[u] : "");
}

std::string SwedishBelow1000(const TppReadings& L, uint64_t n) {
    std::string out = n >= 100 ? L.hundreds[n / 100] : "";
    // A blank parts hundreds and rest: 121 gives "hundra tjugoett".
    return n % 100 ? Join(out, SwedishBelow100(L, n % 100)) : out;
}

std::string SwedishCardinal(const TppReadings& L, uint64_t n) {
    if (n == 0) return L.small[0];
    // Thousands are glued to their count: 1000 gives "tusen", 2000 "tvåtusen", 1001 "tusen ett".
    // Millions stand apart: "en miljon", "två miljoner".
    return Scaled(
        n, [&](uint64_t r) { return SwedishBelow1000(L, r); },
        [&](uint64_t t) { return t == 1 ? U("tusen") : SwedishBelow1000(L, t) + U("tusen"); },
        [&](uint64_t m) { return m == 1 ? U("en miljon") : Join(SwedishCardinal(L, m), U("miljoner")); });
}

std::string SwedishOrdinal(const TppReadings& L, uint64_t n, int) {
    static const char* const kFirst[] = {"", "första", "andra", "tredje", "fjärde", "femte", "sjätte",
                                         "sjunde", "åttonde", "nionde", "tionde", "elfte", "tolfte"};
    const uint64_t r = n % 100;
    // The round part is computed for every n of 100 and up, even where the next line does not use
    // it.
    std::string before = n >= 100 ? SwedishCardinal(L, n - r) : "";
    // A round hundred or more adds "de" to the whole cardinal: 100 gives "hundrade", 1000
    // "tusende".
    if (r == 0) return SwedishCardinal(L, n) + "de";
    // Endings 1 to 12 come from the table: 2 gives "andra", 112 "hundra tolfte".
    if (r <= 12) return Join(before, U(kFirst[r]));
    // Endings 13 to 19 take "de": 13 gives "trettonde".
    if (r < 20) return Join(before, L.small[r] + "de");
    const uint64_t u = r % 10;
    std::string ten = L.tens[r / 10];
    // For a round ten, a final o is dropped before "onde": 20 gives "tjugonde", 30 "trettionde".
    if (u == 0) return Join(before, (EndsWith(ten, "o") ? ten.substr(0, ten.size() - 1) : ten) + "onde");
    // Other tens add the unit's ordinal to the ten: 21 gives "tjugoförsta", 122 "hundra
    // tjugoandra".
    return Join(before, ten + U(kFirst[u]));
}

// ---- the tables ------------------------------------------------------------------------

// 1/d and the denominator after a larger count, d from 2 to 10.
void Fractions(TppReadings& L, std::initializer_list<std::pair<const char*, const char*>> list) {
    // d starts at 2, so each slot's index is its denominator and slots 0 and 1 stay empty. The
    // list holds at most nine pairs.
    size_t d = 2;
    for (const auto& [one, many] : list) {
        L.fractionOne[d] = U(one);
        L.fractionMany[d] = U(many);
        ++d;
    }
}

// "1 1/2": the word between, the whole one where it is not the count, and
// a half where it is not said as alone.
void Mixed(TppReadings& L, const char* between, const char* wholeOne, const char* half) {
    // Mixed leaves mixedOrder as it was. German and Dutch therefore set kTppMixedJoined after
    // calling it.
    L.mixedNumbers = true;
    L.mixedAnd = U(between);
    L.mixedWholeOne = U(wholeOne);
    L.mixedOne[2] = U(half);
}

// A plain abbreviation: `many` stays empty and feminine stays false.
TppAbbrevReading A(const char* written, const char* one, TppAbbrevWhere where = kTppAnywhere) {
    return {U(written), U(one), "", where};
}
// An empty `many` means the plural is read as `one`, as in German "Kilometer".
TppAbbrevReading Unit(const char* written, const char* one, const char* many = "") {
    return {U(written), U(one), U(many), kTppAfterNumber};
}
// Marks the unit feminine, so a count of one agrees with it ("eine Minute", "una hora").
TppAbbrevReading Fem(const char* written, const char* one, const char* many = "") {
    return {U(written), U(one), U(many), kTppAfterNumber, true};
}

std::vector<std::pair<std::string, std::string>> Pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [a, b] : list) out.emplace_back(U(a), U(b));
    return out;
}

// Where the noun goes in "1 1/2 litre": between whole and fraction, the
// half agreeing with it ("un litre et demi", "dos horas y media").
void MixedAfterNoun(TppReadings& L, const char* between, const char* half, const char* halfFeminine,
                    const char* quarter) {
    L.mixedNumbers = true;
    // This sets the order itself, unlike Mixed.
    L.mixedOrder = TppReadings::kTppMixedAfterNoun;
    L.mixedAnd = U(between);
    L.mixedOne[2] = U(half);
    L.mixedHalfFeminine = U(halfFeminine);
    // The quarter goes into mixedOne[4], so "1 1/4" is read with the noun between too.
    L.mixedOne[4] = U(quarter);
}

// The six words for the marks of e-mail and web addresses, in this fixed order.
void Address(TppReadings& L, const char* at, const char* dot, const char* dash, const char* underscore,
             const char* slash, const char* colon) {
    L.at = U(at);
    L.dot = U(dot);
    L.dash = U(dash);
    L.underscore = U(underscore);
    L.slash = U(slash);
    L.colon = U(colon);
}

TppReadings German() {
    // cardinal and ordinal have no default value, so each builder sets both before the table is
    // used.
    TppReadings L;
    // The cardinal also serves GermanOrdinal for its round parts.
    L.cardinal = GermanCardinal;
    L.ordinal = GermanOrdinal;
    // Indexed by value: small[7] is seven.
    L.small = Words<20>({"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn",
                         "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn",
                         "neunzehn"});
    // Slots 0 and 1 stay empty because numbers below twenty come from small.
    L.tens = Words<10>({"", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"});
    // hundreds[1] is "hundert" without "ein", so 100 is read "hundert".
    L.hundreds = Words<10>({"", "hundert", "zweihundert", "dreihundert", "vierhundert", "fünfhundert",
                            "sechshundert", "siebenhundert", "achthundert", "neunhundert"});
    L.oneBeforeNoun = U("ein");
    L.oneFeminine = U("eine");
    L.feminineNouns = List({"stunde", "minute", "sekunde", "woche", "nacht", "tasse", "flasche", "person", "seite",
                            "dose", "packung", "frau", "tochter", "stadt", "straße", "frage", "tonne", "portion",
                            "prise", "scheibe", "zehe", "zwiebel", "tomate", "kartoffel", "banane", "zitrone",
                            "orange", "karotte", "gurke", "birne", "kugel", "runde", "etage", "klasse", "schachtel",
                            "tablette", "kapsel", "meile", "zeile", "million", "milliarde", "schüssel", "kanne",
                            "tüte", "kiste", "nummer", "folge", "staffel", "sorte", "karte", "tafel", "familie",
                            "spur", "strophe", "ecke", "reihe", "zahl"});
    // Endings that make a noun feminine even when it is not listed, such as "-ung" or "-keit".
    L.feminineSuffixes = List({"ung", "heit", "keit", "schaft", "tion", "tät"});
    L.neuterNouns = List({"jahr", "kind", "stück", "glas", "kilo", "gramm", "kilogramm", "milligramm", "pfund",
                          "paket", "haus", "buch", "wort", "zimmer", "auto", "bier", "ei", "prozent", "jahrhundert",
                          "jahrzehnt", "wochenende", "spiel", "tor", "bett", "dutzend", "viertel", "drittel", "achtel",
                          "brot", "land", "mitglied", "tier", "bild", "lied", "fenster", "ziel", "semester",
                          "quartal", "blatt", "paar", "ticket", "stockwerk", "mal", "jahrtausend", "leben"});
    L.neuterSuffixes = List({"chen", "lein", "ment", "zeug"});
    // Without a capital the next word is not taken as a noun, so "1 zu 0" keeps "eins".
    L.capitalNouns = true;
    // "in" and "an" count only as dative here, so "in einem Jahr" is read; the accusative is not
    // chosen after them.
    L.caseWords = {{"mit", 2}, {"nach", 2}, {"vor", 2},  {"in", 2},   {"aus", 2},   {"bei", 2},
                   {"seit", 2}, {"von", 2}, {"zu", 2},   {"an", 2},   {"binnen", 2}, {U("für"), 1},
                   {"durch", 1}, {"ohne", 1}, {"gegen", 1}, {"um", 1}, {U("über"), 1}};
    // Rows hold the accusative then the dative, and columns masculine, feminine and neuter as in
    // TppGender: "für einen Tag", "mit einer Tasse".
    L.oneInCase = {{{U("einen"), U("eine"), U("ein")}, {U("einem"), U("einer"), U("einem")}}};
    // The halves in the nominative, one per gender.
    L.halfBeforeNoun = U("ein halber");
    L.halfBeforeFeminine = U("eine halbe");
    L.halfBeforeNeuter = U("ein halbes");
    // Same layout as oneInCase: "mit einem halben Liter", "für eine halbe Stunde".
    L.halfInCase = {{{U("einen halben"), U("eine halbe"), U("ein halbes")},
                     {U("einem halben"), U("einer halben"), U("einem halben")}}};
    // After these words "1" stays a count: "1 und 2".
    L.notNouns = List({"und", "oder", "bis", "von", "mal"});
    L.minus = U("minus");
    L.comma = U("Komma");
    L.plus = U("plus");
    L.percent = U("Prozent");
    L.rangeWord = U("bis");
    L.rangeLeaders = Pairs({{"zwischen", "und"}});
    // 1 names the accusative, as in caseWords, so a bare object reads "einen Liter".
    L.objectCase = 1;
    L.subjectVerbs = List({"bin", "bist", "ist", "sind", "seid", "war", "warst", "waren", "wart", "wäre", "wären",
                           "sei", "wird", "wirst", "werden", "wurde", "wurden", "würde", "würden", "bleibt",
                           "bleiben", "blieb", "blieben", "fehlt", "fehlen", "fehlte", "fehlten", "reicht", "reichen",
                           "reichte", "genügt", "genügte", "kommt", "kommen", "kam", "kamen", "liegt", "liegen",
                           "lag", "lagen", "steht", "stehen", "stand", "standen", "folgt", "folgte", "vergeht",
                           "verging", "heißt", "fällt", "fallen", "fiel", "fielen"});
    L.measureWords = List({"lang", "breit", "hoch", "tief", "dick", "groß", "schwer", "weit", "entfernt", "her",
                           "später", "früher", "länger", "kürzer", "mehr", "weniger", "zu", "zurück", "vorher",
                           "danach", "älter", "jünger", "teurer", "billiger", "höher", "tiefer", "voraus"});
    L.amountWords = List({"nur", "noch", "etwa", "ca.", "rund", "knapp", "genau", "fast", "gut", "mindestens",
                          "höchstens", "maximal", "je", "jeweils", "insgesamt", "circa", "ungefähr", "und", "oder",
                          "bzw.", "schon", "erst", "bereits", "auch", "sogar", "nicht", "mal"});
    L.clauseWords = List({"dass", "weil", "wenn", "ob", "obwohl", "als", "damit", "falls", "sodass", "während",
                          "bevor", "nachdem"});
    L.imperatives = List({"nimm", "gib", "kauf", "kaufe", "trink", "trinke", "iss", "koch", "koche", "back", "backe",
                          "füge", "gieß", "gieße", "lass", "warte", "wiege", "miss", "hol", "hole", "bring",
                          "bringe", "bestell", "bestelle", "zahl", "zahle", "spar", "spare", "rechne", "plane"});
    // "3,14" is read "drei Komma eins vier".
    L.decimalDigits = true;
    // Years are read by hundreds with "hundert" between.
    L.yearsByHundreds = true;
    L.hundredWord = U("hundert");
    // Indexed from January as 0.
    L.months = Words<12>({"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                          "Oktober", "November", "Dezember"});
    L.dayOrdinal = true;
    // With the hour word between hour and minutes, 8:30 is read "acht Uhr dreißig". The hour one
    // is "ein", giving "ein Uhr" rather than "eins".
    L.hourWord = U("Uhr");
    L.hourWordBetween = true;
    L.oneHour = U("ein");
    L.currencyWordAfterCents = true;
    // Each currency's plural equals its singular here.
    L.currencies = {{List({"€", "EUR"}), U("Euro"), U("Euro"), U("Cent"), U("Cent")},
                    {List({"$", "USD"}), U("Dollar"), U("Dollar"), U("Cent"), U("Cent")},
                    {List({"£"}), U("Pfund"), U("Pfund"), U("Pence"), U("Pence")},
                    {List({"CHF"}), U("Franken"), U("Franken"), U("Rappen"), U("Rappen")}};
    // Some written forms occur twice, once as a Unit after a number and once as A anywhere ("°C",
    // "m²"). Both "20 °C" and a lone "°C" are then read.
    L.abbrevs = {A("Dr.", "Doktor", kTppBeforeName), A("Prof.", "Professor", kTppBeforeName),
                 A("Hrn.", "Herrn", kTppBeforeName), A("Hr.", "Herr", kTppBeforeName),
                 A("z. B.", "zum Beispiel"), A("d. h.", "das heißt"), A("u. a.", "unter anderem"),
                 Unit("°C", "Grad Celsius"), Unit("°F", "Grad Fahrenheit"), Unit("°", "Grad"),
                 A("°C", "Grad Celsius"), A("°F", "Grad Fahrenheit"),
                 A("Fr.", "Frau", kTppBeforeName), A("St.", "Sankt", kTppBeforeName),
                 A("Nr.", "Nummer", kTppBeforeNumber), A("S.", "Seite", kTppBeforeNumber),
                 A("z.B.", "zum Beispiel"), A("usw.", "und so weiter"), A("bzw.", "beziehungsweise"),
                 A("ca.", "zirka"), A("d.h.", "das heißt"), A("u.a.", "unter anderem"),
                 A("inkl.", "inklusive"), A("evtl.", "eventuell"), A("ggf.", "gegebenenfalls"),
                 A("Str.", "Straße"), A("vgl.", "vergleiche"),
                 Unit("km", "Kilometer"), Unit("km/h", "Kilometer pro Stunde"), Unit("m", "Meter"),
                 Unit("cm", "Zentimeter"), Unit("mm", "Millimeter"), Unit("kg", "Kilogramm"), Unit("g", "Gramm"),
                 Unit("l", "Liter"), Unit("ml", "Milliliter"), Unit("cl", "Zentiliter"), Unit("dl", "Deziliter"), Unit("mg", "Milligramm"),
                 Fem("min", "Minute", "Minuten"),
                 Fem("Min.", "Minute", "Minuten"), Fem("Std.", "Stunde", "Stunden"), Fem("h", "Stunde", "Stunden"),
                 Fem("Sek.", "Sekunde", "Sekunden"),
                 Fem("Mio.", "Million", "Millionen"), Fem("Mrd.", "Milliarde", "Milliarden"),
                 Unit("m²", "Quadratmeter"), Unit("qm", "Quadratmeter"), Unit("m³", "Kubikmeter"),
                 Unit("km²", "Quadratkilometer"), Unit("cm²", "Quadratzentimeter"), Unit("cm³", "Kubikzentimeter"),
                 A("m²", "Quadratmeter"), A("km²", "Quadratkilometer")};
    // Letter names from a to z by index.
    L.letters = Words<26>({"ah", "beh", "zeh", "deh", "eh", "eff", "geh", "hah", "ih", "jott", "kah", "ell", "emm",
                           "enn", "oh", "peh", "kuh", "err", "ess", "teh", "uh", "fau", "weh", "ix", "üpsilon", "zett"});
    // Words of capitals said as words, not letter by letter.
    L.acronyms = List({"UFO", "UNO", "DAX"});
    // Said letter by letter although they hold a vowel.
    L.spelledWords = List({"ADAC", "ADFC", "DAAD", "OECD"});
    Address(L, "ät", "Punkt", "Bindestrich", "Unterstrich", "Schrägstrich", "Doppelpunkt");
    // "15." before a word is read as an ordinal.
    L.periodOrdinals = true;
    L.numberLetter = true;
    L.scoreWord = U("zu");
    // "3-1" is read "drei zu eins".
    L.dashScores = true;
    L.dashScoreWord = U("zu");
    L.scoreLeaders = List({"gewann", "gewannen", "gewinnt", "gewonnen", "siegte", "siegten", "verlor", "verloren",
                           "verliert", "spielte", "spielten", "gespielt", "endete", "endeten", "steht", "stand",
                           "führt", "führte", "sieg", "niederlage", "ergebnis", "endstand", "halbzeit"});
    // After these words an ordinal takes form 1: "am 15." gives "fünfzehnten".
    L.inflectingWords = List({"am", "im", "vom", "zum", "beim", "dem", "den", "des", "ab", "seit", "zur", "einem",
                              "diesem", "jedem", "ihrem", "seinem", "unserem", "meinem", "deinem", "eurem", "meinen",
                              "deinen", "seinen", "ihren", "unseren", "euren", "einen", "diesen", "jeden"});
    L.predicateVerbs = List({"wurde", "wurden", "wird", "werden", "wurdest"});
    // The subject decides the ending: "er" asks form 2 (stem plus "er", as in "erster"), "es" form
    // 3, and "sie" form 0 ("-e").
    L.predicateSubjects = {{"er", 2}, {"es", 3}, {"sie", 0}};
    // "Ludwig XIV" is read with "der" before the ordinal.
    L.regnalArticle = U("der");
    // After these words the article changes to "dem" or "den" and the ordinal takes its inflected
    // form.
    L.regnalCaseWords = {{"von", "dem"},  {"mit", "dem"},  {"unter", "dem"}, {"bei", "dem"},
                         {"nach", "dem"}, {"zu", "dem"},   {"aus", "dem"},   {"seit", "dem"},
                         {U("für"), "den"}, {"gegen", "den"}, {"durch", "den"}, {"ohne", "den"}};
    // A slash that makes no simple fraction is read "durch": "7/3" gives "sieben durch drei".
    L.fractionOver = U("durch");
    // After these words a Roman numeral is a count: "Teil II" gives "Teil zwei".
    L.cardinalAfter = List({"teil", "kapitel", "band", "akt", "abschnitt", "artikel", "stufe", "klasse", "typ", "phase"});
    L.centuryWords = List({"jahrhundert", "jh"});
    // The plural of a half is "halbe", as in "drei halbe".
    Fractions(L, {{"ein halb", "halbe"}, {"ein Drittel", "Drittel"}, {"ein Viertel", "Viertel"},
                  {"ein Fünftel", "Fünftel"}, {"ein Sechstel", "Sechstel"}, {"ein Siebtel", "Siebtel"},
                  {"ein Achtel", "Achtel"}, {"ein Neuntel", "Neuntel"}, {"ein Zehntel", "Zehntel"}});
    Mixed(L, "", "ein", "");  // "eineinhalb", "zweidreiviertel"
    // Mixed leaves the order unchanged, so the joined order is set here.
    L.mixedOrder = TppReadings::kTppMixedJoined;
    return L;
}

TppReadings Dutch() {
    TppReadings L;
    // DutchCardinal glues tens and units but parts hundreds from them with a blank.
    L.cardinal = DutchCardinal;
    L.ordinal = DutchOrdinal;
    L.small = Words<20>({"nul", "één", "twee", "drie", "vier", "vijf", "zes", "zeven", "acht", "negen", "tien", "elf",
                         "twaalf", "dertien", "veertien", "vijftien", "zestien", "zeventien", "achttien", "negentien"});
    L.tens = Words<10>({"", "", "twintig", "dertig", "veertig", "vijftig", "zestig", "zeventig", "tachtig", "negentig"});
    L.hundreds = Words<10>({"", "honderd", "tweehonderd", "driehonderd", "vierhonderd", "vijfhonderd", "zeshonderd",
                            "zevenhonderd", "achthonderd", "negenhonderd"});
    // A count of one before a noun keeps the accented "één".
    L.oneBeforeNoun = U("één");
    L.notNouns = List({"en", "of", "tot", "van", "keer"});
    L.minus = U("min");
    L.comma = U("komma");
    L.plus = U("plus");
    L.percent = U("procent");
    L.rangeWord = U("tot");
    L.rangeLeaders = Pairs({{"tussen", "en"}});
    L.yearsByHundreds = true;
    L.months = Words<12>({"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september",
                          "oktober", "november", "december"});
    // "uur" stands between hour and minutes.
    L.hourWord = U("uur");
    L.hourWordBetween = true;
    L.currencyWordAfterCents = true;
    L.currencies = {{List({"€", "EUR"}), U("euro"), U("euro"), U("cent"), U("cent")},
                    {List({"$", "USD"}), U("dollar"), U("dollar"), U("cent"), U("cent")},
                    {List({"£"}), U("pond"), U("pond"), U("pence"), U("pence")}};
    L.abbrevs = {A("dhr.", "de heer", kTppBeforeName), A("mevr.", "mevrouw", kTppBeforeName), A("dr.", "dokter", kTppBeforeName), A("prof.", "professor", kTppBeforeName), A("nr.", "nummer", kTppBeforeNumber), A("blz.", "bladzijde", kTppBeforeNumber),
                 A("bijv.", "bijvoorbeeld"), A("bv.", "bijvoorbeeld"), A("o.a.", "onder andere"),
                 A("enz.", "enzovoort"), Unit("°C", "graden Celsius"), Unit("°F", "graden Fahrenheit"),
                 Unit("°", "graden"), A("°C", "graden Celsius"), A("°F", "graden Fahrenheit"),
                 A("ca.", "circa"), A("d.w.z.", "dat wil zeggen"), A("m.b.t.", "met betrekking tot"),
                 Unit("km", "kilometer"), Unit("km/u", "kilometer per uur"), Unit("km/h", "kilometer per uur"),
                 Unit("m", "meter"), Unit("m²", "vierkante meter"), Unit("m³", "kubieke meter"),
                 Unit("km²", "vierkante kilometer"), Unit("cm²", "vierkante centimeter"),
                 Unit("cm³", "kubieke centimeter"), A("m²", "vierkante meter"), A("km²", "vierkante kilometer"),
                 Unit("cm", "centimeter"), Unit("mm", "millimeter"), Unit("kg", "kilo"), Unit("g", "gram"),
                 Unit("l", "liter"), Unit("min", "minuut", "minuten"), Unit("mln", "miljoen"),
                 Unit("ml", "milliliter"), Unit("cl", "centiliter"), Unit("dl", "deciliter"), Unit("h", "uur"),
                 Unit("mg", "milligram"), Unit("ha", "hectare"), Unit("kWh", "kilowattuur"),
                 Unit("kW", "kilowatt")};
    L.letters = Words<26>({"aa", "bee", "cee", "dee", "ee", "ef", "gee", "haa", "ie", "jee", "kaa", "el", "em", "en",
                           "oo", "pee", "kuu", "er", "es", "tee", "uu", "vee", "wee", "iks", "ij", "zet"});
    L.acronyms = List({"VUT"});
    L.spelledWords = List({"OCMW", "VDAB"});
    // A written "u" after an hour is read as "uur".
    L.hourAbbrevs = List({"u"});
    Address(L, "at", "punt", "streepje", "laag streepje", "schuine streep", "dubbelpunt");
    // Every ending asks form 0, since DutchOrdinal ignores the form.
    L.ordinalSuffixes = Suffixes({{"e", 0}, {"ste", 0}, {"de", 0}});
    L.regnalArticle = U("de");
    L.fractionOver = U("op");
    L.cardinalAfter = List({"deel", "hoofdstuk", "bedrijf", "fase", "type", "klasse", "artikel"});
    L.centuryWords = List({"eeuw"});
    L.romanSuffixes = Suffixes({{"e", 0}, {"ste", 0}, {"de", 0}});
    Fractions(L, {{"een half", "halve"}, {"een derde", "derde"}, {"een kwart", "kwart"}, {"een vijfde", "vijfde"},
                  {"een zesde", "zesde"}, {"een zevende", "zevende"}, {"een achtste", "achtste"},
                  {"een negende", "negende"}, {"een tiende", "tiende"}});
    // The whole one is left empty, and the half comes from joinedHalf and joinedOneHalf below.
    Mixed(L, "en", "", "");
    L.mixedOrder = TppReadings::kTppMixedJoined;
    L.joinedHalf = U("enhalf");
    L.joinedOneHalf = U("anderhalf");
    // Before a noun not found among the neuter nouns, one and a half becomes "anderhalve".
    L.joinedOneHalfInflected = U("anderhalve");
    // Besides giving the gender, this list marks the nouns a half stays uninflected before:
    // "anderhalf uur" but "anderhalve liter".
    L.neuterNouns = List({"uur", "jaar", "kwartier", "pond", "ons", "procent", "keer", "maal", "etmaal", "brood",
                         "glas", "blik", "pak", "dozijn", "stuk", "woord"});
    L.halfBeforeNoun = U("een halve");
    // Before a neuter noun: "een half jaar".
    L.halfBeforeNeuter = U("een half");
    // dashScoreWord stays empty, so "3-1" is read as the two numbers side by side.
    L.dashScores = true;
    L.scoreLeaders = List({"won", "wonnen", "wint", "gewonnen", "verloor", "verloren", "verliest", "speelde",
                           "speelden", "gespeeld", "eindigde", "stand", "uitslag", "zege", "nederlaag",
                           "overwinning", "gelijkspel"});
    // A lone "U" after a word is read as a word, not as a letter's name.
    L.capitalWords = List({"U"});
    return L;
}

TppReadings French() {
    TppReadings L;
    // The linked spelling serves as the French cardinal, so every French number, hour21 and the
    // ordinals carry "vinte" and "uite".
    L.cardinal = FrenchLinked;
    L.ordinal = FrenchOrdinal;
    L.small = Words<20>({"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix", "onze",
                         "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"});
    // tens[7] and tens[9] stay empty because FrenchBelow100 counts 70 and 90 on from 60 and 80.
    L.tens = Words<10>({"", "", "vingt", "trente", "quarante", "cinquante", "soixante", "", "quatre-vingt", ""});
    L.hundreds = Words<10>({"", "cent", "deux cent", "trois cent", "quatre cent", "cinq cent", "six cent", "sept cent",
                            "huit cent", "neuf cent"});
    L.oneBeforeNoun = U("un");
    L.oneFeminine = U("une");
    // Turns a final one of a larger count feminine: "vinte et un" gives "vinte et une",
    // "quatre-vingt-un" gives "quatre-vingt-une".
    L.feminineEndings = Pairs({{" un", " une"}, {"-un", "-une"}});
    L.feminineNouns = List({"heure", "minute", "seconde", "semaine", "nuit", "journée", "année", "tasse", "cuillère",
                            "cuillerée", "livre", "tonne", "bouteille", "part", "tranche", "pincée", "gousse",
                            "personne", "page", "place", "pièce", "boîte", "portion", "dose", "goutte", "feuille",
                            "pomme", "carotte", "tomate", "orange", "banane", "étoile", "voiture", "chambre",
                            "femme", "fille", "classe", "victoire", "étape"});
    L.feminineSuffixes = List({"tion", "sion"});
    // A plural noun drops its s for the singular after one and a half.
    L.singularEndings = Pairs({{"s", ""}});
    L.notNouns = List({"et", "ou", "à", "sur", "fois", "plus", "moins", "de", "du", "des"});
    L.minus = U("moins");
    L.comma = U("virgule");
    L.plus = U("plus");
    L.percent = U("pour cent");
    L.rangeWord = U("à");
    // "entre 5 et 10" and "du 5 au 10" take "et" and "au" in place of "à".
    L.rangeLeaders = Pairs({{"entre", "et"}, {"du", "au"}});
    L.months = Words<12>({"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
                          "octobre", "novembre", "décembre"});
    // "heure" for one and "heures" otherwise, between hour and minutes.
    L.hourWord = U("heure");
    L.hoursWord = U("heures");
    L.hourWordBetween = true;
    // The hour one is feminine: "une heure".
    L.oneHour = U("une");
    // Written in the linked spelling to match FrenchLinked.
    L.hour21 = U("vinte et une");
    // A written "h" after an hour is read as the hour word.
    L.hourAbbrevs = List({"h"});
    L.currencyWordAfterCents = true;
    L.currencies = {{List({"€", "EUR"}), U("euro"), U("euros"), U("centime"), U("centimes")},
                    {List({"$", "USD"}), U("dollar"), U("dollars"), U("cent"), U("cents")},
                    {List({"£"}), U("livre"), U("livres"), U("penny"), U("pence")},
                    {List({"CHF"}), U("franc"), U("francs"), U("centime"), U("centimes")}};
    L.abbrevs = {A("M.", "monsieur", kTppBeforeName), A("MM.", "messieurs", kTppBeforeName),
                 A("Mme", "madame", kTppBeforeName), A("Mmes", "mesdames", kTppBeforeName),
                 A("Mlle", "mademoiselle", kTppBeforeName), A("Dr", "docteur", kTppBeforeName),
                 A("Dr.", "docteur", kTppBeforeName), A("Pr", "professeur", kTppBeforeName),
                 A("Pr.", "professeur", kTppBeforeName), A("St", "saint", kTppBeforeName),
                 A("Ste", "sainte", kTppBeforeName), A("n°", "numéro", kTppBeforeNumber),
                 A("no", "numéro", kTppBeforeNumber), A("p.", "page", kTppBeforeNumber), A("etc.", "etcétéra"),
                 A("p. ex.", "par exemple"), A("p.ex.", "par exemple"), Unit("°C", "degré Celsius", "degrés Celsius"),
                 Unit("°F", "degré Fahrenheit", "degrés Fahrenheit"), Unit("°", "degré", "degrés"),
                 A("°C", "degrés Celsius"), A("°F", "degrés Fahrenheit"),
                 Unit("dl", "décilitre", "décilitres"), Unit("cl", "centilitre", "centilitres"),
                 Unit("ml", "millilitre", "millilitres"), Unit("mg", "milligramme", "milligrammes"),
                 A("av.", "avenue"), A("bd", "boulevard"),
                 Unit("km", "kilomètre", "kilomètres"), Unit("km/h", "kilomètre à l'heure", "kilomètres à l'heure"),
                 Unit("m", "mètre", "mètres"), Unit("cm", "centimètre", "centimètres"),
                 Unit("mm", "millimètre", "millimètres"), Unit("kg", "kilo", "kilos"),
                 Unit("g", "gramme", "grammes"), Unit("l", "litre", "litres"), Fem("min", "minute", "minutes"),
                 Fem("mn", "minute", "minutes"), Fem("s", "seconde", "secondes"),
                 Unit("m²", "mètre carré", "mètres carrés"), Unit("m³", "mètre cube", "mètres cubes"),
                 Unit("km²", "kilomètre carré", "kilomètres carrés"),
                 Unit("cm²", "centimètre carré", "centimètres carrés"), Unit("cm³", "centimètre cube", "centimètres cubes"),
                 A("m²", "mètre carré"), A("km²", "kilomètre carré")};
    L.letters = Words<26>({"a", "bé", "cé", "dé", "eu", "èffe", "gé", "hache", "i", "ji", "ka", "èle", "ème", "ène",
                           "o", "pé", "qu", "èrre", "èsse", "té", "u", "vé", "double vé", "ixe", "i grec", "zède"});
    L.acronyms = List({"ONU"});
    // Blanks part thousands: "2 000 000".
    L.spaceGroups = true;
    // Phone numbers are read in groups of two and of three digits.
    L.phonePairs = L.phoneTriples = true;
    Address(L, "arobase", "point", "tiret", "tiret bas", "barre oblique", "deux points");
    // "re" and "ère" ask form 2, which FrenchOrdinal answers with "première".
    L.ordinalSuffixes = Suffixes({{"er", 0}, {"re", 2}, {"ère", 2}, {"e", 0}, {"è", 0}, {"ème", 0}, {"eme", 0}});
    L.regnalOrdinalsTo = 1;  // "François premier", "Louis quatorze"
    // "7/3" is read "sept sur trois".
    L.fractionOver = U("sur");
    L.cardinalAfter = List({"tome", "chapitre", "acte", "partie", "titre", "article", "livre", "volume", "classe",
                            "type", "phase", "scène"});
    L.centuryWords = List({"siècle"});
    L.romanSuffixes = Suffixes({{"er", 0}, {"re", 2}, {"ère", 2}, {"e", 0}, {"ème", 0}});
    Fractions(L, {{"un demi", "demis"}, {"un tiers", "tiers"}, {"un quart", "quarts"},
                  {"un cinquième", "cinquièmes"}, {"un sixième", "sixièmes"}, {"un septième", "septièmes"},
                  {"un huitième", "huitièmes"}, {"un neuvième", "neuvièmes"}, {"un dixième", "dixièmes"}});
    // "1 1/2 litre" is read "un litre et demi", with a feminine noun taking "demie", and "1 1/4"
    // with "quart".
    MixedAfterNoun(L, "et", "demi", "demie", "quart");
    // A lone half before a feminine noun is "une demi", as in "une demi heure".
    L.halfBeforeNoun = U("un demi");
    L.halfBeforeFeminine = U("une demi");
    L.dashScores = true;
    L.dashScoreWord = U("à");
    L.scoreLeaders = List({"gagné", "gagne", "gagnent", "perdu", "perd", "perdent", "battu", "battus", "joué", "mène",
                           "menait", "l'emporte", "victoire", "défaite", "score", "match"});
    return L;
}

TppReadings Italian() {
    TppReadings L;
    // ItalianCardinal glues every group below a million into one word.
    L.cardinal = ItalianCardinal;
    L.ordinal = ItalianOrdinal;
    L.small = Words<20>({"zero", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove", "dieci",
                         "undici", "dodici", "tredici", "quattordici", "quindici", "sedici", "diciassette", "diciotto",
                         "diciannove"});
    L.tens = Words<10>({"", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta", "settanta", "ottanta", "novanta"});
    L.hundreds = Words<10>({"", "cento", "duecento", "trecento", "quattrocento", "cinquecento", "seicento", "settecento",
                            "ottocento", "novecento"});
    L.oneBeforeNoun = U("un");
    L.oneFeminine = U("una");
    // Before a feminine noun starting with a vowel, "un'" is joined to it.
    L.oneFeminineElided = U("un'");
    // Nouns ending in a are feminine, except those listed among masculineNouns.
    L.feminineSuffixes = List({"a", "zione", "sione", "tà"});
    L.masculineNouns = List({"problema", "programma", "sistema", "tema", "clima", "cinema", "pigiama", "poeta"});
    // Feminine although their ending does not show it.
    L.feminineNouns = List({"notte", "volta", "parte", "chiave", "mano", "gente", "lezione", "carne"});
    // Plural endings mapped back to the singular: "litri" gives "litro", "ore" gives "ora".
    L.singularEndings = Pairs({{"i", "o"}, {"e", "a"}});
    L.notNouns = List({"e", "o", "a", "di", "su", "volta", "più", "meno", "del", "della"});
    L.minus = U("meno");
    L.comma = U("virgola");
    L.plus = U("più");
    L.percent = U("per cento");
    L.rangeWord = U("a");
    L.months = Words<12>({"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre",
                          "ottobre", "novembre", "dicembre"});
    // "e" joins hour and minutes: "le tre e venti".
    L.minuteJoin = U("e");
    L.oneHour = U("una");
    // "euro" is also a written sign here, so "5 euro" is read as an amount.
    L.currencies = {{List({"€", "EUR", "euro"}), U("euro"), U("euro"), U("centesimo"), U("centesimi")},
                    {List({"$", "USD"}), U("dollaro"), U("dollari"), U("centesimo"), U("centesimi")},
                    {List({"£"}), U("sterlina"), U("sterline"), U("penny"), U("pence")}};
    // "e" joins units and cents.
    L.minorJoin = U("e");
    L.abbrevs = {A("Sig.", "signor", kTppBeforeName), A("Sig.ra", "signora"), A("Sig.na", "signorina"),
                 A("Sigg.", "signori"), A("Dott.", "dottor", kTppBeforeName), A("Dott.ssa", "dottoressa"),
                 A("Dr.", "dottor", kTppBeforeName), A("Prof.", "professor", kTppBeforeName),
                 A("Prof.ssa", "professoressa"), A("Ing.", "ingegner", kTppBeforeName),
                 A("Avv.", "avvocato", kTppBeforeName), A("Arch.", "architetto", kTppBeforeName),
                 A("On.", "onorevole", kTppBeforeName), A("S.", "san", kTppBeforeName),
                 A("n.", "numero", kTppBeforeNumber), A("pag.", "pagina", kTppBeforeNumber),
                 A("p.es.", "per esempio"), A("ad es.", "ad esempio"), A("ecc.", "eccetera"),
                 A("tel.", "telefono"), Unit("°C", "grado Celsius", "gradi Celsius"), A("°C", "gradi Celsius"),
                 Unit("°F", "grado Fahrenheit", "gradi Fahrenheit"), A("°F", "gradi Fahrenheit"),
                 Unit("dl", "decilitro", "decilitri"), Unit("cl", "centilitro", "centilitri"),
                 Unit("ml", "millilitro", "millilitri"), Unit("mg", "milligrammo", "milligrammi"),
                 Unit("km", "chilometro", "chilometri"), Unit("km/h", "chilometro orario", "chilometri orari"),
                 Fem("h", "ora", "ore"), Unit("m²", "metro quadrato", "metri quadrati"),
                 Unit("mq", "metro quadrato", "metri quadrati"), Unit("m³", "metro cubo", "metri cubi"),
                 Unit("km²", "chilometro quadrato", "chilometri quadrati"),
                 Unit("cm²", "centimetro quadrato", "centimetri quadrati"),
                 Unit("cm³", "centimetro cubo", "centimetri cubi"), A("m²", "metro quadrato"),
                 A("km²", "chilometro quadrato"),
                 Unit("m", "metro", "metri"), Unit("cm", "centimetro", "centimetri"),
                 Unit("mm", "millimetro", "millimetri"), Unit("kg", "chilo", "chili"),
                 Unit("g", "grammo", "grammi"), Unit("l", "litro", "litri"), Unit("min", "minuto", "minuti")};
    L.letters = Words<26>({"a", "bi", "ci", "di", "e", "effe", "gi", "acca", "i", "i lunga", "cappa", "elle", "emme",
                           "enne", "o", "pi", "cu", "erre", "esse", "ti", "u", "vu", "doppia vu", "ics", "ipsilon",
                           "zeta"});
    L.acronyms = List({"ONU", "IVA", "RAI", "CAF", "TAR", "ASL", "USL"});
    Address(L, "chiocciola", "punto", "trattino", "trattino basso", "barra", "due punti");
    // "www" is read "vu vu vu", not letter by letter.
    L.www = U("vu vu vu");
    // "ª" asks form 2, the feminine, which ItalianOrdinal answers by ending in a.
    L.ordinalSuffixes = Suffixes({{"º", 0}, {"°", 0}, {"ª", 2}});
    L.centuryWords = List({"secolo"});
    L.fractionOver = U("su");
    Fractions(L, {{"un mezzo", "mezzi"}, {"un terzo", "terzi"}, {"un quarto", "quarti"}, {"un quinto", "quinti"},
                  {"un sesto", "sesti"}, {"un settimo", "settimi"}, {"un ottavo", "ottavi"}, {"un nono", "noni"},
                  {"un decimo", "decimi"}});
    // The quarter here carries its own article: "un quarto".
    MixedAfterNoun(L, "e", "mezzo", "mezza", "un quarto");
    L.halfBeforeNoun = U("mezzo");
    L.halfBeforeFeminine = U("mezza");
    L.dashScores = true;
    L.dashScoreWord = U("a");
    L.scoreLeaders = List({"vinto", "vinse", "vince", "vincono", "perso", "perse", "perde", "pareggiato", "pareggio",
                           "giocato", "finita", "finito", "terminata", "battuto", "sconfitta", "vittoria", "risultato",
                           "punteggio"});
    // A range gets "da" before it unless a leader already stands there: "da cinque a dieci".
    L.rangeFrom = U("da");
    L.rangeLeaders = Pairs({{"da", "a"}, {"dal", "al"}, {"dallo", "allo"}, {"dalla", "alla"}, {"dai", "ai"},
                            {"dagli", "agli"}, {"dalle", "alle"}, {"tra", "e"}, {"fra", "e"}, {"tra le", "e le"},
                            {"fra le", "e le"}, {"tra i", "e i"}, {"fra i", "e i"}});
    // After another preposition the two numbers stand side by side: "per
    // cinque-dieci minuti".
    for (const char* w : {"di", "a", "in", "per", "con", "su", "circa", "verso", "nel", "nei", "negli", "nella",
                          "nelle", "del", "dei", "al", "ai", "sul"})
        L.rangeLeaders.emplace_back(U(w), "");
    return L;
}

TppReadings Spanish() {
    TppReadings L;
    L.cardinal = SpanishCardinal;
    L.ordinal = SpanishOrdinal;
    L.small = Words<20>({"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez",
                         "once", "doce", "trece", "catorce", "quince", "dieciséis", "diecisiete", "dieciocho",
                         "diecinueve"});
    L.tens = Words<10>({"", "", "veinte", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta", "noventa"});
    L.hundreds = Words<10>({"", "ciento", "doscientos", "trescientos", "cuatrocientos", "quinientos", "seiscientos",
                            "setecientos", "ochocientos", "novecientos"});
    L.oneBeforeNoun = U("un");
    L.oneFeminine = U("una");
    // Turns a final one feminine: "veintiuno" gives "veintiuna", "treinta y uno" gives "treinta y
    // una".
    L.feminineEndings = Pairs({{"uno", "una"}});
    // Nouns ending in a, "-ción" or "-dad" count as feminine unless masculineNouns lists them ("el
    // día").
    L.feminineSuffixes = List({"a", "ción", "sión", "dad", "tad"});
    L.masculineNouns = List({"día", "mapa", "problema", "programa", "sistema", "tema", "clima", "idioma", "planeta",
                             "sofá", "cometa"});
    L.feminineNouns = List({"vez", "mitad", "mujer", "noche", "tarde", "calle", "llave", "leche", "parte", "gente",
                            "clase", "nieve", "carne", "fuente", "torre", "suerte", "nube", "piel", "sal", "flor",
                            "luz", "voz", "red", "pared", "imagen", "razón", "canción"});
    // Plural endings mapped back: "horas" gives "hora", "litros" gives "litro".
    L.singularEndings = Pairs({{"as", "a"}, {"os", "o"}});
    L.notNouns = List({"de", "y", "o", "a", "del", "vez", "más", "menos"});
    L.minus = U("menos");
    L.comma = U("coma");
    L.plus = U("más");
    L.percent = U("por ciento");
    L.rangeWord = U("a");
    L.months = Words<12>({"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
                          "octubre", "noviembre", "diciembre"});
    // "de" stands between day and month, and between month and year.
    L.dateOf = U("de");
    L.minuteJoin = U("y");
    L.oneHour = U("una");
    // The hour 21 is feminine: "veintiuna".
    L.hour21 = U("veintiuna");
    L.hourAbbrevs = List({"h"});
    // "h" is a clock time only after "las" or "la"; elsewhere it is read as hours.
    L.clockLeaders = List({"las", "la"});
    L.currencyWordAfterCents = true;
    L.currencies = {{List({"€", "EUR"}), U("euro"), U("euros"), U("céntimo"), U("céntimos")},
                    {List({"$", "USD"}), U("dólar"), U("dólares"), U("centavo"), U("centavos")},
                    {List({"£"}), U("libra"), U("libras"), U("penique"), U("peniques")}};
    // "con" joins units and cents: "cinco euros con cincuenta".
    L.minorJoin = U("con");
    L.abbrevs = {A("Sr.", "señor"), A("Sra.", "señora"), A("Srta.", "señorita"), A("Sres.", "señores"),
                 A("Dr.", "doctor"), A("Dra.", "doctora"), A("D.", "don", kTppBeforeName),
                 A("Dña.", "doña"), A("Ud.", "usted"), A("Uds.", "ustedes"), A("Vd.", "usted"),
                 A("Lic.", "licenciado", kTppBeforeName), A("Prof.", "profesor", kTppBeforeName),
                 A("pág.", "página", kTppBeforeNumber), A("núm.", "número", kTppBeforeNumber),
                 A("n.º", "número", kTppBeforeNumber), A("etc.", "etcétera"), A("Avda.", "avenida"),
                 A("Av.", "avenida"), A("C/", "calle"), A("Pza.", "plaza"), A("Pl.", "plaza"),
                 A("Ctra.", "carretera"), A("Pº", "paseo"), A("P.º", "paseo"),
                 A("EE.UU.", "Estados Unidos"), A("EE. UU.", "Estados Unidos"), A("p.ej.", "por ejemplo"),
                 A("p. ej.", "por ejemplo"), A("ej.", "ejemplo"), Unit("°C", "grado Celsius", "grados Celsius"),
                 A("°C", "grados Celsius"), Unit("°F", "grado Fahrenheit", "grados Fahrenheit"),
                 A("°F", "grados Fahrenheit"), Unit("dl", "decilitro", "decilitros"),
                 Unit("cl", "centilitro", "centilitros"), Unit("ml", "mililitro", "mililitros"),
                 Unit("mg", "miligramo", "miligramos"),
                 Unit("km", "kilómetro", "kilómetros"), Unit("km/h", "kilómetro por hora", "kilómetros por hora"),
                 Fem("h", "hora", "horas"), Unit("m²", "metro cuadrado", "metros cuadrados"),
                 Unit("m³", "metro cúbico", "metros cúbicos"), Unit("km²", "kilómetro cuadrado", "kilómetros cuadrados"),
                 Unit("cm²", "centímetro cuadrado", "centímetros cuadrados"),
                 Unit("cm³", "centímetro cúbico", "centímetros cúbicos"), A("m²", "metro cuadrado"),
                 A("km²", "kilómetro cuadrado"),
                 Unit("m", "metro", "metros"), Unit("cm", "centímetro", "centímetros"),
                 Unit("mm", "milímetro", "milímetros"), Unit("kg", "kilo", "kilos"), Unit("g", "gramo", "gramos"),
                 Unit("l", "litro", "litros"), Unit("min", "minuto", "minutos")};
    L.letters = Words<26>({"a", "be", "ce", "de", "e", "efe", "ge", "hache", "i", "jota", "ka", "ele", "eme", "ene",
                           "o", "pe", "cu", "erre", "ese", "te", "u", "uve", "uve doble", "equis", "i griega", "zeta"});
    L.acronyms = List({"ONU", "IVA", "PIB"});
    // A number ending in one loses its last vowel before a noun: "veintiún años".
    L.apocope = true;
    L.phonePairs = L.phoneTriples = true;
    Address(L, "arroba", "punto", "guion", "guion bajo", "barra", "dos puntos");
    // "er" asks form 3, which SpanishOrdinal answers with "primer" and "tercer". "ª" and "a" ask
    // the feminine form 2.
    L.ordinalSuffixes = Suffixes({{"º", 0}, {"°", 0}, {"o", 0}, {"ª", 2}, {"a", 2}, {"er", 3}});
    L.regnalOrdinalsTo = 10;  // "Felipe segundo", "Alfonso trece"
    L.fractionOver = U("entre");
    // After these words a Roman numeral is a count: "capítulo III".
    L.cardinalAfter = List({"tomo", "capítulo", "acto", "parte", "volumen", "fase", "tipo", "artículo"});
    L.centuryWords = List({"siglo"});
    // Only centuries up to ten are read as ordinals.
    L.centuryOrdinalsTo = 10;
    Fractions(L, {{"un medio", "medios"}, {"un tercio", "tercios"}, {"un cuarto", "cuartos"},
                  {"un quinto", "quintos"}, {"un sexto", "sextos"}, {"un séptimo", "séptimos"},
                  {"un octavo", "octavos"}, {"un noveno", "novenos"}, {"un décimo", "décimos"}});
    // "2 1/2 horas" is read "dos horas y media".
    MixedAfterNoun(L, "y", "medio", "media", "cuarto");
    L.halfBeforeNoun = U("medio");
    L.halfBeforeFeminine = U("media");
    L.dashScores = true;
    L.dashScoreWord = U("a");
    L.scoreLeaders = List({"ganó", "ganaron", "gana", "ganan", "ganado", "perdió", "perdieron", "pierde", "perdido",
                           "empató", "empataron", "jugó", "jugaron", "terminó", "acabó", "venció", "vencieron",
                           "victoria", "derrota", "resultado", "marcador"});
    // A range gets "de" before it unless a word of rangeFromNot stands there.
    L.rangeFrom = U("de");
    L.rangeFromNot = List({"de", "del", "desde", "entre", "a", "en", "por", "para", "con", "durante", "unos", "unas",
                           "sobre", "hasta", "cada", "el", "los", "las", "al"});
    // Leaders of one or two words, each with the word before the second number in place of "a".
    L.rangeLeaders = Pairs({{"del", "al"}, {"desde", "hasta"}, {"entre", "y"}, {"de las", "a las"}, {"de la", "a la"},
                            {"desde las", "hasta las"}, {"desde la", "hasta la"}, {"desde el", "hasta el"},
                            {"entre las", "y las"}, {"entre los", "y los"}});
    return L;
}

TppReadings Swedish() {
    TppReadings L;
    L.cardinal = SwedishCardinal;
    // SwedishOrdinal ignores the form.
    L.ordinal = SwedishOrdinal;
    L.small = Words<20>({"noll", "ett", "två", "tre", "fyra", "fem", "sex", "sju", "åtta", "nio", "tio", "elva", "tolv",
                         "tretton", "fjorton", "femton", "sexton", "sjutton", "arton", "nitton"});
    L.tens = Words<10>({"", "", "tjugo", "trettio", "fyrtio", "femtio", "sextio", "sjuttio", "åttio", "nittio"});
    L.hundreds = Words<10>({"", "hundra", "tvåhundra", "trehundra", "fyrahundra", "femhundra", "sexhundra",
                            "sjuhundra", "åttahundra", "niohundra"});
    // "en" is the common-gender one; "ett", matching small[1], goes before neuter nouns.
    L.oneBeforeNoun = U("en");
    L.oneNeuter = U("ett");
    L.neuterNouns = List({"år", "barn", "hus", "glas", "paket", "kilo", "kilogram", "gram", "hekto", "hektogram",
                          "dygn", "par", "dussin", "ägg", "äpple", "rum", "bord", "land", "ord", "mål", "tåg", "kort",
                          "brev", "stycke", "exemplar", "nummer", "namn", "jobb", "spel", "avsnitt", "kapitel",
                          "program", "fönster", "samtal", "möte", "svar", "pris", "steg", "varv", "liv", "öga", "öra",
                          "hjärta", "huvud", "kök", "kryddmått", "ögonblick", "halvår", "kvartal", "sekel",
                          "århundrade", "lag", "bröd", "djur", "foto", "tal", "block"});
    // Endings that make a noun neuter when it is not listed.
    L.neuterSuffixes = List({"eri", "ium"});
    L.halfBeforeNoun = U("en halv");
    // Before a neuter noun: "ett halvt kilo".
    L.halfBeforeNeuter = U("ett halvt");
    L.notNouns = List({"och", "eller", "till", "av", "gång"});
    L.minus = U("minus");
    L.comma = U("komma");
    L.plus = U("plus");
    L.percent = U("procent");
    L.rangeWord = U("till");
    L.rangeLeaders = Pairs({{"mellan", "och"}});
    L.yearsByHundreds = true;
    L.hundredWord = U("hundra");
    L.months = Words<12>({"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september",
                          "oktober", "november", "december"});
    L.dayOrdinal = true;
    // "15/3" is read as a date, not a fraction.
    L.slashDayMonth = true;
    // "och" joins hour and minutes.
    L.minuteJoin = U("och");
    L.currencyWordAfterCents = true;
    // ":-" after an amount is read as kronor, like "kr".
    L.currencies = {{List({"kr", "SEK", ":-"}), U("krona"), U("kronor"), U("öre"), U("öre")},
                    {List({"€", "EUR"}), U("euro"), U("euro"), U("cent"), U("cent")},
                    {List({"$", "USD"}), U("dollar"), U("dollar"), U("cent"), U("cent")}};
    L.minorJoin = U("och");
    // Cents say their own unit: "och femtio öre".
    L.minorNamed = true;
    L.abbrevs = {A("hr.", "herr", kTppBeforeName), A("Hr.", "Herr", kTppBeforeName),
                 A("dr.", "doktor", kTppBeforeName), A("prof.", "professor", kTppBeforeName), A("Prof.", "professor", kTppBeforeName),
                 A("kl.", "klockan", kTppBeforeNumber), A("nr", "nummer", kTppBeforeNumber),
                 A("nr.", "nummer", kTppBeforeNumber), A("s.", "sidan", kTppBeforeNumber),
                 A("Hr", "herr", kTppBeforeName), A("dvs.", "det vill säga"), A("d.v.s.", "det vill säga"),
                 A("t.ex.", "till exempel"), A("bl.a.", "bland annat"), A("osv.", "och så vidare"),
                 A("T.ex.", "Till exempel"), A("Bl.a.", "Bland annat"), A("o.s.v.", "och så vidare"),
                 A("p.g.a.", "på grund av"), A("pga.", "på grund av"), A("pga", "på grund av"),
                 A("t.o.m.", "till och med"), A("fr.o.m.", "från och med"), A("m.fl.", "med flera"),
                 A("inkl.", "inklusive"), A("exkl.", "exklusive"), A("resp.", "respektive"),
                 // Initialisms Swedish writes in small letters.
                 A("sms", "ess em ess"), A("mms", "em em ess"), A("pdf", "pe de eff"), A("cd", "ce de"),
                 A("dvd", "de ve de"), A("usb", "u ess be"),
                 Unit("°C", "grad Celsius", "grader Celsius"), Unit("°F", "grad Fahrenheit", "grader Fahrenheit"),
                 Unit("°", "grad", "grader"), A("°C", "grader Celsius"), A("°F", "grader Fahrenheit"),
                 A("m.m.", "med mera"), A("tv", "teve"), A("TV", "teve"), A("ca.", "cirka"), A("ca", "cirka"), A("st.", "stycken"),
                 Unit("km", "kilometer"), Unit("km/h", "kilometer i timmen"), Unit("m", "meter"),
                 Unit("cm", "centimeter"), Unit("mm", "millimeter"), Unit("kg", "kilo"), Unit("g", "gram"),
                 Unit("l", "liter"), Unit("min", "minut", "minuter"), Unit("tim", "timme", "timmar"),
                 Unit("h", "timme", "timmar"), Unit("dl", "deciliter"), Unit("cl", "centiliter"),
                 Unit("ml", "milliliter"), Unit("mg", "milligram"), Unit("tsk", "tesked", "teskedar"), Unit("msk", "matsked", "matskedar"),
                 Unit("krm", "kryddmått"), Unit("kvm", "kvadratmeter"), Unit("m²", "kvadratmeter"),
                 Unit("m³", "kubikmeter"), Unit("km²", "kvadratkilometer"), Unit("cm²", "kvadratcentimeter"),
                 A("m²", "kvadratmeter"), A("km²", "kvadratkilometer")};
    L.letters = Words<26>({"a", "be", "ce", "de", "e", "eff", "ge", "hå", "i", "ji", "kå", "ell", "em", "en", "o", "pe",
                           "ku", "ärr", "ess", "te", "u", "ve", "dubbel-ve", "eks", "y", "säta"});
    // ":e" and ":a" after digits mark an ordinal: "3:e".
    L.ordinalSuffixes = Suffixes({{":e", 0}, {":a", 0}});
    L.spaceGroups = true;
    // Phone numbers are read in pairs only, not triples.
    L.phonePairs = true;
    Address(L, "snabel a", "punkt", "bindestreck", "understreck", "snedstreck", "kolon");
    // "Karl XII" is read with "den" before the ordinal.
    L.regnalArticle = U("den");
    L.fractionOver = U("genom");
    L.cardinalAfter = List({"del", "kapitel", "akt", "fas", "typ", "klass", "band", "artikel"});
    // These forms of the century word are matched as written.
    L.centuryWords = List({"århundradet", "seklet"});
    // "1990-talet" is read as the year with "tal" joined in one word.
    L.yearEnding = U("tal");
    // "sms:et" is read with its ending joined to the reading.
    L.colonEndings = true;
    // "P1" or "TV4" is read as the letters' names, then the number.
    L.lettersNumber = true;
    // Initialisms of four letters with a vowel.
    L.spelledWords = List({"SMHI", "RFSU", "RFSL", "SKPF", "MUCF"});
    // After "den", "1/2" stays a day and month.
    L.dateLeaders = List({"den"});
    Fractions(L, {{"en halv", "halva"}, {"en tredjedel", "tredjedelar"}, {"en fjärdedel", "fjärdedelar"},
                  {"en femtedel", "femtedelar"}, {"en sjättedel", "sjättedelar"}, {"en sjundedel", "sjundedelar"},
                  {"en åttondel", "åttondelar"}, {"en niondel", "niondelar"}, {"en tiondel", "tiondelar"}});
    // "1 1/2" is read with "och" between and "en" as the whole one.
    Mixed(L, "och", "en", "");
    // dashScoreWord stays empty, so "3-1" is read as the two numbers side by side.
    L.dashScores = true;
    L.scoreLeaders = List({"vann", "vinner", "vunnit", "förlorade", "förlorar", "förlorat", "förlust", "seger",
                           "spelade", "spelar", "spelat", "slutade", "slutar", "ledde", "leder", "ledning",
                           "oavgjort", "matchen", "resultatet", "ställningen"});
    return L;
}

}  // namespace

const TppReadings& TppReadingsGED() {
    // The table is built on the first call. C++ runs the initializer once even when threads call
    // concurrently, and the reference stays valid for the whole program.
    static const TppReadings r = German();
    return r;
}
const TppReadings& TppReadingsDUB() {
    // Built once on the first call, like the German table.
    static const TppReadings r = Dutch();
    return r;
}
const TppReadings& TppReadingsFRF() {
    // Built once on the first call; its numbers come in the linked spelling.
    static const TppReadings r = French();
    return r;
}
const TppReadings& TppReadingsITI() {
    // Built once on the first call, like the others.
    static const TppReadings r = Italian();
    return r;
}
const TppReadings& TppReadingsSPE() {
    // Built once on the first call, like the others.
    static const TppReadings r = Spanish();
    return r;
}
const TppReadings& TppReadingsSWS() {
    // Built once on the first call, like the others.
    static const TppReadings r = Swedish();
    return r;
}
