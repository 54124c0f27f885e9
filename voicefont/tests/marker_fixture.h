#pragma once
// Marker lists of the engine's kind, built node by node for the tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "lce/markers.h"

namespace vftest {

struct ListFree {
    void operator()(lce::TtsMrkList* l) const {
        lce::TtsMrkListFreeBlocks(l);
        delete l;
    }
};
using MarkerList = std::unique_ptr<lce::TtsMrkList, ListFree>;

struct NodeSpec {
    uint32_t type = 0;
    uint32_t data = 0;
    uint32_t pcmPos = 0;
};

// A list whose chain holds the nodes in order.
inline MarkerList markerList(const std::vector<NodeSpec>& nodes) {
    MarkerList list(new lce::TtsMrkList);
    lce::TtsMrkListInit(list.get());
    uint32_t previous = 0;
    for (const NodeSpec& s : nodes) {
        const uint32_t h = lce::TtsMrkPoolAllocHandle(list.get());
        lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list.get(), h);
        n->type = s.type;
        n->data = s.data;
        n->pcmPos = s.pcmPos;
        if (previous) lce::TtsMrkNodeAt(list.get(), previous)->next = h;
        else list->head = h;
        previous = h;
    }
    list->tail = previous;
    return list;
}

// The nodes in chain order.
inline std::vector<lce::TtsMrkNode*> nodesOf(const lce::TtsMrkList* list) {
    std::vector<lce::TtsMrkNode*> v;
    for (lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list, list->head); n; n = lce::TtsMrkNodeAt(list, n->next))
        v.push_back(n);
    return v;
}

}  // namespace vftest
