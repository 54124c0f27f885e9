// A speech instance's engine, context and voice, chosen against the engine
// table and the installed voices and text preprocessors.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "server/client_inst.h"
#include "server/module_cache.h"
#include "server/trace.h"

namespace {
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrInstanceCreate = -25;
constexpr int32_t kErrBadEngine = -28;
constexpr int32_t kErrInternal = -32;
constexpr int32_t kErrBadVoice = -40;
// Codes the engine returns when it refuses a text preprocessor index or a voice font index;
// TtsInstSelectCtxModeEx turns the first into kErrBadArg and TtsInstSelectVoice turns the second
// into kErrBadVoice.
constexpr int32_t kEngineBadPp = -898;
constexpr int32_t kEngineBadVoice = -899;
// Capacity of each list in TtsPassInfo (preprocessor names and paths, voice font paths); every
// loop that fills or reads those arrays stops at it.
constexpr int32_t kPassEntries = 20;

// Case-insensitive equality over the whole strings, so "Common" matches "common".
bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Only the first two characters are compared, case ignored, and both strings need at least two:
// "V1.20" matches "v1.05", while "V" matches nothing.
bool samePrefix2(const std::string& a, const std::string& b) {
    return a.size() >= 2 && b.size() >= 2 && strncasecmp(a.c_str(), b.c_str(), 2) == 0;
}

// Engines older than the first release are refused by the voice and
// context operations.
bool refusedVersion(const char* version) { return strcmp(version, "V1.00") < 0; }

// Cuts text to N-1 bytes so the terminator always fits: a 10-byte string put into char[8] keeps 7
// bytes and a zero.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    memcpy(field, text.data(), n);
    field[n] = 0;
}

// Why an instance could not be made, when it is a module file the registry
// names and that is not there: a line for the trace (with the whole path)
// and the error's text (the file's name alone where the path would not fit).
struct MissingModule {
    std::string traceLine, message;
};
// Voice fonts are checked first, then preprocessors, then the grapheme-to-phoneme module, and the
// first absolute path that stat reports as ENOENT wins; relative paths and other stat errors count
// as present.
std::optional<MissingModule> missingModule(const TtsPassInfo& pass) {
    auto gone = [](const char* path) {
        struct stat st;
        return path[0] == '/' && stat(path, &st) != 0 && errno == ENOENT;
    };
    auto named = [](const char* kind, const std::string& path) {
        const std::string whole = "the " + std::string(kind) + " " + path + " is missing";
        // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept as
        // the file name.
        const std::string file = path.substr(path.rfind('/') + 1);
        // The full-path sentence goes into the error text only when it is shorter than
        // TtsErrInfo::message, so that it and its terminator fit; otherwise the text names the
        // file alone.
        return MissingModule{whole + " (named in the registry)",
                             whole.size() < sizeof(TtsErrInfo::message) ? whole
                                                                        : "the " + std::string(kind) + " " + file +
                                                                              " is missing"};
    };
    // The counts are clamped to 0..kPassEntries, so a bad count never indexes past the path
    // arrays.
    const int32_t pps = std::clamp(pass.ppCount, 0, kPassEntries), vfs = std::clamp(pass.vfCount, 0, kPassEntries);
    for (int32_t i = 0; i < vfs; ++i)
        if (gone(pass.vfPaths[i])) return named("voice font", pass.vfPaths[i]);
    for (int32_t i = 0; i < pps; ++i)
        if (gone(pass.ppPaths[i])) return named("text preprocessor", pass.ppPaths[i]);
    if (gone(pass.g2pPath)) return named("grapheme-to-phoneme module", pass.g2pPath);
    return std::nullopt;
}

// The row coded "common" holds preprocessors shared by every language: findRow skips it, and
// commonRow looks for it alone.
template <class Reader>
bool isCommon(const typename LanguageList<Reader>::Entry& e) {
    return same(e.code, "common");
}

// The first record of a row; null for a row without a valid one.
template <class Reader>
const Reader* firstOf(const typename LanguageList<Reader>::Entry& e) {
    return e.head && e.head->IsValid() ? e.head.get() : nullptr;
}

// The row of a language and version (its first record, maybe none);
// nothing when there is no such row.
template <class Reader>
std::optional<const Reader*> findRow(const LanguageList<Reader>& list, const char* language, const char* version) {
    // The scan is bounded by both list.count and kMaxLanguages. A row matches on its language
    // (case ignored) and on the first two characters of its version, and the first match wins.
    for (int32_t i = 0; i < list.count && i < kMaxLanguages; ++i) {
        const auto& e = list.entries[static_cast<size_t>(i)];
        if (!e.head || isCommon<Reader>(e)) continue;
        if (same(e.head->language, language) && samePrefix2(e.version, version)) return firstOf<Reader>(e);
    }
    return std::nullopt;
}

// Returns the first valid record of the common row, or null. Callers treat null as no shared
// contexts, since countOf(null) is 0.
const CEngineInfoReader* commonRow(const TppLanguageList& list) {
    for (int32_t i = 0; i < list.count && i < kMaxLanguages; ++i) {
        const auto& e = list.entries[static_cast<size_t>(i)];
        if (e.head && isCommon<CEngineInfoReader>(e)) return firstOf<CEngineInfoReader>(e);
    }
    return nullptr;
}

// Counts the records of a Next-linked chain; a null start gives 0.
template <class Reader>
int32_t countOf(const Reader* r) {
    int32_t n = 0;
    for (; r; r = r->Next()) ++n;
    return n;
}

// Walks n-1 links, so nth(first, 3) is the third record; n below 1, or n past the end, gives null.
template <class Reader>
const Reader* nth(const Reader* r, int32_t n) {  // 1-based
    for (int32_t i = 1; r && i < n; ++i) r = r->Next();
    return n >= 1 ? r : nullptr;
}

// A record is a main voice when its keyName equals its voice name (case ignored). Other records
// are variants: they are left out of the listed voices but still counted in the engine's
// numbering.
bool isMain(const CVoiceInfoReader& v) { return same(v.keyName, v.voice); }

// The entry is cleared first so unused bytes are zero; the name and version are then cut to their
// fields by put.
void fillVoiceEntry(const CVoiceInfoReader& v, int32_t number, TtsVoiceEntry* e) {
    *e = TtsVoiceEntry{};
    e->number = number;
    e->gender = VoiceGenderCode(v.voiceType.c_str());
    e->age = VoiceAgeCode(v.age.c_str());
    put(e->name, v.keyName);
    put(e->version, v.version);
}

// ChangeLanguage matches contexts across engines by text2, which holds the command.
void fillCtxEntry(const CEngineInfoReader& c, int32_t number, TtsCtxModeEntry* e) {
    *e = TtsCtxModeEntry{};
    e->number = number;
    put(e->text1, c.version);
    put(e->text2, c.command);
    put(e->text3, c.description);
    put(e->text4, c.manufacturer);
}
}  // namespace

// Copies the 1-based record under the table's lock and forces every string field to end in a
// terminator, so later strcmp, strcasecmp and put calls stop inside the field. Returns false when
// there is no table, or when the index lies outside 1..count or beyond kMaxEngines.
bool CClientInst::engineRecord(int32_t index, TtsEngineRecord* out) {
    if (!m_engines) return false;
    std::lock_guard<std::mutex> g(m_engines->lock);
    const TtsEngineTable& t = m_engines->table;
    if (index < 1 || index > t.count || index > kMaxEngines) return false;
    *out = t.records[index - 1];
    out->language[sizeof out->language - 1] = 0;
    out->version[sizeof out->version - 1] = 0;
    out->g2pPath[sizeof out->g2pPath - 1] = 0;
    out->modulePath[sizeof out->modulePath - 1] = 0;
    return true;
}

// If the engine refuses the frequency code in the settings, codes 11, 8 and 22 are tried in that
// order, and the first one accepted is kept in the settings. If none is accepted, the settings
// stay unchanged.
void CClientInst::applyFreq() {
    if (!m_core || m_core->SetFreq(m_settings.Freq()) == 0) return;
    for (int32_t code : {11, 8, 22})
        if (m_core->SetFreq(code) == 0) {
            m_settings.KeepFreq(code);
            return;
        }
}

// Selecting the engine already loaded does nothing. Otherwise the new core is built in locals and
// installed only at the end, so any failure before that leaves the current engine in place.
int32_t CClientInst::SelectEngine(int32_t index, int32_t) {
    if (m_core && index == m_engineIndex) return 0;
    // Held in an optional so the trace scope can close before the dictionary client is switched.
    std::optional<CTraceScope> scope(std::in_place, "CClientInst::SelectEngine", m_id);
    CEngineModule* module = nullptr;
    std::unique_ptr<CCoreObject> core;
    TtsEngineRecord rec{};
    // Drops the half-built core and returns the module taken from the cache here; the installed
    // core and module are not touched.
    auto fail = [&](int32_t code) {
        core.reset();
        if (module && m_cache) m_cache->ReleaseEngineModule(2, module);
        TraceOutput("Selecting an engine is failed", kTraceMajor, m_id);
        return code;
    };
    if (!m_engines) return fail(kErrInternal);
    if (!engineRecord(index, &rec)) return fail(kErrBadEngine);
    module = m_cache ? m_cache->GetEngineModule(2, rec.modulePath) : nullptr;
    if (!module) return fail(kErrInternal);

    TtsPassInfo pass{};
    put(pass.g2pPath, rec.g2pPath);
    const auto tpps = TppListGet();
    const auto row = findRow(*tpps, rec.language, rec.version);
    if (!row) return fail(kErrInternal);
    const int32_t contexts = countOf(*row);
    if (contexts > kPassEntries) return fail(kErrInternal);
    int32_t n = 0;
    // The language's own contexts take the first slots and the common ones follow. That order is
    // why a context number above the own count reaches a common preprocessor in
    // TtsInstSelectCtxModeEx and TtsInstGetCurrentCtxModeInfo.
    for (const CEngineInfoReader* c = *row; c && n < kPassEntries; c = c->Next(), ++n) {
        put(pass.ppNames[n], c->command);
        // The reader's name field goes into the path slot, which is the slot missingModule checks
        // on disk.
        put(pass.ppPaths[n], c->name);
    }
    for (const CEngineInfoReader* c = commonRow(*tpps); c && n < kPassEntries; c = c->Next(), ++n) {
        put(pass.ppNames[n], c->command);
        put(pass.ppPaths[n], c->name);
    }
    pass.ppCount = n;
    if (const int32_t r = BuildVoiceList(index, &pass); r != 0) return fail(r);

    core = std::make_unique<CCoreObject>(module);
    if (const int32_t r = core->PassInfo(&pass); r != 0) return fail(r);
    // When instance creation fails, the cause is recorded under kErrInstanceCreate. Its text names
    // the first missing module, and it is empty when every absolute path exists.
    if (const int32_t r = core->CreateInstance(m_dictA, m_dictB); r != 0) {
        TraceOutput(("CCoreObject::CreateInstance = " + std::to_string(r)).c_str(), kTraceMajor, m_id);
        recordError(kErrInstanceCreate, kErrModuleInstance);
        const auto missing = missingModule(pass);
        if (missing) TraceOutput(missing->traceLine.c_str(), kTraceCritical, m_id);
        m_causeCode = kErrInstanceCreate;
        m_cause = missing ? missing->message : std::string();
        return fail(kErrInstanceCreate);
    }
    core->SetInstanceId(m_id);

    // Assigning m_core destroys the old core inside the exclusive lock; only after that is the old
    // module handed back to the cache.
    CEngineModule* previous = m_module;
    {
        std::unique_lock<std::shared_mutex> replacing(m_coreLock);
        m_core = std::move(core);
        m_module = module;
    }
    m_engineIndex = index;
    // A new engine starts at context 1 and voice 1.
    m_context = 1;
    if (previous && m_cache) m_cache->ReleaseEngineModule(2, previous);
    put(m_language, rec.language);
    applyFreq();
    scope.reset();
    m_voiceId = 1;

    // The dictionary client depends on the engine generation its version
    // names; every engine of this kit is a "V" engine, so it stays.
    const std::string prevVersion = m_engineVersion;
    m_engineVersion = rec.version;
    const char newFirst = m_engineVersion.empty() ? 0 : m_engineVersion[0];
    const char oldFirst = prevVersion.empty() ? 0 : prevVersion[0];
    if (toupper(static_cast<unsigned char>(newFirst)) != toupper(static_cast<unsigned char>(oldFirst))) {
        // These are the first characters less '0'. For a letter such as 'V' the value is above 1,
        // so neither branch builds a client and the present dictionary stays.
        const int32_t fresh = newFirst - '0';
        const int32_t old = oldFirst - '0';
        std::unique_ptr<CUDctClient> client;
        // A constructor that throws an int32_t leaves client null, so the present dictionary
        // stays.
        try {
            if (fresh < 1 && (old == 0 || old == 1))
                client = std::make_unique<CUDctClient>(fresh);
            else if (fresh == 1 && old < 0)
                client = std::make_unique<CUDctClient>();
        } catch (int32_t) {
        }
        // The old client's two dictionary engines are closed before it is replaced. The new client
        // opens two fresh ones, whose ids the next CreateInstance receives.
        if (client) {
            if (m_dictA > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictA));
            if (m_dictB > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictB));
            m_dict = std::move(client);
            m_dictA = m_dict->OpenUDctEngine(kDictEngineCapacity);
            m_dictB = m_dict->OpenUDctEngine(kDictEngineCapacity);
            m_dict->SetEngines(m_dictA, m_dictB);
        }
    }
    TraceOutput("A TTS engine is successuffy selected", kTraceDebug, m_id);
    return 0;
}

// Collects voice font paths from every voice row whose language and version match the engine
// record. It relies on info starting with vfCount 0 and empty paths, as the zero-initialised pass
// in SelectEngine does. Returns kErrBadVoice when the version is refused or nothing was collected.
int32_t CClientInst::BuildVoiceList(int32_t index, TtsPassInfo* info) {
    TtsEngineRecord rec{};
    if (!info || !engineRecord(index, &rec) || refusedVersion(rec.version)) return kErrBadVoice;
    const auto voices = VoiceListGet();
    for (int32_t i = 0; i < voices->count && i < kMaxLanguages; ++i) {
        const auto& e = voices->entries[static_cast<size_t>(i)];
        if (!e.head || !same(e.head->language, rec.language) || !samePrefix2(e.version, rec.version)) continue;
        for (const CVoiceInfoReader* v = firstOf<CVoiceInfoReader>(e); v; v = v->Next()) {
            bool known = false;
            // All kPassEntries slots are scanned. Unused slots are empty, so only an empty name
            // counts as a duplicate of them.
            for (int32_t k = 0; k < kPassEntries && !known; ++k)
                known = same(info->vfPaths[k], v->name);
            if (known || info->vfCount >= kPassEntries) continue;
            put(info->vfPaths[info->vfCount++], v->name);
        }
    }
    return info->vfCount > 0 ? 0 : kErrBadVoice;
}

// Context numbers are 1-based over the own contexts followed by the common ones. With 3 own and 2
// common contexts, 1..5 are accepted, and 5 reaches the engine as index 4.
int32_t CClientInst::TtsInstSelectCtxModeEx(int32_t context) {
    if (context <= 0 || !m_core) return kErrBadArg;
    if (!m_engines) return kErrInternal;
    TtsEngineRecord rec{};
    if (!engineRecord(m_engineIndex, &rec)) return kErrInternal;
    if (refusedVersion(rec.version)) return kErrBadArg;
    const auto tpps = TppListGet();
    const auto row = findRow(*tpps, rec.language, rec.version);
    if (!row) return kErrInternal;
    if (context > countOf(*row) + countOf(commonRow(*tpps))) return kErrBadArg;
    const int32_t r = m_core->SelectPP(context - 1);
    if (r != 0) {
        TraceOutput(("Selecting context  " + std::to_string(context) + " failed with errror: " + std::to_string(r))
                        .c_str(),
                    kTraceMajor, m_id);
        return r == kEngineBadPp ? kErrBadArg : r;
    }
    m_context = context;
    TraceOutput(("The context  " + std::to_string(context) + " is selected").c_str(), kTraceDebug, m_id);
    return 0;
}

// A nonzero low byte in flag makes the switch temporary: the engine changes voice but m_voiceId
// stays, and the same-voice shortcut is skipped.
int32_t CClientInst::TtsInstSelectVoice(int32_t voice, int32_t flag) {
    const bool keep = (flag & 0xFF) != 0;
    if (!keep && voice == m_voiceId) return 0;
    if (!m_core) return kErrBadArg;
    // Voice numbers are 1-based; the engine takes 0-based indexes.
    const int32_t r = m_core->SelectVoiceFont(voice - 1);
    if (r != 0) return r == kEngineBadVoice ? kErrBadVoice : r;
    applyFreq();
    if (!keep) {
        m_voiceId = voice;
        TraceOutput(("A new voice is selected, ID: " + std::to_string(voice)).c_str(), kTraceDebug, m_id);
    }
    return 0;
}

// Maps a listed voice number, which counts main records only, to a position in the full chain,
// variants included. For records main, variant, main, listed number 2 becomes position 3: at p=3
// variants is 1, and 2+1 equals 3.
int32_t CClientInst::MapVoiceId(int32_t number, int32_t* index) {
    if (!index) return kErrBadArg;
    if (number == m_voiceId) {
        *index = number;
        return 0;
    }
    std::shared_ptr<const VoiceLanguageList> list;
    const CVoiceInfoReader* first = nullptr;
    if (voiceRow(&list, &first) != 0) return kErrInternal;
    int32_t variants = 0;
    int32_t p = 1;
    for (const CVoiceInfoReader* v = first; v; v = v->Next(), ++p) {
        if (!isMain(*v)) {
            ++variants;
        } else if (number + variants == p) {
            *index = p;
            return 0;
        }
    }
    return *index == 0 ? kErrBadVoice : 0;
}

// Looks, among records that share the current voice's name, for one whose frequency text contains
// the code's decimal digits (code 11 matches "8 11 22"). A matching main record ends the search;
// otherwise the last match is kept. *index is left unchanged when nothing matches.
int32_t CClientInst::FindVoiceForFreq(int32_t code, int32_t* index) {
    if (!index) return kErrBadArg;
    std::shared_ptr<const VoiceLanguageList> list;
    const CVoiceInfoReader* first = nullptr;
    if (const int32_t r = voiceRow(&list, &first); r != 0) return r;
    const CVoiceInfoReader* current = nth(first, m_voiceId);
    if (!current) return 0;
    const std::string digits = std::to_string(code);
    int32_t p = 1;
    for (const CVoiceInfoReader* v = first; v; v = v->Next(), ++p) {
        if (!same(v->voice, current->voice) || v->frequency.find(digits) == std::string::npos) continue;
        *index = p;
        if (isMain(*v)) break;
    }
    return 0;
}

// voiceClass must be 1, 2, 4 or 8, and n picks the n-th listed voice of that gender, counting from
// 1. seen grows only on gender matches, because || stops before the increment otherwise.
int32_t CClientInst::SelectVoiceByGender(int32_t voiceClass, int32_t n) {
    int32_t gender = 0;
    switch (voiceClass) {
        case 1: gender = kGenderMale; break;
        case 2: gender = kGenderFemale; break;
        case 4: gender = kGenderChild; break;
        case 8: gender = kGenderBaby; break;
        default: return -1;
    }
    if (TtsInstGetVoiceInfo(&m_voiceInfo) != 0) return -1;
    int32_t seen = 0;
    for (int32_t i = 0; i < m_voiceInfo.count && i < kMaxVoiceEntries; ++i) {
        const TtsVoiceEntry& e = m_voiceInfo.voices[i];
        if (e.gender != gender || ++seen != n) continue;
        // Listed voices are numbered among the main records; the engine
        // counts the variants too.
        int32_t index = 0;
        if (MapVoiceId(e.number, &index) != 0) return -1;
        return TtsInstSelectVoice(index, 0);
    }
    return -1;
}

// Language names are read up to 40 bytes, since the field need not be terminated. When no engine
// has the language, the result is table.count, which is 0 with no table.
int32_t CClientInst::ChangeLanguage(const char* language) {
    const TtsEngineTable table = m_engines ? m_engines->Copy() : TtsEngineTable{};
    const int32_t count = std::min(table.count, kMaxEngines);
    int32_t found = 0;
    for (int32_t i = 0; i < count && !found; ++i) {
        std::string name(table.records[i].language, strnlen(table.records[i].language, 40));
        if (language && same(name, language)) found = i + 1;
    }
    if (!found) return table.count;
    std::string shortName;
    // The current context's command is remembered before the switch, so the new engine's context
    // with the same command can be selected. If there is none, the new engine stays at context 1.
    if (TtsInstGetCurrentCtxModeInfo(&m_ctxEntry) == 0) shortName = m_ctxEntry.text2;
    if (const int32_t r = SelectEngine(found, 0); r != 0) return r;
    if (!shortName.empty() && TtsInstGetCtxModeInfoEx(found, &m_ctxInfo) == 0) {
        for (const TtsCtxModeEntry& e : m_ctxInfo.contexts) {
            if (e.number < 1) break;
            if (same(e.text2, shortName)) {
                TtsInstSelectCtxModeEx(e.number);
                break;
            }
        }
    }
    return m_core->SetMrkMode(511);
}

// Only main records are listed, numbered 1 up in chain order and capped at kMaxVoiceEntries.
// Listed numbers can therefore differ from engine positions; MapVoiceId converts between them.
int32_t CClientInst::TtsInstGetVoiceInfo(TtsVoiceInfo* info) {
    if (!info) return kErrBadArg;
    std::shared_ptr<const VoiceLanguageList> list;
    const CVoiceInfoReader* first = nullptr;
    if (const int32_t r = voiceRow(&list, &first); r != 0) return r;
    put(info->language, m_language);
    int32_t written = 0;
    for (const CVoiceInfoReader* v = first; v && written < kMaxVoiceEntries; v = v->Next())
        if (isMain(*v)) {
            fillVoiceEntry(*v, written + 1, &info->voices[written]);
            ++written;
        }
    info->count = written;
    return 0;
}

// The shared list is handed back with the first record, and the caller keeps it for as long as it
// walks the chain of records.
int32_t CClientInst::voiceRow(std::shared_ptr<const VoiceLanguageList>* list, const CVoiceInfoReader** first) {
    if (!m_core) return kErrBadArg;
    TtsEngineRecord rec{};
    if (!engineRecord(m_engineIndex, &rec)) return kErrInternal;
    if (refusedVersion(rec.version)) return kErrBadArg;
    *list = VoiceListGet();
    const auto row = findRow(**list, rec.language, rec.version);
    if (!row) return kErrInternal;
    *first = *row;
    return 0;
}

int32_t CClientInst::currentVoice(std::shared_ptr<const VoiceLanguageList>* list, const CVoiceInfoReader** voice) {
    const CVoiceInfoReader* first = nullptr;
    if (const int32_t r = voiceRow(list, &first); r != 0) return r;
    *voice = nth(first, m_voiceId);
    return *voice ? 0 : kErrInternal;
}

int32_t CClientInst::TtsInstGetCurrentVoiceInfo(TtsVoiceEntry* voice) {
    if (!voice) return kErrBadArg;
    std::shared_ptr<const VoiceLanguageList> list;
    const CVoiceInfoReader* v = nullptr;
    if (const int32_t r = currentVoice(&list, &v); r != 0) return r;
    fillVoiceEntry(*v, m_voiceId, voice);
    return 0;
}

int32_t CClientInst::TtsInstGetCurrentVoiceUuid(char* uuid) {
    if (!uuid) return kErrBadArg;
    std::shared_ptr<const VoiceLanguageList> list;
    const CVoiceInfoReader* v = nullptr;
    if (const int32_t r = currentVoice(&list, &v); r != 0) return r;
    // At most 255 bytes plus a terminator are written, so uuid needs room for 256.
    const size_t n = std::min<size_t>(v->classId.size(), 255);
    memcpy(uuid, v->classId.data(), n);
    uuid[n] = 0;
    return 0;
}

int32_t CClientInst::TtsInstGetCtxModeInfo(int32_t, void*) { return 0; }

int32_t CClientInst::TtsInstGetCtxModeInfoEx(int32_t engine, TtsCtxModeInfo* info) {
    if (!info) return kErrBadArg;
    if (!m_engines) return kErrInternal;
    TtsEngineRecord rec{};
    if (!engineRecord(engine, &rec)) return kErrBadEngine;
    if (refusedVersion(rec.version)) return kErrBadArg;
    const auto tpps = TppListGet();
    const auto row = findRow(*tpps, rec.language, rec.version);
    if (!row) return kErrInternal;
    put(info->language, rec.language);
    int32_t n = 0;
    // Own contexts come first, then common ones, numbered consecutively and capped at
    // kMaxCtxEntries.
    for (const CEngineInfoReader* c = *row; c && n < kMaxCtxEntries; c = c->Next(), ++n)
        fillCtxEntry(*c, n + 1, &info->contexts[n]);
    // count holds only the own contexts; the common entries are written after them.
    info->count = countOf(*row);
    for (const CEngineInfoReader* c = commonRow(*tpps); c && n < kMaxCtxEntries; c = c->Next(), ++n)
        fillCtxEntry(*c, n + 1, &info->contexts[n]);
    return 0;
}

int32_t CClientInst::TtsInstGetCurrentCtxModeInfo(TtsCtxModeEntry* entry) {
    if (!entry) return kErrBadArg;
    TtsEngineRecord rec{};
    if (!m_core || !engineRecord(m_engineIndex, &rec)) return kErrInternal;
    const auto tpps = TppListGet();
    const auto row = findRow(*tpps, rec.language, rec.version);
    if (!row) return kErrInternal;
    const int32_t own = countOf(*row);
    // A context above the own count points into the common row. With 3 own contexts, context 5 is
    // nth(common, 2), the second common preprocessor.
    const CEngineInfoReader* c =
        m_context > own ? nth(commonRow(*tpps), m_context - own) : nth(*row, m_context);
    if (!c) return kErrInternal;
    fillCtxEntry(*c, m_context, entry);
    return 0;
}
