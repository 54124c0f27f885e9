#pragma once
// Token nodes, token lists and the marker-list builder.
//
// A token node has the layout of the engine's marker node, so a token can be
// handed on as a marker record. Its 32-bit link and, for a preprocessor
// switch, its 32-bit name field hold handles into the reference table below,
// never raw pointers.
#include <cstdint>

#include "preproc/tpp_resources.h"

struct TppMarkerNode {
    int32_t kind;    // marker type once handed on
    int32_t inPos;   // input (text) position
    int32_t inLen;
    int32_t outPos;  // output position; the PCM position once handed on
    int32_t outLen;
    int32_t value;   // kind 1: handle of the name
    uint32_t next;   // handle of the following node, 0 at the end
};
static_assert(sizeof(TppMarkerNode) == 28, "a token node is a marker node");

enum TppTokenKind : int32_t {
    kTppTokSwitch = 1,
    kTppTokUnit = 2,
    kTppTokWord = 3,
    kTppTokRegion = 5,
    kTppTokQuote = 6,
    kTppTokPos = 9,
    kTppTokReadMode = 10,
    kTppTokRate = 11,
    kTppTokPitch = 12,
    kTppTokVolume = 13,
    kTppTokSpeaker = 14,
    kTppTokSpeakerGender = 15,
    kTppTokWait = 16,
    kTppTokReset = 17,
    kTppTokProsody = 18,
    kTppTokSpell = 19,
    kTppTokAddress = 20,
    kTppTokVoiceChar = 21,
    kTppTokArticulation = 22,
    kTppTokPause = 23,
    kTppTokBeep = 24,
    kTppTokDtmf = 25,
    kTppTokBookmark = 26,
    // Kinds only some builds make.
    kTppTokInput = 27,    // a marker record the host delivered with the text
    kTppTokPassage = 28,  // a passage copied as it stands: 1 opens, 0 closes
};

inline constexpr int kTppKindCount = 29;

// Region-mark values.
enum : int32_t {
    kTppRegionEnd = 16,
    kTppRegionEmail = 17,
    kTppRegionWeb = 18,
    kTppRegionPhonetic = 32,
    kTppRegionPlus = 33,
    kTppRegionTilde = 48,
};

// Reference table: turns an in-process pointer into a 32-bit handle (never
// 0) and back. Module-wide; handles are released when their link is cut.
// A handle may name an owner: a token's name belongs to its token, whatever
// number the build gives the token's kind.
uint32_t TppRefPut(void* p, const void* owner = nullptr);
void* TppRefGet(uint32_t handle);
const void* TppRefOwner(uint32_t handle);
void* TppRefTake(uint32_t handle);  // returns the pointer and releases the handle
uint32_t TppRefCount();             // handles in use (for leak checks)

// Links of a chain.
TppMarkerNode* TppTokenNext(const TppMarkerNode* node);
// Makes b the node after a (b may be null); the old link's handle is released.
void TppTokenSetNext(TppMarkerNode* a, TppMarkerNode* b);
// Name of a switch token, or null.
const char* TppTokenName(const TppMarkerNode* node);

struct TppTokenList {
    TppMarkerNode* first = nullptr;
    TppMarkerNode* last = nullptr;
};

TppMarkerNode* TppTokenNew(const TppResourceTable* res);
int32_t TppTokenListAdd(TppTokenList* list, const TppResourceTable* res, int32_t kind,
                        int32_t inPos, int32_t inLen, int32_t outPos, int32_t outLen,
                        int32_t value);
// Appends a switch token whose name is a copy of n bytes of name; -1 when no
// memory (nothing is added). The name is freed with its token.
int32_t TppTokenListAddSwitch(TppTokenList* list, const TppResourceTable* res, int32_t inPos,
                              int32_t inLen, int32_t outPos, int32_t outLen, const char* name,
                              uint32_t n, int32_t kind = kTppTokSwitch);
// Appends the chain of src to list and empties src.
void TppTokenListAppend(TppTokenList* list, TppTokenList* src);
void TppTokenListClear(TppTokenList* list);
void TppTokenListFree(TppTokenList* list, const TppResourceTable* res);
void TppTokenChainFree(TppMarkerNode* first, const TppResourceTable* res);
// Frees one node (and its name); it must already be unlinked from its chain.
void TppTokenFree(TppMarkerNode* node, const TppResourceTable* res);

// Marker-list builder: the marker records of a message, made from the host's
// node allocator. The nodes are linked by the node handles of the engine list
// named by the allocation user data (see tpp_resources.h); a node that is not
// of that list's pool is refused, as the host could never follow a link to it.
struct TppMarkerList {
    lce::TtsMrkNode* first;
    lce::TtsMrkNode* last;
    int32_t count;
    uint32_t mask;
    TppNodeAllocFn nodeAlloc;
    TppUserData nodeAllocUser;
    TppNodeFreeFn nodeFree;
    TppUserData nodeFreeUser;
};

inline constexpr uint32_t kTppDefaultMask = 0xFFF9;

void TppMarkerListInit(TppMarkerList* list);
void TppMarkerListSetNodeFuncs(TppMarkerList* list, TppUserData allocUser, TppUserData freeUser,
                               TppNodeAllocFn alloc, TppNodeFreeFn free);
int32_t TppMarkerListAdd(TppMarkerList* list, int32_t type, int32_t textPos, int32_t textLen,
                         int32_t data);
int32_t TppMarkerListAddControl(TppMarkerList* list, int32_t textPos, int32_t textLen,
                                int32_t data);
int32_t TppMarkerListAddHead(TppMarkerList* list, int32_t textPos, int32_t textLen,
                             int32_t data);
// The node after n in a marker list's chain, or null.
lce::TtsMrkNode* TppMarkerNext(const TppMarkerList* list, const lce::TtsMrkNode* n);
