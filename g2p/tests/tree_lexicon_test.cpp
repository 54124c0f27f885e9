/*
 * Tests the packed tree lexicons for four members: each loads a packed .vctl file, is checked
 * against the entries of its .vtl source list, and must give the same answers however searches are
 * ordered or interleaved. The `lookup` helper puts a key into a slot rig and calls a member's
 * lookup function; `expectAllFound` then checks every field in its slot. Other tests cover misses
 * that must leave the slots untouched, packer error messages, random lists packed and read back,
 * and damaged files. Damaged files must either be refused by `load` or still answer lookups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "g2p/tree_lexicon.h"
#include "lexpack.h"
#include "slots_rig.h"
#include "treepack.h"

namespace {

// Reads a whole file as bytes. A missing file is reported as a test failure but the test goes on
// with an empty vector, which `load` then refuses.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(bool(in)) << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `load` returns an empty string on success and an error message otherwise; the message is
// reported with the fixture name, and the object is returned either way.
std::unique_ptr<G2pTreeLexicon> loadTree(const std::string& name) {
    auto t = std::make_unique<G2pTreeLexicon>();
    EXPECT_EQ(t->load(readBytes(std::string(LEX_DIR) + "/" + name + ".vctl")), "") << name;
    return t;
}

// One line of a source list: the unescaped key and its output fields, in column order.
struct Entry {
    std::string key;
    std::vector<std::string> fields;
};

// The entries of a source list, as the packer reads them.
std::vector<Entry> sourceEntries(const std::string& text) {
    std::vector<Entry> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lines without a tab, such as the `member` header, are not entries.
        if (line.find('\t') == std::string::npos) continue;
        auto cols = vclexpack::split(line, '\t');
        // The first column is the key; every further column is one output field, unescaped as the
        // packer does it.
        Entry e{vclexpack::unescape(cols[0]), {}};
        for (size_t i = 1; i < cols.size(); ++i) e.fields.push_back(vclexpack::unescape(cols[i]));
        out.push_back(e);
    }
    return out;
}

std::string sourceText(const std::string& name) {
    auto b = readBytes(std::string(TREE_SRC_DIR) + "/" + name + ".vtl");
    return std::string(b.begin(), b.end());
}

using Slots = LexSlots;

using TreeLookup = int (*)(const G2pTreeLexicon&, G2pWorkTracks*, int16_t*, int16_t*);

// Looks the key up from position 1; the new last position or 0 on a miss.
int lookup(TreeLookup fn, const G2pTreeLexicon& t, Slots& s, const std::string& key) {
    // The key goes into slot buffer 1 and also into buffer 0. After a hit, buffer 0 must hold the
    // key padded to the new last position.
    std::copy(key.begin(), key.end(), s.buf[1].begin());
    std::copy(key.begin(), key.end(), s.buf[0].begin());
    // Positions count from 1, so `last` is the key length; a hit moves `last` to the end of the
    // longest text written.
    int16_t first = 1, last = int16_t(key.size());
    int hit = fn(t, &s.w, &first, &last);
    // A lookup never moves `first`, and a miss must leave `last` where it was.
    EXPECT_EQ(first, 1);
    if (!hit) {
        EXPECT_EQ(last, int16_t(key.size()));
    }
    return hit ? last : 0;
}

// Pads with '~' up to n characters; n must be at least the length of s.
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), '~'); }

// Every entry found with its fields in the member's slots.
void expectAllFound(TreeLookup fn, const G2pTreeLexicon& t, const std::vector<Entry>& entries) {
    const G2pTreeParams& P = t.params;
    for (const Entry& e : entries) {
        Slots s;
        std::vector<std::string> f = e.fields;
        // Resizing to the member's field count makes missing fields empty, so they are expected as
        // all '~'.
        f.resize(P.fieldCount);
        size_t end = e.key.size();
        // The expected end is the longest of the key and its fields. For example, key "3m" (2)
        // with field "tre'Em" (6) gives 6.
        for (auto& x : f) end = std::max(end, x.size());
        ASSERT_EQ(lookup(fn, t, s, e.key), int(end)) << e.key;
        for (int k = 0; k < P.fieldCount; ++k)
            EXPECT_EQ(s.get(P.fieldSlot[k], int(end)), padded(f[size_t(k)], end)) << e.key << " field " << k;
        // Slot 0 holds the key itself, padded to the same end.
        EXPECT_EQ(s.get(0, int(end)), padded(e.key, end)) << e.key;
    }
}

struct Member {
    const char* name;
    TreeLookup fn;
};
// Each fixture name paired with the lookup function of its member; every test that loops over
// members uses this table.
const Member kMembers[] = {{"sws3", G2pSwsLex3Lookup},
                           {"sws8", G2pSwsLex8Lookup},
                           {"sws9", G2pSwsLex9Lookup},
                           {"ged5", G2pGedLex5Lookup}};

// True when the entry's output begins with a byte in the parameters' reference range; false also
// when no output pointer can be got for entry e.
bool startsWithRef(const G2pTreeLexicon& t, uint32_t e) {
    uint32_t p;
    return G2pTreeEntryPointer(t, e, &p) && t.outputs[p] >= t.params.refFirst && t.outputs[p] <= t.params.refLast;
}

}  // namespace

TEST(TreeLexicon, FixturesFindEveryKeyWithItsFields) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        auto t = loadTree(m.name);
        auto entries = sourceEntries(sourceText(m.name));
        // A fixture needs at least 30 entries for the check to mean something, and the loaded
        // entry count must equal the source count.
        ASSERT_GE(entries.size(), 30u);
        EXPECT_EQ(t->entryCount, entries.size());
        expectAllFound(m.fn, *t, entries);
    }
}

TEST(TreeLexicon, SwedishExamples) {
    auto t = loadTree("sws3");
    Slots s;
    // The 15-letter key ends at 22 because its first field is 22 characters long.
    ASSERT_EQ(lookup(G2pSwsLex3Lookup, *t, s, "reservoarpennan"), 22);
    EXPECT_EQ(s.get(1, 22), "rE-sEr-vO-2'ar-`pE-nAn");
    EXPECT_EQ(s.get(2, 22), std::string(22, '~'));  // empty second field
    Slots m;
    ASSERT_EQ(lookup(G2pSwsLex3Lookup, *t, m, "3m"), 6);
    EXPECT_EQ(m.get(1, 6), "tre'Em");
    // Its stored text takes its first characters from the entry after it.
    const int32_t e = G2pTreeSearch(*t, reinterpret_cast<const uint8_t*>("3m"), 2);
    // `G2pTreeSearch` gives the entry index, or a negative value when the key is absent.
    ASSERT_GE(e, 0);
    EXPECT_TRUE(startsWithRef(*t, uint32_t(e)));
    Slots x;
    ASSERT_EQ(lookup(G2pSwsLex3Lookup, *t, x, "7-eleven"), 16);
    EXPECT_EQ(x.get(1, 16), "sE-vEn-E-'lE-vEn");
}

TEST(TreeLexicon, ReferenceChainsAreResolvedWhole) {
    // An entry whose text refers to the next one, which refers onward.
    auto t = loadTree("sws3");
    int chains = 0;
    for (const Entry& e : sourceEntries(sourceText("sws3"))) {
        const int32_t i = G2pTreeSearch(*t, reinterpret_cast<const uint8_t*>(e.key.data()), int(e.key.size()));
        ASSERT_GE(i, 0) << e.key;
        // Only entries where both this entry and the next start with a reference are checked, so
        // each case is a chain at least two links long.
        if (!startsWithRef(*t, uint32_t(i)) || !startsWithRef(*t, uint32_t(i + 1))) continue;
        ++chains;
        uint8_t out[kG2pExpansionSize];
        // `G2pTreeEntryText` writes the fully resolved text and returns its length; a negative
        // result is treated as empty below.
        const int n = G2pTreeEntryText(*t, uint32_t(i), out, kG2pExpansionSize);
        std::string want = e.fields[0];
        // The resolved text joins the two fields with '&', the separator that the packer refuses
        // inside a field.
        if (e.fields.size() > 1) want += "&" + e.fields[1];
        EXPECT_EQ(std::string(out, out + std::max(n, 0)), want) << e.key;
    }
    EXPECT_GT(chains, 0);
}

TEST(TreeLexicon, Misses) {
    auto sws = loadTree("sws3");
    auto ged = loadTree("ged5");
    struct Case {
        const G2pTreeLexicon* t;
        TreeLookup fn;
        std::string key;
        const char* why;
    };
    const Case cases[] = {
        {sws.get(), G2pSwsLex3Lookup, std::string(29, 'a'), "longer than 28"},
        {sws.get(), G2pSwsLex3Lookup, "bil en", "blank"},
        {sws.get(), G2pSwsLex3Lookup, std::string("bil\xFF", 4), "byte 255"},
        {sws.get(), G2pSwsLex3Lookup, "pennan", "first class absent (p only inside keys)"},
        {sws.get(), G2pSwsLex3Lookup, "Qa", "symbol without a class"},
        {sws.get(), G2pSwsLex3Lookup, "reservoar", "proper prefix ending inside a chain"},
        {sws.get(), G2pSwsLex3Lookup, "h", "proper prefix at a branch without end child"},
        {sws.get(), G2pSwsLex3Lookup, "bilarna", "stored key plus more"},
        {ged.get(), G2pGedLex5Lookup, std::string(30, 'a'), "longer than 29"},
        {ged.get(), G2pGedLex5Lookup, std::string("ab\x0E", 3), "code below 15"},
        {ged.get(), G2pGedLex5Lookup, std::string("ab\xEE", 3), "code above 237"},
        {ged.get(), G2pGedLex5Lookup, "hausm", "proper prefix ending inside a chain"},
    };
    for (const Case& c : cases) {
        Slots s;
        // Snapshot of every slot buffer before the lookup.
        const std::vector<std::vector<uint8_t>> before = s.buf;
        EXPECT_EQ(lookup(c.fn, *c.t, s, c.key), 0) << c.why;
        // The helper itself writes the key into buffers 0 and 1, so those are restored from the
        // snapshot; the comparison then checks that a miss wrote nothing anywhere else.
        std::copy(before[0].begin(), before[0].end(), s.buf[0].begin());
        std::copy(before[1].begin(), before[1].end(), s.buf[1].begin());
        EXPECT_EQ(s.buf, before) << c.why;
    }
}

TEST(TreeLexicon, GermanKeysAndOutputs) {
    auto t = loadTree("ged5");
    Slots s;
    // The end is 5, taken from the five-character first field, not from the four-letter key.
    ASSERT_EQ(lookup(G2pGedLex5Lookup, *t, s, "HAUS"), 5);  // keys compare lowered
    EXPECT_EQ(s.get(1, 5), "hahUs");
    // The second field "N" is padded to the common end.
    EXPECT_EQ(s.get(2, 5), "N~~~~");
    // A key code of 0..32 is looked up as that code plus 223; output codes
    // stored as 238..255 come back as 15..32.
    Slots c;
    // Code 0x1F (31) is looked up as 254 and yields a three-character output.
    ASSERT_EQ(lookup(G2pGedLex5Lookup, *t, c, "\x1F"), 3);
    EXPECT_EQ(c.get(1, 3), "\x10" "A\x1F");
    // ab, ac and ad are one branch whose children follow it inline as the
    // first, second and third node: the reader skips nodes to reach them.
    const G2pCodeTree& ref = t->tree[kG2pTreeRef];
    // Collects the values held by leaf-marked nodes of the reference code tree; both 2 and 3 must
    // occur.
    std::set<uint32_t> kinds;
    for (size_t i = 0; i < ref.one.size(); ++i)
        if (ref.one[i] == ref.leafMark) kinds.insert(ref.value[i]);
    EXPECT_TRUE(kinds.count(2) && kinds.count(3));
    // Skipping the first node must not mark the cursor bad and must land on a whole unit.
    G2pTreeCursor cur{t->params.firstNode};
    G2pTreeSkipNode(*t, cur);
    EXPECT_FALSE(cur.bad);
    EXPECT_EQ(cur.pos % t->params.unit, 0u);
}

// A search resumes from the steps it shares with the search before it. The
// splitter's order (every prefix of a word, the longest first), keys of two
// lexicons in turn and a lexicon loaded anew in the same place must all give
// what a search from the root gives.
TEST(TreeLexicon, SearchesInAnyOrderAgreeWithSearchesFromTheRoot) {
    auto sws = loadTree("sws3");
    auto ged = loadTree("ged5");
    // Search from the key bytes only; the result is an entry index or negative.
    auto search = [](const G2pTreeLexicon& t, const std::string& k) {
        return G2pTreeSearch(t, reinterpret_cast<const uint8_t*>(k.data()), int(k.size()));
    };
    struct Lex {
        const G2pTreeLexicon* t;
        const G2pTreeLexicon* other;
        std::vector<Entry> entries;
    } lexicons[] = {{sws.get(), ged.get(), sourceEntries(sourceText("sws3"))},
                    {ged.get(), sws.get(), sourceEntries(sourceText("ged5"))}};
    // From the root: a search in the other lexicon comes between any two.
    std::map<std::string, int32_t> root[2];
    for (int i = 0; i < 2; ++i)
        for (const Entry& e : lexicons[i].entries)
            for (size_t n = 1; n <= e.key.size(); ++n) {
                const std::string k = e.key.substr(0, n);
                // A search in the other lexicon before each root search keeps any state carried
                // over from the previous search from helping it.
                search(*lexicons[i].other, "a");
                root[i][k] = search(*lexicons[i].t, k);
            }
    for (int i = 0; i < 2; ++i) {
        int found = 0;
        for (const Entry& e : lexicons[i].entries)
            for (size_t n = e.key.size(); n >= 1; --n) {
                const std::string k = e.key.substr(0, n);
                const int32_t got = search(*lexicons[i].t, k);
                ASSERT_EQ(got, root[i][k]) << k;
                found += got >= 0;
            }
        // Every full key is found, and so are the prefixes that are themselves keys, so the count
        // is at least the number of entries.
        EXPECT_GE(found, int(lexicons[i].entries.size()));
    }
    // Keys of the two lexicons in turn, and a key with one symbol changed.
    for (size_t j = 0; j < std::min(lexicons[0].entries.size(), lexicons[1].entries.size()); ++j)
        for (int i = 0; i < 2; ++i) {
            const Lex& x = lexicons[i];
            const std::string k = x.entries[j].key;
            ASSERT_EQ(search(*x.t, k), root[i][k]) << k;
            std::string changed = k;
            // Swaps the last symbol between 'e' and 'a' to get a near miss that shares all but the
            // final step.
            changed.back() = changed.back() == 'e' ? 'a' : 'e';
            const int32_t got = search(*x.t, changed);
            search(*x.other, "a");
            // The same changed key, searched again after a search in the other lexicon, must give
            // the same result.
            ASSERT_EQ(got, search(*x.t, changed)) << changed;
        }
    // The same object loaded with the other lexicon.
    G2pTreeLexicon t;
    ASSERT_EQ(t.load(readBytes(std::string(LEX_DIR) + "/sws3.vctl")), "");
    const std::string k = lexicons[1].entries.front().key;
    // A search is made before reloading, so any state left from the old contents would show in the
    // next search.
    search(t, k);
    ASSERT_EQ(t.load(readBytes(std::string(LEX_DIR) + "/ged5.vctl")), "");
    EXPECT_EQ(search(t, k), root[1][k]) << k;
}

TEST(TreeLexicon, LookupsRefuseAnotherMembersFile) {
    auto t = loadTree("sws3");
    Slots s;
    // A file records its member; the lookup of another member returns 0 even for a key that is
    // present.
    EXPECT_EQ(lookup(G2pSwsLex8Lookup, *t, s, "bil"), 0);
    EXPECT_EQ(lookup(G2pGedLex5Lookup, *t, s, "bil"), 0);
    EXPECT_NE(lookup(G2pSwsLex3Lookup, *t, s, "bil"), 0);
}

TEST(TreePacker, ReportsErrors) {
    struct Case {
        std::string text;
        const char* error;
    };
    // Error messages count lines from 1, the `member` header included.
    const Case cases[] = {
        {"a\tb\n", "line 1: member first"},
        {"member SWS 4\n", "line 1: no tree lexicon SWS 4"},
        {"member SWS 3\nab\tx\nab\ty\n", "line 3: duplicate key"},
        {"member GED 5\nHaus\tx\nhaus\ty\n", "line 3: duplicate key"},
        {"member SWS 3\nab\tx{y\n", "line 2: output byte is a reference code"},
        {"member SWS 3\nab\tx&y\n", "line 2: a field holds the separator"},
        {"member SWS 9\nab\tx\ty\n", "line 2: too many fields"},
        {"member SWS 3\n" + std::string(29, 'a') + "\tx\n", "line 2: key longer than the member's maximum"},
        {"member SWS 3\na b\tx\n", "line 2: key symbol outside the member's span check"},
        {"member SWS 9\nab\t\n", "line 2: empty output"},
        {"member GED 5\nab\t5\n", "line 2: output byte is a reference code"},
        {"member SWS 3\n", "no entries"},
    };
    for (const Case& c : cases) {
        vctreepack::Result r = vctreepack::pack(c.text);
        // Every case must fail, with exactly the expected message.
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

namespace {

std::string randomWord(std::mt19937& rng, const std::string& alphabet, int maxLen) {
    // The word length is uniform in 1..maxLen, and each symbol is drawn uniformly from the
    // alphabet, which must not be empty.
    std::uniform_int_distribution<int> len(1, maxLen), pick(0, int(alphabet.size()) - 1);
    std::string w;
    for (int n = len(rng); n > 0; --n) w += alphabet[size_t(pick(rng))];
    return w;
}

}  // namespace

TEST(TreeLexicon, RandomListsRoundTrip) {
    struct Setup {
        const char* member;
        TreeLookup fn;
        std::string keyAlphabet, outAlphabet;
        int maxKey;
    };
    const Setup setups[] = {
        {"SWS 3", G2pSwsLex3Lookup, "abcdefghijklmnoprstuvy\x84\x86\x94-", "aeiouAEOU:-'`2ptkbdgmnlrs", 28},
        {"SWS 8", G2pSwsLex8Lookup, "abdeiklmnorst", "aeiouAEOU:-'`2ptkbdgmnlrs", 22},
        {"SWS 9", G2pSwsLex9Lookup, "aeilnrst", "aeiouAEOU:-'`2ptkbd", 19},
        {"GED 5", G2pGedLex5Lookup, "abcdeHIKLMNorstu\x10\x1f\xe4\xdf", "aeiouAEOU@-'ptkbdgmnl\x10\x1f", 29},
    };
    // A fixed seed makes each run draw the same lists.
    std::mt19937 rng(5454);
    for (const Setup& su : setups) {
        SCOPED_TRACE(su.member);
        for (int round = 0; round < 3; ++round) {
            // German keys compare lowered, so duplicates are detected on the lowered form, as the
            // packer does (see "Haus"/"haus").
            const bool german = std::string(su.member) == "GED 5";
            // SWS 9 holds only one field; the packer refuses a second.
            const bool twoFields = std::string(su.member) != "SWS 9";
            std::map<std::string, std::string> seen;  // normalised key -> key
            std::vector<Entry> entries;
            std::string text = std::string("member ") + su.member + "\n";
            std::uniform_int_distribution<int> count(1, 200);
            for (int n = count(rng); n > 0; --n) {
                // Round 0 keeps keys at most 4 long, so the keys share many prefixes and branches.
                std::string k = randomWord(rng, su.keyAlphabet, round == 0 ? 4 : su.maxKey);
                std::string norm = k;
                if (german)
                    for (char& ch : norm) ch = char(std::tolower(uint8_t(ch)));
                // Duplicate keys are skipped, since the packer rejects them.
                if (seen.count(norm)) continue;
                seen[norm] = k;
                Entry e{k, {randomWord(rng, su.outAlphabet, 30)}};
                if (twoFields && rng() % 2) e.fields.push_back(randomWord(rng, su.outAlphabet, 5));
                entries.push_back(e);
                // Every byte is written as \xHH, so tabs, control codes and high bytes reach the
                // packer unchanged and no raw byte is read as a column break.
                auto esc = [](const std::string& s) {
                    std::string o;
                    for (char ch : s) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\x%02X", uint8_t(ch));
                        o += buf;
                    }
                    return o;
                };
                text += esc(k);
                for (auto& f : e.fields) text += "\t" + esc(f);
                text += "\n";
            }
            vctreepack::Result r = vctreepack::pack(text);
            ASSERT_TRUE(r.ok) << r.error;
            G2pTreeLexicon t;
            ASSERT_EQ(t.load(r.bytes), "");
            expectAllFound(su.fn, t, entries);
            // Random keys not in the list must miss; keys that were already drawn are skipped.
            for (int i = 0; i < 200; ++i) {
                std::string k = randomWord(rng, su.keyAlphabet, su.maxKey);
                std::string norm = k;
                if (german)
                    for (char& ch : norm) ch = char(std::tolower(uint8_t(ch)));
                if (seen.count(norm)) continue;
                Slots s;
                EXPECT_EQ(lookup(su.fn, t, s, k), 0) << k;
            }
        }
    }
}

TEST(TreeLexicon, DamagedFilesAreRefusedOrStayInside) {
    std::mt19937 rng(1102);
    int refused = 0, loaded = 0;
    for (const Member& m : kMembers) {
        const std::vector<uint8_t> good = readBytes(std::string(LEX_DIR) + "/" + m.name + ".vctl");
        const auto entries = sourceEntries(sourceText(m.name));
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> bad = good;
            std::uniform_int_distribution<size_t> at(0, bad.size() - 1);
            switch (round % 3) {
            case 0:
                // Overwrites 1 to 7 random bytes, the count set by round % 7.
                for (int i = 0; i < 1 + round % 7; ++i) bad[at(rng)] = uint8_t(rng());
                break;
            case 1:
                // Flips a single bit.
                bad[at(rng)] ^= uint8_t(1u << (rng() % 8));
                break;
            default:
                // Truncates to a random length from 0 to one byte short.
                bad.resize(at(rng));
            }
            G2pTreeLexicon t;
            // A refused file counts and is not looked up.
            if (!t.load(bad).empty()) {
                ++refused;
                continue;
            }
            ++loaded;
            for (const Entry& e : entries) {
                Slots s;
                // The result is not checked; each lookup only has to return.
                lookup(m.fn, t, s, e.key);
                // Whatever the parameters now say.
                std::string k = randomWord(rng, "abdeghilmnorstuH\x10", 8);
                Slots r;
                std::copy(k.begin(), k.end(), r.buf[1].begin());
                int16_t first = 1, last = int16_t(k.size());
                // The member-independent lookup is called with a random key in buffer 1 only,
                // whatever the damaged parameters now say.
                G2pTreeLookup(t, &r.w, &first, &last);
            }
        }
    }
    // Over 600 rounds both outcomes must occur: some damage is refused and some still loads.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// Keys of one letter end at the first class: a tree of nothing but such
// keys, or with them beside longer ones, loads and finds every key.
TEST(TreeLexicon, OneLetterKeysLoadAndAreFound) {
    const std::pair<const char*, TreeLookup> lists[] = {
        {"member SWS 9\na\tN\nb\tJ\n", G2pSwsLex9Lookup},
        {"member SWS 9\ni\tN\nis\tJ\nt\tV\n", G2pSwsLex9Lookup},
        {"member SWS 8\no\tJ\to:\nom\tJ\tOm\n", G2pSwsLex8Lookup},
        {"member GED 5\na\tA\tx\n", G2pGedLex5Lookup},
    };
    for (const auto& [text, fn] : lists) {
        SCOPED_TRACE(text);
        vctreepack::Result r = vctreepack::pack(text);
        ASSERT_TRUE(r.ok) << r.error;
        G2pTreeLexicon t;
        ASSERT_EQ(t.load(r.bytes), "");
        expectAllFound(fn, t, sourceEntries(text));
        Slots s;
        // A one-letter key absent from the list must miss.
        EXPECT_EQ(lookup(fn, t, s, "x"), 0);
    }
}
