// The mode's marker lists: PCM written along the records with a bookmark in
// front of each word, phoneme and text bookmark, and the notifications given
// when the destination reaches those bookmarks.
#include <algorithm>
#include <cstring>

#include "sapi/audioctl.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/speaking.h"

namespace sapi {

// Called before new speech, so bookmark ids start again at kFirstBookmarkId and no byte debt is
// left from the last call.
void CMode::ResetBookmarkIds() {
    budget_ = 0;
    nextId_ = kFirstBookmarkId;
}

// carry_ marks a phoneme whose record was still growing when its bytes were written. carried_
// counts those bytes.
void CMode::clearPhonemeCarry() {
    carry_ = 0;
    carried_ = 0;
}

// Only headList_ is deleted. notifyList_ and currentList_ point into the same chain and are just
// cleared, together with every byte count.
void CMode::DeleteMrkLists() {
    delete headList_;
    headList_ = notifyList_ = currentList_ = nullptr;
    ahead_ = 0;
    budget_ = 0;
    clearPhonemeCarry();
}

namespace {

// A block the mode does not keep goes back at once.
void dropBlock(const MrkBlockMemory& memory, int32_t handle) {
    // A zero handle or a missing free function means there is nothing to give back.
    if (handle != 0 && memory.free) memory.free(handle);
}

}  // namespace

// Saves the block memory functions for every later list, then takes the first block of records. On
// failure the block is freed and the lists stay as they were.
void CMode::CreateFirstMrkList() {
    blockMemory_ = managerBlockMemory();
    int32_t handle = 0, count = 0, total = 0;
    int32_t rc = mgr_->GetMrkRecords(instance_, &handle, &count, &total);
    if (rc != 0 || handle == 0) {
        dropBlock(blockMemory_, handle);
        return;
    }
    delete headList_;
    // All three pointers start at the new list, whose first record index is 0. If allocation
    // fails, the block is freed and headList_ is left null.
    headList_ = notifyList_ = currentList_ = new (std::nothrow) CMrkList(blockMemory_, handle, 0, count, total);
    if (!headList_) dropBlock(blockMemory_, handle);
}

// Code 111 is accepted as well as 0. A 0 with a current list means the current list's records
// grew, so its block is replaced. Otherwise a new list is appended.
void CMode::GenNextMrkList() {
    int32_t handle = 0, count = 0, total = 0;
    int32_t rc = mgr_->GetMrkRecords(instance_, &handle, &count, &total);
    if ((rc != 0 && rc != 111) || handle == 0) {
        dropBlock(blockMemory_, handle);
        return;
    }
    if (rc == 0 && currentList_) {
        currentList_->ReplaceBlock(handle);
        return;
    }
    // The new list numbers its records after the current one. For example, a first index of 10
    // with 5 records makes the next list start at 15.
    int32_t first = currentList_ ? currentList_->firstIndex() + currentList_->count() : 0;
    auto* list = new (std::nothrow) CMrkList(blockMemory_, handle, first, count, total);
    if (!list) {
        dropBlock(blockMemory_, handle);
        return;
    }
    if (currentList_) currentList_->SetNext(list);
    else headList_ = notifyList_ = list;
    currentList_ = list;
}

int32_t CMode::fetchPending(int32_t* count) {
    // The block is zeroed before each fetch, so slots the library leaves unwritten read as zero.
    pendingBlock_.assign(kPendingBlockBytes, 0);
    int32_t n = 7777, total = 0;
    if (mgr_->GetMrkRecords(instance_, pendingBlock_.data(), &n, &total) != 0) return -1;
    *count = std::clamp(n, 0, kPendingRecords);
    return 0;
}

TtsMrkRecordEx CMode::pendingRecord(int32_t i) const {
    // The records follow a 4-byte header. Record i starts at 4 + i*kMrkRecordBytes.
    return readMrkRecord(pendingBlock_.data() + 4 + static_cast<size_t>(i) * kMrkRecordBytes);
}

// Acts on pending records at once instead of queuing them in the audio. An attribute record clears
// the cached value and posts its number (pitch 1, rate 2, volume 3). A reset record re-sets the
// speech mode. A bookmark reaches the sink with time 0.
int32_t CMode::GenMrkListAndNotify() {
    int32_t count = 0;
    if (fetchPending(&count) != 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        TtsMrkRecordEx r = pendingRecord(i);
        switch (r.type) {
        case kMrkVolume:
        case kMrkRate:
        case kMrkPitch: {
            int32_t which = r.type == kMrkPitch ? 1 : r.type == kMrkRate ? 2 : 3;
            setCachedAttribute(which, -1);
            plat::PostMessage(window_, WM_NSATTRIBCHANGED, static_cast<plat::WPARAM>(which), 0);
            break;
        }
        case kMrkReset: mgr_->SetSpeechMode(instance_, 1, 9, -1, -1, -1, -1, -1); break;
        case kMrkBookmark:
            if (ITTSBufNotifySink* sink = currentSink()) sink->BookMark(0, static_cast<uint32_t>(r.data));
            break;
        default: break;
        }
    }
    return 0;
}

// Queues the same records in the audio, so they fire when played. A bookmark takes the first free
// slot of queued_ and is sent as that slot's id. When no slot is free, no bookmark is queued.
int32_t CMode::GenMrkListAndNotifyInQueue() {
    int32_t count = 0;
    if (fetchPending(&count) != 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        TtsMrkRecordEx r = pendingRecord(i);
        switch (r.type) {
        case kMrkRate: audioDest_->BookMark(M_CHG_SPEECHRATE); break;
        case kMrkPitch: audioDest_->BookMark(M_CHG_PITCH); break;
        case kMrkVolume: audioDest_->BookMark(M_CHG_VOLUME); break;
        case kMrkBookmark:
            for (int32_t k = 0; k < kQueuedBookmarkSlots; ++k) {
                if (queued_[k] == 0) {
                    queued_[k] = static_cast<uint32_t>(r.data);
                    audioDest_->BookMark(M_QUEUED_BOOKMARK_BASE + static_cast<uint32_t>(k));
                    break;
                }
            }
            break;
        default: break;
        }
    }
    return 0;
}

uint32_t CMode::queuedBookmark(int32_t slot) const {
    // An id outside the slots reads as 0, the same value as a free slot.
    return slot >= 0 && slot < kQueuedBookmarkSlots ? queued_[slot] : 0;
}

// Writes PCM in pieces, with a bookmark in front of each record's share. budget_ is the unwritten
// part of this buffer; when negative, it is the bytes the last record still needs. ahead_ counts
// bytes written before any record covered them.
HRESULT CMode::SendAudioIfCan(const void* pcm, int32_t bytes) {
    const auto* p = static_cast<const unsigned char*>(pcm);
    const int64_t n = std::max(bytes, 0);
    int64_t s = 0;
    auto write = [&](int64_t count) -> HRESULT {
        // The count is clamped to the bytes left in this buffer, and s advances past what was
        // written. Nothing is sent for a zero count.
        count = std::clamp<int64_t>(count, 0, n - s);
        HRESULT rc = count > 0 ? audioDest_->DataSet(p + s, static_cast<uint32_t>(count)) : 0;
        s += count;
        return rc;
    };
    if (!audioDest_) return plat::E_FAIL;
    if (!currentList_) {
        // Without records the buffer still plays; the records that come
        // later count these bytes as written.
        ahead_ += n;
        return write(n);
    }
    // Bytes still owed to the last record come first. For example, owing 300 with n = 200 writes
    // everything and leaves -100. Owing 100 with n = 200 writes 100 and leaves a budget of 100.
    if (budget_ < 0) {
        if (-budget_ > n) {
            budget_ += n;
            return write(n);
        }
        if (HRESULT rc = write(-budget_); rc != 0) return rc;
        budget_ += n;
    } else {
        budget_ = n;
    }
    while (budget_ >= 0 && currentList_) {
        MrkStep m;
        int32_t r = currentList_->GetNextMrk(nextId_, m);
        // The phoneme's record is still growing, so all remaining bytes are written behind one
        // bookmark. carried_ counts them so the finished record is shortened later.
        if (r == kMrkPhonemeGrowing) {
            carried_ += budget_;
            carry_ = 1;
            audioDest_->BookMark(static_cast<uint32_t>(nextId_));
            HRESULT rc = write(budget_);
            budget_ = 0;
            ++nextId_;
            return rc;
        }
        if (r == kMrkNoMore) {
            // Bytes no record covers yet are played all the same.
            int64_t rest = n - s;
            ahead_ += rest;
            budget_ = 0;
            return write(rest);
        }
        int64_t L = m.pcmLen;
        // Words and bookmarks take an id but no bytes, and attribute records send fixed ids.
        // Phoneme, message, silence and pause records carry PCM. Unknown types are skipped.
        switch (m.type) {
        case kMrkWord:
        case kMrkBookmark:
            if (HRESULT rc = audioDest_->BookMark(static_cast<uint32_t>(nextId_)); rc != 0) return rc;
            ++nextId_;
            continue;
        case kMrkPitch: audioDest_->BookMark(M_CHG_PITCH); continue;
        case kMrkRate: audioDest_->BookMark(M_CHG_SPEECHRATE); continue;
        case kMrkVolume: audioDest_->BookMark(M_CHG_VOLUME); continue;
        case kMrkPhoneme: audioDest_->BookMark(static_cast<uint32_t>(nextId_)); break;
        case kMrkMessage:
        case kMrkSilence:
        case kMrkPause: break;
        default: continue;
        }
        if (L <= 0) continue;
        if (m.type == kMrkPhoneme) {
            if (!carry_) {
                if (HRESULT rc = audioDest_->BookMark(static_cast<uint32_t>(nextId_)); rc != 0) return rc;
            } else if (carried_ > L) {
                audioDest_->BookMark(static_cast<uint32_t>(nextId_));
                carried_ -= L;
                ++nextId_;
                continue;
            } else {
                // The carried bytes cover the start of the record, so only the rest is written and
                // the carry ends.
                L -= carried_;
                clearPhonemeCarry();
                audioDest_->BookMark(static_cast<uint32_t>(nextId_));
            }
        }
        // Bytes already written ahead shorten this record. For example, 100 ahead against a length
        // of 300 leaves 200 to write.
        int64_t early = std::min(ahead_, L);
        ahead_ -= early;
        L -= early;
        if (HRESULT rc = write(std::min(budget_, L)); rc != 0) return rc;
        ++nextId_;
        // If the record is longer than the budget, budget_ goes negative, and the next call
        // finishes the record first.
        budget_ -= L;
        // A pause record does not end the call, so records after it are still handled while the
        // budget is exactly zero.
        if (m.type != kMrkPause && budget_ <= 0) return 0;
    }
    return 0;
}

// Sends ids only for bookmark records that are left. Other record types are passed without taking
// an id.
void CMode::FlushBookmarks() {
    if (!audioDest_) return;
    MrkStep m;
    while (currentList_ && currentList_->GetNextMrk(nextId_, m) == 0) {
        if (m.type != kMrkBookmark) continue;
        audioDest_->BookMark(static_cast<uint32_t>(nextId_));
        ++nextId_;
    }
}

HRESULT CMode::SendAudioEnd() {
    if (!audioDest_) return plat::E_FAIL;
    // The texts are done when this bookmark is played (the window's end of
    // data tells their sinks), not when the last sound is made.
    return audioDest_->BookMark(M_END_OF_PCMBUF);
}

// Fills ipa_ with the IPA units for one phoneme symbol. ipa_ is zeroed even when conversion fails,
// so a failed symbol reads as empty.
int32_t CMode::ConvertPhonemeToIpa(int32_t phoneme) {
    if (phoneme < 0 || phoneme >= kPhonemeSymbolCount) return -1;
    // The library writes as many code points as the symbol needs; only the
    // first ten are kept.
    char16_t out[2049] = {};
    TtsConvRequest request{};
    request.field[0].ptr = out;
    request.field[1].ptr = const_cast<char*>(kPhonemeSymbols[phoneme]);
    request.field[6].value = static_cast<int32_t>(std::strlen(kPhonemeSymbols[phoneme]));
    int32_t rc = mgr_->ConvString(instance_, &request, -777);
    std::memset(ipa_, 0, sizeof ipa_);
    if (rc == 0) {
        int32_t count = std::clamp(request.field[5].value, 0, 10);
        std::memcpy(ipa_, out, static_cast<size_t>(count) * sizeof(char16_t));
    }
    return rc;
}

namespace {

// The characters before a byte position of the queued text, counted through
// the string of the text item holding it.
int32_t wideCharPosition(CAudioCtlObj* ctl, int32_t position) {
    lce::CCodePageConv* conv = ctl->GetCodePageConv();
    if (!conv || position <= 0) return 0;
    const lce::CPosMap& map = conv->PosMap();
    int64_t start = 0, before = 0;
    int32_t k = 1;
    for (const CAudioCtlObj::TextItem& item : ctl->textItems()) {
        if (position < start + item.length) break;
        before += CharCount(map, item.length, k);
        start += item.length;
        ++k;
    }
    int64_t chars = before + CharCount(map, static_cast<int32_t>(position - start), k);
    // The result is capped at INT32_MAX/2 because the caller doubles it.
    return static_cast<int32_t>(std::min<int64_t>(chars, INT32_MAX / 2));
}

}  // namespace

// Handles an id the destination has reached. The mode comes from the window's extra word. Nothing
// is reported while idle, paused or stopping, and the reported time is the audio position.
int32_t HandleAudioBookMark(plat::HWND window, uint32_t id) {
    CMode* mode = reinterpret_cast<CMode*>(plat::GetWindowLong(window, plat::GWL_EXTRA0));
    if (!mode || !mode->audioCtl()) return 0;
    uint64_t t = 0;
    if (mode->audio_) mode->audio_->PosnGet(&t);
    int32_t s = mode->status()->GetStatus();
    if (s == M_SPEECH_IDLE || s == M_SPEECH_PAUSE || s == M_SPEECH_STOPPING) return 0;

    if (id >= M_QUEUED_BOOKMARK_BASE && id < M_QUEUED_BOOKMARK_BASE + kQueuedBookmarkSlots) {
        uint32_t& slot = mode->queued_[id - M_QUEUED_BOOKMARK_BASE];
        // The queued value goes to the sink, and the slot is freed so it can be used again.
        if (ITTSBufNotifySink* sink = mode->currentSink()) sink->BookMark(t, slot);
        slot = 0;
        return 0;
    }

    TtsMrkRecordEx rec{};
    // Lists are searched from notifyList_ onward, and notifyList_ advances for good, so finished
    // lists are not searched again. -1 from GetTagInfo is an error; other nonzero values move to
    // the next list.
    for (;;) {
        if (!mode->notifyList_) return 0;
        int32_t r = mode->notifyList_->GetTagInfo(static_cast<int32_t>(id), rec);
        if (r == 0) break;
        if (r == -1) return -1;
        if (!mode->notifyList_->GetNext()) return 0;
        mode->notifyList_ = mode->notifyList_->GetNext();
    }

    CAudioCtlObj* ctl = mode->audioCtl();
    ITTSBufNotifySink* sink = mode->currentSink();
    switch (rec.type) {
    case kMrkWord: {
        if (!sink) return 0;
        int32_t reserved = 0, position = -1;
        // A word whose position cannot be mapped is not reported.
        if (ctl->MapTextPos(0, rec.textPos, &reserved, &position, nullptr) != 0 || position < 0) return 0;
        // For UTF-16 text, the character count is doubled to give a byte offset.
        if (mode->textWidth() == 2) {
            if (!ctl->GetCodePageConv()) return 0;
            sink->WordPosition(t, 2u * static_cast<uint32_t>(wideCharPosition(ctl, position)));
        } else {
            sink->WordPosition(t, static_cast<uint32_t>(position));
        }
        return 0;
    }
    case kMrkPhoneme: {
        if (mode->visualNotifications() != 1) return 0;
        int16_t values[8] = {};
        mode->mgr_->GetVisual(mode->instance_, static_cast<int16_t>(rec.data), values);
        TTSMOUTH mouth{};
        auto low = [&](int i) { return static_cast<uint8_t>(values[i] & 0xFF); };
        // The eight mouth fields take the low bytes of the library's values in the order 3, 4, 5,
        // 0, 1, 2, 6, 7.
        mouth = {low(3), low(4), low(5), low(0), low(1), low(2), low(6), low(7)};
        const bool wide = mode->textWidth() == 2;
        const int32_t i = rec.value2;
        char16_t ipa = 0;
        if (wide && i >= 0 && i < kPhonemeSymbolCount) {
            // A symbol with several IPA units reports one unit per repeated event. With 3 units,
            // events for the same phoneme give positions 0, 1 and 2; the fourth converts the
            // symbol again.
            if (i == mode->ipaPhoneme_ && mode->ipaPos_ + 1 < mode->ipaLength_) {
                ++mode->ipaPos_;
            } else {
                mode->ConvertPhonemeToIpa(i);
                mode->ipaLength_ = 0;
                while (mode->ipaLength_ < 10 && mode->ipa_[mode->ipaLength_] != 0) ++mode->ipaLength_;
                mode->ipaPos_ = 0;
                mode->ipaPhoneme_ = i;
            }
            // Phoneme index 1 is always reported with no IPA character.
            ipa = i == 1 ? 0 : mode->ipa_[mode->ipaPos_];
        }
        const uint16_t phoneme = static_cast<uint16_t>(rec.data);
        for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
            bool sinkWide = true;
            IUnknown* u = mode->notifySinkAt(slot, &sinkWide);
            if (!u) continue;
            TTSMOUTH m = mouth;
            // Wide sinks get the IPA character and narrow sinks get 0. Each pointer from
            // notifySinkAt is released after its call.
            if (sinkWide) static_cast<ITTSNotifySinkW*>(u)->Visual(t, ipa, phoneme, 2, &m);
            else static_cast<ITTSNotifySinkA*>(u)->Visual(t, 0, phoneme, 2, &m);
            u->Release();
        }
        return 0;
    }
    case kMrkBookmark: {
        int32_t reserved = 0, position = 0;
        ctl->MapTextPos(0, rec.textPos, &reserved, &position, nullptr);
        sink = mode->currentSink();
        if (!sink) return 0;
        // These two ids switch visual notifications on or off and are not passed to the sink as
        // bookmarks.
        if (rec.data == M_VISUALNOTIFY_ON) mode->setVisualNotifications(1);
        else if (rec.data == M_VISUALNOTIFY_OFF) mode->setVisualNotifications(0);
        else sink->BookMark(t, static_cast<uint32_t>(rec.data));
        return 0;
    }
    default: return 0;
    }
}

}  // namespace sapi
