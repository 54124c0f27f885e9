/*
 * Backs a G2pWorkTracks with five 200-byte buffers and reads back the first n bytes of any slot as
 * a string.
 */
#pragma once
// Five work slots of blanks for lexicon lookups.
#include <string>
#include <vector>

#include "g2p/framework.h"

struct LexSlots {
    std::vector<std::vector<uint8_t>> buf{5, std::vector<uint8_t>(200, ' ')};
    G2pWorkTracks w{};
    LexSlots() {
        for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        // Room is kept two bytes under the 200-byte buffers.
        w.room = 198;
    }
    std::string get(int slot, int n) const {
        return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + n);
    }
};
