#include "lexgen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "phonemizer.h"

namespace vclexgen {
namespace {

const std::string kPrimary = "\xcb\x88";


// Joins the phones of both sides of a stress mark; the stressed vowel is
// the first vowel after it.
bool joinAtStress(const LexLanguage& lex, vcg2peval::Phones before, const vcg2peval::Phones& after, bool marked,
                  vcg2peval::Phones* phones, int* stressed) {
    *stressed = -1;
    if (marked)
        for (size_t k = 0; k < after.size(); ++k)
            if (IsVowel(lex, after[k])) {
                *stressed = int(before.size() + k);
                break;
            }
    before.insert(before.end(), after.begin(), after.end());
    *phones = std::move(before);
    return std::none_of(phones->begin(), phones->end(), [](const std::string& p) { return p == "?"; });
}

bool obstruent(const std::string& p) {
    static const char* const kObstruents[] = {"p", "b", "t", "d", "k", "g", "f", "v"};
    return std::any_of(std::begin(kObstruents), std::end(kObstruents), [&](const char* o) { return p == o; });
}

}  // namespace

bool IsVowel(const LexLanguage& lex, const std::string& phone) {
    return std::find(lex.vowels.begin(), lex.vowels.end(), phone) != lex.vowels.end();
}

const LexLanguage* FindLexLanguage(const std::string& code) {
    for (const LexLanguage* l : {&kLexITI, &kLexSWS, &kLexFRF, &kLexGED, &kLexSPE, &kLexDUB})
        if (l->code && code == l->code) return l;
    return nullptr;
}

const G2pLexParams* FindLexMember(const std::string& code, int member) {
    struct Table {
        const char* code;
        const G2pLexParams* params;
        int count;
    };
    static const Table kTables[] = {
        {"ITI", kG2pItalianLexicons, int(std::size(kG2pItalianLexicons))},
        {"SWS", kG2pSwedishLexicons, int(std::size(kG2pSwedishLexicons))},
        {"FRF", kG2pFrenchLexicons, int(std::size(kG2pFrenchLexicons))},
        {"GED", kG2pGermanLexicons, int(std::size(kG2pGermanLexicons))},
        {"SPE", kG2pSpanishLexicons, int(std::size(kG2pSpanishLexicons))},
        {"DUB", kG2pDutchLexicons, int(std::size(kG2pDutchLexicons))},
    };
    for (const Table& t : kTables)
        if (code == t.code && member >= 1 && member < t.count && t.params[member].maxKeyLength)
            return &t.params[member];
    return nullptr;
}

bool PhoneCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, std::vector<std::string>* codes) {
    codes->clear();
    for (const std::string& p : phones) {
        auto it = std::find_if(lex.codes.begin(), lex.codes.end(), [&](const auto& c) { return c.first == p; });
        if (it == lex.codes.end()) return false;
        codes->push_back(it->second);
    }
    return true;
}

std::string KeyOf(const std::string& line, bool latin1) {
    return vcg2peval::InternalText(latin1 ? vcg2peval::Latin1ToUtf8(line) : line);
}

bool IpaPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& ipa,
               vcg2peval::Phones* phones, int* stressed) {
    const size_t at = ipa.find(kPrimary);
    if (at == std::string::npos)
        return joinAtStress(lex, {}, vcg2peval::PhonesOfIpa(lang, ipa), false, phones, stressed);
    return joinAtStress(lex, vcg2peval::PhonesOfIpa(lang, ipa.substr(0, at)),
                        vcg2peval::PhonesOfIpa(lang, ipa.substr(at + kPrimary.size())), true, phones, stressed);
}

bool HtpPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& htp,
               vcg2peval::Phones* phones, int* stressed) {
    const size_t at = htp.find('\'');
    if (at == std::string::npos)
        return joinAtStress(lex, {}, vcg2peval::PhonesOfHtp(lang, htp), false, phones, stressed);
    return joinAtStress(lex, vcg2peval::PhonesOfHtp(lang, htp.substr(0, at)),
                        vcg2peval::PhonesOfHtp(lang, htp.substr(at + 1)), true, phones, stressed);
}

std::string InternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed) {
    return lex.encode ? lex.encode(lex, phones, stressed) : DefaultInternalCodes(lex, phones, stressed);
}

std::string SyllableCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                          SyllableStartFn start) {
    std::vector<std::string> codes;
    if (!PhoneCodes(lex, phones, &codes)) return "";
    std::vector<bool> starts(phones.size(), false);
    int previous = -1;
    int stressStart = stressed < 0 ? -1 : 0;
    for (int k = 0; k < int(phones.size()); ++k) {
        if (!IsVowel(lex, phones[size_t(k)])) continue;
        if (previous >= 0) {
            const int b = start(phones, previous, k);
            starts[size_t(b)] = true;
            if (k == stressed) stressStart = b;
        }
        previous = k;
    }
    std::string out;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (starts[k]) out += lex.syllable;
        if (int(k) == stressStart && stressed >= 0) out += lex.stress;
        out += codes[k];
    }
    return out;
}

std::string DefaultInternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed) {
    // One consonant goes to the next syllable; of more, an s or an
    // obstruent before l or r goes with it, else the cluster is split after
    // its first consonant.
    return SyllableCodes(lex, phones, stressed, [](const vcg2peval::Phones& p, int previous, int k) {
        const int n = k - previous - 1;
        if (n == 1) return previous + 1;
        if (n < 2) return k;
        const std::string& first = p[size_t(previous + 1)];
        const std::string& last = p[size_t(k - 1)];
        const bool liquidPair = n == 2 && obstruent(first) && (last == "l" || last == "r") && first != last;
        return first == "s" || liquidPair ? previous + 1 : previous + 2;
    });
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x21 || c >= 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

size_t VowelCount(const LexLanguage& lex, const vcg2peval::Phones& phones) {
    return size_t(std::count_if(phones.begin(), phones.end(), [&](const std::string& p) { return IsVowel(lex, p); }));
}

std::string Alphabet(const std::vector<std::string>& words, const std::string& always, size_t limit, bool first) {
    std::array<size_t, 256> count{};
    for (const std::string& w : words)
        for (size_t i = first ? 0 : 1; i < (first ? std::min<size_t>(1, w.size()) : w.size()); ++i)
            ++count[uint8_t(w[i])];
    std::string out;
    for (char c : always)
        if (out.find(c) == std::string::npos && out.size() < limit) out += c;
    std::vector<int> order;
    for (int c = 1; c < 256; ++c)
        if (count[size_t(c)]) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[size_t(a)] > count[size_t(b)]; });
    for (int c : order)
        if (out.size() < limit && out.find(char(c)) == std::string::npos) out += char(c);
    std::sort(out.begin(), out.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); });
    return out;
}

}  // namespace vclexgen
