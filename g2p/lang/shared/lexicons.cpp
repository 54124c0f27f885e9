/*
 * Defines three language-data pointers, initially null, and a six-entry Ged tree table that is
 * filled only at index 5.
 */
#include "g2plang/lexicons.h"

const G2pLanguageData* gG2pDubLexData = nullptr;
const G2pLanguageData* gG2pGedLexData = nullptr;
const G2pLanguageData* gG2pFrfLexData = nullptr;

const G2pTreeParams* const kG2pGedTrees[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, &kG2pGedTree5};
