/*
 * Drives speech output of one mode: registered SAPI text is pre-checked and appended to a
 * text-control object, taken back chunk by chunk as engine text, cleaned of escape commands,
 * turned into PCM by the manager in a ring of global-memory buffers and sent to the mode's audio
 * destination. produced_ counts buffers generated and sent, consumed_ those the player released.
 * GenPlayFirstPcmBuf starts an utterance after RegisterTextA, GenPlayPcmBuf is called again until
 * it answers kGenEnded, and InitPlayOut drops all utterance state. MapTextPos turns engine
 * positions into finished text items and drives the notify sinks.
 */
#include "sapi/audioctl.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/registry_key.h"
#include "platform/global_memory.h"
#include "platform/window.h"
#include "sapi/inject_processor.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/speaking.h"
#include "sapi/tag_precheck.h"

namespace sapi {

namespace {

// ESC, the byte that opens each command in the engine text.
constexpr char kEsc = 0x1B;

// Dispatches every waiting message, not just one; a handler may stop speech or drop the mode,
// which is why waitForRoom checks the mode again afterwards.
void pumpOnce() {
    plat::Msg msg;
    while (plat::PeekMessage(&msg, 0, true)) plat::DispatchMessage(msg);
}

// Chooses the CTagPreCheck without \Com; the match ignores case.
bool doubleByteLanguage(const char* language) {
    return strcasecmp(language, "Japanese") == 0 || strcasecmp(language, "Mandarin Chinese") == 0;
}

// ESC followed by one of "#00".."#16", "Q00".."Q06", "@01".."@12".
bool droppedCode(const char* at) {
    // A code needs three characters, the last two digits: "#07" and "@12" are dropped, while
    // "@00", "Q07" and "#1x" are kept.
    if (!at[0] || !at[1] || !at[2]) return false;
    if (!std::isdigit(static_cast<unsigned char>(at[1])) || !std::isdigit(static_cast<unsigned char>(at[2])))
        return false;
    int n = (at[1] - '0') * 10 + (at[2] - '0');
    switch (std::toupper(static_cast<unsigned char>(at[0]))) {
    case '#': return n <= 16;
    case 'Q': return n <= 6;
    case '@': return n >= 1 && n <= 12;
    default: return false;
    }
}

}  // namespace

// The ring size from the registry value "Number", a decimal string: absent, unparsable or not
// above kRingDefault gives kRingDefault, anything over kRingMost gives kRingMost.
int32_t ReadRingBufferCount() {
    CRegistryKey::Options o;
    o.nameBuffer = o.dataBuffer = o.byNameBuffer = 80;
    CRegistryKey key(3, "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\Buffer", o);
    char data[80] = {};
    if (key.GetValueByName("Number", data) != 1) return kRingDefault;
    long n = std::strtol(data, nullptr, 10);
    if (n <= kRingDefault) return kRingDefault;
    return n > kRingMost ? kRingMost : static_cast<int32_t>(n);
}

// Characters of string k lying before byteOffset, from the position map's segments starting at the
// string's first node: each segment's bytes up to the next segment (or the offset) are divided by
// its byte width. Segments at 0 with width 1 and at 4 with width 2 and an offset of 8 give 4 + 2 =
// 6. The walk stops at an end-of-string node or once the offset is reached; an unknown string or
// an offset of 0 or less gives 0.
int32_t CharCount(const lce::CPosMap& map, int32_t byteOffset, int32_t k) {
    int32_t first = map.FirstNodeOfString(k);
    if (first < 0 || byteOffset <= 0) return 0;
    int64_t chars = 0;
    for (int32_t i = first; i < map.NodeCount(); ++i) {
        const lce::PosSegment* seg = map.NodeAt(i);
        if (!seg || seg->width == lce::CPosMap::kEndOfString) break;
        const lce::PosSegment* next = map.NodeAt(i + 1);
        int32_t end = next ? next->position : byteOffset;
        end = std::min(end, byteOffset);
        if (seg->width > 0 && end > seg->position) chars += (end - seg->position) / seg->width;
        if (end >= byteOffset) break;
    }
    return static_cast<int32_t>(std::min<int64_t>(chars, INT32_MAX));
}

CAudioCtlObj::CAudioCtlObj(CMode* mode, int32_t instance, ttsMgrObject* mgr)
    : mode_(mode), instance_(instance), mgr_(mgr), ringCount_(ReadRingBufferCount()) {
    mode_->CreateEvents();
    // Buffers are taken until the first failure; those got so far stay in the ring.
    for (int32_t i = 0; i < ringCount_; ++i) {
        int32_t h = plat::globalAlloc(kRingBufferBytes);
        void* p = h ? plat::globalLock(h) : nullptr;
        if (!p) {
            if (h) plat::globalFree(h);
            break;
        }
        ringHandles_.push_back(h);
        ring_.push_back(static_cast<unsigned char*>(p));
    }
    // A ring that could not be had whole runs with what it got; below three
    // buffers nothing can be generated.
    ringCount_ = static_cast<int32_t>(ring_.size());
    // One byte count per buffer: how much of it the last generation filled.
    ringBytes_.assign(ring_.size(), 0);
    // text_ holds the engine text of the current chunk; without it both generation calls refuse to
    // run.
    textHandle_ = plat::globalAlloc(kTextBufferBytes);
    text_ = textHandle_ ? static_cast<char*>(plat::globalLock(textHandle_)) : nullptr;
}

CAudioCtlObj::~CAudioCtlObj() {
    {
        // Torn down under lock_, the lock GenPlayPcmBuf holds while generating. Sinks below state
        // 2 still hold the reference RegisterTextA took and are released here; those at state 2
        // were released by MapTextPos.
        std::lock_guard<plat::CriticalSection> g(lock_);
        for (int32_t h : ringHandles_) {
            plat::globalUnlock(h);
            plat::globalFree(h);
        }
        if (textHandle_) {
            plat::globalUnlock(textHandle_);
            plat::globalFree(textHandle_);
        }
        for (NotifyNode& n : notifyList_)
            if (n.sink && n.state < 2) n.sink->Release();
        notifyList_.clear();
        conv_.reset();
        delete chunkHead_;
        chunkHead_ = chunkLast_ = nullptr;
        if (txtCtrl_) delete txtCtrl_;
        txtCtrl_ = nullptr;
    }
}

// Made on first use and dropped by InitPlayOut, so each utterance's work strings start on a fresh
// heap.
plat::PrivateHeap* CAudioCtlObj::GetHeap() {
    if (!heap_) heap_ = std::make_unique<plat::PrivateHeap>();
    return heap_.get();
}

lce::CPosMap* CAudioCtlObj::GetPosMap() {
    // A converter left from a finished utterance (no text-control object) is replaced by a new one
    // with room for 50 position nodes.
    if (conv_ && !txtCtrl_) conv_.reset();
    if (!conv_) {
        conv_ = std::make_unique<lce::CCodePageConv>();
        conv_->PosMap().Reserve(50);
    }
    return &conv_->PosMap();
}

HRESULT CAudioCtlObj::RegisterTextA(const char* text, int32_t length, uint32_t dataFlags, int32_t phonetic,
                                    ITTSBufNotifySink* sink) {
    dataFlags_ = dataFlags;
    // The data flags are kept even for a null text, which then answers 0 with nothing queued.
    if (!text) return 0;
    if (length < 0) return plat::E_INVALIDARG;
    if (length == 0) return kTextEmpty;
    if (!mode_) return plat::E_FAIL;

    // The text is worked on in a heap copy with 100 bytes to spare; the tag pre-check rewrites it
    // in place when tags are on, keeping its length.
    char* copy = static_cast<char*>(GetHeap()->alloc(static_cast<size_t>(length) + 100, true));
    if (!copy) return plat::E_FAIL;
    std::memcpy(copy, text, static_cast<size_t>(length));
    if (dataFlags != 0) {
        const char* language = mode_->languageName();
        if (doubleByteLanguage(language)) CTagPreCheck(0).Check(copy, length, language);
        else CTagPreCheck().Check(copy, length, language);
    }

    HRESULT result = 0;
    // A text-control object already present means an utterance is under way: the text is appended,
    // the answer is kTextAppended, and the total may not pass kMaxUtteranceBytes.
    bool first = txtCtrl_ == nullptr;
    if (!first) {
        result = kTextAppended;
        if (static_cast<int64_t>(total_) + length > kMaxUtteranceBytes) {
            heap_->free(copy);
            return plat::E_OUTOFMEMORY;
        }
    } else {
        txtCtrl_ = new (std::nothrow) CTxtCtrl(GetHeap(), mode_->voiceDefaults());
        if (!txtCtrl_) {
            heap_->free(copy);
            return plat::E_OUTOFMEMORY;
        }
    }
    // The text-control object may refuse it: then nothing is queued and the
    // total stays.
    int32_t rc = txtCtrl_->AppendText(copy, length, nullptr, phonetic ? 1 : 0);
    heap_->free(copy);
    if (rc != 0) {
        // A control object made for this call is dropped again, so the next text still counts as
        // the first.
        if (first) {
            delete txtCtrl_;
            txtCtrl_ = nullptr;
        }
        return rc == -99 ? plat::E_OUTOFMEMORY : plat::E_FAIL;
    }
    if (first) {
        // A first text starts a new utterance: the items and sinks of the last one go, and its
        // sink becomes the mode's current sink.
        textItems_.clear();
        for (NotifyNode& n : notifyList_)
            if (n.sink && n.state < 2) n.sink->Release();
        notifyList_.clear();
        mode_->setCurrentSink(sink);
        total_ = length;
    } else {
        total_ += length;
    }
    // Each accepted text adds one item and one notify node at the same index; MapTextPos pairs
    // them by that index. The AddRef is what the later Release calls balance.
    textItems_.push_back({length, false});
    if (sink) sink->AddRef();
    notifyList_.push_back({sink, 0});
    newText_ = 1;
    ++textCount_;
    return result;
}

// Reads the free space into freeSpace_. Below kMinFreeBytes it answers kGenRetry at once or, with
// pump, dispatches waiting messages, checks that the mode is still the same live one (else
// kGenModeGone) and reads the space once more.
int32_t CAudioCtlObj::waitForRoom(bool pump) {
    uint32_t bytes = 0;
    int32_t end = 0;
    mode_->QueryFreeSpace(&bytes, &end);
    freeSpace_ = static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
    if (freeSpace_ >= kMinFreeBytes) return 0;
    if (!pump) return kGenRetry;
    CMode* mode = mode_;
    pumpOnce();
    if (!mode_ || mode_ != mode || !IsLiveMode(mode)) return kGenModeGone;
    mode_->QueryFreeSpace(&bytes, &end);
    freeSpace_ = static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX));
    return freeSpace_ < kMinFreeBytes ? kGenRetry : 0;
}

void CAudioCtlObj::postDoneToCurrentSink() {
    if (ITTSBufNotifySink* sink = mode_->takeCurrentSink())
        PostSinkMessage(mode_->window(), WM_NSTEXTDATADONE, 0, sink);
}

void CAudioCtlObj::appendChunk(const TxtChunkInfo& info, int32_t chunkId) {
    // Each chunk node starts where the previous one ends; when a node cannot be made, the chunk is
    // left out of the list.
    int32_t start = chunkLast_ ? chunkLast_->GetEnd() : 0;
    auto* node = new (std::nothrow) CTextChunkNode(chunkId, info.inputChars, start);
    if (!node) return;
    if (chunkLast_) chunkLast_->SetNext(node);
    else chunkHead_ = node;
    chunkLast_ = node;
}

// Starts an utterance: a stopping or idle status answers 0, audio starts unless flag is nonzero,
// and at least kMinFreeBytes of room must be there before the counters reset and the first chunk
// is fetched.
int32_t CAudioCtlObj::GenPlayFirstPcmBuf(CInstStatus* status, int32_t flag) {
    if (!mode_ || !status) return kGenModeGone;
    int32_t s = status->GetStatus();
    if (s == M_SPEECH_STOPPING || s == M_SPEECH_IDLE) return 0;
    mode_->ResetModeEvent(ModeEvent::FreeSpace);
    if (flag == 0) mode_->StartAudio();
    if (int32_t rc = waitForRoom(true); rc != 0) return rc;

    produced_ = consumed_ = 0;
    if (text_) std::memset(text_, 0, kTextBufferBytes);
    // Fewer than three ring buffers, no text buffer or no text ends the utterance here.
    if (!txtCtrl_ || !text_ || ringCount_ < 3) {
        InitPlayOut();
        status->SetStatus(M_SPEECH_IDLE);
        return plat::E_FAIL;
    }
    auto fail = [&](int32_t code) {
        mode_->SetAudioUnclaim();
        status->SetStatus(M_SPEECH_IDLE);
        return code;
    };
    int32_t chunkId = 0;
    // One byte of the cleared buffer is held back, so the unterminated chunk text always ends in a
    // 0.
    if (txtCtrl_->GetNextChunk(kChunkInputChars, text_, kTextBufferBytes - 1, chunkInfo_, chunkId, instance_,
                               static_cast<int32_t>(dataFlags_)) != 0)
        return fail(plat::E_FAIL);
    // The chunk list restarts with this first chunk, and its node is required.
    delete chunkHead_;
    chunkHead_ = chunkLast_ = nullptr;
    appendChunk(chunkInfo_, chunkId);
    if (!chunkHead_) return fail(plat::E_FAIL);
    // Only the first chunk also goes through MoveTrailingEscN; later chunks get just the first two
    // passes.
    FixPrnBlanks(text_);
    FilterContextCmds(text_);
    MoveTrailingEscN(text_);

    int32_t slot = produced_ % ringCount_;
    int32_t bytes = 0;
    // A piece is at most kPieceBytes and never more than the audio destination has free.
    int32_t capacity = std::min(freeSpace_.load(), kPieceBytes);
    // produced_ is 0 here, so the first buffer goes to slot 0.
    int32_t rc = mgr_->GenPcmBuf(instance_, text_, static_cast<int32_t>(strnlen(text_, kTextBufferBytes)),
                                 mode_->sampleFormat(), 1, capacity, ring(slot), &bytes, nullptr);
    // Never more than the buffer holds, whatever the library says.
    ringBytes_[static_cast<size_t>(slot)] = std::clamp(bytes, 0, capacity);
    // A failed first generation still has pending marks notified, then stops speech, releases the
    // audio, tells the current sink its text is done and drops the utterance.
    if (rc < 0) {
        mode_->GenMrkListAndNotify();
        mgr_->StopSpeech(instance_, 1);
        mode_->SetAudioUnclaim();
        postDoneToCurrentSink();
        InitPlayOut();
        status->SetStatus(M_SPEECH_IDLE);
        status->SetStatus2(0);
        return kGenFirstFailed;
    }
    mode_->GenMrkListAndNotify();
    mode_->clearPhonemeCarry();
    mode_->CreateFirstMrkList();
    int32_t played = PlayPcmBuf(status);
    return played;
}

// Used when sending audio fails: InitPlayOut stops speech as well, so the manager is stopped again
// after the utterance state is gone.
void CAudioCtlObj::failUtterance(CInstStatus* status, bool stopAudio) {
    InitPlayOut();
    mgr_->StopSpeech(instance_, 1);
    if (stopAudio) mode_->SetAudioStop(0);
    status->SetStatus(M_SPEECH_IDLE);
    postDoneToCurrentSink();
}

// Sends the buffer at the produce position; only a successful send bookmarks the end of the unit
// and advances produced_.
int32_t CAudioCtlObj::PlayPcmBuf(CInstStatus* status) {
    if (!mode_ || !status || ringCount_ < 3) return plat::E_FAIL;
    mode_->ResetBookmarkIds();
    Placeholder2();
    int32_t slot = produced_ % ringCount_;
    HRESULT rc = mode_->SendAudioIfCan(ring(slot), ringBytes_[static_cast<size_t>(slot)]);
    if (rc == 0) {
        mode_->audioDest()->BookMark(M_END_OF_PCMBUFUNIT);
        ++produced_;
        status->SetStatus2(1);
        return 0;
    }
    mgr_->StopSpeech(instance_, 1);
    failUtterance(status, true);
    return kClaimFailed;
}

// Makes the next buffer. The ring keeps two buffers spare: with 5 buffers, once 3 are sent and not
// released, it answers kGenRetry without generating. A newText of 1 claims the speech object and
// starts audio before generating.
int32_t CAudioCtlObj::GenPlayPcmBuf(int32_t newText, CInstStatus* status) {
    if (!mode_ || !status) return kGenModeGone;
    auto stopped = [&] {
        int32_t s = status->GetStatus();
        return s == M_SPEECH_STOPPING || s == M_SPEECH_IDLE;
    };
    if (stopped()) return 0;
    if (ringCount_ < 3) return kGenEnded;
    if (produced_ - consumed_ >= ringCount_ - 2) {
        waitForRoom(false);
        return kGenRetry;
    }
    // With too little room, messages are dispatched once and the caller retries.
    if (int32_t rc = waitForRoom(false); rc != 0) {
        pumpOnce();
        return rc;
    }
    if (!mode_ || stopped()) return 0;
    int32_t capacity = std::min(freeSpace_.load(), kPieceBytes);
    int32_t slot = produced_ % ringCount_;
    // The slot and text buffer are cleared before reuse; a failed fetch or an empty chunk adds no
    // text, and generation goes on with what the manager already holds.
    std::memset(ring(slot), 0, kPieceBytes);
    if (text_) std::memset(text_, 0, kTextBufferBytes);
    if (!txtCtrl_ || !text_) return kGenEnded;

    int32_t chunkId = 0;
    if (txtCtrl_->GetNextChunk(kChunkInputChars, text_, kTextBufferBytes - 1, chunkInfo_, chunkId, instance_,
                               static_cast<int32_t>(dataFlags_)) == 0 &&
        text_[0]) {
        FixPrnBlanks(text_);
        FilterContextCmds(text_);
        appendChunk(chunkInfo_, chunkId);
        mgr_->AppendText(instance_, text_, static_cast<int32_t>(strnlen(text_, kTextBufferBytes)));
    }

    // Generation and the destructor's teardown exclude each other through lock_.
    std::lock_guard<plat::CriticalSection> g(lock_);
    if (newText == 1) {
        if (mode_->ClaimSpeechObj() != 0) {
            status->SetStatus2(0);
            return kClaimFailed;
        }
        mode_->StartAudio();
        if (int32_t rc = waitForRoom(true); rc != 0) return rc;
        if (!mode_ || stopped()) return 0;
        capacity = std::min(freeSpace_.load(), kPieceBytes);
    }
    int32_t bytes = 0, textFlag = 0;
    int32_t rc = mgr_->GenNextPcmBuf(instance_, capacity, ring(slot), mode_->sampleFormat(), &bytes, &textFlag);
    // This text flag asks for the mode's pending injected text to be applied.
    if (textFlag == 7777) {
        if (std::unique_ptr<CInjectProcessor> inject = mode_->takePendingInject()) inject->Apply();
    }
    ringBytes_[static_cast<size_t>(slot)] = std::clamp(bytes, 0, capacity);
    // -100 and -21 mean the manager has no more audio: remaining marks are flushed, the end of
    // audio is sent, and kGenEnded tells the caller to stop.
    if (rc == -100 || rc == -21) {
        mode_->GenMrkListAndNotifyInQueue();
        mode_->GenNextMrkList();
        endOfData_ = 1;
        mode_->FlushBookmarks();
        mode_->SendAudioEnd();
        newText_ = 0;
        status->SetStatus2(0);
        return kGenEnded;
    }
    if (rc < 0) {
        status->SetStatus2(0);
        return rc;
    }
    mode_->GenMrkListAndNotifyInQueue();
    // While stopping, the generated buffer is not sent and produced_ stays, so its slot is
    // overwritten next time.
    if (status->GetStatus() != M_SPEECH_STOPPING) {
        Placeholder2();
        mode_->GenNextMrkList();
        if (HRESULT sent = mode_->SendAudioIfCan(ring(slot), ringBytes_[static_cast<size_t>(slot)]); sent != 0) {
            status->SetStatus2(0);
            return kGenEnded;
        }
        mode_->audioDest()->BookMark(M_END_OF_PCMBUFUNIT);
        ++produced_;
    }
    return 0;
}

// Drops everything of the utterance; consumed_ is left for GenPlayFirstPcmBuf to reset with
// produced_. The text-control object goes before the heap it works on.
int32_t CAudioCtlObj::InitPlayOut() {
    textCount_ = 0;
    textItems_.clear();
    produced_ = 0;
    endOfData_ = 0;
    freeSpace_ = 0;
    std::fill(ringBytes_.begin(), ringBytes_.end(), 0);
    delete txtCtrl_;
    txtCtrl_ = nullptr;
    delete chunkHead_;
    chunkHead_ = chunkLast_ = nullptr;
    conv_.reset();
    if (mode_) {
        mode_->DeleteMrkLists();
        if (mode_->window()) plat::SetWindowLong(mode_->window(), plat::GWLP_USERDATA, -1);
    }
    heap_.reset();
    return mgr_ ? mgr_->StopSpeech(instance_, 1) : 0;
}

// The player releases buffers in order; HasFreeBuf answers 1 while fewer than ringCount_ - 2 are
// outstanding, the same rule GenPlayPcmBuf keeps.
void CAudioCtlObj::ReleaseBuf() { ++consumed_; }

int32_t CAudioCtlObj::HasFreeBuf() { return produced_ - consumed_ < ringCount_ - 2 ? 1 : 0; }

// Inside each "@prn=" sequence (case ignored), blanks between the next '=' after the prefix and
// the following '@' become underscores: "@prn=x=a b@" becomes "@prn=x=a_b@". A sequence lacking
// that '=' or '@' ends the pass.
void CAudioCtlObj::FixPrnBlanks(char* text) {
    char* at = text;
    while ((at = std::strchr(at, '@')) != nullptr) {
        if (strnlen(at, 6) < 6) return;  // fewer than five follow
        if (strncasecmp(at, "@prn=", 5) != 0) {
            ++at;
            continue;
        }
        char* eq = std::strchr(at + 5, '=');
        if (!eq) return;
        char* close = std::strchr(eq + 1, '@');
        if (!close) return;
        for (char* p = eq + 1; p < close; ++p)
            if (*p == ' ') *p = '_';
        at = close + 1;
    }
}

// Blanks escape commands in place, never changing the length: ESC% context commands when the
// engine's context mode info cannot be read, ESC&0 and ESC&1, and the codes droppedCode accepts.
// An ESC f followed by four blanks gets the mode's default voice written into those blanks.
void CAudioCtlObj::FilterContextCmds(char* text) {
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kEsc) continue;
        const char* rest = text + i + 1;
        size_t left = length - i - 1;
        if (left > 0 && rest[0] == '%') {
            // A context command counts only when a blank follows within 19 characters; the command
            // up to that blank is what gets cleared.
            const void* blank = std::memchr(rest, ' ', std::min<size_t>(left, 19));
            if (blank) {
                mgr_->GetCurrentEngineInfo(instance_, &engineInfo_);
                if (mgr_->GetCtxModeInfoEx(instance_, engineInfo_.engineIndex, &contexts_) != 0)
                    std::memset(text + i, ' ', static_cast<size_t>(static_cast<const char*>(blank) - (text + i)));
                continue;
            }
        }
        if (left >= 2 && rest[0] == '&' && (rest[1] == '1' || rest[1] == '0')) {
            std::memset(text + i, ' ', 3);
            continue;
        }
        if (left >= 3 && droppedCode(rest)) {
            std::memset(text + i, ' ', 4);
            continue;
        }
        if (left >= 5 && (rest[0] == 'f' || rest[0] == 'F') && std::strncmp(rest + 1, "    ", 4) == 0) {
            std::memset(&voices_, 0, sizeof voices_);
            if (mgr_->GetVoiceInfo(instance_, &voices_) != 0) continue;
            // Voices are numbered within their gender in the engine's order: a default voice that
            // is the third female voice gives ESC s f 3 after the ESC f; numbers above 9 are
            // written as 9. With no match the blanks stay.
            int32_t perGender[3] = {0, 0, 0};
            int32_t count = std::clamp(voices_.count, 0, TTS_VOICES_PER_ENGINE);
            for (int32_t v = 0; v < count; ++v) {
                const TtsVoiceEntry& e = voices_.voices[v];
                bool male = e.gender == 2;
                int32_t n = ++perGender[male ? 2 : 1];
                if (mode_ && e.number == mode_->voiceDefaults().voiceId) {
                    char* out = text + i + 2;
                    out[0] = kEsc;
                    out[1] = 's';
                    out[2] = male ? 'm' : 'f';
                    out[3] = static_cast<char>('0' + std::min(n, 9));
                    break;
                }
            }
        }
    }
}

// When the last ESC N command has only blanks after it and, past blanks, a period before it, the
// command is moved in front of the period and the rest zeroed: "end. <ESC>N2 " becomes
// "end<ESC>N2.".
void CAudioCtlObj::MoveTrailingEscN(char* text) {
    size_t length = std::strlen(text);
    size_t cmd = length;
    for (size_t i = length; i-- > 0;)
        if (text[i] == kEsc && i + 1 < length && text[i + 1] == 'N') {
            cmd = i;
            break;
        }
    if (cmd == length) return;
    size_t cmdEnd = cmd;
    while (cmdEnd < length && text[cmdEnd] != ' ') ++cmdEnd;
    for (size_t i = cmdEnd; i < length; ++i)
        if (text[i] != ' ') return;
    size_t back = cmd;
    while (back > 0 && text[back - 1] == ' ') --back;
    if (back == 0 || text[back - 1] != '.') return;
    size_t dot = back - 1;
    std::string command(text + cmd, cmdEnd - cmd);
    std::memcpy(text + dot, command.data(), command.size());
    text[dot + command.size()] = '.';
    std::memset(text + dot + command.size() + 1, 0, length - (dot + command.size() + 1));
}

// Maps an engine position to an input position and closes each text item ending at or before it.
// For each such item not yet done, with a current sink, its node goes from 0 to 1 with
// TextDataDone at the audio position, or from 1 to 2 with its Release, and the next item's sink
// becomes current and hears TextDataStarted. Items of 10 and 20 characters and an input of 12
// close only the first.
int32_t CAudioCtlObj::MapTextPos(int32_t selector, int32_t enginePos, int32_t* reserved, int32_t* inputPos, void*) {
    if (!txtCtrl_ || !chunkHead_) return -1;
    int32_t res = 0, input = 0;
    int32_t rc = txtCtrl_->MapPos(selector, enginePos, res, input, nullptr);
    // reserved is written even when mapping fails; inputPos only on success.
    if (reserved) *reserved = res;
    if (rc != 0) return -1;
    if (inputPos) *inputPos = input;
    int64_t end = 0;
    for (size_t k = 0; k < textItems_.size(); ++k) {
        TextItem& item = textItems_[k];
        end += item.length;
        if (end > input || item.done) continue;
        if (mode_ && mode_->currentSink()) {
            uint64_t position = 0;
            mode_->audio()->PosnGet(&position);
            if (k < notifyList_.size()) {
                NotifyNode& node = notifyList_[k];
                if (node.state == 0) {
                    if (node.sink) node.sink->TextDataDone(position, 0);
                    node.state = 1;
                } else if (node.state == 1) {
                    if (node.sink) node.sink->Release();
                    node.state = 2;
                }
            }
            if (k + 1 < notifyList_.size()) {
                ITTSBufNotifySink* next = notifyList_[k + 1].sink;
                mode_->setCurrentSink(next);
                if (next) next->TextDataStarted(position);
            }
        }
        item.done = true;
    }
    return rc;
}

// Each node still at state 0 hears TextDataDone with the total audio position and moves to 1; no
// reference is released here.
void CAudioCtlObj::NotifyTextDataDone(void*) {
    for (NotifyNode& node : notifyList_) {
        uint64_t position = 0;
        if (mode_ && mode_->audio()) mode_->audio()->TotalGet(&position);
        if (node.state == 0) {
            if (node.sink) node.sink->TextDataDone(position, 0);
            node.state = 1;
        }
    }
}

int32_t CAudioCtlObj::IsSinkPending(ITTSBufNotifySink* sink) {
    // An empty list answers 1, as does a sink whose reference is still held.
    if (notifyList_.empty()) return 1;
    for (const NotifyNode& node : notifyList_)
        if (node.sink == sink && node.state < 2) return 1;
    return 0;
}

// The pending end is posted once and then cleared.
void CAudioCtlObj::PostEndOfPcmBuf(void*) {
    if (pendingEnd_ != 0 && mode_) {
        plat::PostMessage(mode_->window(), WM_END_OF_PCMBUF, 0, pendingEnd_);
        pendingEnd_ = 0;
    }
}

}  // namespace sapi
