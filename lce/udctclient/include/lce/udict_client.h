#pragma once
// Everything that reaches the user dictionary engine passes here: it loads
// the module, binds its 14 ordinals and tracks at most 16 open dictionaries,
// handed to callers as ids (the engine's handle plus 8000).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/module.h"
#include "vcrecords.h"

// Results of the client's own making; every other result is the dictionary
// engine's, 1 meaning success.
enum UDctClientError : int32_t {
    kUDctNoFile = -1,           // LoadDict: no such file; GetDictInfo: unknown identifier
    kUDctLoadNoMemory = -4,     // LoadDict: engine out of memory or room
    kUDctLoadFailed = -18,      // LoadDict: any other refusal, or the table is full
    kUDctUnknownId = -19,
    kUDctLoadBadFormat = -24,   // LoadDict: the file is not a compiled dictionary, or is damaged
    kUDctEngineMissing = -32,   // construction: the engine module cannot be loaded
    kUDctBadEntryNumber = -34,
};

// Dictionary engine codes the client itself relies on.
inline constexpr int32_t kUDctOk = 1;
inline constexpr int32_t kUDctBadFormat = -6;
inline constexpr int32_t kUDctBadEngine = -11;

class CUDctClient {
public:
    static constexpr int kTableSize = 16;
    static constexpr int32_t kIdBase = 8000;
    static constexpr int kInfoRecordSize = 208;
    // Longest word the dictionary engine stores, and the room callers give
    // word outputs.
    static constexpr int kMaxWord = 40;
    // The engine reports transcription lengths as 16-bit values, so this is
    // the most it can write (plus the terminating zero).
    static constexpr int kMaxEngineTranscription = 32767;
    // Room a caller gives the transcription output of GetEntry.
    static constexpr int kTranscriptionRoom = 1024;

    // Loads the engine named by "Dictionary Engine" in the Core key (or, when
    // no such file exists, in the System key). Throws int32_t -32 when it
    // cannot be loaded.
    CUDctClient();
    // The server's form: a selector above 5 loads nothing; otherwise the
    // engine named by "User Dictionary Engine" under SOFTWARE\H&T\Common, when
    // that file exists. Never fails.
    explicit CUDctClient(int32_t selector);
    virtual ~CUDctClient();
    CUDctClient(const CUDctClient&) = delete;
    CUDctClient& operator=(const CUDctClient&) = delete;

    // Pass-through operations (16-bit arguments, results widened with their
    // sign). A missing entry point answers -11, as an engine would that has
    // no such engine.
    virtual int32_t OpenUDctEngine(int16_t capacity);
    virtual int32_t LoadDict(int32_t* id, const char* path, int32_t unused, int32_t kind);
    virtual int32_t SetDictStatus(int32_t id, int32_t on);
    virtual int32_t GetUDctStatus(int16_t engine, int16_t dict, int16_t* status);
    virtual int32_t SetMasterUDct(int16_t engine, int16_t dict);
    virtual int32_t UnloadDict(int32_t id);
    virtual int32_t RetrieveUDctEntry(int16_t engine, int16_t dict, int16_t entry, int16_t flag, char* word,
                                      char* transcription, int16_t* length);
    virtual int32_t SearchUDctEntry(int16_t engine, int16_t* dict, int16_t flag, const char* word,
                                    char* transcription, int16_t* length);
    virtual int32_t CloseUDctEngine(int16_t engine);
    virtual int32_t DeleteUDctEntry(int16_t engine, int16_t dict, const char* word);
    virtual int32_t AddEntry(int32_t id, const char* word, const char* transcription);
    virtual int32_t SaveDict(int32_t id, const char* path, int32_t unused);
    virtual int32_t GenerateUDct(const char* source, const char* output, int16_t maxEntries);
    virtual int32_t GetUDctInfo(int16_t engine, int16_t dict, char* info);
    virtual void SetEngines(int32_t engineA, int32_t engineB);
    virtual int32_t UpdateEntry(int32_t id, int32_t entry, const char* word, const char* transcription);
    // word needs room for kMaxWord + 1 characters, transcription for
    // kTranscriptionRoom; both are empty when the result is not 1.
    virtual int32_t GetEntry(int32_t id, int32_t entry, char* word, char* transcription);
    virtual int32_t GetDictInfo(int32_t id, TtsUsrDictInfo* out);
    virtual int32_t GetDictList(TtsUsrDictList* out);
    virtual int32_t DeleteEntry(int32_t id, int32_t entry, const char* word);
    virtual int32_t GetDictCount();
    // Adds to a dictionary known by its engine handle rather than an
    // identifier (the engine's in-text add command).
    virtual int32_t AddUDctEntry(int16_t engine, int16_t dict, const char* word, const char* transcription,
                                 int16_t length);

    bool IsLoaded() const { return m_module != nullptr; }
    // Number of entry points bound, in ordinal order (14 when complete).
    int BoundCount() const;

private:
    struct Entry {
        int32_t id = 0;
        int32_t status = 0;
        int32_t handle = 0;
        int32_t kind = 0;
        char fileName[256] = {};
    };
    struct EntryPoints;

    void init();
    void loadModule(const char* path);
    Entry* find(int32_t id);
    int16_t engineOf(const Entry& e) const;
    // Reads entry n (counted from 0; -1 skips the range test) into the
    // client's buffers.
    // n = -1 looks `lookup` up by its spelling.
    int32_t readEntry(Entry& e, int32_t n, bool rangeTest, const char* lookup = nullptr);
    // Finds the stored transcription of a word in one dictionary.
    bool findStored(Entry& e, const char* word, std::vector<char>* transcription);

    plat::ModuleHandle m_module = nullptr;
    char m_path[256] = {};
    std::unique_ptr<EntryPoints> m_fn;
    Entry m_table[kTableSize];
    int32_t m_used[kTableSize];
    int32_t m_engineA = 0;
    int32_t m_engineB = 0;
    char m_info[256] = {};
    // What the engine wrote last in readEntry; sized to the most it can write.
    std::vector<char> m_word;
    std::vector<char> m_transcription;
};
