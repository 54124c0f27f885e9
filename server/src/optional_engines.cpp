/*
 * Wraps three optional shared libraries, a text filter, a language recognizer and a text
 * interpreter, whose paths come from registry values. COptionalModule loads the library, and each
 * wrapper's constructor binds named entry points from it. When an entry point is left unbound, its
 * call returns a fixed code (kOptionalMissing, a rule-table code, kNotTranslated or null) instead
 * of calling through. Before initialising, the language recognizer builds a table of language
 * codes from the installed engine table and from older registry entries.
 */
#include "server/optional_engines.h"

#include <cstring>

#include "server/config.h"
#include "server/records.h"
#include "server/registry_read.h"

namespace {

// Rule-table codes the text interpreter answers when it cannot be called.
constexpr int32_t kRuleTableLoadError = -44;
constexpr int32_t kRuleTableBadHandle = -45;

// Pairs a language name with the one-byte code handed to the recognizer library.
struct LanguageCode {
    const char* name;
    uint8_t code;
};

// Engine-table names, compared case-sensitively in this order.
constexpr LanguageCode kCodes[] = {
    {"American English", 16}, {"British English", 16}, {"Portuguese", 12}, {"French", 5},
    {"Spanish", 8},           {"Mexican Spanish", 8},  {"Belgian Dutch", 11}, {"German", 6},
    {"Korean", 29},           {"Japanese", 31},        {"Mandarin Chinese", 30}, {"Italian", 9},
    {"Russian", 2},           {"Bokmal", 71},          {"Nynorsk", 72},       {"Danish", 10},
    {"Finnish", 14},          {"Swedish", 7},          {"Arabic", 20},        {"Afrikaans", 17},
    {"Albanian", 24},         {"Bulgarian", 25},       {"Catalan", 3},        {"Croatian", 39},
    {"Czech", 1},             {"Estonian", 32},        {"Hebrew", 22},        {"Hungarian", 4},
    {"Greek", 15},            {"Irish", 38},           {"Latin", 23},         {"Lithuanian", 33},
    {"Malaysian", 27},        {"Persian", 40},         {"Turkish", 28},       {"Basque", 37},
    {"Romanian", 34},         {"Polish", 18},          {"Thai", 35},          {"Vietnamese", 36},
};

// One name per code.
constexpr LanguageCode kNames[] = {
    {"Czech", 1},       {"Russian", 2},    {"Catalan", 3},    {"Hungarian", 4},  {"French", 5},
    {"German", 6},      {"Swedish", 7},    {"Spanish", 8},    {"Italian", 9},    {"Danish", 10},
    {"Dutch", 11},      {"Portuguese", 12}, {"Finnish", 14},  {"Greek", 15},     {"English", 16},
    {"Afrikaans", 17},  {"Polish", 18},    {"Arabic", 20},    {"Hebrew", 22},    {"Latin", 23},
    {"Albanian", 24},   {"Bulgarian", 25}, {"Malaysian", 27}, {"Turkish", 28},   {"Korean", 29},
    {"Chinese", 30},    {"Japanese", 31},  {"Estonian", 32},  {"Lithuanian", 33}, {"Romanian", 34},
    {"Thai", 35},       {"Vietnamese", 36}, {"Basque", 37},   {"Irish", 38},     {"Croatian", 39},
    {"Persian", 40},    {"Bokmal", 71},    {"Nynorsk", 72},
};

// Clamps the table's count to 0..kMaxEngines, so a negative or oversized count never indexes past
// records; a null table counts as empty.
int32_t engineCount(const TtsEngineTable* table) {
    if (!table) return 0;
    return table->count < 0 ? 0 : (table->count > kMaxEngines ? kMaxEngines : table->count);
}

}  // namespace

// Leaves m_module unset when the registry value is absent or empty. Otherwise the library is
// loaded from that path, and the destructor frees it.
COptionalModule::COptionalModule(const char* valueName) {
    CServerRegistryKey key(3, kCoreKeyPath);
    if (!key.Get(valueName, &m_path) || m_path.empty()) return;
    m_module = plat::moduleLoad(m_path);
}

COptionalModule::~COptionalModule() {
    if (m_module) plat::moduleFree(m_module);
}

// ---- text filter ----

CTextFilterEngine::CTextFilterEngine()
    : COptionalModule("Text Filter Engine"),
      m_init(bind<InitFn>("TtsInitFilter")),
      m_uninit(bind<HandleFn>("TtsUninitFilter")),
      m_inputBuf(bind<InputBufFn>("FilterInputBuf")),
      m_inputFile(bind<InputFileFn>("FilterInputFile")),
      m_get(bind<GetFn>("GetFilteredText")),
      m_reset(bind<HandleFn>("TtsResetFilter")) {}

int32_t CTextFilterEngine::InputBuf(const char* text, int32_t length, int32_t mode) {
    return m_inputBuf ? m_inputBuf(m_handle, text, length, mode) : kOptionalMissing;
}

int32_t CTextFilterEngine::InputFile(const char* path, int32_t mode) {
    return m_inputFile ? m_inputFile(m_handle, path, mode) : kOptionalMissing;
}

// Init stores the library's handle in m_handle, and every other filter call passes that handle
// back, so Init comes first.
int32_t CTextFilterEngine::Init() { return m_init ? m_init(&m_handle) : kOptionalMissing; }
int32_t CTextFilterEngine::Uninit() { return m_uninit ? m_uninit(m_handle) : kOptionalMissing; }
int32_t CTextFilterEngine::Reset() { return m_reset ? m_reset(m_handle) : kOptionalMissing; }

// Returns null rather than a code when unbound, leaving length untouched.
const char* CTextFilterEngine::GetFiltered(int32_t* length) { return m_get ? m_get(m_handle, length) : nullptr; }

// ---- language recognizer ----

CLangRecognizer::CLangRecognizer()
    : COptionalModule("Language Recognizer Engine"),
      m_init(bind<InitFn>("TtsILR_Init")),
      m_uninit(bind<UninitFn>("TtsILR_UnInit")),
      m_get(bind<GetFn>("TtsILR_GetLanguage")) {}

// Does a linear, case-sensitive search of kCodes; a null or unknown name gives 0. Several names
// share a code, e.g. both English entries give 16.
uint8_t CLangRecognizer::CodeOf(const char* language) {
    if (!language) return 0;
    for (const LanguageCode& c : kCodes)
        if (strcmp(c.name, language) == 0) return c.code;
    return 0;
}

// Fills m_codes by engine index. The language field may lack a terminator, so no more than its
// size is copied before the lookup. An unknown language leaves its slot as it was, yet m_count
// still covers it.
void CLangRecognizer::BuildCodeTable(const TtsEngineTable* table) {
    const int32_t n = engineCount(table);
    m_count = n;
    for (int32_t i = 0; i < n; ++i) {
        const TtsEngineRecord& r = table->records[i];
        const uint8_t code = CodeOf(std::string(r.language, strnlen(r.language, sizeof r.language)).c_str());
        if (code) m_codes[i] = code;
    }
}

// A name matches only if it is equal within the field's size and shorter than the field. A name as
// long as the field or longer therefore never counts as installed; a null name or an empty table
// gives false.
bool CLangRecognizer::IsInstalledLanguage(const char* language, const TtsEngineTable* table) const {
    const int32_t n = engineCount(table);
    for (int32_t i = 0; language && i < n; ++i)
        if (strncmp(table->records[i].language, language, sizeof table->records[i].language) == 0 &&
            strlen(language) < sizeof table->records[i].language)
            return true;
    return false;
}

// Appends after the engine slots; unknown names are dropped, and so are names once kMaxCodes codes
// are held.
void CLangRecognizer::AppendLanguage(const char* language) {
    const uint8_t code = CodeOf(language);
    if (!code || m_count >= kMaxCodes) return;
    m_codes[m_count++] = code;
}

// Order matters here. BuildCodeTable resets m_count, then names from the older engines key that
// are not already installed are appended. The enumeration stops at the first index that does not
// return 1. Only then is the finished table handed to the library's init, and the table is built
// even when that entry point is unbound.
int32_t CLangRecognizer::Init(int32_t* handle, const TtsEngineTable* table) {
    BuildCodeTable(table);
    CRegistryKey older(3, kOldEnginesKey, CRegistryKey::ServerBuild());
    char name[512];
    char data[512];
    for (int32_t i = 0; older.GetValueByIndex(i, name, data) == 1; ++i)
        if (!IsInstalledLanguage(name, table)) AppendLanguage(name);
    return m_init ? m_init(handle, m_codes) : kOptionalMissing;
}

int32_t CLangRecognizer::Uninit(int32_t handle) { return m_uninit ? m_uninit(handle) : kOptionalMissing; }

int32_t CLangRecognizer::GetLanguage(int32_t handle, const char* text, int32_t length, int32_t codeFlag,
                                     int32_t* code) {
    return m_get ? m_get(handle, text, length, codeFlag, code) : kOptionalMissing;
}

// Only the low byte of code is looked up, so 0x110 and 16 both give "English". An unknown code
// leaves name unchanged, and name must hold the longest entry of kNames.
void CLangRecognizer::CodeToName(int32_t code, char* name) {
    if (!name) return;
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    for (const LanguageCode& c : kNames)
        if (c.code == low) {
            strcpy(name, c.name);  // every name fits the 40-byte field
            return;
        }
}

// ---- text interpreter ----

CTextInterpreter::CTextInterpreter()
    : COptionalModule("Text Interpreter Engine"),
      m_init(bind<InitFn>("TtsTI_Init")),
      m_uninit(bind<HandleFn>("TtsTI_UnInit")),
      m_load(bind<LoadFn>("TtsTI_LoadTIT")),
      m_unload(bind<TableFn>("TtsTI_UnLoadTIT")),
      m_active(bind<ActiveFn>("TtsTI_SetTITActive")),
      m_translate(bind<TranslateFn>("TtsTI_Translate")),
      m_translateSentence(bind<TranslateFn>("TtsTI_TranslateSentence")),
      m_getIndex(bind<IndexFn>("TtsTI_GetTextIndex")),
      m_resetIndex(bind<HandleFn>("TtsTI_ResetTextIndex")) {}

// When unbound, Init, LoadTable and SetTableActive answer the rule-table load code -44 and
// UnloadTable answers -45; the remaining calls answer kOptionalMissing.
int32_t CTextInterpreter::Init(int32_t* handle) { return m_init ? m_init(handle) : kRuleTableLoadError; }
int32_t CTextInterpreter::Uninit(int32_t handle) { return m_uninit ? m_uninit(handle) : kOptionalMissing; }

int32_t CTextInterpreter::LoadTable(int32_t handle, int32_t* table, void* outArea, char* outByte, const char* path,
                                    void* out1, void* out2, void* out3, void* out4) {
    return m_load ? m_load(handle, table, outArea, outByte, path, out1, out2, out3, out4) : kRuleTableLoadError;
}

int32_t CTextInterpreter::UnloadTable(int32_t handle, int32_t table) {
    return m_unload ? m_unload(handle, table) : kRuleTableBadHandle;
}

int32_t CTextInterpreter::SetTableActive(int32_t handle, int32_t table, int32_t flag) {
    return m_active ? m_active(handle, table, flag) : kRuleTableLoadError;
}

int32_t CTextInterpreter::Translate(int32_t handle, const char* text, int32_t length, char* destination,
                                    int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode) {
    // Both entry points are required, because the text index is reset before the translation runs
    // and so each translation starts from a fresh index.
    if (!m_translate || !m_resetIndex) return kNotTranslated;
    m_resetIndex(handle);
    return m_translate(handle, text, length, destination, capacity, voices, mode);
}

int32_t CTextInterpreter::TranslateSentence(int32_t handle, const char* text, int32_t length, char* destination,
                                            int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode) {
    // Uses the same reset-then-translate order as Translate, for one sentence.
    if (!m_translateSentence || !m_resetIndex) return kNotTranslated;
    m_resetIndex(handle);
    return m_translateSentence(handle, text, length, destination, capacity, voices, mode);
}

int32_t CTextInterpreter::GetTextIndex(int32_t handle, int32_t position, int32_t* sourcePosition,
                                       int32_t* sourceLength) {
    return m_getIndex ? m_getIndex(handle, position, sourcePosition, sourceLength) : kOptionalMissing;
}

int32_t CTextInterpreter::ResetTextIndex(int32_t handle) {
    return m_resetIndex ? m_resetIndex(handle) : kOptionalMissing;
}
