#pragma once
// The Italian text preprocessor: instances, their input stream and scanner,
// and the building of the messages the engine pulls.
#include <cstdint>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "preproc/tpp_message.h"
#include "preproc/tpp_resources.h"
#include "preproc/tpp_scan.h"
#include "preproc/tpp_text.h"
#include "preproc/tpp_tokens.h"
#include "preproc/tpp_wordlist.h"

extern const TppWordList ItaTppAbbrev;     // word list 1
extern const TppWordList ItaTppCharNames;  // word list 2

namespace ita {

// Token kinds of this build (the marker records made from them are the same
// as every other build's).
enum ItaTokenKind : int32_t {
    kItaSwitch = 1,
    kItaUnit = 2,
    kItaWord = 3,
    kItaRegion = 4,
    kItaQuote = 5,
    kItaPos = 6,
    kItaReadMode = 7,
    kItaRate = 8,
    kItaPitch = 9,
    kItaVolume = 10,
    kItaSpeaker = 11,
    kItaSpeakerGender = 12,
    kItaWait = 13,
    kItaReset = 14,
    kItaProsody = 15,
    kItaSpell = 16,
    kItaAddress = 17,
    kItaVoiceChar = 18,
    kItaArticulation = 19,
    kItaPause = 20,
    kItaBeep = 21,
    kItaDtmf = 22,
    kItaBookmark = 23,
};

// Region-mark values.
enum : int32_t {
    kItaRegionNone = 0,
    kItaRegionPhonetic = 1,
    kItaRegionPlus = 2,
    kItaRegionTilde = 3,
};

enum ItaState : int32_t {
    kItaNoResources = 0,
    kItaReady = 2,
    kItaDelivering = 4,
    kItaLastDelivered = 6,
    kItaUnusable = 10,
};

inline constexpr uint16_t kItaPartSize = kTppPartCapacity;

// The scanner's settings for this build.
const TppScanConfig& ItaScanConfig();

// The state at the last cut, in this build's region values.
struct TppSettings {
    int32_t region;    // kItaRegion* in force at the last cut
    int32_t spell;
    int32_t address;
    int32_t readMode;  // 0 spell, 1 word, 2 sentence, 3 terminator
    int32_t mask;      // marker types delivered
};

// Token lists handed to the shared message steps carry the shared kinds and
// region values; these convert a chain in place, both ways.
void ItaKindsToShared(TppMarkerNode* chain);
void ItaKindsFromShared(TppMarkerNode* chain);
int32_t ItaRegionToShared(int32_t region);
int32_t ItaRegionFromShared(int32_t value);
// A region end met before any region opens in a message writes the code of
// a phonetic region: such ends are given that value.
void ItaOpenLoneEnds(TppMarkerNode* chain);

// Replaces the message text's 8-bit characters by their code-page-437 codes
// and, outside phonetic regions, writes the euro sign, sharp s and control
// characters out. Moves the chain's output positions with the text.
int32_t ItaTppConvertChars(TppMsgRecord* m, TppMarkerNode* chain);
// The code-page-437 code of a byte (bytes below 0x80 stay).
uint8_t ItaTppConvertByte(uint8_t b);

// Input stream over the host's read-input resource.
class CItaTppInput {
public:
    CItaTppInput() = default;
    virtual ~CItaTppInput() = default;
    virtual int32_t AtEnd() const { return atEnd_; }
    virtual int32_t Failed() const { return read_ ? 0 : 1; }
    virtual int32_t Read(char* buffer, uint32_t max);
    virtual int32_t Count() const { return count_; }
    int32_t NoDataYet() const { return noDataYet_; }
    // -3 when no function is given and none was stored before.
    int32_t Configure(TppUserData user, TppReadInputFn fn);

private:
    TppReadInputFn read_ = nullptr;
    TppUserData user_ = 0;
    int32_t count_ = 0;
    int32_t atEnd_ = 0;
    int32_t noDataYet_ = 0;
};

// The scanner: the shared one, with this build's rules switched on.
class CItaTppLexer {
public:
    CItaTppLexer() = default;
    virtual ~CItaTppLexer();
    CItaTppLexer(const CItaTppLexer&) = delete;
    CItaTppLexer& operator=(const CItaTppLexer&) = delete;

    // The table must outlive the scanner. False when no scanner could be made.
    bool SetResources(const TppResourceTable* table);
    void SwitchInput(CItaTppInput* input);
    void Reset(bool full);
    void Restore(int32_t region, int32_t readMode, int32_t spell, int32_t address);
    // One unit into text and list: 0 the input ended or a switch was read;
    // 1 or 2 a unit ended; -1 no input for now.
    int32_t yylex(TppText* text, TppTokenList* list);
    int32_t ReadInput(char* buffer, uint32_t* count);
    bool Ready() const { return scanner_ != nullptr; }
    TppScanState State() const { return TppScannerState(scanner_); }

private:
    static int32_t readHook(void* user, char* buffer, uint32_t* count);
    TppScanConfig config_{};
    const TppResourceTable* res_ = nullptr;
    TppScanner* scanner_ = nullptr;
    CItaTppInput* input_ = nullptr;
};

class CItaTppInstance {
public:
    CItaTppInstance(TppResourceFn const* funcs, const TppUserData* user, int32_t count);
    virtual ~CItaTppInstance();
    CItaTppInstance(const CItaTppInstance&) = delete;
    CItaTppInstance& operator=(const CItaTppInstance&) = delete;

    int32_t SetResources(TppResourceFn const* funcs, const TppUserData* user, int32_t count);
    int32_t Command(int32_t argc, const char** argv, int32_t outSize, char* out);
    int32_t GetMessage(TppMessage* message, lce::TtsMrkNode** markers);
    int32_t Reset();
    void Flush(bool full);
    int32_t State() const { return state_; }
    const TppSettings* Settings() const { return settings_; }

private:
    struct Pair {
        TppResourceFn fn = nullptr;
        TppUserData user = 0;
    };

    int32_t NextMessage(TppMessage* message, lce::TtsMrkNode** markers);
    int32_t BuildMessage(TppMsgRecord* m, lce::TtsMrkNode** markers);
    int32_t ChunkUnits(uint16_t* length, TppMarkerNode** chain);
    int32_t SpellOut();
    void MakeMarkers(TppMsgRecord* m, TppMarkerNode* chain, lce::TtsMrkNode** markers);

    int32_t state_ = kItaNoResources;
    Pair read_, alloc_, free_, realloc_, nodeAlloc_, nodeFree_, dict_;
    TppResourceTable table_{};
    CItaTppInput input_;
    TppHeld held_{};  // the text of the current unit and its tokens
    CItaTppLexer lexer_;
    TppSettings* settings_ = nullptr;
};

}  // namespace ita
