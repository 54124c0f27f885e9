#pragma once
// A language's rule program (modules A and B from its data folder, with or
// without its lexicons) behind a transcription instance: one word in, its H&T
// transcription out.
#include <memory>
#include <string>

namespace vcg2peval {

class RulesOnly {
public:
    // `code` is "ITI", "SWS", "FRF", "GED", "SPE" or
    // "DUB"; `dataDir` the folder holding
    // modulea.vcrm and moduleb.vcrm. ready() tells whether both loaded. With
    // `withLexicons` the folder's lexicons are loaded too, as the module
    // loads them. Without them, `tree` (a K above 0) loads that one tree
    // lexicon of the folder (or, without one, its template lexicon K) all
    // the same: a decomposition lexicon the rules split words with.
    RulesOnly(const std::string& code, const std::string& dataDir, bool withLexicons = false, int tree = 0);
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
