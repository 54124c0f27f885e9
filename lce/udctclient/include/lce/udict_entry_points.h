#pragma once
// The user dictionary engine's entry points by ordinal (1..14), as the
// client binds them; the engine module checks its exports against these.
#include <cstdint>

namespace udct {
using FnOpen = int16_t (*)(int16_t);                                                     // 1
using FnLoad = int16_t (*)(int16_t, const char*, int16_t);                              // 2
using FnSetStatus = int16_t (*)(int16_t, int16_t, int16_t);                             // 3
using FnGetStatus = int16_t (*)(int16_t, int16_t, int16_t*);                            // 4
using FnSetMaster = int16_t (*)(int16_t, int16_t);                                      // 5
using FnUnload = int16_t (*)(int16_t, int16_t);                                         // 6
using FnRetrieve = int16_t (*)(int16_t, int16_t, int16_t, int16_t, char*, char*, int16_t*);  // 7
// The word is written back: a caseless hit returns the stored spelling.
using FnSearch = int16_t (*)(int16_t, int16_t*, int16_t, char*, char*, int16_t*);       // 8
using FnDelete = int16_t (*)(int16_t, int16_t, const char*);                            // 9
using FnAdd = int16_t (*)(int16_t, int16_t, const char*, const char*, int16_t);         // 10
using FnSave = int16_t (*)(int16_t, int16_t, const char*, int16_t);                     // 11
using FnInfo = int16_t (*)(int16_t, int16_t, char*);                                    // 12
using FnGenerate = int16_t (*)(const char*, const char*, int16_t);                      // 13
using FnClose = int16_t (*)(int16_t);                                                   // 14
}  // namespace udct
