// The synthesis loop of a speech instance: one chunk of PCM per call, the
// engine's stages taken one at a time, pauses filled from the marker list,
// and the conversion of the samples into the output format.
#include "server/synth_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "server/client_inst.h"
#include "server/memory_release.h"
#include "server/module_cache.h"
#include "server/trace.h"
#include "svrif/interface.h"
#include "wavefmt/wave_format.h"

namespace {
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrBadNextFormat = -15;
constexpr int32_t kErrNoText = -21;
constexpr int32_t kErrNotTranscribed = -23;
constexpr int32_t kErrInternal = -32;
constexpr int32_t kErrFormatChanged = -39;
// Answer for the end of the generated data; the buffer calls pass it through endOfSpeech.
constexpr int32_t kEndOfData = -100;
// The sample conversion buffer kept between utterances, in samples.
constexpr size_t kConversionKept = 10200;
// Text read since the last release after which the end of the text gives
// free memory back to the system.
constexpr int32_t kReleaseAfterBytes = 2048;
constexpr int32_t kNoTextLeft = -101;
// A unit produced markers but no samples. Every caller moves on to the next unit and tries again.
constexpr int32_t kMarksButNoPcm = -700;
// genPcmBuf keeps filling its output while more than this many bytes are free.
constexpr int32_t kBufferFreeLimit = 500;

// Formats 0 and 4 take two bytes per sample; formats 1, 2, 3 and 5 take one.
bool sixteenBit(int32_t format) { return format == 0 || format == 4; }

enum class Codes { Pcm8, ALaw, MuLaw };

// One-byte codes of the samples (which the companding codes shift in
// place), written one per output item: a byte, or a 16-bit element of a
// reply.
template <class Out>
void toCodes(int16_t* samples, size_t count, Codes codes, Out* out) {
    if (codes == Codes::Pcm8) {
        for (size_t i = 0; i < count; ++i) out[i] = Pcm8Sample(samples[i]);
        return;
    }
    // The companding codes first shift the samples in place, so the samples passed in are changed.
    ShiftSamples(samples, count, codes == Codes::ALaw ? 3 : 2);
    auto encode = codes == Codes::ALaw ? ALawEncode : MuLawEncode;
    // A byte output is encoded in one call. A 16-bit output is encoded through a 512-byte block,
    // each code widened into one element. Example: 1200 samples go in blocks of 512, 512 and 176.
    if constexpr (std::is_same_v<Out, uint8_t>) {
        encode(0, samples, out, count);
    } else {
        uint8_t block[512];
        for (size_t i = 0; i < count; i += sizeof block) {
            const size_t n = std::min(sizeof block, count - i);
            encode(0, samples + i, block, n);
            std::copy_n(block, n, out + i);
        }
    }
}

// Samples into the bytes of a buffer format, one byte per output item; the
// byte count.
template <class Out>
int32_t toFormat(int16_t* samples, int32_t n, int32_t format, Out* out) {
    const size_t count = static_cast<size_t>(std::max(n, 0));
    switch (format) {
    // Format 1 is mu-law, 2 is A-law, 3 and 5 are 8-bit PCM. All other formats (0 and 4 after the
    // callers' checks) are 16-bit.
    case 1: toCodes(samples, count, Codes::MuLaw, out); return n;
    case 2: toCodes(samples, count, Codes::ALaw, out); return n;
    case 3:
    case 5: toCodes(samples, count, Codes::Pcm8, out); return n;
    default:
        // 16-bit samples are written low byte first. Example: -2 is 0xFFFE and gives 0xFE then
        // 0xFF. A negative n writes nothing.
        for (size_t i = 0; i < count; ++i) {
            const auto u = static_cast<uint16_t>(samples[i]);
            out[2 * i] = static_cast<Out>(u & 0xFF);
            out[2 * i + 1] = static_cast<Out>(u >> 8);
        }
        return 2 * n;
    }
}

// The player's elements: 16-bit samples, or one code per element.
void toPlayer(int16_t* samples, int32_t n, int32_t width, int32_t type, int16_t* out) {
    const size_t count = static_cast<size_t>(std::max(n, 0));
    // A width of 2, or a type other than 1, 6 or 7, gives the raw samples. Otherwise type 1 gives
    // 8-bit PCM, type 6 A-law and type 7 mu-law, each code in its own 16-bit element.
    if (width == 2 || (type != 1 && type != 6 && type != 7)) {
        std::copy_n(samples, count, out);
        return;
    }
    toCodes(samples, count, type == 1 ? Codes::Pcm8 : type == 6 ? Codes::ALaw : Codes::MuLaw, out);
}

// A negative request becomes 0; a request above the limit becomes the limit.
int32_t clampWanted(int32_t wanted, int32_t limit) { return std::clamp(wanted, 0, limit); }
}  // namespace

namespace {
// The position in this array gives the stage number minus one: 1 text, 2 linguistic, 3 prosody, 4
// synthesis.
const char* const kStageNames[4] = {kSemTextEngine, kSemLingEngine, kSemProsodyEngine, kSemSynthEngine};
}

// Opens one named semaphore per stage, by the names above. The synthesis stage also gets its turn
// scheduler, which EngineChunk runs its work through.
CSynthLoop::CSynthLoop(CClientInst& inst) : m_inst(inst), m_synthTurns(CStageTurns::For(kSemSynthEngine)) {
    for (size_t i = 0; i < m_stages.size(); ++i)
        m_stages[i] = std::make_unique<CNamedSemaphore>(kStageNames[i], 0x1F0003u, false);
}

// After this every TakeStage fails with -32 and every ReleaseStage does nothing.
void CSynthLoop::CloseStages() {
    for (auto& s : m_stages) s.reset();
}

int32_t CSynthLoop::TakeStage(int32_t stage) {
    // Stages are numbered from 1. Any number outside 1 to 4 is -32 without being recorded.
    if (stage < 1 || stage > static_cast<int32_t>(m_stages.size())) return kErrInternal;
    CNamedSemaphore* s = m_stages[static_cast<size_t>(stage - 1)].get();
    // Waits with no time limit. A closed stage or a failed wait is recorded as an internal error.
    if (!s || !s->Wait(CNamedSemaphore::kInfinite)) {
        m_inst.recordError(kErrInternal, kErrModuleInstance);
        return kErrInternal;
    }
    // The engine module is shared: every instance synthesizes at its own rate.
    if ((stage == 3 || stage == 4) && m_inst.m_core) m_inst.m_core->SetFreq(m_inst.m_settings.Freq());
    return 0;
}

void CSynthLoop::ReleaseStage(int32_t stage) {
    // Out-of-range numbers and closed stages are ignored, so releasing after CloseStages is
    // harmless.
    if (stage < 1 || stage > static_cast<int32_t>(m_stages.size())) return;
    if (CNamedSemaphore* s = m_stages[static_cast<size_t>(stage - 1)].get()) s->Release(1, nullptr);
}

int32_t CSynthLoop::GetTextUnit() {
    CTraceScope scope("CClientInst::GetTextUnit", m_inst.m_id);
    // With no text input the loop sees the end of the text.
    if (!m_inst.m_text) return CTextInput::kEndOfText;
    int32_t pp = 0;
    char language[CTextInput::kLanguageNameSize] = {};
    const int32_t r = m_inst.m_text->ReadUnit(&pp, language);
    switch (r) {
    case CTextInput::kEndOfText: TraceOutput("End of text found", kTraceDebug, m_inst.m_id); break;
    case CTextInput::kPpChanged:
        // The context number is the preprocessor index plus one.
        m_inst.m_context = pp + 1;
        TraceOutput("Change of preprocessor", kTraceDebug, m_inst.m_id);
        break;
    case CTextInput::kLanguageTag:
        // The last byte is zeroed so the language name is terminated whatever the reader wrote.
        language[sizeof language - 1] = 0;
        m_inst.ChangeLanguage(language);
        // ChangeLanguage can change the engine, so the reader is pointed at the instance's current
        // engine.
        m_inst.m_text->SetCore(m_inst.m_core.get());
        TraceOutput("Change of language", kTraceDebug, m_inst.m_id);
        break;
    default:
        // Any other code, an error included, starts the unit's sample count from 0.
        m_synth.unitSamples = 0;
        if (r == CTextInput::kUnitReady) TraceOutput("New text unit", kTraceDebug, m_inst.m_id);
        break;
    }
    return r;
}

// Reads until a unit comes: 0, -11 at the end of the text, or the reader's
// code. The caller holds the text stage.
int32_t CSynthLoop::readUnit() {
    for (;;) {
        const int32_t r = GetTextUnit();
        if (r != CTextInput::kPpChanged && r != CTextInput::kLanguageTag) return r;
        // Each preprocessor or language change is followed by the marker mode again, the same mode
        // TtsInstGenPcmBuf sets first. The loop then reads on.
        if (m_inst.m_core) m_inst.m_core->SetMrkMode(511);
    }
}

// The unit just read: voice by class, linguistic step, markers into the
// list. Releases the text stage. 0, -32 or -700.
int32_t CSynthLoop::openUnit(bool first, const char* traceText) {
    // Stage 1 is released here on every path, so callers release it themselves only when readUnit
    // fails.
    ReleaseStage(1);
    if (const lce::TtsMrkRecord* r = m_inst.m_text->GetMrkInfo(false); r && m_inst.m_text->RecordCount() > 0) {
        // The voice class is taken from bits 16-23 of the first record's data and the second value
        // from bits 24-31. Only classes 1 to 7 select a voice. Example: data 0x02030000 gives
        // class 3 and value 2.
        const int32_t voiceClass = static_cast<int32_t>((r[0].data >> 16) & 0xFF);
        if (voiceClass >= 1 && voiceClass <= 7)
            m_inst.SelectVoiceByGender(voiceClass, static_cast<int32_t>((r[0].data >> 24) & 0xFF));
    }
    // On failure neither stage 1 nor stage 2 is held, so nothing is released here.
    if (TakeStage(2) != 0) {
        char line[64];
        snprintf(line, sizeof line, "Error (M_LING_PROS) := %d", 0);
        TraceOutput(line, kTraceMajor, m_inst.m_id);
        return kErrInternal;
    }
    TraceOutput(traceText, kTraceDebug, m_inst.m_id);
    // Taking the records with true runs the linguistic step, under stage 2.
    lce::TtsMrkRecord* records = m_inst.m_text->GetMrkInfo(true);
    reportRefusal();
    m_synth.recordCount = records ? m_inst.m_text->RecordCount() : 0;
    // A unit without records releases stage 2 and answers -700, so the caller goes on to the next
    // unit.
    if (m_synth.recordCount == 0) {
        ReleaseStage(2);
        return kMarksButNoPcm;
    }
    m_inst.m_control.UpdateMrkCount();
    ReleaseStage(2);
    m_inst.m_text->AdjustMrkPositions(records);
    m_synth.unitStart = m_inst.m_text->GetUnitStart();
    m_synth.unitLength = m_inst.m_text->GetUnitLength();
    const int32_t count = m_synth.recordCount;
    // The first unit after a resume continues the pending unit in the marker list. Any other unit
    // begins a new one ending at textOffset plus the unit length.
    if (first && m_synth.resume.pending)
        m_inst.m_markers->ContinueUnit(count, m_synth.unitStart, m_synth.unitLength, 0, 0, m_synth.unitLength);
    else
        m_inst.m_markers->BeginUnit(count, m_synth.unitStart, m_synth.textOffset + m_synth.unitLength, 0, 0,
                             m_synth.unitLength);
    m_inst.m_markers->AddUnitMarkers(count > 0, records, m_inst.m_settings.Freq(), 0, true);
    // Later units rewind the list's cursor to the unit just added.
    if (!first) m_inst.m_markers->RewindCursor();
    m_inst.m_markers->GetUnitSummary(&m_synth.summary);
    return 0;
}

// The speech goes on after a unit that the engine refused, but its text is
// not spoken: the trace says so at once, the end of the utterance answers
// the error (endOfSpeech).
void CSynthLoop::reportRefusal() {
    const CTextInput::Refusal r = m_inst.m_text->TakeRefusal();
    if (r.code == 0) return;
    char line[128];
    snprintf(line, sizeof line, "The engine refused the text unit at %d (%d characters, code %d): it is not spoken",
             r.start, r.length, r.code);
    TraceOutput(line, kTraceMajor, m_inst.m_id);
    // Kept until endOfSpeech, which answers it in place of the end code.
    m_synth.refused = kErrNotTranscribed;
    m_inst.recordError(kErrNotTranscribed, kErrModuleInstance);
}

// What the end of the utterance answers: `end`, or the refusal of a unit
// that was not spoken.
void CSynthLoop::releaseAfterText() {
    // The conversion buffer is dropped only after it has grown past 10200 samples. Swapping with
    // an empty vector gives its storage back, which clear() would not.
    if (m_synth.conversion.size() > kConversionKept) std::vector<int16_t>().swap(m_synth.conversion);
    // The units of a long text leave free memory scattered between what
    // stays, in the allocator's pools of every thread that took part; with
    // many instances idle after long texts that is most of the server.
    const int32_t read = m_inst.m_text ? m_inst.m_text->ReadPosition() : 0;
    // A read position below the last release means a new text, so counting starts again from 0.
    if (read < m_releasedAt) m_releasedAt = 0;  // a new utterance
    // Example: released at 1000 and read to 2500, 1500 bytes is below 2048, so nothing happens. At
    // 3100 memory is released and 3100 becomes the new mark.
    if (read - m_releasedAt < kReleaseAfterBytes) return;
    m_releasedAt = read;
    // Off the answer to the text's last chunk.
    ReleaseFreeMemorySoon();
}

// A refusal is recorded once more and returned in place of end; without one, end is returned.
int32_t CSynthLoop::endOfSpeech(int32_t end) {
    releaseAfterText();
    if (m_synth.refused == 0) return end;
    m_inst.recordError(m_synth.refused, kErrModuleInstance);
    return m_synth.refused;
}

void CSynthLoop::StoreRecords(bool firstTime) {
    // Called by EngineChunk's work under the synthesis stage, after each chunk the engine made, to
    // add that chunk's markers.
    lce::TtsMrkRecord* records = m_inst.m_text->GetMrkInfo(false);
    if (!records) return;
    m_inst.m_text->AdjustMrkPositions(records);
    m_inst.m_markers->AddUnitMarkers(m_inst.m_text->RecordCount() > 0, records, m_inst.m_settings.Freq(), 0, firstTime);
}

int32_t CSynthLoop::EngineChunk(int32_t wanted, int16_t* buffer, int32_t* count, const std::function<void()>& ended) {
    *count = 0;
    // Index 3 is the synthesis stage (stage 4).
    CNamedSemaphore* stage = m_stages[3].get();
    struct {
        CCoreObject* core;
        int32_t freq;
        int16_t* buffer;
        int32_t n;
        int32_t r;
    } call{m_inst.m_core.get(), m_inst.m_settings.Freq(), buffer, wanted, kErrInternal};
    // What runs under the stage, on whichever thread holds it: only this
    // instance's engine and marker list are touched, while its own call
    // thread waits for the work to be done.
    const std::function<void()> work = [&] {
        if (!call.core) return;
        // The engine module is shared: every instance synthesizes at its own rate.
        call.core->SetFreq(call.freq);
        call.r = call.core->GetPcmData(call.buffer, &call.n);
        if (call.r != 0) return;
        if (call.n <= 0 && ended) ended();
        StoreRecords(false);
    };
    // A closed stage, or a turn that did not run, is an internal error.
    if (!stage || !m_synthTurns.Run(*stage, work)) {
        m_inst.recordError(kErrInternal, kErrModuleInstance);
        TraceOutput("return M_SYNTHESIS", kTraceMajor, m_inst.m_id);
        return kErrInternal;
    }
    const int32_t r = call.r, n = call.n;
    if (r != 0) {
        char line[96];
        snprintf(line, sizeof line, "GetPcmData failed (%d): the unit's samples cannot be made", r);
        TraceOutput(line, kTraceMajor, m_inst.m_id);
        return r;
    }
    *count = std::clamp(n, 0, wanted);
    m_synth.unitSamples += *count;
    return 0;
}

// Passes over the units before a resume target. Ends at the target or at
// the end of the text.
int32_t CSynthLoop::passOver() {
    CResumeRequest& q = m_synth.resume;
    // Positions are text offsets. Units that move no position are passed over without counting
    // toward the target.
    int32_t pos = m_inst.m_text->GetUnitStart() - m_inst.m_text->GetUnitLength();
    const int32_t head = m_inst.m_markers->GetHeadUnit();
    const bool unitOrMark = q.unitKind == kUnitKindSentence || q.unitKind == kUnitKindBookmark;
    // The units generated beyond the target go: the target's unit is made
    // anew in their place. A word jump lands in a unit the loop may have
    // left behind.
    if ((q.type == 2 && unitOrMark) || q.unitKind == kUnitKindWord) m_inst.m_markers->DropUnitsAfter(q.target);
    // Reads units one by one and drops them, keeping only their markers, until the position
    // reaches the target.
    while (pos < q.target) {
        const int32_t r = GetTextUnit();
        if (r == CTextInput::kPpChanged || r == CTextInput::kLanguageTag) {
            pos = m_inst.m_text->GetUnitStart() + m_inst.m_text->GetUnitLength();
            continue;
        }
        // The end of the text or an error ends the pass, which still answers 0.
        if (r != CTextInput::kUnitReady) break;
        lce::TtsMrkRecord* records = m_inst.m_text->GetMrkInfo(true);
        // A unit with no records leaves the position where it was.
        if (!records || m_inst.m_text->RecordCount() == 0) continue;
        m_inst.m_text->AdjustMrkPositions(records);
        const int32_t length = m_inst.m_text->GetUnitLength();
        pos = m_inst.m_text->GetUnitStart() + length;
        // For a forward resume of type 1 with no jump, every passed unit beyond the marker list's
        // head gets an empty entry of its own.
        if (q.type == 1 && unitOrMark && q.jump == 0 && pos > head)
            m_inst.m_markers->BeginUnit(0, pos, m_synth.textOffset + length, 0, 0, length);
    }
    return 0;
}

// Makes the first chunk of an utterance. Stage 1 is taken, then the first unit is read and opened.
// After that comes the resume skip, then a pause from the marker list if one is due, and only then
// the engine's samples.
int32_t CSynthLoop::TtsInstGenPcmBuf(int32_t, int32_t, int32_t wanted, int16_t* buffer, int32_t* unitLength,
                                      int32_t resumeKind) {
    CTraceScope scope("CClientInst::TtsInstGenPcmBuf", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    m_synth.stopRequested = false;
    m_synth.lastMrkBlock = false;
    m_synth.unitSamples = 0;
    m_synth.lastChunk = 0;
    if (unitLength) *unitLength = 0;
    if (!m_inst.m_core || !m_inst.m_text || !m_inst.m_markers || !buffer) return kErrInternal;
    m_inst.m_core->SetMrkMode(511);
    // Stage 1 is held from here until openUnit releases it or a failed read releases it below.
    if (const int32_t r = TakeStage(1); r != 0) return r;
    // The pass happens only with a resume pending and a sentence-to-bookmark kind. genPcmBuf
    // passes -1, so it never passes over.
    if (m_synth.resume.pending && resumeKind >= kUnitKindSentence && resumeKind <= kUnitKindBookmark) passOver();
    const int32_t read = readUnit();
    if (read != CTextInput::kUnitReady) {
        ReleaseStage(1);
        // The end of the text is answered with -21, which the callers treat as the end of the
        // speech.
        return read == CTextInput::kEndOfText ? kErrNoText : read;
    }
    if (const int32_t r = openUnit(true, "TtsInstGenPcmBuf: Before GetMrkInfo(TRUE)"); r != 0) return r;
    if (unitLength) *unitLength = m_synth.unitLength;

    if (m_synth.resume.pending) {
        // A jump takes the place of the plain skip when both are set.
        const int32_t m = m_synth.resume.jump != 0 ? m_synth.resume.jump : m_synth.resume.skip;
        m_inst.m_control.SkipPcmData(m);
        m_inst.m_markers->SkipSamples(m, m_synth.unitSamples);
        m_synth.resume.pending = false;
    }

    int32_t planned = 0;
    m_inst.m_markers->PlanChunk(m_inst.m_settings.Freq(), wanted, &planned, 0);
    auto pause = [&](int32_t n) {
        m_synth.unitSamples += n;
        char line[64];
        snprintf(line, sizeof line, "Number of samples generated: %d", planned);
        TraceOutput(line, kTraceDebug, m_inst.m_id);
        return n;
    };
    int32_t fill = m_inst.m_markers->FillPause(m_inst.m_settings.Freq(), m_synth.unitSamples, wanted, &planned, buffer);
    // A pause due before the engine's samples is answered at once, counted into the unit's
    // samples.
    if (fill > 0) return pause(fill);
    m_synth.mrkPcmBase = m_inst.m_markers->GetUnitPcmStart();
    // RetryBreak can call the client, which is why the marker list is checked again after it.
    m_inst.m_control.RetryBreak(0);
    if (!m_inst.m_markers) return kErrInternal;  // the utterance ended during a callback
    // The pause is tried once more after the callback, in case the call changed the plan.
    if (fill == 0 || fill == kMrkNoMore) {
        fill = m_inst.m_markers->FillPause(m_inst.m_settings.Freq(), m_synth.unitSamples, wanted, &planned, buffer);
        if (fill > 0) return pause(fill);
    }

    int32_t n = 0;
    if (const int32_t r = EngineChunk(wanted, buffer, &n); r != 0) return r;
    // No samples at all answers -700. The callers add the unit's length to textOffset and call
    // again.
    if (n == 0) {
        m_inst.m_markers->ResetUnitPcm();
        TraceOutput("return E_MARK_BUT_NOPCM", kTraceDebug, m_inst.m_id);
        m_inst.m_control.CollectMrkItems(m_synth.recordCount);
        return kMarksButNoPcm;
    }
    TraceOutput("Successful end of TtsInstGenPcmBuf", kTraceDebug, m_inst.m_id);
    return n;
}

int32_t CSynthLoop::notifyEndOfText() {
    TtsNotifyTable window{}, callback{};
    m_inst.GetNotifyTables(&window, &callback);
    const int32_t r = m_inst.m_control.CallClient([&](ICallClient& c) { return c.Notify(window, callback, 1, 7000, 2, 0); });
    // A negative answer from the client is passed on; otherwise the answer is the end of the data.
    return r < 0 ? r : kEndOfData;
}

int32_t CSynthLoop::TtsInstGenNextPcmBuf(int32_t wanted, int16_t* buffer, int32_t* value, int32_t* lastChunk) {
    CTraceScope scope("CClientInst::TtsInstGenNextPcmBuf", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (value) *value = 0;
    if (lastChunk) *lastChunk = 0;
    if (!m_inst.m_core || !m_inst.m_text || !m_inst.m_markers || !buffer) return kErrInternal;
    int32_t planned = 0;
    // Makes the next chunk. It answers a due pause first, then more samples of the current unit,
    // then opens the next unit and tries pause and samples again.
    const int32_t plan = m_inst.m_markers->PlanChunk(m_inst.m_settings.Freq(), wanted, &planned, 0);
    if (const int32_t fill = m_inst.m_markers->FillPause(m_inst.m_settings.Freq(), m_synth.unitSamples, wanted, &planned, buffer); fill > 0) {
        m_synth.unitSamples += fill;
        return fill;
    }
    // At the list's limit the utterance ends here, before the engine is asked.
    if (plan == kMrkAtLimit) return kEndOfData;

    // A request of 0 skips the engine and goes straight to the next unit.
    if (wanted > 0) {
        int32_t n = 0;
        const auto finish = [this] {
            // When the engine has no more samples for the unit and no pause is pending, the unit
            // is finished in the marker list.
            if (!m_inst.m_markers->PausePending(m_synth.unitSamples)) m_inst.m_markers->FinishUnit();
        };
        if (const int32_t r = EngineChunk(wanted, buffer, &n, finish); r != 0) return r;
        if (n > 0) {
            m_inst.m_control.RetryBreak(1);
            return n;
        }
        // The unit ran dry. The last-chunk flag is kept and reported with the next unit's first
        // chunk below.
        m_synth.lastChunk = kLastChunk;
    }

    // The next unit.
    if (m_synth.phonMode) return kEndOfData;
    if (const int32_t r = TakeStage(1); r != 0) return r;
    const int32_t read = readUnit();
    if (read != CTextInput::kUnitReady) {
        ReleaseStage(1);
        // At the end of the text the client is notified and the end of the data is answered.
        return read == CTextInput::kEndOfText ? notifyEndOfText() : read;
    }
    if (const int32_t r = openUnit(false, "TtsInstGenNextPcmBuf: Before GetMrkInfo(TRUE)"); r != 0) return r;
    if (value) *value = m_synth.unitLength;

    m_inst.m_markers->PlanChunk(m_inst.m_settings.Freq(), wanted, &planned, 0);
    // The next unit's marker block starts where its samples start.
    if (m_synth.lastChunk == kLastChunk) {
        if (lastChunk) *lastChunk = kLastChunk;
        m_synth.lastChunk = 0;
        m_synth.mrkPcmBase = m_inst.m_markers->GetUnitPcmStart();
        m_synth.lastMrkBlock = true;
    }
    if (const int32_t fill = m_inst.m_markers->FillPause(m_inst.m_settings.Freq(), m_synth.unitSamples, wanted, &planned, buffer); fill > 0) {
        m_synth.unitSamples += fill;
        return fill;
    }
    m_inst.m_control.RetryBreak(2);
    if (!m_inst.m_markers) return kErrInternal;
    if (const int32_t fill = m_inst.m_markers->FillPause(m_inst.m_settings.Freq(), m_synth.unitSamples, wanted, &planned, buffer); fill > 0) {
        m_synth.unitSamples += fill;
        return fill;
    }
    int32_t n = 0;
    if (const int32_t r = EngineChunk(wanted, buffer, &n); r != 0) return r;
    if (n == 0) {
        m_inst.m_markers->ResetUnitPcm();
        m_inst.m_control.CollectMrkItems(m_synth.recordCount);
        return kMarksButNoPcm;
    }
    return n;
}

// Prepares the player-driven path, in which TtsInstGetPcmData and TtsInstGetNextPcmData pull the
// chunks.
int32_t CSynthLoop::TtsInstSetSpeakInput(int32_t device, const char* text, int32_t length, int32_t textType) {
    CTraceScope scope("CClientInst::TtsInstSetSpeakInput", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    m_textType = textType;
    m_inst.m_settings.SetDevice(device);
    if (const int32_t r = m_inst.TtsInstInitSpeak(text, length); r != 0) return r;
    {
        std::lock_guard<std::mutex> g(m_inst.m_appendSection);
        // The marker list is replaced under the append mutex, as genBufCleanUp does when it drops
        // the list.
        m_inst.m_markers = std::make_unique<CMarkerList>();
    }
    m_synth.phonMode = false;
    m_synth.endUtterance = false;
    m_synth.refused = 0;
    m_synth.resumeUnit = 0;
    m_synth.playbackBegun = false;
    return 0;
}

int32_t CSynthLoop::TtsInstGetPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t width,
                                       int32_t type) {
    CTraceScope scope("CClientInst::TtsInstGetPcmData", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (count) *count = 0;
    if (!elements) return kErrInternal;
    // A playback started again after a jump forgets the breaks asked before.
    if (m_synth.playbackBegun) m_synth.breakRequest.type = 0;
    m_synth.playbackBegun = true;
    if (m_inst.m_markers) m_inst.m_markers->SetPlayerMode(1);
    m_inst.ApplySpeechMode();
    m_synth.textOffset = 0;
    m_synth.chunkLength = 0;
    // The request is limited to the smaller of the work buffer and the reply's chunk.
    wanted = clampWanted(wanted, std::min<int32_t>(kPcmWorkSamples, kTtsPcmChunkElements));
    int16_t* work = m_synth.pcmWork.data();
    std::fill(m_synth.pcmWork.begin(), m_synth.pcmWork.end(), int16_t{0});
    int32_t r = 0;
    for (;;) {
        int32_t unitLength = 0;
        r = TtsInstGenPcmBuf(0, m_textType, wanted, work, &unitLength, m_synth.resume.unitKind);
        // Units with markers but no samples are passed over, each adding its length to textOffset.
        if (r != kMarksButNoPcm) break;
        m_synth.textOffset += unitLength;
    }
    // Only -21 goes through endOfSpeech and can become a refusal code. Every other failure is
    // answered with -21 as it stands.
    if (r < 0) return r == kErrNoText ? endOfSpeech(kErrNoText) : kErrNoText;
    toPlayer(work, r, width, type, elements);
    if (count) *count = r;
    m_synth.chunkLength = r;
    return r;
}

int32_t CSynthLoop::TtsInstGetNextPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t* lastChunk,
                                           int32_t width, int32_t type) {
    CTraceScope scope("CClientInst::TtsInstGetNextPcmData", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (count) *count = 0;
    if (lastChunk) *lastChunk = 0;
    if (!elements) return kErrInternal;
    m_synth.chunkLength = 0;
    wanted = clampWanted(wanted, std::min<int32_t>(kPcmWorkSamples, kTtsPcmChunkElements));
    int16_t* work = m_synth.pcmWork.data();
    int32_t r = 0, last = 0;
    for (;;) {
        int32_t unitLength = 0;
        r = TtsInstGenNextPcmBuf(wanted, work, &unitLength, &last);
        if (r != kMarksButNoPcm) break;
        m_synth.textOffset += unitLength;
    }
    // Both end codes clear the record count and go through endOfSpeech, which can answer a refusal
    // instead.
    if (r == kErrNoText || r == kEndOfData) {
        m_synth.recordCount = 0;
        r = endOfSpeech(r);
    }
    if (r < 0) return r;
    toPlayer(work, r, width, type, elements);
    if (count) *count = r;
    if (lastChunk) *lastChunk = last;
    m_synth.chunkLength = r;
    return r;
}

int32_t CSynthLoop::GetSampleFormat() { return m_synth.sampleFormat; }

// The refusal of a unit, if any, takes the place of the end of the data.
int32_t CSynthLoop::EndOfGeneration() { return m_synth.refused ? m_synth.refused : kEndOfData; }

void CSynthLoop::genBufCleanUp() {
    // Drops the marker list under the append mutex and ends the speech. genPcmBuf calls it on
    // every failure after TtsInstInitSpeak.
    CMarkerHold hold(m_inst.m_control);
    {
        std::lock_guard<std::mutex> g(m_inst.m_appendSection);
        m_inst.m_markers.reset();
    }
    m_inst.TtsInstEndSpeak();
}

// Generates a whole buffer in one call. It checks the format and capacity, works out the samples
// wanted from the capacity, and starts a fresh utterance with a new marker list in mode 0. It
// makes the first chunk, then fills the rest with genNextPcmBuf.
template <class Out>
int32_t CSynthLoop::genPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType, int32_t capacity,
                              Out* bytes, int32_t* outLength, int32_t* textPos, int32_t* lastChunk) {
    CTraceScope scope("CClientInst::TtsGenPcmBuf", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (outLength) *outLength = 0;
    if (format < 0 || format > 5 || capacity < 0 || !bytes) {
        m_inst.recordError(kErrBadArg, kErrModuleBuffers);
        return kErrBadArg;
    }
    // Capacity is in bytes, one per output item. Example: capacity 1001 with a 16-bit format asks
    // for 500 samples; with an 8-bit format it asks for 1001.
    const int32_t wanted = sixteenBit(format) ? capacity / 2 : capacity;
    m_synth.sampleFormat = format;
    if (lastChunk) *lastChunk = 0;
    m_textType = textType;
    m_synth.phonMode = false;
    m_inst.m_settings.Status().SetStatus(m_inst.PcmGenEventReset() ? M_SYSTEM_GENERATE : M_SYSTEM_GENBUF);
    if (const int32_t r = m_inst.TtsInstInitSpeak(text, length); r != 0) {
        genBufCleanUp();
        return r;
    }
    m_synth.unitSamples = m_synth.lastChunk = m_synth.textOffset = 0;
    m_synth.endUtterance = false;
    m_synth.refused = 0;
    {
        std::lock_guard<std::mutex> g(m_inst.m_appendSection);
        m_inst.m_markers = std::make_unique<CMarkerList>();
        m_inst.m_markers->SetPlayerMode(0);
    }
    // The work buffer gets 100 samples beyond the request and only ever grows here;
    // releaseAfterText shrinks it.
    if (m_synth.conversion.size() < static_cast<size_t>(wanted) + 100)
        m_synth.conversion.assign(static_cast<size_t>(wanted) + 100, 0);
    int16_t* work = m_synth.conversion.data();
    int32_t r = 0, value = 0;
    do {
        r = TtsInstGenPcmBuf(length, textType, wanted, work, &value, -1);
    } while (r == kMarksButNoPcm);
    // Both no-text codes fail the call. The position reported is the last unit length read.
    if (r == kErrNoText || r == kNoTextLeft) {
        // Every unit refused is not an empty text.
        const int32_t code = m_synth.refused ? m_synth.refused : kErrNoText;
        m_inst.recordError(code, kErrModuleBuffers);
        if (textPos) *textPos = value;
        genBufCleanUp();
        return code;
    }
    if (r < 0) {
        genBufCleanUp();
        return r;
    }
    // The output holds no more than the samples asked for.
    int32_t used = toFormat(work, std::min(r, wanted), format, bytes);
    // Example: capacity 4000 with 1600 bytes used leaves 2400, above 500, so another chunk is
    // asked for at bytes + 1600.
    while (capacity - used > kBufferFreeLimit && !m_synth.stopRequested) {
        int32_t more = 0, last = 0;
        // Any nonzero answer ends the filling, the end of the data included, and the call still
        // answers 0.
        if (genNextPcmBuf(capacity - used, bytes + used, format, &more, &last) != 0) break;
        if (last == kLastChunk && lastChunk) *lastChunk = kLastChunk;
        used += more;
    }
    if (outLength) *outLength = used;
    return 0;
}

template <class Out>
int32_t CSynthLoop::genNextPcmBuf(int32_t capacity, Out* bytes, int32_t format, int32_t* outLength,
                                  int32_t* lastChunk) {
    CTraceScope scope("CClientInst::TtsGenNextPcmBuf", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (outLength) *outLength = 0;
    m_inst.m_settings.Status().SetStatus(m_inst.PcmGenEventReset() ? M_SYSTEM_GENERATE : M_SYSTEM_GENBUF);
    if (lastChunk) *lastChunk = 0;
    // Without a marker list there is no utterance, so the data has ended.
    if (!m_inst.m_markers) return kEndOfData;
    m_inst.m_markers->SetPlayerMode(0);
    if (format < 0 || format > 5) {
        m_inst.recordError(kErrBadArg, kErrModuleBuffers);
        return kErrBadNextFormat;
    }
    // The format must stay the one the first call used.
    if (format != m_synth.sampleFormat) return kErrFormatChanged;
    if (capacity < 0 || !bytes) return kErrBadArg;
    // Nothing asked for: nothing is generated (the loop would pass over the
    // whole text).
    if (capacity < (sixteenBit(format) ? 2 : 1)) return 0;
    // The request is capped at INT16_MAX samples whatever the capacity.
    const int32_t wanted = std::min<int32_t>(sixteenBit(format) ? capacity / 2 : capacity, INT16_MAX);
    if (m_synth.conversion.size() < static_cast<size_t>(wanted) + 100)
        m_synth.conversion.assign(static_cast<size_t>(wanted) + 100, 0);
    int16_t* work = m_synth.conversion.data();
    int32_t r = 0, value = 0;
    do {
        r = TtsInstGenNextPcmBuf(wanted, work, &value, lastChunk);
    } while (r == 0 || r == kMarksButNoPcm);
    // Both end codes mark the utterance ended and answer through endOfSpeech.
    if (r == kEndOfData || r == kErrNoText) {
        m_synth.endUtterance = true;
        return endOfSpeech(kEndOfData);
    }
    if (r < 0) return r;
    const int32_t used = toFormat(work, std::min(r, wanted), format, bytes);
    if (outLength) *outLength = used;
    return 0;
}

int32_t CSynthLoop::TtsGenPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType,
                                  int32_t capacity, uint8_t* bytes, int32_t* outLength, int32_t* textPos,
                                  int32_t* lastChunk) {
    // Byte output: each byte of the format goes into one uint8_t.
    return genPcmBuf(text, length, format, textType, capacity, bytes, outLength, textPos, lastChunk);
}

int32_t CSynthLoop::TtsGenPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType,
                                  int32_t capacity, int16_t* elements, int32_t* outLength, int32_t* textPos,
                                  int32_t* lastChunk) {
    // Element output: each byte of the format goes into its own int16_t element.
    return genPcmBuf(text, length, format, textType, capacity, elements, outLength, textPos, lastChunk);
}

int32_t CSynthLoop::TtsGenNextPcmBuf(int32_t capacity, uint8_t* bytes, int32_t format, int32_t* outLength,
                                      int32_t* lastChunk) {
    return genNextPcmBuf(capacity, bytes, format, outLength, lastChunk);
}

int32_t CSynthLoop::TtsGenNextPcmBuf(int32_t capacity, int16_t* elements, int32_t format, int32_t* outLength,
                                      int32_t* lastChunk) {
    return genNextPcmBuf(capacity, elements, format, outLength, lastChunk);
}
