#pragma once
// The frame every grapheme-to-phoneme module of the kit is built on: the
// g2p exports over 64 instances, self-registration under G2P\<code> and the
// version function. A module supplies its language with G2pModuleLanguage.
#include <cstdint>

#include "g2p/instance.h"
#include "platform/module.h"

// Defined by each module's language source.
const G2pLanguage& G2pModuleLanguage();

inline constexpr int32_t kG2pInstanceSlots = 64;
inline constexpr uint32_t kVcVersionSignature = 0xFEEF04BD;

// The module's version block, read by g2pGetVersion and by any tool that
// asks a module for its version ("VcModuleVersion").
struct VcVersionInfo {
    uint32_t signature;  // kVcVersionSignature
    uint32_t fileVersionMS, fileVersionLS;
    uint32_t productVersionMS, productVersionLS;
    const char* fileVersion;  // "4.0.1.0"
    const char* productName;
    const char* originalFilename;
};
using VcModuleVersionFn = const VcVersionInfo* (*)();
inline constexpr const char* kVcModuleVersionSymbol = "VcModuleVersion";

// The exports, with the signatures the engine binds.
VC_EXPORT int32_t g2pOpen(int32_t udict, int32_t inputMode, int32_t outputMode, void* reserved,
                          const char* outputModeText, G2pAllocFn alloc, void* user);
VC_EXPORT int32_t g2pClose(int32_t handle);
VC_EXPORT int32_t g2pGetTranscription(int32_t handle, const char* input, int32_t reserved1, int32_t reserved2,
                                      char** out, int32_t* outLength);
VC_EXPORT int32_t g2pGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* path, int32_t pathSize);
VC_EXPORT int32_t g2pGetCaps(int32_t a, int32_t b, int32_t c);
VC_EXPORT int32_t g2pSetOutputMode(int32_t handle, const char* outputModeText);
VC_EXPORT int32_t g2pSetUDCT_Engine(int32_t handle, int32_t value);
VC_EXPORT int32_t g2pConfigUTF(int32_t handle, const char* header, int32_t flags);
VC_EXPORT const VcVersionInfo* VcModuleVersion();
