#pragma once
// One grapheme-to-phoneme instance: a unit held as an annotation text bound
// to a track table, the converters chosen by output and input track sets,
// and the language hooks through which each module of the kind plugs its
// program into the shared frame.
#include <cstdint>
#include <string>

#include "annotation/track_text.h"
#include "g2p/framework.h"

// The caller's allocation callback: buffer = callback(size, user data).
using G2pAllocFn = void* (*)(uint32_t size, void* user);

// Track-set masks.
enum G2pTrackMask : uint32_t {
    kG2pMaskGAscii = 0x1,
    kG2pMaskG = 0x2,
    kG2pMaskM = 0x4,
    kG2pMaskD = 0x8,
    kG2pMaskPos = 0x10,
    kG2pMaskPV = 0x20,
    kG2pMaskO = 0x40,
    kG2pMaskMorph = 0x80,
    kG2pMaskPm = 0x100,
    kG2pMaskPmHt = 0x200,
    kG2pMaskPmHtPlus = 0x400,
    kG2pMaskAHtPlus = 0x800,
    kG2pMaskPnHtPlus = 0x1000,
    kG2pMaskInTts = 0x2000,
    kG2pMaskInHtPlus = 0x4000,
    kG2pMaskInton = 0x8000,
    kG2pMaskSpeL6 = 0x10000,  // only in the builds that carry the SpeL6 track
};

inline constexpr int32_t kG2pTrackSpeL6 = 21;
inline constexpr const char* kG2pSpeL6Name = "SpeL6(TTS)";

// The mask bit of a track name ("Pm(TTS)"), 0 for a name not in the table.
uint32_t G2pTrackNameBit(const char* name);

class CG2pInstance;

using G2pLoaderFn = int32_t (CG2pInstance::*)(const char* text);
using G2pProcessorFn = int32_t (CG2pInstance::*)();
using G2pWriterFn = int32_t (CG2pInstance::*)(char** out);

// A processor of a language's own, for converter tables that languages
// supply: 0 success, else the failure the request returns.
using G2pExternalProcessorFn = int32_t (*)(CG2pInstance* instance);

struct G2pConverterEntry {
    uint32_t inputMask;  // 0 ends a table
    G2pLoaderFn load;
    G2pProcessorFn process;              // or, when null:
    G2pExternalProcessorFn external = nullptr;
};

struct G2pConverterRow {
    uint32_t outputMask;  // 0 ends the table
    G2pWriterFn write;
    const G2pConverterEntry* inputs;
    uint32_t flag;  // set on the H&T+ rows; nothing reads it
};

extern const G2pConverterRow kG2pConverterTable[];
// The common inputs of the rows to H&T (Pm(TTS), Pm(H&T) and with
// M(number)), A(H&T+), Pn(H&T+) and all three H&T+ tracks, for the
// converter tables of the builds.
extern const G2pConverterEntry kG2pInputsToHt[];
extern const G2pConverterEntry kG2pInputsToAccents[];
extern const G2pConverterEntry kG2pInputsToPhrasing[];
extern const G2pConverterEntry kG2pInputsToAllHtPlus[];
// The same, with the Pm(H&T+) output reached through the phoneme-string
// driver (builds that have no phonetic-string scanner).
extern const G2pConverterRow kG2pPhonemeDriverConverterTable[];
// The same, where the full list may also name SpeL6(TTS).
extern const G2pConverterRow kG2pSpeL6ConverterTable[];

// What a language brings to the shared module frame.
struct G2pLanguage {
    const char* language;   // of the annotation text, "it"
    const char* country;    // "ITA"
    const char* code;       // registry sub-key under G2P, "ITI"
    const char* name;       // "Italian"
    const char* moduleName;  // "VCITIG10"; also the name of its data folder
    uint16_t major, minor, build;
    const char* currentVersion;  // registry "Current Version"
    // Module-wide data: loaded at the first open from the module's folder
    // (ending in '/'), released after the last close. Either may be null.
    void (*load)(const std::string& moduleDir);
    void (*unload)();
    const G2pConverterRow* converters;  // null: kG2pConverterTable
    const G2pModuleTable* moduleTable = nullptr;    // null: the common build's
    const G2pElementSizes* elementSizes = nullptr;  // null: the common build's
    uint16_t capacity = 1500;                       // of the instance's tracks
    int32_t intonationTrack = kG2pTrackInton;
    // Whether the unit's text comes with Windows-1252 letters (its
    // preprocessor leaves them), which the rules read at their code page 437
    // positions like every internal grapheme.
    bool ansiText = false;
    // Track 21, "SpeL6(TTS)", made between the intonation track and 12.
    bool speL6Track = false;
};

inline constexpr int32_t kG2pInstanceCapacity = 1500;

// A build's converter table: the common rows, with its own inputs to the
// full output (0x1FE, 0x81FE) and to Pm(H&T+) (0x400).
template <const G2pConverterEntry* ToFull, const G2pConverterEntry* ToExtended>
struct G2pBuildConverters;

class CG2pInstance {
public:
    // The six tracks: 8, 7, 9, 10, 16, 12.
    enum Track { kString, kGraphemes, kPos, kMorph, kInton, kCounts, kTrackCount };

    CG2pInstance(const G2pLanguage& language, int32_t udict, int32_t inputMode, int32_t outputMode,
                 const char* outputModeText, G2pAllocFn alloc, void* user);
    ~CG2pInstance();
    CG2pInstance(const CG2pInstance&) = delete;
    CG2pInstance& operator=(const CG2pInstance&) = delete;

    bool ready() const { return ready_; }

    // The module interface (8-bit results).
    int32_t getTranscription(const char* input, char** out, int32_t* outLength);
    int32_t setOutputMode(const char* outputModeText);
    int32_t configUtf(const char* header, int32_t flags);
    void setUdictValue(int32_t value) { udict_ = value; }
    int32_t udictValue() const { return udict_; }
    bool sevenBit() const { return sevenBit_; }
    const G2pConverterRow* outputRow() const { return row_; }

    // Dispatch.
    uint32_t TrackListMask(char** names, int32_t count, uint32_t flagBit);
    const G2pConverterRow* FindOutputRow(uint32_t mask) const;
    const G2pConverterEntry* FindConverter(const G2pConverterRow* row, uint32_t inputMask);
    int32_t LoadText(const char* text);
    int32_t WriteText(char** out);

    // Processors: 0 success, 1 failure.
    int32_t ConvertGraphemes();
    int32_t ConvertGraphemesToHt();
    int32_t ConvertHtInput();
    int32_t ConvertHtPlusInput();
    int32_t ConvertToHtPlus();
    int32_t ConvertToAccents();
    int32_t ConvertToPhrasing();
    int32_t ConvertToAllHtPlus();
    int32_t ConvertHtPlusToAccents();
    int32_t ConvertAccentsToPhrasing();
    int32_t ConvertViaPhonemeDriver();
    int32_t ConvertNone();
    int32_t ConvertRefused();

    static bool CheckInternalCodes(const uint8_t* data, int32_t length);
    // Calls a module-table driver: its result, 0x800E0081 for an empty slot.
    G2pErrorCode RunDriver(int slot) { return drive(slot); }
    void SetTrackLengths(uint16_t length);
    void ClearTracks(uint8_t fill);
    // Blanks the 0x11 '@' x marks and the '*' of the phoneme track's span.
    void BlankMarkers();

    // For the processors and their tests.
    uint8_t* track(Track t) const;
    // Track 21 of the builds that carry it, else null.
    uint8_t* speL6Track() const { return speL6_ ? static_cast<uint8_t*>(speL6_->data) : nullptr; }
    uint16_t trackLength(Track t) const;
    CTrackTable* table() const { return table_; }
    CTrackText* text() const { return text_; }
    const G2pLanguage& language() const { return language_; }
    int32_t inputMode() const { return inputMode_; }
    int32_t capacity() const { return capacity_; }
    uint16_t spanFirst() const { return first_; }
    uint16_t spanLast() const { return last_; }
    void setSpan(uint16_t first, uint16_t last) {
        first_ = first;
        last_ = last;
    }

private:
    G2pErrorCode drive(int slot);
    uint16_t lengthOfId(int32_t id) const;

    const G2pLanguage& language_;
    int32_t udict_;
    int32_t inputMode_, outputMode_;
    std::string outputModeText_;
    G2pAllocFn alloc_;
    void* user_;
    CTrackTable* table_ = nullptr;
    int32_t heap_ = 0;
    const G2pModuleTable* moduleTable_ = nullptr;
    G2pModule* module_ = nullptr;
    G2pTrackItem* items_[kTrackCount] = {};
    G2pTrackItem* speL6_ = nullptr;
    uint16_t first_ = 0, last_ = 0;
    CTrackText* text_ = nullptr;
    int32_t capacity_ = kG2pInstanceCapacity;
    bool sevenBit_ = false;
    const G2pConverterRow* row_ = nullptr;
    const G2pConverterRow* converters_;
    bool ready_ = false;
};

// Expands the embedded transcriptions (0x11 '/' '~' annotation text 0x11
// '/' '~') of the unit text in track 8: 0 or 1.
int32_t G2pEmbeddedTranscription(CG2pInstance* instance);

template <const G2pConverterEntry* ToFull, const G2pConverterEntry* ToExtended>
struct G2pBuildConverters {
    static constexpr G2pConverterRow rows[] = {
        {0x1FE, &CG2pInstance::WriteText, ToFull, 0},
        {0x81FE, &CG2pInstance::WriteText, ToFull, 0},
        {0x100, &CG2pInstance::WriteText, kG2pInputsToHt, 0},
        {0x200, &CG2pInstance::WriteText, kG2pInputsToHt, 0},
        {0x204, &CG2pInstance::WriteText, kG2pInputsToHt, 0},
        {0x400, &CG2pInstance::WriteText, ToExtended, 1},
        {0x800, &CG2pInstance::WriteText, kG2pInputsToAccents, 1},
        {0x1000, &CG2pInstance::WriteText, kG2pInputsToPhrasing, 1},
        {0x1C00, &CG2pInstance::WriteText, kG2pInputsToAllHtPlus, 1},
        {0, nullptr, nullptr, 0},
    };
};
