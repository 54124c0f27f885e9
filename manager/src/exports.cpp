// The library's exports. Each checks its arguments and the connection, asks
// the server's gate where it has one, calls the server and hands the result
// back; failures are thrown as codes inside and caught at the export's end,
// reported to the server as the instance's last error where the export does.
#include <cstring>
#include <mutex>

#include "platform/global_memory.h"
#include "platform/module.h"
#include "channels.h"
#include "markers.h"
#include "session.h"
#include "shape.h"
#include "speak.h"
#include "vctts.h"

using namespace svrif;

namespace {

using namespace vcmgr::shape;

// Fills the caller's voice list from a reply: the language through copyText, the count, and the
// whole voices array byte for byte. Callers receive into a zeroed local first, so the caller's
// struct is written only here.
void copyVoiceInfo(TtsVoiceInfo* to, const TtsVoiceInfo& from) {
    copyText(to->language, from.language);
    to->count = from.count;
    std::memcpy(to->voices, from.voices, sizeof from.voices);
}

// How often TtsInitialize starts over after the local server it met ended.
constexpr int kServerRestarts = 5;

// One text per row of TtsGetIdentity's output, in row order, with TTS_IDENTITY_FIELDS rows.
constexpr const char* kIdentity[TTS_IDENTITY_FIELDS] = {
    "Halvorsen & Tide Speech Products", "H&T Vocantra SDK V1.00", "TTS Engine",
    "Copyright Halvorsen & Tide", "1.00"};

// The unsupported exports: -43 always, left as the last error only when
// connected. Their further arguments are not read.
int32_t unsupported(int32_t instance) {
    // The lambda never returns normally. fail throws the code, and run turns it into the export's
    // return value.
    return run(instance, Report::Yes, []() -> int32_t { fail(TTS_ERR_NOT_SUPPORTED); });
}

}  // namespace

extern "C" {

// ---- lifecycle -----------------------------------------------------------

int32_t TtsInitialize(int32_t* instance, int32_t clientValue, TtsSysInfo* info) {
    // A function-local mutex serialises every TtsInitialize of the process, retries included.
    // Connect, channel opening and instance reservation therefore never interleave between
    // threads.
    static std::mutex initLock;
    std::lock_guard<std::mutex> g(initLock);
    // One full attempt, which the retry loop below may run again. So every failure after
    // reserveInstance must hand the reservation back before leaving.
    auto once = [&]() -> int32_t {
        needPointer(instance);
        needPointer(info);
        // A connect failure is returned as it is, before anything is reserved or opened.
        if (int32_t rc = vcmgr::serverConnect(); rc != 0) return rc;
        vcmgr::setConnected();
        if (!vcmgr::OpenChannelObjects()) return TTS_ERR_INTERNAL;
        // The machine's instance is reserved before the server is asked, so
        // two processes never pass the limit together.
        if (int32_t rc = vcmgr::reserveInstance(); rc != 0) return rc;
        vcrpc::ContextHandle ctx;
        int32_t id = 0;
        int32_t r;
        try {
            r = rpc<TtsServInitialize>(&ctx, &id, clientValue, info);
        } catch (...) {
            vcmgr::releaseInstance();
            throw;
        }
        // A refusal by the server returns the reservation the same way.
        if (r != 0) {
            vcmgr::releaseInstance();
            return r;
        }
        // storeContext keeps the handle for this process's later TtsUninitialize. An id whose
        // handle cannot be kept could never be closed from here.
        if (ctx.null() || !vcmgr::storeContext(id, ctx)) {
            // An instance we cannot keep is closed again at once.
            if (!ctx.null()) rpc<TtsServUninitialize>(&ctx);
            vcmgr::releaseInstance();
            return TTS_ERR_INTERNAL;
        }
        *instance = id;
        // The engine count reported here is what TtsSelectEngine's range check reads later.
        vcmgr::setSharedEngineCount(info->engineCount);
        return 0;
    };
    // Instance 0 with Report::No, since there is no instance yet to store an error against.
    int32_t r = run(0, Report::No, once);
    // A local server met in its shutdown (its last instance just closed)
    // drops the call; once it has gone, the next try starts a new one. With
    // many clients coming and going that can happen more than once.
    for (int tries = 0; tries < kServerRestarts && r == TTS_ERR_NO_SERVER && instance && info &&
                        vcmgr::localMode() && !vcmgr::connectFailedForGood() && vcmgr::ownInstanceCount() == 0 &&
                        vcmgr::awaitLocalServerGone();
         ++tries)
        r = run(0, Report::No, once);
    // This gets the final outcome only, after all retries.
    vcmgr::sayBindFailure(r != 0);
    return r;
}

int32_t TtsUninitialize(int32_t instance) {
    // Returns not initialized before the instance is looked at, when there is no connection.
    if (!connected()) return TTS_ERR_NOT_INITIALIZED;
    // With no instance in this process and none on the machine, there is nothing to close.
    if (vcmgr::ownInstanceCount() == 0 && vcmgr::machineInstanceCount() == 0) return TTS_ERR_NOT_INITIALIZED;
    // From an event's handler no speak thread can be waited for: the
    // instance closes only once its speech has ended.
    if (vcmgr::MustNotWaitFor(instance) && vcmgr::SpeechRunning(instance)) return TTS_ERR_NOT_IN_STATUS;
    // Speech still running goes first: the instance can then close, and no
    // speak thread of it is left to outlive the library.
    vcmgr::EndSpeechOf(instance);
    // Only the process that opened an instance holds its context handle.
    vcrpc::ContextHandle ctx;
    // claimContext takes the handle out of this process's store. An instance it does not hold gets
    // TTS_ERR_BAD_INSTANCE without reaching the server.
    if (!vcmgr::claimContext(instance, &ctx)) return TTS_ERR_BAD_INSTANCE;
    int32_t r = run(instance, Report::Yes, [&]() -> int32_t {
        // The number given to gate is this export's ordinal in the table below: 40 is
        // TtsUninitialize. The same holds for the other gated exports.
        gate(instance, 40, TTS_ERR_NOT_IN_STATUS);
        return rpc<TtsServUninitialize>(&ctx);
    });
    // Any other failure puts the handle back, so a later TtsUninitialize can try again.
    // TTS_ERR_BAD_INSTANCE falls through to the cleanup, and that code is still returned.
    if (r != 0 && r != TTS_ERR_BAD_INSTANCE) {
        vcmgr::returnContext(instance, ctx);
        return r;
    }
    // An instance the server no longer has is forgotten here too, or its id
    // could never be taken again by this process.
    vcmgr::forgetContext(instance);
    // Cleanup runs in this order: leftover markers, the machine reservation, the channel objects
    // with the process's last instance, then the local server.
    vcmgr::dropPendingMarkers(instance);
    vcmgr::releaseInstance();
    if (vcmgr::ownInstanceCount() == 0) vcmgr::CloseChannelObjects();
    // The process lets the server go with its own last instance.
    if (vcmgr::ownInstanceCount() == 0 && vcmgr::localMode()) vcmgr::serverDisconnect();
    return r;
}

int32_t TtsGetInstanceStatus(int32_t instance) {
    // Gives -1 rather than an error code when not connected. Report::No keeps a status query from
    // changing the last error.
    if (!connected()) return -1;
    return run(instance, Report::No, [&] { return rpc<TtsServGetInstanceStatus>(instance); });
}

// Always 1; neither argument is read.
int32_t TtsGetChannelStatus(int32_t, int32_t) { return 1; }

// ---- information -----------------------------------------------------------

int32_t TtsGetIdentity(char (*identity)[TTS_IDENTITY_TEXT]) {
    if (!identity) return TTS_ERR_BAD_ARGUMENT;
    for (int i = 0; i < TTS_IDENTITY_FIELDS; ++i) {
        // Each row is zeroed and then filled with at most TTS_IDENTITY_TEXT-1 characters. A longer
        // text is cut short, and every row still ends in a NUL.
        std::memset(identity[i], 0, TTS_IDENTITY_TEXT);
        std::strncpy(identity[i], kIdentity[i], TTS_IDENTITY_TEXT - 1);
    }
    return 0;
}

int32_t TtsInitGetSysInfo(TtsSysInfo* info) {
    // Needs no instance: it runs under instance 0, and errors are not stored.
    return run(0, Report::No, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServInitGetSysInfo>(info);
    });
}

int32_t TtsGetSysInfo(int32_t instance, TtsSysInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetSysInfo>(instance, info);
    });
}

int32_t TtsGetAppInfo(int32_t instance, TtsAppInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        // The reply lands in a zeroed local, and the caller's struct is overwritten only when the
        // server returned 0.
        TtsAppInfo local{};
        int32_t r = rpc<TtsServGetAppInfo>(instance, &local);
        if (r == 0) *info = local;
        return r;
    });
}

int32_t TtsGetEngineInfo(int32_t instance, int32_t engine, TtsEngineInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetEngineInfo>(instance, engine, info);
    });
}

int32_t TtsGetCurrentEngineInfo(int32_t instance, TtsEngineInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetCurrentEngineInfo>(instance, info);
    });
}

int32_t TtsGetVoiceInfo(int32_t instance, TtsVoiceInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        TtsVoiceInfo local{};
        int32_t r = rpc<TtsServGetVoiceInfo>(instance, &local);
        // Only a successful reply is copied out; on failure the caller's struct is left as it was.
        if (r == 0) copyVoiceInfo(info, local);
        return r;
    });
}

// Takes an engine rather than an instance, so it runs under instance 0 with no last error kept.
int32_t TtsGetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info) {
    return run(0, Report::No, [&] {
        needPointer(info);
        needConnection();
        TtsVoiceInfo local{};
        raised(rpc<TtsServGetVoiceInfoEx>(engine, &local));
        copyVoiceInfo(info, local);
        return 0;
    });
}

int32_t TtsGetCurrentVoiceInfo(int32_t instance, TtsVoiceEntry* voice) {
    return run(instance, Report::Yes, [&] {
        needPointer(voice);
        needConnection();
        TtsVoiceEntry local{};
        int32_t r;
        // The catch copies out whatever the local holds before rethrowing. So after the pointer
        // and connection checks, the caller's entry is written on every path.
        try {
            r = rpc<TtsServGetCurrentVoiceInfo>(instance, &local);
        } catch (...) {
            *voice = local;
            throw;
        }
        // Also after a failure: the caller gets what the call left.
        *voice = local;
        return r;
    });
}

int32_t TtsGetCurrentVoiceUuid(int32_t instance, char* uuid) {
    return run(instance, Report::Yes, [&] {
        needPointer(uuid);
        needConnection();
        // The zeroed, fixed-size local gives copyText a terminated text even if the server wrote
        // nothing into it.
        char local[TTS_VOICE_UUID_TEXT] = {};
        raised(rpc<TtsServGetCurrentVoiceUuid>(instance, local));
        copyText(uuid, local);
        return 0;
    });
}

int32_t TtsGetVoiceUuid(int32_t engine, int32_t voice, const char* language, char* uuid) {
    // A lookup by engine, voice and language needs no instance, so nothing is stored as a last
    // error.
    return run(0, Report::No, [&] {
        needPointer(language);
        needPointer(uuid);
        needConnection();
        char local[TTS_VOICE_UUID_TEXT] = {};
        raised(rpc<TtsServGetVoiceUuid>(engine, voice, language, local));
        copyText(uuid, local);
        return 0;
    });
}

int32_t TtsGetCtxModeInfoEx(int32_t instance, int32_t engine, TtsCtxModeInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetCtxModeInfoEx>(instance, engine, info);
    });
}

int32_t TtsGetCurrentCtxModeInfo(int32_t instance, TtsCtxModeEntry* entry) {
    return run(instance, Report::Yes, [&] {
        needPointer(entry);
        needConnection();
        return rpc<TtsServGetCurrentCtxModeInfo>(instance, entry);
    });
}

int32_t TtsGetLastErrMsg(int32_t instance, TtsErrInfo* info) {
    return run(instance, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetLastErrMsg>(instance, info);
    });
}

int32_t TtsGetAboutText(int32_t instance, char* text) {
    return run(instance, Report::Yes, [&] {
        needPointer(text);
        needConnection();
        // Same pattern as the UUID exports: the server writes into a zeroed local of
        // TTS_ABOUT_TEXT bytes, which copyText then copies out.
        char local[TTS_ABOUT_TEXT] = {};
        raised(rpc<TtsServGetAboutText>(instance, local));
        copyText(text, local);
        return 0;
    });
}

int32_t TtsGetVisual(int32_t instance, int16_t frame, void* visual) {
    return run(instance, Report::Yes, [&] {
        needPointer(visual);
        needConnection();
        // The caller's buffer is passed on as 16-bit values, as the server call takes it.
        return rpc<TtsServGetVisual>(instance, frame, static_cast<int16_t*>(visual));
    });
}

// ---- selection and settings --------------------------------------------------

int32_t TtsSelectEngine(int32_t instance, int32_t engine, int32_t flag) {
    return run(instance, Report::Yes, [&] {
        // A negative index is the server's to refuse.
        if (engine == 0 || engine > vcmgr::sharedEngineCount()) fail(TTS_ERR_BAD_ENGINE);
        needConnection();
        gate(instance, 30, TTS_ERR_NOT_IN_STATUS);
        return rpc<TtsServSelectEngine>(instance, engine, flag);
    });
}

int32_t TtsSelectVoice(int32_t instance, int32_t voice) {
    return run(instance, Report::Yes, [&] {
        needConnection();
        gate(instance, 31, TTS_ERR_NOT_IN_STATUS);
        return rpc<TtsServSelectVoice>(instance, voice);
    });
}

int32_t TtsSelectCtxModeEx(int32_t instance, int32_t context) {
    return run(instance, Report::Yes, [&] {
        needConnection();
        gate(instance, 29, TTS_ERR_NOT_IN_STATUS);
        return raised(rpc<TtsServSelectCtxModeEx>(instance, context));
    });
}

int32_t TtsSetFreq(int32_t instance, int32_t frequency) {
    return run(instance, Report::Yes, [&] {
        needConnection();
        gate(instance, 33, TTS_ERR_NOT_IN_STATUS);
        return rpc<TtsServSetFreq>(instance, frequency);
    });
}

int32_t TtsGetFreq(int32_t instance, int32_t* frequency) {
    return run(instance, Report::Yes, [&] {
        needPointer(frequency);
        needConnection();
        return rpc<TtsServGetFreq>(instance, frequency);
    });
}

int32_t TtsSetSpeechMode(int32_t instance, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                         int32_t pitch, int32_t silence, int32_t readMode) {
    // Unlike most setters, a failure here is not stored as the instance's last error.
    return run(instance, Report::No, [&] {
        needConnection();
        return rpc<TtsServSetSpeechMode>(instance, reset, volume, speaker, speed, pitch, silence, readMode);
    });
}

int32_t TtsGetSpeechMode(int32_t instance, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                         int32_t* silence, int32_t* readMode) {
    return run(instance, Report::Yes, [&] {
        needPointer(volume);
        needPointer(speaker);
        needPointer(speed);
        needPointer(pitch);
        needPointer(silence);
        needPointer(readMode);
        needConnection();
        return rpc<TtsServGetSpeechMode>(instance, volume, speaker, speed, pitch, silence, readMode);
    });
}

int32_t TtsSetVoiceMode(int32_t instance, TtsVoiceMode* mode) {
    return run(instance, Report::Yes, [&] {
        needPointer(mode);
        needConnection();
        return rpc<TtsServSetVoiceMode>(instance, *mode);
    });
}

int32_t TtsGetVoiceMode(int32_t instance, TtsVoiceMode* mode) {
    return run(instance, Report::Yes, [&] {
        needPointer(mode);
        needConnection();
        return rpc<TtsServGetVoiceMode>(instance, mode);
    });
}

int32_t TtsSetSystemMode(int32_t instance, int32_t flags) {
    return run(instance, Report::Yes, [&] {
        needConnection();
        gate(instance, 36, TTS_ERR_NOT_IN_STATUS);
        return rpc<TtsServSetSystemMode>(instance, flags);
    });
}

int32_t TtsSetCmdSymbol(int32_t instance, int32_t symbol) {
    return run(instance, Report::No, [&] {
        // Only the upper bound is checked: 128 gets TTS_ERR_OUT_OF_RANGE, while a negative symbol
        // goes on to the server.
        if (symbol > 127) fail(TTS_ERR_OUT_OF_RANGE);
        needConnection();
        return rpc<TtsServSetCmdSymbol>(instance, symbol);
    });
}

int32_t TtsEnableNotify(int32_t instance, int32_t eventMask, int32_t window) {
    return run(instance, Report::No, [&] {
        needConnection();
        return rpc<TtsServEnableNotify>(instance, eventMask, window);
    });
}

int32_t TtsSetCallback(int32_t instance, int32_t eventMask, TtsCallbackProc callback) {
    return run(instance, Report::No, [&] {
        needConnection();
        // The server keeps a token of ours, never an address.
        return rpc<TtsServSetCallback>(instance, eventMask, vcmgr::callbackToken(callback));
    });
}

// ---- not supported -----------------------------------------------------------

int32_t TtsGetMrkMode(int32_t instance, int32_t) { return unsupported(instance); }
// Each of these has an ordinal in the table below, so binders find it, but none of them reads its
// other arguments.
int32_t TtsSetMrkMode(int32_t instance, int32_t) { return unsupported(instance); }
int32_t TtsSelectCtxMode(int32_t instance, int32_t, int32_t) { return unsupported(instance); }
int32_t TtsSetSpeedUpMode(int32_t instance, int32_t, int32_t) { return unsupported(instance); }
int32_t TtsGetCtxData(int32_t instance, int32_t, int32_t, int32_t) { return unsupported(instance); }
int32_t TtsGetCtxModeInfo(int32_t instance, int32_t) { return unsupported(instance); }
int32_t TtsEnableCtxMode(int32_t instance, int32_t, int32_t) { return unsupported(instance); }
int32_t TtsDisableCtxMode(int32_t instance, int32_t, int32_t) { return unsupported(instance); }

// ---- moveable memory ---------------------------------------------------------

int32_t VcGlobalAlloc(uint32_t bytes) { return plat::globalAlloc(bytes); }
// Returns the platform's pointer for the handle as it is.
void* VcGlobalLock(int32_t handle) { return plat::globalLock(handle); }
int32_t VcGlobalUnlock(int32_t handle) { return plat::globalUnlock(handle); }
// The platform's success flag becomes 1 or 0 for the C interface.
int32_t VcGlobalFree(int32_t handle) { return plat::globalFree(handle) ? 1 : 0; }
uint32_t VcGlobalSize(int32_t handle) { return plat::globalSize(handle); }

}  // extern "C"

// The ordinals applications and the engine module bind.
VC_MODULE_EXPORTS(
    {1, "TtsAddUsrDictEntry", (void*)&TtsAddUsrDictEntry}, {2, "TtsAppendText", (void*)&TtsAppendText},
    {3, "TtsDeleteUsrDictEntry", (void*)&TtsDeleteUsrDictEntry}, {4, "TtsEnableNotify", (void*)&TtsEnableNotify},
    {5, "TtsEnableUsrDict", (void*)&TtsEnableUsrDict}, {6, "TtsGenUsrDict", (void*)&TtsGenUsrDict},
    {7, "TtsGenNextPcmBuf", (void*)&TtsGenNextPcmBuf}, {8, "TtsGenPcmBuf", (void*)&TtsGenPcmBuf},
    {9, "TtsGenPcmBufEx", (void*)&TtsGenPcmBufEx}, {10, "TtsGenPcmFile", (void*)&TtsGenPcmFile},
    {11, "TtsGetAppInfo", (void*)&TtsGetAppInfo}, {12, "TtsGetChannelStatus", (void*)&TtsGetChannelStatus},
    {13, "TtsGetCtxModeInfoEx", (void*)&TtsGetCtxModeInfoEx}, {14, "TtsGetEngineInfo", (void*)&TtsGetEngineInfo},
    {15, "TtsGetFreq", (void*)&TtsGetFreq}, {16, "TtsGetIdentity", (void*)&TtsGetIdentity},
    {17, "TtsGetLastErrMsg", (void*)&TtsGetLastErrMsg}, {18, "TtsGetSpeechMode", (void*)&TtsGetSpeechMode},
    {19, "TtsGetUsrDictEntry", (void*)&TtsGetUsrDictEntry}, {20, "TtsGetUsrDictInfo", (void*)&TtsGetUsrDictInfo},
    {21, "TtsGetVoiceInfo", (void*)&TtsGetVoiceInfo}, {22, "TtsInitialize", (void*)&TtsInitialize},
    {23, "TtsLoadUsrDict", (void*)&TtsLoadUsrDict}, {24, "TtsPauseSpeech", (void*)&TtsPauseSpeech},
    {25, "TtsPauseSpeechEx", (void*)&TtsPauseSpeechEx}, {26, "TtsResumeSpeech", (void*)&TtsResumeSpeech},
    {27, "TtsResumeSpeechEx", (void*)&TtsResumeSpeechEx}, {28, "TtsSaveUsrDict", (void*)&TtsSaveUsrDict},
    {29, "TtsSelectCtxModeEx", (void*)&TtsSelectCtxModeEx}, {30, "TtsSelectEngine", (void*)&TtsSelectEngine},
    {31, "TtsSelectVoice", (void*)&TtsSelectVoice}, {32, "TtsSetCallback", (void*)&TtsSetCallback},
    {33, "TtsSetFreq", (void*)&TtsSetFreq}, {34, "TtsSetSpeechMode", (void*)&TtsSetSpeechMode},
    {35, "TtsSetCmdSymbol", (void*)&TtsSetCmdSymbol}, {36, "TtsSetSystemMode", (void*)&TtsSetSystemMode},
    {37, "TtsSpeakText", (void*)&TtsSpeakText}, {38, "TtsStopSpeech", (void*)&TtsStopSpeech},
    {39, "TtsStopSpeechEx", (void*)&TtsStopSpeechEx}, {40, "TtsUninitialize", (void*)&TtsUninitialize},
    {41, "TtsUnloadAllUsrDict", (void*)&TtsUnloadAllUsrDict}, {42, "TtsUnloadUsrDict", (void*)&TtsUnloadUsrDict},
    {43, "TtsUpdateUsrDictEntry", (void*)&TtsUpdateUsrDictEntry},
    {44, "TtsGenPhonString", (void*)&TtsGenPhonString},
    {45, "TtsGetCurrentCtxModeInfo", (void*)&TtsGetCurrentCtxModeInfo},
    {46, "TtsGetCurrentEngineInfo", (void*)&TtsGetCurrentEngineInfo},
    {47, "TtsGetCurrentVoiceInfo", (void*)&TtsGetCurrentVoiceInfo},
    {48, "TtsGetCurrentVoiceUuid", (void*)&TtsGetCurrentVoiceUuid},
    {49, "TtsGetUsrDictList", (void*)&TtsGetUsrDictList}, {50, "TtsGetVoiceMode", (void*)&TtsGetVoiceMode},
    {51, "TtsGetVoiceUuid", (void*)&TtsGetVoiceUuid}, {52, "TtsGetVisual", (void*)&TtsGetVisual},
    {53, "TtsGetVoiceInfoEx", (void*)&TtsGetVoiceInfoEx}, {54, "TtsInitGetSysInfo", (void*)&TtsInitGetSysInfo},
    {55, "TtsSetVoiceMode", (void*)&TtsSetVoiceMode}, {56, "TtsGetSysInfo", (void*)&TtsGetSysInfo},
    {57, "TtsGetAboutText", (void*)&TtsGetAboutText}, {59, "TtsGetMrkRecords", (void*)&TtsGetMrkRecords},
    {60, "TtsConvString", (void*)&TtsConvString}, {61, "TtsSpeakPhonString", (void*)&TtsSpeakPhonString},
    {62, "TtsLoadRuleTable", (void*)&TtsLoadRuleTable}, {63, "TtsUnloadRuleTable", (void*)&TtsUnloadRuleTable},
    {64, "TtsUnloadAllRuleTables", (void*)&TtsUnloadAllRuleTables}, {65, "TtsGetLanguage", (void*)&TtsGetLanguage},
    {66, "TtsGetMrkMode", (void*)&TtsGetMrkMode}, {67, "TtsSelectCtxMode", (void*)&TtsSelectCtxMode},
    {68, "TtsSetMrkMode", (void*)&TtsSetMrkMode}, {69, "TtsSetSpeedUpMode", (void*)&TtsSetSpeedUpMode},
    {70, "TtsGetCtxData", (void*)&TtsGetCtxData}, {71, "TtsGetCtxModeInfo", (void*)&TtsGetCtxModeInfo},
    {72, "TtsEnableCtxMode", (void*)&TtsEnableCtxMode}, {73, "TtsDisableCtxMode", (void*)&TtsDisableCtxMode},
    {74, "TtsGetIPASymbol", (void*)&TtsGetIPASymbol}, {75, "TtsConvHTP2IPA", (void*)&TtsConvHTP2IPA},
    {76, "TtsConvIPA2HTP", (void*)&TtsConvIPA2HTP}, {77, "TtsConvHT2HTP", (void*)&TtsConvHT2HTP},
    {78, "TtsSpeakTextEx", (void*)&TtsSpeakTextEx}, {79, "TtsGetInstanceStatus", (void*)&TtsGetInstanceStatus},
    {101, "VcGlobalAlloc", (void*)&VcGlobalAlloc}, {102, "VcGlobalLock", (void*)&VcGlobalLock},
    {103, "VcGlobalUnlock", (void*)&VcGlobalUnlock}, {104, "VcGlobalFree", (void*)&VcGlobalFree},
    {105, "VcGlobalSize", (void*)&VcGlobalSize}, {111, "VcCreateWindow", (void*)&VcCreateWindow},
    {112, "VcDestroyWindow", (void*)&VcDestroyWindow}, {113, "VcPeekMessage", (void*)&VcPeekMessage},
    {114, "VcGetMessage", (void*)&VcGetMessage}, {115, "VcDispatchMessage", (void*)&VcDispatchMessage},
    {116, "VcPostMessage", (void*)&VcPostMessage}, {117, "VcSendMessage", (void*)&VcSendMessage})
