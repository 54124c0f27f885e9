/*
 * Holds a TTS system object: five named stage semaphores, a shared engine module cache, the engine
 * table read from configuration, and a fixed array of instance slots. Instance ids are kIdBase
 * plus the slot index, so FindInstance maps an id straight to its slot and then checks the stored
 * id. Instance creation holds the system-control stage for its whole length. The slot table has
 * its own mutex, and the engine table has the lock of its store. Channel semaphores and their
 * owners live in one process-wide table apart from any system object. The current system is a
 * global shared pointer that TtsSystemGet and TtsSystemSet read and swap under their own lock.
 */
#include "server/system.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "server/client_inst.h"

namespace {

constexpr int32_t kErrNotFound = -1;
constexpr int32_t kErrFileWrite = -3;
constexpr int32_t kErrMemory = -4;
constexpr int32_t kErrChannelBusy = -8;
constexpr int32_t kErrOldEngine = -14;
constexpr int32_t kErrOutOfRange = -14;
constexpr int32_t kErrBadDictFormat = -24;
constexpr int32_t kErrInstanceCreate = -25;
constexpr int32_t kErrNoInstanceLeft = -26;
constexpr int32_t kErrBadInstance = -27;
constexpr int32_t kErrBadEngine = -28;
constexpr int32_t kErrInternal = -32;

const char* const kStageNames[5] = {kSemSystemControl, kSemTextEngine, kSemLingEngine, kSemProsodyEngine,
                                    kSemSynthEngine};

// Copies a zero-terminated text into a field, cut to fit with its zero.
template <size_t N>
void copyField(char (&field)[N], const char* text, size_t textRoom) {
    // strnlen is bounded by textRoom, so the source need not be zero-terminated within that room,
    // and the copy is cut to N-1 bytes. For example, with N=5 and "1.00" in a room of 5, n=4 and
    // all four bytes fit with the zero.
    const size_t n = strnlen(text, textRoom);
    const size_t k = n < N - 1 ? n : N - 1;
    memcpy(field, text, k);
    field[k] = 0;
}

bool fileExists(const char* path) {
    struct stat st;
    // A null or empty path, or anything that is not a regular file, counts as missing.
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the process's channel table ----
struct ChannelTable {
    std::mutex lock;
    std::unique_ptr<CNamedSemaphore> sems[kChannelCount];
    // An owner of 0 marks a free channel.
    int32_t owners[kChannelCount] = {};
};
ChannelTable& channels() {
    static ChannelTable table;
    return table;
}
// Channels are numbered from 1 and stored at index n-1.
bool channelValid(int32_t n) { return n >= 1 && n <= kChannelCount; }
std::string channelName(int32_t n) { return "TtsDevice_" + std::to_string(n); }

std::mutex g_systemLock;
std::shared_ptr<CTtsSystem> g_system;

}  // namespace

// ---- system object ----

CTtsSystem::CTtsSystem()
    : m_cache(std::make_shared<CModuleCache>()), m_engines(std::make_shared<CEngineTableStore>()) {
    for (size_t i = 0; i < m_stages.size(); ++i) {
        // Each stage is created with an initial count of 0 and then released once, leaving one
        // unit for the first Wait.
        m_stages[i] = std::make_unique<CNamedSemaphore>(0, 10, kStageNames[i], nullptr);
        m_stages[i]->Release(1, nullptr);
    }
    // The configuration must exist before ReadEngineList reads the engine table from it.
    m_config = std::make_unique<CTtsConfig>("SOFTWARE\\H&T\\TTS");
    LanguageListsRebuild();
    ReadEngineList();
}

CTtsSystem::~CTtsSystem() {
    for (auto& s : m_stages) s.reset();
    // Instances are moved out under the table lock but destroyed when `gone` leaves scope, after
    // the lock is released. Instance destructors therefore never run while m_tableLock is held.
    std::array<std::shared_ptr<CClientInst>, kSlots> gone;
    {
        std::lock_guard<std::mutex> g(m_tableLock);
        for (int32_t i = 0; i < kSlots; ++i) {
            gone[static_cast<size_t>(i)] = std::move(m_slots[static_cast<size_t>(i)].instance);
            m_slots[static_cast<size_t>(i)] = Slot{};
        }
    }
}

TtsEngineTable CTtsSystem::GetEngineList() { return m_engines->Copy(); }

CEngineModule* CTtsSystem::GetEngineModule(int32_t kind, const char* path) {
    return m_cache->GetEngineModule(kind, path);
}

int32_t CTtsSystem::ReleaseEngineModule(int32_t kind, CEngineModule* module) {
    return m_cache->ReleaseEngineModule(kind, module);
}

CEngineModule* CTtsSystem::GetModuleList(int32_t kind) { return m_cache->GetModuleList(kind); }

int32_t CTtsSystem::CreateChannels() {
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    for (int32_t n = 1; n <= kChannelCount; ++n) {
        auto sem = std::make_unique<CNamedSemaphore>(0, 10, channelName(n).c_str(), nullptr);
        sem->Release(1, nullptr);
        t.sems[n - 1] = std::move(sem);
    }
    return 0;
}

int32_t CTtsSystem::OpenChannels() {
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    for (int32_t n = 1; n <= kChannelCount; ++n)
        t.sems[n - 1] = std::make_unique<CNamedSemaphore>(channelName(n).c_str(), 0x1F0003u, false);
    return 0;
}

int32_t CTtsSystem::CloseChannels() {
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& s : t.sems) s.reset();
    return 0;
}

CNamedSemaphore* CTtsSystem::GetChannel(int32_t n) {
    if (!channelValid(n)) return nullptr;
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    return t.sems[n - 1].get();
}

int32_t CTtsSystem::SetChannelOwner(int32_t n, int32_t owner) {
    if (!channelValid(n)) return kErrOutOfRange;
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    int32_t& current = t.owners[n - 1];
    // A free channel, or one already held by the same owner, can be taken, so taking it again as
    // the same owner succeeds.
    if (current != 0 && current != owner) return kErrChannelBusy;
    current = owner;
    return 0;
}

int32_t CTtsSystem::ReleaseChannelOwner(int32_t n, int32_t owner) {
    if (!channelValid(n)) return kErrOutOfRange;
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    int32_t& current = t.owners[n - 1];
    // Only the current owner can free a channel. Releasing a free channel with owner 0 also
    // returns 0.
    if (current != owner) return kErrChannelBusy;
    current = 0;
    return 0;
}

int32_t CTtsSystem::GetChannelOwner(int32_t n) {
    if (!channelValid(n)) return kErrOutOfRange;
    ChannelTable& t = channels();
    std::lock_guard<std::mutex> g(t.lock);
    return t.owners[n - 1];
}

int32_t CTtsSystem::GetClientValue(int32_t id, int32_t* value) {
    std::lock_guard<std::mutex> g(m_tableLock);
    for (const Slot& s : m_slots)
        if (s.inUse && s.id == id) {
            if (value) *value = s.clientValue;
            return 0;
        }
    return kErrBadInstance;
}

int32_t CTtsSystem::CreateInstance(int32_t* id, int32_t clientValue, TtsSysInfo* info) {
    // Holding the control stage from the slot scan until the slot is filled keeps two creations
    // from picking the same free slot. Every return after the Wait releases it.
    CNamedSemaphore& control = *m_stages[0];
    if (!control.Wait(CNamedSemaphore::kInfinite)) return kErrInternal;
    int32_t slot = -1;
    {
        std::lock_guard<std::mutex> g(m_tableLock);
        // Picks the lowest free slot.
        for (int32_t i = 0; i < kSlots && slot < 0; ++i)
            if (!m_slots[static_cast<size_t>(i)].inUse) slot = i;
    }
    if (slot < 0) {
        control.Release(1, nullptr);
        return kErrNoInstanceLeft;
    }
    const int32_t newId = kIdBase + slot;
    std::shared_ptr<CClientInst> inst;
    try {
        inst = std::make_shared<CClientInst>(m_cache, m_engines, slot);
    } catch (int32_t) {
    } catch (const std::bad_alloc&) {
    }
    // A construction failure thrown as an int32_t or as bad_alloc leaves inst empty and is
    // reported as kErrInstanceCreate, as is a failed initialization.
    if (!inst || inst->TtsInstInitialize(newId) != 0) {
        inst.reset();
        control.Release(1, nullptr);
        return kErrInstanceCreate;
    }
    inst->SetClientValue(clientValue);
    {
        std::lock_guard<std::mutex> g(m_tableLock);
        Slot& s = m_slots[static_cast<size_t>(slot)];
        s.instance = std::move(inst);
        s.id = newId;
        s.clientValue = clientValue;
        s.inUse = true;
    }
    if (id) *id = newId;
    {
        std::lock_guard<std::mutex> g(m_engines->lock);
        // The info is filled before the created count is raised, so its instanceCount does not yet
        // include this instance.
        if (info) fillSysInfoLocked(info);
        ++m_engines->table.extra[2];
    }
    control.Release(1, nullptr);
    return 0;
}

int32_t CTtsSystem::DeleteInstance(int32_t id) {
    std::shared_ptr<CClientInst> gone;
    {
        std::lock_guard<std::mutex> g(m_tableLock);
        Slot* found = nullptr;
        for (Slot& s : m_slots)
            if (s.inUse && s.id == id) found = &s;
        if (!found) return kErrBadInstance;
        // Once the slot is marked free, FindInstance returns null for this id, even while a
        // running call still holds the instance.
        found->inUse = false;
        found->id = -1;
        gone = std::move(found->instance);
    }
    // Destroyed here unless a running call still holds it.
    gone.reset();
    return 0;
}

std::shared_ptr<CClientInst> CTtsSystem::FindInstance(int32_t id) {
    // The range check comes before indexing; the id compare below rejects a slot that was reused.
    if (id < kIdBase || id >= kIdBase + kSlots) return nullptr;
    std::lock_guard<std::mutex> g(m_tableLock);
    const Slot& s = m_slots[static_cast<size_t>(id - kIdBase)];
    return s.inUse && s.id == id ? s.instance : nullptr;
}

bool CTtsSystem::HasInstance(int32_t id) { return FindInstance(id) != nullptr; }

void CTtsSystem::ReadEngineList() {
    TtsEngineTable table{};
    // The table is read without the lock and copied in as a whole under it, so readers never see a
    // half-read table.
    m_config->ReadEngineTable(&table);
    std::lock_guard<std::mutex> g(m_engines->lock);
    m_engines->table = table;
}

int32_t CTtsSystem::CreatedCount() {
    std::lock_guard<std::mutex> g(m_engines->lock);
    return m_engines->table.extra[2];
}

void CTtsSystem::fillSysInfoLocked(TtsSysInfo* info) {
    const TtsEngineTable& t = m_engines->table;
    info->maxInstances = kSlots;
    info->engineCount = t.count;
    info->instanceCount = t.extra[2];
    info->reserved1 = t.extra[0];
    copyField(info->product, "Vocantra Server", 16);
    copyField(info->version, "1.00", 5);
    const int32_t fixed[5] = {1, 0, 1, 1, 0};
    memcpy(info->fixed, fixed, sizeof fixed);
    info->reserved2 = 0;
    // Row count is clamped to 0..kMaxEngines, so a negative count writes no rows; row indexes
    // start at 1.
    const int32_t rows = t.count < 0 ? 0 : (t.count > kMaxEngines ? kMaxEngines : t.count);
    for (int32_t i = 0; i < rows; ++i) {
        const TtsEngineRecord& r = t.records[i];
        TtsSysEngineRow& row = info->engines[i];
        row.index = i + 1;
        copyField(row.modulePath, r.modulePath, sizeof r.modulePath);
        copyField(row.language, r.language, sizeof r.language);
        copyField(row.version, r.version, sizeof r.version);
    }
}

void CTtsSystem::FillSysInfo(TtsSysInfo* info) {
    if (!info) return;
    std::lock_guard<std::mutex> g(m_engines->lock);
    fillSysInfoLocked(info);
}

int32_t CTtsSystem::GetSysInfo(int32_t id, TtsSysInfo* info) {
    if (!HasInstance(id)) return kErrBadInstance;
    FillSysInfo(info);
    return 0;
}

void CTtsSystem::InitGetSysInfo(TtsSysInfo* info) {
    ReadEngineList();
    FillSysInfo(info);
}

int32_t CTtsSystem::GetEngineInfo(int32_t id, int32_t engineIndex, TtsEngineInfo* info) {
    std::shared_ptr<CClientInst> inst = FindInstance(id);
    if (!inst) return kErrBadInstance;
    std::string path;
    {
        std::lock_guard<std::mutex> g(m_engines->lock);
        // Engine indexes are 1-based and checked against both the table count and kMaxEngines.
        if (engineIndex < 1 || engineIndex > m_engines->table.count || engineIndex > kMaxEngines) return kErrBadEngine;
        const TtsEngineRecord& r = m_engines->table.records[engineIndex - 1];
        path.assign(r.modulePath, strnlen(r.modulePath, sizeof r.modulePath));
    }
    if (path.empty()) return kErrNotFound;
    // The module is loaded only to ask for its description and is freed before return. If the
    // description call fails, the result is still 0 and info is left as the engine module wrote
    // it.
    plat::ModuleHandle module = plat::moduleLoad(path);
    if (!module) return kErrNotFound;
    if (info && CallEngineDescription(module, info)) {
        info->engineIndex = engineIndex;
        int32_t gender = 0;
        TtsVoiceEntry voice{};
        // The current voice's gender is reported only when the instance uses this engine and its
        // voice info reads successfully; otherwise it is 0.
        if (inst->TtsInstGetEngine() == engineIndex && inst->TtsInstGetCurrentVoiceInfo(&voice) == 0)
            gender = voice.gender;
        info->currentVoice = gender;
    }
    plat::moduleFree(module);
    return 0;
}

// Matches are exact and case-sensitive; a null or unknown word gives 0. VoiceAgeCode below works
// the same way.
int32_t VoiceGenderCode(const char* word) {
    static const struct { const char* text; int32_t code; } kGender[] = {
        {"Female", kGenderFemale}, {"Male", kGenderMale}, {"Child", kGenderChild},
        {"Baby", kGenderBaby},     {"Neutral", kGenderNeutral}};
    for (const auto& g : kGender)
        if (word && strcmp(word, g.text) == 0) return g.code;
    return 0;
}

int32_t VoiceAgeCode(const char* word) {
    static const struct { const char* text; int32_t code; } kAge[] = {
        {"Baby", kAgeBaby},   {"Toddler", kAgeToddler}, {"Child", kAgeChild},
        {"Adolescent", kAgeAdolescent}, {"Adult", kAgeAdult}, {"Elderly", kAgeElderly}};
    for (const auto& a : kAge)
        if (word && strcmp(word, a.text) == 0) return a.code;
    return 0;
}

int32_t CTtsSystem::GetVoiceInfoEx(int32_t engineIndex, TtsVoiceInfo* info) {
    std::string language, version;
    {
        std::lock_guard<std::mutex> g(m_engines->lock);
        if (engineIndex < 1 || engineIndex > m_engines->table.count || engineIndex > kMaxEngines) return kErrBadEngine;
        const TtsEngineRecord& r = m_engines->table.records[engineIndex - 1];
        language.assign(r.language, strnlen(r.language, sizeof r.language));
        version.assign(r.version, strnlen(r.version, sizeof r.version));
    }
    // This is a plain string comparison, so for example "V0.90" sorts before "V1.00" and is
    // refused.
    if (version < "V1.00") return kErrOldEngine;
    if (!info) return kErrInternal;
    int32_t entry = -1;
    char text[256];
    // Takes the first language whose name equals the engine's language and whose version shares
    // its first two characters, ignoring case. For example, "v1.00" matches an engine version of
    // "V1.20".
    for (int32_t a = 0; a < VoiceLanguageCount() && entry < 0; ++a) {
        if (VoiceLanguageName(a, text, sizeof text) <= 0 || language != text) continue;
        if (VoiceLanguageVersion(a, text, sizeof text) <= 0) continue;
        if (strlen(text) >= 2 && version.size() >= 2 && strncasecmp(text, version.c_str(), 2) == 0) entry = a;
    }
    if (entry < 0) return kErrInternal;

    copyField(info->language, language.c_str(), language.size() + 1);
    const int32_t voices = VoiceCount(entry);
    int32_t written = 0;
    int32_t skipped = 0;
    for (int32_t p = 0; p < voices; ++p) {
        VoiceDescription d{};
        // A voice whose description fails, or whose key name differs from its voice name (ignoring
        // case, up to the voice field size), is skipped and counted.
        if (GetVoiceDescription(entry, p, &d) != 1) {
            ++skipped;
            continue;
        }
        if (strncasecmp(d.keyName, d.voice, sizeof d.voice) != 0) {
            ++skipped;
            continue;
        }
        // Voices past kMaxVoiceEntries are dropped without being counted as skipped.
        if (written >= kMaxVoiceEntries) continue;
        TtsVoiceEntry& e = info->voices[written++];
        // Numbers count only accepted voices. If positions 0, 2 and 3 are accepted and 1 is
        // skipped, position 3 gets 3+1-1 = 3.
        e.number = p + 1 - skipped;
        copyField(e.name, d.keyName, sizeof d.keyName);
        copyField(e.version, d.version, sizeof d.version);
        e.gender = VoiceGenderCode(d.voiceType);
        e.age = VoiceAgeCode(d.age);
    }
    info->count = written;
    return 0;
}

int32_t CTtsSystem::GenUsrDict(int32_t id, const char* source, int32_t, const char* dictionary) {
    // The source must be an existing regular file before the instance is looked up.
    if (!fileExists(source)) return kErrNotFound;
    std::shared_ptr<CClientInst> inst = FindInstance(id);
    CUDctClient* dict = inst ? inst->GetDictEngine() : nullptr;
    if (!dict) return kErrBadInstance;
    const int32_t r = dict->GenerateUDct(source, dictionary ? dictionary : "", 0);
    // Maps the dictionary engine's result codes to system codes: 1 means success, and codes not
    // listed pass through unchanged.
    switch (r) {
        case 1:
            return 0;
        case -3:
        case -7:
        case -8:
        case -9:
            return kErrMemory;
        case -2:  // an entry the engines could not read
        case -4:
        case -6:
            return kErrBadDictFormat;
        case -5:
            return kErrFileWrite;
        default:
            return r;
    }
}

std::shared_ptr<CTtsSystem> TtsSystemGet() {
    std::lock_guard<std::mutex> g(g_systemLock);
    // Returns a shared copy, so the caller keeps the system alive even if it is replaced
    // meanwhile.
    return g_system;
}

void TtsSystemSet(std::shared_ptr<CTtsSystem> system) {
    std::shared_ptr<CTtsSystem> old;
    {
        std::lock_guard<std::mutex> g(g_systemLock);
        old = std::move(g_system);
        // The previous system is destroyed when `old` leaves scope, after g_systemLock is
        // released.
        g_system = std::move(system);
    }
}
