/*
 * Links preprocessor tokens through 32-bit handles into one process-wide pointer table, and builds
 * marker lists whose links are handles into the pool behind the list's node allocator. A handle is
 * a slot index plus one, so 0 means none. Each token's next field holds the handle of the
 * following token, and a token's value may hold the handle of its own name string. Freeing must
 * release these handles as it goes, so token lists are freed through TppTokenChainFree.
 */
#include "preproc/tpp_tokens.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Every field is guarded by lock. slots and owners run in parallel by index. freeSlots lists the
// indices released by TppRefTake so they can be reused, and used counts the live entries.
struct RefTable {
    std::mutex lock;
    std::vector<void*> slots;
    std::vector<const void*> owners;
    std::vector<uint32_t> freeSlots;
    uint32_t used = 0;
};

RefTable& refs() {
    static RefTable table;
    return table;
}

}  // namespace

uint32_t TppRefPut(void* p, const void* owner) {
    if (!p) return 0;
    RefTable& r = refs();
    std::lock_guard<std::mutex> g(r.lock);
    uint32_t index;
    if (!r.freeSlots.empty()) {
        index = r.freeSlots.back();
        r.freeSlots.pop_back();
        r.slots[index] = p;
        r.owners[index] = owner;
    } else {
        // Keeps the largest index at 0xFFFFFFFD, so index + 1 still fits and never wraps to 0.
        if (r.slots.size() >= 0xFFFFFFFEu) return 0;
        index = static_cast<uint32_t>(r.slots.size());
        r.slots.push_back(p);
        r.owners.push_back(owner);
    }
    ++r.used;
    return index + 1;
}

void* TppRefGet(uint32_t handle) {
    if (handle == 0) return nullptr;
    RefTable& r = refs();
    std::lock_guard<std::mutex> g(r.lock);
    // A released slot holds nullptr, so a handle to it reads as nothing. If the slot has been
    // reused since, the handle returns the new pointer.
    return handle <= r.slots.size() ? r.slots[handle - 1] : nullptr;
}

const void* TppRefOwner(uint32_t handle) {
    if (handle == 0) return nullptr;
    RefTable& r = refs();
    std::lock_guard<std::mutex> g(r.lock);
    return handle <= r.slots.size() && r.slots[handle - 1] ? r.owners[handle - 1] : nullptr;
}

void* TppRefTake(uint32_t handle) {
    if (handle == 0) return nullptr;
    RefTable& r = refs();
    std::lock_guard<std::mutex> g(r.lock);
    if (handle > r.slots.size() || !r.slots[handle - 1]) return nullptr;
    void* p = r.slots[handle - 1];
    r.slots[handle - 1] = nullptr;
    r.owners[handle - 1] = nullptr;
    r.freeSlots.push_back(handle - 1);
    if (--r.used == 0) {
        // Nothing is referenced any more: give the table's memory back.
        r.slots = {};
        r.owners = {};
        r.freeSlots = {};
    }
    return p;
}

uint32_t TppRefCount() {
    RefTable& r = refs();
    std::lock_guard<std::mutex> g(r.lock);
    return r.used;
}

TppMarkerNode* TppTokenNext(const TppMarkerNode* node) {
    return node ? static_cast<TppMarkerNode*>(TppRefGet(node->next)) : nullptr;
}

// Releases the old link's handle before storing the new one, so relinking does not use up table
// slots. A null b gets handle 0 and ends the chain.
void TppTokenSetNext(TppMarkerNode* a, TppMarkerNode* b) {
    if (!a) return;
    if (a->next) TppRefTake(a->next);
    a->next = TppRefPut(b);
}

// The value of a token holds its name's handle only when the handle's owner is
// the token itself; any other value is a plain number.
static bool ownsName(const TppMarkerNode* node) {
    // A plain number that happens to equal another token's name handle fails the owner test and
    // stays a number.
    return node && node->value > 0 && TppRefOwner(static_cast<uint32_t>(node->value)) == node;
}

const char* TppTokenName(const TppMarkerNode* node) {
    if (!ownsName(node)) return nullptr;
    return static_cast<const char*>(TppRefGet(static_cast<uint32_t>(node->value)));
}

TppMarkerNode* TppTokenNew(const TppResourceTable* res) {
    if (!res) return nullptr;
    auto* n = static_cast<TppMarkerNode*>(res->alloc(sizeof(TppMarkerNode)));
    // Zeroing sets next and value to 0, so a new token ends a chain and has no name.
    if (n) std::memset(n, 0, sizeof(*n));
    return n;
}

static void linkAtEnd(TppTokenList* list, TppMarkerNode* n) {
    if (list->last)
        TppTokenSetNext(list->last, n);
    else
        list->first = n;
    list->last = n;
}

int32_t TppTokenListAdd(TppTokenList* list, const TppResourceTable* res, int32_t kind,
                        int32_t inPos, int32_t inLen, int32_t outPos, int32_t outLen,
                        int32_t value) {
    if (!list) return -1;
    TppMarkerNode* n = TppTokenNew(res);
    if (!n) return -1;
    n->kind = kind;
    n->inPos = inPos;
    n->inLen = inLen;
    n->outPos = outPos;
    n->outLen = outLen;
    n->value = value;
    linkAtEnd(list, n);
    return 0;
}

int32_t TppTokenListAddSwitch(TppTokenList* list, const TppResourceTable* res, int32_t inPos,
                              int32_t inLen, int32_t outPos, int32_t outLen, const char* name,
                              uint32_t n, int32_t kind) {
    if (!list || !res || (!name && n)) return -1;
    // The name is copied as n bytes plus a terminator, so the caller's name need not be
    // null-terminated. The copy's handle is owned by the new node, which is what ownsName checks
    // later.
    auto* copy = static_cast<char*>(res->alloc(n + 1));
    if (!copy) return -1;
    std::memcpy(copy, name, n);
    copy[n] = '\0';
    TppMarkerNode* node = TppTokenNew(res);
    uint32_t h = node ? TppRefPut(copy, node) : 0;
    // If either the node or the handle fails, both allocations are freed and the list is left
    // untouched.
    if (!h) {
        res->free(node);
        res->free(copy);
        return -1;
    }
    node->kind = kind;
    node->inPos = inPos;
    node->inLen = inLen;
    node->outPos = outPos;
    node->outLen = outLen;
    node->value = static_cast<int32_t>(h);
    linkAtEnd(list, node);
    return 0;
}

void TppTokenListAppend(TppTokenList* list, TppTokenList* src) {
    if (!list || !src || !src->first) return;
    // Links src's first token after the current last one, then takes src's last token as the new
    // end. src is emptied so that its tokens belong to one list only.
    linkAtEnd(list, src->first);
    list->last = src->last;
    src->first = src->last = nullptr;
}

void TppTokenListClear(TppTokenList* list) {
    // Only forgets the two ends; the tokens and their handles are not freed.
    if (list) list->first = list->last = nullptr;
}

void TppTokenFree(TppMarkerNode* node, const TppResourceTable* res) {
    if (!node || !res) return;
    // Releases the name's handle and frees the string. The next handle is left to the caller,
    // which is how TppTokenChainFree uses this.
    if (ownsName(node)) res->free(TppRefTake(static_cast<uint32_t>(node->value)));
    res->free(node);
}

void TppTokenChainFree(TppMarkerNode* first, const TppResourceTable* res) {
    if (!res) return;
    TppMarkerNode* n = first;
    while (n) {
        // Taking the next handle before freeing the node releases its slot and still yields the
        // following token. Handle 0 gives nullptr and stops the walk.
        auto* next = static_cast<TppMarkerNode*>(TppRefTake(n->next));
        TppTokenFree(n, res);
        n = next;
    }
}

void TppTokenListFree(TppTokenList* list, const TppResourceTable* res) {
    if (!list) return;
    TppTokenChainFree(list->first, res);
    list->first = list->last = nullptr;
}

void TppMarkerListInit(TppMarkerList* list) {
    if (!list) return;
    std::memset(list, 0, sizeof(*list));
    // Zeroing leaves no allocator and a count of 0, so no marker can be added until
    // TppMarkerListSetNodeFuncs supplies the node functions.
    list->mask = kTppDefaultMask;
}

void TppMarkerListSetNodeFuncs(TppMarkerList* list, TppUserData allocUser, TppUserData freeUser,
                               TppNodeAllocFn alloc, TppNodeFreeFn free) {
    if (!list) return;
    list->nodeAllocUser = allocUser;
    list->nodeFreeUser = freeUser;
    list->nodeAlloc = alloc;
    list->nodeFree = free;
}

static const lce::TtsMrkList* pool(const TppMarkerList* list) {
    // The allocator's user data is taken to be the node pool itself; node handles are resolved and
    // made against it.
    return reinterpret_cast<const lce::TtsMrkList*>(list->nodeAllocUser);
}

lce::TtsMrkNode* TppMarkerNext(const TppMarkerList* list, const lce::TtsMrkNode* n) {
    if (!list || !n || !list->nodeAllocUser) return nullptr;
    return lce::TtsMrkNodeAt(pool(list), n->next);
}

static lce::TtsMrkNode* newMarker(TppMarkerList* list, int32_t type, int32_t textPos,
                                  int32_t textLen, int32_t data) {
    if (!list->nodeAlloc || !list->nodeAllocUser) return nullptr;
    lce::TtsMrkNode* n = list->nodeAlloc(list->nodeAllocUser);
    if (!n) return nullptr;
    if (!lce::TtsMrkHandleOf(pool(list), n)) {
        // Not a node of the list's pool: nobody could follow a link to it.
        if (list->nodeFree) list->nodeFree(list->nodeFreeUser, n);
        return nullptr;
    }
    n->type = static_cast<uint32_t>(type);
    n->textPos = textPos;
    n->textLen = textLen;
    n->data = static_cast<uint32_t>(data);
    n->next = 0;
    return n;
}

static int32_t appendMarker(TppMarkerList* list, int32_t type, int32_t textPos,
                            int32_t textLen, int32_t data) {
    lce::TtsMrkNode* n = newMarker(list, type, textPos, textLen, data);
    if (!n) return -1;
    if (list->last)
        list->last->next = lce::TtsMrkHandleOf(pool(list), n);
    else
        list->first = n;
    list->last = n;
    ++list->count;
    return 0;
}

int32_t TppMarkerListAdd(TppMarkerList* list, int32_t type, int32_t textPos, int32_t textLen,
                         int32_t data) {
    if (!list) return -1;
    // A type whose bit is not set in mask is refused with -2 and nothing is allocated. -1 means
    // there is no list or no node.
    if ((static_cast<uint32_t>(type) & list->mask) == 0) return -2;
    // Types 8 and 32 keep all 32 bits of data. Every other type keeps only the low 16, so 0x12345
    // is stored as 0x2345.
    if (type != 8 && type != 32) data &= 0xFFFF;
    return appendMarker(list, type, textPos, textLen, data);
}

int32_t TppMarkerListAddControl(TppMarkerList* list, int32_t textPos, int32_t textLen,
                                int32_t data) {
    if (!list) return -1;
    if ((list->mask & 16u) == 0) return -2;
    return appendMarker(list, 16, textPos, textLen, data);
}

int32_t TppMarkerListAddHead(TppMarkerList* list, int32_t textPos, int32_t textLen,
                             int32_t data) {
    if (!list) return -1;
    // Prepends a type-1 marker without checking the mask. In an empty list the new node is also
    // the last node.
    lce::TtsMrkNode* n = newMarker(list, 1, textPos, textLen, data);
    if (!n) return -1;
    n->next = list->first ? lce::TtsMrkHandleOf(pool(list), list->first) : 0;
    list->first = n;
    if (!list->last) list->last = n;
    ++list->count;
    return 0;
}
