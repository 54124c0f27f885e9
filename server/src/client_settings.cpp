// A speech instance's settings, sections, user dictionaries and conversions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "server/client_inst.h"
#include "common/dictionary_language.h"
#include "platform/path_walk.h"
#include "vclanguages.h"
#include "server/trace.h"

namespace {
constexpr int32_t kErrNotFound = -1;
constexpr int32_t kErrBadPath = -2;
constexpr int32_t kErrNoMemory = -4;
constexpr int32_t kErrBadFreq = -13;
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrUnknownDict = -19;
constexpr int32_t kErrNotAllowed = -29;
constexpr int32_t kErrBadEntry = -34;
constexpr int32_t kErrTooLong = -35;
constexpr int32_t kErrWordExists = -37;
constexpr int32_t kErrNoEngine = -41;
constexpr int32_t kMaxWord = 40;
constexpr int32_t kMaxTranscription = 1024;

// True only when text has more than most bytes before its terminator. strnlen reads at most most +
// 1 bytes, so a long buffer is not scanned further. A null text counts as not too long and is left
// to the callers' own checks. Example: most 40 with a 41-byte word gives 41 > 40, true; a 40-byte
// word gives 40, false.
bool tooLong(const char* text, size_t most) { return text && strnlen(text, most + 1) > most; }

}  // namespace

// Does nothing when the instance has no error object, so callers may record without checking.
void CClientInst::recordError(int32_t code, const char* module) {
    if (m_error) m_error->SetError(code, module);
}

// Hands over the stored cause only if it was stored for this same code. Either way the cause and
// its code are cleared, so a second call for the same code returns an empty string.
std::string CClientInst::TakeFailureCause(int32_t code) {
    std::string cause;
    if (code == m_causeCode) cause.swap(m_cause);
    m_cause.clear();
    m_causeCode = 0;
    return cause;
}

// Records the code under the dictionary module and returns it, so a failing call can record and
// answer in one statement.
int32_t CClientInst::dictFailure(int32_t code) {
    recordError(code, kErrModuleDictionary);
    return code;
}

// ---- status and settings ----

int32_t CInstSettings::SetSpeechMode(CCoreObject* core, int32_t reset, const TtsSpeechMode* mode) {
    if (!mode) return kErrBadArg;
    // A nonzero answer from the stored settings is returned before the engine is touched.
    if (const int32_t r = m_speech.Set(reset, *mode); r != 0) return r;
    // With no engine the mode is only stored and the call returns 0. ApplySpeechMode pushes it to
    // an engine later.
    return core ? ApplySpeechMode(core) : 0;
}

// Reads the mode from the engine, not from the stored settings. It then stores what was read
// (reset 0), so later GetSpeechMode and ApplySpeechMode calls match the engine. The result of that
// store is not checked.
int32_t CInstSettings::ReadSpeechMode(CCoreObject* core, TtsSpeechMode* mode) {
    if (!mode) return kErrBadArg;
    if (!core) return kErrNoEngine;
    TtsSpeechMode m{};
    if (const int32_t r = core->GetMode(&m.volume, &m.speaker, &m.speed, &m.pitch, &m.silence, &m.readMode);
        r != 0)
        return r;
    *mode = m;
    m_speech.Set(0, m);
    return 0;
}

// Pushes the stored mode to the engine. It is called before each playback by TtsInstGetPcmData.
int32_t CInstSettings::ApplySpeechMode(CCoreObject* core) {
    if (!core) return kErrNoEngine;
    TtsSpeechMode m{};
    m_speech.Get(&m);
    return core->SetMode(m.volume, m.speaker, m.speed, m.pitch, m.silence, m.readMode);
}

int32_t CInstSettings::SetFreq(CCoreObject* core, int32_t id, int32_t code) {
    // The rate cannot change while the instance is in the system-speak status.
    if (m_status.GetStatus() == M_SYSTEM_SPEAK) return kErrNotAllowed;
    // Only these five codes are accepted; any other gives the frequency error, with nothing
    // stored.
    if (code != 7 && code != 8 && code != 10 && code != 11 && code != 22) return kErrBadFreq;
    if (core) {
        // When the engine refuses the code, the stored rate keeps its old value.
        if (core->SetFreq(code) != 0) return kErrBadFreq;
        m_freq = code;
        TraceOutput(("Requested Freq:= " + std::to_string(code)).c_str(), kTraceDebug, id);
    } else {
        // Without an engine the code is stored unchecked. The synthesis stages apply the stored
        // rate to the engine each time they are taken.
        m_freq = code;
        TraceOutput(("Requested (not ckecked) Freq:= " + std::to_string(code)).c_str(), kTraceDebug, id);
    }
    return 0;
}

int32_t CInstSettings::GetFreq(int32_t* code) const {
    if (!code) return kErrBadArg;
    *code = m_freq;
    return 0;
}

int32_t CInstSettings::GetDevice(int32_t* device) const {
    if (!device) return kErrBadArg;
    *device = m_device;
    return 0;
}

int32_t CInstSettings::SetCmdSymbol(int32_t code) {
    // Only nonzero 7-bit character codes are accepted.
    if (code < 1 || code > 127) return kErrBadArg;
    m_cmdSymbol = code;
    return 0;
}

int32_t CInstSettings::EnableNotify(int32_t mask, int32_t window) {
    // Window and callback notification share one notify state, told apart by the kind passed to
    // Set.
    return m_notify.Set(mask, window, CNotifyState::kWindow);
}

int32_t CInstSettings::SetCallback(int32_t mask, int32_t address) {
    return m_notify.Set(mask, address, CNotifyState::kCallback);
}

int32_t CInstSettings::SetSystemMode(int32_t flags) {
    m_outputFlags.Set(flags);
    return 0;
}

int32_t CInstSettings::SetRealTextMode(int32_t mode) {
    m_realTextMode = mode;
    return 0;
}

// ---- the instance's settings calls ----

int32_t CClientInst::TtsInstGetStatus() { return m_settings.Status().GetStatus(); }

void CClientInst::SetStatus(int32_t status) { m_settings.Status().SetStatus(status); }

int32_t CClientInst::TtsInstVerifyFunc(int32_t function) { return m_settings.Status().IsFuncAllowed(function); }

int32_t CClientInst::TtsInstSetSpeechMode(int32_t reset, const TtsSpeechMode* mode) {
    return m_settings.SetSpeechMode(m_core.get(), reset, mode);
}

int32_t CClientInst::TtsInstGetSpeechMode(TtsSpeechMode* mode) { return m_settings.ReadSpeechMode(m_core.get(), mode); }

int32_t CClientInst::ApplySpeechMode() { return m_settings.ApplySpeechMode(m_core.get()); }

int32_t CClientInst::TtsInstSetFreq(int32_t code) { return m_settings.SetFreq(m_core.get(), m_id, code); }

int32_t CClientInst::TtsInstGetFreq(int32_t* code) { return m_settings.GetFreq(code); }

int32_t CClientInst::TtsInstGetDevice(int32_t* device) { return m_settings.GetDevice(device); }

int32_t CClientInst::TtsInstSetCmdSymbol(int32_t code) { return m_settings.SetCmdSymbol(code); }

int32_t CClientInst::TtsInstGetLastErrMsg(TtsErrInfo* out) {
    if (!out) return kErrBadArg;
    // Without an error object the caller gets a zero-filled record and still 0.
    if (m_error)
        m_error->GetError(out);
    else
        *out = TtsErrInfo{};
    return 0;
}

int32_t CClientInst::TtsInstGetAppInfo(TtsAppInfo* out) {
    if (!out) return kErrBadArg;
    TtsSpeechMode m{};
    // The speech mode comes from the stored settings, not from the engine, so it can differ from
    // the engine until ReadSpeechMode or ApplySpeechMode runs.
    m_settings.GetSpeechMode(&m);
    *out = TtsAppInfo{};
    out->instanceId = m_id;
    out->unused = m_settings.ClientValue();
    out->engineIndex = m_engineIndex;
    // The count is 0 when the instance has no dictionary object.
    out->userDictCount = m_dict ? m_dict->GetDictCount() : 0;
    out->systemMode = m_settings.SystemFlags();
    // The reply's order (volume, pitch, speed, speaker, silence, read mode) differs from the order
    // the engine's GetMode and SetMode take.
    const int32_t values[6] = {m.volume, m.pitch, m.speed, m.speaker, m.silence, m.readMode};
    std::copy(std::begin(values), std::end(values), out->speechMode);
    out->frequency = m_settings.Freq();
    return 0;
}

int32_t CClientInst::TtsInstEnableNotify(int32_t mask, int32_t window) { return m_settings.EnableNotify(mask, window); }

int32_t CClientInst::TtsInstSetCallback(int32_t mask, int32_t address) {
    return m_settings.SetCallback(mask, address);
}

int32_t CClientInst::TtsInstGetAboutText(char* text) {
    if (!text) return kErrBadArg;
    return m_core ? m_core->GetAboutText(text) : kErrNoEngine;
}

int32_t CClientInst::SupportsPhonString() { return 1; }

int32_t CClientInst::TtsInstSetSystemMode(int32_t flags) { return m_settings.SetSystemMode(flags); }

int32_t CClientInst::TtsInstCheckSystemMode(int32_t flag) { return m_settings.CheckSystemMode(flag); }

int32_t CClientInst::TtsInstSetRealTextMode(int32_t mode) { return m_settings.SetRealTextMode(mode); }

int32_t CClientInst::TtsInstGetRealTextMode() { return m_settings.GetRealTextMode(); }

int32_t CClientInst::TtsInstVoiceMode(int32_t value, TtsVoiceMode* mode) {
    if (!mode) return kErrBadArg;
    if (!m_core) return kErrNoEngine;
    // The value picks the direction: -2222 reads the voice mode into mode, -1111 writes it from
    // mode. Any other value is a bad argument.
    if (value == -2222) return m_core->GetVoiceMode(mode);
    if (value == -1111) return m_core->SetVoiceMode(mode);
    return kErrBadArg;
}

int32_t CClientInst::TtsInstGetVisual(int16_t phoneme, int16_t* mouth) {
    if (!mouth) return kErrBadArg;
    return m_core ? m_core->GetLipSync(phoneme, mouth) : kErrNoEngine;
}

// ---- sections ----

void CClientInst::EnterSection() {
    // Waits with no time limit and does not look at the closed flag, unlike EnterSectionWithin.
    std::unique_lock<std::mutex> g(m_sectionLock);
    m_sectionCv.wait(g, [this] { return !m_sectionTaken; });
    m_sectionTaken = true;
    // Marks that this instance holds the section, so that LeaveSection releases it once only.
    m_sectionHeld = true;
}

bool CClientInst::EnterSectionWithin(std::chrono::milliseconds wait, const std::function<bool()>& giveUp) {
    // The deadline is fixed once at entry, so wakeups that find the section still taken do not
    // extend the total wait.
    const auto until = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> g(m_sectionLock);
    for (;;) {
        // The closed flag and the give-up test are checked under the lock on every wakeup.
        // WakeSectionWaiters and CloseSection wake the waiters so these checks run.
        if (m_sectionClosed || (giveUp && giveUp())) return false;
        if (!m_sectionTaken) break;
        // A timeout fails only if the section is still taken. If it was freed just as time ran
        // out, the loop checks again and enters.
        if (m_sectionCv.wait_until(g, until) == std::cv_status::timeout && m_sectionTaken) return false;
    }
    m_sectionTaken = true;
    m_sectionHeld = true;
    return true;
}

// Changes no state: waiters only wake up to run their give-up test again.
void CClientInst::WakeSectionWaiters() {
    std::lock_guard<std::mutex> g(m_sectionLock);
    m_sectionCv.notify_all();
}

// Closing is permanent. Every later EnterSectionWithin fails, and current waiters return false
// when they wake.
void CClientInst::CloseSection() {
    std::lock_guard<std::mutex> g(m_sectionLock);
    m_sectionClosed = true;
    m_sectionCv.notify_all();
}

void CClientInst::LeaveSection() {
    // Leaving a section nobody holds would let two callers in at once.
    if (!m_sectionHeld.exchange(false)) return;
    {
        std::lock_guard<std::mutex> g(m_sectionLock);
        m_sectionTaken = false;
    }
    // All: one that wakes may give up, and must not swallow the turn.
    m_sectionCv.notify_all();
}

// A separate mutex from the section above. The synthesis loop takes it around each replacement of
// the marker list; LeaveCriticalSection unlocks it.
void CClientInst::EnterAppendSection() { m_appendSection.lock(); }

void CClientInst::LeaveCriticalSection() { m_appendSection.unlock(); }

// ---- user dictionaries ----

int32_t CClientInst::MapDictEngineError(int32_t code) {
    int32_t mapped;
    // Turns the dictionary engine's codes into the instance's codes and records every nonzero
    // result. Example: -10 gives -37 (word exists), -2 gives -1 (not found), -13 gives -18.
    switch (code) {
        case -13: mapped = -18; break;
        case -10: mapped = -37; break;
        case -7: mapped = -36; break;
        case -6: mapped = -24; break;
        case -5: mapped = -3; break;
        case -2: mapped = -1; break;
        // Codes below -15, nonnegative codes and -14 become 0 and are not recorded. Every other
        // code from -15 to -1 not listed above becomes -32; for example -8, -3 and -1 all give
        // -32.
        default: mapped = code < -15 || code >= 0 || code == -14 ? 0 : -32; break;
    }
    if (mapped != 0) recordError(mapped, kErrModuleDictionary);
    return mapped;
}

int32_t CClientInst::TtsInstLoadUsrDict(int32_t* handle, const char* path, int32_t kind) {
    if (!handle || !path) return dictFailure(kErrBadArg);
    const int32_t r = m_dict->LoadDict(handle, path, 0, kind);
    // The engine answers 0 or 1 for success. Any other code is returned as it is, without being
    // recorded.
    if (r != 0 && r != 1) return r;
    // A dictionary of another language gives transcriptions the engine
    // cannot read: refused here, with its reason, not later in a sentence.
    TtsUsrDictInfo info{};
    // The language test runs only when the information could be read; if it cannot be read, the
    // loaded dictionary stays.
    if (const int32_t g = m_dict->GetDictInfo(*handle, &info);
        (g == 0 || g == 1) && !vcDictionaryFitsLanguage(info.language, m_language)) {
        // The language field need not be terminated, so its length is bounded by the field's size.
        TraceOutput(("User dictionary " + std::string(path) + " is for " +
                     std::string(info.language, strnlen(info.language, sizeof info.language)) + ", not " +
                     m_language)
                        .c_str(),
                    kTraceMinor, m_id);
        // The dictionary is unloaded and the handle zeroed, so the caller keeps no handle to it.
        m_dict->UnloadDict(*handle);
        *handle = 0;
        return dictFailure(kErrUnknownDict);
    }
    return 0;
}

int32_t CClientInst::TtsInstUnloadUsrDict(int32_t handle) {
    const int32_t r = m_dict->UnloadDict(handle);
    // An unknown handle is recorded and returned. Any other failure is recorded under its mapped
    // code but always answered with -32.
    if (r == kErrUnknownDict) return dictFailure(r);
    if (r == 0 || r == 1) return 0;
    MapDictEngineError(r);
    return -32;
}

int32_t CClientInst::TtsInstEnableUsrDict(int32_t handle, int32_t on) {
    // 0 and 1 both mean success and give 0.
    const int32_t r = m_dict->SetDictStatus(handle, on);
    if (r == 0 || r == 1) return 0;
    if (r == kErrUnknownDict) return dictFailure(r);
    return MapDictEngineError(r);
}

int32_t CClientInst::TtsInstSaveUsrDict(int32_t handle, const char* path) {
    // A null or empty path is refused before the engine is called.
    if (!path || !*path) return dictFailure(kErrBadPath);
    const int32_t r = m_dict->SaveDict(handle, path, 0);
    // Only 1 is success here. On any other answer the path is walked only to put a refused link
    // into the trace; the answer itself is not changed.
    if (r != 1) {
        // The engine answers only with a code: say which link was refused.
        if (plat::PathWalk walk; walk.walk(path) == plat::PathWalk::kUntrustedLink)
            TraceOutput(("TtsInstSaveUsrDict: " + std::string(path) + ": " + walk.why()).c_str(), kTraceMajor, m_id);
    }
    // An answer of 0 and the unknown-dictionary code are returned as they are, without being
    // recorded.
    if (r == 0 || r == kErrUnknownDict) return r;
    if (r == 1) return 0;
    return MapDictEngineError(r);
}

int32_t CClientInst::TtsInstAddUsrDictEntry(int32_t handle, const char* word, const char* transcription) {
    if (!word || !transcription) return dictFailure(kErrBadArg);
    // Limits are checked before the engine sees the entry: at most 40 bytes of word and 1024 of
    // transcription.
    if (tooLong(word, kMaxWord) || tooLong(transcription, kMaxTranscription)) return dictFailure(kErrTooLong);
    const int32_t r = m_dict->AddEntry(handle, word, transcription);
    switch (r) {
        case 1: return 0;
        case kErrUnknownDict: return dictFailure(r);
        case -10: return MapDictEngineError(r);  // the word is there: -37
        // The engine's code is recorded as it maps (-32); the caller is
        // told what failed.
        case -8:
            MapDictEngineError(r);
            return kErrTooLong;
        case -3:
            MapDictEngineError(r);
            return kErrNoMemory;
        default: return MapDictEngineError(r);
    }
}

int32_t CClientInst::TtsInstUpdateUsrDictEntry(int32_t handle, int32_t entry, const char* word,
                                               const char* transcription) {
    // The word is needed only when entry is -1, which selects the entry by its word. With an entry
    // index the word may be null, and the length check skips a null word.
    if (!transcription || (entry == -1 && !word)) return dictFailure(kErrBadArg);
    if (tooLong(word, kMaxWord) || tooLong(transcription, kMaxTranscription)) return dictFailure(kErrTooLong);
    const int32_t r = m_dict->UpdateEntry(handle, entry, word, transcription);
    if (r == 1) return 0;
    if (r == kErrBadEntry || r == kErrUnknownDict) return dictFailure(r);
    // Not found is answered with -1 without being recorded.
    if (r == -2) return kErrNotFound;
    return MapDictEngineError(r);
}

int32_t CClientInst::TtsInstDeleteUsrDictEntry(int32_t handle, int32_t entry, const char* word) {
    if (entry == -1 && !word) return dictFailure(kErrBadArg);
    const int32_t r = m_dict->DeleteEntry(handle, entry, word);
    if (r == 1) return 0;
    // Not found is mapped to -1 and recorded. Every other failure code is returned as it is.
    if (r == -2) return MapDictEngineError(r);
    return r;
}

int32_t CClientInst::TtsInstGetUsrDictEntry(int32_t handle, int32_t entry, char* word, char* transcription) {
    // With entry -1 the word buffer is an input as well: it must already hold the word to look up.
    if (!transcription || !word || (entry == -1 && !*word)) return dictFailure(kErrBadArg);
    const int32_t r = m_dict->GetEntry(handle, entry, word, transcription);
    if (r == 1) return 0;
    if (r == kErrBadEntry || r == kErrUnknownDict) return dictFailure(r);
    if (r == -2) return MapDictEngineError(r);
    return r;
}

int32_t CClientInst::TtsInstGetUsrDictInfo(int32_t handle, TtsUsrDictInfo* info) {
    if (!info) return dictFailure(kErrBadArg);
    const int32_t r = m_dict->GetDictInfo(handle, info);
    if (r == -1) {
        // Recorded as the engine's code maps (-32), answered as a bad handle.
        MapDictEngineError(r);
        return kErrUnknownDict;
    }
    // 0 and 1 both mean success. Other codes are returned unrecorded.
    if (r == 0 || r == 1) return 0;
    return r;
}

int32_t CClientInst::TtsInstGetUsrDictList(TtsUsrDictList* list) {
    if (!list) return kErrBadArg;
    // The engine's answer is returned unchanged.
    return m_dict->GetDictList(list);
}

// ---- conversions ----

int32_t CClientInst::TtsInstConvHT2HTP(const char* text, int32_t* length, char* result, int32_t* resultLength,
                                       int32_t flag) {
    return m_core ? m_core->HT2HTP(text, length, result, resultLength, flag) : kErrNoEngine;
}

int32_t CClientInst::TtsInstHTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count) {
    if (!m_core) return kErrNoEngine;
    if (!htp || !ipa || !count || maximum < 0) return kErrBadArg;
    // The engine gets one element beyond maximum. Only the first maximum elements are copied back,
    // whatever the engine wrote past them. With maximum 0 the engine gets a one-element array and
    // nothing is copied.
    std::vector<int16_t> room(static_cast<size_t>(maximum) + 1, 0);
    const int32_t r = m_core->HTP2IPA(htp, room.data(), maximum, count);
    std::copy_n(room.begin(), maximum, ipa);
    return r;
}

int32_t CClientInst::TtsInstIPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length) {
    return m_core ? m_core->IPA2HTP(ipa, htp, maximum, length) : kErrNoEngine;
}

int32_t CClientInst::TtsInstConvEscCmd(int32_t a, int32_t b, int32_t c) {
    return m_core ? m_core->ConvEscCmdToEsc(a, b, c) : kErrNoEngine;
}

int32_t CClientInst::TtsInstConvertUnicode(const char16_t* text, int32_t length, char* out, int32_t mode,
                                           lce::TtsSegMap* map) {
    if (!m_core) return kErrNoEngine;
    // For Mandarin Chinese the caller's mode is replaced: 456 when the current context mode's
    // second text is "text", 123 otherwise. 123 is also used when the context mode cannot be read.
    if (strcmp(m_language, "Mandarin Chinese") == 0) {
        TtsCtxModeEntry ctx{};
        const bool plainText = TtsInstGetCurrentCtxModeInfo(&ctx) == 0 && strcmp(ctx.text2, "text") == 0;
        mode = plainText ? 456 : 123;
    }
    return m_core->UnicodeToTtsCode(text, length, out, mode, map, 0);
}

int32_t CClientInst::TtsInstConvertTtsCode(const char* text, int32_t length, char16_t* out, int32_t mode,
                                           lce::TtsSegMap* map) {
    return m_core ? m_core->TtsCodeToUnicode(text, length, out, mode, map, 0) : kErrNoEngine;
}

int32_t CClientInst::TtsInstGetIPASymbol(lce::TtsIpaSymbols* summary, int16_t* ipa, char* texts) {
    return m_core ? m_core->GetIPASymbols(summary, ipa, texts) : kErrNoEngine;
}

int32_t CClientInst::TtsInstGenG2PStr(int32_t mode, int32_t sevenBit, char* out, int32_t* length) {
    return m_core ? m_core->LpGenG2PStr(mode, sevenBit, out, length) : kErrNoEngine;
}
