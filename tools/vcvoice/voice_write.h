#pragma once
// Writers of the voice data files the voice fonts read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "voicefont/phon_desc.h"

namespace vcvoice {

// The scrambled voice configuration file of a readable text (lines ending
// in LF or CR LF). False, with a message, when the voice font would refuse
// the result.
bool PackVoiceIni(std::string_view source, std::vector<uint8_t>* out, std::string* error);
// The text of a voice configuration file, line ends as LF.
bool DumpVoiceIni(const std::vector<uint8_t>& file, std::string* text);

// A phonetic description file. With `fields` the optional-field list is
// written and every entry carries the fields it names (0 tone, 1
// differentiator); without, entries have only the base fields.
std::vector<uint8_t> WriteXpt(const std::vector<const CPhonSeq*>& sequences, const std::vector<uint32_t>* fields);

}  // namespace vcvoice
