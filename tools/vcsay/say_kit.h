#pragma once
// vcsay's transcription through the manager library, for the programs that
// read text through a running kit the way vcsay -p does.
#include <cstdint>
#include <string>

namespace vcsay {

struct Transcription {
    int32_t code = 0;        // 0, or the result code of the call that failed
    const char* call = "";   // that call's name
    bool readable = false;   // some piece of the text had a character the engine reads
    std::string utf8;        // the phonetic strings of every unit, blank apart
};

// The text through the instance's selected engine, in pieces the conversion
// takes, as the engine's phonetic alphabet in UTF-8.
Transcription Transcribe(int32_t instance, const std::u16string& text);

// The phoneme tracks of vctext's unit lines ("pm: ...") as one transcription
// of the whole text, as the server gives it.
std::string UnitsTranscription(const std::string& vctextLines);

}  // namespace vcsay
