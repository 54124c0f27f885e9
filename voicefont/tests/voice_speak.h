// A text spoken through one language's engine and voice in process, as the
// kit speaks it, kept unit by unit: the tests that judge everyday sentences
// read each sentence's own samples and words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "vctext.h"

namespace vfmeasure {

struct Spoken {
    std::vector<int16_t> samples;
    std::vector<lce::TtsMrkRecord> words;
};

// The units of `text` in `language`; the run's code, with what it said
// went wrong in *errors.
inline int SpeakUnits(const std::string& language, const std::string& text, std::vector<Spoken>* units,
                      std::string* errors) {
    vctext::Options options;
    options.language = language;
    options.utf8 = true;
    units->assign(1, Spoken{});
    const vctext::Output output{[](const std::string&) {}, [&](const std::string& e) { *errors += e; },
                                [&](const int16_t* p, size_t n) {
                                    units->back().samples.insert(units->back().samples.end(), p, p + n);
                                },
                                [&](const std::vector<lce::TtsMrkRecord>& records) {
                                    for (const lce::TtsMrkRecord& r : records)
                                        if (r.type == lce::kMrkWord) units->back().words.push_back(r);
                                    units->emplace_back();
                                }};
    const int rc = vctext::Run(options, text, output);
    units->pop_back();
    return rc;
}

}  // namespace vfmeasure
