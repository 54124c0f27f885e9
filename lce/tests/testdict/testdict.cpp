// A small in-memory user dictionary engine with the 14 ordinals of the real
// one, for tests. Dictionaries are text files:
//   [Header]
//   Language=...   Name=...   Date=...   Description=...
//   [Data]
//   word<TAB>transcription
// Search flag 1 matches words exactly, flag 0 without regard to case. Tests
// steer it through TestDictFail / TestDictCalls / TestDictReset.
// Built a second time without ordinal 9 (TESTDICT_NO_ORDINAL_9) to show that
// binding stops at the first missing ordinal.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/module.h"

namespace {

// Its index in g_dicts is the dictionary handle LoadUDct returns; refs counts the engines whose
// order list holds it, and used false marks a slot LoadUDct may reuse.
struct Dict {
    bool used = false;
    std::string path, language, name, date, description;
    std::vector<std::pair<std::string, std::string>> entries;
    int refs = 0;
};

// Engine handle h is g_engines[h - 1]; order is the search order walked front to back, and its
// length never exceeds capacity.
struct Engine {
    bool used = false;
    size_t capacity = 16;
    std::vector<std::pair<int16_t, bool>> order;  // dictionary, enabled
};

constexpr int kEngines = 128;
// Longest word in bytes accepted by parse, SearchUDctEntry and AddUDctEntry.
constexpr size_t kMaxWord = 40;
constexpr size_t kMaxEntries = 32767;

// g_fail and g_calls are indexed by ordinal directly, so 15 entries fit ordinals 1 to 14 and index
// 0 stays unused.
std::vector<Dict> g_dicts;
Engine g_engines[kEngines];
struct Fail {
    int32_t code = 0;
    // A positive count falls by one per injected failure; at zero calls run normally.
    int32_t times = 0;  // < 0: always
} g_fail[15];
int32_t g_calls[15];

// Counts the call and tells whether the test wants it to fail.
bool failing(int ordinal, int16_t* code) {
    // Counted before the failure check, so TestDictCalls includes calls that were made to fail.
    ++g_calls[ordinal];
    Fail& f = g_fail[ordinal];
    if (f.times == 0) return false;
    if (f.times > 0) --f.times;
    *code = static_cast<int16_t>(f.code);
    return true;
}

// Handles outside 1 to 128, or of a closed engine, give null, which callers turn into -11.
Engine* engineOf(int16_t h) {
    if (h < 1 || h > kEngines || !g_engines[h - 1].used) return nullptr;
    return &g_engines[h - 1];
}

// The dictionary when it is in the engine's list.
Dict* dictOf(Engine* e, int16_t d) {
    // Only the engine's own list is searched, so a handle loaded through another engine gives -1
    // here.
    for (auto& p : e->order)
        if (p.first == d) return &g_dicts[static_cast<size_t>(d)];
    return nullptr;
}

void releaseDict(int16_t d) {
    Dict& x = g_dicts[static_cast<size_t>(d)];
    // On the last release the slot goes back to Dict{} with used false, and the next new
    // dictionary may receive the same handle.
    if (--x.refs <= 0) x = Dict{};
}

// Reads a dictionary text; 1, -5 when it cannot be opened, -6 when malformed.
int16_t parse(const char* path, Dict* out) {
    // Binary mode with getline splitting on '\n' keeps any '\r', so a line "[Header]\r" matches no
    // section and is treated as content.
    std::ifstream in(path, std::ios::binary);
    if (!in) return -5;
    std::string line;
    int section = 0;
    bool header = false, data = false;
    // Lines before the first section are ignored; sections may repeat, but each must appear at
    // least once or the result is -6.
    while (std::getline(in, line)) {
        if (line == "[Header]") {
            section = 1;
            header = true;
            continue;
        }
        if (line == "[Data]") {
            section = 2;
            data = true;
            continue;
        }
        if (section == 1) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            // The key ends at the first '=', so "Name=a=b" gives the name "a=b"; unknown keys are
            // ignored.
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "Language") out->language = v;
            else if (k == "Name") out->name = v;
            else if (k == "Date") out->date = v;
            else if (k == "Description") out->description = v;
        } else if (section == 2) {
            if (line.empty()) continue;
            auto tab = line.find('\t');
            // The word needs 1 to 40 bytes before the first tab, so "abc\tx" gives tab 3; the
            // transcription may be empty or hold more tabs, and duplicate words are kept.
            if (tab == std::string::npos || tab == 0 || tab > kMaxWord) return -6;
            out->entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    return header && data ? 1 : -6;
}

bool write(const Dict& d, const char* path, size_t maxEntries) {
    // Truncates any existing file; false when it cannot be opened or the stream fails while
    // writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "[Header]\nLanguage=" << d.language << "\nName=" << d.name << "\nDate=" << d.date
        << "\nDescription=" << d.description << "\n[Data]\n";
    for (size_t i = 0; i < d.entries.size() && i < maxEntries; ++i)
        out << d.entries[i].first << '\t' << d.entries[i].second << '\n';
    return static_cast<bool>(out);
}

// Clears dictionaries and engines only; failure settings and call counts survive.
void reset() {
    g_dicts.clear();
    for (auto& e : g_engines) e = Engine{};
}

void copyField(char* out, const std::string& s, size_t room) {
    // The buffer is zeroed beforehand, so a shorter field ends in zero bytes.
    memcpy(out, s.data(), std::min(s.size(), room));  // a full field carries no terminator
}

}  // namespace

VC_EXPORT int16_t OpenUDctEngine(int16_t capacity) {
    int16_t c;
    // The failure check comes before any state change, here and in every export below.
    if (failing(1, &c)) return c;
    for (int i = 0; i < kEngines; ++i) {
        if (g_engines[i].used) continue;
        g_engines[i] = Engine{};
        g_engines[i].used = true;
        // A capacity outside 1 to 16, including 0 or a negative value, becomes 16.
        g_engines[i].capacity = capacity >= 1 && capacity <= 16 ? static_cast<size_t>(capacity) : 16;
        return static_cast<int16_t>(i + 1);
    }
    return -12;
}

VC_EXPORT int16_t LoadUDct(int16_t engine, const char* path, int16_t) {
    int16_t c;
    if (failing(2, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    // The capacity check comes first, so a full engine answers -13 even for a path it already
    // holds.
    if (e->order.size() >= e->capacity) return -13;
    for (size_t i = 0; i < g_dicts.size(); ++i) {
        // Paths are compared as exact strings; the same file named differently is parsed again as
        // a separate dictionary.
        if (!g_dicts[i].used || g_dicts[i].path != path) continue;
        if (dictOf(e, static_cast<int16_t>(i))) return -14;
        // Sharing raises refs, and a shared dictionary then refuses edits and saves with -15.
        ++g_dicts[i].refs;
        e->order.emplace_back(static_cast<int16_t>(i), true);
        return static_cast<int16_t>(i);
    }
    Dict d;
    // Open and format errors return before any slot is taken.
    if (int16_t r = parse(path, &d); r != 1) return r;
    d.used = true;
    d.path = path;
    d.refs = 1;
    // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes
    // the name.
    if (d.name.empty()) d.name = d.path.substr(d.path.rfind('/') + 1);
    size_t slot = 0;
    while (slot < g_dicts.size() && g_dicts[slot].used) ++slot;
    if (slot == g_dicts.size()) g_dicts.emplace_back();
    g_dicts[slot] = std::move(d);
    e->order.emplace_back(static_cast<int16_t>(slot), true);
    return static_cast<int16_t>(slot);
}

VC_EXPORT int16_t SetUDctStatus(int16_t engine, int16_t dict, int16_t on) {
    int16_t c;
    if (failing(3, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    for (auto& p : e->order)
        if (p.first == dict) {
            // Only this engine's flag changes; other engines sharing the dictionary keep theirs.
            p.second = on != 0;
            return 1;
        }
    return -1;
}

VC_EXPORT int16_t GetUDctStatus(int16_t engine, int16_t dict, int16_t* status) {
    int16_t c;
    if (failing(4, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    for (auto& p : e->order)
        if (p.first == dict) {
            // A null status still yields 1.
            if (status) *status = p.second ? 1 : 0;
            return 1;
        }
    return -1;
}

VC_EXPORT int16_t SetMasterUDct(int16_t engine, int16_t dict) {
    int16_t c;
    if (failing(5, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    auto it = std::find_if(e->order.begin(), e->order.end(), [dict](const auto& p) { return p.first == dict; });
    if (it == e->order.end()) return -1;
    // Moves the entry to the front and keeps the others in order: [A, B, C] with C made master
    // gives [C, A, B], so SearchUDctEntry tries C first.
    std::rotate(e->order.begin(), it, it + 1);
    return 1;
}

VC_EXPORT int16_t UnloadUDct(int16_t engine, int16_t dict) {
    int16_t c;
    if (failing(6, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    auto it = std::find_if(e->order.begin(), e->order.end(), [dict](const auto& p) { return p.first == dict; });
    if (it == e->order.end()) return -1;
    e->order.erase(it);
    // Drops this engine's reference; the slot is freed once no engine holds it.
    releaseDict(dict);
    return 1;
}

VC_EXPORT int16_t RetrieveUDctEntry(int16_t engine, int16_t dict, int16_t entry, int16_t flag, char* word,
                                    char* transcription, int16_t* length) {
    *length = 0;
    int16_t c;
    if (failing(7, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    Dict* d = dictOf(e, dict);
    if (!d) return -1;
    // An entry below 1 selects lookup by word; the first match in file order wins, and word is
    // overwritten with the stored spelling.
    if (entry < 1) {
        // By the word's spelling, exact case or any case, as the engine does.
        for (const auto& p : d->entries) {
            if (flag ? p.first != word : strcasecmp(p.first.c_str(), word) != 0) continue;
            strcpy(word, p.first.c_str());
            strcpy(transcription, p.second.c_str());
            *length = static_cast<int16_t>(p.second.size());
            return 1;
        }
        return -2;
    }
    // Entries are numbered from 1: entry 1 is entries[0], and one past the count gives -2.
    if (static_cast<size_t>(entry) > d->entries.size()) return -2;
    const auto& p = d->entries[static_cast<size_t>(entry - 1)];
    strcpy(word, p.first.c_str());
    strcpy(transcription, p.second.c_str());
    *length = static_cast<int16_t>(p.second.size());
    return 1;
}

VC_EXPORT int16_t SearchUDctEntry(int16_t engine, int16_t* dict, int16_t flag, const char* word,
                                  char* transcription, int16_t* length) {
    *length = 0;
    // Disabled dictionaries are skipped, the first match along the order wins, and *dict receives
    // its handle; an empty or over-long word gives -2.
    transcription[0] = '\0';
    int16_t c;
    if (failing(8, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    const size_t n = strlen(word);
    if (n == 0 || n > kMaxWord) return -2;
    for (auto& p : e->order) {
        if (!p.second) continue;
        for (const auto& x : g_dicts[static_cast<size_t>(p.first)].entries) {
            bool same = flag ? x.first == word : strcasecmp(x.first.c_str(), word) == 0;
            if (!same) continue;
            strcpy(transcription, x.second.c_str());
            *length = static_cast<int16_t>(x.second.size());
            *dict = p.first;
            return 1;
        }
    }
    return -2;
}

VC_EXPORT int16_t DeleteUDctEntry(int16_t engine, int16_t dict, const char* word) {
    int16_t c;
    if (failing(9, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    Dict* d = dictOf(e, dict);
    if (!d) return -1;
    // Refused while another engine shares the dictionary; only the first exact-case match is
    // removed.
    if (d->refs > 1) return -15;
    auto it = std::find_if(d->entries.begin(), d->entries.end(), [word](const auto& p) { return p.first == word; });
    if (it == d->entries.end()) return -2;
    d->entries.erase(it);
    return 1;
}

VC_EXPORT int16_t AddUDctEntry(int16_t engine, int16_t dict, const char* word, const char* transcription,
                               int16_t length) {
    int16_t c;
    if (failing(10, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    Dict* d = dictOf(e, dict);
    if (!d) return -1;
    if (d->refs > 1) return -15;
    const size_t n = strlen(word);
    // Any of these input faults gives -6, checked before the duplicate test (-10) and the size
    // limit of 32767 entries (-7).
    if (n == 0 || n > kMaxWord || length < 0 || strchr(word, '\t') || strchr(word, '\n')) return -6;
    for (const auto& p : d->entries)
        if (p.first == word) return -10;
    if (d->entries.size() >= kMaxEntries) return -7;
    // Copies up to length bytes or to the first zero byte: "abc" with length 2 stores "ab".
    d->entries.emplace_back(word, std::string(transcription, strnlen(transcription, static_cast<size_t>(length))));
    return 1;
}

VC_EXPORT int16_t SaveUDct(int16_t engine, int16_t dict, const char* path, int16_t) {
    int16_t c;
    if (failing(11, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    Dict* d = dictOf(e, dict);
    if (!d) return -1;
    if (d->refs > 1) return -15;
    // The fourth parameter is ignored; a write failure gives -5.
    return write(*d, path, kMaxEntries) ? 1 : -5;
}

VC_EXPORT int16_t GetUDctInfo(int16_t engine, int16_t dict, char* info) {
    int16_t c;
    if (failing(12, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    Dict* d = dictOf(e, dict);
    if (!d) return -1;
    // Layout of the 208 bytes: language, name and date in 40-byte fields at 0, 40 and 80,
    // description in 79 bytes at 120, then the entry count at 200.
    memset(info, 0, 208);
    copyField(info + 0, d->language, 40);
    copyField(info + 40, d->name, 40);
    copyField(info + 80, d->date, 40);
    copyField(info + 120, d->description, 79);
    const uint32_t n = static_cast<uint32_t>(d->entries.size());
    // The count is stored low byte first whatever the host order: 300 entries give 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) info[200 + i] = static_cast<char>(n >> (8 * i));
    return 1;
}

// Needs no engine: the source is parsed, checked against maxEntries (0 rejects any file with
// entries) and rewritten in the same text format.
VC_EXPORT int16_t GenerateUDct(const char* source, const char* output, int16_t maxEntries) {
    int16_t c;
    if (failing(13, &c)) return c;
    Dict d;
    if (int16_t r = parse(source, &d); r != 1) return r;
    if (maxEntries < 0 || d.entries.size() > static_cast<size_t>(maxEntries)) return -7;
    return write(d, output, kMaxEntries) ? 1 : -5;
}

VC_EXPORT int16_t CloseUDctEngine(int16_t engine) {
    int16_t c;
    if (failing(14, &c)) return c;
    Engine* e = engineOf(engine);
    if (!e) return -11;
    // Releases each dictionary this engine held; once no engine is open, reset clears g_dicts so
    // handles start again from 0.
    for (auto& p : e->order) releaseDict(p.first);
    *e = Engine{};
    if (std::none_of(std::begin(g_engines), std::end(g_engines), [](const Engine& x) { return x.used; })) reset();
    return 1;
}

// ---- test controls ----

// The next `times` calls of the ordinal (every call when negative; none when
// 0) return `code` without acting.
VC_EXPORT void TestDictFail(int32_t ordinal, int32_t code, int32_t times) {
    // Ordinals outside 1 to 14 are ignored.
    if (ordinal < 1 || ordinal > 14) return;
    g_fail[ordinal] = Fail{code, times};
}

// Gives 0 for ordinals outside 1 to 14.
VC_EXPORT int32_t TestDictCalls(int32_t ordinal) { return ordinal >= 1 && ordinal <= 14 ? g_calls[ordinal] : 0; }

VC_EXPORT void TestDictReset() {
    // Returns the whole module to its initial state, including failures and counts.
    reset();
    for (auto& f : g_fail) f = Fail{};
    for (auto& n : g_calls) n = 0;
}

// Builds one table row from the ordinal, the function's name as a string and its address.
#define TD_ROW(n, f) {n, #f, reinterpret_cast<void*>(&f)}
#ifdef TESTDICT_NO_ORDINAL_9
// The table jumps from ordinal 8 to 10.
VC_MODULE_EXPORTS(TD_ROW(1, OpenUDctEngine), TD_ROW(2, LoadUDct), TD_ROW(3, SetUDctStatus), TD_ROW(4, GetUDctStatus),
                  TD_ROW(5, SetMasterUDct), TD_ROW(6, UnloadUDct), TD_ROW(7, RetrieveUDctEntry),
                  TD_ROW(8, SearchUDctEntry), TD_ROW(10, AddUDctEntry), TD_ROW(11, SaveUDct),
                  TD_ROW(12, GetUDctInfo), TD_ROW(13, GenerateUDct), TD_ROW(14, CloseUDctEngine))
#else
VC_MODULE_EXPORTS(TD_ROW(1, OpenUDctEngine), TD_ROW(2, LoadUDct), TD_ROW(3, SetUDctStatus), TD_ROW(4, GetUDctStatus),
                  TD_ROW(5, SetMasterUDct), TD_ROW(6, UnloadUDct), TD_ROW(7, RetrieveUDctEntry),
                  TD_ROW(8, SearchUDctEntry), TD_ROW(9, DeleteUDctEntry), TD_ROW(10, AddUDctEntry),
                  TD_ROW(11, SaveUDct), TD_ROW(12, GetUDctInfo), TD_ROW(13, GenerateUDct),
                  TD_ROW(14, CloseUDctEngine))
#endif
