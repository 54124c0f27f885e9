#pragma once
// The phoneme rewrite of a voice font: a compiled rule program run on the
// rule interpreter over a unit's columns (phonemes, graphemes, part of
// speech, morphology, intonation as tracks 1..5, the marker counts riding
// along as the value track), then the mark stripping that leaves one
// phoneme per position with its share of the unit's markers.
#include <cstdint>
#include <string>

#include "g2p/framework.h"
#include "g2p/lexicon.h"
#include "g2p/rule_module_file.h"
#include "g2p/rules.h"

inline constexpr int kVfRewriteCapacity = 1024;
inline constexpr int kVfColumnSize = 1280;  // positions of a unit column
inline constexpr int kVfSavedSize = 1024;
inline constexpr int kVfProcCount = 48;
inline constexpr int kVfLexiconCount = 7;

struct VfRewriteContext;

// A voice's rewrite program: its compiled rule module (file bytes, with the
// voice's procedure table), its main sequence and its lexicons (absent ones
// never find anything).
struct VfRewriteProgram {
    const char* moduleName;  // build parameters of the interpreter
    const unsigned char* module;
    size_t moduleSize;
    const G2pRuleProc* procs;  // kVfProcCount entries
    void (*main)(VfRewriteContext* ctx, int16_t* last);
};

// Lookup parameters of the seven lexicons of the American English program
// (index 1..7): longest span, key bits per symbol, pointer bits.
struct VfLexWidths {
    uint8_t maxSpan, keyBits, pointerBits;
};
inline constexpr VfLexWidths kVfEnuLexicons[kVfLexiconCount + 1] = {
    {}, {5, 4, 14}, {5, 4, 12}, {5, 4, 13}, {5, 5, 17}, {5, 4, 15}, {17, 6, 15}, {10, 6, 12},
};

// Must stay the first member: procedures get the interpreter's state and
// reach the rest through it.
struct VfRewriteContext {
    G2pRuleContext rules;
    uint8_t kept = 0;  // result of the program's second step
    uint8_t savedA[kVfSavedSize] = {};
    uint8_t savedB[kVfSavedSize] = {};
    uint8_t* markerCounts = nullptr;
    G2pWorkTracks work{};
    const VfRewriteProgram* program = nullptr;
    G2pRuleModuleFile* file = nullptr;
    const G2pLexiconTables* lexicons[kVfLexiconCount + 1] = {};
};

// Tracks of the programs that work on a sixth one (the Spanish voice): the
// instance's work column, which no engine column feeds.
inline constexpr int kVfWorkTrackPrograms = 6;

inline VfRewriteContext* VfContextOf(G2pRuleContext* c) { return reinterpret_cast<VfRewriteContext*>(c); }

// Null when the program's module does not load or memory runs out.
VfRewriteContext* VfRewriteCreate(const VfRewriteProgram* program);
void VfRewriteFree(VfRewriteContext* ctx);

// Runs the program over positions 1..strlen(pm) of the columns (position p
// at index p - 1; each needs room for kVfRewriteCapacity + 2 bytes) and
// puts positions 1..last of the phoneme track into *out. Returns last.
// `work` is the sixth track of a six-track program, emptied for the unit;
// such a program without it rewrites nothing (0).
int16_t VfRunRewrite(VfRewriteContext* ctx, char* pm, char* g, char* pos, char* morph, char* inton, char* m,
                     std::string* out, char* work = nullptr);

// Removes the mark characters, the [..] and \..\ groups and repeated
// symbols from the columns in step, moving their marker counts to kept
// positions; the phoneme column is terminated at its new length, which is
// returned. The morphology column is not touched; `work` (the sixth track,
// when there is one) moves with the others.
int32_t VfStripMarks(char* pm, char* g, char* pos, char* inton, char* m, char* work = nullptr);

// Entry n of an array of 17-bit values packed most significant bit first
// in 16-bit words; false when it lies beyond the words.
bool VfLex4Unpack(const uint16_t* words, uint32_t wordCount, uint32_t n, uint32_t* value);

// Special procedures (tracks as the program sees them: 0 phonemes,
// 1 graphemes, 2 part of speech, 3 morphology, 4 intonation).
bool VfSaveTrack0(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfSaveTrack2(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfRestoreTrack0(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfRestoreTrack2(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfCopyTrack1To0(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfBlankTrack1(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfBlankTrack4(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfSpreadLastTrack2(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfShiftStressMorph(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfStressLetters(G2pRuleContext* c, int16_t* first, int16_t* last);
bool VfHyphenInWord(const uint8_t* track0, int16_t first, int16_t last, int16_t position);
// The French form of the stress letters: Z stays Z on flagged positions,
// and every other letter there becomes F.
bool VfFrenchStressLetters(G2pRuleContext* c, int16_t* first, int16_t* last);
// '~' of track 0 takes the symbol before it; a leading run takes the span's
// first other symbol.
bool VfFillFromBefore(G2pRuleContext* c, int16_t* first, int16_t* last);
// Blanks of track 0 become '-'.
bool VfBlankToHyphen(G2pRuleContext* c, int16_t* first, int16_t* last);
// Lexicon procedures: lexicon k over the span of track 0.
template <int K>
bool VfLexProc(G2pRuleContext* c, int16_t* first, int16_t* last);

// The voices' programs.
extern const VfRewriteProgram kVfEnuRewrite;
extern const VfRewriteProgram kVfItiRewrite;
extern const VfRewriteProgram kVfSwsRewrite;
extern const VfRewriteProgram kVfFrfRewrite;
extern const VfRewriteProgram kVfSpeRewrite;
extern const VfRewriteProgram kVfDubRewrite;
