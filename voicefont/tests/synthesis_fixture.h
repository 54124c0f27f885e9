#pragma once
// Synthesis sessions and pipelines over a voice, and a unit's PCM pulled
// block by block.
#include <cstdint>
#include <memory>
#include <vector>

#include "voicefont/vf_session.h"

namespace vftest {

struct SessionFree {
    void operator()(CVfSession* s) const { VfSessionFree(s); }
};
using Session = std::unique_ptr<CVfSession, SessionFree>;

struct PipelineFree {
    void operator()(CSynthPipeline* p) const { SynthPipelineFree(p); }
};
using Pipeline = std::unique_ptr<CSynthPipeline, PipelineFree>;

struct UnitPcm {
    std::vector<int16_t> samples;
    std::vector<uint32_t> blocks;  // samples per block
    bool ended = false;            // a call returned -1
};

// Pulls blocks of `block` samples until the unit ends (or a block is empty).
inline UnitPcm generate(CVfSession* s, lce::TtsMrkList* list, uint32_t block = 4096) {
    UnitPcm out;
    std::vector<int16_t> buffer(block);
    for (int guard = 0; guard < 1000000; ++guard) {
        int32_t written = -7;
        const int32_t r = VfSessionGenerate(s, buffer.data(), int32_t(2 * block), &written, list);
        const uint32_t n = uint32_t(written) / 2;
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + n);
        out.blocks.push_back(n);
        if (r == -1) {
            out.ended = true;
            break;
        }
        if (n == 0) break;
    }
    return out;
}

// The pipeline's items for the whole of `text`; `end` gets the pull result
// that ended it (2 end, 0 error).
inline std::vector<SampleItem> pullAll(CSynthPipeline* p, const std::string& text, int* end = nullptr) {
    SsuSResetTimeScaler(p->ssus);
    SynthPipelineReset(p);
    SynthPipelineSetInput(p, text);
    std::vector<SampleItem> items;
    SampleItem item;
    int r;
    while ((r = SynthPipelinePull(p, &item)) == 1 && items.size() < 10000000) items.push_back(item);
    if (end) *end = r;
    return items;
}

}  // namespace vftest
