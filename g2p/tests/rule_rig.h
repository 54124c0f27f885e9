/*
 * Assembles rule source with vcrasm, loads the bytes as a rule module file with optional
 * procedures, and points a rule context at blank tracks and a zeroed value track that the rig
 * owns. Tracks 1 to kG2pMaxTracks each hold capacity positions; buf entry 0 is allocated but never
 * attached.
 */
#pragma once
// A rule module assembled from source and a context over owned tracks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g2p/rule_module_file.h"
#include "g2p/rules.h"
#include "rasm.h"

struct RuleRig {
    vcrasm::Result assembled;
    G2pRuleModuleFile file;
    G2pRuleContext ctx;
    // The capacity argument overrides the default here. select passes build to
    // G2pSelectRuleModule, so a changed build takes effect only through select.
    G2pBuildParams build{"test", 1500, 1119};
    std::vector<std::vector<uint8_t>> buf;
    std::vector<uint8_t> value;
    int16_t last = 0;

    explicit RuleRig(const std::string& source, const G2pRuleProc* procs = nullptr,
                     uint16_t procCount = 0, uint16_t capacity = 1500) {
        build.capacity = capacity;
        assembled = vcrasm::assemble(source);
        EXPECT_TRUE(assembled.ok) << assembled.error;
        EXPECT_EQ(file.load(assembled.bytes, procs, procCount), G2pRuleFileError::Ok);
        buf.assign(kG2pMaxTracks + 1, std::vector<uint8_t>(capacity, ' '));
        value.assign(capacity, 0);
        select();
    }
    void select() {
        G2pSelectRuleModule(&ctx, &file.module(), build);
        for (int t = 1; t <= kG2pMaxTracks; ++t) ctx.tracks[t] = buf[size_t(t)].data();
        ctx.valueTrack = value.data();
    }
    // Puts text at positions 1..n of a track; track 1 also sets the span.
    void put(int t, const std::string& text) {
        // The whole track is blanked first, so no earlier text is left past the new span. Only
        // track 1 moves last.
        std::fill(buf[size_t(t)].begin(), buf[size_t(t)].end(), ' ');
        for (size_t i = 0; i < text.size(); ++i) buf[size_t(t)][i] = uint8_t(text[i]);
        if (t == 1) last = int16_t(text.size());
    }
    bool apply(uint16_t set) { return G2pApplyRuleSet(&ctx, set, 1, &last); }
    std::string get(int t) const {
        // get and counts read from index 0 up to last, clamped at zero, so a negative last gives
        // empty results.
        return std::string(buf[size_t(t)].begin(), buf[size_t(t)].begin() + std::max<int>(last, 0));
    }
    std::vector<int> counts() const {
        return std::vector<int>(value.begin(), value.begin() + std::max<int>(last, 0));
    }
};
