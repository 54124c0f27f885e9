#pragma once
// A test host that delivers marker records with the text, through entry 8.
#include "tpp_test_host.h"

// A host that can also deliver marker records with the text, through entry 8.
struct MarkedHost : TppTestHost {
    struct Chunk {
        int32_t code;
        std::string text;
        std::vector<lce::TtsMrkNode*> records;
    };
    std::vector<Chunk> chunks;
    size_t at = 0;

    MarkedHost() {
        res.fn[kTppResReadInput] = nullptr;
        res.set(kTppResReadMarked, &readMarked, id());
    }
    // A record at host text position hostPos that the scanner meets at
    // scanPos of its input.
    lce::TtsMrkNode* record(int32_t hostPos, int32_t hostLen, uint32_t scanPos, uint32_t data) {
        lce::TtsMrkNode* n = lce::TtsMrkPoolAlloc(&pool);
        n->type = 8;
        n->textPos = hostPos;
        n->textLen = hostLen;
        n->pcmPos = scanPos;
        n->pcmLen = 0;
        n->data = data;
        return n;
    }
    static int32_t readMarked(TppUserData user, char* buffer, uint32_t* count,
                              lce::TtsMrkNode** chain) {
        auto* h = static_cast<MarkedHost*>(self(user));
        *chain = nullptr;
        if (h->at >= h->chunks.size()) {
            *count = 0;
            return kTppReadEnd;
        }
        Chunk& c = h->chunks[h->at++];
        if (c.text.size() > *count) ADD_FAILURE() << "chunk too long for the test";
        std::memcpy(buffer, c.text.data(), c.text.size());
        *count = static_cast<uint32_t>(c.text.size());
        for (size_t i = 0; i + 1 < c.records.size(); ++i)
            c.records[i]->next = lce::TtsMrkHandleOf(&h->pool, c.records[i + 1]);
        if (!c.records.empty()) *chain = c.records[0];
        return c.code;
    }
};
