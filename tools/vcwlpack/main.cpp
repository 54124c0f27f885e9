// vcwlpack: packs a plain word list into the read-only list form that the
// text preprocessor searches in place, and writes it as C++ source.
//
//   vcwlpack --kind abbrev|charnames --name SYMBOL --out FILE.cpp [options] LIST
//
// Options: --max-key N (longest key the lookup accepts; default the longest
// key of the list), --code-bits N (default the fewest that hold the codes),
// --count-bytes 1|2 (default 1), --offset-bits N (names, default 10),
// --plain-mark N (names: first byte of a plain character's pair entry,
// default 32).
//
// An abbreviation list has one key per line. A character-name list has a
// decimal character code, blanks, and the name on each line. Lines starting
// with '#' are comments; \xHH and \\ escape bytes in keys and names. The
// packed tables are checked by looking every entry up before they are written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "preproc/tpp_wordlist.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Settings from the command line; a zero maxKey or codeBits means pack() derives the value from
// the list itself.
struct Options {
    std::string kind, name, out, input;
    int maxKey = 0, codeBits = 0, countBytes = 1, offsetBits = 10, plainMark = 0x20;
};

// Every error ends the run with status 1, so no later step ever sees a half-built list or table.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "vcwlpack: %s\n", msg.c_str());
    std::exit(1);
}

Bytes unescape(const std::string& s, int line) {
    Bytes out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(static_cast<uint8_t>(s[i]));
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (i + 3 < s.size() && s[i + 1] == 'x' && isxdigit((unsigned char)s[i + 2]) &&
                   isxdigit((unsigned char)s[i + 3])) {
            out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            fail("line " + std::to_string(line) + ": bad escape");
        }
    }
    return out;
}

// For a character-name list the key is the decimal code as written (e.g. "65"), not the byte it
// names; abbreviation entries leave name empty.
struct Entry {
    Bytes key;
    Bytes name;
};

// Reads the list in binary so a CR of a CR LF line end is stripped here by hand; each kept line
// becomes one Entry, in file order.
std::vector<Entry> readList(const Options& o) {
    std::ifstream in(o.input, std::ios::binary);
    if (!in) fail("cannot read " + o.input);
    std::vector<Entry> list;
    std::set<std::string> seen;  // text keys, as below
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // Trailing blanks go before the comment and empty tests, so a line of only spaces is
        // skipped and an abbreviation key cannot end in a blank.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        Entry e;
        if (o.kind == "abbrev") {
            if (line.find_first_of(" \t") != std::string::npos)
                fail("line " + std::to_string(no) + ": a key holds no blank");
            e.key = unescape(line, no);
        } else {
            size_t sp = line.find_first_of(" \t");
            std::string code = line.substr(0, sp);
            // At most three digits and no sign, so stoi cannot overflow; "256" and "" are refused,
            // while "065" is a key distinct from "65".
            if (code.empty() || code.size() > 3 ||
                code.find_first_not_of("0123456789") != std::string::npos || std::stoi(code) > 255)
                fail("line " + std::to_string(no) + ": bad character code");
            e.key = Bytes(code.begin(), code.end());
            if (sp != std::string::npos) {
                size_t start = line.find_first_not_of(" \t", sp);
                if (start != std::string::npos) e.name = unescape(line.substr(start), no);
            }
            for (uint8_t b : e.name)
                if (b == 0 || b == kTppNameEnd) fail("line " + std::to_string(no) + ": bad name byte");
            // A name must fit the lookup's work area of kTppWorkCodes bytes; the end byte and NUL
            // cannot occur inside a name.
            if (e.name.size() > static_cast<size_t>(kTppWorkCodes))
                fail("line " + std::to_string(no) + ": name too long");
        }
        // Blanks, control bytes and 0xFF are refused in every key, including bytes produced by
        // \xHH.
        for (uint8_t b : e.key)
            if (b <= 0x20 || b == 0xFF) fail("line " + std::to_string(no) + ": bad key byte");
        // Keys are compared as strings, so two lines spelling the same bytes through different
        // escapes still count as duplicates.
        if (!seen.insert(std::string(e.key.begin(), e.key.end())).second) fail("line " + std::to_string(no) + ": duplicate key");
        list.push_back(std::move(e));
    }
    if (list.empty()) fail("empty list");
    return list;
}

// Pair-encodes the names: frequent byte pairs get the bytes no name uses.
struct NameCoder {
    // One entry per distinct name; run() rewrites them in place into their coded form.
    std::vector<Bytes> seqs;
    // Two bytes per code: code b expands to pairs[2b], pairs[2b+1].
    uint8_t pairs[512] = {};

    // Greedy pair replacement: each round takes the most frequent adjacent pair and gives it the
    // lowest free code, until no pair occurs twice or the free codes run out. E.g. names "AB" and
    // "ABC": (A,B) occurs twice and becomes X, giving "X" and "XC"; then (X,C) occurs once and the
    // loop stops.
    void run(uint8_t plainMark) {
        std::set<uint8_t> used;
        for (auto& s : seqs) used.insert(s.begin(), s.end());
        std::vector<uint8_t> freeCodes;
        // Free codes are collected from 255 down, so back() hands out the smallest free byte
        // first; the end byte and the plain mark are never used as codes.
        for (int b = 255; b >= 1; --b)
            if (b != kTppNameEnd && b != plainMark && !used.count(static_cast<uint8_t>(b)))
                freeCodes.push_back(static_cast<uint8_t>(b));
        // Default entries: every byte b maps to (plainMark, b), so a byte with no pair of its own
        // still decodes to itself.
        for (int b = 0; b < 256; ++b) {
            pairs[2 * b] = plainMark;
            pairs[2 * b + 1] = static_cast<uint8_t>(b);
        }
        while (!freeCodes.empty()) {
            std::map<std::pair<uint8_t, uint8_t>, int> count;
            for (auto& s : seqs)
                for (size_t i = 0; i + 1 < s.size(); ++i)
                    if (s[i] != plainMark) ++count[{s[i], s[i + 1]}];
            std::pair<uint8_t, uint8_t> best{};
            // The strict > keeps the first pair in map order on ties, so the result is the same on
            // every run.
            int bestN = 1;
            for (auto& [p, n] : count)
                if (n > bestN) best = p, bestN = n;
            if (bestN < 2) break;
            // A new code may merge an earlier code, so decoding can nest.
            uint8_t code = freeCodes.back();
            freeCodes.pop_back();
            pairs[2 * code] = best.first;
            pairs[2 * code + 1] = best.second;
            // Replacement runs left to right and does not overlap: "AAA" with pair (A,A) becomes
            // code then A.
            for (auto& s : seqs) {
                Bytes r;
                for (size_t i = 0; i < s.size(); ++i) {
                    if (i + 1 < s.size() && s[i] == best.first && s[i + 1] == best.second) {
                        r.push_back(code);
                        ++i;
                    } else {
                        r.push_back(s[i]);
                    }
                }
                s.swap(r);
            }
        }
    }
};

// Owns every table the TppWordList in list points to; list is valid only while this object lives
// and its vectors are not resized.
struct Packed {
    TppWordList list{};
    // 0xFF in first and code marks a byte that begins no key or appears in no key's tail.
    Bytes first = Bytes(256, 0xFF), code = Bytes(256, 0xFF), sizes, records, keys, names;
    std::vector<uint16_t> offsets;
    Bytes pairs = Bytes(512, 0);
    // Element L-1 holds the entries of key length L, in the order their packed keys are stored.
    std::vector<std::vector<const Entry*>> byLength;  // block order
};

// ORs the low `bits` bits of v into key, most significant first, starting at bit position bit, and
// returns the next position; key must start zeroed. E.g. bits 3, v 5 at bit 0 sets key[0] to 0xA0.
int packedBit(Bytes& key, int bit, int v, int bits) {
    for (int b = bits - 1; b >= 0; --b, ++bit)
        if ((v >> b) & 1) key[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return bit;
}

// A key is stored as its group (the first byte) plus the codes of its other bytes, packed; blocks
// by length, groups within a block, and ascending packed bytes within a group give the lookup a
// fixed order to search in.
void pack(const Options& o, const std::vector<Entry>& entries, Packed& p) {
    const bool names = o.kind == "charnames";
    size_t longest = 0;
    std::set<uint8_t> firsts, rest;
    for (auto& e : entries) {
        longest = std::max(longest, e.key.size());
        firsts.insert(e.key[0]);
        rest.insert(e.key.begin() + 1, e.key.end());
    }
    int maxKey = o.maxKey ? o.maxKey : static_cast<int>(longest);
    if (maxKey < static_cast<int>(longest) || maxKey > 255) fail("--max-key is below the longest key");
    // At most 254 groups, so no group index reaches 0xFF, which marks an unused first byte.
    if (firsts.size() > 254) fail("too many first characters");
    int g = 0;
    // Groups and codes are numbered in ascending byte order.
    for (uint8_t c : firsts) p.first[c] = static_cast<uint8_t>(g++);
    int c = 0;
    for (uint8_t ch : rest) p.code[ch] = static_cast<uint8_t>(c++);
    int bits = o.codeBits;
    // Fewest bits that hold c codes, at least 1: c = 5 gives 3 bits; c = 0 (only one-byte keys)
    // gives 1.
    if (!bits) {
        bits = 1;
        while ((1 << bits) < c) ++bits;
    }
    // With 8 bits at most 255 codes, so no code equals the 0xFF of an unmapped byte.
    if (bits < 1 || bits > 8 || c > (1 << bits) || (bits == 8 && c > 255))
        fail("the codes do not fit the code width");
    if (o.countBytes != 1 && o.countBytes != 2) fail("--count-bytes is 1 or 2");
    const int groups = static_cast<int>(firsts.size());
    const int countsAt = names ? 2 : 4;
    // Record: the entry count before this length and the byte offset of its keys (one byte each
    // for names, two little-endian for abbreviations), then groups+1 counts, padded to even. E.g.
    // abbreviations, 26 groups, 1-byte counts: 4 + 27 = 31, rounded to 32.
    int recordSize = countsAt + (groups + 1) * o.countBytes;
    recordSize += recordSize & 1;
    if (recordSize > 255) fail("group records too large");

    // The first byte is left out, being implied by the group; a one-byte key packs to zero bytes.
    auto keyOf = [&](const Entry& e) {
        size_t size = ((e.key.size() - 1) * bits + 7) / 8;
        Bytes k(size, 0);
        int bit = 0;
        for (size_t i = 1; i < e.key.size(); ++i) bit = packedBit(k, bit, p.code[e.key[i]], bits);
        return k;
    };

    p.byLength.resize(maxKey);
    p.sizes.resize(maxKey);
    p.records.assign(static_cast<size_t>(maxKey) * recordSize, 0);
    uint32_t shorter = 0;
    for (int len = 1; len <= maxKey; ++len) {
        auto& block = p.byLength[len - 1];
        for (auto& e : entries)
            if (static_cast<int>(e.key.size()) == len) block.push_back(&e);
        // All keys of one block pack to the same size, so byte-wise vector comparison orders them
        // as the packed keys.
        std::sort(block.begin(), block.end(), [&](const Entry* a, const Entry* b) {
            if (p.first[a->key[0]] != p.first[b->key[0]]) return p.first[a->key[0]] < p.first[b->key[0]];
            return keyOf(*a) < keyOf(*b);
        });
        size_t size = ((len - 1) * bits + 7) / 8;
        if (size > static_cast<size_t>(kTppWorkKeyBytes)) fail("keys too long for the work record");
        p.sizes[len - 1] = static_cast<uint8_t>(size);
        uint8_t* rec = &p.records[static_cast<size_t>(len - 1) * recordSize];
        // Offset in bytes of this block's first key within the concatenated keys.
        size_t offset = p.keys.size();
        if (names) {
            if (shorter > 255 || offset > 255) fail("name list too large for its records");
            rec[0] = static_cast<uint8_t>(shorter);
            rec[1] = static_cast<uint8_t>(offset);
        } else {
            if (shorter > 0xFFFF || offset > 0xFFFF) fail("list too large for its records");
            rec[0] = shorter & 0xFF;
            rec[1] = shorter >> 8;
            rec[2] = offset & 0xFF;
            rec[3] = static_cast<uint8_t>(offset >> 8);
        }
        if (block.size() > (o.countBytes == 1 ? 255u : 65535u))
            fail("too many keys of length " + std::to_string(len) + " for the count width");
        size_t k = 0;
        // Count gi is the number of block entries in groups below gi, so group gi spans [count gi,
        // count gi+1) and the last count is the block size. E.g. groups 0,0,2 in a 3-group list:
        // counts 0, 2, 2, 3.
        for (int gi = 0; gi <= groups; ++gi) {
            while (k < block.size() && p.first[block[k]->key[0]] < gi) ++k;
            uint8_t* at = rec + countsAt + gi * o.countBytes;
            at[0] = k & 0xFF;
            if (o.countBytes == 2) at[1] = static_cast<uint8_t>(k >> 8);
        }
        for (auto* e : block) {
            Bytes key = keyOf(*e);
            p.keys.insert(p.keys.end(), key.begin(), key.end());
        }
        // Entries are thus numbered over all blocks in order, the numbering nameOf follows.
        shorter += static_cast<uint32_t>(block.size());
    }

    if (names) {
        if (o.offsetBits < 1 || o.offsetBits > 16) fail("--offset-bits is 1..16");
        // Names shared by several codes are stored once.
        std::map<std::string, size_t> unique;  // text keys: GCC 12 misreads vector comparison at -O2
        NameCoder coder;
        std::vector<size_t> nameOf;
        for (auto& block : p.byLength)
            for (auto* e : block) {
                // Each distinct name goes to the coder once; nameOf maps every entry, in block
                // order, to its name's index.
                auto [it, added] = unique.emplace(std::string(e->name.begin(), e->name.end()), coder.seqs.size());
                if (added) coder.seqs.push_back(e->name);
                nameOf.push_back(it->second);
            }
        coder.run(static_cast<uint8_t>(o.plainMark));
        std::vector<uint32_t> start;
        // Each coded name is followed by kTppNameEnd; start holds where each begins.
        for (auto& s : coder.seqs) {
            start.push_back(static_cast<uint32_t>(p.names.size()));
            p.names.insert(p.names.end(), s.begin(), s.end());
            p.names.push_back(kTppNameEnd);
        }
        // One offsetBits-wide offset per entry, most significant bit first, in 16-bit words: 100
        // entries at 10 bits take 1000 bits, so 63 words.
        size_t words = (nameOf.size() * o.offsetBits + 15) / 16;
        p.offsets.assign(words, 0);
        size_t bit = 0;
        for (size_t i : nameOf) {
            uint32_t off = start[i];
            // An offset must fit the width, so the coded names' starts bound the usable table
            // size.
            if (off >> o.offsetBits)
                fail("names too large for " + std::to_string(o.offsetBits) + "-bit offsets (" +
                     std::to_string(p.names.size()) + " bytes)");
            for (int b = o.offsetBits - 1; b >= 0; --b, ++bit)
                if ((off >> b) & 1) p.offsets[bit / 16] |= static_cast<uint16_t>(0x8000u >> (bit % 16));
        }
        std::memcpy(p.pairs.data(), coder.pairs, 512);
    }

    // The list gets pointers into p's vectors; the header fields each must fit a byte, which the
    // checks above ensure.
    TppWordList& l = p.list;
    l.kind = names ? kTppCharNameList : kTppAbbrevList;
    l.maxKeyLen = static_cast<uint8_t>(maxKey);
    l.codeBits = static_cast<uint8_t>(bits);
    l.groups = static_cast<uint8_t>(groups);
    l.countBytes = static_cast<uint8_t>(o.countBytes);
    l.recordSize = static_cast<uint8_t>(recordSize);
    l.nameOffsetBits = names ? static_cast<uint8_t>(o.offsetBits) : 0;
    l.plainMark = names ? static_cast<uint8_t>(o.plainMark) : 0;
    l.firstMap = p.first.data();
    l.codeMap = p.code.data();
    l.keySizes = p.sizes.data();
    l.records = p.records.data();
    l.keys = p.keys.data();
    l.keysSize = static_cast<uint32_t>(p.keys.size());
    if (names) {
        l.nameOffsets = p.offsets.data();
        l.nameOffsetWords = static_cast<uint32_t>(p.offsets.size());
        l.pairs = p.pairs.data();
        l.names = p.names.data();
        l.namesSize = static_cast<uint32_t>(p.names.size());
    }
}

// Looks every entry up through the same lookup functions the preprocessor uses; any miss stops the
// run before anything is written.
void verify(const Options& o, const std::vector<Entry>& entries, const Packed& p) {
    for (auto& e : entries) {
        TppWordWork work{};
        // Room for the longest name, and for a key of any length the list allows.
        std::vector<char> text(std::max<size_t>(128, e.key.size() + 1), 0);
        std::memcpy(text.data(), e.key.data(), e.key.size());
        work.text = text.data();
        uint16_t last = static_cast<uint16_t>(e.key.size());
        bool ok;
        if (o.kind == "abbrev") {
            ok = TppAbbrevLookup(p.list, work, 1, last);
        } else {
            ok = TppCharNameLookup(p.list, work, 1, last, static_cast<uint32_t>(text.size()));
            // A found name is expected in the first `last` bytes of text; an entry with no name
            // must give "~".
            Bytes want = e.name.empty() ? Bytes{'~'} : e.name;
            ok = ok && Bytes(text.data(), text.data() + last) == want;
        }
        if (!ok) fail("packed list fails its own entry " + std::string(e.key.begin(), e.key.end()));
    }
}

// Emits a const array of at least one element, since a zero-length array is not valid C++; unary +
// prints bytes as numbers, 16 to a line.
template <class T>
void array(std::ostream& os, const char* type, const char* name, const std::vector<T>& v) {
    os << "const " << type << " " << name << "[" << std::max<size_t>(v.size(), 1) << "] = {";
    for (size_t i = 0; i < v.size(); ++i) os << (i % 16 ? " " : "\n    ") << +v[i] << ",";
    if (v.empty()) os << "0";
    os << "\n};\n";
}

// Emits the tables in an unnamed namespace and the list as an aggregate in TppWordList's field
// order; an abbreviation list gets nulls and zero sizes for the name tables.
void write(const Options& o, const Packed& p) {
    std::ostringstream os;
    const TppWordList& l = p.list;
    const bool names = l.kind == kTppCharNameList;
    os << "// Generated by vcwlpack; edit the source list, not this file.\n"
       << "#include \"preproc/tpp_wordlist.h\"\n\nnamespace {\n\n";
    array(os, "uint8_t", "kFirst", p.first);
    array(os, "uint8_t", "kCode", p.code);
    array(os, "uint8_t", "kSizes", p.sizes);
    array(os, "uint8_t", "kRecords", p.records);
    array(os, "uint8_t", "kKeys", p.keys);
    if (names) {
        array(os, "uint16_t", "kOffsets", p.offsets);
        array(os, "uint8_t", "kPairs", p.pairs);
        array(os, "uint8_t", "kNames", p.names);
    }
    os << "\n}  // namespace\n\nextern const TppWordList " << o.name << ";\n"
       << "const TppWordList " << o.name << " = {\n    "
       << +l.kind << ", " << +l.maxKeyLen << ", " << +l.codeBits << ", " << +l.groups << ", "
       << +l.countBytes << ", " << +l.recordSize << ", " << +l.nameOffsetBits << ", "
       << +l.plainMark << ",\n    kFirst, kCode, kSizes, kRecords, kKeys, " << p.keys.size() << ",\n    ";
    if (names)
        os << "kOffsets, " << p.offsets.size() << ", kPairs, kNames, " << p.names.size() << ",\n";
    else
        os << "nullptr, 0, nullptr, nullptr, 0,\n";
    os << "};\n";
    // The source goes to a temporary file first, so the output name only ever holds a complete
    // file.
    std::string tmp = o.out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << os.str();
        if (!f) fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), o.out.c_str()) != 0) fail("cannot write " + o.out);
}

}  // namespace

// The order matters: verify() needs the packed list, and write() runs only once every entry has
// been found again.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        auto number = [&]() {
            std::string v = value();
            // At most five digits keeps stoi within int; values like --plain-mark are
            // range-checked afterwards.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 5)
                fail(a + " needs a number");
            return std::stoi(v);
        };
        if (a == "--kind") o.kind = value();
        else if (a == "--name") o.name = value();
        else if (a == "--out") o.out = value();
        else if (a == "--max-key") o.maxKey = number();
        else if (a == "--code-bits") o.codeBits = number();
        else if (a == "--count-bytes") o.countBytes = number();
        else if (a == "--offset-bits") o.offsetBits = number();
        else if (a == "--plain-mark") o.plainMark = number();
        else if (!a.empty() && a[0] != '-' && o.input.empty()) o.input = a;
        else fail("unknown argument " + a);
    }
    if ((o.kind != "abbrev" && o.kind != "charnames") || o.name.empty() || o.out.empty() ||
        o.input.empty())
        fail("usage: vcwlpack --kind abbrev|charnames --name SYMBOL --out FILE.cpp [options] LIST");
    if (o.plainMark > 255) fail("--plain-mark is a byte");
    // Character codes have at most three digits, so a name list defaults to keys of three bytes.
    if (o.kind == "charnames" && o.maxKey == 0) o.maxKey = 3;
    std::vector<Entry> entries = readList(o);
    Packed p;
    pack(o, entries, p);
    verify(o, entries, p);
    write(o, p);
    return 0;
}
