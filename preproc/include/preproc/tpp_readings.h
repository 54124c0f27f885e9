#pragma once
// Numbers, dates, clock times, money, percentages, phone numbers, titles,
// units and initialisms read as each language's speakers say them. The
// readings replace the written words in a unit's text before it is cut, so
// the grapheme-to-phoneme module gets words; every reading stays on the
// written word it stands for (its word marker keeps its text position).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preproc/tpp_message.h"

// A language's readings: its number words, months, currencies, titles,
// units and letter names (tables in tpp_readings_lang.cpp).
struct TppReadings;

extern const TppReadings& TppReadingsGED();
extern const TppReadings& TppReadingsDUB();
extern const TppReadings& TppReadingsFRF();
extern const TppReadings& TppReadingsITI();
extern const TppReadings& TppReadingsSPE();
extern const TppReadings& TppReadingsSWS();

// The characters begin..end (exclusive) of a word are read as text (which
// may be empty when the word before took its reading, as the sign of "12 %").
struct TppReading {
    size_t begin = 0, end = 0;
    std::string text;
};

// The readings of the words of one unit (Windows-1252 text, split at
// blanks); a word without one reads as written.
std::vector<std::optional<TppReading>> TppReadWords(const TppReadings& lang,
                                                    const std::vector<std::string_view>& words);

// Replaces the words of the held unit by their readings, outside spell
// regions, phonetic and address regions and the spell read mode, and moves
// the unit's tokens with the text. 0; -1 when the new text cannot be
// allocated (the unit then stays as written). A unit that the readings
// would take past the text limit stays as written.
int32_t TppReadOut(TppHeld* held, const TppResourceTable* res, const TppReadings* lang, int32_t readMode);

// UTF-8 to Windows-1252, in which the tables are kept (characters beyond it
// are dropped).
std::string TppCp1252(const char* utf8);
