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

#include <map>
#include <optional>

#include "voicefont/segment_db.h"

namespace vcvoice {

// Segment database files, written as given (also when the voice font would
// refuse them, so that damaged files can be made).
std::vector<uint8_t> WriteLookup(const DbMLookup& lookup);
// The lookup of records grouped by pair index, pairs in index order.
DbMLookup LookupFromPairs(const std::vector<std::vector<DbMLookupRecord>>& byPair);
// Writes a whole file, making its folders; false when it cannot.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> WritePlLookup(const DbMPlLookup& lookup);
// One entry per utterance (or PL record); an entry without a value has no
// samples. Coding 0 plain, 2 scrambled.
using SpeechEntries = std::vector<std::optional<std::vector<int16_t>>>;
std::vector<uint8_t> WriteSpeechFile(uint32_t sampleRate, const SpeechEntries& entries, uint16_t coding);
// The speech index of a coded speech file: offsets in samples.
std::vector<uint8_t> WriteSpeechIndex(uint32_t sampleRate, uint32_t totalSamples, const std::vector<uint32_t>& offsets);
// Coding type 1: the speech index and the coded speech file of the
// entries, encoded as one stream.
void WriteCodedSpeech(uint32_t sampleRate, const SpeechEntries& entries, std::vector<uint8_t>* index,
                      std::vector<uint8_t>* coded);
std::vector<uint8_t> WriteVqTables(const VqTableSet& set);

// A voice built from a readable manifest (`vcvoice --help` describes it):
// the readable configuration text and the data files by their names.
struct VoiceBuild {
    std::string iniText;
    std::string vqName;
    std::map<std::string, std::vector<uint8_t>> files;  // relative to the data directory
};
bool BuildVoice(std::string_view manifest, VoiceBuild* out, std::string* error);
// Writes the files under `dataDir` and the packed configuration as
// `iniDir`/`iniName`.
bool WriteVoice(const VoiceBuild& voice, const std::string& dataDir, const std::string& iniDir,
                const std::string& iniName, std::string* error);

}  // namespace vcvoice
