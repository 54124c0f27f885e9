#pragma once
// Which questions ask for information rather than yes or no. Such a
// question falls as a statement does: the engine hands it to the voice font
// with a statement's closing mark, so only a yes/no question reaches the
// voice as a question.
#include <cstddef>
#include <cstdint>

// Whether the unit's own text (one sentence as the preprocessor wrote it, n
// bytes) asks a question that opens with a question word of the language
// (`code`, "ENU", ...), after a preposition or a conjunction, in the clause
// that asks it. The text may hold the accented letters at their Windows-1252
// or their code page 437 codes, as the preprocessors write them.
bool SdkLibAsksForInformation(const char* code, const char* text, size_t n);

// Makes the unit's phoneme column (positions first..last, 1-based) end as a
// statement: the question marks after its last phone become '.', and the
// opening question marks ('¿') fillers. A glottal stop written '?' before a
// phone stays.
void SdkLibEndAsStatement(char* phonemes, int32_t first, int32_t last);
