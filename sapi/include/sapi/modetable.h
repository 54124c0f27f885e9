#pragma once
// The language table and the SAPI modes: one per voice of every installed
// engine, built once per process, and the matchers behind ITTSFind.
#include <cstdint>

#include "sapi/speech.h"
#include "vctts.h"

namespace sapi {

class ttsMgrObject;

inline constexpr int kLanguageSlots = 50;
inline constexpr int kMaxModes = 50;
inline constexpr HRESULT kNoModeFound = static_cast<HRESULT>(0x80040206u);
inline constexpr GUID kEngineId = makeGuid("{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}");
inline constexpr const char* kMfgName = "Halvorsen & Tide";
inline constexpr const char* kProductName = "H&T Speech Vocantra";

// The name of slot 0..49; null outside.
const char* GetLanguageName(int32_t index);
// First slot whose name equals `name` exactly; -1 when none.
int32_t FindLanguageIndex(const char* name);
uint16_t GetPrimaryLangId(int32_t index);  // 0 outside 0..49
uint16_t GetSubLangId(int32_t index);      // 255 when none
// 0 with the name (table storage), or -1.
int32_t LanguageNameFromLangId(uint16_t primary, uint16_t sublanguage, const char** name);

// A description's age for a voice's age code (1, 2, 4, 8, 16, 32; any other
// reads as an adult's).
uint16_t AgeOfVoiceCode(int32_t code);

struct ModeEntry {
    int32_t modeNumber;   // row + 1
    int32_t engineIndex;  // 1-based
    int32_t voiceId;      // 1-based within the engine
    int32_t gender;       // 0 neutral, 1 female, 2 male
    int32_t age;
    char modeName[80];
    char language[40];
    char shortCode[10];
    char voiceName[20];
    char voiceGuid[82];  // brace form
};

struct ModeTable {
    int32_t count;
    ModeEntry rows[kMaxModes];
};

// The process's table: empty until the manager singleton builds it.
const ModeTable& modeTable();
void BuildModeTable();
// Builds into `table` from what `mgr` reports; `uuid` may be null (no
// voice identifier texts).
void buildModeTable(ttsMgrObject& mgr, int32_t (*uuid)(int32_t, int32_t, const char*, char*), ModeTable* table);

// The running number of a voice among the voices of its gender and language
// (1, 2 or 16 only; else 0), counted over engines 1..engine, from the system
// information the process's table was built with.
int32_t CountVoicesOfGender(int32_t engine, int32_t gender, int32_t voiceId);

// First row whose identifier text is the GUID's (any case); -1 when none.
int32_t FindModeByGuid(const GUID& guid, const ModeTable& table = modeTable());

// Ranks to processing orders: distinct for equal nonzero ranks (the earlier
// field higher); 0 for rank 0.
void RankCriteria(const TTSMODEINFORANK& rank, int32_t orders[14]);

// 0 with the chosen row (-1: no particular row), or -1 when no mode fits.
int32_t MatchModeA(const TTSMODEINFOA& criteria, const TTSMODEINFORANK* rank, int32_t* row,
                   const ModeTable& table = modeTable());
int32_t MatchModeW(const TTSMODEINFOW& criteria, const TTSMODEINFORANK* rank, int32_t* row,
                   const ModeTable& table = modeTable());

// A mode's description as the enumerators hand it out.
void DescribeMode(const ModeEntry& row, TTSMODEINFOW* out);
void DescribeMode(const ModeEntry& row, TTSMODEINFOA* out);

// ITTSFind's Find: E_INVALIDARG, kNoModeFound or 0 with `found` filled.
HRESULT FindModeA(const TTSMODEINFOA* criteria, const TTSMODEINFORANK* rank, TTSMODEINFOA* found,
                  const ModeTable& table = modeTable());
HRESULT FindModeW(const TTSMODEINFOW* criteria, const TTSMODEINFORANK* rank, TTSMODEINFOW* found,
                  const ModeTable& table = modeTable());

}  // namespace sapi
