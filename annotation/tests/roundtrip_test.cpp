// Everything the writer produces reads back into identical buffers:
// random units over random track sets, kinds, fills and header forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "annotation/track_text.h"

namespace {

// Capacity of every writer and reader; unit lengths run from 1 to kCap.
constexpr int32_t kCap = 48;

// The value syntax of a track: one per alphabet, plus the index pairs.
enum Syntax { TTS, HTP, HT, ASCII, NUM, PAIRS };

struct TrackDef {
    const char* name;
    Syntax syntax;
};

// Names the reader knows, and some it only knows by their alphabet.
const TrackDef kPool[] = {
    {"Pm(TTS)", TTS},      {"G(TTS)", TTS},      {"Pos(TTS)", TTS},     {"Morph(TTS)", TTS},
    {"In(TTS)", TTS},      {"Xt(TTS)", TTS},     {"Pm(H&T+)", HTP},     {"A(H&T+)", HTP},
    {"Pn(H&T+)", HTP},     {"Xh(H&T)", HT},      {"Xa(ASCII)", ASCII},  {"M(number)", NUM},
    {"D(number)", NUM},    {"N1(number)", NUM},  {"N2(number)", NUM},   {"O(number);PV(number)", PAIRS},
};

// Track sets of the compact layouts the writer can choose.
const std::vector<std::vector<const char*>> kLayoutSets = {
    {"Pm(TTS)", "M(number)"},
    {"Pm(TTS)"},
    {"Pm(TTS)", "G(TTS)", "Pos(TTS)", "Morph(TTS)", "M(number)", "D(number)", "O(number);PV(number)"},
    {"Pm(TTS)", "G(TTS)", "Pos(TTS)", "Morph(TTS)", "D(number)"},
    {"Pm(H&T+)", "A(H&T+)", "Pn(H&T+)"},
    {"A(H&T+)"},
};

// Holds the values a writer serializes and, separately, the buffers a reader fills, which the test
// compares after parsing.
struct Track {
    TrackDef def;
    TrackKind kind = TRACK_UBYTE;
    std::string fill;
    std::vector<uint8_t> bytes;    // kind 0
    std::vector<int16_t> shorts;   // kind 3
    std::vector<int16_t> entries;  // kind 4
    std::vector<IndexPair> pairs;
    // Filled in by bindWriter once the pairs are final, because it points into entries and pairs.
    IndexPairRecord rec{};
    // Reader side.
    std::vector<uint8_t> rbytes;
    std::vector<int16_t> rshorts, rentries;
    std::vector<IndexPair> rpairs;
    IndexPairRecord rrec{};

    // Applied only to number and pair tracks, whose fill is decimal: a track whose every value
    // equals its fill, or a pair track with no pairs, is skipped when comparing.
    bool dropped() const {
        if (kind == TRACK_PAIRS) return pairs.empty();
        long f = std::atol(fill.c_str());
        if (kind == TRACK_UBYTE)
            return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == static_cast<uint8_t>(f); });
        return std::all_of(shorts.begin(), shorts.end(), [&](int16_t v) { return v == static_cast<int16_t>(f); });
    }
};

struct Unit {
    int32_t n = 0;
    std::vector<Track> tracks;
    uint32_t flags = 0;
};

// Draws one character of set uniformly; set must not be empty.
char pick(std::mt19937& rng, const char* set) {
    return set[std::uniform_int_distribution<size_t>(0, std::strlen(set) - 1)(rng)];
}

Unit makeUnit(std::mt19937& rng) {
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    Unit u;
    u.n = std::uniform_int_distribution<int32_t>(1, kCap)(rng);
    std::vector<TrackDef> defs;
    // Three units in ten use a compact-layout set; the others take each pool entry with a chance
    // of 35 percent.
    if (chance(0.3)) {
        const auto& set = kLayoutSets[std::uniform_int_distribution<size_t>(0, kLayoutSets.size() - 1)(rng)];
        for (const char* name : set)
            for (const TrackDef& d : kPool)
                if (!std::strcmp(d.name, name)) defs.push_back(d);
    } else {
        for (const TrackDef& d : kPool)
            if (chance(0.35)) defs.push_back(d);
    }
    // Trailing fill is not written, so a unit whose segments may end in
    // fill in every column needs a TTS track (written whole) to keep its
    // length, as the engines' units always have; a unit of character
    // tracks alone keeps it through a last byte that is not fill.
    bool tts = std::any_of(defs.begin(), defs.end(), [](const TrackDef& d) { return d.syntax == TTS; });
    bool numbers = std::any_of(defs.begin(), defs.end(), [](const TrackDef& d) { return d.syntax == NUM || d.syntax == PAIRS; });
    // kPool[0] is Pm(TTS), the TTS track that keeps the length.
    if (!tts && (numbers || defs.empty())) defs.push_back(kPool[0]);
    std::shuffle(defs.begin(), defs.end(), rng);

    for (const TrackDef& d : defs) {
        Track t;
        t.def = d;
        switch (d.syntax) {
            case NUM: {
                // Other number tracks get a random fill within the range of their kind, 0 to 255
                // or -32768 to 32767.
                bool named = d.name[0] == 'M' || d.name[0] == 'D';
                t.kind = chance(0.5) ? TRACK_UBYTE : TRACK_SSHORT;
                int lo = t.kind == TRACK_UBYTE ? 0 : -32768, hi = t.kind == TRACK_UBYTE ? 255 : 32767;
                // An empty M or D column reads as 0, so their fill is 0.
                t.fill = named ? "0" : std::to_string(std::uniform_int_distribution<int>(lo, hi)(rng));
                int f = std::atoi(t.fill.c_str());
                // Three number tracks in ten get no marks, so they hold only their fill and are
                // skipped when comparing.
                double marks = chance(0.3) ? 0.0 : 0.2;
                for (int32_t p = 0; p < u.n; ++p) {
                    int v = chance(marks) ? std::uniform_int_distribution<int>(lo, hi)(rng) : f;
                    if (t.kind == TRACK_UBYTE) t.bytes.push_back(static_cast<uint8_t>(v));
                    else t.shorts.push_back(static_cast<int16_t>(v));
                }
                break;
            }
            case PAIRS: {
                t.kind = TRACK_PAIRS;
                t.fill = "0";
                // entries[p] is the running pair count after position p, or 0 where p has none;
                // e.g. two pairs at 2 and one at 5 give entries[2] = 2 and entries[5] = 3.
                t.entries.assign(kCap + 1, 0);
                double marks = chance(0.3) ? 0.0 : 0.15;
                for (int32_t p = 0; p < u.n; ++p) {
                    if (!chance(marks)) continue;
                    int k = std::uniform_int_distribution<int>(1, 2)(rng);
                    for (int i = 0; i < k; ++i)
                        t.pairs.push_back({static_cast<int32_t>(rng()), static_cast<int16_t>(rng())});
                    t.entries[p] = static_cast<int16_t>(t.pairs.size());
                }
                break;
            }
            case TTS: {
                t.fill = std::string(1, pick(rng, "~_#"));
                for (int32_t p = 0; p < u.n; ++p) {
                    uint8_t b;
                    // TTS bytes avoid 0, which would end the written text, and 0x05, the byte that
                    // encloses TTS values in it.
                    do b = static_cast<uint8_t>(rng()); while (b == 0 || b == 0x05);
                    t.bytes.push_back(chance(0.3) ? static_cast<uint8_t>(t.fill[0]) : b);
                }
                break;
            }
            default: {
                // Value syntax of each alphabet; the first byte of a segment
                // is made a non-fill start below.
                // Text may hold every character that is structure elsewhere.
                const char* starts = d.syntax == HTP ? "abcxyz789:#'()[]/;=,|" : "abcdefgh 7$#'.:?\"()[]/;=,|";
                // rest adds characters such as "~" that may not begin a value, as
                // ValuesOfEachAlphabet shows for "~a".
                const char* rest = d.syntax == HTP ? "abcxyz789:1~+!-()[]/;=,|" : "abcdefgh 7$#'.:?\"~()[]/;=,|";
                t.fill = std::string(1, pick(rng, d.syntax == HTP ? "_." : "_ ."));
                for (int32_t p = 0; p < u.n; ++p)
                    t.bytes.push_back(chance(0.3) ? static_cast<uint8_t>(t.fill[0])
                                                  : static_cast<uint8_t>(pick(rng, rest)));
                // Position 0 always begins a segment, so it gets a start character.
                t.bytes[0] = static_cast<uint8_t>(pick(rng, starts));
                break;
            }
        }
        u.tracks.push_back(std::move(t));
    }
    // Segments start where a kept number track leaves its fill; every text
    // column must begin with a symbol start there.
    for (int32_t p = 1; p < u.n; ++p) {
        bool starts = false;
        for (const Track& t : u.tracks) {
            // A pair track begins a segment at any position that has pairs.
            if (t.def.syntax == PAIRS) starts |= !t.dropped() && t.entries[p] != 0;
            else if (t.def.syntax == NUM && !t.dropped()) {
                int f = std::atoi(t.fill.c_str());
                starts |= t.kind == TRACK_UBYTE ? t.bytes[p] != static_cast<uint8_t>(f)
                                                : t.shorts[p] != static_cast<int16_t>(f);
            }
        }
        if (!starts) continue;
        for (Track& t : u.tracks) {
            if (t.def.syntax != HTP && t.def.syntax != HT && t.def.syntax != ASCII) continue;
            // The start drawn must differ from the fill, so that a fill byte never begins a
            // segment.
            char c;
            do c = pick(rng, t.def.syntax == HTP ? "abcxyz789:#'(/|" : "abcdefgh7$#'.:?\"(/|");
            while (c == t.fill[0]);
            t.bytes[p] = static_cast<uint8_t>(c);
        }
    }
    for (Track& t : u.tracks)
        if ((t.def.syntax == HTP || t.def.syntax == HT || t.def.syntax == ASCII) && t.bytes[0] == t.fill[0])
            t.bytes[0] = 'a';
    // 'b' is in no fill set, so the last position is not fill and the length survives.
    if (!tts && !numbers) u.tracks[0].bytes[u.n - 1] = 'b';
    static const uint32_t kFlags[] = {0, 1, 4, 5, 2, 6, 3, 7};
    // One of the eight values 0 to 7 is chosen for the writer's flags.
    u.flags = kFlags[std::uniform_int_distribution<int>(0, 7)(rng)];
    return u;
}

// The preset trackSpec in the class order character, TTS, number.
std::string presetSpec(const Unit& u, std::mt19937& rng) {
    std::vector<std::string> lists[3];
    for (const Track& t : u.tracks) {
        // Class 0 is character tracks, 1 TTS, 2 number and pair tracks.
        int cls = t.def.syntax == TTS ? 1 : (t.def.syntax == NUM || t.def.syntax == PAIRS) ? 2 : 0;
        lists[cls].push_back(t.def.name);
    }
    std::string spec = "T=\"";
    for (auto& l : lists) {
        // Names are shuffled only within their class, so the class order stays fixed.
        std::shuffle(l.begin(), l.end(), rng);
        for (const std::string& name : l) spec += name + ";";
    }
    // Replaces the last ";" with the closing quote; every unit has at least one track, so a ";" is
    // always there.
    spec.back() = '"';
    return spec;
}

void bindWriter(CTrackText& w, Unit& u) {
    for (Track& t : u.tracks) {
        void* buffer = t.kind == TRACK_PAIRS ? static_cast<void*>(&t.rec)
                       : t.kind == TRACK_SSHORT ? static_cast<void*>(t.shorts.data())
                                                : static_cast<void*>(t.bytes.data());
        if (t.kind == TRACK_PAIRS) {
            // After reserve(1), pairs.data() points to storage even when there are no pairs.
            t.pairs.reserve(1);
            t.rec = IndexPairRecord{t.entries.data(), static_cast<int32_t>(t.pairs.size()),
                                    static_cast<int32_t>(t.pairs.size()), t.pairs.data()};
        }
        ASSERT_EQ(w.bindTrack(t.def.name, t.kind, t.fill.c_str(), buffer, TRACK_WRITE), 0) << t.def.name;
    }
}

void bindReader(CTrackText& r, Unit& u) {
    for (Track& t : u.tracks) {
        void* buffer;
        if (t.kind == TRACK_PAIRS) {
            t.rentries.assign(kCap + 1, 0);
            // Room for 2 pairs at every position, the most makeUnit creates.
            t.rpairs.assign(2 * kCap, IndexPair{0, 0});
            t.rrec = IndexPairRecord{t.rentries.data(), 2 * kCap, 0, t.rpairs.data()};
            buffer = &t.rrec;
        } else if (t.kind == TRACK_SSHORT) {
            t.rshorts.assign(kCap, 0);
            buffer = t.rshorts.data();
        } else {
            t.rbytes.assign(kCap, 0);
            buffer = t.rbytes.data();
        }
        ASSERT_EQ(r.bindTrack(t.def.name, t.kind, t.fill.c_str(), buffer, TRACK_READ), 0) << t.def.name;
    }
}

// Shows each 0x05 byte as "<05>" so failure messages stay readable.
std::string printable(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) s += *p == 0x05 ? std::string("<05>") : std::string(1, *p);
    return s;
}

TEST(AnnRoundTrip, RandomUnitsReadBackIdentically) {
    // A fixed seed makes each iteration reproducible from its number.
    std::mt19937 rng(20261212);
    int compact = 0, bare = 0, pairsSeen = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        Unit u = makeUnit(rng);
        CTrackText w("it", "ITA", kCap, 3, 0);
        CTrackText r("it", "ITA", kCap, 3, 0);
        w.setFlags(u.flags);
        std::string spec = presetSpec(u, rng);
        ASSERT_EQ(w.setTrackSpec(spec.c_str()), 0) << spec;
        // The reader's default header equals the writer's preset, so texts written without a
        // header still parse.
        ASSERT_EQ(r.setDefaultHeader(spec.c_str()), 0) << spec;
        bindWriter(w, u);
        bindReader(r, u);
        char* text = nullptr;
        ASSERT_EQ(w.serialize(&text, u.n, nullptr), 0);
        std::string shown = printable(text);
        // Counts compact and header-less outputs for the checks at the end.
        compact += shown.find("[F=") != std::string::npos;
        bare += shown.find("[") == std::string::npos;
        int32_t rc = r.parse(text);
        // The text is freed before the assertion, so a failure does not leak it.
        std::free(text);
        ASSERT_EQ(rc, 0) << "iteration " << iteration << ": " << shown << " spec " << spec;
        SCOPED_TRACE("iteration " + std::to_string(iteration) + ": " + shown);
        EXPECT_EQ(r.getLength(), u.n);
        for (Track& t : u.tracks) {
            // Number and pair tracks that hold only fill are not compared.
            if ((t.def.syntax == NUM || t.def.syntax == PAIRS) && t.dropped()) continue;
            SCOPED_TRACE(t.def.name);
            if (t.kind == TRACK_PAIRS) {
                ++pairsSeen;
                ASSERT_EQ(t.rrec.pairCount, static_cast<int32_t>(t.pairs.size()));
                for (size_t i = 0; i < t.pairs.size(); ++i) {
                    EXPECT_EQ(t.rpairs[i].first, t.pairs[i].first);
                    EXPECT_EQ(t.rpairs[i].second, t.pairs[i].second);
                }
                // Entries are compared only up to the unit's length; the slots beyond stay 0 on
                // both sides.
                EXPECT_EQ(std::vector<int16_t>(t.entries.begin(), t.entries.begin() + u.n),
                          std::vector<int16_t>(t.rentries.begin(), t.rentries.begin() + u.n));
            } else if (t.kind == TRACK_SSHORT) {
                EXPECT_TRUE(std::equal(t.shorts.begin(), t.shorts.end(), t.rshorts.begin()));
            } else {
                EXPECT_EQ(std::string(t.rbytes.begin(), t.rbytes.begin() + u.n),
                          std::string(t.bytes.begin(), t.bytes.end()));
            }
        }
        // Stops at the first failing unit so that later iterations do not bury its messages.
        if (HasFailure()) break;
    }
    // The run must have met every header form.
    EXPECT_GT(compact, 10);
    EXPECT_GT(bare, 10);
    // At least ten pair tracks must have been compared.
    EXPECT_GT(pairsSeen, 10);
}

}  // namespace

namespace {

// Phonetic text as the modules write it, with the signs of the annotation
// text among its symbols, reads back byte for byte.
TEST(AnnRoundTrip, SymbolsWithStructureCharactersReadBackIdentically) {
    // Each text holds characters that have a structural meaning in the annotation text.
    const std::string texts[] = {
        "#'d@s_(mju)*,_[a]_1/2_x|y*.#", "a%(b;c=d", "x%\"/(\"y//z", "s*,/(t", "a&/b", "/+'bu.bu", "[(|)]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // out has one extra zero byte, so it ends as a string.
        std::vector<char> in(text.begin(), text.end()), out(text.size() + 1, '\0');
        CTrackText w("en", "USA", kCap, 3, 0), r("en", "USA", kCap, 3, 0);
        // The fill is " ", which none of the texts uses at its first position.
        ASSERT_EQ(w.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", in.data(), TRACK_WRITE), 0);
        ASSERT_EQ(r.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", out.data(), TRACK_READ), 0);
        char* written = nullptr;
        // One position per character of the text.
        ASSERT_EQ(w.serialize(&written, static_cast<int32_t>(text.size()), nullptr), 0);
        const std::string shown = written;
        ASSERT_EQ(r.parse(written), 0) << shown;
        std::free(written);
        EXPECT_EQ(std::string(out.data(), text.size()), text) << shown;
    }
}

}  // namespace
