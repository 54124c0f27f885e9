#pragma once
// Marker nodes, the unit's marker list with its node pool, marker timing,
// the phoneme symbol index and the marker records handed to the server.
//
// Nodes are shared with the text preprocessor (which builds the chains from
// nodes of this pool) and the voice font (which stamps PCM positions into
// them). A node links to the next one through a 32-bit node handle: the
// index of the node in the pool of the list that owns it, 1-based, 0 ending
// the chain. A module that holds the list resolves handles with
// TtsMrkNodeAt and TtsMrkHandleOf.
#include <cstddef>
#include <cstdint>

namespace lce {

// Marker types: one bit each.
enum : uint32_t {
    kMrkMessage = 1,
    kMrkWord = 2,
    kMrkPhoneme = 4,
    kMrkBookmark = 8,
    kMrkControl = 16,
    kMrkPause = 32,
    kMrkLanguage = 64,
    kMrkSilence = 128,
    kMrkReadMode = 256,
};

// Message kinds: byte 0 of a message node's data.
enum TtsMsgKind : uint8_t {
    kMsgSettings = 0,
    kMsgText = 1,
    kMsgSwitchTpp = 2,
    kMsgUtf = 4,
    kMsgPcm = 8,
    kMsgBeep = 16,
    kMsgDtmf = 32,
    kMsgControlText = 64,
    kMsgReset = 128,
};

// Real-time control subtypes: low 16 bits of a control node's data.
enum : uint32_t {
    kCtlVolume = 1,
    kCtlPitch = 2,
    kCtlSpeed = 4,
    kCtlSpeaker = 8,
    kCtlVoiceMode = 16,
};

inline constexpr uint32_t kMrkOpenPos = 999999999u;  // no PCM position yet
inline constexpr uint32_t kMrkDefaultMask = 0xFFF9;  // word and phoneme bits clear
inline constexpr int32_t kMrkColumnSize = 1280;      // positions of a unit column
inline constexpr int32_t kMrkBlockNodes = 72;

struct TtsMrkNode {
    uint32_t type;
    int32_t textPos;
    int32_t textLen;
    uint32_t pcmPos;
    uint32_t pcmLen;
    uint32_t data;
    uint32_t next;  // node handle, 0 = end of chain
};
static_assert(sizeof(TtsMrkNode) == 28);
static_assert(offsetof(TtsMrkNode, next) == 24);

// The record the server receives: the first six fields of a node.
struct TtsMrkRecord {
    uint32_t type;
    int32_t textPos;
    int32_t textLen;
    uint32_t pcmPos;
    uint32_t pcmLen;
    uint32_t data;
};
static_assert(sizeof(TtsMrkRecord) == 24);
static_assert(offsetof(TtsMrkRecord, data) == offsetof(TtsMrkNode, data));

// One pool block: 72 nodes and the number of the block before it.
struct TtsMrkBlock {
    TtsMrkNode nodes[kMrkBlockNodes];
    uint32_t prev;  // block number (1-based) of the previous block, 0 = none
};
static_assert(sizeof(TtsMrkBlock) == 2020);

// The unit's marker list. The voice font fills phonemes, markerCounts,
// durations, first, last, capacity and total in vfP2Tic; these point at its
// own column copies, which the engine reads and edits in place, so they are
// plain pointers of this process, as are the column pointers of VfPhonInput.
struct TtsMrkList {
    uint32_t head = 0;  // node handles
    uint32_t tail = 0;
    int32_t count = 0;
    uint32_t mask = kMrkDefaultMask;
    const char* text = nullptr;  // what text positions refer to (dump only)
    char* phonemes = nullptr;
    char* markerCounts = nullptr;
    int16_t* durations = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    int32_t capacity = 0;
    int32_t total = 0;
    // Node pool: blocks of 72 nodes, never moved, freed only as a whole.
    TtsMrkBlock** blocks = nullptr;
    uint32_t blockCount = 0;
    uint32_t blockCapacity = 0;
    uint32_t freeList = 0;    // first free node
    uint32_t freeCursor = 0;  // kept equal to freeList; a mismatch means damage
};

// First argument of vfP2Tic.
struct VfPhonInput {
    int32_t first;  // the voice font reads the low 16 bits
    int32_t last;
    char* markerCounts;
    char* phonemes;
    char* graphemes;
    char* partOfSpeech;
    char* morphology;
    char* intonation;
    char* speL6;  // the Spanish seventh column; null in the other languages
};
static_assert(offsetof(VfPhonInput, last) == 4);

// --- handles -------------------------------------------------------------

// The node a handle names, or null for 0 or a handle outside the pool.
TtsMrkNode* TtsMrkNodeAt(const TtsMrkList* list, uint32_t handle);
// The handle of a node of the list's pool, 0 when it is not one.
uint32_t TtsMrkHandleOf(const TtsMrkList* list, const TtsMrkNode* node);

// --- pool ----------------------------------------------------------------

// A fresh node (type, positions and lengths zero, next 0) and its handle;
// 0 when memory runs out or the free list is damaged.
uint32_t TtsMrkPoolAllocHandle(TtsMrkList* list);
TtsMrkNode* TtsMrkPoolAlloc(TtsMrkList* list);
// Gives every node of a chain back to the pool.
void TtsMrkPoolFree(TtsMrkList* list, uint32_t chain);
// Gives one node back (its next link is ignored).
void TtsMrkPoolFreeNode(TtsMrkList* list, uint32_t node);
// Frees every block; the list is left empty with no pool.
void TtsMrkListFreeBlocks(TtsMrkList* list);
// Number of nodes the pool can hold (72 per block).
uint32_t TtsMrkPoolCapacity(const TtsMrkList* list);

// --- list ----------------------------------------------------------------

void TtsMrkListInit(TtsMrkList* list);  // empty, no pool, mask 0xFFF9
void TtsMrkListReset(TtsMrkList* list, const char* text);
// Makes a chain the list's content (after giving the old content back).
void TtsMrkListAttach(TtsMrkList* list, uint32_t chain);
// 0; -2 type not in the mask; -1 no node.
int32_t TtsMrkListAdd(TtsMrkList* list, uint32_t type, int32_t textPos, int32_t textLen,
                      uint32_t data);
int32_t TtsMrkListAddControl(TtsMrkList* list, int32_t textPos, int32_t textLen, uint32_t data);
// Puts a message node first, drops nodes beyond its end and widens it over
// nodes before its start. 0; -1 no node.
int32_t TtsMrkListAddMessage(TtsMrkList* list, int32_t textPos, int32_t textLen, uint32_t data);
void TtsMrkListSetMask(TtsMrkList* list, uint32_t mask);
uint32_t TtsMrkListGetMask(const TtsMrkList* list);
int32_t TtsMrkListGetCount(const TtsMrkList* list);
uint8_t TtsMrkListGetKind(const TtsMrkList* list);
uint8_t TtsMrkListGetKey(const TtsMrkList* list);
uint8_t TtsMrkListGetTextFlag(const TtsMrkList* list);
uint8_t TtsMrkListGetExtra(const TtsMrkList* list);
// The first control node after the node `after` (0: from the head, the head
// included), with its subtype and value; 0 when there is none.
uint32_t TtsMrkNextControl(const TtsMrkList* list, uint32_t after, int32_t* subtype,
                           int32_t* value);
// Copies at most `capacity` nodes in chain order; returns the number copied.
int32_t TtsMrkListCopyRecords(const TtsMrkList* list, TtsMrkRecord* out, int32_t capacity);

// --- phoneme symbol index ------------------------------------------------

struct TtsPhonemeSymbol {
    unsigned char bytes[4];
    uint8_t length;  // 1..4; a longer symbol indexes its first and last byte
    uint16_t index;
};

struct TtsPhonemeIndexTable {
    const TtsPhonemeSymbol* symbols;
    size_t count;
    int32_t walkEnd;  // last column index the walk starts a symbol at
};

extern const TtsPhonemeIndexTable kPhonemeIndexEnu;

// Stores the symbol index in the high 16 bits of each phoneme node of the
// chain, walking the 1280-byte phoneme column.
void SdkLibCodePhonemeIndex(TtsMrkList* list, char* phonemes, uint32_t chain, int32_t first,
                            int32_t last, const TtsPhonemeIndexTable& table = kPhonemeIndexEnu);

// --- marker timing ---------------------------------------------------------

// Rebuilds the chain after vfP2Tic: the preprocessor's nodes at the positions
// the marker counts give, one phoneme node per position (mask bit 4), every
// PCM position open. The node count, or -1 (no node, or no columns).
int32_t SdkLibTimeMarkers(TtsMrkList* list, const TtsPhonemeIndexTable& table = kPhonemeIndexEnu);

// --- records ---------------------------------------------------------------

enum class TtsMrkForm {
    Current,  // American English, German
    Earlier,  // the other languages: no markers gives 0, '-' is a phoneme like any
};

struct TtsMrkRecordParams {
    TtsMrkForm form = TtsMrkForm::Current;
    int32_t outputRateKhz = 11;  // for the tone lengths of beep and DTMF records
    int32_t speed = 5;           // the voice font's speed
};

// Tone lengths in samples at the output rate; the tone generators make
// exactly this many.
int32_t TtsBeepLength(int32_t rateKhz, int32_t speed);
int32_t TtsDtmfLength(int32_t rateKhz);  // the leading pause included

// Post-processes records in place; returns n.
int32_t TtsMrkPostProcess(TtsMrkRecord* records, int32_t n, const TtsMrkRecordParams& params);
// Copies the list's nodes into `out` (at most `capacity`) and post-processes
// them. The count; -1 for a null list or array, or when there is no marker
// in the current form (0 in the earlier form).
int32_t SdkLibGetMrkRecords(const TtsMrkList* list, TtsMrkRecord* out, int32_t capacity,
                            const TtsMrkRecordParams& params);

// --- dump ------------------------------------------------------------------

// Appends a readable dump of the list to "markers.log" in `folder`. Does
// nothing without a folder or when the file cannot be opened. True when
// written.
bool SdkLibDumpMarkers(const TtsMrkList* list, const char* folder);

}  // namespace lce
