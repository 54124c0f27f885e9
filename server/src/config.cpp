/*
 * Builds the table of installed speech engines from the registry and tidies the registry values
 * that describe them. ReadEngineTable drives the main path: ReadEngines loads each listed engine
 * module to learn its version and fills m_entries, AttachG2p gives those entries G2P paths by
 * language, and ReadDataPaths adds data directories through FindEntry. The filled entries are then
 * copied into fixed-width record fields. m_entries and m_entryCount are the shared state, so the
 * three readers must run in that order. CleanEngineList, DropMissingEngines and the SDK helpers
 * work on their own, either on the registry or on a table that is already built.
 */
#include "server/config.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lce/engine.h"
#include "server/engine_module.h"
#include "platform/module.h"
#include "server/registry_read.h"
#include "server/trace.h"

using svr::FitsField;
using svr::RegReadKey;
using svr::RegValueText;
using svr::TraceTooLong;

namespace {

constexpr const char* kG2pKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\G2P";
constexpr const char* kNotUsed = "NOT USED";
constexpr int32_t kMaxPathValues = 100;

// Copies text into a fixed field and always terminates it. Text of width characters or more is cut
// to width - 1, so "ABCDE" in a 4-byte field becomes "ABC".
void putText(char* field, size_t width, const std::string& text) {
    const size_t n = text.size() < width ? text.size() : width - 1;
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

// True only for an existing regular file. An empty path is rejected before stat is called, and
// directories fail S_ISREG.
bool isFile(const char* path) {
    struct stat st;
    return path[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void traceLine(const std::string& text, int32_t level = kTraceWarning) { TraceOutput(text.c_str(), level, -1); }

// The values of a key in their order, at most `max`; a line for the rest.
std::vector<RegValueText> valuesOf(const RegReadKey& key, int32_t max, const std::string& what) {
    std::vector<RegValueText> out;
    RegValueText v;
    uint32_t i = 0;
    // Enumeration runs until Value fails, so i ends as the full count even past max. With 105
    // values and max 100, the first 100 are kept and the trace line reports 105.
    for (; key.Value(i, &v); ++i)
        if (static_cast<int32_t>(i) < max) out.push_back(v);
    if (static_cast<int32_t>(i) > max)
        traceLine(what + ": " + std::to_string(i) + " values, only the first " + std::to_string(max) + " are read");
    return out;
}

}  // namespace

// A null root becomes an empty string, so the key paths built from m_root later still have a valid
// prefix.
CTtsConfig::CTtsConfig(const char* rootKey) : m_root(rootKey ? rootKey : "") {}

CTtsConfig::~CTtsConfig() = default;

// Loads the module only to read its description, keeps the version text in m_engineVersion for
// ReadEngines, and unloads the module on every path. Returns 0 on success and -1 for an empty
// path, a failed load or a missing description. On failure m_engineVersion keeps its previous
// text.
int32_t CTtsConfig::QueryEngineInfo(const char* modulePath) {
    if (!modulePath || !*modulePath) return -1;
    plat::ModuleHandle mod = plat::moduleLoad(modulePath);
    if (!mod) {
        // Left out of the engine table: the trace is the one place that says why.
        TraceOutput(("Engine " + std::string(modulePath) + " left out: " + plat::moduleError()).c_str(), kTraceCritical,
                    -1);
        return -1;
    }
    TtsEngineInfo info{};
    const bool described = CallEngineDescription(mod, &info);
    if (!described) {
        plat::moduleFree(mod);
        return -1;
    }
    // strnlen bounds the copy, so a version that fills the field without a terminator is read only
    // up to the field's end.
    m_engineVersion.assign(info.version, strnlen(info.version, sizeof info.version));
    plat::moduleFree(mod);
    return 0;
}

// Returns 1 with the table filled. Returns 0 for a null table, or when the engines or G2P reading
// fails, and in that case the table is left untouched. A failure while reading data paths is
// ignored.
int32_t CTtsConfig::ReadEngineTable(TtsEngineTable* table) {
    if (!table) return 0;
    // Clearing every entry first drops paths left from an earlier read, so a G2P or data path for
    // a language no longer listed cannot reappear.
    for (Entry& e : m_entries) {
        e.modulePath.clear();
        e.g2pPath.clear();
        e.reserved.clear();
        e.dataDir.clear();
    }
    if (ReadEngines() != 0) return 0;
    if (AttachG2p() != 0) return 0;
    ReadDataPaths();
    // ReadEngines fills entries from index 0 without gaps, and each entry it fills has a module
    // path. Counting non-empty paths therefore gives the length of the prefix to copy.
    int32_t count = 0;
    for (const Entry& e : m_entries)
        if (!e.modulePath.empty()) ++count;
    table->count = count;
    for (int32_t i = 0; i < count; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        TtsEngineRecord& r = table->records[i];
        putText(r.language, sizeof r.language, e.language);
        putText(r.version, sizeof r.version, e.version);
        putText(r.modulePath, sizeof r.modulePath, e.modulePath);
        putText(r.g2pPath, sizeof r.g2pPath, e.g2pPath);
        putText(r.dataDir, sizeof r.dataDir, e.dataDir);
    }
    return 1;
}

// Returns 0 even when the key is absent, which leaves zero entries. Values are skipped when they
// are not strings, when a name, path or version is too long for its field, or when their module
// cannot be loaded or described.
int32_t CTtsConfig::ReadEngines() {
    m_entryCount = 0;
    RegReadKey key(plat::kRegLocalMachine, m_root + "\\VOCANTRA\\v1.0\\Engines");
    if (!key.Query(nullptr, nullptr)) return 0;
    for (const RegValueText& v : valuesOf(key, kMaxEngines, "Engines")) {
        const std::string what = "Engine \"" + v.name + "\"";
        if (v.type != plat::kRegSz) continue;
        // A name or path too long for its field would name another language
        // or load another file when cut: the value is left out instead.
        if (!FitsField(v.name, sizeof(TtsEngineRecord::language))) {
            TraceTooLong(what, sizeof(TtsEngineRecord::language));
            continue;
        }
        if (!FitsField(v.data, sizeof(TtsEngineRecord::modulePath))) {
            TraceTooLong(what + " module path", sizeof(TtsEngineRecord::modulePath));
            continue;
        }
        // Loading each module here keeps a listed engine whose file is missing or cannot describe
        // itself out of the table.
        if (QueryEngineInfo(v.data.c_str()) != 0) {
            traceLine(what + ": the module " + v.data + " cannot be loaded or describe itself", kTraceDebug);
            continue;
        }
        // Version text from the module gets a leading "V", so "2.1" becomes "V2.1". FindEntry
        // compares versions in this form.
        const std::string version = "V" + m_engineVersion;
        if (!FitsField(version, sizeof(TtsEngineRecord::version))) {
            TraceTooLong(what + " version", sizeof(TtsEngineRecord::version));
            continue;
        }
        // At most kMaxEngines values reach this loop, because valuesOf caps them, and each adds
        // one entry.
        Entry& e = m_entries[static_cast<size_t>(m_entryCount++)];
        e.language = v.name;
        e.version = version;
        e.modulePath = v.data;
    }
    return 0;
}

// Returns -1 when the G2P key or any sub-key name cannot be read, which makes ReadEngineTable
// fail; otherwise returns 0. m_g2pNames is refilled by sub-key index, so a sub-key skipped for
// length leaves an empty slot that the second loop passes over.
int32_t CTtsConfig::AttachG2p() {
    RegReadKey key(plat::kRegLocalMachine, kG2pKey);
    uint32_t subKeys = 0;
    if (!key.Query(&subKeys, nullptr)) return -1;
    for (std::string& n : m_g2pNames) n.clear();
    for (uint32_t i = 0; i < subKeys; ++i) {
        std::string name;
        if (!key.SubKey(i, &name)) return -1;
        if (i >= static_cast<uint32_t>(kMaxEngines)) {
            traceLine("G2P: " + std::to_string(subKeys) + " sub-keys, those past the first 20 are ignored");
            break;
        }
        if (!FitsField(name, 80)) {
            TraceTooLong("G2P sub-key \"" + name + "\"", 80);
            continue;
        }
        m_g2pNames[i] = name;
    }
    for (const std::string& sub : m_g2pNames) {
        if (sub.empty()) continue;
        CServerRegistryKey g2p(3, (std::string(kG2pKey) + "\\" + sub).c_str());
        std::string language, path;
        // A sub-key needs both a Language and a Name value. Name is taken as the G2P path.
        if (!g2p.Get("Language", &language) || !g2p.Get("Name", &path)) continue;
        // Every entry of the matching language gets the path, so two versions of one language
        // share it. A later sub-key with the same language overwrites an earlier one.
        for (int32_t i = 0; i < m_entryCount; ++i) {
            Entry& e = m_entries[static_cast<size_t>(i)];
            if (e.language == language) e.g2pPath = path;
        }
    }
    return 0;
}

// Shared reader for per-engine path lists. Value names are split on '$' into language and version,
// and each string value is stored through the member pointer field into the entry that FindEntry
// picks. *count gets the number of values read, whether they matched or not. A value is dropped
// when it is "NOT USED", has a name without '$', fails FitsField for an 80-byte field, or matches
// no entry.
int32_t CTtsConfig::readPaths(const char* subKey, std::string Entry::*field, int32_t* count) {
    RegReadKey key(plat::kRegLocalMachine, m_root + "\\" + subKey);
    // Returns -1 without setting *count when the key cannot be queried.
    if (!key.Query(nullptr, nullptr)) return -1;
    const std::vector<RegValueText> values = valuesOf(key, kMaxPathValues, subKey);
    *count = static_cast<int32_t>(values.size());
    for (const RegValueText& v : values) {
        if (v.type != plat::kRegSz || v.data == kNotUsed) continue;
        std::string language, version, third;
        if (SplitKeyName(v.name, &language, &version, &third) != 0) continue;
        if (!FitsField(v.data, 80)) {
            TraceTooLong(std::string(subKey) + " \"" + v.name + "\"", 80);
            continue;
        }
        const int32_t at = FindEntry(language, version);
        if (at >= 0) m_entries[static_cast<size_t>(at)].*field = v.data;
    }
    return 0;
}

int32_t CTtsConfig::ReadDataPaths() { return readPaths("Data", &Entry::dataDir, &m_dataCount); }

// Uses the same reader, filling helpPath and m_helpCount from the Help key.
int32_t CTtsConfig::ReadHelpPaths() { return readPaths("Help", &Entry::helpPath, &m_helpCount); }

// Splits a name of the form language$version$third$. "ENG$V1.2$X$" gives "ENG", "V1.2" and "X".
// "ENG$V1.2" gives "ENG" and "V1.2" with an empty third. "ENG$V1.2$X" also leaves third empty,
// because a third part needs its closing '$'. Returns -1 when there is no '$'.
int32_t CTtsConfig::SplitKeyName(const std::string& text, std::string* part1, std::string* part2,
                                 std::string* part3) {
    // An empty name returns 0 and leaves all three outputs as the caller passed them.
    if (text.empty()) return 0;
    const size_t first = text.find('$');
    if (first == std::string::npos) return -1;
    *part1 = text.substr(0, first);
    part3->clear();
    const size_t second = text.find('$', first + 1);
    if (second == std::string::npos) {
        *part2 = text.substr(first + 1);
        return 0;
    }
    *part2 = text.substr(first + 1, second - first - 1);
    const size_t third = text.find('$', second + 1);
    if (third != std::string::npos) *part3 = text.substr(second + 1, third - second - 1);
    return 0;
}

// Returns the entry that has the same language and the exact version. Failing that, it returns the
// last entry whose version shares its first two characters: wanted "V3.0" matches an entry "V3.1"
// through "V3". Returns -1 when neither exists.
int32_t CTtsConfig::FindEntry(const std::string& language, const std::string& version) const {
    int32_t near = -1;
    for (int32_t i = 0; i < m_entryCount; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        if (e.language != language) continue;
        if (e.version == version) return i;
        if (strncmp(e.version.c_str(), version.c_str(), 2) == 0) near = i;
    }
    return near;
}

// Edits the values under m_root\Engines, not the VOCANTRA key that ReadEngines reads. It deletes
// "NOT USED" values, then removes the older of two values that share a language and module path.
// Returns 1 once the key opens for writing, otherwise 0.
int32_t CTtsConfig::CleanEngineList() {
    const std::string path = m_root + "\\Engines";
    std::vector<RegValueText> values;
    {
        RegReadKey key(plat::kRegLocalMachine, path);
        if (!key.IsOpen()) return 0;
        values = valuesOf(key, kMaxEngines, "Engines");
    }
    plat::RegKey key = 0;
    if (plat::regOpenKey(plat::kRegLocalMachine, path, &key) != plat::kRegOk) return 0;
    struct Item {
        const RegValueText* v;
        std::string language, version;
        bool alive = true;
    };
    std::vector<Item> items;
    for (const RegValueText& v : values) {
        // Each Item points into values, which stays unchanged for the rest of the function.
        Item it{&v, {}, {}};
        std::string third;
        // A name without '$' keeps the whole name as its language, with an empty version.
        if (SplitKeyName(v.name, &it.language, &it.version, &third) != 0) it.language = v.name;
        items.push_back(it);
    }
    for (Item& it : items) {
        if (it.v->data == kNotUsed) {
            plat::regDeleteValue(key, it.v->name.c_str());
            it.alive = false;
        }
    }
    std::set<std::string> forgotten;
    for (size_t i = 0; i < items.size(); ++i) {
        // The inner loop stops once items[i] has been deleted, so a removed value is never
        // compared again.
        for (size_t j = i + 1; j < items.size() && items[i].alive; ++j) {
            Item& a = items[i];
            Item& b = items[j];
            if (!b.alive || a.v->data != b.v->data || forgotten.count(a.v->data) || a.language != b.language) continue;
            // Versions are compared with strcmp. For "ENG$V1" and "ENG$V2" with the same path,
            // "V1" sorts first, so that value is deleted.
            Item& older = strcmp(a.version.c_str(), b.version.c_str()) < 0 ? a : b;
            plat::regDeleteValue(key, older.v->name.c_str());
            older.alive = false;
            // Each module path resolves at most one duplicate pair. Later pairs with that path are
            // left in place.
            forgotten.insert(a.v->data);
        }
    }
    plat::regCloseKey(key);
    return 1;
}

// Compacts the records in place, keeping their order, and keeps only those whose module and G2P
// paths are both regular files. Records without a G2P path are dropped too, since isFile rejects
// empty paths. The count is first clamped to the range 0 to kMaxEngines, and the function always
// returns 1.
int32_t CTtsConfig::DropMissingEngines(TtsEngineTable* table) {
    if (!table) return 1;
    int32_t kept = 0;
    const int32_t count = table->count < 0 ? 0 : table->count > kMaxEngines ? kMaxEngines : table->count;
    for (int32_t i = 0; i < count; ++i) {
        const TtsEngineRecord& r = table->records[i];
        if (!isFile(r.modulePath) || !isFile(r.g2pPath)) continue;
        if (kept != i) table->records[kept] = r;
        ++kept;
    }
    table->count = kept;
    return 1;
}

namespace {

// The order is System, Data, Help, which matches the three texts in WriteSdkValues.
constexpr const char* kSdkKeys[3] = {"SOFTWARE\\H&TTTSSDK\\System", "SOFTWARE\\H&TTTSSDK\\Data",
                                     "SOFTWARE\\H&TTTSSDK\\Help"};

}  // namespace

// Removes name from each SDK key that opens and skips those that do not. Always returns 0.
int32_t CTtsConfig::DeleteSdkValue(const char* name) {
    if (!name) return 0;
    for (const char* path : kSdkKeys) {
        plat::RegKey key = 0;
        if (plat::regOpenKey(plat::kRegLocalMachine, path, &key) != plat::kRegOk) continue;
        plat::regDeleteValue(key, name);
        plat::regCloseKey(key);
    }
    return 0;
}

// Creates any missing SDK key and writes each text under name, writing an empty string for a null
// text. Always returns 0.
int32_t CTtsConfig::WriteSdkValues(const char* name, const char* systemText, const char* dataText,
                                   const char* helpText) {
    if (!name) return 0;
    const char* texts[3] = {systemText, dataText, helpText};
    for (int i = 0; i < 3; ++i) {
        plat::RegKey key = 0;
        if (plat::regCreateKey(plat::kRegLocalMachine, kSdkKeys[i], &key) != plat::kRegOk) continue;
        plat::regSetString(key, name, texts[i] ? texts[i] : "");
        plat::regCloseKey(key);
    }
    return 0;
}
