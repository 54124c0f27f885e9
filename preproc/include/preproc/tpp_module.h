#pragma once
// The preprocessor module: its instances in 64 slots, their states and the
// calls behind the module's exports. Each language build links this once, so
// each module has its own instance table.
#include <cstdint>

#include "lce/module_tables.h"
#include "preproc/tpp_message.h"

enum TppInstanceState : int32_t {
    kTppStateCreated = 0,     // no valid resource table
    kTppStateReady = 2,       // no unit in progress
    kTppStateDelivering = 4,
    kTppStateLast = 6,        // the last message of the input is out
    kTppStateFailed = 10,
};

struct CTppInstance {
    int32_t state;
    TppHeld held;
    TppScanner* scanner;
    TppSettings* settings;
    TppResourceTable res;
    const TppLanguage* lang;
};

inline constexpr int32_t kTppSlots = 64;

// Results of the exports.
enum : int32_t {
    kTppOk = 0,
    kTppFailed = -1,
    kTppMoreInput = -2,
    kTppRejected = -3,
    kTppBadHandle = -4,
    kTppNoMoreInput = -5,
    kTppBadTable = -6,
    kTppBusy = -7,
};

int32_t TppStdOpen(const TppLanguage* lang, int32_t* parts, TppResourceFn const* funcs,
                   const TppUserData* user, int32_t count);
int32_t TppStdClose(int32_t handle);
int32_t TppStdGetMessage(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers);
int32_t TppStdCommand(int32_t handle, int32_t argc, const char** argv, int32_t answerSize,
                      char* answer);
int32_t TppStdSetResources(int32_t handle, TppResourceFn const* funcs, const TppUserData* user,
                           int32_t count);
const char* TppStdVers();

// What a preprocessor module's exports call: the shared module's calls above
// for most languages, a language's own where it keeps its own instances. The
// exports hold the module lock and turn exceptions into failure codes.
struct TppModuleCalls {
    const char* code;     // the language's key under TPP
    const char* classId;  // its class, for the MiscInfo description
    int32_t (*open)(int32_t* parts, TppResourceFn const* funcs, const TppUserData* user, int32_t count);
    int32_t (*close)(int32_t handle);
    int32_t (*getMessage)(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers);
    int32_t (*command)(int32_t handle, int32_t argc, const char** argv, int32_t answerSize, char* answer);
    int32_t (*setResources)(int32_t handle, TppResourceFn const* funcs, const TppUserData* user,
                            int32_t count);
    const char* (*vers)();
};

// Defined once in each module; first called after the module has loaded.
const TppModuleCalls& TppModuleCallsOf();

// The instance of a handle, or null (for tests).
CTppInstance* TppInstanceAt(int32_t handle);
int32_t TppOpenCount();
