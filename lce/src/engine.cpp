// The exported table of a language control engine. Built once per language:
// LCE_LANGUAGE names the language table (kLceLanguageENU, ...).
//
// Every export runs in the same frame: guarded pointers first, then value
// checks, then the instance; all of it under one module-wide lock, because
// the host calls an engine from several threads and the instances share the
// module table, the dictionary client and the grapheme-to-phoneme table.
// Making PCM touches only the instance and its own voice-font handle, so it
// shares the module lock with the PCM of other instances and holds only its
// instance's lock.
#include "lce/engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "common/selfreg.h"
#include "lce/dict_commands.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"
#include "lce/module_exports.h"
#include "lce/modules.h"

#ifndef LCE_LANGUAGE
// A build that does not define LCE_LANGUAGE gets the US English table.
#define LCE_LANGUAGE kLceLanguageENU
#endif

using namespace lce;

namespace {

const SdkLibLanguage& language() { return LCE_LANGUAGE; }

// frame takes this lock exclusively. instanceFrame and frontFrame take it shared, so they run
// alongside each other but never alongside a frame.
std::shared_mutex g_lock;
// One lock per handle slot, taken by the shared frames so two calls on one instance never overlap.
std::mutex g_instanceLocks[kLceMaxInstances];
// Lets only one frontFrame run at a time across all instances.
std::mutex g_frontLock;
// Set by passInfo and cleared by tearDown. While it is false, findInstance reports every handle as
// absent.
bool g_initialised = false;
// The last configuration taken, so that an engine torn down with its last
// instance can be set up again by the next creation.
TtsPassInfo g_config{};
// createInstance can set the engine up again only after a configuration has been stored here.
bool g_haveConfig = false;

// Bounds the number of pump rounds that getTtsUnit makes for one call.
constexpr int32_t kMaxUnitRounds = 102;
// Written into a voice mode's variantMark when selectVoiceFont picks a variant index.
constexpr int32_t kVariantMark = 0x7FFE0000;

// Turns a thrown int32_t into the return code and any other exception into kLceRefused, so no
// exception leaves an export.
template <class F>
int32_t guarded(F&& body) {
    try {
        return body();
    } catch (int32_t code) {
        return code;
    } catch (...) {
        return kLceRefused;
    }
}

template <class F>
int32_t frame(F&& body) {
    // Each exclusive call sets the language table again before its body runs.
    std::unique_lock<std::shared_mutex> guard(g_lock);
    SdkLibSetLanguage(&LCE_LANGUAGE);
    return guarded(body);
}

// For work on one instance's own state only: the language was set by the
// frame that created the instance, and nothing shared changes meanwhile.
template <class F>
int32_t instanceFrame(int32_t handle, F&& body) {
    // A handle outside 0..kLceMaxInstances-1 takes no instance lock; findInstance then rejects it
    // with kLceBadHandle.
    std::shared_lock<std::shared_mutex> shared(g_lock);
    std::unique_lock<std::mutex> own;
    if (handle >= 0 && handle < kLceMaxInstances) own = std::unique_lock<std::mutex>(g_instanceLocks[handle]);
    return guarded(body);
}

// For the steps of an instance's text that also use what the instances
// share (the preprocessor and transcriber modules, the dictionaries): one
// such step at a time, while other instances make their samples, which
// touch their own state alone.
template <class F>
int32_t frontFrame(int32_t handle, F&& body) {
    // Locks are taken in the order shared, front, instance, the same order instanceFrame uses for
    // its two, so the frames cannot wait on each other in a cycle.
    std::shared_lock<std::shared_mutex> shared(g_lock);
    std::lock_guard<std::mutex> front(g_frontLock);
    std::unique_lock<std::mutex> own;
    if (handle >= 0 && handle < kLceMaxInstances) own = std::unique_lock<std::mutex>(g_instanceLocks[handle]);
    return guarded(body);
}

// Finds the instance of a handle: -22 before set-up or for an empty slot,
// -14 for a handle outside 0..63.
int32_t findInstance(int32_t handle, CLceInstance** out) {
    *out = nullptr;
    if (!g_initialised) return kLceNoInstance;
    if (handle < 0 || handle >= kLceMaxInstances) return kLceBadHandle;
    if (!LceFindInstance(handle, out) || !(*out)->core) return kLceNoInstance;
    return 0;
}

template <size_t N>
void putText(char (&field)[N], const char* text) {
    // The field is zeroed first and at most N - 1 bytes are copied, so it always ends in a
    // terminator and long text is cut short.
    memset(field, 0, N);
    strncpy(field, text, N - 1);
}

int32_t voiceSlot(int32_t index) {
    if (index < 0) return -1;
    // With voice variants, indexes 2 and up share slot 2, so index 7 uses slot 2; otherwise the
    // index is the slot. A negative index gives -1.
    return language().voiceVariants && index > 1 ? 2 : index;
}

// ---- set-up and teardown ----

int32_t passInfo(const TtsPassInfo* info) {
    // Once set up, later calls return 0 and leave the stored configuration as it is.
    if (g_initialised) return 0;
    // Counts outside 0..kLceModuleSlots are refused before anything is stored.
    if (info->vfCount < 0 || info->vfCount > kLceModuleSlots || info->ppCount < 0 ||
        info->ppCount > kLceModuleSlots)
        return kLceBadHandle;
    // createInstance passes g_config itself when it sets the engine up again; copying it onto
    // itself is skipped.
    if (&g_config != info) {
        g_config = *info;
        g_haveConfig = true;
    }
    LceGetModules();
    LceStorePassInfo(&g_config);
    // A dictionary open failure leaves g_initialised false, so the next call tries the whole
    // set-up again.
    if (int32_t r = LceDictOpen(); r != 0) return r;
    LceDictSetCurrentEngine(-1);
    g_initialised = true;
    return 0;
}

// Releases what the instance holds and deletes it; the slot is freed too.
int32_t dropInstance(int32_t handle, CLceInstance* inst) {
    // The core goes first, then the voice-font, preprocessor and grapheme-to-phoneme references. A
    // negative index or a false holdsG2p means there is nothing of that kind to release.
    int32_t r = 0;
    if (inst->core) r = SdkLibDestroy(inst->core);
    inst->core = nullptr;
    if (inst->voiceIndex >= 0) LceReleaseVoiceFont(voiceSlot(inst->voiceIndex));
    if (inst->ppIndex >= 0) LceReleasePp(inst->ppIndex);
    if (inst->holdsG2p) LceReleaseG2p();
    if (handle >= 0) LceFreeInstanceSlot(handle);
    delete inst;
    return r;
}

void tearDown() {
    LceFreeModules();
    LceDictClose();
    // Cleared, so that the next set-up or creation starts the engine afresh.
    g_initialised = false;
}

// True when any instance slot holds an instance.
bool anyInstance() {
    CLceModules* t = LceGetModules();
    return std::any_of(std::begin(t->instances), std::end(t->instances), [](CLceInstance* i) { return i; });
}

// ---- selection ----

int32_t selectVoiceFont(CLceInstance* inst, int32_t index) {
    // With variants the index runs from 0 to 12, otherwise from 0 to 19.
    const int32_t top = language().voiceVariants ? 12 : 19;
    if (index < 0 || index > top) return kLceBadVoice;
    // Selecting the index already in use does nothing, so the slot's reference count is not raised
    // twice.
    if (index == inst->voiceIndex) return 0;
    const int32_t slot = voiceSlot(index);
    VfFuncTable vf{};
    // The new slot is acquired before binding, so a failed bind releases just that reference and
    // keeps the current voice.
    if (int32_t r = LceAcquireVoiceFont(slot, &vf); r != 0) return r;
    if (SdkLibBindVoiceFont(inst->core, &vf) != 0) {
        LceReleaseVoiceFont(slot);
        return kLceRefused;
    }
    // Variant indexes from 2 upward share one voice-font slot and are told apart by the voice
    // mode: index 5 sets variant 4.
    if (language().voiceVariants && index >= 2) {
        TtsVoiceMode mode{};
        mode.variantMark = kVariantMark;
        mode.variant = index - 1;
        if (SdkLibSetVoiceMode(inst->core, &mode) != 0) {
            // The new voice font stays bound; the slot's reference must go
            // with whichever index the instance keeps, so drop the old one.
            LceReleaseVoiceFont(voiceSlot(inst->voiceIndex));
            inst->voiceIndex = index;
            return kLceRefused;
        }
    }
    // The old reference is released only after the new voice is in place. When no voice was
    // selected before, voiceSlot passes -1.
    LceReleaseVoiceFont(voiceSlot(inst->voiceIndex));
    inst->voiceIndex = index;
    return 0;
}

// Follows the voice-font pattern: acquire the new slot and open it, then release the old one.
// Reselecting the current index still reopens the preprocessor.
int32_t selectPp(CLceInstance* inst, int32_t index) {
    if (index < 0 || index >= kLceModuleSlots) return kLceBadPp;
    TppFuncTable tpp{};
    if (LceAcquirePp(index, &tpp) != 0) return kLceRefused;
    if (SdkLibOpenTpp(inst->core, &tpp) != 0) {
        LceReleasePp(index);
        return kLceRefused;
    }
    if (inst->ppIndex >= 0) LceReleasePp(inst->ppIndex);
    inst->ppIndex = index;
    return 0;
}

int32_t createInstance(int32_t* handle, int32_t a, int32_t b) {
    *handle = -1;
    // An engine torn down with its last instance is set up again here from the stored
    // configuration.
    if (!g_initialised && g_haveConfig)
        if (int32_t r = passInfo(&g_config); r != 0) return r;
    auto* inst = new (std::nothrow) CLceInstance;
    if (!inst) return kLceNoMemory;
    int32_t slot = -1;
    // The slot is taken before anything else, so dropInstance can free it on any later failure.
    if (!LceAllocInstanceSlot(&slot, inst)) {
        delete inst;
        return kLceNoSlot;
    }
    inst->dictEngineA = a;
    inst->dictEngineB = b;
    int32_t r = LceLoadG2p(b);
    if (r == 0) {
        // holdsG2p is set only after a successful load, so dropInstance releases only a table that
        // was loaded.
        inst->holdsG2p = true;
        r = SdkLibCreate(&inst->core, nullptr, nullptr);
    }
    if (r == 0) r = selectVoiceFont(inst, 0);
    if (r == 0) r = selectPp(inst, 0);
    if (r != 0) {
        dropInstance(slot, inst);
        return r;
    }
    // The dictionary engine of the newest instance becomes current; getTtsUnit sets its own before
    // each use.
    LceDictSetCurrentEngine(b);
    *handle = slot;
    return 0;
}

int32_t deleteInstance(int32_t handle) {
    // -1, the handle a failed creation returns, is accepted and ignored.
    if (handle == -1) return 0;
    CLceInstance* inst;
    if (int32_t r = findInstance(handle, &inst); r != 0) return r;
    const int32_t r = dropInstance(handle, inst);
    // Deleting the last instance tears the engine down; the next creation sets it up again from
    // g_config.
    if (!anyInstance()) tearDown();
    return r;
}

// Unlike dropInstance, this does not release each module reference, because tearDown frees the
// whole module table afterwards.
int32_t unInit() {
    if (CLceModules* t = LceGetModules()) {
        for (int32_t i = 0; i < kLceMaxInstances; ++i)
            if (CLceInstance* inst = t->instances[i]) {
                // The modules go with the table; only the cores need closing.
                if (inst->core) SdkLibDestroy(inst->core);
                LceFreeInstanceSlot(i);
                delete inst;
            }
    }
    tearDown();
    return 0;
}

// ---- units ----

int32_t unitEnd(SdkLibInst* core) {
    int32_t pos = 0, len = 0;
    if (SdkLibGetUnitInfo(core, nullptr, &pos, &len, nullptr) != 0) return 0;
    return pos + len;
}

// The text asked for the preprocessor of a name: switch when it can be
// opened, else keep the one in use.
void switchPp(CLceInstance* inst) {
    char* name = nullptr;
    if (SdkLibGetUnitInfo(inst->core, nullptr, nullptr, nullptr, &name) != 0 || !name) return;
    int32_t found = -1;
    TppFuncTable tpp{};
    if (LceFindPp(name, inst->ppIndex, &found, &tpp) != 0) return;
    if (SdkLibOpenTpp(inst->core, &tpp) != 0) {
        LceReleasePp(found);
        return;
    }
    if (inst->ppIndex >= 0) LceReleasePp(inst->ppIndex);
    inst->ppIndex = found;
}

// Type 1 queues new text, type 2 queues more, and type 3 queues nothing and drains what is left.
// length holds the text length on entry and, on return, the end offset of the unit read.
int32_t getTtsUnit(CLceInstance* inst, const char* text, int32_t type, int32_t* length) {
    SdkLibInst* core = inst->core;
    LceDictSetCurrentEngine(inst->dictEngineB);
    SdkLibSetHeuristics(core, 10300, 0);
    if (*length > 0 && type != 3) {
        // The queue takes the length as given, so the caller's buffer is
        // never written to.
        const int32_t r = SdkLibQueueText(core, text, *length, type == 1 ? kQueueNew : kQueueMore);
        if (r != 0) return r;
    }
    *length = 0;
    // Rounds go on until a unit reports a nonzero end or kMaxUnitRounds is reached, so units that
    // consume no text are passed over.
    for (int32_t round = 0; round < kMaxUnitRounds && *length == 0; ++round) {
        int32_t r = SdkLibPumpTppMessage(core);
        if (r == kPumpNoMoreInput) return kPumpNoMoreInput;
        // For types 1 and 2 the caller is asked for more text. For type 3, or on -1, the end of
        // the queue is marked and the pump runs once more.
        if (r == kPumpMoreInput && type != 3) return kPumpMoreInput;
        if (r == -1 || r == kPumpMoreInput) {
            SdkLibQueueText(core, "", 0, kQueueEnd);
            r = SdkLibPumpTppMessage(core);
        }
        // The end of the switch unit is reported before the preprocessor changes, so the caller
        // resumes after that text.
        if (r == kPumpSwitchTpp) {
            *length = unitEnd(core);
            switchPp(inst);
            return kPumpSwitchTpp;
        }
        // A message the preprocessor failed to build is reported, never
        // passed over as if no unit had consumed text.
        if (r < 0) return r;
        *length = unitEnd(core);
    }
    return 0;
}

// ---- code conversion ----

// Converts into a buffer of the converter's own size and hands the caller at
// most `room` elements: a terminator only when it fits.
template <class Out, class Convert>
int32_t convertInto(Out* out, int32_t room, size_t scratch, TtsSegMap* map, bool mapFirst, Convert&& convert) {
    // The converter records positions into this map while it converts; it is detached again before
    // the map is read.
    CCodePageConv positions;
    positions.PosMap().Reserve(kSegMapSegments);
    CAnsiCodePageConv conv;
    conv.UsePosMap(&positions.PosMap());
    std::vector<Out> buffer(scratch + 1, Out{});
    const int32_t n = convert(conv, buffer.data());
    conv.UsePosMap(nullptr);
    // With mapFirst the segment map is filled even when conversion yields 0. Otherwise it is
    // filled only after a nonzero result.
    if (mapFirst && map) FillSegMap(positions.PosMap(), map);
    if (n == 0) return kLceRefused;
    if (!mapFirst && map) FillSegMap(positions.PosMap(), map);
    size_t used = 0;
    while (used < buffer.size() && buffer[used] != Out{}) ++used;
    // Elements up to the first zero are counted, and one more is given for the terminator, capped
    // at room. With 5 used and a room of 3, 3 elements are copied and no terminator.
    const size_t give = std::min(used + 1, static_cast<size_t>(room));
    std::copy_n(buffer.begin(), give, out);
    return 0;
}

// ---- helpers for the exports ----

template <class F>
int32_t withInstance(int32_t handle, F&& body) {
    CLceInstance* inst;
    if (int32_t r = findInstance(handle, &inst); r != 0) return r;
    return body(inst);
}

// Any nonzero core result becomes kLceRefused.
int32_t refused(int32_t r) { return r != 0 ? kLceRefused : 0; }

}  // namespace

// ---- exports, in ordinal order ----

int32_t TtsCTUnInit() {
    return frame([] { return unInit(); });
}

int32_t TtsCTPassInfo(const TtsPassInfo* info) {
    return frame([&] { return info ? passInfo(info) : kLceNullPointer; });
}

int32_t TtsCTGetAboutText(char* out) {
    return frame([&] {
        if (!out) return kLceNullPointer;
        const char* about = language().about;
        // At most kLceAboutSize - 1 bytes are copied and a terminator is added, so out must hold
        // kLceAboutSize bytes.
        const size_t n = std::min(strlen(about), static_cast<size_t>(kLceAboutSize - 1));
        memcpy(out, about, n);
        out[n] = '\0';
        return 0;
    });
}

int32_t TtsCTGetCapacity(int32_t* out) {
    return frame([&] {
        if (!out) return kLceNullPointer;
        // out must hold four values: the first is 1 and the rest are 0.
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
        return 0;
    });
}

int32_t TtsCTGetEngineInfo(TtsEngineInfo* out) {
    return frame([&] {
        if (!out) return kLceNullPointer;
        const SdkLibLanguage& l = language();
        putText(out->product, l.product);
        putText(out->version, l.version);
        out->engineIndex = 0;
        putText(out->language, l.infoLanguage);
        putText(out->variant, l.variant);
        putText(out->country, l.country);
        out->one = 1;
        putText(out->text1, "");
        putText(out->text2, "C3");
        return 0;
    });
}

int32_t TtsCTSetFreq(int32_t handle, int32_t khz) {
    return instanceFrame(handle, [&] {
        // The rate is checked before the handle, so a bad rate gives kLceBadRate even for an
        // unknown handle.
        if (khz != 8 && khz != 10 && khz != 11 && khz != 22) return kLceBadRate;
        return withInstance(handle, [&](CLceInstance* inst) {
            return SdkLibSetFreq(inst->core, khz) != 0 ? kLceBadRate : 0;
        });
    });
}

int32_t TtsCTGetMode(int32_t handle, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                     int32_t* silence, int32_t* readMode) {
    return frame([&] {
        if (!volume || !speaker || !speed || !pitch || !silence || !readMode) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            int16_t sp = 0, pi = 0;
            *volume = SdkLibGetVolume(inst->core);
            *speaker = SdkLibGetSpeaker(inst->core, &sp, &pi);
            *speed = sp;
            *pitch = pi;
            *readMode = SdkLibGetReadMode(inst->core);
            *silence = SdkLibGetSilence(inst->core);
            return 0;
        });
    });
}

// -1 leaves a setting unchanged. When either speed or pitch is given, both are passed to
// SdkLibTuneSpeaker, -1 included.
int32_t TtsCTSetMode(int32_t handle, int32_t volume, int32_t speaker, int32_t speed, int32_t pitch,
                     int32_t silence, int32_t readMode) {
    return frame([&] {
        return withInstance(handle, [&](CLceInstance* inst) {
            SdkLibInst* core = inst->core;
            if (volume != -1) SdkLibSetVolume(core, volume);
            if (speaker != -1) SdkLibSetSpeaker(core, speaker);
            if (speed != -1 || pitch != -1) SdkLibTuneSpeaker(core, speed, pitch);
            if (silence != -1) SdkLibSetSilence(core, silence);
            if (readMode != -1) SdkLibSetReadMode(core, readMode);
            return 0;
        });
    });
}

int32_t TtsCTSetMrkMode(int32_t handle, int32_t mask) {
    return frontFrame(handle, [&] {
        return withInstance(handle, [&](CLceInstance* inst) {
            // Only the low eight bits of the mask are used: 0x1FF becomes 0xFF. It runs in
            // frontFrame because it sends a command to the preprocessor.
            return refused(SdkLibSetMrkMode(inst->core, static_cast<uint32_t>(mask) & 0xFF));
        });
    });
}

int32_t TtsCTGetMrkRecords(int32_t handle, TtsMrkRequest* request, int32_t* count) {
    return instanceFrame(handle, [&] {
        if (!request || !count || !request->records) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            SdkLibInst* core = inst->core;
            TtsMrkRecordParams params;
            params.form = language().markerForm;
            params.outputRateKhz = SdkLibGetFreq(core);
            int16_t speed = 5, pitch = 5;
            SdkLibGetSpeaker(core, &speed, &pitch);
            params.speed = speed;
            // The count is the capacity of the caller's array.
            const int32_t n = SdkLibGetMrkRecords(&core->markers, request->records, *count, params);
            // A negative record count becomes kLceRefused and leaves count unchanged.
            if (n < 0) return kLceRefused;
            *count = n;
            return 0;
        });
    });
}

int32_t TtsCTGetMrkNo(int32_t handle, int32_t* count) {
    return instanceFrame(handle, [&] {
        if (!count) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) { return refused(SdkLibGetMrkNo(inst->core, count)); });
    });
}

int32_t TtsCTSelectVoiceFont(int32_t handle, int32_t index) {
    return frame([&] {
        // The range is checked here as well as in selectVoiceFont, so a bad index is refused
        // before the handle is looked up.
        const int32_t top = language().voiceVariants ? 12 : 19;
        if (index < 0 || index > top) return kLceBadVoice;
        return withInstance(handle, [&](CLceInstance* inst) { return selectVoiceFont(inst, index); });
    });
}

int32_t TtsCTSelectPP(int32_t handle, int32_t index) {
    return frame([&] {
        if (index < 0 || index >= kLceModuleSlots) return kLceBadPp;
        return withInstance(handle, [&](CLceInstance* inst) { return selectPp(inst, index); });
    });
}

int32_t TtsCTCreateInstance(int32_t* handle, int32_t dictEngineA, int32_t dictEngineB) {
    return frame([&] { return handle ? createInstance(handle, dictEngineA, dictEngineB) : kLceNullPointer; });
}

int32_t TtsCTDeleteInstance(int32_t handle) {
    return frame([&] { return deleteInstance(handle); });
}

int32_t TtsCTSetSynthRange(int32_t handle, int32_t start, int32_t end) {
    return frame([&] {
        return withInstance(handle, [&](CLceInstance* inst) {
            const int32_t r =
                SdkLibSetSynthRange(inst->core, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
            // Core results 0, -1 and -2 map to 0, kLceBadHandle and kLceNoInstance; any other
            // result is kLceRefused.
            return r == 0 ? 0 : r == -1 ? kLceBadHandle : r == -2 ? kLceNoInstance : kLceRefused;
        });
    });
}

// Uses the current dictionary engine and no instance, so no handle is needed.
int32_t TtsCTTsCheckWord(const char* word, char* out, int32_t* length) {
    return frame([&] { return LceDictCheckWord(word, out, length); });
}

int32_t TtsCTGetIPASymbols(TtsIpaSymbols* out, int16_t* ipa, char* text) {
    return frame([&] {
        if (!out || !ipa || !text) return kLceNullPointer;
        return GetIpaSymbols(*language().inventory, out, reinterpret_cast<char16_t*>(ipa), text) ? 0 : kLceRefused;
    });
}

int32_t TtsCTHT2HTP(int32_t handle, const char* text, int32_t* textLength, char* out, int32_t* length, int32_t flag) {
    return frame([&] {
        if (!text || !textLength || !out || !length) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            return refused(SdkLibHt2Htp(inst->core, text, textLength, out, length, flag));
        });
    });
}

int32_t TtsCTHTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count) {
    return frame([&] {
        if (!htp || !ipa || !count) return kLceNullPointer;
        const int32_t r = HtpToIpa(*language().inventory, htp, static_cast<int32_t>(strlen(htp)),
                                   reinterpret_cast<char16_t*>(ipa), maximum, count);
        // A conversion that skipped part of its input returns 2 instead of 0.
        return r == kPhonAllConverted ? 0 : r == kPhonPartSkipped ? 2 : kLceRefused;
    });
}

int32_t TtsCTIPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length) {
    return frame([&] {
        if (!ipa || !htp || !length) return kLceNullPointer;
        const int32_t r =
            IpaToHtpZ(*language().inventory, reinterpret_cast<const char16_t*>(ipa), htp, maximum, length);
        return r == kPhonAllConverted ? 0 : r == kPhonPartSkipped ? 2 : kLceRefused;
    });
}

// Accepts any arguments and always returns 0.
int32_t TtsCTConvEscCmdToEsc(int32_t, int32_t, int32_t) { return 0; }

int32_t TtsCTLpGenG2PStr(int32_t handle, int32_t mode, int32_t, char* out, int32_t* length) {
    return frame([&] {
        if (!out || !length) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            // The third argument is ignored, and the core always gets 1 in its place.
            return refused(SdkLibGenG2pStr(inst->core, mode, 1, out, length));
        });
    });
}

int32_t TtsCTUnicodeToTtsCode(const char16_t* text, int32_t length, char* out, int32_t mode, TtsSegMap* map,
                              int32_t) {
    return frame([&] {
        if (!out || !text || !map) return kLceNullPointer;
        // A negative length is refused before any buffer is sized from it.
        if (length < 0) return kLceRefused;
        const size_t scratch = static_cast<size_t>(length) * 2;  // two bytes at most per character
        // Every mode but 0 converts: the server asks with its own numbers
        // (-888), which the converter would refuse as negative.
        return convertInto(out, length, scratch, map, false, [&](CCodePageConv& conv, char* buffer) {
            return conv.UnicodeToCodeStr(text, length, buffer, mode == 0 ? 0 : 1);
        });
    });
}

int32_t TtsCTTtsCodeToUnicode(const char* text, int32_t length, char16_t* out, int32_t mode, TtsSegMap* map,
                              int32_t) {
    return frame([&] {
        if (!out || !text || !map) return kLceNullPointer;
        if (length < 0) return kLceRefused;
        // Each byte becomes at most one UTF-16 unit, so the scratch buffer holds length units plus
        // one.
        return convertInto(out, length, static_cast<size_t>(length), map, true,
                           [&](CCodePageConv& conv, char16_t* buffer) {
                               return conv.CodeToUnicodeStr(text, length, buffer, mode == 0 ? 0 : 1);
                           });
    });
}

int32_t TtsCTGetTtsUnit(int32_t handle, char* text, int32_t type, int32_t* length) {
    return frontFrame(handle, [&] {
        // A type outside 1..3 is reported as kLceNullPointer, the same as a missing pointer.
        if (type < 1 || type > 3 || !text || !length) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) { return getTtsUnit(inst, text, type, length); });
    });
}

int32_t TtsCTGetPcmData(int32_t handle, int16_t* buffer, int32_t* samples) {
    return instanceFrame(handle, [&] {
        if (!buffer || !samples) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            // samples gives the buffer capacity on entry and the number written on return; a
            // negative core result leaves it unchanged.
            const int32_t n = SdkLibGetPcm(inst->core, buffer, *samples);
            if (n < 0) return kLceRefused;
            *samples = n;
            return 0;
        });
    });
}

int32_t TtsCTGetLipSync(int16_t phoneme, int16_t* out) {
    return frame([&] {
        if (!out) return kLceNullPointer;
        // A nonzero lookup result becomes kLceNoRecord.
        return GetLipSync(*language().inventory, phoneme, out) == 0 ? 0 : kLceNoRecord;
    });
}

int32_t TtsCTSetDefParm(int32_t handle) {
    return frame([&] {
        return withInstance(handle, [&](CLceInstance* inst) { return refused(SdkLibSetDefaults(inst->core)); });
    });
}

int32_t TtsCTSetVoiceMode(int32_t handle, TtsVoiceMode* mode) {
    return frame([&] {
        if (!mode) return kLceNullPointer;
        return withInstance(handle,
                            [&](CLceInstance* inst) { return refused(SdkLibSetVoiceMode(inst->core, mode)); });
    });
}

int32_t TtsCTGetVoiceMode(int32_t handle, TtsVoiceMode* mode) {
    return frame([&] {
        if (!mode) return kLceNullPointer;
        return withInstance(handle,
                            [&](CLceInstance* inst) { return refused(SdkLibGetVoiceMode(inst->core, mode)); });
    });
}

int32_t TtsCTSpeakPhonetic(int32_t handle, const char* text, int32_t* length) {
    return frame([&] {
        if (!text || !length) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            int32_t n = 0;
            if (SdkLibSpeakPhonetic(inst->core, text, &n) != 0) return kLceRefused;
            *length = n;
            // length is set even when nothing was converted, and kLceNoPhonetic is returned in
            // that case.
            return n == 0 ? kLceNoPhonetic : 0;
        });
    });
}

int32_t TtsCTProsodyHndl(int32_t handle) {
    // Prosody and linguistic processing run under frontFrame because they use the modules and
    // dictionaries that the instances share.
    return frontFrame(handle, [&] {
        return withInstance(handle, [&](CLceInstance* inst) { return refused(SdkLibProsody(inst->core)); });
    });
}

int32_t TtsCTLingProcess(int32_t handle) {
    return frontFrame(handle, [&] {
        return withInstance(handle, [&](CLceInstance* inst) { return refused(SdkLibLingProcess(inst->core)); });
    });
}

int32_t TtsCTRemoveAllDctEntries() {
    return frame([] { return LceDictRemoveAllEntries(); });
}

int32_t TtsCTGetLoadedPP(int32_t handle, int32_t* index) {
    return frame([&] {
        if (!index) return kLceNullPointer;
        return withInstance(handle, [&](CLceInstance* inst) {
            *index = inst->ppIndex;
            return 0;
        });
    });
}

// ---- registration and the ordinal table ----

namespace {
const RegKeyEntry* registrationTable() {
    static LceRegistration reg;
    // The table is built on the first call only: a function-local static is initialised once, even
    // when several threads call at the same time.
    static const bool built = (BuildLceRegistration(language().code, language().name, &reg), true);
    (void)built;
    return reg.keys;
}
}  // namespace

VC_SELFREG_EXPORTS(registrationTable(), 4)

VC_MODULE_EXPORTS(VC_LCE_ENGINE_ORDINALS, VC_ORDINAL(37, TtsCTGetLoadedPP), VC_ORDINAL(200, DllRegisterServer),
                  VC_ORDINAL(201, DllUnregisterServer))
