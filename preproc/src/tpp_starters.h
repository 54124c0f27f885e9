#pragma once
// Words that open sentences and hardly follow an abbreviation (pronouns,
// articles, question words, a few conjunctions and adverbs), in
// Windows-1252: preproc/data/<code>/starters.txt of each language, made
// into tables by the build.

// The null-ended starters of a language code; nullptr for an unknown code.
const char* const* TppSentenceStarters(const char* code);
