#pragma once
// The tags of an injected text as settings: speed, pitch, volume and reset
// go back to the caller at once; every other tag becomes a one-character
// command that Apply later carries out through the manager object.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/heap.h"
#include "sapi/inject_conv.h"
#include "sapi/modedefaults.h"
#include "vctts.h"

namespace sapi {

inline constexpr int32_t kInjectStateWords = 130;
inline constexpr int32_t kInjectMaxCommands = 100;

// Blocks the calling thread for a pause; tests put a recorder in its place.
using InjectSleepFn = void (*)(int32_t milliseconds);
// The previous function; null restores the real sleep.
InjectSleepFn SetInjectSleep(InjectSleepFn fn);

enum InjectTag : int32_t {
    kInjectRst = 0, kInjectSpd, kInjectPit, kInjectVol, kInjectRms, kInjectPau, kInjectChr, kInjectVce,
    kInjectCtx, kInjectPro, kInjectPrn
};

class CInjectProcessor {
public:
    // The heap is not used: the processor keeps its work strings and its
    // pronunciation chain on a heap of its own, since it may be applied
    // after the owner of the given heap is gone.
    CInjectProcessor(plat::PrivateHeap* heap, int32_t userDict, ModeVoiceDefaults defaults);
    ~CInjectProcessor();
    CInjectProcessor(const CInjectProcessor&) = delete;
    CInjectProcessor& operator=(const CInjectProcessor&) = delete;

    void Reset();
    // 0 when the text ends with a recognised tag (the state block, 130
    // words, is then filled); -1 otherwise, or beyond 100 commands;
    // E_OUTOFMEMORY when a pronunciation cannot be kept. The outputs are
    // set as their tags are met, also when Parse fails later.
    int32_t Parse(const char* text, int32_t* state, int32_t instance, int32_t& speed, int32_t& pitch,
                  int32_t& volume, int32_t& reset);
    // Carries the commands out in order: 0, or -1 when there are none or a
    // checked manager call fails (the rest is then left undone).
    int32_t Apply();

    // The position after the next recognised tag of `text`, or null.
    const char* NextTag(const char* text, char* value, size_t capacity, int32_t& kind);
    // 1 with the value copied when `tag` (the text between two backslashes)
    // is an inject tag with an accepted value; else 0.
    int32_t RecognizeTag(const char* tag, size_t length, int32_t& kind, char* value, size_t capacity);

    const char* commands() const { return commands_; }
    int32_t pronunciationCount() const { return pronCount_; }

private:
    bool addCommand(char code);
    int32_t clearDictionary();
    int32_t selectVoice();
    int32_t setContext();
    int32_t changeVoiceMode(int32_t TtsVoiceMode::*field, int32_t value);

    int32_t pronCount_ = 0;
    int32_t reset_ = 0;
    int32_t readMode_ = 0;
    int32_t pause_ = 0;
    char character_[20] = {};
    InjectVoiceChoice voice_ = {};
    char context_[20] = {};
    int32_t prosody_ = 0;
    InjectPronEntry firstPron_ = {};
    char commands_[kInjectMaxCommands + 1] = {};
    int32_t instance_ = 0;
    std::unique_ptr<plat::PrivateHeap> heap_;
    int32_t userDict_;
    ModeVoiceDefaults defaults_;
};

}  // namespace sapi
