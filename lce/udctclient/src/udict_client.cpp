/*
 * Loads the dictionary engine module named in the settings store, binds its entry points by
 * ordinal, and maps the engine's dictionary handles to identifiers through a 16-slot table. Most
 * operations either pass 16-bit arguments straight to one entry point or first turn an identifier
 * into its table entry, then use engineOf and the stored handle. LoadDict fills a slot; UnloadDict
 * frees it. readEntry and findStored share the m_word, m_transcription and m_info buffers, so each
 * call overwrites what the last one left. engineOf reads the SetEngines values on every call, so
 * they must be set before LoadDict and stay unchanged while dictionaries are loaded.
 */
#include "lce/udict_client.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/registry_key.h"
#include "lce/udict_entry_points.h"

namespace {

using namespace udct;

constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core";
constexpr const char* kSystemKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\System";
constexpr const char* kCommonKey = "SOFTWARE\\H&T\\Common";

// True only for a non-null, non-empty path naming a regular file; a directory or a missing file
// gives false.
bool fileExists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Tells whether the file can be opened for reading; the descriptor is closed at once.
bool readable(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Keeps null text from ever reaching the engine, which receives an empty string instead.
const char* orEmpty(const char* s) { return s ? s : ""; }

// Copies at most room - 1 characters and always terminates.
void copyText(char* out, size_t room, const char* in, size_t inRoom) {
    // room must be at least 1, or room - 1 wraps. inRoom caps the scan for a source that may lack
    // a terminator.
    size_t n = strnlen(in, inRoom);
    n = std::min(n, room - 1);
    memcpy(out, in, n);
    out[n] = '\0';
}

// Reads a little-endian 32-bit value. For example, bytes 10 27 00 00 (hex) give 0x2710 = 10000,
// the form the entry count takes at offset 200 of the info record.
int32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Requires the same frame at both ends, compared without case. The length test makes both copies
// fit without overlap, so a text that is exactly two frames passes with nothing between them.
bool framed(const char* t, size_t len, const char* frame, size_t frameLen) {
    return len >= 2 * frameLen && strncasecmp(t, frame, frameLen) == 0 &&
           strncasecmp(t + len - frameLen, frame, frameLen) == 0;
}

}  // namespace

// Entry points in ordinal order; binding fills them from the first on.
struct CUDctClient::EntryPoints {
    FnOpen open = nullptr;            // 1
    FnLoad load = nullptr;            // 2
    FnSetStatus setStatus = nullptr;  // 3
    FnGetStatus getStatus = nullptr;  // 4
    FnSetMaster setMaster = nullptr;  // 5
    FnUnload unload = nullptr;        // 6
    FnRetrieve retrieve = nullptr;    // 7
    FnSearch search = nullptr;        // 8
    FnDelete del = nullptr;           // 9
    FnAdd add = nullptr;              // 10
    FnSave save = nullptr;            // 11
    FnInfo info = nullptr;            // 12
    FnGenerate generate = nullptr;    // 13
    FnClose close = nullptr;          // 14
    // Number of leading ordinals bound; BoundCount reports it.
    int bound = 0;

    void bind(plat::ModuleHandle m) {
        void** slots[] = {
            reinterpret_cast<void**>(&open),     reinterpret_cast<void**>(&load),
            reinterpret_cast<void**>(&setStatus), reinterpret_cast<void**>(&getStatus),
            reinterpret_cast<void**>(&setMaster), reinterpret_cast<void**>(&unload),
            reinterpret_cast<void**>(&retrieve), reinterpret_cast<void**>(&search),
            reinterpret_cast<void**>(&del),      reinterpret_cast<void**>(&add),
            reinterpret_cast<void**>(&save),     reinterpret_cast<void**>(&info),
            reinterpret_cast<void**>(&generate), reinterpret_cast<void**>(&close),
        };
        for (uint32_t ordinal = 1; ordinal <= 14; ++ordinal) {
            void* p = plat::moduleOrdinal(m, ordinal);
            // Binding stops at the first missing ordinal. If ordinal 5 is absent, bound is 4 and
            // ordinals 6..14 stay null even when exported, so their operations answer -11.
            if (!p) break;
            *slots[ordinal - 1] = p;
            bound = static_cast<int>(ordinal);
        }
    }
};

void CUDctClient::init() {
    // Must run before loadModule, because bind writes into m_fn.
    m_fn = std::make_unique<EntryPoints>();
    // -1 marks a free slot and 1 a used one; GetDictList and GetDictCount count only slots marked
    // 1.
    std::fill(std::begin(m_used), std::end(m_used), -1);
    // The engine may write past kMaxWord, so the word buffer has spare room behind it.
    m_word.assign(kMaxWord + 256, '\0');
    m_transcription.assign(kMaxEngineTranscription + 1, '\0');
}

CUDctClient::CUDctClient() {
    init();
    char path[260] = {};
    {
        // Both keys are opened here and closed at the end of the block, before the module is
        // loaded.
        CRegistryKey core(3, kCoreKey);
        CRegistryKey system(3, kSystemKey);
        // The System key is read when the Core value is missing or names no regular file. The path
        // is cleared first so a partial Core value cannot remain.
        if (!core.GetValueByName("Dictionary Engine", path) || !fileExists(path)) {
            path[0] = '\0';
            system.GetValueByName("Dictionary Engine", path);
        }
    }
    loadModule(path);
    // An empty path also lands here, because loadModule then loads nothing.
    if (!m_module) throw static_cast<int32_t>(kUDctEngineMissing);
}

CUDctClient::CUDctClient(int32_t selector) {
    init();
    // In this form a failed or skipped load is not an error: with no module every pass-through
    // answers -11.
    if (selector > 5) return;
    char path[260] = {};
    CRegistryKey common(3, kCommonKey);
    if (common.GetValueByName("User Dictionary Engine", path) && fileExists(path)) loadModule(path);
}

CUDctClient::~CUDctClient() {
    if (m_module) plat::moduleFree(m_module);
}

void CUDctClient::loadModule(const char* path) {
    // Cuts the path to 255 characters to fit m_path.
    copyText(m_path, sizeof m_path, path, 260);
    if (!*m_path) return;
    m_module = plat::moduleLoad(m_path);
    if (m_module) m_fn->bind(m_module);
}

int CUDctClient::BoundCount() const { return m_fn->bound; }

CUDctClient::Entry* CUDctClient::find(int32_t id) {
    if (id == 0) return nullptr;
    for (auto& e : m_table)
        if (e.id == id) return &e;
    return nullptr;
}

int16_t CUDctClient::engineOf(const Entry& e) const {
    // A nonzero kind selects the first engine given to SetEngines and zero the second; both are 0
    // until SetEngines runs.
    return static_cast<int16_t>(e.kind ? m_engineA : m_engineB);
}

// ---- pass-through operations ----

int32_t CUDctClient::OpenUDctEngine(int16_t capacity) {
    return m_fn->open ? m_fn->open(capacity) : kUDctBadEngine;
}

int32_t CUDctClient::GetUDctStatus(int16_t engine, int16_t dict, int16_t* status) {
    return m_fn->getStatus ? m_fn->getStatus(engine, dict, status) : kUDctBadEngine;
}

int32_t CUDctClient::SetMasterUDct(int16_t engine, int16_t dict) {
    return m_fn->setMaster ? m_fn->setMaster(engine, dict) : kUDctBadEngine;
}

int32_t CUDctClient::RetrieveUDctEntry(int16_t engine, int16_t dict, int16_t entry, int16_t flag, char* word,
                                       char* transcription, int16_t* length) {
    // Empties the outputs, so callers read empty strings rather than stale text.
    if (!m_fn->retrieve) {
        if (word) *word = '\0';
        if (transcription) *transcription = '\0';
        if (length) *length = 0;
        return kUDctBadEngine;
    }
    return m_fn->retrieve(engine, dict, entry, flag, word, transcription, length);
}

int32_t CUDctClient::SearchUDctEntry(int16_t engine, int16_t* dict, int16_t flag, const char* word,
                                     char* transcription, int16_t* length) {
    if (!m_fn->search) {
        if (transcription) *transcription = '\0';
        if (length) *length = 0;
        return kUDctBadEngine;
    }
    // The engine writes the stored spelling back into the word; the caller's
    // text stays as it was. One byte past the longest word keeps an
    // over-long word over-long.
    char copy[kMaxWord + 2] = {};
    const char* w = orEmpty(word);
    // At most 41 bytes go into the zeroed 42-byte copy, so it always stays terminated.
    memcpy(copy, w, strnlen(w, kMaxWord + 1));
    return m_fn->search(engine, dict, flag, copy, transcription, length);
}

int32_t CUDctClient::CloseUDctEngine(int16_t engine) {
    return m_fn->close ? m_fn->close(engine) : kUDctBadEngine;
}

int32_t CUDctClient::DeleteUDctEntry(int16_t engine, int16_t dict, const char* word) {
    return m_fn->del ? m_fn->del(engine, dict, orEmpty(word)) : kUDctBadEngine;
}

int32_t CUDctClient::AddUDctEntry(int16_t engine, int16_t dict, const char* word, const char* transcription,
                                  int16_t length) {
    return m_fn->add ? m_fn->add(engine, dict, orEmpty(word), orEmpty(transcription), length) : kUDctBadEngine;
}

int32_t CUDctClient::GenerateUDct(const char* source, const char* output, int16_t maxEntries) {
    return m_fn->generate ? m_fn->generate(orEmpty(source), orEmpty(output), maxEntries) : kUDctBadEngine;
}

int32_t CUDctClient::GetUDctInfo(int16_t engine, int16_t dict, char* info) {
    return m_fn->info ? m_fn->info(engine, dict, info) : kUDctBadEngine;
}

void CUDctClient::SetEngines(int32_t engineA, int32_t engineB) {
    m_engineA = engineA;
    m_engineB = engineB;
}

// ---- operations by identifier ----

int32_t CUDctClient::LoadDict(int32_t* id, const char* path, int32_t, int32_t kind) {
    // Checked before the engine is asked, so a missing file is always -1 whatever the engine would
    // answer.
    if (!fileExists(path)) return kUDctNoFile;
    const int16_t engine = static_cast<int16_t>(kind ? m_engineA : m_engineB);
    // The 16-bit result is widened with its sign, so engine errors stay negative here.
    const int32_t h = m_fn->load ? m_fn->load(engine, path, 0) : kUDctBadEngine;
    if (h < 0) {
        switch (h) {
            case -3: case -7: case -8: case -9: return kUDctLoadNoMemory;
            case -6: return kUDctLoadBadFormat;
            // Damaged data, or data that ends early in a file that opens:
            // the file's fault, not the dictionary list's.
            case -4: return kUDctLoadBadFormat;
            // The file opens, so the engine's -5 is blamed on its contents; a file that cannot be
            // read gives -18 instead.
            case -5: return readable(path) ? kUDctLoadBadFormat : kUDctLoadFailed;
            default: return kUDctLoadFailed;  // -11, -13, -14 and codes no engine should give
        }
    }
    const int32_t newId = h + kIdBase;
    // The engine answered with a handle already in the table: the entry is switched on again and
    // its identifier returned, and no new slot is taken.
    if (Entry* e = find(newId)) {
        e->status = 1;
        if (id) *id = newId;
        return 0;
    }
    for (int i = 0; i < kTableSize; ++i) {
        if (m_used[i] != -1) continue;
        Entry& e = m_table[i];
        e.id = newId;
        e.handle = h;
        e.status = 1;
        e.kind = kind;
        m_used[i] = 1;
        // Its result is not checked; the slot counts as loaded either way.
        SetMasterUDct(engine, static_cast<int16_t>(h));
        // The full path is kept, cut to 255 characters, for GetDictList.
        copyText(e.fileName, sizeof e.fileName, path, SIZE_MAX);
        if (id) *id = newId;
        return 0;
    }
    // The engine has taken the dictionary into its search list; a dictionary
    // the client cannot name must not go on answering lookups.
    if (m_fn->unload) m_fn->unload(engine, static_cast<int16_t>(h));
    return kUDctLoadFailed;
}

int32_t CUDctClient::SetDictStatus(int32_t id, int32_t on) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    // A 16-bit cut of a large "on" would read as off in the engine.
    const int16_t flag = on ? 1 : 0;
    const int32_t r = m_fn->setStatus ? m_fn->setStatus(engineOf(*e), static_cast<int16_t>(e->handle), flag)
                                      : kUDctBadEngine;
    // The recorded status changes only when the engine accepts the change.
    if (r == kUDctOk) e->status = flag;
    return r;
}

int32_t CUDctClient::UnloadDict(int32_t id) {
    auto unloadOne = [this](int i) -> int32_t {
        Entry& e = m_table[i];
        // The slot is freed even when the engine's unload fails. A slot with id 0 is only marked
        // free.
        m_used[i] = -1;
        int32_t r = 0;
        if (e.id) {
            e.status = 0;
            r = m_fn->unload ? m_fn->unload(engineOf(e), static_cast<int16_t>(e.handle)) : kUDctBadEngine;
            e.id = 0;
            e.handle = 0;
        }
        return r;
    };
    if (id == -1) {
        // The engine's results are ignored here and the call always returns 0.
        for (int i = 0; i < kTableSize; ++i) unloadOne(i);
        return 0;
    }
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    return unloadOne(static_cast<int>(e - m_table));
}

int32_t CUDctClient::AddEntry(int32_t id, const char* word, const char* transcription) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    const size_t len = strlen(orEmpty(transcription));
    // The length goes to the engine as 16 bits, so a length of 32768 would turn negative; longer
    // text is refused with -6.
    if (len > static_cast<size_t>(kMaxEngineTranscription)) return kUDctBadFormat;
    return AddUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), word, transcription,
                        static_cast<int16_t>(len));
}

int32_t CUDctClient::SaveDict(int32_t id, const char* path, int32_t) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    return m_fn->save ? m_fn->save(engineOf(*e), static_cast<int16_t>(e->handle), orEmpty(path), 0)
                      : kUDctBadEngine;
}

int32_t CUDctClient::readEntry(Entry& e, int32_t n, bool rangeTest, const char* lookup) {
    // Both buffers start empty, so a failed or skipped read leaves empty strings.
    m_word[0] = '\0';
    m_transcription[0] = '\0';
    if (lookup) copyText(m_word.data(), kMaxWord + 1, lookup, kMaxWord + 1);
    const int16_t engine = engineOf(e);
    const int16_t dict = static_cast<int16_t>(e.handle);
    if (rangeTest) {
        memset(m_info, 0, sizeof m_info);
        const int32_t r = GetUDctInfo(engine, dict, m_info);
        if (r != kUDctOk) return r;
        // The entry count sits in the info record as a little-endian value at offset 200.
        const int32_t count = le32(m_info + 200);
        // Entries count from 0, so the count itself is already past the end.
        if (n < 0 || n >= count) return kUDctBadEntryNumber;
    }
    // The engine counts entries from 1, so n + 1 must fit in 16 bits: n = 32766 becomes 32767,
    // while 32767 would wrap.
    if (n >= 32767) return kUDctBadEntryNumber;  // beyond what a 16-bit entry number can name
    int16_t length = 0;
    const int32_t r = RetrieveUDctEntry(engine, dict, static_cast<int16_t>(n + 1), e.kind ? 1 : 0, m_word.data(),
                                        m_transcription.data(), &length);
    // Ends the buffers at their last byte even if the engine filled them to the end.
    m_word.back() = '\0';
    m_transcription.back() = '\0';
    if (r != kUDctOk) {
        m_word[0] = '\0';
        m_transcription[0] = '\0';
    }
    return r;
}

bool CUDctClient::findStored(Entry& e, const char* word, std::vector<char>* transcription) {
    memset(m_info, 0, sizeof m_info);
    if (GetUDctInfo(engineOf(e), static_cast<int16_t>(e.handle), m_info) != kUDctOk) return false;
    const int32_t count = le32(m_info + 200);
    // A linear scan from entry 0. Any failed read ends it with false, even if later entries would
    // match.
    for (int32_t n = 0; n < count && n < 32767; ++n) {
        if (readEntry(e, n, false) != kUDctOk) return false;
        if (strcmp(m_word.data(), word) == 0) {
            // Copies the transcription with its terminator, which UpdateEntry counts on when it
            // derives the length as size - 1.
            transcription->assign(m_transcription.data(), m_transcription.data() + strlen(m_transcription.data()) + 1);
            return true;
        }
    }
    return false;
}

int32_t CUDctClient::UpdateEntry(int32_t id, int32_t n, const char* word, const char* transcription) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    word = orEmpty(word);
    transcription = orEmpty(transcription);
    std::vector<char> oldWord, oldTranscription;
    bool haveOld = false;
    int32_t r;
    if (n != -1) {
        r = readEntry(*e, n, true);
        if (r != kUDctOk) return r;
        // Copied out because later readEntry calls overwrite m_word and m_transcription.
        oldWord.assign(m_word.data(), m_word.data() + strlen(m_word.data()) + 1);
        oldTranscription.assign(m_transcription.data(), m_transcription.data() + strlen(m_transcription.data()) + 1);
        haveOld = true;
        r = DeleteUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), oldWord.data());
    } else {
        oldWord.assign(word, word + strlen(word) + 1);
        // Looked up before the delete, since the old transcription is gone once the word is
        // deleted.
        haveOld = findStored(*e, word, &oldTranscription);
        r = DeleteUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), word);
    }
    // If the delete fails, nothing has changed and the add is not tried.
    if (r != kUDctOk) return r;
    r = AddEntry(id, word, transcription);
    if (r != kUDctOk && haveOld) {
        // Put back what the delete took, so a refused update loses nothing.
        AddUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), oldWord.data(), oldTranscription.data(),
                     static_cast<int16_t>(oldTranscription.size() - 1));
    }
    return r;
}

int32_t CUDctClient::GetEntry(int32_t id, int32_t n, char* word, char* transcription) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    // Entry number 0 asks the engine for the word the caller names.
    char lookup[kMaxWord + 1] = {};
    // Taken before word is emptied below, because the caller may pass the same buffer for the name
    // and for the output.
    if (n == -1 && word) copyText(lookup, sizeof lookup, word, kMaxWord + 1);
    if (word) *word = '\0';
    if (transcription) *transcription = '\0';
    // Only an index is range-tested; -1 becomes engine entry 0, the lookup by spelling.
    int32_t r = readEntry(*e, n, n != -1, n == -1 ? lookup : nullptr);
    if (r != kUDctOk) return r;
    const char* t = m_transcription.data();
    size_t len = strlen(t);
    const char* prefix = "";
    // A framed transcription loses both copies of its frame and gains a two-character prefix. For
    // a 2-character frame, len 9 leaves 5 characters between the frames.
    if (framed(t, len, "\x10 ", 2)) {
        prefix = "//";
        t += 2;
        len -= 4;
    } else if (framed(t, len, "\x11/+", 3)) {
        prefix = "/+";
        t += 3;
        len -= 6;
    }
    // A transcription of 1023 characters plus the terminator fits in 1024 bytes, one of 1024 does
    // not. When it does not fit, the outputs stay empty and -6 is returned.
    if (strlen(prefix) + len + 1 > static_cast<size_t>(kTranscriptionRoom)) return kUDctBadFormat;
    if (word) copyText(word, kMaxWord + 1, m_word.data(), m_word.size());
    if (transcription) {
        strcpy(transcription, prefix);
        memcpy(transcription + strlen(prefix), t, len);
        transcription[strlen(prefix) + len] = '\0';
    }
    return r;
}

int32_t CUDctClient::DeleteEntry(int32_t id, int32_t n, const char* word) {
    Entry* e = find(id);
    if (!e) return kUDctUnknownId;
    // By word, the name goes straight to the engine; by index, the entry is read first so it can
    // be deleted by the spelling it has stored.
    if (n == -1) return DeleteUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), word);
    const int32_t r = readEntry(*e, n, true);
    if (r != kUDctOk) return r;
    return DeleteUDctEntry(engineOf(*e), static_cast<int16_t>(e->handle), m_word.data());
}

int32_t CUDctClient::GetDictInfo(int32_t id, TtsUsrDictInfo* out) {
    Entry* e = find(id);
    // Unlike the other identifier operations, an unknown identifier gives -1 here, not -19.
    if (!e) return kUDctNoFile;
    memset(m_info, 0, sizeof m_info);
    const int32_t r = GetUDctInfo(engineOf(*e), static_cast<int16_t>(e->handle), m_info);
    if (r != kUDctOk) return r;
    // With no output record, the engine is still asked and only its success is reported.
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    // Fields of the info record by offset: language at 0, name at 40, date at 80 (40 bytes each),
    // description at 120 (80 bytes), entry count at 200.
    copyText(out->name, sizeof out->name, m_info + 40, 40);
    copyText(out->language, sizeof out->language, m_info + 0, 40);
    memcpy(out->dataType, "ANSI", 5);
    copyText(out->description, sizeof out->description, m_info + 120, 80);
    copyText(out->date, sizeof out->date, m_info + 80, 40);
    out->entryCount = le32(m_info + 200);
    return 0;
}

int32_t CUDctClient::GetDictList(TtsUsrDictList* out) {
    if (!out) return 0;
    out->count = 0;
    for (int i = 0; i < kTableSize; ++i) {
        if (m_used[i] != 1) continue;
        // Each used slot writes its row at its own table index, and count adds one for each such
        // row.
        out->ids[i] = m_table[i].id;
        out->statuses[i] = m_table[i].status;
        copyText(out->fileNames[i], sizeof out->fileNames[i], m_table[i].fileName, sizeof m_table[i].fileName);
        ++out->count;
    }
    return 0;
}

int32_t CUDctClient::GetDictCount() {
    // Counts the slots marked used; freed slots hold -1.
    return static_cast<int32_t>(std::count(std::begin(m_used), std::end(m_used), 1));
}
