#pragma once
// The 64 output channels, arbitrated machine-wide: a one-unit named
// semaphore per channel ("TtsDevice_1" ... "TtsDevice_64"), and a table
// shared by every process of the library holding each channel's stop request
// (written under the mutex "TTS STOP CONTROL") and speaking instance.
#include <cstdint>

namespace vcmgr {

inline constexpr int32_t kChannels = 64;

struct TtsChannelTable {
    int32_t stopRequest[kChannels];    // 1: the channel's speaker is asked to stop
    int32_t ownerInstance[kChannels];  // the instance speaking on it, 0 for none
};

// Makes or opens this process's handles of the channel objects (a second
// call keeps the first ones); false when they cannot be had.
bool OpenChannelObjects();
// Lets them go: units still held are given back with them.
void CloseChannelObjects();

// Channels are 1..64; other numbers do nothing and read 0.
int32_t SetStopRequest(int32_t value, int32_t channel);  // 1, or 0 when the mutex cannot be had
int32_t GetStopRequest(int32_t channel);
void SetChannelOwner(int32_t instance, int32_t channel, int32_t flag);
int32_t GetChannelOwner(int32_t channel);

// Takes the channel, waiting at most timeoutMs (-1: no limit); false when not
// taken within it.
bool TakeChannel(int32_t channel, int32_t timeoutMs);
// Clears the channel's owner (when it is still the instance) and gives the
// channel's unit back.
void GiveChannelBack(int32_t instance, int32_t channel);

}  // namespace vcmgr
