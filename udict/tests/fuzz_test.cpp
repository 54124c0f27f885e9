// Damaged dictionary files of every version, from a fixed seed: every load
// ends with a code, and whatever loads keeps its records inside its blocks.
#include <random>
#include <string>
#include <vector>

#include "udct_test_base.h"

namespace {

using UDctFuzzTest = UDctTest;

// Applies one to four random edits: overwriting a byte, flipping one bit, erasing up to 8 bytes,
// inserting 1 to 4 copies of a byte, truncating, or writing a byte picked from kSpecial.
std::string mutate(std::string s, std::mt19937& rng, size_t tableStart) {
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    const int edits = static_cast<int>(pick(1, 4));
    // The loop stops once the string is empty, because pick(0, s.size() - 1) would then wrap
    // around to the largest size_t.
    for (int e = 0; e < edits && !s.empty(); ++e) {
        // Mostly the tables and blocks, sometimes the header.
        size_t at = pick(0, 3) == 0 ? pick(0, s.size() - 1) : pick(std::min(tableStart, s.size() - 1), s.size() - 1);
        switch (pick(0, 5)) {
            case 0: s[at] = static_cast<char>(pick(0, 255)); break;
            case 1: s[at] = static_cast<char>(s[at] ^ (1 << pick(0, 7))); break;
            case 2: s.erase(at, pick(1, 8)); break;
            case 3: s.insert(at, pick(1, 4), static_cast<char>(pick(0, 255))); break;
            // Truncating at position 0 empties the string, which ends the remaining edits.
            case 4: s.resize(at); break;
            default: {
                static const char kSpecial[] = {0, 0x05, 0x0A, 0x0D, 0x1A, 0x28, 0x7F, '\xFF'};
                s[at] = kSpecial[pick(0, sizeof kSpecial - 1)];
            }
        }
    }
    return s;
}

TEST_F(UDctFuzzTest, MutatedFilesOfEveryVersion) {
    // A fixed seed makes each failure reproducible from its version and round number.
    std::mt19937 rng(20261212);
    std::vector<udtest::Entry> entries = udtest::SampleEntries();
    // Twelve extra entries with word lengths 1, 4, ... 34 and record lengths 1, 8, ... 78 fill
    // many buckets and make the blocks larger.
    for (int i = 0; i < 12; ++i)
        entries.push_back({std::string(static_cast<size_t>(1 + i * 3), static_cast<char>('a' + i)),
                           std::string(static_cast<size_t>(1 + i * 7), 'p')});
    const std::string path = env_.path("fuzz.udc");
    int loaded = 0, refused = 0;
    for (const char* version : udtest::kVersions) {
        const udtest::Image image = udtest::MakeImage(entries, version);
        const std::string bytes = udtest::Serialize(image);
        // The first part offset marks where the tables begin, after the header.
        const size_t tables = udtest::PartOffsets(image)[0];
        for (int round = 0; round < 250; ++round) {
            vctest::writeFile(path, mutate(bytes, rng, tables));
            int16_t id = 0;
            UDctError res = UDctLoad(nullptr, path.c_str(), 0, &id);
            // Any other code fails the test immediately and reports the version and round.
            ASSERT_TRUE(res == kUDctOk || res == kUDctReadError || res == kUDctOpenError || res == kUDctBadFormat)
                << version << " round " << round << ": " << res;
            if (res == kUDctOk) {
                ++loaded;
                std::vector<udtest::Entry> got;
                EXPECT_TRUE(udtest::ReadEntries(id, &got)) << version << " round " << round;
            } else {
                ++refused;
                EXPECT_EQ(UDctRegFind(0), 0);
            }
            // Freeing with id 0 after each round, then requiring zero live allocations, shows that
            // neither a refused load nor a successful one leaves memory behind.
            UDctFreeDict(nullptr, 0);
            ASSERT_EQ(udtest::AllocSpy::live, 0) << version << " round " << round;
        }
    }
    // Both counts must be positive, so the mutations produce files that still load as well as
    // files that are refused.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
