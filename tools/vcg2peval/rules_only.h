#pragma once
// A language's rule program alone (modules A and B from its data folder,
// no lexicon) behind a transcription instance: one word in, its H&T
// transcription out.
#include <memory>
#include <string>

namespace vcg2peval {

class RulesOnly {
public:
    // `code` is "ITI", "SWS", "SPE" or "DUB"; `dataDir` the folder holding modulea.vcrm
    // and moduleb.vcrm. ready() tells whether both loaded.
    RulesOnly(const std::string& code, const std::string& dataDir);
    ~RulesOnly();
    bool ready() const;
    const std::string& report() const;
    // The phoneme track of the extended notation for `text` (blanks between
    // words become '_'); false when the instance refused the unit.
    bool transcribe(const std::string& text, std::string* out, int* code = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vcg2peval
