#pragma once
// What a speech instance keeps between the calls of its synthesis loop:
// the current unit, the pending markers, the stop, pause and resume
// requests, the buffers and the prepared phonetic string.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "lce/markers.h"

// Unit kinds of break and resume requests.
enum : int32_t { kUnitKindNone = 0, kUnitKindSentence = 1, kUnitKindWord = 2, kUnitKindBookmark = 3 };

inline constexpr int32_t kLastChunk = 7777;
inline constexpr int32_t kPendingMarkersMax = 100;
inline constexpr int32_t kPhonRecordsMax = 1000;
inline constexpr int32_t kPcmWorkSamples = 10200 / 2;

struct CBreakRequest {
    int32_t type = 0;  // 0 none, 1 stop, 2 pause
    int32_t unitKind = 0;
    int32_t count = 0;
};

struct CResumeRequest {
    bool pending = false;
    int32_t unitKind = 0;
    int32_t count = 0;
    int32_t target = 0;  // text position
    int32_t skip = 0;    // samples
    int32_t jump = 0;    // samples skipped instead when nonzero
    int32_t type = 0;
};

struct CSynthState {
    int32_t unitSamples = 0;
    int32_t unitStart = 0;
    int32_t unitLength = 0;
    int32_t recordCount = 0;
    int32_t lastChunk = 0;
    bool lastMrkBlock = false;
    int32_t mrkPcmBase = 0;
    int32_t textOffset = 0;  // lengths of units without PCM (player path)
    int32_t sampleFormat = 0;
    int32_t chunkLength = 0;
    bool endUtterance = false;
    // -23 once the engine refused a unit of the utterance: its end answers
    // that instead of the end of data, so the caller learns of the text lost.
    int32_t refused = 0;
    // Set by a stop from another call thread; polled by the generating one.
    std::atomic<bool> stopRequested{false};
    bool phonMode = false;
    lce::TtsMrkRecord summary{};
    std::vector<int16_t> pcmWork = std::vector<int16_t>(kPcmWorkSamples);
    std::vector<int16_t> conversion;

    // The records of the chunk being handed out, with the list's PCM base
    // (bytes), unit position and unit span.
    const lce::TtsMrkRecord* chunk = nullptr;
    int32_t chunkCount = 0;
    int32_t chunkBase = 0;
    int32_t chunkUnitPos = 0;
    int32_t chunkSpan = 0;
    // Samples of the chunk's unit passed over by a resume: they are not
    // heard, and what follows them is heard that much earlier.
    int32_t chunkSkipped = 0;

    std::array<lce::TtsMrkRecord, kPendingMarkersMax> pending{};
    int32_t pendingCount = 0;

    CBreakRequest breakRequest;
    // The speak input's first playback has asked for PCM: a break asked
    // before it (right after the speak call) is kept for it.
    bool playbackBegun = false;
    CResumeRequest resume;
    int32_t resumeUnit = 0;

    std::vector<char> phonString;  // length + 2000 bytes
    int32_t phonLength = 0;
    int32_t phonReadPos = 0;
    std::vector<lce::TtsMrkRecord> phonRecords;
    int32_t phonPcmBytes = 0;  // 16-bit output of the phonetic string so far
};
