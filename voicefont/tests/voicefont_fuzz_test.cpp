// Damaged voice configuration and phonetic description files: every call
// returns, without a crash or a leak (the sanitizers watch).
#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voice_ini_fixture.h"
#include "voicebuild/voice_write.h"
#include "voicefont/section_reader.h"
#include "voicefont/voice_ini.h"
#include "voicefont/xpt_file.h"

namespace {

// Seed text that every damaged configuration file starts from: three top-level sections,
// sub-sections inside two of them, a blank line and a tab-separated line, so the random edits land
// near many kinds of structure.
const std::string kIni = vftest::crlf({
    "[START DATABASE_FILES]",
    "NUMBER_OF_VOICES U16 1",
    "VOICE_NUMBER U16 1",
    "[END DATABASE_FILES]",
    "[START NODE_WEIGHTS]",
    "[WEIGHTS]",
    "PHONEME 1.5 PHON_TABLE",
    "",
    "ACCENT\t-2 ACC",
    "[DATA]",
    "x y z",
    "[END NODE_WEIGHTS]",
    "[START CONTINUITY]",
    "[CONTINUITY Q]",
    "3 4",
    "[END CONTINUITY]",
});

// Names to look up: the three top-level sections, three sub-sections and an empty name. readAll
// asks for each one as a section and also draws from this list for sub-section lookups.
const char* const kNames[] = {"DATABASE_FILES", "NODE_WEIGHTS", "CONTINUITY", "WEIGHTS", "DATA", "CONTINUITY Q", ""};

// Works on both std::string and std::vector<uint8_t> and applies 1 to 4 random edits. Each edit
// picks a position at in [0, size), or 0 when the buffer is empty. The edits are: overwrite a
// byte, flip one bit, cut the buffer at at, insert 1 to 3 copies of a structural character, or
// copy up to 40 bytes to a random place. Cases that need an existing byte skip an empty buffer, so
// a cut to zero cannot index past the end.
template <typename Bytes>
void mutate(Bytes* b, std::mt19937& rng) {
    using T = typename Bytes::value_type;
    const int edits = 1 + int(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        const size_t at = b->empty() ? 0 : rng() % b->size();
        switch (rng() % 5) {
        case 0:
            if (!b->empty()) (*b)[at] = T(rng());
            break;
        case 1:
            if (!b->empty()) (*b)[at] ^= T(1u << (rng() % 8));
            break;
        case 2:
            b->resize(at);
            break;
        case 3: {
            // rng() % 6 picks among the six listed characters and never the terminating NUL.
            static const char pick[] = "[]\r\n \t";
            b->insert(b->begin() + ptrdiff_t(at), size_t(1 + rng() % 3), T(pick[rng() % 6]));
            break;
        }
        default:
            if (!b->empty()) {
                // at < size, so len is at least 1 and the copied range stays inside the buffer.
                const size_t len = std::min<size_t>(b->size() - at, 1 + rng() % 40);
                // The bytes are copied out first because inserting a range of the buffer into
                // itself would use iterators that the insert invalidates.
                Bytes copy(b->begin() + ptrdiff_t(at), b->begin() + ptrdiff_t(at + len));
                b->insert(b->begin() + ptrdiff_t(rng() % b->size()), copy.begin(), copy.end());
            }
        }
    }
}

// For each name, walks every line of the section until the cursor stops, then fires eight rounds
// of random token, number, line and sub-section reads. Results are ignored: the test only needs
// every call to return.
void readAll(const CVoiceIni* ini, std::mt19937& rng) {
    for (const char* name : kNames) {
        VoiceIniCursor* c = VoiceIniFindSection(ini, name);
        while (c && VoiceIniNextLine(ini, c)) {
        }
        VoiceIniFreeHandle(c);
        CSectionReader r;
        SectionReaderOpen(&r, name, ini);
        char text[kVoiceIniTextSize];
        float f;
        int16_t s;
        for (int k = 0; k < 8; ++k) {
            const char* sub = kNames[rng() % std::size(kNames)];
            // Three draws in four stay in 0..3, so real lines and tokens are reached. The fourth
            // draw can be any byte value, which reaches indices past the end.
            const uint8_t line = uint8_t(rng() % 4 == 0 ? rng() : rng() % 4);
            const uint8_t token = uint8_t(rng() % 4 == 0 ? rng() : rng() % 4);
            ReadSectionToken(&r, sub, line, token, text);
            ReadSectionFloat(&r, sub, line, token, &f);
            ReadSectionShort(&r, sub, line, token, &s);
            ReadSubSectionLine(&r, sub, line, text);
            SeekSubSection(&r, sub);
            ReadSectionLine(&r, line, text);
        }
    }
}

TEST(VoiceIniFuzz, DamagedConfigurationFiles) {
    std::mt19937 rng(24);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> file;
        if (i % 2) {  // damage the text, or the scrambled bytes
            std::string text = kIni;
            mutate(&text, rng);
            file = vftest::scrambledFile(text);
        } else {
            file = vftest::scrambledFile(kIni);
            mutate(&file, rng);
        }
        // Files the loader rejects give null and are skipped. Each accepted file is freed by
        // VoiceIniFree when the iteration ends.
        std::unique_ptr<CVoiceIni, decltype(&VoiceIniFree)> ini(VoiceIniLoadBytes(file.data(), file.size()),
                                                                VoiceIniFree);
        if (!ini) continue;
        ++loaded;
        readAll(ini.get(), rng);
    }
    EXPECT_GT(loaded, 100);  // the damage did not stop every file at the door
}

// Writes three copies of one four-entry sequence (symbols a to d at times 0, 10, 20, 30), then
// damages the bytes 3000 times. The summed return values must exceed 100, and every sequence that
// is read must survive time interpolation.
TEST(PhonDescFuzz, DamagedPhoneticDescriptionFiles) {
    CPhonSeq a;
    for (int k = 0; k < 4; ++k) {
        PhonEntry e;
        e.symbol = uint8_t('a' + k);
        e.time = float(k * 10);
        PhonSeqAppend(&a, e);
    }
    const std::vector<uint32_t> fields = {0, 1};
    const std::vector<uint8_t> base = vcvoice::WriteXpt({&a, &a, &a}, &fields);
    std::mt19937 rng(24);
    int read = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> file = base;
        mutate(&file, rng);
        std::vector<std::unique_ptr<CPhonSeq>> out;
        read += XptReadBytes(file.data(), file.size(), fields, uint32_t(rng() % 4), &out);
        for (auto& s : out) PhonSeqInterpolateTimes(s.get());
    }
    EXPECT_GT(read, 100);
}

}  // namespace
