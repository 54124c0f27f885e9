// The PCM of fixed sentences in every built voice, pinned by count and hash
// so that a speed-up that changes a single sample fails here. After a change
// that is meant to alter the voices, rewrite the pins with
//   VC_WRITE_SAMPLE_PINS=1 ctest --test-dir build-check -R SamplePins
// and commit voicefont/tests/data/sample_pins.txt with it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enu_voice.h"
#include "synthesis_fixture.h"

namespace {

// The pin file is read from and written to the source tree rather than the build tree, so a write
// run updates the copy that gets committed.
const std::string kPinFile = std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/sample_pins.txt";

struct Pin {
    size_t count = 0;
    uint64_t hash = 0;
};

// Hashes each sample as two bytes, low byte first, through 64-bit FNV-1a with its standard offset
// basis and prime. Going through uint16_t makes the split independent of sign, so -1 feeds 0xFF
// and then 0xFF. An empty vector returns the offset basis unchanged.
uint64_t fnv1a(const std::vector<int16_t>& s) {
    uint64_t h = 1469598103934665603ull;
    for (int16_t v : s) {
        const auto u = uint16_t(v);
        for (uint8_t b : {uint8_t(u & 0xFF), uint8_t(u >> 8)}) {
            h ^= b;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// "<voice>.<recording>" -> pin.
std::map<std::string, Pin> readPins() {
    // A missing file gives an empty map, and then every check stops at "has no pin". A line that
    // does not parse as key, count and hash is dropped without notice, and a later line with the
    // same key replaces an earlier one.
    std::map<std::string, Pin> pins;
    std::ifstream in(kPinFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string key, hash;
        Pin p;
        if (f >> key >> p.count >> hash) {
            p.hash = std::stoull(hash, nullptr, 16);
            pins[key] = p;
        }
    }
    return pins;
}

void writePins(const std::map<std::string, Pin>& pins) {
    // The whole file is truncated and rewritten. std::map yields the keys in sorted order, so
    // after a rewrite the diff shows only the pins that changed.
    std::ofstream out(kPinFile, std::ios::trunc);
    out << "# voice.recording samples fnv1a64 of the 16-bit PCM; see sample_pin_test.cpp\n";
    for (const auto& [key, p] : pins) {
        char hash[17];
        // Sixteen zero-padded hex digits plus the terminator fill the 17-byte buffer exactly.
        snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(p.hash));
        out << key << ' ' << p.count << ' ' << hash << '\n';
    }
}

TEST(SamplePins, FixedSentencesGiveThePinnedSamplesInEveryVoice) {
    const std::pair<const char*, vftest::BuiltVoice> voices[] = {
        {"enu", vftest::kEnuVoice}, {"iti", vftest::kItiVoice}, {"sws", vftest::kSwsVoice},
        {"frf", vftest::kFrfVoice}, {"spe", vftest::kSpeVoice}, {"dub", vftest::kDubVoice}};
    // Write mode is chosen by the variable being set at all, even to an empty value.
    const bool write = std::getenv("VC_WRITE_SAMPLE_PINS") != nullptr;
    std::map<std::string, Pin> pins = readPins();
    int checked = 0;
    for (const auto& [name, voice] : voices) {
        // A voice that is not built is skipped rather than failed. If no voice is built, the test
        // ends as skipped.
        if (!vftest::enuVoiceBuilt(voice)) continue;
        SCOPED_TRACE(name);
        vftest::EnuRecord record = vftest::openEnu(vftest::kBin, voice);
        ASSERT_TRUE(record);
        const std::vector<vftest::Recording> all = vftest::recordings(vftest::kBin, voice);
        // Index 10 is read below, so at least 11 recordings are needed.
        ASSERT_GE(all.size(), 11u);
        vftest::Session session(VfSessionCreate(record->context, voice.build));
        ASSERT_TRUE(session);
        VfSessionSetSilence(session.get(), 0);
        // A statement and a question: units, joins, time scaling and the
        // volume stage all shape these samples.
        for (size_t index : {size_t(1), size_t(10)}) {
            // Keys are 1-based: indices 1 and 10 become, for example, "enu.2" and "enu.11".
            const std::string key = std::string(name) + "." + std::to_string(index + 1);
            ASSERT_EQ(VfSessionSetInput(session.get(), all[index].synthesis), 1) << key;
            const vftest::UnitPcm pcm = vftest::generate(session.get(), nullptr);
            ASSERT_TRUE(pcm.ended) << key;
            const Pin got{pcm.samples.size(), fnv1a(pcm.samples)};
            if (write) {
                // In write mode the computed pin replaces its entry and no comparison is made. The
                // map was loaded from the file first, so pins of voices not built here survive the
                // rewrite.
                pins[key] = got;
                continue;
            }
            ASSERT_TRUE(pins.count(key)) << key << " has no pin in " << kPinFile;
            EXPECT_EQ(got.count, pins[key].count) << key;
            EXPECT_EQ(got.hash, pins[key].hash) << key;
            ++checked;
        }
    }
    // The file is written once, after every voice has run. The test then reports as skipped, so a
    // write run is never counted as a passing check.
    if (write) {
        writePins(pins);
        GTEST_SKIP() << "pins written to " << kPinFile;
    }
    if (checked == 0) GTEST_SKIP() << "the voices are not built";
}

}  // namespace
