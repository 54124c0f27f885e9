/*
 * Keeps one speech-server instance for all sentences of a language. The constructor initializes
 * the server, finds the engine for the code and checks its voices; it selects the engine only when
 * some voice has a name. read then either has vctext run the engine in this process (no voice) or
 * transcribes through the instance, and the destructor releases the instance.
 */
#include "kit_session.h"

#include <cstring>

#include "say_core.h"
#include "say_kit.h"
#include "vctext.h"
#include "vctts.h"

namespace vcg2peval {
namespace {

std::string failure(const char* call, int32_t code) { return std::string(call) + " failed (" + std::to_string(code) + ")"; }

}  // namespace

KitSession::KitSession(const std::string& code) : code_(code) {
    TtsSysInfo sys;
    std::memset(&sys, 0, sizeof sys);
    if (const int32_t rc = TtsInitialize(&instance_, 0, &sys); rc != 0) {
        // A failed initialization zeroes instance_, so the destructor does not release it.
        instance_ = 0;
        error_ = failure("TtsInitialize", rc);
        return;
    }
    const TtsSysEngineRow* row = vcsay::FindEngine(sys, code);
    if (!row) {
        error_ = "the kit has no engine for " + vcsay::LanguageOfArgument(code);
        return;
    }
    TtsVoiceInfo voices;
    std::memset(&voices, 0, sizeof voices);
    if (const int32_t rc = TtsGetVoiceInfoEx(row->index, &voices); rc != 0) {
        error_ = failure("TtsGetVoiceInfoEx", rc);
        return;
    }
    // The engine counts as voiceless unless one of its first min(count, TTS_VOICES_PER_ENGINE)
    // voice slots has a non-empty name.
    voiceless_ = true;
    for (int32_t v = 0; v < voices.count && v < TTS_VOICES_PER_ENGINE; ++v)
        if (voices.voices[v].name[0]) voiceless_ = false;
    if (!voiceless_) {
        if (const int32_t rc = TtsSelectEngine(instance_, row->index, 1); rc != 0) {
            error_ = failure("TtsSelectEngine", rc);
            return;
        }
    }
    // ready_ is set only after every step has succeeded; otherwise read returns error_.
    ready_ = true;
}

KitSession::~KitSession() {
    if (instance_) TtsUninitialize(instance_);
}

bool KitSession::read(const std::string& utf8, std::string* out, std::string* err) {
    out->clear();
    err->clear();
    if (!ready_) {
        *err = error_;
        return false;
    }
    if (voiceless_) {
        vctext::Options o;
        o.language = code_;
        o.utf8 = true;
        o.standin = vctext::StandinBesideProgram();
        std::string lines;
        if (vctext::Run(o, utf8, &lines, err) != 0) return false;
        *out = vcsay::UnitsTranscription(lines);
        return !out->empty();
    }
    std::u16string text;
    size_t bad = 0;
    if (!vcsay::Utf8ToUtf16(utf8, &text, &bad)) {
        *err = "not UTF-8 at byte " + std::to_string(bad);
        return false;
    }
    const vcsay::Transcription t = vcsay::Transcribe(instance_, text);
    if (t.code != 0) {
        *err = failure(t.call, t.code);
        return false;
    }
    *out = t.utf8;
    return !out->empty();
}

}  // namespace vcg2peval
