#pragma once
// American English transcription: one text unit in, the phoneme track and
// its two phonetic notations out, position-aligned so that the unit's
// marker counts stay with their words.
//
// Notations (all three come from one symbol sequence):
//  - Pm(H&T+), also called HTP: the symbols of the American English
//    inventory ("e&I", "R+", "E0", ...), "'" primary and "'2" secondary
//    stress at the start of a syllable, "." syllable break, "_" between
//    words, "*," "*." ... for punctuation, "#" at both ends of the unit.
//  - Pm(H&T), the plain notation: composites lose their "&" ("eI", "tS"),
//    "`" secondary stress, "-" syllable break, blank between words,
//    punctuation without "*".
//  - Pm(TTS), the engine's internal alphabet: one byte per phoneme (see
//    TtsCodeOf), marks as in H&T. This is the track the voice font reads.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace g2penu {

// Positions of the module's work tracks.
constexpr int32_t kDefaultCapacity = 1500;

// Word -> transcription, or nothing. The word comes as Windows-1252 bytes
// without the punctuation around it. A transcription is in H&T+, either
// bare or with the "/+" prefix, or in H&T with the "//" prefix; the framed
// forms of a dictionary (0x11 "/+" ... and 0x10 " " ...) are accepted too.
using UserDictionary = std::function<std::optional<std::string>(std::string_view word)>;

enum class Source : uint8_t { Phonemizer, UserDictionary, PhoneticInput, None };

// One word (a run of non-blank text, or a phonetic segment) of the unit.
struct WordSpan {
    int32_t textPos = 0;   // 0-based position in the unit text
    int32_t textLen = 0;
    int32_t ttsPos = 0;    // where its symbols start in the Pm(TTS) track (0-based)
    int32_t ttsLen = 0;    // columns of the word, padding included
    int32_t htPos = 0, htLen = 0;    // in the H&T text
    int32_t htpPos = 0, htpLen = 0;  // in the H&T+ text
    Source source = Source::None;
    std::string htp;       // the word's own transcription in H&T+ (no '#')
};

// A notation as a track: one byte per position with the marker counts
// moved to the positions of their words.
struct NotationTrack {
    std::string text;
    std::vector<uint8_t> markers;  // same length as text
};

struct UnitTranscription {
    NotationTrack tts;    // Pm(TTS), '~' where a word's graphemes outrun its phonemes
    std::string graphemes;  // G(TTS), aligned with tts: the unit's characters, '~' fill
    std::string pos;      // Pos(TTS): fill '~'
    std::string morph;    // Morph(TTS): fill '~'
    std::string inton;    // Inton(TTS): fill ' '
    NotationTrack ht;     // Pm(H&T)
    NotationTrack htp;    // Pm(H&T+)
    std::vector<WordSpan> words;
    bool truncated = false;  // a notation reached the capacity; the rest of the unit was dropped
};

enum class Status : int32_t {
    Ok = 0,
    PhonemizerUnavailable = 1,  // the phonemizer or its English data could not be loaded
    BadArgument = 2,            // marker counts longer than the text, capacity below 4, null output
    UnreadablePhonetics = 3,    // a phonetic segment that does not parse, or an embedded annotation
                                // unit without a phoneme track it reads
};

struct Options {
    int32_t capacity = kDefaultCapacity;  // longest track written, in positions
    UserDictionary userDictionary;        // may be empty
};

// Transcribes one unit. `text` is Windows-1252 with the preprocessor's
// in-band codes; `markers` gives the marker count of each text position
// (shorter than the text: the rest count 0). Empty and all-blank units give
// the boundary marks alone ("##").
Status Transcribe(std::string_view text, std::span<const uint8_t> markers, const Options& options,
                  UnitTranscription* out);

// The internal phoneme byte of an inventory symbol or mark given in H&T+
// ("e&I" -> 'e', "'2" -> '`', "*," -> ','); 0 when it has none.
char TtsCodeOf(std::string_view htpSymbol);
// The H&T form of an H&T+ symbol or mark ("e&I" -> "eI", "." -> "-").
std::string HtOf(std::string_view htpSymbol);
// A Pm(TTS) track back in H&T+ ('~' dropped); for showing it to people.
std::string TtsToHtp(std::string_view tts);

}  // namespace g2penu
