/*
 * Packs a lexicon source text into the lexicon file image that the lookups load. readSource sends
 * each tab line to Packer::entry and every other statement to Packer::directive, which fill one
 * G2pLexParams record and a list of entries. Packer::write then builds the key alphabet and
 * buckets, sorts and bit-packs the keys, byte-pair compresses the outputs with pairEncode, and
 * lays everything out little-endian. A directive affects only the lines after it, so parameters
 * must be set before the entries and alphabet they shape. packerMain turns any such pack function
 * into a command line tool that reads one file and writes one file.
 */
#include "lexpack.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "g2p/lexicon.h"

namespace vclexpack {

// Text printed after the usage line for --help; it describes the syntax that Packer::directive and
// Packer::entry accept.
const char* formatHelp() {
    return R"(Lexicon source, one line each:

  KEY<TAB>FIELD<TAB>FIELD...  an entry; the fields go to the work slots in the
                              member's order (with one field, the whole output)
  member K                    take the build parameters of Italian lexicon K
  member ITI|SWS|DUB|GED|FRF|SPE K  ... of that language's lexicon K; the packer
                              then refuses data the member's record widths,
                              bucket count or expansion buffer cannot hold
  maxkey N   width N   pointer N   check word|text|codes
  fields S1 [S2 ...]          work slot of each field (up to five)
  separator C | none          field separator in the stored output
  rotate                      codes 15..32 share the range 238..255 (lowshift
                              and remap together)
  lowshift                    key symbols below 33 are looked up 223 higher
  remap                       outputs 15..32 are stored as 238..255
  lower                       key symbols A..Z are looked up in lower case
  keymiss                     a key symbol outside the alphabet is a miss
  terminal 0|32               first byte of a terminal pair entry
  alphabet SYM...             key alphabet (default: the symbols that occur
                              after the first symbol of the keys)
  # ...                       comment (a line without a tab)

In keys, fields and symbols \xHH is the byte HH, \t a tab and \\ a backslash.
Entries with equal keys keep their order: the first one is found.
)";
}

namespace {

// Packer failures; pack catches this type from write to add a line number, while readSource
// prefixes any runtime_error from the reading pass.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& m) { throw Error(m); }


// Parses with strtol base 0, so 0x1F and leading-zero octal are accepted; an empty string,
// trailing characters or a value outside lo..hi fails.
int number(const std::string& s, int lo, int hi) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || v < lo || v > hi) fail("bad number '" + s + "'");
    return int(v);
}

// Reads a char as its unsigned byte, so symbols 128..255 compare as large values rather than as
// negatives.
uint8_t uch(char c) { return static_cast<uint8_t>(c); }

// One source entry, turned into sorted, packed form by Packer::write.
struct Entry {
    std::vector<uint8_t> key;  // map symbols (rotated where the member rotates)
    std::vector<uint8_t> out;  // stored codes
    // Key symbols after the first, as keyWidth-bit alphabet codes, most significant bit first;
    // filled by write.
    std::vector<uint8_t> packed;
    // Index of the entry's first key symbol among the distinct first symbols, taken in ascending
    // order.
    int bucket = 0;
    // Position in source order.
    size_t order = 0;
};

// Collects parameters and entries; directive and entry are called once per source line, and write
// once at the end.
struct Packer {
    // Parameters used when no member statement is given; each directive edits this record, and a
    // member statement replaces it whole, dropping any earlier setting.
    G2pLexParams p{13, G2pLexSpanCheck::Word, 5, 16, 0, 1, {1, 0, 0}, 0, false, 0};
    // Set by an alphabet statement; otherwise write derives the alphabet from the keys.
    bool haveAlphabet = false;
    std::set<uint8_t> alphabet;
    std::vector<Entry> entries;

    // Also turns on the expansion check in entry and the record-width checks in write.
    bool member = false;  // a language's member: its record limits hold

    // Maps a source key symbol to its lookup symbol: lower case first, then with lowShift every
    // symbol below 33 moves up 223, so 15..32 land on 238..255 (20 becomes 243).
    uint8_t mapSym(uint8_t s) const {
        if (p.lower && s >= 'A' && s <= 'Z') s = uint8_t(s - 'A' + 'a');
        return p.lowShift && s < 33 ? uint8_t(s + 223) : s;
    }

    // Applies one statement; w[0] is the keyword and the rest are its operands, already split at
    // blanks.
    void directive(const std::vector<std::string>& w) {
        const std::string& k = w[0];
        // Operand i, failing with the keyword in the message when the statement is too short.
        auto arg = [&](size_t i) -> const std::string& {
            if (i >= w.size()) fail("'" + k + "' needs a value");
            return w[i];
        };
        if (k == "member") {
            member = true;
            if (w.size() == 2) {
                // The short form indexes the Italian table at 1..15 directly.
                p = kG2pItalianLexicons[number(arg(1), 1, 15)];
                return;
            }
            const std::string& lang = arg(1);
            const G2pLexParams* table = nullptr;
            int count = 0;
            if (lang == "ITI") table = kG2pItalianLexicons, count = 16;
            else if (lang == "SWS") table = kG2pSwedishLexicons, count = 10;
            else if (lang == "DUB") table = kG2pDutchLexicons, count = 10;
            else if (lang == "GED") table = kG2pGermanLexicons, count = 6;
            else if (lang == "FRF") table = kG2pFrenchLexicons, count = 12;
            else if (lang == "SPE") table = kG2pSpanishLexicons, count = 13;
            else fail("no language '" + lang + "'");
            // Index 0 is never accepted; count is the size of each language's table.
            int m = number(arg(2), 1, count - 1);
            // A zero maximum key length marks a table slot that is no packing template.
            if (table[m].maxKeyLength == 0) fail("lexicon " + lang + " " + arg(2) + " is not a template member");
            p = table[m];
        } else if (k == "maxkey") p.maxKeyLength = uint8_t(number(arg(1), 1, 39));
        else if (k == "width") p.keyWidth = uint8_t(number(arg(1), 1, 8));
        else if (k == "pointer") p.pointerWidth = uint8_t(number(arg(1), 1, 17));
        else if (k == "check") {
            const std::string& c = arg(1);
            if (c == "word") p.check = G2pLexSpanCheck::Word;
            else if (c == "text") p.check = G2pLexSpanCheck::Text;
            else if (c == "codes") p.check = G2pLexSpanCheck::Codes;
            else fail("check is word, text or codes");
        } else if (k == "fields") {
            // w holds the keyword plus one slot per field, so 2 to kG2pMaxFields+1 words.
            if (w.size() < 2 || w.size() > size_t(kG2pMaxFields) + 1) fail("fields takes one to five slots");
            p.fieldCount = uint8_t(w.size() - 1);
            for (size_t i = 1; i < w.size(); ++i) {
                p.fieldSlot[i - 1] = uint8_t(number(w[i], 0, 8));
                if (!G2pIsWorkSlot(p.fieldSlot[i - 1])) fail("slot 5 is no work slot");
            }
        } else if (k == "separator") {
            const std::string& c = arg(1);
            if (c == "none") p.separator = 0;
            else {
                // Escapes are allowed, so \t or \x2F can name the separator.
                std::string u = unescape(c);
                if (u.size() != 1) fail("separator is one symbol");
                p.separator = uch(u[0]);
            }
        } else if (k == "rotate") p.lowShift = p.remap = true;
        else if (k == "lowshift") p.lowShift = true;
        else if (k == "remap") p.remap = true;
        else if (k == "lower") p.lower = true;
        else if (k == "keymiss") p.keyMiss = true;
        else if (k == "terminal") p.terminalMark = uint8_t(number(arg(1), 0, 32));
        else if (k == "alphabet") {
            // Symbols are mapped with the current lower and lowshift settings, so those statements
            // must come before alphabet to affect it.
            haveAlphabet = true;
            for (size_t i = 1; i < w.size(); ++i) {
                std::string u = unescape(w[i]);
                if (u.size() != 1) fail("alphabet symbols are single");
                alphabet.insert(mapSym(uch(u[0])));
            }
        } else fail("unknown statement '" + k + "'");
    }

    // Validates one tab-separated line and appends it: the key is checked against the span of the
    // current check mode and then mapped, and the fields are joined into the stored output.
    void entry(const std::string& line) {
        std::vector<std::string> cols = split(line, '\t');
        Entry e;
        std::string key = unescape(cols[0]);
        if (key.empty()) fail("empty key");
        if (int(key.size()) > p.maxKeyLength) fail("key longer than the member's maximum");
        // Allowed raw key bytes per check mode: word 33..254, text 32..254, codes 15..237.
        int lo = p.check == G2pLexSpanCheck::Word ? 33 : p.check == G2pLexSpanCheck::Text ? 32 : 15;
        int hi = p.check == G2pLexSpanCheck::Codes ? 237 : 254;
        for (char c : key) {
            if (uch(c) < lo || uch(c) > hi) fail("key symbol outside the member's span check");
            e.key.push_back(mapSym(uch(c)));
        }
        std::vector<std::string> fields(cols.begin() + 1, cols.end());
        if (fields.empty()) fail("entry without fields");
        // Without a separator the stored output is one field; with one, up to fieldCount fields.
        if (int(fields.size()) > (p.separator ? p.fieldCount : 1)) fail("too many fields");
        std::string out;
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string f = unescape(fields[i]);
            if (p.separator && f.find(char(p.separator)) != std::string::npos)
                fail("a field holds the separator");
            if (i) out += char(p.separator);
            out += f;
        }
        // Missing trailing fields are added as empty ones: with fieldCount 3, separator '/' and
        // the single field ab, out becomes ab//.
        while (p.separator && int(std::count(out.begin(), out.end(), char(p.separator))) < p.fieldCount - 1)
            out += char(p.separator);
        for (char c : out) {
            uint8_t s = uch(c);
            // remap moves 15..32 up by 223 as lowShift does for keys; anything still below 33, and
            // 255, is refused.
            if (p.remap && s >= 15 && s <= 32) s = uint8_t(s + 223);
            if (s < 33 || s == 255) fail("output symbol outside 33..254");
            e.out.push_back(s);
        }
        // The limit applies to the joined text before pair compression; the member's own expansion
        // size is checked only after a member statement.
        if (out.size() > size_t(kG2pExpansionSize) || (member && out.size() > p.expansion))
            fail("output longer than the build's expansion buffer");
        e.order = entries.size();
        entries.push_back(e);
    }

    // Byte-pair encoding over codes that no output uses.
    std::vector<std::pair<uint8_t, uint8_t>> compress() {
        // Codes 33..254 that no output uses are the ones pairEncode may assign, in ascending
        // order.
        std::set<uint8_t> used;
        for (auto& e : entries) used.insert(e.out.begin(), e.out.end());
        std::vector<uint8_t> free;
        for (int c = 33; c <= 254; ++c)
            if (!used.count(uint8_t(c))) free.push_back(uint8_t(c));
        std::vector<std::vector<uint8_t>> texts;
        for (auto& e : entries) texts.push_back(e.out);
        const std::vector<PairCode> pairs = pairEncode(texts, free);
        for (size_t i = 0; i < entries.size(); ++i) entries[i].out = texts[i];
        // top ends as the highest code any output holds after compression, or 32 when there is
        // none; the table covers codes 33..top.
        int top = 32;
        for (uint8_t c : used) top = std::max<int>(top, c);
        for (auto& pc : pairs) top = std::max<int>(top, pc.code);
        std::vector<std::pair<uint8_t, uint8_t>> table(size_t(top - 32));
        // Codes that are not pairs, plain symbols included, get the terminal mark and 0 as their
        // entry.
        for (auto& t : table) t = {p.terminalMark, 0};
        // Pair codes come from 33..254, so code - 33 indexes the table.
        for (auto& pc : pairs) table[size_t(pc.code - 33)] = {pc.first, pc.second};
        return table;
    }

    // Builds the file image from the collected entries; it reorders and rewrites the entries in
    // place.
    std::vector<uint8_t> write() {
        if (entries.empty()) fail("no entries");
        // Key alphabet and buckets.
        if (!haveAlphabet)
            for (auto& e : entries) alphabet.insert(e.key.begin() + 1, e.key.end());
        // The alphabet must have fewer than 2^keyWidth symbols, so codes 0..size-1 fit and the
        // all-ones code stays unused; width 5 allows 31 symbols.
        if (alphabet.size() >= (1u << p.keyWidth)) fail("key alphabet too large for the key width");
        std::map<uint8_t, uint8_t> keyCode, bucketOf;
        // Codes run from 0 in ascending symbol order.
        for (uint8_t s : alphabet) keyCode[s] = uint8_t(keyCode.size());
        for (auto& e : entries) bucketOf[e.key[0]] = 0;
        if (bucketOf.size() > 255) fail("more than 255 buckets");
        uint8_t nb = 0;
        // Buckets are numbered from 0 in ascending order of first symbol.
        for (auto& kv : bucketOf) kv.second = nb++;
        const int buckets = nb;
        // The lookup maps cover symbols mapBase..255, one byte each, with 255 for a symbol that
        // has no code; text mode includes 32.
        const int mapBase = p.check == G2pLexSpanCheck::Text ? 32 : 33;
        const int mapCount = 256 - mapBase;
        std::vector<uint8_t> keyMap(size_t(mapCount), 255), firstMap(size_t(mapCount), 255);
        for (auto& kv : keyCode)
            if (kv.first >= mapBase) keyMap[size_t(kv.first - mapBase)] = kv.second;
        // Alphabet symbols below mapBase are left out of keyMap, but a first symbol there fails.
        for (auto& kv : bucketOf)
            if (kv.first >= mapBase) firstMap[size_t(kv.first - mapBase)] = kv.second;
            else fail("key symbol below the map");

        // Pack the keys; sort by length, bucket and packed bytes.
        for (auto& e : entries) {
            e.bucket = bucketOf[e.key[0]];
            int bits = 0;
            // ceil(keyWidth * (length - 1) / 8) bytes: width 5 and a three-symbol key give 10 bits
            // in 2 bytes.
            e.packed.assign(size_t((p.keyWidth * (e.key.size() - 1) + 7) / 8), 0);
            for (size_t i = 1; i < e.key.size(); ++i) {
                auto it = keyCode.find(e.key[i]);
                if (it == keyCode.end()) fail("key symbol outside the alphabet");
                for (int b = p.keyWidth - 1; b >= 0; --b, ++bits)
                    if ((it->second >> b) & 1) e.packed[size_t(bits / 8)] |= uint8_t(0x80 >> (bits % 8));
            }
        }
        // Stable, so entries with equal keys keep their source order and the first one stays first
        // for the lookup; vector comparison orders the packed bytes as unsigned values.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
            if (a.bucket != b.bucket) return a.bucket < b.bucket;
            return a.packed < b.packed;
        });

        // Replaces every entry's out with its pair-compressed codes and returns the pair table for
        // the header.
        auto pairs = compress();
        std::vector<uint8_t> outputs;
        std::vector<uint32_t> pointers;
        for (auto& e : entries) {
            // Each pointer is the offset of the entry's output in sorted entry order; every output
            // ends with kG2pLexEndCode.
            pointers.push_back(uint32_t(outputs.size()));
            outputs.insert(outputs.end(), e.out.begin(), e.out.end());
            outputs.push_back(kG2pLexEndCode);
        }
        // The string area may be at most 2^pointerWidth bytes.
        if (outputs.size() > (1u << p.pointerWidth))
            fail("output strings too large for the pointer width");
        std::vector<uint16_t> words = packBits(pointers, p.pointerWidth);

        // Length records.
        std::vector<uint32_t> pointerBase(p.maxKeyLength), keyBase(p.maxKeyLength);
        // starts[L-1] holds buckets+1 counts, so bucket b of length L spans
        // starts[b]..starts[b+1].
        std::vector<std::vector<uint32_t>> starts(p.maxKeyLength, std::vector<uint32_t>(size_t(buckets) + 1, 0));
        std::vector<uint8_t> keys;
        size_t i = 0;
        uint32_t maxRecord = 0;
        // Entries are sorted by length, so each pass consumes exactly the run of length L; a
        // length without entries keeps zero starts and the bases of the next run.
        for (int L = 1; L <= p.maxKeyLength; ++L) {
            pointerBase[size_t(L - 1)] = uint32_t(i);
            keyBase[size_t(L - 1)] = uint32_t(keys.size());
            size_t from = i;
            while (i < entries.size() && int(entries[i].key.size()) == L) {
                keys.insert(keys.end(), entries[i].packed.begin(), entries[i].packed.end());
                ++i;
            }
            if (i > from)
                for (int b = 0; b <= buckets; ++b) {
                    uint32_t n = 0;
                    // Counts the length-L entries in buckets below b: buckets 0, 0 and 2 out of
                    // three give starts 0, 2, 2, 3.
                    for (size_t j = from; j < i; ++j) n += entries[j].bucket < b;
                    starts[size_t(L - 1)][size_t(b)] = n;
                }
        }
        // Storage size code of a record field: 0 for one byte, 1 for two, 2 for four.
        auto widthCode = [](uint32_t maxValue) { return maxValue <= 0xFF ? 0 : maxValue <= 0xFFFF ? 1 : 2; };
        uint32_t maxPtrBase = 0, maxKeyBase = 0;
        for (auto v : pointerBase) maxPtrBase = std::max(maxPtrBase, v);
        for (auto v : keyBase) maxKeyBase = std::max(maxKeyBase, v);
        for (auto& s : starts)
            for (auto v : s) maxRecord = std::max(maxRecord, v);
        // The lookup counts the entries of one key length in 16 bits.
        if (maxRecord > 0x7FFF) fail("more than 32767 keys of one length");
        // The three codes share one header byte: pointer base in bits 0-1, key base in bits 2-3,
        // bucket starts in bits 4-5.
        const int wp = widthCode(maxPtrBase), wk = widthCode(maxKeyBase), wb = widthCode(maxRecord);
        if (member) {
            // A width of 0, or 32 and more, means the member's record sets no limit.
            auto over = [](uint32_t v, int bits) { return bits && bits < 32 && v >= (1u << bits); };
            if (buckets > p.buckets) fail("more buckets than the member's record holds");
            if (over(maxPtrBase, p.pointerBaseBits)) fail("pointer base too large for the member's record");
            if (over(maxKeyBase, p.keyBaseBits)) fail("key base too large for the member's record");
            if (over(maxRecord, p.startBits)) fail("bucket start too large for the member's record");
        }

        // put writes multi-byte values little-endian.
        std::vector<uint8_t> b = {'V', 'C', 'L', 'X', 2, 0};
        auto put = [&](uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
        };
        auto bytesOf = [](int code) { return code == 0 ? 1 : code == 1 ? 2 : 4; };
        put(p.maxKeyLength, 1);
        put(uint8_t(p.check), 1);
        put(p.keyWidth, 1);
        put(p.pointerWidth, 1);
        put(p.fieldCount, 1);
        // Every element of fieldSlot is written, not only the first fieldCount.
        for (uint8_t s : p.fieldSlot) put(s, 1);
        put(p.separator, 1);
        // Switch bits: lowShift 1, remap 2, lower 4, keyMiss 8.
        put(uint32_t(p.lowShift) | uint32_t(p.remap) << 1 | uint32_t(p.lower) << 2 | uint32_t(p.keyMiss) << 3, 1);
        put(p.terminalMark, 1);
        put(uint32_t(wp | wk << 2 | wb << 4), 1);
        put(uint32_t(buckets), 2);
        put(uint32_t(pairs.size()), 2);
        for (auto& pr : pairs) {
            b.push_back(pr.first);
            b.push_back(pr.second);
        }
        put(uint32_t(outputs.size()), 4);
        b.insert(b.end(), outputs.begin(), outputs.end());
        put(uint32_t(mapBase), 2);
        put(uint32_t(mapCount), 2);
        b.insert(b.end(), keyMap.begin(), keyMap.end());
        b.insert(b.end(), firstMap.begin(), firstMap.end());
        // Packed key size per length, by the same formula the entries use.
        for (int L = 1; L <= p.maxKeyLength; ++L) b.push_back(uint8_t((p.keyWidth * (L - 1) + 7) / 8));
        for (int L = 1; L <= p.maxKeyLength; ++L) {
            // Each length record holds the pointer base, the key base and its buckets+1 starts, at
            // the widths chosen above.
            put(pointerBase[size_t(L - 1)], bytesOf(wp));
            put(keyBase[size_t(L - 1)], bytesOf(wk));
            for (uint32_t v : starts[size_t(L - 1)]) put(v, bytesOf(wb));
        }
        put(uint32_t(keys.size()), 4);
        b.insert(b.end(), keys.begin(), keys.end());
        put(uint32_t(words.size()), 4);
        // The packBits words, two bytes each; their count includes the extra word packBits always
        // adds.
        for (uint16_t w : words) put(w, 2);
        return b;
    }
};

}  // namespace

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 't') out += '\t';
        else if (c == '\\') out += '\\';
        else if ((c == 'x' || c == 'X') && i + 2 < s.size()) {
            std::string hex = s.substr(i + 1, 2);
            char* end = nullptr;
            long v = std::strtol(hex.c_str(), &end, 16);
            // strtol stops at a non-hex character, which *end then shows.
            if (hex.size() != 2 || *end) fail("bad escape \\x" + hex);
            out += char(v);
            i += 2;
        } else fail(std::string("bad escape \\") + c);
    }
    return out;
}

// Splits at every sep and keeps empty pieces: a, tab, tab, b gives a, an empty piece and b, and an
// empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t n = s.find(sep, at);
        out.push_back(s.substr(at, n == std::string::npos ? std::string::npos : n - at));
        if (n == std::string::npos) return out;
        at = n + 1;
    }
}

// Splits at whitespace as operator>> does, so no word is empty.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Each round counts every adjacent pair across all texts in freq, indexed by first*256+second,
// takes the most frequent, replaces it left to right without overlap and uses up one free code;
// rounds end when the codes run out or no pair occurs twice. For texts abab and ab the pair ab
// counts 3 and becomes code X, giving XX and X; the next round counts X X once and stops. A run
// like aaa counts aa twice but becomes one code followed by a.
std::vector<PairCode> pairEncode(std::vector<std::vector<uint8_t>>& texts, const std::vector<uint8_t>& freeCodes) {
    std::vector<PairCode> out;
    // freq is all zero at the start of each round, because every pair counted is reset while seen
    // is scanned.
    std::vector<uint32_t> freq(65536);
    // Only the pairs the texts hold are counted, looked through and cleared:
    // the generators pack single entries by the thousand, where clearing and
    // searching every possible pair cost far more than the texts.
    std::vector<uint16_t> seen;
    for (uint8_t code : freeCodes) {
        seen.clear();
        for (auto& t : texts)
            for (size_t i = 0; i + 1 < t.size(); ++i)
                if (freq[size_t(t[i]) << 8 | t[i + 1]]++ == 0) seen.push_back(uint16_t(t[i] << 8 | t[i + 1]));
        // The most frequent pair, the lowest of equals.
        size_t best = 0;
        uint32_t most = 0;
        for (uint16_t p : seen) {
            // Ties go to the smaller value first*256+second.
            if (freq[p] > most || (freq[p] == most && p < best)) best = p, most = freq[p];
            freq[p] = 0;
        }
        // Also stops when no text has two codes, since most then stays 0.
        if (most < 2) break;
        const uint8_t a = uint8_t(best >> 8), b = uint8_t(best);
        out.push_back({code, a, b});
        for (auto& t : texts) {
            size_t w = 0;
            // Compacts in place: w never passes i, and a replaced pair advances i by two.
            for (size_t i = 0; i < t.size(); ++i) {
                if (i + 1 < t.size() && t[i] == a && t[i + 1] == b) {
                    t[w++] = code;
                    ++i;
                } else {
                    t[w++] = t[i];
                }
            }
            t.resize(w);
        }
    }
    return out;
}

// Writes the low width bits of each value, most significant first, into one continuous bit string;
// values 3 and 1 at width 5 give the bits 00011 00001, the word 0x1840, followed by the extra zero
// word the size formula always adds.
std::vector<uint16_t> packBits(const std::vector<uint32_t>& values, int width) {
    std::vector<uint16_t> words((values.size() * size_t(width) + 15) / 16 + 1, 0);
    size_t bit = 0;
    for (uint32_t v : values)
        for (int b = width - 1; b >= 0; --b, ++bit)
            if ((v >> b) & 1) words[bit / 16] |= uint16_t(0x8000 >> (bit % 16));
    return words;
}

size_t readSource(const std::string& text, const std::function<void(const std::string&, size_t)>& entry,
                const std::function<void(const std::vector<std::string>&, size_t)>& directive) {
    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            // Strips a carriage return so files with CRLF endings read the same.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Any tab makes the line an entry, so a statement or comment must not contain one.
            if (line.find('\t') != std::string::npos) {
                entry(line, lineNo);
                continue;
            }
            std::vector<std::string> w = words(line);
            // Any first word starting with # is a comment, so #note works as well as # note.
            if (w.empty() || w[0][0] == '#') continue;
            directive(w, lineNo);
        }
    } catch (const std::runtime_error& e) {
        // Error derives from runtime_error, so failures from both callbacks get the line number;
        // the rethrown exception is a plain runtime_error.
        throw std::runtime_error("line " + std::to_string(lineNo) + ": " + e.what());
    }
    return lineNo;
}

// Reads the whole source into a Packer, then writes; a failure in write belongs to no single
// source line and is reported at the last line number.
Result pack(const std::string& text) {
    Result res;
    Packer pk;
    try {
        const size_t lines = readSource(
            text, [&](const std::string& line, size_t) { pk.entry(line); },
            [&](const std::vector<std::string>& w, size_t) { pk.directive(w); });
        try {
            res.bytes = pk.write();
        } catch (const Error& e) {
            throw std::runtime_error("line " + std::to_string(lines) + ": " + e.what());
        }
        // Set only once write has returned its bytes.
        res.ok = true;
    } catch (const std::runtime_error& e) {
        res.error = e.what();
    }
    return res;
}

// Returns 0 after help or a written file, 2 for a usage error, and 1 when the input can't be read,
// packing fails or the output can't be written.
int packerMain(int argc, char** argv, const char* tool, const char* ext, const char* what, const char* help,
               Result (*packFn)(const std::string&)) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::printf("usage: %s [-o OUTPUT] INPUT\n  Writes the %s (default: INPUT with %s).\n\n%s", tool, what, ext,
                        help);
            return 0;
        }
        // -o without a following argument, a second input, or any other dash argument is a usage
        // error.
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (input.empty() && !a.empty() && a[0] != '-') input = a;
        else {
            std::fprintf(stderr, "usage: %s [-o OUTPUT] INPUT\n", tool);
            return 2;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: %s [-o OUTPUT] INPUT\n", tool);
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    Result r = packFn(text.str());
    if (!r.ok) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), r.error.c_str());
        return 1;
    }
    if (output.empty()) {
        size_t dot = input.rfind('.');
        // The default output drops the text after the last dot and appends ext: words.txt with
        // .vclx gives words.vclx.
        output = (dot == std::string::npos ? input : input.substr(0, dot)) + ext;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
    out.close();
    // Checked after close, so a failed flush also counts as a write failure.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vclexpack
