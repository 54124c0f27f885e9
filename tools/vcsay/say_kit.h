#pragma once
// vcsay's transcription through the manager library, for the programs that
// read text through a running kit the way vcsay -p does.
#include <cstdint>
#include <cstring>
#include <string>

#include "vctts.h"

namespace vcsay {

struct Transcription {
    int32_t code = 0;        // 0, or the result code of the call that failed
    const char* call = "";   // that call's name
    bool readable = false;   // some piece of the text had a character the engine reads
    std::string utf8;        // the phonetic strings of every unit, blank apart
};

// A text of a fixed field, which need not be terminated when it fills it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The engines the system information lists (never more than its rows).
int32_t EngineCount(const TtsSysInfo& sys);

// The row of a language code or name (American English when empty); null
// when none is installed.
const TtsSysEngineRow* FindEngine(const TtsSysInfo& sys, const std::string& language);

// The text through the instance's selected engine, in pieces the conversion
// takes, as the engine's phonetic alphabet in UTF-8.
Transcription Transcribe(int32_t instance, const std::u16string& text);

// The phoneme tracks of vctext's unit lines ("pm: ...") as one transcription
// of the whole text, as the server gives it.
std::string UnitsTranscription(const std::string& vctextLines);

}  // namespace vcsay
