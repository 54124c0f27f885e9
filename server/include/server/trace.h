#pragma once
// The server's trace: one entry point with level and instance filters, the
// trace pane (text in memory), the per-instance log files and the debug log.
#include <cstdint>
#include <string>

// Trace levels are the command numbers of the "Trace Level" menu items.
enum TraceLevel : int32_t {
    kTraceCritical = 40002,
    kTraceMajor = 40003,
    kTraceMinor = 40004,
    kTraceWarning = 40005,
    kTraceDebug = 40007,
    kTraceInOut = 40008,
    kTraceSvrInfo = 40010,
};

// Other menu commands.
constexpr int32_t kCmdExit = 40001;
constexpr int32_t kCmdGeneralInformation = 40006;
constexpr int32_t kCmdAbout = 40009;

constexpr int32_t kFirstInstanceId = 6000;
constexpr int32_t kLastInstanceId = 6255;
constexpr size_t kTracePaneLimit = 10000;  // characters before the pane is emptied
constexpr size_t kTraceLineMax = 1023;     // characters of one formatted line

// Writes "<id>:<prefix><text>" (or "****:" for id -1) to the pane and the text
// alone to the instance's log file, when the level and the instance are
// checked. Any thread.
void TraceOutput(const char* text, int32_t level, int32_t instanceId);

// The checked instance item of an instance, its log file and "Create
// Instance" / "Delete Instance" at Svr Info.
void TraceAddInstance(int32_t instanceId);
void TraceRemoveInstance(int32_t instanceId);

// Menu check marks. A level outside the table always counts as checked.
bool TraceLevelChecked(int32_t level);
bool TraceInstanceChecked(int32_t instanceId);
int32_t TraceInstanceItemCount();
// The prefix of a level ("Critical:" ...); empty for another number.
const char* TraceLevelPrefix(int32_t level);

// Writes "<id>:<prefix><text>" to the pane whatever the filters: what a
// message box shows elsewhere.
void TraceMessageBox(const char* text, int32_t level);

// The pane's text (a copy).
std::string TracePaneText();

// Traces "<name> { " on entry and "<name> } " on exit at In/Out.
class CTraceScope {
public:
    CTraceScope(const char* procedure, int32_t instanceId);
    explicit CTraceScope(const char* procedure);
    ~CTraceScope();
    CTraceScope(const CTraceScope&) = delete;
    CTraceScope& operator=(const CTraceScope&) = delete;

private:
    const char* m_name;  // outlives the scope (the procedures' names are literals)
    int32_t m_id;
};

// Instance log files: LogDir + "/" + id + ".log", rotated to "<id>_Old.log".
void LogReadSettings();
void LogOpenInstance(int32_t instanceId);
void LogWrite(int32_t instanceId, const char* text);
void LogTimeStamp(int32_t instanceId);
void LogCloseAll();
// The size limit in force (bytes) and the log folder ("" = no log files).
uint64_t LogSizeLimit();
std::string LogDirectory();

// The debug log ("SOFTWARE\H&T\DEBUG" of the current user).
void DebugLogOpen();
void DebugLogWrite(int32_t level, const char* message, const char* module);
void DebugLogClose();
