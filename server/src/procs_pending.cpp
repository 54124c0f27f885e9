// Procedures of generation, playback control, markers and remote files that
// this build does not carry yet: each answers -32 with a trace line, so a
// client's connection stays usable.
#include <string>

#include "procs_common.h"

namespace svrproc {

namespace {

// Registers name against procedure Pr with a handler that takes the call's id and ignores every
// further argument through the auto pack, so one template fits each signature in the list.
template <class Pr>
void pending(svrif::ServerTable& table, const char* name) {
    using R = typename Pr::Handler::result_type;
    // The lambda's return type is taken from Pr's handler so it converts to that handler; name is
    // captured as a pointer, which holds because every caller below passes a string literal.
    on<Pr>(table, name, [name](vcrpc::CallContext&, int32_t id, auto...) -> R {
        TraceOutput((std::string(name) + ": not available in this build").c_str(), kTraceWarning, id);
        // Handlers declared void can only trace; the others also answer kErrGeneral, so the client
        // gets an error instead of a made-up result.
        if constexpr (!std::is_void_v<R>) return kErrGeneral;
    });
}

}  // namespace

// Each entry passes its own type name as the trace label, so the warning names the exact procedure
// a client tried, whether generation, stop, pause, resume, event, marker or remote file.
void registerPendingProcedures(svrif::ServerTable& table) {
    using namespace svrif;
    pending<TtsServAppendText>(table, "TtsServAppendText");
    pending<TtsServGenPcmBuf>(table, "TtsServGenPcmBuf");
    pending<TtsServGenNextPcmBuf>(table, "TtsServGenNextPcmBuf");
    pending<TtsServGetMrkData>(table, "TtsServGetMrkData");
    pending<TtsServDumpMrkInfo>(table, "TtsServDumpMrkInfo");
    pending<TtsServGetMrkRecords>(table, "TtsServGetMrkRecords");
    pending<TtsServSetSpeakInput>(table, "TtsServSetSpeakInput");
    pending<TtsServGetPcmData>(table, "TtsServGetPcmData");
    pending<TtsServGetPhonPcmData>(table, "TtsServGetPhonPcmData");
    pending<TtsServSpeakPhonString>(table, "TtsServSpeakPhonString");
    pending<TtsServGetNextPcmData>(table, "TtsServGetNextPcmData");
    pending<TtsServStopSpeech>(table, "TtsServStopSpeech");
    pending<TtsServStopSpeechEx>(table, "TtsServStopSpeechEx");
    pending<TtsServPauseSpeech>(table, "TtsServPauseSpeech");
    pending<TtsServPauseSpeechEx>(table, "TtsServPauseSpeechEx");
    pending<TtsServResumeSpeech>(table, "TtsServResumeSpeech");
    pending<TtsServResumeSpeechEx>(table, "TtsServResumeSpeechEx");
    pending<IsJumpControlOn>(table, "IsJumpControlOn");
    pending<TtsServResetStopEvent>(table, "TtsServResetStopEvent");
    pending<TtsServSetStopEvent>(table, "TtsServSetStopEvent");
    pending<TtsServSetPcmGenEvent>(table, "TtsServSetPcmGenEvent");
    pending<TtsServResetPcmGenEvent>(table, "TtsServResetPcmGenEvent");
    pending<TtsServGenPhonString>(table, "TtsServGenPhonString");
    pending<TtsServPrepareSpeakPhonString>(table, "TtsServPrepareSpeakPhonString");
    pending<TtsServLoadClientFile>(table, "TtsServLoadClientFile");
    pending<TtsServGenRemoteUsrDict>(table, "TtsServGenRemoteUsrDict");
    pending<TtsServSaveRemoteUsrDict>(table, "TtsServSaveRemoteUsrDict");
}

}  // namespace svrproc
