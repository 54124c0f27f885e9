/*
 * Reads text-preprocessor and voice descriptions from the registry into per-language lists and
 * answers index-based queries on them. buildList walks up to kMaxLanguages sub-keys of a kind key
 * and gives each one a reader. Through InfoChain::walk and follow, that reader's constructor links
 * a node for each string value naming a class whose MiscInfo key holds a complete description.
 * Both lists sit behind one mutex as shared pointers to const data. Each is built on first use or
 * replaced by LanguageListsRebuild, so a caller keeps the snapshot it fetched. The free functions
 * address an entry by language index a and a node by chain position k.
 */
#include <strings.h>

#include <cstring>
#include <mutex>

#include "server/config.h"
#include "server/registry_read.h"
#include "server/trace.h"

using svr::FitsField;
using svr::RegReadKey;
using svr::RegValueText;
using svr::TraceTooLong;

namespace {

constexpr const char* kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";

// Copies as much as fits and returns the bytes written, terminator included. A 5-character field
// gives 6 into a 10-byte buffer, but 5 into a 5-byte buffer, holding 4 characters. A null buffer
// or zero size writes nothing and returns 0.
int32_t copyOut(const std::string& field, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    const size_t n = field.size() < size ? field.size() : size - 1;
    memcpy(buf, field.data(), n);
    buf[n] = '\0';
    return static_cast<int32_t>(n + 1);
}

// A description value read by name; one too long for its field counts as
// missing (with a line), never cut.
bool readField(CRegistryKey& key, const char* name, size_t width, std::string* out) {
    char data[260];
    if (!key.GetValueByName(name, data)) return false;
    // The field needs room for its terminator: with width 32, a 32-character value is rejected.
    if (strlen(data) >= width) {
        TraceTooLong(std::string("Description value \"") + name + "\"", width);
        return false;
    }
    *out = data;
    return true;
}

}  // namespace

// Building a description chain: each node walks the key's values from its
// start index; the first value with a complete description makes the node
// valid and the walk for the following node starts after it.
struct InfoChain {
    // Specialised per reader type below; true only when the class's MiscInfo key gives a complete
    // description.
    template <class Node>
    static bool readClass(Node& node, const std::string& classId);

    // Returns the index of the value that made the node valid, or -1 when no value from start
    // onward qualifies, in which case m_valid and keyName stay untouched.
    template <class Node>
    static int32_t walk(Node& node, int32_t start, const std::string& keyPath, size_t keyNameWidth) {
        RegReadKey key(plat::kRegLocalMachine, keyPath);
        RegValueText v;
        // A negative start is read as 0; the loop ends at the first index for which the key yields
        // no value.
        for (uint32_t i = static_cast<uint32_t>(start < 0 ? 0 : start); key.Value(i, &v); ++i) {
            if (v.type != plat::kRegSz) continue;
            // The "Language" value names the node's language and is never taken as a class entry.
            if (v.name == "Language") {
                if (FitsField(v.data, 80))
                    node.language = v.data;
                else
                    TraceTooLong(keyPath + " \"Language\"", 80);
                continue;
            }
            if (!FitsField(v.name, keyNameWidth)) {
                TraceTooLong(keyPath + " \"" + v.name + "\"", keyNameWidth);
                continue;
            }
            if (!FitsField(v.data, 80)) {
                TraceTooLong(keyPath + " \"" + v.name + "\" class id", 80);
                continue;
            }
            // A value whose class lacks a full description is skipped, and the walk moves on to
            // the next value.
            if (!readClass(node, v.data)) continue;
            node.m_valid = true;
            node.keyName = v.name;
            return static_cast<int32_t>(i);
        }
        return -1;
    }

    // The nodes after `node`, whose own walk ended at `found`.
    template <class Node>
    static void follow(Node* node, int32_t found, const std::string& keyPath, size_t keyNameWidth) {
        // Each new node starts one past the value the previous node took. A node whose walk finds
        // nothing is dropped, so the chain ends at the last valid node. When the head's own walk
        // returned -1, no node is added.
        while (found >= 0) {
            std::unique_ptr<Node> next(new Node);
            found = walk(*next, found + 1, keyPath, keyNameWidth);
            if (found < 0) break;  // not valid: no node
            node->m_next = std::move(next);
            node = node->m_next.get();
        }
    }
};

template <>
bool InfoChain::readClass(CEngineInfoReader& node, const std::string& classId) {
    // The registry value's data is the class id whose MiscInfo key holds the description.
    CServerRegistryKey key(1, ("CLSID\\" + classId + "\\MiscInfo").c_str());
    return node.ReadMiscInfo(key) == 1;
}

template <>
bool InfoChain::readClass(CVoiceInfoReader& node, const std::string& classId) {
    CServerRegistryKey key(1, ("CLSID\\" + classId + "\\MiscInfo").c_str());
    // The voice node also keeps the class id it was read under.
    return node.ReadMiscInfo(key, classId.c_str()) == 1;
}

namespace {

// The key-name limit for each kind is its description struct's field size, so a longer value name
// is skipped rather than cut.
constexpr size_t kTppKeyName = sizeof(TppDescription::keyName);
constexpr size_t kVoiceKeyName = sizeof(VoiceDescription::keyName);

// Counts every node from the given one, the head included, whether or not its own walk found a
// value.
template <class Node>
int32_t chainCount(const Node* node) {
    int32_t n = 0;
    for (; node; node = node->Next()) ++n;
    return n;
}

}  // namespace

// ---- text preprocessors ----

CEngineInfoReader::CEngineInfoReader(const char* keyPath, const char* lang) {
    language = lang ? lang : "";
    const std::string path = keyPath ? keyPath : "";
    // The head reads from index 0 and sets language from lang; the walk overwrites it when it
    // meets a fitting "Language" value.
    InfoChain::follow(this, InfoChain::walk(*this, 0, path, kTppKeyName), path, kTppKeyName);
}

// Starts the head's walk at startIndex instead of 0, with no language given.
CEngineInfoReader::CEngineInfoReader(int32_t startIndex, const char* keyPath) {
    const std::string path = keyPath ? keyPath : "";
    InfoChain::follow(this, InfoChain::walk(*this, startIndex, path, kTppKeyName), path, kTppKeyName);
}

CEngineInfoReader::~CEngineInfoReader() {
    // Unlinked one by one, so a long chain never recurses deeply.
    for (std::unique_ptr<CEngineInfoReader> n = std::move(m_next); n;) n = std::move(n->m_next);
}

int32_t CEngineInfoReader::ReadMiscInfo(CRegistryKey& key) {
    // All five fields are required, read in this order; the first missing or over-long one stops
    // the read with 0, and fields read before it stay set on the node.
    return readField(key, "Name", sizeof(TppDescription::name), &name) &&
                   readField(key, "Description", sizeof(TppDescription::description), &description) &&
                   readField(key, "Command", sizeof(TppDescription::command), &command) &&
                   readField(key, "Manufacturer", sizeof(TppDescription::manufacturer), &manufacturer) &&
                   readField(key, "Version", sizeof(TppDescription::version), &version)
               ? 1
               : 0;
}

int32_t CEngineInfoReader::Count() const { return chainCount(this); }
int32_t CEngineInfoReader::GetLanguage(char* b, size_t n) const { return copyOut(language, b, n); }
int32_t CEngineInfoReader::GetDescription(char* b, size_t n) const { return copyOut(description, b, n); }
int32_t CEngineInfoReader::GetKeyName(char* b, size_t n) const { return copyOut(keyName, b, n); }
int32_t CEngineInfoReader::GetName(char* b, size_t n) const { return copyOut(name, b, n); }
int32_t CEngineInfoReader::GetVersion(char* b, size_t n) const { return copyOut(version, b, n); }
int32_t CEngineInfoReader::GetManufacturer(char* b, size_t n) const { return copyOut(manufacturer, b, n); }
int32_t CEngineInfoReader::GetCommand(char* b, size_t n) const { return copyOut(command, b, n); }

// ---- voices ----

CVoiceInfoReader::CVoiceInfoReader(const char* keyPath, const char* lang) {
    language = lang ? lang : "";
    const std::string path = keyPath ? keyPath : "";
    InfoChain::follow(this, InfoChain::walk(*this, 0, path, kVoiceKeyName), path, kVoiceKeyName);
}

CVoiceInfoReader::CVoiceInfoReader(int32_t startIndex, const char* keyPath) {
    const std::string path = keyPath ? keyPath : "";
    InfoChain::follow(this, InfoChain::walk(*this, startIndex, path, kVoiceKeyName), path, kVoiceKeyName);
}

CVoiceInfoReader::~CVoiceInfoReader() {
    for (std::unique_ptr<CVoiceInfoReader> n = std::move(m_next); n;) n = std::move(n->m_next);
}

// Seven fields are required in order, and "Voice ID" is optional.
int32_t CVoiceInfoReader::ReadMiscInfo(CRegistryKey& key, const char* id) {
    if (!(readField(key, "Name", sizeof(VoiceDescription::name), &name) &&
          readField(key, "Voice Type", sizeof(VoiceDescription::voiceType), &voiceType) &&
          readField(key, "Age", sizeof(VoiceDescription::age), &age) &&
          readField(key, "Data File", sizeof(VoiceDescription::dataFile), &dataFile) &&
          readField(key, "Version", sizeof(VoiceDescription::version), &version) &&
          readField(key, "Voice", sizeof(VoiceDescription::voice), &voice) &&
          readField(key, "Frequency", sizeof(VoiceDescription::frequency), &frequency)))
        return 0;
    // Cleared first because readField leaves its output untouched on failure, so an absent "Voice
    // ID" reads as empty and not as an earlier value.
    voiceId.clear();
    readField(key, "Voice ID", sizeof(VoiceDescription::voiceId), &voiceId);  // optional
    classId = id ? id : "";
    return 1;
}

int32_t CVoiceInfoReader::Count() const { return chainCount(this); }
int32_t CVoiceInfoReader::GetLanguage(char* b, size_t n) const { return copyOut(language, b, n); }
int32_t CVoiceInfoReader::GetVoiceType(char* b, size_t n) const { return copyOut(voiceType, b, n); }
int32_t CVoiceInfoReader::GetKeyName(char* b, size_t n) const { return copyOut(keyName, b, n); }
int32_t CVoiceInfoReader::GetAge(char* b, size_t n) const { return copyOut(age, b, n); }
int32_t CVoiceInfoReader::GetName(char* b, size_t n) const { return copyOut(name, b, n); }
int32_t CVoiceInfoReader::GetDataFile(char* b, size_t n) const { return copyOut(dataFile, b, n); }
int32_t CVoiceInfoReader::GetVersion(char* b, size_t n) const { return copyOut(version, b, n); }
int32_t CVoiceInfoReader::GetVoiceId(char* b, size_t n) const { return copyOut(voiceId, b, n); }
int32_t CVoiceInfoReader::GetClassId(char* b, size_t n) const { return copyOut(classId, b, n); }
int32_t CVoiceInfoReader::GetVoice(char* b, size_t n) const { return copyOut(voice, b, n); }
int32_t CVoiceInfoReader::GetFrequency(char* b, size_t n) const { return copyOut(frequency, b, n); }

// ---- the language lists ----

namespace {

// Any failure here still returns a list, possibly with count 0, so callers never see a null list.
template <class Reader>
std::shared_ptr<LanguageList<Reader>> buildList(const char* kind) {
    auto list = std::make_shared<LanguageList<Reader>>();
    CServerRegistryKey names(3, (std::string(kBase) + "Language").c_str());
    RegReadKey key(plat::kRegLocalMachine, std::string(kBase) + kind);
    uint32_t subKeys = 0;
    if (!key.Query(&subKeys, nullptr)) return list;
    // More sub-keys than kMaxLanguages are traced once and cut to that number.
    if (subKeys > static_cast<uint32_t>(kMaxLanguages)) {
        const std::string line = std::string(kind) + ": " + std::to_string(subKeys) +
                                 " sub-keys, those past the first 20 are ignored";
        TraceOutput(line.c_str(), kTraceWarning, -1);
        subKeys = kMaxLanguages;
    }
    // The count is fixed before the loop. Entries left without a head, after a failed sub-key read
    // or an over-long code, stay counted, and entryAt reports them as absent.
    list->count = static_cast<int32_t>(subKeys);
    for (uint32_t i = 0; i < subKeys; ++i) {
        std::string code;
        if (!key.SubKey(i, &code)) break;
        auto& e = list->entries[i];
        e.version = "V1.00";
        // An over-long code leaves the entry with its version but no head.
        if (!FitsField(code, 20)) {
            TraceTooLong(std::string(kind) + " sub-key \"" + code + "\"", 20);
            continue;
        }
        e.code = code;
        std::string language;
        // A display name that is missing or longer than 80 characters leaves the language empty.
        if (names.Get(code.c_str(), &language) && !FitsField(language, 80)) language.clear();
        e.head.reset(new Reader((std::string(kBase) + kind + "\\" + code).c_str(), language.c_str()));
    }
    return list;
}

// Both lists and their mutex; the object is never destroyed, so it outlives static destruction.
struct Lists {
    std::mutex lock;
    std::shared_ptr<const VoiceLanguageList> voices;
    std::shared_ptr<const TppLanguageList> tpps;
};

Lists& lists() {
    static Lists* l = new Lists;
    return *l;
}

// Null for a negative index, one past kMaxLanguages or count, or an entry whose head was never
// built.
template <class Reader>
const typename LanguageList<Reader>::Entry* entryAt(const LanguageList<Reader>& list, int32_t a) {
    if (a < 0 || a >= kMaxLanguages || a >= list.count) return nullptr;
    const auto& e = list.entries[static_cast<size_t>(a)];
    return e.head ? &e : nullptr;
}

template <class Reader>
const Reader* nodeAt(const LanguageList<Reader>& list, int32_t a, int32_t k) {
    const auto* e = entryAt(list, a);
    if (!e || k < 0) return nullptr;
    const Reader* node = e->head.get();
    for (int32_t i = 0; node && i < k; ++i) node = node->Next();
    return node;
}


// The count of an entry's chain, -1 without one.
template <class Reader>
int32_t chainCountAt(const LanguageList<Reader>& list, int32_t a) {
    const auto* e = entryAt(list, a);
    return e ? e->head->Count() : -1;
}

// The head's language name or the entry's version: 1, or 0 without a chain.
template <class Reader>
int32_t entryText(const LanguageList<Reader>& list, int32_t a, bool version, char* buf, size_t size) {
    const auto* e = entryAt(list, a);
    if (!e) return 0;
    copyOut(version ? e->version : e->head->language, buf, size);
    return 1;
}

}  // namespace

// Both lists are built before the lock is taken, so lookups wait only for the swap. Holders of the
// old pointers keep their data until they release it.
void LanguageListsRebuild() {
    auto voices = buildList<CVoiceInfoReader>("Voice");
    auto tpps = buildList<CEngineInfoReader>("TPP");
    std::lock_guard<std::mutex> g(lists().lock);
    lists().voices = std::move(voices);
    lists().tpps = std::move(tpps);
}

// Checked under the lock, then built outside it. If two threads build at once, the first stored
// list wins and the other is discarded, so every caller sees one list.
std::shared_ptr<const VoiceLanguageList> VoiceListGet() {
    {
        std::lock_guard<std::mutex> g(lists().lock);
        if (lists().voices) return lists().voices;
    }
    auto built = buildList<CVoiceInfoReader>("Voice");
    std::lock_guard<std::mutex> g(lists().lock);
    if (!lists().voices) lists().voices = std::move(built);
    return lists().voices;
}

std::shared_ptr<const TppLanguageList> TppListGet() {
    {
        std::lock_guard<std::mutex> g(lists().lock);
        if (lists().tpps) return lists().tpps;
    }
    auto built = buildList<CEngineInfoReader>("TPP");
    std::lock_guard<std::mutex> g(lists().lock);
    if (!lists().tpps) lists().tpps = std::move(built);
    return lists().tpps;
}

// Counts entries, including any left without a chain.
int32_t VoiceLanguageCount() { return VoiceListGet()->count; }

int32_t VoiceCount(int32_t a) { return chainCountAt(*VoiceListGet(), a); }

int32_t VoiceLanguageName(int32_t a, char* buf, size_t size) {
    return entryText(*VoiceListGet(), a, false, buf, size);
}

int32_t VoiceLanguageVersion(int32_t a, char* buf, size_t size) {
    return entryText(*VoiceListGet(), a, true, buf, size);
}

// Fills the description fields except language and class id; the class id comes from
// GetVoiceClassId.
int32_t GetVoiceDescription(int32_t a, int32_t k, VoiceDescription* out) {
    if (!out) return 0;
    const auto list = VoiceListGet();
    const CVoiceInfoReader* n = nodeAt(*list, a, k);
    if (!n) return 0;
    n->GetKeyName(out->keyName, sizeof out->keyName);
    n->GetName(out->name, sizeof out->name);
    n->GetVoiceType(out->voiceType, sizeof out->voiceType);
    n->GetAge(out->age, sizeof out->age);
    n->GetDataFile(out->dataFile, sizeof out->dataFile);
    n->GetVersion(out->version, sizeof out->version);
    n->GetVoiceId(out->voiceId, sizeof out->voiceId);
    n->GetVoice(out->voice, sizeof out->voice);
    n->GetFrequency(out->frequency, sizeof out->frequency);
    return 1;
}

int32_t GetVoiceClassId(int32_t a, int32_t k, char* buf, size_t size) {
    const auto list = VoiceListGet();
    const CVoiceInfoReader* n = nodeAt(*list, a, k);
    if (!n || !buf) return 0;
    n->GetClassId(buf, size);
    return 1;
}

int32_t TppLanguageCount() { return TppListGet()->count; }

int32_t TppCount(int32_t a) { return chainCountAt(*TppListGet(), a); }

// A "common" entry, compared without regard to case, writes "common" and returns 0. A real
// language returns 1 through entryText, and a missing entry returns 0 with nothing written.
int32_t TppLanguageName(int32_t a, char* buf, size_t size) {
    const auto list = TppListGet();
    const auto* e = entryAt(*list, a);
    if (!e) return 0;
    if (strcasecmp(e->code.c_str(), "common") == 0) {
        copyOut("common", buf, size);
        return 0;
    }
    return entryText(*list, a, false, buf, size);
}

int32_t TppLanguageVersion(int32_t a, char* buf, size_t size) {
    return entryText(*TppListGet(), a, true, buf, size);
}

// Returns 0 for a null out or a missing entry or node; otherwise fills every TppDescription field
// that comes from the node and returns 1.
int32_t GetTppDescription(int32_t a, int32_t k, TppDescription* out) {
    if (!out) return 0;
    const auto list = TppListGet();
    const CEngineInfoReader* n = nodeAt(*list, a, k);
    if (!n) return 0;
    n->GetKeyName(out->keyName, sizeof out->keyName);
    n->GetName(out->name, sizeof out->name);
    n->GetDescription(out->description, sizeof out->description);
    n->GetVersion(out->version, sizeof out->version);
    n->GetCommand(out->command, sizeof out->command);
    n->GetManufacturer(out->manufacturer, sizeof out->manufacturer);
    return 1;
}
