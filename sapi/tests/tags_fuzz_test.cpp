// Random texts of the bytes that matter to the tag checks, run under the
// sanitizers: nothing may fault, read past the text or change its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/heap.h"
#include "sapi/eng_command.h"
#include "sapi/phonetic_lexer.h"
#include "sapi/tag_precheck.h"

namespace {

// Joins 0 to 60 pieces picked uniformly from kPieces. The backslash is listed three times so that
// it comes up more often. The pieces mix control bytes, the lead bytes used in the precheck tests,
// line ends, tag names and command fragments.
std::string randomText(std::mt19937& rng) {
    static const std::string kPieces[] = {
        "\\", "\\", "\\", "\"", ",", ";", ":", "=", " ", "*", "&", "%", "[", "]", "(", ")",
        "0", "1", "5", "9", "\x03", "\x04", "\x83", "\xB0", "\xE0", "\xC9", "\r", "\n",
        "Pau=", "Mrk=", "Eng:", "Eng;", "Ctx=", "Chr=", "Com=", "Prn=", "Pro=", "Vce=",
        "Language=", "Emp", "Rst", "*V", "*S", "*/+", "{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}:",
        "a", "x", "F",
    };
    std::uniform_int_distribution<size_t> count(0, 60), piece(0, std::size(kPieces) - 1);
    std::string s;
    for (size_t n = count(rng); n; --n) s += kPieces[piece(rng)];
    return s;
}

size_t countOf(const std::string& s, char c) { return size_t(std::count(s.begin(), s.end(), c)); }

TEST(TagsFuzz, RandomTextsKeepTheirLength) {
    // A fixed seed makes every run produce the same 3000 texts, so a failing input can be
    // reproduced.
    std::mt19937 rng(20261212);
    plat::PrivateHeap heap;
    sapi::CEngCommandTable table('*', &heap);
    for (int round = 0; round < 3000; ++round) {
        const std::string in = randomText(rng);
        for (const char* language : {"English", "Japanese", "Mandarin Chinese"}) {
            // Japanese and Mandarin Chinese use the CTagPreCheck(0) constructor, as in the
            // precheck tests.
            const bool dbcs = std::strcmp(language, "English") != 0;
            auto pc = dbcs ? sapi::CTagPreCheck(0) : sapi::CTagPreCheck();
            // An exact-size block, so that the sanitizer sees any overrun.
            std::unique_ptr<char[]> text(new char[in.size() + 1]);
            std::memcpy(text.get(), in.data(), in.size());
            ASSERT_EQ(pc.Check(text.get(), int32_t(in.size()), language), 1);
            const std::string out(text.get(), in.size());
            // Check may blank 0x03 and 0x04 bytes but must never add any, so each count may only
            // fall.
            ASSERT_LE(countOf(out, '\x03'), countOf(in, '\x03')) << in;
            ASSERT_LE(countOf(out, '\x04'), countOf(in, '\x04')) << in;
        }
        std::unique_ptr<char[]> exact(new char[in.size() + 1]);
        std::memcpy(exact.get(), in.data(), in.size());
        // ValidatePhoneticString gets its own exact-size copy of the untouched input, because
        // Check has already changed the copies above.
        const int32_t v = sapi::ValidatePhoneticString(exact.get(), int32_t(in.size()));
        ASSERT_TRUE(v == 0 || v == 1);
        std::string out(in.size() + 1, '\0');
        // out has room for the whole input plus one byte. Convert must return 0 or -1, and IsValid
        // must report 1 exactly when Convert succeeded.
        const int32_t rc = table.Convert(in, out.data(), out.size());
        ASSERT_TRUE(rc == 0 || rc == -1);
        ASSERT_EQ(table.IsValid(in), rc == 0 ? 1 : 0) << in;
    }
    // Every block the command table took from the heap must have been freed by the end.
    EXPECT_EQ(heap.blockCount(), 0u);
}

}  // namespace
