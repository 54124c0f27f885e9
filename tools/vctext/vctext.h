#pragma once
// vctext: drives one language control engine in-process, as the speech
// server does, and prints each unit with its phoneme track and markers.
#include <string>
#include <utility>
#include <vector>

namespace vctext {

// What the registry says is installed for one language.
struct LanguageConfig {
    std::string code;        // "ENU"
    std::string name;        // "American English"
    std::string engine;      // language control engine module
    std::string g2p;         // grapheme-to-phoneme module, empty when none
    std::vector<std::string> voices;  // voice font modules
    std::vector<std::pair<std::string, std::string>> contexts;  // preprocessor short name, module
    std::string dictionaryEngine;  // the user dictionary engine the engines load
};

// Reads the configuration of a language code the way the server's
// configuration reader and engine selection do. False with a message when
// the language has no engine or no text preprocessor.
bool ReadLanguageConfig(const std::string& code, LanguageConfig* out, std::string* error);

struct Options {
    std::string language = "ENU";
    std::vector<std::string> dictionaries;  // user dictionaries to load into the engine
    // Module that stands in for a missing grapheme-to-phoneme module, voice
    // font or user dictionary engine; empty: none.
    std::string standin;
    // The text is UTF-8: the engine converts it into its own code, and unit
    // texts are shown in UTF-8 again. Otherwise the text is in the engine's
    // code already. Text positions count the engine's code either way.
    bool utf8 = false;
};

// Runs the text through the language's engine. Writes the units to `out`
// and notes and errors to `err`; 0 on success, 1 on failure.
int Run(const Options& options, const std::string& text, std::string* out, std::string* err);

}  // namespace vctext
