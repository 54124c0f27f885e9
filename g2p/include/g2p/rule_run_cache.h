#pragma once
// Runs of a language's rule program kept per module. The engine transcribes
// each unit twice, once for its phonetic string and once for its linguistic
// step, and both drivers hand the program the same unit: a run that begins
// from a state seen before ends where that run ended, without reading the
// text again.
#include <cstddef>
#include <cstdint>
#include <vector>

struct G2pModule;

class G2pRuleRunCache {
public:
    // The program's main procedure over first..*last of the module's
    // context, or the end state of a kept run that began from exactly the
    // same state: every bound slot over the span capacity, the span, the
    // context's and the work tracks' fields, the program and its data.
    bool run(G2pModule* module, int16_t* first, int16_t* last);

    // Runs the main procedure really made (for tests and figures).
    uint64_t programRuns() const { return programRuns_; }

    static constexpr size_t kKeptRuns = 4;

private:
    struct Kept {
        uint64_t hash = 0;
        std::vector<uint8_t> before, after;
        int brokenSegments = 0;  // what the run's scanning steps counted
    };
    std::vector<Kept> kept_;  // the most recent first
    uint64_t programRuns_ = 0;
};

// Bumped whenever a program or the data it reads is loaded: runs kept
// before never match afterwards.
void G2pProgramDataChanged();
uint64_t G2pProgramDataGeneration();
