#pragma once
// The unit search of a synthesis pipeline over an opened voice, fed from
// synthesis strings.
#include <memory>
#include <string>
#include <vector>

#include "voicefont/synth_pipeline.h"

namespace vftest {

struct SearchRig {
    const DbMContext* ctx = nullptr;
    CSynthPipeline* pipeline = nullptr;  // the parts the search reads from
    CPhonStringParser* parser = nullptr;
    CSsuBorders* chunker = nullptr;
    CSelectionModel* model = nullptr;
    CUnitSearch* search = nullptr;

    explicit SearchRig(const DbMContext* c) : ctx(c) {
        const float prune[2] = {30.0f, 0.0f};
        pipeline = SynthPipelineCreate(ctx, 0, prune);
        if (!pipeline) return;
        parser = pipeline->parser;
        chunker = pipeline->chunker;
        model = pipeline->model;
        search = pipeline->search;
    }
    ~SearchRig() { SynthPipelineFree(pipeline); }
    SearchRig(const SearchRig&) = delete;
    SearchRig& operator=(const SearchRig&) = delete;

    void input(const std::string& text) {
        CSsuBordersReset(chunker);
        ParserSetInput(parser, text);
        UnitSearchReset(search);
    }

    struct Item {
        int16_t first = 0, count = 0;
        uint16_t remaining = 0;
        UnitRef unit;
        std::string target;  // the phonemes it stands for
    };
    // Every description of the input; `end` gets the result that ended it.
    std::vector<Item> selectAll(const std::string& text, int* end = nullptr) {
        input(text);
        std::vector<Item> out;
        std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> d(PhonDescNew(), PhonDescDestroy);
        int r;
        while ((r = GetNextSelectedUnit(search, d.get())) == 0 && out.size() < 5000) {
            Item it;
            it.first = d->first;
            it.count = d->count;
            it.remaining = d->remaining;
            if (d->unit) it.unit = *d->unit;
            for (int16_t k = 0; k < d->count; ++k)
                if (const PhonEntry* e = PhonSeqEntry(d->seq, uint32_t(d->first + k))) it.target += char(e->symbol);
            out.push_back(it);
        }
        if (end) *end = r;
        return out;
    }
};

// The items cover every position of a sentence of `phonemes`: each starts
// where the one before ended.
inline bool coversSentence(const std::vector<SearchRig::Item>& items, int phonemes) {
    if (items.empty() || items.front().first != 1) return false;
    int at = 1;
    for (const auto& it : items) {
        if (it.first != at || it.count < 2) return false;
        at += it.count - 1;
    }
    return at == phonemes;
}

// The phonemes a unit's recording holds.
inline std::string recordedPhonemes(const DbMContext* ctx, const UnitRef& unit) {
    std::string s;
    const CPhonSeq* seq = DbMGetUnitSequence(ctx, &unit);
    for (uint16_t k = 0; seq && k < unit.phoneCount; ++k)
        if (const PhonEntry* e = PhonSeqEntry(seq, uint32_t(unit.firstPhone) + k)) s += char(e->symbol);
    return s;
}

}  // namespace vftest
