#pragma once
// What is installed, from the registry: the engine table, and per language
// the voices and the text preprocessors with their class descriptions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/registry_key.h"

constexpr int32_t kMaxEngines = 20;
constexpr int32_t kMaxLanguages = 20;

// One installed language control engine; every field a zero-terminated text.
struct TtsEngineRecord {
    char reserved[40];
    char language[40];
    char version[10];  // "V" and the engine's version text
    char g2pPath[256];
    char modulePath[256];
    char dataDir[80];
};
static_assert(sizeof(TtsEngineRecord) == 682);

// Clients count engines from 1; the table counts from 0.
struct TtsEngineTable {
    int32_t reserved;
    int32_t count;
    TtsEngineRecord records[kMaxEngines];
    int32_t extra[3];  // kept by the system object
};
static_assert(offsetof(TtsEngineTable, records) == 8);
static_assert(offsetof(TtsEngineTable, extra) == 8 + 20 * 682);

struct VoiceDescription {
    char keyName[20];
    char name[256];
    char voiceType[20];
    char age[20];
    char dataFile[80];
    char version[10];
    char voiceId[20];
    char voice[80];
    char frequency[80];
};

struct TppDescription {
    char keyName[40];
    char name[256];
    char description[40];
    char version[16];
    char command[20];
    char manufacturer[40];
};

// The configuration reader, rooted at a key such as "SOFTWARE\H&T\TTS".
class CTtsConfig {
public:
    explicit CTtsConfig(const char* rootKey);
    virtual ~CTtsConfig();
    CTtsConfig(const CTtsConfig&) = delete;
    CTtsConfig& operator=(const CTtsConfig&) = delete;

    // Removes "NOT USED" values and the older of two registrations of one
    // module under one language from "<root>\Engines". 1, or 0 without the key.
    virtual int32_t CleanEngineList();
    // Loads the module, reads its engine description (ordinal 5) and unloads
    // it: 0, or -1 when it cannot be loaded or lacks the export.
    virtual int32_t QueryEngineInfo(const char* modulePath);
    // Fills the table: 1, or 0 when it was left empty.
    virtual int32_t ReadEngineTable(TtsEngineTable* table);
    // Removes records whose module or G2P module file does not exist; 1.
    virtual int32_t DropMissingEngines(TtsEngineTable* table);
    virtual int32_t ReadEngines();
    virtual int32_t AttachG2p();
    virtual int32_t ReadDataPaths();
    virtual int32_t ReadHelpPaths();
    virtual int32_t DeleteSdkValue(const char* name);
    virtual int32_t WriteSdkValues(const char* name, const char* systemText, const char* dataText,
                                   const char* helpText);

    // "language$version[$third]": 0 with the parts, -1 without a "$"; an
    // empty text yields nothing (0).
    static int32_t SplitKeyName(const std::string& text, std::string* part1, std::string* part2,
                                std::string* part3);
    // The entry of the language with exactly this version, else the last one
    // whose version starts with the same two characters; -1 for none.
    int32_t FindEntry(const std::string& language, const std::string& version) const;

    struct Entry {
        std::string language, version, modulePath, g2pPath, reserved, dataDir, helpPath;
    };
    int32_t EntryCount() const { return m_entryCount; }
    const Entry& EntryAt(int32_t i) const { return m_entries[static_cast<size_t>(i)]; }

protected:
    std::string m_root;
    int32_t m_entryCount = 0;
    std::array<Entry, kMaxEngines> m_entries;

private:
    int32_t readPaths(const char* subKey, std::string Entry::*field, int32_t* count);

    int32_t m_dataCount = 0;
    int32_t m_helpCount = 0;
    std::array<std::string, kMaxEngines> m_g2pNames;
    std::string m_engineVersion;  // of the last QueryEngineInfo
};

// ---- description readers: one node per described value of a Voice or TPP
// sub-key, in the key's value order ----

// Text preprocessors.
class CEngineInfoReader {
public:
    // The head: the key's chain from its first value.
    CEngineInfoReader(const char* keyPath, const char* language);
    // A node described by a value at or after startIndex, and the rest.
    CEngineInfoReader(int32_t startIndex, const char* keyPath);
    virtual ~CEngineInfoReader();
    CEngineInfoReader(const CEngineInfoReader&) = delete;
    CEngineInfoReader& operator=(const CEngineInfoReader&) = delete;

    // Reads the class's description: 1 when every value is there.
    virtual int32_t ReadMiscInfo(CRegistryKey& key);
    virtual CEngineInfoReader* Next() const { return m_next.get(); }
    virtual int32_t Count() const;
    virtual int32_t IsValid() const { return m_valid ? 1 : 0; }
    // Getters copy the field and return the bytes copied with the zero.
    virtual int32_t GetLanguage(char* buf, size_t size) const;
    virtual int32_t GetDescription(char* buf, size_t size) const;
    virtual int32_t GetKeyName(char* buf, size_t size) const;
    virtual int32_t GetName(char* buf, size_t size) const;
    virtual int32_t GetVersion(char* buf, size_t size) const;
    virtual int32_t GetManufacturer(char* buf, size_t size) const;
    virtual int32_t GetCommand(char* buf, size_t size) const;

    std::string language, keyName, name, description, command, manufacturer, version;

private:
    friend struct InfoChain;
    CEngineInfoReader() = default;
    std::unique_ptr<CEngineInfoReader> m_next;
    bool m_valid = false;
};

// Voices.
class CVoiceInfoReader {
public:
    CVoiceInfoReader(const char* keyPath, const char* language);
    CVoiceInfoReader(int32_t startIndex, const char* keyPath);
    virtual ~CVoiceInfoReader();
    CVoiceInfoReader(const CVoiceInfoReader&) = delete;
    CVoiceInfoReader& operator=(const CVoiceInfoReader&) = delete;

    virtual int32_t ReadMiscInfo(CRegistryKey& key, const char* classId);
    virtual CVoiceInfoReader* Next() const { return m_next.get(); }
    virtual int32_t Count() const;
    virtual int32_t IsValid() const { return m_valid ? 1 : 0; }
    virtual int32_t GetLanguage(char* buf, size_t size) const;
    virtual int32_t GetVoiceType(char* buf, size_t size) const;
    virtual int32_t GetKeyName(char* buf, size_t size) const;
    virtual int32_t GetAge(char* buf, size_t size) const;
    virtual int32_t GetName(char* buf, size_t size) const;
    virtual int32_t GetDataFile(char* buf, size_t size) const;
    virtual int32_t GetVersion(char* buf, size_t size) const;
    virtual int32_t GetVoiceId(char* buf, size_t size) const;
    virtual int32_t GetClassId(char* buf, size_t size) const;
    virtual int32_t GetVoice(char* buf, size_t size) const;
    virtual int32_t GetFrequency(char* buf, size_t size) const;

    std::string language, keyName, name, voiceType, version, age, dataFile, voice, frequency, voiceId, classId;

private:
    friend struct InfoChain;
    CVoiceInfoReader() = default;
    std::unique_ptr<CVoiceInfoReader> m_next;
    bool m_valid = false;
};

// ---- the language lists: per Voice (or TPP) sub-key its description chain ----

template <class Reader>
struct LanguageList {
    struct Entry {
        std::unique_ptr<Reader> head;  // none when empty
        std::string code;              // the sub-key name
        std::string version;           // "V1.00"
    };
    std::array<Entry, kMaxLanguages> entries;
    int32_t count = 0;
};
using VoiceLanguageList = LanguageList<CVoiceInfoReader>;
using TppLanguageList = LanguageList<CEngineInfoReader>;

// Both lists are built at their first use and again by every call of this
// (each new system object), so a long-running server sees new voices.
void LanguageListsRebuild();

std::shared_ptr<const VoiceLanguageList> VoiceListGet();
int32_t VoiceLanguageCount();
int32_t VoiceCount(int32_t a);
int32_t VoiceLanguageName(int32_t a, char* buf, size_t size);
int32_t VoiceLanguageVersion(int32_t a, char* buf, size_t size);
int32_t GetVoiceDescription(int32_t a, int32_t k, VoiceDescription* out);
int32_t GetVoiceClassId(int32_t a, int32_t k, char* buf, size_t size);

std::shared_ptr<const TppLanguageList> TppListGet();
int32_t TppLanguageCount();
int32_t TppCount(int32_t a);
// 0 with "common" copied for the "common" sub-key (any letter case).
int32_t TppLanguageName(int32_t a, char* buf, size_t size);
int32_t TppLanguageVersion(int32_t a, char* buf, size_t size);
int32_t GetTppDescription(int32_t a, int32_t k, TppDescription* out);
