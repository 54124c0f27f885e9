/*
 * Turns pronunciations written as IPA or as apostrophe-stressed phone text into phone lists with a
 * stressed-vowel index, and then into a language's internal code string with syllable and stress
 * marks. It also looks up the per-language lexicon and tree parameters that these codes are packed
 * for. RuleWords and the list-word set decide which word keys get special handling, either by
 * exact key or by a pattern with a leading or trailing star. MemberFill collects the entry lines
 * for one packed member and packs them only at intervals; finish then bisects to the largest
 * prefix that still packs.
 */
#include "lexgen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

#include "judged.h"
#include "phonemizer.h"

namespace vclexgen {
namespace {

// Marker that IpaPhones splits on; its size is used to skip past it because it spans more than one
// byte.
const std::string kPrimary = "\xcb\x88";


// Joins the phones of both sides of a stress mark; the stressed vowel is
// the first vowel after it.
bool joinAtStress(const LexLanguage& lex, vcg2peval::Phones before, const vcg2peval::Phones& after, bool marked,
                  vcg2peval::Phones* phones, int* stressed) {
    *stressed = -1;
    // Without a mark the index stays -1; with one it is the first vowel of after, offset by
    // before's length, e.g. 2 phones before and a vowel at after[1] give 3.
    if (marked)
        for (size_t k = 0; k < after.size(); ++k)
            if (IsVowel(lex, after[k])) {
                *stressed = int(before.size() + k);
                break;
            }
    before.insert(before.end(), after.begin(), after.end());
    *phones = std::move(before);
    // Phones and stressed are set even on failure; false means some phone came out as "?".
    return std::none_of(phones->begin(), phones->end(), [](const std::string& p) { return p == "?"; });
}

// Tests membership in a fixed list of eight consonants, used only by the default syllable split.
bool obstruent(const std::string& p) {
    static const char* const kObstruents[] = {"p", "b", "t", "d", "k", "g", "f", "v"};
    return std::any_of(std::begin(kObstruents), std::end(kObstruents), [&](const char* o) { return p == o; });
}

}  // namespace

bool IsVowel(const LexLanguage& lex, const std::string& phone) {
    return std::find(lex.vowels.begin(), lex.vowels.end(), phone) != lex.vowels.end();
}

// Tries each language listed by VC_FOR_EACH_LEXGEN_LANGUAGE in turn, skipping any whose code is
// null.
const LexLanguage* FindLexLanguage(const std::string& code) {
#define VC_LEX_LANGUAGE(code) &kLex##code,
    for (const LexLanguage* l : {VC_FOR_EACH_LEXGEN_LANGUAGE(VC_LEX_LANGUAGE)})
#undef VC_LEX_LANGUAGE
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
    // Member 0 is never returned, and a slot whose maxKeyLength is zero counts as absent, so both
    // give nullptr like an unknown code.
    for (const Table& t : kTables)
        if (code == t.code && member >= 1 && member < t.count && t.params[member].maxKeyLength)
            return &t.params[member];
    return nullptr;
}

const G2pTreeParams* FindTreeMember(const std::string& code, int member) {
    struct Tree {
        const char* code;
        int member;
        const G2pTreeParams* params;
    };
    static const Tree kTrees[] = {
        {"SWS", 3, &kG2pSwsTree3}, {"SWS", 8, &kG2pSwsTree8}, {"SWS", 9, &kG2pSwsTree9}, {"GED", 5, &kG2pGedTree5}};
    // Only the four listed code and member pairs have a tree.
    for (const Tree& t : kTrees)
        if (code == t.code && member == t.member) return t.params;
    return nullptr;
}

bool TreeKeySymbols(const G2pTreeParams& tree, const std::string& key) {
    const bool codes = tree.check == G2pLexSpanCheck::Codes;
    return std::all_of(key.begin(), key.end(), [&](char ch) {
        const uint8_t c = uint8_t(ch);
        // With Codes each byte must lie in 15..237; otherwise it must be at least 33 and not 255.
        // An empty key passes.
        return codes ? c >= 15 && c <= 237 : c >= 33 && c != 255;
    });
}

bool PhoneCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, std::vector<std::string>* codes) {
    codes->clear();
    for (const std::string& p : phones) {
        auto it = std::find_if(lex.codes.begin(), lex.codes.end(), [&](const auto& c) { return c.first == p; });
        // Stops at the first phone with no code, so on false codes holds only the codes found
        // before that phone.
        if (it == lex.codes.end()) return false;
        codes->push_back(it->second);
    }
    return true;
}

std::string KeyOf(const std::string& line, bool latin1) {
    // Latin-1 lines are converted to UTF-8 first, so both kinds of input reach InternalText in one
    // encoding.
    return vcg2peval::InternalText(latin1 ? vcg2peval::Latin1ToUtf8(line) : line);
}

RuleWords::RuleWords(const LexLanguage& lex) {
    for (const std::string entry : lex.ruleWords) {
        // entry.size() > 1 keeps a lone "*" from counting as both ends; "*" and "**" trim to empty
        // and are skipped.
        const bool anyStart = !entry.empty() && entry.front() == '*';
        const bool anyEnd = entry.size() > 1 && entry.back() == '*';
        // The bools act as 0 or 1 when trimming, e.g. "*ab*" gives substr(1, 2), which is "ab".
        std::string key = KeyOf(entry.substr(anyStart, entry.size() - anyStart - anyEnd), false);
        if (key.empty()) continue;
        // Exact words pass through the language's key function when it gives a non-empty result,
        // so they are stored in the form lookups compare against.
        if (!anyStart && !anyEnd) words_.insert(lex.key && !lex.key(key).empty() ? lex.key(key) : key);
        else patterns_.push_back({key, anyStart, anyEnd});
    }
}

bool RuleWords::matches(const std::string& key) const {
    if (words_.count(key)) return true;
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
        // A pattern needs at least one extra letter, so a key equal to its letters never matches.
        if (key.size() <= p.letters.size()) return false;
        // Both stars means contains, a leading star means ends with, and a trailing star means
        // starts with.
        if (p.anyStart && p.anyEnd) return key.find(p.letters) != std::string::npos;
        if (p.anyStart) return key.compare(key.size() - p.letters.size(), p.letters.size(), p.letters) == 0;
        return key.compare(0, p.letters.size(), p.letters) == 0;
    });
}

namespace {
std::set<std::string>& listWords() {
    static std::set<std::string> words;
    return words;
}
}  // namespace

// Replaces the whole set, which IsListWord then reads.
void SetListWords(std::set<std::string> keys) { listWords() = std::move(keys); }
bool IsListWord(const std::string& key) { return listWords().count(key) != 0; }

std::vector<std::string> JudgedWords(const std::string& readme) {
    std::vector<std::string> words;
    for (const vcg2peval::JudgedLine& line : vcg2peval::ParseJudgedBlock(readme).lines) {
        std::string key = KeyOf(line.word, false);
        // Lowered as the module lowers a word before its lookup.
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // Keeps the first occurrence of each key in order and drops repeats and empty keys.
        if (!key.empty() && std::find(words.begin(), words.end(), key) == words.end()) words.push_back(key);
    }
    return words;
}

bool IpaPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& ipa,
               vcg2peval::Phones* phones, int* stressed, const std::string& spelling) {
    // Splits only at the first marker; without one the whole text is a single unstressed part.
    const size_t at = ipa.find(kPrimary);
    const bool ok = at == std::string::npos
                        ? joinAtStress(lex, {}, vcg2peval::PhonesOfIpa(lang, ipa), false, phones, stressed)
                        : joinAtStress(lex, vcg2peval::PhonesOfIpa(lang, ipa.substr(0, at)),
                                       vcg2peval::PhonesOfIpa(lang, ipa.substr(at + kPrimary.size())), true,
                                       phones, stressed);
    // The writings may join two phones into one (r d as the retroflex d):
    // the stress stays on its vowel, found again by its place among the
    // vowels.
    int vowel = -1;
    // Only a stress that falls on a vowel is remembered. For example, t a k o with stressed 3
    // gives vowel 1; if the rewritten phones have fewer vowels, the loop below finds none and
    // stressed keeps its old index.
    if (ok && *stressed >= 0 && IsVowel(lex, (*phones)[size_t(*stressed)]))
        vowel = int(std::count_if(phones->begin(), phones->begin() + *stressed,
                                  [&](const std::string& p) { return IsVowel(lex, p); }));
    if (ok && lex.sameSound) *phones = vcg2peval::SameSoundPhones(lang, *phones);
    if (ok && !spelling.empty()) *phones = vcg2peval::SpelledPhones(lang, spelling, *phones);
    if (ok && vowel >= 0)
        for (int k = 0, n = 0; k < int(phones->size()); ++k)
            if (IsVowel(lex, (*phones)[size_t(k)]) && n++ == vowel) {
                *stressed = k;
                break;
            }
    return ok;
}

bool HtpPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& htp,
               vcg2peval::Phones* phones, int* stressed) {
    // The apostrophe is a single byte, hence at + 1.
    const size_t at = htp.find('\'');
    if (at == std::string::npos)
        return joinAtStress(lex, {}, vcg2peval::PhonesOfHtp(lang, htp), false, phones, stressed);
    return joinAtStress(lex, vcg2peval::PhonesOfHtp(lang, htp.substr(0, at)),
                        vcg2peval::PhonesOfHtp(lang, htp.substr(at + 1)), true, phones, stressed);
}

std::string InternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                          const std::string& spelling) {
    // A language's own encoder also receives the spelling; the default ignores it.
    return lex.encode ? lex.encode(lex, phones, stressed, spelling) : DefaultInternalCodes(lex, phones, stressed);
}

std::string DefaultInternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed) {
    // One consonant goes to the next syllable; of more, an s or an
    // obstruent before l or r goes with it, else the cluster is split after
    // its first consonant.
    return SyllableCodes(lex, phones, stressed, [](const vcg2peval::Phones& p, int previous, int k) {
        // n counts the consonants between two vowels. For example, previous 1 and k 5 give n 3;
        // unless p[2] is s, index 3 starts the syllable. With n 0 the vowel itself starts it.
        const int n = k - previous - 1;
        if (n == 1) return previous + 1;
        if (n < 2) return k;
        const std::string& first = p[size_t(previous + 1)];
        const std::string& last = p[size_t(k - 1)];
        const bool liquidPair = n == 2 && obstruent(first) && (last == "l" || last == "r") && first != last;
        return first == "s" || liquidPair ? previous + 1 : previous + 2;
    });
}

std::string SyllableCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                          SyllableStartFn start) {
    std::vector<std::string> codes;
    // An unknown phone yields an empty string rather than a failure flag.
    if (!PhoneCodes(lex, phones, &codes)) return "";
    std::vector<bool> starts(phones.size(), false);
    int previous = -1;
    // Stress on the first vowel stays at position 0 because that syllable gets no start flag; a
    // stressed index that is not a vowel also leaves 0.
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
        // The syllable mark precedes the stress mark when both fall on the same phone.
        if (starts[k]) out += lex.syllable;
        if (int(k) == stressStart && stressed >= 0) out += lex.stress;
        out += codes[k];
    }
    return out;
}

namespace {

// Close to full: less room left in the output strings than this share of
// the pointer range (a word or two in a small member).
constexpr size_t kFullShare = 1024;

// About how many more bytes of output, counted before the pair coding, the
// packed member `r` has room for, from the `raw` bytes it holds and what
// they take packed in its output strings (the pointer width's range); -1
// when it cannot tell.
int64_t roomLeft(const vclexpack::Result& r, int pointerWidth, size_t raw) {
    G2pLexiconFile file;
    // Load errors come back as text, so any non-empty result means the size cannot be read.
    if (!file.load(r.bytes).empty()) return -1;
    // Clamping used to at least 1 avoids dividing by zero.
    const int64_t used = std::max<uint32_t>(file.tables().outputSize, 1);
    const int64_t range = int64_t(1) << pointerWidth;
    // For example, width 16 gives a range of 65536; 49152 used for 60000 raw bytes leaves 16384 *
    // 60000 / 49152 = 20000.
    return used >= range ? 0 : (range - used) * int64_t(raw) / used;
}

}  // namespace

// Tree members get width 0, so add uses its step-based path for them and next_ starts at 0.
MemberFill::MemberFill(PackFn pack, std::string header, bool tree, int pointerWidth)
    : pack_(pack),
      header_(std::move(header)),
      tree_(tree),
      pointerWidth_(tree ? 0 : pointerWidth),
      next_(pointerWidth_ > 0 ? size_t(1) << pointerWidth_ : 0) {}

// Tree members pack the header with the single line to test it; other members accept every line.
bool MemberFill::accepts(const std::string& line) const { return !tree_ || pack_(header_ + line + "\n").ok; }

bool MemberFill::add(const std::string& line) {
    entries_.push_back(line);
    if (pointerWidth_ > 0) {
        // The first check comes when the outputs would fill the pointer
        // range unpacked (the pair codes only shorten them), each next one
        // when they should fill most of the room the last one left, and
        // close to full just past that room, so that the entry before
        // usually fits.
        raw_ += vclexpack::unescape(line.substr(line.find('\t') + 1)).size() + 1;
        if (raw_ < next_) return true;
        const vclexpack::Result r = pack_(source(entries_.size()));
        // The failing line stays in entries_; finish later finds how many entries fit.
        if (!r.ok) {
            full_ = r.error;
            return false;
        }
        checked_ = entries_.size();
        // Width 16 gives 65536 / 1024 = 64 bytes.
        const size_t closeEnough = (size_t(1) << pointerWidth_) / kFullShare;
        const int64_t room = roomLeft(r, pointerWidth_, raw_);
        justPast_ = room >= 0 && size_t(room) < closeEnough;
        // A room of 20000 puts the next check 18000 bytes later; a room under closeEnough puts it
        // one byte past the room.
        next_ = raw_ + (room < 0 ? closeEnough : justPast_ ? size_t(room) + 1 : size_t(room) * 9 / 10);
        return true;
    }
    // Checks come every 256 entries, or for trees every quarter of the entries already checked
    // once that exceeds 256, e.g. 2000 gives 500.
    const size_t step = tree_ ? std::max<size_t>(256, checked_ / 4) : 256;
    if (entries_.size() - checked_ < step) return true;
    const vclexpack::Result r = pack_(source(entries_.size()));
    if (!r.ok) {
        full_ = r.error;
        return false;
    }
    checked_ = entries_.size();
    return true;
}

size_t MemberFill::finish(std::string* full) {
    full->clear();
    // A failure here clears justPast_ so the search below bisects normally.
    if (full_.empty() && checked_ < entries_.size()) {
        const vclexpack::Result r = pack_(source(entries_.size()));
        if (r.ok) checked_ = entries_.size();
        else full_ = r.error, justPast_ = false;
    }
    // When nothing failed, every entry fits and *full stays empty.
    if (full_.empty()) return entries_.size();
    size_t lo = checked_, hi = entries_.size();  // lo fits, hi does not
    std::string why = full_;
    while (hi - lo > 1) {
        // After a just-past check the first probe drops only the last entry; later probes bisect,
        // keeping the error of the smallest failing count.
        const size_t mid = justPast_ ? hi - 1 : lo + (hi - lo) / 2;
        justPast_ = false;
        const vclexpack::Result r = pack_(source(mid));
        if (r.ok) lo = mid;
        else hi = mid, why = r.error;
    }
    *full = why;
    return lo;
}

std::string MemberFill::source(size_t count) const {
    std::string s = header_;
    // A count above the number of entries is clamped.
    for (size_t i = 0; i < count && i < entries_.size(); ++i) s += entries_[i] + "\n";
    return s;
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const uint8_t c = uint8_t(ch);
        // Control bytes, space, DEL, every byte from 0x80 and the backslash become uppercase \xHH,
        // e.g. a tab becomes \x09.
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

bool SameReading(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress, const vcg2peval::Phones& got,
                 int gotStress) {
    // With one vowel or no reference stress, matching phones are enough whatever the stress index.
    return got == ref && (refStress < 0 || gotStress == refStress || VowelCount(lex, ref) < 2);
}

std::string Alphabet(const std::vector<std::string>& words, const std::string& always, size_t limit, bool first) {
    std::array<size_t, 256> count{};
    for (const std::string& w : words)
        for (size_t i = first ? 0 : 1; i < (first ? std::min<size_t>(1, w.size()) : w.size()); ++i)
            ++count[uint8_t(w[i])];
    std::string out;
    // Letters from always come first, without repeats, and can use up the whole limit.
    for (char c : always)
        if (out.find(c) == std::string::npos && out.size() < limit) out += c;
    std::vector<int> order;
    for (int c = 1; c < 256; ++c)
        if (count[size_t(c)]) order.push_back(c);
    // stable_sort keeps ties in byte order, so equal counts favour lower bytes; byte 0 is never
    // chosen.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[size_t(a)] > count[size_t(b)]; });
    for (int c : order)
        if (out.size() < limit && out.find(char(c)) == std::string::npos) out += char(c);
    // The result is ordered by unsigned byte value, not by frequency.
    std::sort(out.begin(), out.end(), [](char a, char b) { return uint8_t(a) < uint8_t(b); });
    return out;
}

}  // namespace vclexgen
