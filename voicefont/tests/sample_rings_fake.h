#pragma once
// Input and output of the time scaler as two plain vectors.
#include <cstddef>
#include <vector>

#include "voicefont/wsola.h"

struct FakeRings : SampleRingIo {
    std::vector<SampleItem> in, out;
    size_t next = 0;
    size_t outLimit = SIZE_MAX;
    int popResult = 0;  // forced result of Pop when not 0

    int Pop(SampleItem* item) override {
        if (popResult) return popResult;
        if (next >= in.size()) return 2;
        *item = in[next++];
        return 1;
    }
    int Push(const SampleItem& item) override {
        if (out.size() >= outLimit) return 3;
        out.push_back(item);
        return 1;
    }
    // Steps until a step writes nothing; the number of steps.
    int drain(WSOLA* w, bool timeScaling = true) {
        for (int steps = 1; steps < 1000000; ++steps) {
            size_t before = out.size();
            if (TimeScaleInputBuffer(w, this, timeScaling) != 1) return -1;
            if (out.size() == before) return steps;
        }
        return -1;
    }
};
