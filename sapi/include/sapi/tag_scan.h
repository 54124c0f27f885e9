#pragma once
// The two scanners that turn one chunk of SAPI text into engine text: tags
// become escapes, phonetic text goes between the preprocessor's phonetic
// brackets, and anchors tie engine positions back to the caller's text.
#include <cstddef>
#include <cstdint>

#include "sapi/modedefaults.h"

namespace plat {
class PrivateHeap;
}

namespace sapi {

class CEngCommandTable;

// An input position (index into the whole text) and the engine position it
// lines up with (index into the chunk's engine text).
struct PosAnchor {
    int32_t input;
    int32_t output;
};

// Stores the pair at `index` of the heap array, made with room for 100 on
// the first call (E_OUTOFMEMORY when that fails) and grown by 5 as needed
// (1 when that fails: nothing stored); else 0.
int32_t AddPosAnchor(int32_t input, int32_t output, PosAnchor*& anchors, int32_t index, plat::PrivateHeap* heap);

inline constexpr int32_t kScanNothingLeft = -7;
// The first item of the chunk does not fit the output.
inline constexpr int32_t kScanNoRoom = -8;

// What both scanners take and give for one chunk.
struct ScanArgs {
    char* text;          // the whole text; rewritten in place, same length
    int32_t total;       // its characters
    int32_t consumed;    // where the chunk starts
    int32_t maximum;     // most input characters of the chunk
    char* output;        // the engine text, not terminated
    size_t capacity;     // room in `output`
    int32_t instance;    // the manager instance
    CEngCommandTable* engTable;
    plat::PrivateHeap* heap;
    int32_t dataFlags;   // nonzero: tags are converted
    ModeVoiceDefaults defaults;
};

struct ScanResult {
    PosAnchor* anchors = nullptr;  // on the heap; the caller owns it
    int32_t anchorCount = 0;
    int32_t scanState = 0;
    int32_t inputConsumed = 0;
    int32_t outputChars = 0;
};

// 0, kScanNothingLeft, kScanNoRoom, or -1 when work memory fails. The
// anchor array may be set also on failure.
int32_t ScanTextChunk(const ScanArgs& args, ScanResult& result);
int32_t ScanPhoneticChunk(const ScanArgs& args, ScanResult& result);

}  // namespace sapi
