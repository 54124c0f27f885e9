#pragma once
// Wrappers of the optional outside engines a speech instance may use: the
// text filter, the language recognizer and the text interpreter. Each is
// named by a value of the Core key and bound by export name. A missing
// module or entry point answers kOptionalMissing (the text interpreter's
// table operations answer their own codes), never a call through nothing.
#include <cstdint>
#include <string>

#include "platform/module.h"

struct TtsEngineTable;
struct TtsVoiceInfo;

inline constexpr int32_t kOptionalMissing = -32;
inline constexpr const char* kCoreKeyPath = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core";

// The module named by a Core value, its path read with at most 255
// characters; nothing is loaded for a missing or empty value.
class COptionalModule {
public:
    explicit COptionalModule(const char* valueName);
    virtual ~COptionalModule();
    COptionalModule(const COptionalModule&) = delete;
    COptionalModule& operator=(const COptionalModule&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    const std::string& Path() const { return m_path; }

protected:
    template <class Fn>
    Fn bind(const char* name) const {
        return m_module ? reinterpret_cast<Fn>(plat::moduleSymbol(m_module, name)) : nullptr;
    }

private:
    plat::ModuleHandle m_module = nullptr;
    std::string m_path;
};

class CTextFilterEngine : public COptionalModule {
public:
    CTextFilterEngine();
    ~CTextFilterEngine() override = default;

    virtual int32_t InputBuf(const char* text, int32_t length, int32_t mode);
    virtual int32_t InputFile(const char* path, int32_t mode);
    // TtsInitFilter into the wrapper's filter handle.
    virtual int32_t Init();
    virtual int32_t Uninit();
    virtual int32_t Reset();
    // The filtered text (zero-terminated, owned by the engine) and its
    // length; null when there is none.
    virtual const char* GetFiltered(int32_t* length);

    int32_t FilterHandle() const { return m_handle; }

private:
    using InitFn = int32_t (*)(int32_t*);
    using HandleFn = int32_t (*)(int32_t);
    using InputBufFn = int32_t (*)(int32_t, const char*, int32_t, int32_t);
    using InputFileFn = int32_t (*)(int32_t, const char*, int32_t);
    using GetFn = const char* (*)(int32_t, int32_t*);
    InitFn m_init;
    HandleFn m_uninit;
    InputBufFn m_inputBuf;
    InputFileFn m_inputFile;
    GetFn m_get;
    HandleFn m_reset;
    int32_t m_handle = 0;
};

class CLangRecognizer : public COptionalModule {
public:
    static constexpr int32_t kMaxCodes = 20;
    // The older engine list whose languages are added to the code table.
    static constexpr const char* kOldEnginesKey = "SOFTWARE\\H&T\\TTS\\V6.0\\Engines";

    CLangRecognizer();
    ~CLangRecognizer() override = default;

    // Builds the code table from the engine table and the older key, then
    // TtsILR_Init (handle out, code table).
    virtual int32_t Init(int32_t* handle, const TtsEngineTable* table);
    virtual int32_t Uninit(int32_t handle);
    virtual int32_t GetLanguage(int32_t handle, const char* text, int32_t length, int32_t codeFlag, int32_t* code);
    // The name of a code (its low byte) into a 40-byte buffer; an unknown
    // code leaves the buffer as it was.
    virtual void CodeToName(int32_t code, char* name);
    virtual void AppendLanguage(const char* language);
    virtual void BuildCodeTable(const TtsEngineTable* table);
    virtual bool IsInstalledLanguage(const char* language, const TtsEngineTable* table) const;

    // The code of a language name; 0 when it has none.
    static uint8_t CodeOf(const char* language);
    const uint8_t* Codes() const { return m_codes; }
    int32_t CodeCount() const { return m_count; }

private:
    using InitFn = int32_t (*)(int32_t*, const uint8_t*);
    using UninitFn = int32_t (*)(int32_t);
    using GetFn = int32_t (*)(int32_t, const char*, int32_t, int32_t, int32_t*);
    InitFn m_init;
    UninitFn m_uninit;
    GetFn m_get;
    uint8_t m_codes[kMaxCodes] = {};
    int32_t m_count = 0;
};

class CTextInterpreter : public COptionalModule {
public:
    // Results the caller relies on.
    static constexpr int32_t kDestinationTooShort = -213;
    static constexpr int32_t kNotTranslated = -215;

    CTextInterpreter();
    ~CTextInterpreter() override = default;

    virtual int32_t Init(int32_t* handle);
    virtual int32_t Uninit(int32_t handle);
    // TtsTI_LoadTIT with the interpreter handle, the table handle out and
    // the seven further arguments of the engine.
    virtual int32_t LoadTable(int32_t handle, int32_t* table, void* outArea, char* outByte, const char* path,
                              void* out1, void* out2, void* out3, void* out4);
    virtual int32_t UnloadTable(int32_t handle, int32_t table);
    virtual int32_t SetTableActive(int32_t handle, int32_t table, int32_t flag);
    // Both reset the text index first.
    virtual int32_t Translate(int32_t handle, const char* text, int32_t length, char* destination,
                              int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode);
    virtual int32_t TranslateSentence(int32_t handle, const char* text, int32_t length, char* destination,
                                      int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode);
    virtual int32_t GetTextIndex(int32_t handle, int32_t position, int32_t* sourcePosition, int32_t* sourceLength);
    virtual int32_t ResetTextIndex(int32_t handle);

private:
    using InitFn = int32_t (*)(int32_t*);
    using HandleFn = int32_t (*)(int32_t);
    using LoadFn = int32_t (*)(int32_t, int32_t*, void*, char*, const char*, void*, void*, void*, void*);
    using TableFn = int32_t (*)(int32_t, int32_t);
    using ActiveFn = int32_t (*)(int32_t, int32_t, int32_t);
    using TranslateFn = int32_t (*)(int32_t, const char*, int32_t, char*, int32_t*, const TtsVoiceInfo*, int32_t);
    using IndexFn = int32_t (*)(int32_t, int32_t, int32_t*, int32_t*);
    InitFn m_init;
    HandleFn m_uninit;
    LoadFn m_load;
    TableFn m_unload;
    ActiveFn m_active;
    TranslateFn m_translate;
    TranslateFn m_translateSentence;
    IndexFn m_getIndex;
    HandleFn m_resetIndex;
};
