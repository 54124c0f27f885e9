#pragma once
// A rule context over five owned work slots and a value track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g2p/framework.h"

struct SlotRig {
    std::vector<std::vector<uint8_t>> buf{5, std::vector<uint8_t>(kG2pSpanCapacity, ' ')};
    std::vector<uint8_t> value = std::vector<uint8_t>(kG2pSpanCapacity, 0);
    G2pWorkTracks work{};
    G2pRuleContext ctx;
    int16_t first = 1, last = 0;

    SlotRig() {
        ctx.work = &work;
        ctx.capacity = kG2pSpanCapacity;
        work.room = kG2pSpanCapacity - 2;
        for (int s = 0; s < 5; ++s) G2pBindSlot(&ctx, s, buf[size_t(s)].data());
        G2pBindSlot(&ctx, 5, value.data());
    }
    // Text at positions 1..n of a slot; slot 1 also sets the span.
    void put(int slot, const std::string& text) {
        std::fill(buf[size_t(slot)].begin(), buf[size_t(slot)].end(), ' ');
        std::copy(text.begin(), text.end(), buf[size_t(slot)].begin());
        if (slot == 1) last = int16_t(text.size());
    }
    std::string get(int slot, int n = -1) const {
        if (n < 0) n = last;
        return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + std::max(n, 0));
    }
};
