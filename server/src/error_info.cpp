/*
 * Maps negative error codes to message text and a severity through a fixed table, folding any code
 * outside the table, or one without an entry, onto -32. CErrorInfo keeps one instance's last error
 * under a mutex. SetError records the error, then writes it to the debug log and to the trace at a
 * level taken from the severity. GetError hands back a copy of that record.
 */
#include "server/error_info.h"

#include <cstdio>
#include <cstring>

#include "server/trace.h"

namespace {

// One table row: the message and a severity of 1, 2 or 3, which SetError turns into a trace level.
struct ErrorEntry {
    const char* text;
    int32_t severity;
};

// Codes -1 .. -45; -42 has no entry of its own.
const ErrorEntry kErrors[45] = {
    {"Specified file not found!", 2},
    {"File creation error!", 1},
    {"File writing error!", 1},
    {"Memory allocation error!", 1},
    {"Memory lock error!", 1},
    {"Memory unlock error!", 1},
    {"Memory free error!", 2},
    {"Wave device opening error!", 1},
    {"Wave device closing error!", 1},
    {"Specified wave format is not supported!", 2},
    {"No wave device is found!", 1},
    {"The TTS system has been initialized yet!", 2},
    {"Specified frequency is not available!", 2},
    {"Specified parameter is out of range!", 2},
    {"Specified output mode is not supported!", 2},
    {"The TTS system is busy!", 2},
    {"Specified TTS engine is not valid!", 1},
    {"User dictionary loading error!", 1},
    {"Specified user dictionary handler is not valid!", 2},
    {"Wave device writing error!", 1},
    {"No input text has been found!", 2},
    {"Wrong speech command has been used!", 3},
    {"Phonetic string generation error!", 1},
    {"Invalid user dictionary format has been found!", 2},
    {"TTS instance creation error!", 1},
    {"No more TTS instance is available!", 2},
    {"Invalid TTS instance has been specified!", 2},
    {"Invalid TTS engine has been specified!", 2},
    {"Specified TTS instance is busy!", 2},
    {"TTS engine loading error!", 1},
    {"No TTS engine has been selected!", 2},
    {"Internal system error has been found!", 1},
    {"Specified wave device is busy!", 2},
    {"Invalid index for an entry!", 2},
    {"Too long destination text for an entry!", 2},
    {"Maximum number of entries for a user dictionary has been reached!", 2},
    {"Specified entry exists already!", 2},
    {"Not enough space !", 3},
    {"Invalid argument has been specified!", 3},
    {"Invalid voice ID has been selected!", 2},
    {"No engine has been specified!", 2},
    {nullptr, 0},
    {"Specified API function is not supported !", 2},
    {"Loading rule table error!", 1},
    {"Invalid rule table hande !", 2},
};

// Goes through ErrorRecordedCode first, so every code lands on a filled row: -1 reads row 0, and
// -42 or -50 read row 31 ("Internal system error has been found!").
const ErrorEntry& entryOf(int32_t code) { return kErrors[-ErrorRecordedCode(code) - 1]; }

// A null text gives an empty field; snprintf cuts to width - 1 characters and always ends the
// field with a terminator.
void copyText(char* field, size_t width, const char* text) {
    snprintf(field, width, "%s", text ? text : "");
}

}  // namespace

// Out-of-range codes and the empty -42 slot become -32; a listed code comes back unchanged.
int32_t ErrorRecordedCode(int32_t code) {
    if (code > -1 || code < -45 || kErrors[-code - 1].text == nullptr) return -32;
    return code;
}

const char* ErrorText(int32_t code) { return entryOf(code).text; }

int32_t ErrorSeverity(int32_t code) { return entryOf(code).severity; }

CErrorInfo::CErrorInfo(int32_t instanceId) : m_id(instanceId) {}

void CErrorInfo::SetError(int32_t code, const char* module) { SetError(code, module, std::string()); }

// The stored code is the folded one, so GetError never reports a code without a row. The severity
// always comes from the table, even when a cause replaces the text.
void CErrorInfo::SetError(int32_t code, const char* module, const std::string& cause) {
    const int32_t recorded = ErrorRecordedCode(code);
    const ErrorEntry& e = entryOf(recorded);
    const char* text = cause.empty() ? e.text : cause.c_str();
    {
        // Only the record is held under the lock; the logging below runs after it is released.
        std::lock_guard<std::mutex> g(m_lock);
        m_info.code = recorded;
        copyText(m_info.message, sizeof m_info.message, text);
        copyText(m_info.module, sizeof m_info.module, module);
        m_info.severity = e.severity;
    }
    DebugLogWrite(5, text, module ? module : "");
    // Severity 1 traces as critical, 2 as minor, and anything else, here 3, as a warning.
    const int32_t level = e.severity == 1 ? kTraceCritical : e.severity == 2 ? kTraceMinor : kTraceWarning;
    TraceOutput(text, level, m_id);
}

// A null out is ignored; otherwise the whole record is copied under the same lock SetError writes
// under.
void CErrorInfo::GetError(TtsErrInfo* out) const {
    if (!out) return;
    std::lock_guard<std::mutex> g(m_lock);
    *out = m_info;
}
