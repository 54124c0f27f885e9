/*
 * Keeps marker nodes in a pool of fixed-size blocks and links them into one singly linked chain
 * with head, tail and count. A node is named by a handle, block * kMrkBlockNodes + slot + 1, so 0
 * means none. Only the array of block pointers is reallocated, so node pointers stay valid as the
 * pool grows. Freed nodes go on a free list marked with kFreeType, which allocation drains before
 * adding a block. Walks over a chain stop at a free node or after the pool's capacity. Adds append
 * under the list's mask, while a message goes to the front and trims the chain to its text.
 */
#include "lce/markers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace lce {

namespace {

// Type of a node on the free list, so that a node given back twice, or a
// chain that runs into the free list, is recognised.
constexpr uint32_t kFreeType = 0xFFFFFFFFu;

// Example: slot 3 of block 2 is handle 2 * kMrkBlockNodes + 4; TtsMrkNodeAt undoes this.
uint32_t handleFor(uint32_t block, uint32_t slot) {
    return block * kMrkBlockNodes + slot + 1;
}

// The most nodes any chain of this list can have; every walk stops there, so
// a damaged chain cannot make one run forever.
uint32_t walkLimit(const TtsMrkList* list) {
    return TtsMrkPoolCapacity(list);
}

bool addBlock(TtsMrkList* list) {
    if (list->blockCount == list->blockCapacity) {
        // The block pointer array doubles, starting from 4; the blocks themselves come from calloc
        // and start zeroed.
        uint32_t cap = list->blockCapacity ? list->blockCapacity * 2 : 4;
        auto* grown = static_cast<TtsMrkBlock**>(
            std::realloc(list->blocks, sizeof(TtsMrkBlock*) * cap));
        if (!grown) return false;
        list->blocks = grown;
        list->blockCapacity = cap;
    }
    auto* block = static_cast<TtsMrkBlock*>(std::calloc(1, sizeof(TtsMrkBlock)));
    if (!block) return false;
    block->prev = list->blockCount;  // number of the block before it, 0 = none
    list->blocks[list->blockCount++] = block;
    return true;
}

// Links h after the current tail, or makes it the head of an empty list; n must be the node of h.
void appendNode(TtsMrkList* list, uint32_t h, TtsMrkNode* n) {
    n->next = 0;
    if (TtsMrkNode* t = TtsMrkNodeAt(list, list->tail))
        t->next = h;
    else
        list->head = h;
    list->tail = h;
    ++list->count;
}

// Returns -1 when the pool cannot give a node, else 0.
int32_t addNode(TtsMrkList* list, uint32_t type, int32_t textPos, int32_t textLen, uint32_t data) {
    uint32_t h = TtsMrkPoolAllocHandle(list);
    if (!h) return -1;
    TtsMrkNode* n = TtsMrkNodeAt(list, h);
    n->type = type;
    n->textPos = textPos;
    n->textLen = textLen;
    n->data = data;
    appendNode(list, h, n);
    return 0;
}

// The message at the head of the chain, if there is one; the Get readers below look only at it.
const TtsMrkNode* headMessage(const TtsMrkList* list) {
    const TtsMrkNode* n = list ? TtsMrkNodeAt(list, list->head) : nullptr;
    return n && n->type == kMrkMessage ? n : nullptr;
}

}  // namespace

TtsMrkNode* TtsMrkNodeAt(const TtsMrkList* list, uint32_t handle) {
    // A handle past the last block gives nullptr, as does handle 0.
    if (!list || handle == 0) return nullptr;
    uint32_t i = handle - 1;
    uint32_t block = i / kMrkBlockNodes;
    if (block >= list->blockCount) return nullptr;
    return &list->blocks[block]->nodes[i % kMrkBlockNodes];
}

// Finds the block whose node array holds the pointer. A pointer inside a block but not on a node
// boundary, or outside every block, gives 0. The search takes time in the number of blocks.
uint32_t TtsMrkHandleOf(const TtsMrkList* list, const TtsMrkNode* node) {
    if (!list || !node) return 0;
    auto p = reinterpret_cast<uintptr_t>(node);
    for (uint32_t b = 0; b < list->blockCount; ++b) {
        auto base = reinterpret_cast<uintptr_t>(list->blocks[b]->nodes);
        if (p < base || p >= base + sizeof(list->blocks[b]->nodes)) continue;
        if ((p - base) % sizeof(TtsMrkNode) != 0) return 0;
        return handleFor(b, static_cast<uint32_t>((p - base) / sizeof(TtsMrkNode)));
    }
    return 0;
}

uint32_t TtsMrkPoolCapacity(const TtsMrkList* list) {
    return list ? list->blockCount * kMrkBlockNodes : 0;
}

// Returns 0 on failure. The new node has zeroed type, text fields, PCM fields and next, but data
// keeps its old value, so each caller sets it.
uint32_t TtsMrkPoolAllocHandle(TtsMrkList* list) {
    if (!list) return 0;
    uint32_t h;
    if (list->freeList) {
        // freeList and freeCursor are always moved together in this file; if they differ, the pool
        // refuses to allocate.
        if (list->freeList != list->freeCursor) return 0;
        h = list->freeList;
        TtsMrkNode* n = TtsMrkNodeAt(list, h);
        if (!n) return 0;
        list->freeList = list->freeCursor = n->next;
    } else {
        if (!addBlock(list)) return 0;
        uint32_t b = list->blockCount - 1;
        TtsMrkBlock* block = list->blocks[b];
        // Slot 0 is handed out, and slots 1 onward are chained as free; the last one links to the
        // old free list, which is empty on this path.
        for (uint32_t s = 1; s < kMrkBlockNodes; ++s) {
            block->nodes[s].type = kFreeType;
            block->nodes[s].next = s + 1 < kMrkBlockNodes ? handleFor(b, s + 1) : list->freeList;
        }
        h = handleFor(b, 0);
        list->freeList = list->freeCursor = handleFor(b, 1);
    }
    TtsMrkNode* n = TtsMrkNodeAt(list, h);
    n->type = 0;
    n->textPos = 0;
    n->textLen = 0;
    n->pcmPos = 0;
    n->pcmLen = 0;
    n->next = 0;
    return h;
}

TtsMrkNode* TtsMrkPoolAlloc(TtsMrkList* list) {
    return TtsMrkNodeAt(list, TtsMrkPoolAllocHandle(list));
}

// A null handle, a handle past the pool, or a node already free is ignored, so giving a node back
// twice does nothing.
void TtsMrkPoolFreeNode(TtsMrkList* list, uint32_t node) {
    TtsMrkNode* n = TtsMrkNodeAt(list, node);
    if (!n || n->type == kFreeType) return;
    n->type = kFreeType;
    n->next = list->freeList;
    list->freeList = list->freeCursor = node;
}

// next is read before the node is freed, because freeing overwrites it. The walk stops at a node
// already free, so a second free of the same chain does nothing.
void TtsMrkPoolFree(TtsMrkList* list, uint32_t chain) {
    uint32_t limit = walkLimit(list);
    for (uint32_t i = 0; chain && i < limit; ++i) {
        TtsMrkNode* n = TtsMrkNodeAt(list, chain);
        if (!n || n->type == kFreeType) break;
        uint32_t next = n->next;
        TtsMrkPoolFreeNode(list, chain);
        chain = next;
    }
}

// Every handle becomes invalid; the list can be used again, and allocation then starts a fresh
// block.
void TtsMrkListFreeBlocks(TtsMrkList* list) {
    if (!list) return;
    for (uint32_t b = 0; b < list->blockCount; ++b) std::free(list->blocks[b]);
    std::free(list->blocks);
    list->blocks = nullptr;
    list->blockCount = list->blockCapacity = 0;
    list->freeList = list->freeCursor = 0;
    // The nodes are gone with their blocks.
    list->head = list->tail = 0;
    list->count = 0;
}

void TtsMrkListInit(TtsMrkList* list) {
    // Value-initialises every field, giving an empty list with no blocks; it frees nothing, so a
    // list that holds blocks needs TtsMrkListFreeBlocks first.
    if (list) *list = TtsMrkList{};
}

void TtsMrkListReset(TtsMrkList* list, const char* text) {
    if (!list) return;
    // The blocks stay, so later adds reuse the freed nodes; only the text pointer is stored.
    TtsMrkPoolFree(list, list->head);
    list->text = text;
    list->head = list->tail = 0;
    list->count = 0;
}

void TtsMrkListAttach(TtsMrkList* list, uint32_t chain) {
    if (!list) return;
    // A new chain first frees the list's old one. Any nodes the two chains share are then free, so
    // the walk below cuts the new chain where it reaches them.
    if (chain != list->head) TtsMrkListReset(list, list->text);
    list->head = list->tail = 0;
    list->count = 0;
    // The chain comes from another module: end it at the first link that
    // leaves the pool or reaches a free node, and at the pool's size should
    // it loop.
    uint32_t limit = walkLimit(list);
    TtsMrkNode* prev = nullptr;
    for (uint32_t h = chain; h;) {
        TtsMrkNode* n = TtsMrkNodeAt(list, h);
        if (n && n->type == kFreeType) n = nullptr;
        // A count that reaches the pool's capacity means the chain revisits a node.
        if (!n || static_cast<uint32_t>(list->count) >= limit) {
            if (prev) prev->next = 0;
            if (n) {  // it looped: count what is left after the cut
                list->count = 0;
                for (uint32_t k = list->head; k; k = TtsMrkNodeAt(list, k)->next) {
                    ++list->count;
                    list->tail = k;
                }
            }
            break;
        }
        if (!prev) list->head = h;
        list->tail = h;
        ++list->count;
        prev = n;
        h = n->next;
    }
}

int32_t TtsMrkListAdd(TtsMrkList* list, uint32_t type, int32_t textPos, int32_t textLen,
                      uint32_t data) {
    // Returns -2 for a type not in the mask, -1 when the pool is full, else 0. Only bookmarks and
    // pauses keep all 32 bits of data.
    if (!list || !(type & list->mask)) return -2;
    if (type != kMrkBookmark && type != kMrkPause) data &= 0xFFFF;
    return addNode(list, type, textPos, textLen, data);
}

// Controls keep all 32 bits, with the kind in the low 16 and the value above it, as
// TtsMrkNextControl reads them.
int32_t TtsMrkListAddControl(TtsMrkList* list, int32_t textPos, int32_t textLen, uint32_t data) {
    if (!list || !(list->mask & kMrkControl)) return -2;
    return addNode(list, kMrkControl, textPos, textLen, data);
}

// The mask does not filter messages. The message is put at the head; then nodes that start after
// its end are freed, and nodes that start before it stretch it back while its end stays put.
// Example: a message at 10 of length 5 ends at 15; a node at 20 is freed, one at 7 makes it 7 of
// length 8, and one at 15 stays.
int32_t TtsMrkListAddMessage(TtsMrkList* list, int32_t textPos, int32_t textLen, uint32_t data) {
    if (!list) return -1;
    uint32_t h = TtsMrkPoolAllocHandle(list);
    if (!h) return -1;
    TtsMrkNode* msg = TtsMrkNodeAt(list, h);
    msg->type = kMrkMessage;
    msg->textPos = textPos;
    msg->textLen = textLen;
    msg->data = data;
    msg->next = list->head;
    list->head = h;
    if (!list->tail) list->tail = h;
    ++list->count;

    TtsMrkNode* prev = msg;
    uint32_t prevHandle = h;
    uint32_t limit = walkLimit(list);
    for (uint32_t i = 0; prev->next && i < limit; ++i) {
        uint32_t cur = prev->next;
        TtsMrkNode* n = TtsMrkNodeAt(list, cur);
        if (!n) {
            prev->next = 0;
            break;
        }
        // Computed in 64 bits, so a large position plus length cannot overflow.
        int64_t end = int64_t(msg->textPos) + msg->textLen;
        if (n->textPos > end) {
            prev->next = n->next;
            // Removing the tail moves tail back to the node before it.
            if (list->tail == cur) list->tail = prevHandle;
            TtsMrkPoolFreeNode(list, cur);
            --list->count;
            continue;
        }
        if (n->textPos < msg->textPos) {
            msg->textLen = static_cast<int32_t>(int64_t(msg->textLen) + msg->textPos - n->textPos);
            msg->textPos = n->textPos;
        }
        prev = n;
        prevHandle = cur;
    }
    return 0;
}

void TtsMrkListSetMask(TtsMrkList* list, uint32_t mask) {
    if (list) list->mask = mask;
}

uint32_t TtsMrkListGetMask(const TtsMrkList* list) {
    return list ? list->mask : 0;
}

int32_t TtsMrkListGetCount(const TtsMrkList* list) {
    return list ? list->count : 0;
}

// The head message's data holds its kind in the low byte, a key in the next byte and, for the text
// kinds, an extra byte above that; each reader gives 0 when there is no head message.
uint8_t TtsMrkListGetKind(const TtsMrkList* list) {
    const TtsMrkNode* m = headMessage(list);
    return m ? uint8_t(m->data) : 0;
}

uint8_t TtsMrkListGetKey(const TtsMrkList* list) {
    const TtsMrkNode* m = headMessage(list);
    return m ? uint8_t(m->data >> 8) : 0;
}

uint8_t TtsMrkListGetTextFlag(const TtsMrkList* list) {
    const TtsMrkNode* m = headMessage(list);
    return m && uint8_t(m->data) == kMsgText ? uint8_t(m->data >> 8) : 0;
}

uint8_t TtsMrkListGetExtra(const TtsMrkList* list) {
    const TtsMrkNode* m = headMessage(list);
    if (!m) return 0;
    uint8_t kind = uint8_t(m->data);
    return kind == kMsgText || kind == kMsgControlText ? uint8_t(m->data >> 16) : 0;
}

// Starts at the head when after is 0, and otherwise after the given node. Returns the handle of
// the next control, which the caller passes back as after to go on, or 0 when there is none.
uint32_t TtsMrkNextControl(const TtsMrkList* list, uint32_t after, int32_t* subtype,
                           int32_t* value) {
    if (!list) return 0;
    uint32_t h = list->head;
    if (after) {
        const TtsMrkNode* a = TtsMrkNodeAt(list, after);
        h = a ? a->next : 0;
    }
    uint32_t limit = walkLimit(list);
    for (uint32_t i = 0; h && i < limit; ++i) {
        const TtsMrkNode* n = TtsMrkNodeAt(list, h);
        if (!n) break;
        if (n->type == kMrkControl) {
            if (subtype) *subtype = int32_t(n->data & 0xFFFF);
            if (value) *value = int32_t(n->data >> 16);
            return h;
        }
        h = n->next;
    }
    return 0;
}

// Copies nodes in chain order, at most capacity of them, and returns how many; gives 0 for null
// pointers or no capacity.
int32_t TtsMrkListCopyRecords(const TtsMrkList* list, TtsMrkRecord* out, int32_t capacity) {
    if (!list || !out || capacity <= 0) return 0;
    int32_t n = 0;
    uint32_t limit = walkLimit(list);
    for (uint32_t h = list->head, i = 0; h && n < capacity && i < limit; ++i) {
        const TtsMrkNode* node = TtsMrkNodeAt(list, h);
        if (!node) break;
        out[n++] = TtsMrkRecord{node->type, node->textPos, node->textLen,
                                node->pcmPos, node->pcmLen, node->data};
        h = node->next;
    }
    return n;
}

}  // namespace lce
