// Stand-in modules with the exports the module manager binds, and nothing
// behind them. STUB_KIND picks the kind; STUB_LACKS leaves one export out.
#include <cstdint>

#include "platform/module.h"

#if STUB_KIND == 1  // grapheme-to-phoneme module
// Each stub ignores its arguments and returns a fixed value: g2pOpen and g2pGetCaps return 1, the
// other g2p stubs return 0.
VC_EXPORT int32_t g2pOpen(int32_t, int32_t, int32_t, void*, const char*, void*, void*) { return 1; }
VC_EXPORT int32_t g2pClose(int32_t) { return 0; }
VC_EXPORT int32_t g2pGetTranscription(int32_t, const char*, int32_t, int32_t, char**, int32_t*) { return 0; }
VC_EXPORT int32_t g2pSetOutputMode(int32_t, const char*) { return 0; }
VC_EXPORT int32_t g2pGetVersion(int32_t*, int32_t*, int32_t*, char*, int32_t) { return 0; }
VC_EXPORT int32_t g2pGetCaps(int32_t, int32_t, int32_t) { return 1; }
#ifndef STUB_LACKS
// Under STUB_LACKS this export is not compiled, so the module has six of the seven g2p functions.
VC_EXPORT int32_t g2pConfigUTF(int32_t, const char*, int32_t) { return 0; }
#endif

#elif STUB_KIND == 2  // voice font
// VF defines an exported function taking the listed parameter types, ignoring them and returning
// 0; with no types given, as for vfOpen, it takes no parameters.
#define VF(name, ...) VC_EXPORT int32_t name(__VA_ARGS__) { return 0; }
VF(vfOpen)
VF(vfClose, int32_t)
VF(vfP2Tic, int32_t, void*, void*)
VF(vfGenPcm, int32_t, int16_t*, int32_t, int32_t*)
VF(vfSetSynthRange, int32_t, int32_t, int32_t)
VF(vfSetSegDb, int32_t, int32_t)
VF(vfTuneSpkr, int32_t, int32_t, int32_t)
VF(vfGetSpkr, int32_t, int32_t*, int32_t*, int32_t*)
VF(vfSetSil, int32_t, int32_t)
VF(vfSetVol, int32_t, int32_t)
VF(vfGetSil, int32_t, int32_t*)
VF(vfGetVol, int32_t, int32_t*)
VF(vfGetCaps, int32_t, void*)
#ifndef STUB_LACKS
VF(vfSetSpkr, int32_t, int32_t)
#endif

#else  // text preprocessor
VC_EXPORT int32_t stdClose(int32_t) { return 0; }
VC_EXPORT int32_t stdCommand(int32_t, int32_t, const char**, int32_t, char*) { return 0; }
// The only stub in this kind with a negative result, -5.
VC_EXPORT int32_t stdGetMessage(int32_t, void*, void**) { return -5; }
// Returns 1 without writing through its first pointer.
VC_EXPORT int32_t stdOpen(int32_t*, void* const*, const intptr_t*, int32_t, int32_t, int32_t) { return 1; }
VC_EXPORT int32_t stdSetResources(int32_t, void* const*, const intptr_t*, int32_t) { return 0; }
// Returns a string literal, so the pointer stays valid for the module's lifetime.
VC_EXPORT const char* stdVers() { return "stub"; }
// This kind also lists its exports in an ordinal table; under STUB_LACKS the stdVers row is
// dropped, so the function is still compiled but absent from the table.
VC_MODULE_EXPORTS({1, "stdClose", reinterpret_cast<void*>(&stdClose)},
                  {2, "stdCommand", reinterpret_cast<void*>(&stdCommand)},
                  {3, "stdGetMessage", reinterpret_cast<void*>(&stdGetMessage)},
                  {4, "stdOpen", reinterpret_cast<void*>(&stdOpen)},
                  {5, "stdSetResources", reinterpret_cast<void*>(&stdSetResources)},
#ifndef STUB_LACKS
                  {6, "stdVers", reinterpret_cast<void*>(&stdVers)}
#endif
)
#endif
