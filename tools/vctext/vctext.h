#pragma once
// vctext: drives one language control engine in-process, as the speech
// server does, and prints each unit with its phoneme track and markers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lce/markers.h"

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
    bool unknownLanguage = false;  // set when the code names no registered language
};

// Reads the configuration of a language code the way the server's
// configuration reader and engine selection do. False with a message when
// the language has no engine or no text preprocessor.
bool ReadLanguageConfig(const std::string& code, LanguageConfig* out, std::string* error);

struct Options {
    std::string language = "ENU";
    std::vector<std::string> dictionaries;  // user dictionaries to load into the engine
    // Module that stands in for a missing voice font; empty: none.
    std::string standin;
    // The text is UTF-8, and refused when it is not; the engine converts it
    // into its own code. Otherwise the text is Windows-1252, the engine's
    // code. Text positions count the engine's code either way.
    bool utf8 = false;
};

// Where lines go as soon as they are made: units with their phonemes and
// markers to `out` (one call per unit), notes and errors to `err`.
struct Output {
    std::function<void(const std::string&)> out, err;
    // The voice's samples (16-bit, 11025 Hz), as the engine hands them out;
    // empty: they are dropped.
    std::function<void(const int16_t* samples, size_t count)> pcm = {};
    // The unit's marker records once its samples are made, with their PCM
    // positions (from the unit's first sample) and lengths, phoneme records
    // included (also among the lines of `out`); only with `pcm`.
    std::function<void(const std::vector<lce::TtsMrkRecord>& records)> spoken = {};
};

// The stand-in voice font beside the running program (in "standin/"), as the
// kit installs it; "" when there is none.
std::string StandinBesideProgram();

// Runs the text through the language's engine. 0 on success (also for a
// text with nothing to speak), 1 when the kit fails, 2 for a language, text
// or dictionary that cannot be used.
int Run(const Options& options, const std::string& text, const Output& output);
// The same, collecting the lines.
int Run(const Options& options, const std::string& text, std::string* out, std::string* err);

// The offset of the first byte that is not well-formed UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF included); npos when
// there is none.
size_t Utf8ErrorOffset(const std::string& text);

}  // namespace vctext
