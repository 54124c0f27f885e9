/*
 * Builds the process-wide table of speech modes, one row per voice of each engine the manager
 * reports, and answers find-mode requests against it in ANSI and wide forms. buildModeTable fills
 * g_table and keeps the system info it used in g_builtSysInfo, which CountVoicesOfGender reads
 * later. A find narrows its criteria to ANSI text. It then picks a row, by fixed rules when no
 * rank is given or by walking the ranked fields from the highest down, and writes that row's
 * description back in the caller's character form. Language names, indexes and language ids are
 * translated through two constant tables.
 */
#include "sapi/modetable.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/hresult.h"
#include "sapi/mgrobject.h"

namespace sapi {

namespace {

// An entry's position in kLanguages is the language index used throughout this file; primary is
// the low part of its language id.
struct LanguageSlot {
    const char* name;
    uint16_t primary;
};

constexpr LanguageSlot kLanguages[] = {
    {"American English", 0x09}, {"French", 0x0C},   {"German", 0x07},           {"Italian", 0x10},
    {"Dutch", 0x13},            {"Korean", 0x12},   {"Spanish", 0x0A},          {"British English", 0x09},
    {"Japanese", 0x11},         {"Mandarin Chinese", 0x04}, {"Russian", 0x19},  {"Arabic", 0x01},
    {"Brazilian Portuguese", 0x16}, {"Mexican Spanish", 0x0A}, {"Belgian Dutch", 0x13}, {"Swedish", 0x1D},
    {"Norwegian", 0x14},        {"Danish", 0x06},
};
constexpr int kFilledLanguages = sizeof kLanguages / sizeof kLanguages[0];

struct LangTriple {
    uint16_t primary, sublanguage, index;
};

// Maps a primary and sublanguage pair to a language index. Two pairs lead to index 11, so
// sublanguage 3 or 1 both name Arabic, while GetSubLangId reports the first of them, 3.
constexpr LangTriple kTriples[] = {
    {0x09, 1, 0},  {0x0C, 1, 1},  {0x07, 1, 2},  {0x10, 1, 3},  {0x13, 1, 4},  {0x12, 1, 5},  {0x0A, 1, 6},
    {0x09, 2, 7},  {0x11, 1, 8},  {0x04, 2, 9},  {0x19, 1, 10}, {0x01, 3, 11}, {0x01, 1, 11}, {0x16, 1, 12},
    {0x0A, 2, 13}, {0x13, 2, 14}, {0x1D, 1, 15}, {0x14, 1, 16}, {0x06, 1, 17},
};

ModeTable g_table;
TtsSysInfo g_builtSysInfo;  // what the process's table was built from

// Fields from the library may lack their terminator: cut to fit, never overrun.
template <size_t N, size_t M>
void copyField(char (&dst)[N], const char (&src)[M]) {
    // strnlen stops at M, so a source field filled without a zero still copies at most N-1 bytes,
    // and dst always ends in zeros.
    size_t n = strnlen(src, M);
    n = std::min(n, N - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, N - n);
}

template <size_t N>
std::string fieldText(const char (&src)[N]) {
    return std::string(src, strnlen(src, N));
}

bool iequal(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Library counts are clamped to the array sizes: a negative count gives 0 rows, and an oversized
// one stops at the last array entry.
int32_t engineRows(const TtsSysInfo& si) { return std::clamp<int32_t>(si.engineCount, 0, TTS_SYSINFO_ENGINE_ROWS); }
int32_t voiceRows(const TtsVoiceInfo& vi) { return std::clamp<int32_t>(vi.count, 0, TTS_VOICES_PER_ENGINE); }

}  // namespace

// Maps a voice's age code to the age stored in its row; codes not listed give 30.
uint16_t AgeOfVoiceCode(int32_t code) {
    switch (code) {
    case 1: return 1;
    case 2: return 6;
    case 4: return 3;
    case 8: return 14;
    case 16: return 30;
    case 32: return 70;
    default: return 30;
    }
}

namespace {

// Counts voices of the given gender among engines 1 to engine (1-based) that share that engine's
// language, taking only the first voiceId voices of the last engine. Example: engines 1 and 2 are
// both French, engine 1 has two female voices, and engine 2 has female, male, female. Then engine
// 2, gender 1, voiceId 3 gives 2 + 2 = 4. Other genders and out-of-range engines give 0.
int32_t countVoicesOfGender(ttsMgrObject& mgr, const TtsSysInfo& si, int32_t engine, int32_t gender,
                            int32_t voiceId) {
    if (gender != 1 && gender != 2 && gender != 16) return 0;
    if (engine < 1 || engine > engineRows(si)) return 0;
    std::string language = fieldText(si.engines[engine - 1].language);
    int32_t n = 0;
    for (int32_t k = 0; k < engine; ++k) {
        if (!iequal(fieldText(si.engines[k].language).c_str(), language.c_str())) continue;
        TtsVoiceInfo vi{};
        if (mgr.GetVoiceInfoEx(si.engines[k].index, &vi) != 0) continue;
        int32_t voices = voiceRows(vi);
        // voiceId is clamped to the rows present, so a voice number past the end counts every
        // voice of that engine.
        if (k == engine - 1) voices = std::clamp(voiceId, 0, voices);
        for (int32_t i = 0; i < voices; ++i)
            if (vi.voices[i].gender == gender) ++n;
    }
    return n;
}

// The criteria of a find in the ANSI code page, whichever form came in.
struct Criteria {
    GUID engineId, modeId;
    std::string mfg, product, modeName, speaker;
    uint16_t languageId, gender;
};

std::string narrow(const char* text, size_t cap) { return std::string(text, strnlen(text, cap)); }

// The buffer allows two bytes per UTF-16 unit plus one; a conversion that fails or writes nothing
// gives an empty string.
std::string narrow(const char16_t* text, size_t cap) {
    size_t n = 0;
    while (n < cap && text[n]) ++n;
    if (n == 0) return {};
    std::string out(n * 2 + 1, '\0');
    int32_t written = plat::WideCharToMultiByte(plat::CP_ACP, 0, text, static_cast<int32_t>(n), out.data(),
                                                static_cast<int32_t>(out.size()), nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

template <class Ch>
Criteria criteriaOf(const TtsModeInfo<Ch>& c) {
    return {c.gEngineID,
            c.gModeID,
            narrow(c.szMfgName, kTtsTextLength),
            narrow(c.szProductName, kTtsTextLength),
            narrow(c.szModeName, kTtsTextLength),
            narrow(c.szSpeaker, kTtsTextLength),
            c.LanguageID,
            c.wGender};
}

// Compares without regard to case; an empty name never matches.
int32_t firstRowNamed(const ModeTable& t, const std::string& modeName) {
    if (modeName.empty()) return -1;
    for (int32_t i = 0; i < t.count; ++i)
        if (iequal(t.rows[i].modeName, modeName.c_str())) return i;
    return -1;
}

// First row at or after `from` of the language (and of the gender / voice
// name when given); -1 when none.
int32_t firstRowOf(const ModeTable& t, int32_t from, const char* language, int32_t gender, const char* speaker) {
    for (int32_t i = std::max(from, 0); i < t.count; ++i) {
        const ModeEntry& r = t.rows[i];
        if (language && !iequal(r.language, language)) continue;
        if (gender && r.gender != gender) continue;
        if (speaker && !iequal(r.voiceName, speaker)) continue;
        return i;
    }
    return -1;
}

// The rank structure is read as 14 consecutive uint32 fields starting at dwEngineID. A null rank
// also counts as all zero and leads to unranked matching.
bool allZero(const TTSMODEINFORANK* rank) {
    if (!rank) return true;
    const uint32_t* r = &rank->dwEngineID;
    return std::all_of(r, r + 14, [](uint32_t v) { return v == 0; });
}

// Fixed-rule match. Manufacturer, product and mode name, when given, must exist or the find fails.
// After that, a mode GUID hit wins, then a mode name, then the language. A language id of 0
// succeeds with row -1, which foundRow turns into row 0.
int32_t matchUnranked(const Criteria& c, const ModeTable& t, int32_t* row) {
    if (!c.mfg.empty() && !iequal(c.mfg.c_str(), kMfgName)) return -1;
    if (!c.product.empty() && !iequal(c.product.c_str(), kProductName)) return -1;
    if (!c.modeName.empty() && firstRowNamed(t, c.modeName) < 0) return -1;
    if (int32_t r = FindModeByGuid(c.modeId, t); r >= 0) return *row = r, 0;
    if (int32_t r = firstRowNamed(t, c.modeName); r >= 0) return *row = r, 0;
    // The id keeps the primary language in its low 10 bits and the sublanguage above them; 0x809
    // splits into primary 9 and sublanguage 2, which is British English.
    uint16_t primary = c.languageId & 0x3FF, sub = c.languageId >> 10;
    if (primary == 0) return *row = -1, 0;
    const char* language = nullptr;
    if (LanguageNameFromLangId(primary, sub, &language) != 0) return -1;
    int32_t chosen = -1;
    for (int32_t i = 0; i < t.count; ++i) {
        const ModeEntry& r = t.rows[i];
        if (!iequal(r.language, language) || !r.shortCode[0]) continue;
        // Among rows of the language that have a short code, the one whose code sorts highest
        // without regard to case wins; rows without a code are never picked.
        if (chosen < 0 || strcasecmp(r.shortCode, t.rows[chosen].shortCode) > 0) chosen = i;
    }
    if (chosen < 0) return -1;
    // Gender and then speaker can only move the pick to a later row of the same language,
    // searching from the current pick; a miss keeps the pick.
    if (c.gender)
        if (int32_t r = firstRowOf(t, chosen, language, c.gender, nullptr); r >= 0) chosen = r;
    if (!c.speaker.empty())
        if (int32_t r = firstRowOf(t, chosen, language, 0, c.speaker.c_str()); r >= 0) chosen = r;
    *row = chosen;
    return 0;
}

enum RankField { kEngineField, kMfgField, kProductField, kModeIdField, kModeNameField, kLanguageField,
                 kDialectField, kSpeakerField, kStyleField, kGenderField };

// Ranked match. RankCriteria gives the highest rank level 14, so the loop handles the most
// important field first. Engine, manufacturer and product are compared exactly here; each sets row
// 0 when it is ours and fails only if nothing is chosen yet. A GUID, mode name or speaker hit ends
// the search at once. Language and gender refine chosen, each using the other when it came first.
int32_t matchRanked(const Criteria& c, const TTSMODEINFORANK& rank, const ModeTable& t, int32_t* row) {
    int32_t orders[14];
    RankCriteria(rank, orders);
    bool languageFlag = false, genderFlag = false;
    const char* language = nullptr;
    int32_t chosen = -1, field = -1;
    for (int32_t level = 14; level >= 1; --level) {
        for (int32_t i = 0; i < 14; ++i)
            if (orders[i] == level) field = i;
        switch (field) {
        case kEngineField:
        case kMfgField:
        case kProductField: {
            bool ours = field == kEngineField    ? c.engineId == kEngineId
                        : field == kMfgField     ? c.mfg == kMfgName
                                                 : c.product == kProductName;
            if (ours) chosen = 0;
            else if (chosen < 0) return -1;
            break;
        }
        case kModeIdField:
            if (int32_t r = FindModeByGuid(c.modeId, t); r >= 0) return *row = r, 0;
            if (chosen < 0) return -1;
            break;
        case kModeNameField:
            if (int32_t r = firstRowNamed(t, c.modeName); r >= 0) return *row = r, 0;
            break;
        case kLanguageField: {
            const char* name = nullptr;
            if (LanguageNameFromLangId(c.languageId & 0x3FF, c.languageId >> 10, &name) != 0) break;
            language = name;
            languageFlag = true;
            // When a higher-ranked gender field has already matched, the language row must have
            // that gender too.
            int32_t r = firstRowOf(t, 0, language, genderFlag ? c.gender : 0, nullptr);
            if (r >= 0) chosen = r;
            break;
        }
        case kSpeakerField:
            if (c.speaker.empty()) break;
            if (int32_t r = firstRowOf(t, 0, nullptr, 0, c.speaker.c_str()); r >= 0) return *row = r, 0;
            break;
        case kGenderField:
            if (!c.gender) break;
            if (int32_t r = firstRowOf(t, 0, languageFlag ? language : nullptr, c.gender, nullptr); r >= 0) {
                chosen = r;
                genderFlag = true;
            }
            break;
        default:  // dialect, style, age and the feature fields choose nothing
            break;
        }
    }
    *row = chosen;
    // chosen may still be -1 here; that counts as success with no row, and foundRow then uses row
    // 0.
    return 0;
}

int32_t matchMode(const Criteria& c, const TTSMODEINFORANK* rank, int32_t* row, const ModeTable& t) {
    *row = -1;
    return allZero(rank) ? matchUnranked(c, t, row) : matchRanked(c, *rank, t, row);
}

// The row a find reports, or -1 when no mode fits.
int32_t foundRow(const Criteria& c, const TTSMODEINFORANK* rank, const ModeTable& t) {
    // Requires a non-empty table. If the picked row's language is not in kLanguages, the pick is
    // replaced by the row of row 0's language whose short code sorts highest.
    int32_t row = -1;
    if (matchMode(c, rank, &row, t) != 0) return -1;
    if (row < 0) row = 0;
    if (FindLanguageIndex(t.rows[row].language) < 0) {
        row = 0;
        for (int32_t i = 1; i < t.count; ++i)
            if (iequal(t.rows[i].language, t.rows[0].language) &&
                strcasecmp(t.rows[i].shortCode, t.rows[row].shortCode) > 0)
                row = i;
    }
    return row;
}

template <class Ch>
void putText(Ch (&dst)[kTtsTextLength], const char* text) {
    // ANSI text is cut by snprintf to kTtsTextLength-1 characters; wide text is converted through
    // the ANSI code page, terminator included.
    if constexpr (sizeof(Ch) == 1) {
        std::snprintf(dst, kTtsTextLength, "%s", text);
    } else {
        plat::MultiByteToWideChar(plat::CP_ACP, 0, text, -1, dst, kTtsTextLength);
    }
}

template <class Ch, size_t N>
void putShortText(Ch (&dst)[N], const char* text) {
    // Widens byte by byte and writes no terminator, relying on the zeroed struct that fillCommon
    // leaves before calling it.
    for (size_t i = 0; i + 1 < N && text[i]; ++i) dst[i] = static_cast<Ch>(static_cast<unsigned char>(text[i]));
}

// What every description of a mode says alike.
template <class Ch>
void fillCommon(const ModeEntry& r, TtsModeInfo<Ch>* out) {
    // Zeroing first leaves every field not set below empty, such as the speaker in the ANSI
    // DescribeMode.
    std::memset(out, 0, sizeof *out);
    out->gEngineID = kEngineId;
    putText(out->szMfgName, kMfgName);
    putText(out->szProductName, kProductName);
    putText(out->szModeName, r.modeName);
    int32_t index = FindLanguageIndex(r.language);
    // Example: British English is index 7, with primary 0x09 and sublanguage 2, giving 0x09 | 2 <<
    // 10 = 0x809. A language not in the table reports 0.
    out->LanguageID = index < 0 ? 0 : static_cast<uint16_t>(GetPrimaryLangId(index) | (GetSubLangId(index) << 10));
    putShortText(out->szDialect, "Standard");
    putText(out->szStyle, "Casual");
    out->dwFeatures = 1023;
    out->dwInterfaces = 15;
}

bool isBrazilianPortuguese(const ModeEntry& r) { return std::strcmp(r.language, "Brazilian Portuguese") == 0; }

template <class Ch>
void fillFound(const ModeEntry& r, const GUID& modeId, TtsModeInfo<Ch>* out) {
    fillCommon(r, out);
    out->gModeID = modeId;
    putText(out->szSpeaker, r.voiceName);
    // Brazilian Portuguese rows always report gender 2. In a find, age is fixed at 30 and engine
    // features at 0, unlike DescribeMode.
    out->wGender = isBrazilianPortuguese(r) ? 2 : static_cast<uint16_t>(r.gender);
    out->wAge = 30;
    out->dwEngineFeatures = 0;
}

GUID storedGuid(const ModeEntry& r) {
    GUID g{};
    // The stored text is bounded by the field size because it may fill the field without a
    // terminator.
    plat::guidFromString(std::string(r.voiceGuid, strnlen(r.voiceGuid, sizeof r.voiceGuid)), &g);
    return g;
}

// From the second character of the engine's short code.
uint32_t engineFeatures(const ModeEntry& r) {
    // An empty short code reads as 0 here. Example: a code whose second character is 5 gives 32,
    // and any character but 4, 5 and 6 gives 0.
    switch (r.shortCode[0] ? r.shortCode[1] : 0) {
    case '4': return 16;
    case '5': return 32;
    case '6': return 64;
    default: return 0;
    }
}

template <class Ch, class ModeIdOf>
HRESULT findMode(const TtsModeInfo<Ch>* criteria, const TTSMODEINFORANK* rank, TtsModeInfo<Ch>* found,
                 const ModeTable& table, ModeIdOf modeIdOf) {
    // Null pointers are rejected, and an empty table reports no mode before any matching runs,
    // which foundRow relies on.
    if (!criteria || !found) return plat::E_INVALIDARG;
    if (table.count <= 0) return kNoModeFound;
    int32_t row = foundRow(criteriaOf(*criteria), rank, table);
    if (row < 0) return kNoModeFound;
    // modeIdOf lets each character form choose where the reported mode GUID comes from.
    fillFound(table.rows[row], modeIdOf(table.rows[row]), found);
    return 0;
}

}  // namespace

const char* GetLanguageName(int32_t index) {
    static constexpr const char* kEmpty = "";
    // An index out of range gives null; slots past the filled entries exist and return an empty
    // name.
    if (index < 0 || index >= kLanguageSlots) return nullptr;
    return index < kFilledLanguages ? kLanguages[index].name : kEmpty;
}

int32_t FindLanguageIndex(const char* name) {
    if (!name) return -1;
    // Names compare exactly, case included, unlike the case-insensitive matches elsewhere in this
    // file.
    for (int32_t i = 0; i < kLanguageSlots; ++i)
        if (std::strcmp(GetLanguageName(i), name) == 0) return i;
    return -1;
}

uint16_t GetPrimaryLangId(int32_t index) {
    return index >= 0 && index < kFilledLanguages ? kLanguages[index].primary : 0;
}

// The first triple for the index wins; an index with none, or one out of range, gives 255.
uint16_t GetSubLangId(int32_t index) {
    if (index < 0 || index >= kLanguageSlots) return 255;
    for (const LangTriple& t : kTriples)
        if (t.index == index) return t.sublanguage;
    return 255;
}

// With sublanguage 0 the first language with that primary is taken, so (0x09, 0) gives American
// English. Otherwise the pair must be in kTriples, so (0x09, 3) fails with -1. On success it sets
// name and returns 0.
int32_t LanguageNameFromLangId(uint16_t primary, uint16_t sublanguage, const char** name) {
    int32_t slot = -1;
    for (int32_t i = 0; i < kLanguageSlots && slot < 0; ++i)
        if (GetPrimaryLangId(i) == primary) slot = i;
    if (slot < 0) return -1;
    if (sublanguage == 0) {
        *name = GetLanguageName(slot);
        return 0;
    }
    const LangTriple* match = nullptr;
    for (const LangTriple& t : kTriples)
        if (t.primary == primary && t.sublanguage == sublanguage) match = &t;
    if (!match) return -1;
    *name = GetLanguageName(match->index);
    return 0;
}

const ModeTable& modeTable() { return g_table; }

// With no manager the table keeps what it had; without the library's imports, rows get no GUID
// text.
void BuildModeTable() {
    ttsMgrObject* mgr = GetMgrSingleton();
    if (!mgr) return;
    const MgrImports* lib = managerImports();
    buildModeTable(*mgr, lib ? lib->TtsGetVoiceUuid : nullptr, &g_table);
}

// Clears the table and the kept system info before asking the manager again, so a rebuild never
// keeps stale rows. Engines whose voice info cannot be read are skipped, and building stops at
// kMaxModes rows.
void buildModeTable(ttsMgrObject& mgr, int32_t (*uuid)(int32_t, int32_t, const char*, char*), ModeTable* table) {
    std::memset(table, 0, sizeof *table);
    TtsSysInfo& si = g_builtSysInfo;
    std::memset(&si, 0, sizeof si);
    mgr.InitGetSysInfo(&si);
    for (int32_t k = 0; k < engineRows(si); ++k) {
        const TtsSysEngineRow& engine = si.engines[k];
        TtsVoiceInfo vi{};
        if (mgr.GetVoiceInfoEx(engine.index, &vi) != 0) continue;
        for (int32_t v = 0; v < voiceRows(vi); ++v) {
            if (table->count == kMaxModes) return;  // further voices get no mode
            const TtsVoiceEntry& voice = vi.voices[v];
            ModeEntry& row = table->rows[table->count];
            // Mode numbers start at 1, while row indexes start at 0.
            row.modeNumber = table->count + 1;
            row.engineIndex = engine.index;
            row.voiceId = voice.number;
            copyField(row.language, engine.language);
            copyField(row.shortCode, engine.version);
            copyField(row.voiceName, voice.name);
            if (uuid) {
                // One byte beyond the library's text is kept and forced to zero, so the copy
                // always ends.
                char text[kVoiceUuidBytes + 1] = {};
                uuid(row.engineIndex, row.voiceId, fieldText(engine.language).c_str(), text);
                text[kVoiceUuidBytes] = 0;
                copyField(row.voiceGuid, text);
            }
            row.age = AgeOfVoiceCode(voice.age);
            const char* word = "Neutral";
            // Gender codes other than 1 and 2 leave row.gender at 0 from the clearing above and
            // label the voice Neutral.
            if (voice.gender == 1) row.gender = 1, word = "Female";
            if (voice.gender == 2) row.gender = 2, word = "Male";
            // When voice numbers follow row order from 1, the count includes this voice, so the
            // first female voice of a language gets 1. Codes other than 1, 2 and 16 get 0.
            int32_t n = countVoicesOfGender(mgr, si, k + 1, voice.gender, voice.number);
            // Formatted in full, then cut to the field.
            char name[160];
            // The name carries the voice name, language, short code, gender word and that count;
            // for example, it ends Female #2 for the second female voice of its language.
            std::snprintf(name, sizeof name, "H&T Vocantra (%s) %s (%s) %s #%d", row.voiceName, row.language,
                          row.shortCode, word, n);
            copyField(row.modeName, name);
            ++table->count;
        }
    }
}

// Reads g_builtSysInfo, so counts match the last build rather than the manager's current state;
// without a manager the result is 0.
int32_t CountVoicesOfGender(int32_t engine, int32_t gender, int32_t voiceId) {
    ttsMgrObject* mgr = GetMgrSingleton();
    return mgr ? countVoicesOfGender(*mgr, g_builtSysInfo, engine, gender, voiceId) : 0;
}

// Compares the GUID's text form, ignoring case, with each row's stored text; the first hit wins.
int32_t FindModeByGuid(const GUID& guid, const ModeTable& table) {
    std::string text = plat::guidToString(guid);
    for (int32_t i = 0; i < table.count; ++i)
        if (iequal(table.rows[i].voiceGuid, text.c_str())) return i;
    return -1;
}

// Gives each nonzero rank a level: the number of fields with a smaller value, zeros included, plus
// the equal ones at or after it. Example: rank 5 for field 0, 3 for field 5, and 0 elsewhere gives
// field 0 13 + 1 = 14 and field 5 12 + 1 = 13. Equal ranks give the earlier field the higher
// level, and zeros get level 0.
void RankCriteria(const TTSMODEINFORANK& rank, int32_t orders[14]) {
    const uint32_t* r = &rank.dwEngineID;
    for (int i = 0; i < 14; ++i) {
        int32_t ri = static_cast<int32_t>(r[i]);
        if (ri == 0) {
            orders[i] = 0;
            continue;
        }
        int32_t order = 0;
        for (int j = 0; j < 14; ++j) {
            int32_t rj = static_cast<int32_t>(r[j]);
            if (rj < ri || (j >= i && rj == ri)) ++order;
        }
        orders[i] = order;
    }
}

// Runs the match without filling a description, for callers that want the row index; row is -1
// when nothing was picked.
int32_t MatchModeA(const TTSMODEINFOA& criteria, const TTSMODEINFORANK* rank, int32_t* row, const ModeTable& table) {
    return matchMode(criteriaOf(criteria), rank, row, table);
}

int32_t MatchModeW(const TTSMODEINFOW& criteria, const TTSMODEINFORANK* rank, int32_t* row, const ModeTable& table) {
    return matchMode(criteriaOf(criteria), rank, row, table);
}

// Wide descriptions carry the speaker name and the row's own gender; the ANSI form below leaves
// the speaker empty and reports gender 2 for Brazilian Portuguese.
void DescribeMode(const ModeEntry& row, TTSMODEINFOW* out) {
    fillCommon(row, out);
    out->gModeID = storedGuid(row);
    putText(out->szSpeaker, row.voiceName);
    out->wGender = static_cast<uint16_t>(row.gender);
    out->wAge = static_cast<uint16_t>(row.age);
    out->dwEngineFeatures = engineFeatures(row);
}

void DescribeMode(const ModeEntry& row, TTSMODEINFOA* out) {
    fillCommon(row, out);
    out->gModeID = storedGuid(row);
    out->wGender = isBrazilianPortuguese(row) ? 2 : static_cast<uint16_t>(row.gender);
    out->wAge = static_cast<uint16_t>(row.age);
    out->dwEngineFeatures = engineFeatures(row);
}

HRESULT FindModeA(const TTSMODEINFOA* criteria, const TTSMODEINFORANK* rank, TTSMODEINFOA* found,
                  const ModeTable& table) {
    // The ANSI form asks the library again; the stored text stands in when it cannot answer.
    return findMode(criteria, rank, found, table, [](const ModeEntry& r) {
        GUID modeId = storedGuid(r);
        const MgrImports* lib = managerImports();
        char text[kVoiceUuidBytes + 1] = {};
        // Only a result of 0 replaces the stored GUID; the text is terminated before it is parsed.
        if (lib && lib->TtsGetVoiceUuid(r.engineIndex, r.voiceId, r.language, text) == 0) {
            text[kVoiceUuidBytes] = 0;
            plat::guidFromString(text, &modeId);
        }
        return modeId;
    });
}

HRESULT FindModeW(const TTSMODEINFOW* criteria, const TTSMODEINFORANK* rank, TTSMODEINFOW* found,
                  const ModeTable& table) {
    // The wide form reports the GUID text kept in the row at build time.
    return findMode(criteria, rank, found, table, storedGuid);
}

}  // namespace sapi
