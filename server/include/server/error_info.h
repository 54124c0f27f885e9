#pragma once
// The server's error codes with their texts and severities, and the last
// error of an instance.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// TtsErrInfo, the last-error record that clients read.
#include "vcrecords.h"

// Module names of recorded errors.
inline constexpr const char* kErrModuleApi = "VCT32 API Interface";
inline constexpr const char* kErrModuleInstance = "TTS Instance";
inline constexpr const char* kErrModuleBuffers = "VCT32 Instance";
inline constexpr const char* kErrModuleDictionary = "User Dictionary Engine";

// The code an error is recorded as: -42 and codes outside -45..-1 become -32.
int32_t ErrorRecordedCode(int32_t code);
// Text and severity of a code (those of -32 for a code without an entry).
const char* ErrorText(int32_t code);
int32_t ErrorSeverity(int32_t code);

// One per instance.
class CErrorInfo {
public:
    explicit CErrorInfo(int32_t instanceId);
    virtual ~CErrorInfo() = default;
    CErrorInfo(const CErrorInfo&) = delete;
    CErrorInfo& operator=(const CErrorInfo&) = delete;

    // Records the error (the previous one is overwritten), writes it to the
    // debug log at level 5 and traces it at its severity's level.
    virtual void SetError(int32_t code, const char* module);
    // The same with the error's cause in place of the code's own text.
    void SetError(int32_t code, const char* module, const std::string& cause);
    virtual void GetError(TtsErrInfo* out) const;

private:
    mutable std::mutex m_lock;
    TtsErrInfo m_info{};
    int32_t m_id;
};
