/*
 * Checks each member lexicon preset (Dutch, German, French and Swedish) through the `vclexpack`
 * packer and the `G2pLexiconFile` loader. Text lists are packed, loaded and searched with
 * `G2pLexLookupWith` against `LexSlots` work buffers, and the tests compare the work slots and the
 * returned end position. They cover the packer's per-member parameters and refusals, edge cases of
 * span checks and field placement, random round trips for every member, damaged files, and
 * `G2pLanguageData` refusing a file built for another member.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "g2p/language_data.h"
#include "g2p/lexicon.h"
#include "g2plang/lexicons.h"
#include "lexpack.h"
#include "slots_rig.h"

namespace {

using Slots = LexSlots;

// Packs the list text and loads the bytes into a new file object, failing the current test on a
// packer error or a non-empty load error; the returned file is still usable for further
// expectations.
std::unique_ptr<G2pLexiconFile> packed(const std::string& text) {
    vclexpack::Result r = vclexpack::pack(text);
    EXPECT_TRUE(r.ok) << r.error;
    auto f = std::make_unique<G2pLexiconFile>();
    EXPECT_EQ(f->load(r.bytes), "");
    return f;
}

// Looks the key up from position 1 of work slot 1; the new last position, or
// 0 on a miss (then nothing may have changed).
int lookup(const G2pLexiconFile& f, Slots& s, const std::string& key) {
    // The key bytes go at the start of buffer 1, which the lookup reads as positions 1..n because
    // `first` is 1.
    std::copy(key.begin(), key.end(), s.buf[1].begin());
    // A full copy of every buffer, so a miss can be shown to leave all slots byte for byte
    // unchanged.
    const auto before = s.buf;
    int16_t first = 1, last = int16_t(key.size());
    const int hit = G2pLexLookupWith(f.tables(), &s.w, &first, &last);
    EXPECT_EQ(first, 1);
    if (!hit) {
        EXPECT_EQ(last, int16_t(key.size()));
        EXPECT_EQ(s.buf, before) << "a miss wrote";
    }
    return hit ? last : 0;
}

// One member: its language code, its number within that language, and the preset parameters the
// packer must reproduce.
struct Member {
    const char* lang;
    int k;
    const G2pLexParams* p;
};

std::vector<Member> allMembers() {
    std::vector<Member> m;
    for (int k = 1; k <= 9; ++k) m.push_back({"DUB", k, &kG2pDutchLexicons[k]});
    for (int k = 1; k <= 4; ++k) m.push_back({"GED", k, &kG2pGermanLexicons[k]});
    for (int k = 1; k <= 11; ++k) m.push_back({"FRF", k, &kG2pFrenchLexicons[k]});
    // Swedish 3 is left out because the packer refuses it, as the first test below shows.
    for (int k : {1, 2, 4, 5, 6, 7}) m.push_back({"SWS", k, &kG2pSwedishLexicons[k]});
    return m;
}

// Turns every byte into a `\xHH` escape, so keys and outputs with control codes or high bytes pass
// through the packer's tab-separated text format unchanged.
std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", uint8_t(c));
        o += b;
    }
    return o;
}

}  // namespace

TEST(LexiconMembers, PackerPresetsCarryTheMembersParameters) {
    for (const Member& m : allMembers()) {
        // A one-entry list is enough: only the parameters written from the `member` header are
        // compared.
        auto f = packed(std::string("member ") + m.lang + " " + std::to_string(m.k) + "\na\tx\n");
        EXPECT_TRUE(G2pLexSameMember(f->tables().params, *m.p)) << m.lang << " " << m.k;
    }
    // Each refusal names a member number with no list-member preset: Swedish 3 and German 5 are
    // tree lexicons, and Dutch stops at 9.
    EXPECT_FALSE(vclexpack::pack("member SWS 3\nab\tx\n").ok);  // a tree lexicon
    EXPECT_FALSE(vclexpack::pack("member DUB 10\nab\tx\n").ok);
    EXPECT_FALSE(vclexpack::pack("member GED 5\nab\tx\n").ok);  // a tree lexicon
}

TEST(LexiconMembers, EdgeCases) {
    // Belgian Dutch 2: at most 28 symbols.
    std::string k28(28, 'a'), k29(29, 'a');
    // The list holds the 28-symbol key and a different 28-symbol key ending in b. The 29-symbol
    // key is therefore longer than the member allows and cannot match any entry.
    auto dub2 = packed("member DUB 2\n" + k28 + "\tx\ty\n" + k29.substr(0, 27) + "b\tz\n");
    Slots s;
    EXPECT_EQ(lookup(*dub2, s, k28), 28);
    EXPECT_EQ(s.get(1, 1), "x");
    // The end stays at 28, the key length, because both outputs are shorter. Slot 2 is padded with
    // `~` after `y`.
    EXPECT_EQ(s.get(2, 2), "y~");
    Slots s29;
    EXPECT_EQ(lookup(*dub2, s29, k29), 0);

    // A one-symbol span takes the first entry of its bucket.
    auto dub3 = packed("member DUB 3\na\tA1\nab\tA2\nb\tB1\n");
    Slots one;
    EXPECT_EQ(lookup(*dub3, one, "A"), 2);  // looked up in lower case
    EXPECT_EQ(one.get(1, 2), "A1");

    // Codes lexicons: 15..237 only; 20 is looked up as 243 and output codes
    // stored as 238..255 come back as 15..32.
    auto dub1 = packed("member DUB 1\na\\x14\tx\\x14y\nab\tz\n");
    Slots c;
    EXPECT_EQ(lookup(*dub1, c, "a\x14"), 3);
    EXPECT_EQ(c.get(1, 3), "x\x14y");
    // Each key has a byte outside 15..237 (14, 238, 5), so the span check rejects it before any
    // search.
    for (const std::string& bad : {std::string("a\x0E"), std::string("a\xEE"), std::string("\x05"
                                                                                           "b")}) {
        Slots b;
        EXPECT_EQ(lookup(*dub1, b, bad), 0);
    }

    // German 2: one "#" splits into work slots 1 and 2, both from the span's
    // first position, the shorter padded to the longer end.
    auto ged2 = packed("member GED 2\nhaus\thaUs\tNOUN-SG\n");
    Slots g;
    // The end is 7: the key and `haUs` are 4 long, but `NOUN-SG` is 7, and every written slot is
    // padded to that end.
    EXPECT_EQ(lookup(*ged2, g, "haus"), 7);
    EXPECT_EQ(g.get(1, 7), "haUs~~~");
    EXPECT_EQ(g.get(2, 7), "NOUN-SG");
    EXPECT_EQ(g.get(0, 7), "    ~~~");
    // The German key map's 255 is a miss (x is no key symbol).
    Slots gm;
    EXPECT_EQ(lookup(*ged2, gm, "hxus"), 0);

    // Belgian Dutch 9 writes its category into work slot 2; slots 0 and 1
    // are not written.
    auto dub9 = packed("member DUB 9\nhuis\tN\n");
    Slots d;
    EXPECT_EQ(lookup(*dub9, d, "huis"), 4);
    EXPECT_EQ(d.get(2, 4), "N~~~");
    EXPECT_EQ(d.get(0, 4), "    ");
    // Slot 1 still holds the key that the lookup copied in.
    EXPECT_EQ(d.get(1, 4), "huis");

    // French 7: "%" into slots 1, 0, 2, 3.
    auto frf7 = packed("member FRF 7\nparis\tpa-Ri\tParis\tNP\tm\n");
    Slots fr;
    EXPECT_EQ(lookup(*frf7, fr, "paris"), 5);
    EXPECT_EQ(fr.get(1, 5), "pa-Ri");
    EXPECT_EQ(fr.get(0, 5), "Paris");
    EXPECT_EQ(fr.get(2, 5), "NP~~~");
    EXPECT_EQ(fr.get(3, 5), "m~~~~");
    EXPECT_EQ(fr.get(4, 5), "     ");  // no field: untouched

    // French 6: the last field takes everything after the second "!".
    auto frf6 = packed("member FRF 6\nest\tEst\tV\n");
    Slots f6;
    // Upper-case input still matches the lower-case key, as in the Dutch 3 case.
    EXPECT_EQ(lookup(*frf6, f6, "EST"), 3);
    EXPECT_EQ(f6.get(2, 3), "V~~");
}

TEST(LexiconMembers, PackerRefusesWhatTheRecordCannotHold) {
    struct Case {
        std::string text;
        const char* error;
    };
    std::string many = "member DUB 3\n";  // 8-bit bucket starts
    for (int i = 0; i < 256; ++i) many += std::string("a") + char('a' + i % 26) + char('a' + i / 26) + "\tx\n";
    std::string buckets = "member GED 4\n";  // 10 buckets
    // Eleven first letters, a to k, for a member with ten buckets.
    for (char c = 'a'; c <= 'k'; ++c) buckets += std::string(1, c) + "\tx\n";
    const Case cases[] = {
        {many, "bucket start too large for the member's record"},
        {buckets, "more buckets than the member's record holds"},
        {"member 2\nab\t" + std::string(45, 'x') + "\n", "output longer than the build's expansion buffer"},
        {"member DUB 1\na\\x0E\tx\n", "key symbol outside the member's span check"},
    };
    for (const Case& c : cases) {
        vclexpack::Result r = vclexpack::pack(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(LexiconMembers, RandomListsRoundTripForEveryMember) {
    // A fixed seed, so a failing list can be reproduced.
    std::mt19937 rng(10954);
    for (const Member& m : allMembers()) {
        SCOPED_TRACE(std::string(m.lang) + " " + std::to_string(m.k));
        const G2pLexParams& P = *m.p;
        const bool codes = P.check == G2pLexSpanCheck::Codes;
        std::string alphabet = "abcdefgikmnoprstu";
        // These three control codes lie inside 15..237, so they pass a codes member's span check.
        if (codes) alphabet += "\x10\x14\x1f";
        // With 17 letters plus 3 codes the alphabet has 20 symbols. A 4-bit key width trims it to
        // 2^4 − 1 = 15.
        alphabet.resize(std::min<size_t>(alphabet.size(), (1u << P.keyWidth) - 1));
        const std::string outs = "aeiouEOR:-'0123";
        std::map<std::string, std::vector<std::string>> entries;
        std::string text = std::string("member ") + m.lang + " " + std::to_string(m.k) + "\n";
        // Within the member's record and pointer widths.
        std::uniform_int_distribution<int> count(1, std::min(40, (1 << P.pointerWidth) / 8));
        // First symbols are drawn only from the first `buckets` alphabet symbols, so every key
        // lands in an existing bucket.
        const size_t firsts = std::min<size_t>(P.buckets, alphabet.size());
        const int fields = P.separator ? P.fieldCount : 1;
        for (int n = count(rng); n > 0; --n) {
            std::string key;
            key += alphabet[rng() % firsts];
            // A key gets 0 to min(maxKeyLength, 6) − 1 extra symbols after its first, so it never
            // exceeds the member's maximum.
            for (int l = int(rng() % std::min<unsigned>(P.maxKeyLength, 6)); l > 0; --l)
                key += alphabet[rng() % alphabet.size()];
            std::string norm = key;
            if (P.lower)
                for (char& c : norm) c = char(std::tolower(uint8_t(c)));
            // Entries are keyed by the lower-cased form, so two spellings differing only in case
            // are generated only once.
            if (entries.count(norm)) continue;
            // Upper-casing the first symbol half the time exercises the packer's lower-casing; the
            // lookup later uses the lower-cased key.
            if (P.lower && rng() % 2) key[0] = char(std::toupper(uint8_t(key[0])));
            std::vector<std::string> f;
            for (int i = 0; i < fields; ++i) {
                std::string x;
                for (int l = int(rng() % 6); l > 0; --l) x += outs[rng() % outs.size()];
                f.push_back(x);
            }
            if (f[0].empty()) f[0] = "e";
            entries[norm] = f;
            text += esc(key);
            for (auto& x : f) text += "\t" + esc(x);
            text += "\n";
        }
        auto lex = packed(text);
        for (auto& [key, f] : entries) {
            Slots s;
            size_t end = key.size();
            // The expected end is the longest of the key and all fields, and each field is
            // expected `~`-padded to it in its member slot.
            for (auto& x : f) end = std::max(end, x.size());
            ASSERT_EQ(lookup(*lex, s, key), int(end)) << key;
            for (int i = 0; i < fields; ++i) {
                std::string want = f[size_t(i)] + std::string(end - f[size_t(i)].size(), '~');
                EXPECT_EQ(s.get(P.fieldSlot[i], int(end)), want) << key << " field " << i;
            }
        }
        // Random keys not in the list must miss. They are never upper-case, so the check against
        // the normalized entries is exact.
        for (int i = 0; i < 100; ++i) {
            std::string key;
            for (int l = 1 + int(rng() % std::min<unsigned>(P.maxKeyLength, 6)); l > 0; --l)
                key += alphabet[rng() % alphabet.size()];
            if (entries.count(key)) continue;
            Slots s;
            EXPECT_EQ(lookup(*lex, s, key), 0) << key;
        }
    }
}

TEST(LexiconMembers, DamagedFilesAreRefusedOrStayInside) {
    std::mt19937 rng(10955);
    std::string text = "member GED 2\n";
    for (const char* w : {"haus", "hausen", "baum", "bergen", "tag", "tage", "nacht", "wasser"})
        text += std::string(w) + "\t" + w + "-ph\tN\n";
    const std::vector<uint8_t> good = vclexpack::pack(text).bytes;
    int refused = 0;
    // Odd rounds truncate the file to a random shorter length; even rounds overwrite one to five
    // random bytes.
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad = good;
        std::uniform_int_distribution<size_t> at(0, bad.size() - 1);
        if (round % 2) bad.resize(at(rng));
        else
            for (int i = 0; i < 1 + round % 5; ++i) bad[at(rng)] = uint8_t(rng());
        G2pLexiconFile f;
        if (!f.load(bad).empty()) {
            ++refused;
            continue;
        }
        for (const char* w : {"haus", "hausen", "baum", "tage", "x", "wasserx"}) {
            Slots s;
            std::string k = w;
            std::copy(k.begin(), k.end(), s.buf[1].begin());
            int16_t first = 1, last = int16_t(k.size());
            G2pLexLookupWith(f.tables(), &s.w, &first, &last);
            // A file that still loads must never move the end past the slot room, whatever it now
            // says.
            EXPECT_LE(last, s.w.room);
        }
    }
    // At least one damaged file must be caught by the loader.
    EXPECT_GT(refused, 0);
}

TEST(LexiconMembers, LanguageDataRefusesAnotherMembersFileAndMisses) {
    static const G2pTreeParams* const* trees = kG2pGedTrees;
    static const G2pLanguageSpec spec = {"VCGEDG10", nullptr, 0, nullptr, 0, kG2pGermanLexicons, nullptr,
                                         nullptr,    false,   nullptr, 6, trees};
    // A pointer used as a template argument must name an object of static storage duration, hence
    // the static `data`.
    static const G2pLanguageData* data = nullptr;
    G2pLanguageData d(spec);
    const auto ged2 = vclexpack::pack("member GED 2\nhaus\thaUs\tN\n").bytes;
    const auto frf3 = vclexpack::pack("member FRF 3\nhaus\thaUs\tN\n").bytes;
    EXPECT_TRUE(d.loadLexicon(2, ged2.data(), ged2.size()));
    // The French 3 file is refused in slot 3 because its parameters are not German 3's, and the
    // report names the file.
    EXPECT_FALSE(d.loadLexicon(3, frf3.data(), frf3.size()));
    EXPECT_NE(d.report.find("lex03.vclx: built for another member"), std::string::npos) << d.report;
    // A list lexicon is not accepted where a tree lexicon is expected.
    EXPECT_FALSE(d.loadTree(5, ged2.data(), ged2.size()));
    EXPECT_NE(d.report.find("lex05.vctl: not a tree lexicon file"), std::string::npos) << d.report;

    data = &d;
    Slots s;
    G2pRuleContext ctx{};
    ctx.work = &s.w;
    ctx.capacity = 200;
    std::string k = "haus";
    std::copy(k.begin(), k.end(), s.buf[1].begin());
    int16_t first = 1, last = 4;
    // Lexicon 2 was loaded, so the procedure hits and counts the hit for that number.
    EXPECT_TRUE((G2pLanguageLexProc<&data, 2>(&ctx, &first, &last)));
    EXPECT_EQ(ctx.lexiconHit[2], 1);
    // The hit grew `last`, so the span is reset before the next calls.
    first = 1, last = 4;
    EXPECT_FALSE((G2pLanguageLexProc<&data, 3>(&ctx, &first, &last)));
    // Lexicons 3 and 5 failed to load, so both procedures miss and no hit is counted for 3.
    EXPECT_FALSE((G2pLanguageLexProc<&data, 5>(&ctx, &first, &last)));
    EXPECT_EQ(ctx.lexiconHit[3], 0);
}
