#pragma once
// The pump between a mode's queued text and its audio destination: the text
// goes to the engine chunk by chunk, its PCM through a ring of buffers into
// the destination, and each text's sink hears when its text starts and ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lce/codepage.h"
#include "platform/heap.h"
#include "platform/sync.h"
#include "sapi/mrklist.h"
#include "sapi/speech.h"
#include "sapi/txtctrl.h"
#include "vctts.h"

namespace sapi {

class CMode;
class CInstStatus;
class ttsMgrObject;

inline constexpr int32_t kRingBufferBytes = 8000;
inline constexpr int32_t kRingDefault = 12;
inline constexpr int32_t kRingMost = 128;
inline constexpr int32_t kTextBufferBytes = 32100;
inline constexpr int32_t kChunkInputChars = 16000;
inline constexpr int32_t kPieceBytes = 4000;
inline constexpr int32_t kMinFreeBytes = 1000;
inline constexpr int32_t kMaxUtteranceBytes = 200000;
inline constexpr uint32_t M_END_OF_PCMBUFUNIT = 0x9999FFFFu;

// Results of the generation steps.
enum : int32_t {
    kGenRetry = -99,  // no room now: try again later
    kGenModeGone = -32,
    kGenEnded = 100,
    kGenFirstFailed = 200,
    kTextAppended = 400,
    kTextEmpty = 300,
};
inline constexpr HRESULT kClaimFailed = static_cast<HRESULT>(0x80040203u);

// Ring size from "Number" under the buffer key: at least 12, at most 128.
int32_t ReadRingBufferCount();

// The characters of string k (from 1) of the map before a byte offset; 0
// when the string is missing or the offset negative.
int32_t CharCount(const lce::CPosMap& map, int32_t byteOffset, int32_t k);

class CAudioCtlObj {
public:
    struct TextItem {
        int32_t length;
        bool done;
    };
    // A text's sink (a reference held while the state is below 2):
    // 0 queued, 1 TextDataDone sent, 2 released.
    struct NotifyNode {
        ITTSBufNotifySink* sink;
        int32_t state;
    };

    CAudioCtlObj(CMode* mode, int32_t instance, ttsMgrObject* mgr);
    virtual ~CAudioCtlObj();
    CAudioCtlObj(const CAudioCtlObj&) = delete;
    CAudioCtlObj& operator=(const CAudioCtlObj&) = delete;

    virtual int32_t PlayPcmBuf(CInstStatus* status);
    virtual int32_t GenPlayPcmBuf(int32_t newText, CInstStatus* status);
    // 0 first text, 400 appended, 300 empty, 0 for null; E_FAIL,
    // E_OUTOFMEMORY (nothing queued), E_INVALIDARG for a negative length.
    virtual HRESULT RegisterTextA(const char* text, int32_t length, uint32_t dataFlags, int32_t phonetic,
                                  ITTSBufNotifySink* sink);
    virtual int32_t InitPlayOut();
    virtual void ReleaseBuf();
    virtual int32_t HasFreeBuf();
    virtual void FilterContextCmds(char* text);
    virtual int32_t MapTextPos(int32_t selector, int32_t enginePos, int32_t* reserved, int32_t* inputPos, void*);
    virtual void MoveTrailingEscN(char* text);
    virtual void FixPrnBlanks(char* text);
    virtual int32_t HasTxtCtrl() { return txtCtrl_ ? 1 : 0; }
    virtual void Placeholder1() {}
    virtual void Placeholder2() {}  // before each buffer is sent
    virtual void Placeholder3() {}
    virtual plat::PrivateHeap* GetHeap();
    virtual lce::CPosMap* GetPosMap();
    virtual lce::CCodePageConv* GetCodePageConv() { return conv_.get(); }
    virtual int32_t GenPlayFirstPcmBuf(CInstStatus* status, int32_t flag);
    virtual void PostEndOfPcmBuf(void*);
    virtual void NotifyTextDataDone(void*);
    virtual int32_t IsSinkPending(ITTSBufNotifySink* sink);
    virtual void Lock() { lock_.enter(); }
    virtual void Unlock() { lock_.leave(); }
    virtual int32_t GetNewTextFlag() { return newText_; }
    virtual void SetNewTextFlag(int32_t flag) { newText_ = flag; }
    // Detaches the object from its mode (null) before the mode goes.
    virtual void SetMode(CMode* mode) { mode_ = mode; }

    int32_t ringCount() const { return ringCount_; }
    int32_t produced() const { return produced_; }
    int32_t consumed() const { return consumed_; }
    void setConsumed(int32_t c) { consumed_ = c; }
    int32_t totalBytes() const { return total_; }
    int32_t freeSpace() const { return freeSpace_; }
    void setFreeSpace(int32_t bytes) { freeSpace_ = bytes; }
    // The notification list, as the window's flush walks it.
    std::vector<NotifyNode>& notifyList() { return notifyList_; }
    const std::vector<TextItem>& textItems() const { return textItems_; }
    CTxtCtrl* txtCtrl() const { return txtCtrl_; }

private:
    // Asks the destination for room; -32 or -99 when there is none.
    int32_t waitForRoom(bool pump);
    void failUtterance(CInstStatus* status, bool stopAudio);
    void postDoneToCurrentSink();
    void appendChunk(const TxtChunkInfo& info, int32_t chunkId);
    unsigned char* ring(int32_t index) const { return ring_[static_cast<size_t>(index)]; }

    CMode* mode_;
    int32_t instance_;
    ttsMgrObject* mgr_;
    int32_t ringCount_;
    std::vector<int32_t> ringHandles_;
    std::vector<unsigned char*> ring_;
    std::vector<int32_t> ringBytes_;
    std::atomic<int32_t> produced_{0};
    std::atomic<int32_t> consumed_{0};
    int32_t textHandle_ = 0;
    char* text_ = nullptr;
    CTxtCtrl* txtCtrl_ = nullptr;
    TxtChunkInfo chunkInfo_{};
    uint32_t dataFlags_ = 0;
    CTextChunkNode* chunkHead_ = nullptr;
    CTextChunkNode* chunkLast_ = nullptr;
    std::vector<TextItem> textItems_;
    std::vector<NotifyNode> notifyList_;
    int32_t textCount_ = 0;
    int32_t total_ = 0;
    int32_t endOfData_ = 0;
    std::atomic<int32_t> freeSpace_{0};
    std::atomic<int32_t> newText_{0};
    intptr_t pendingEnd_ = 0;
    TtsEngineInfo engineInfo_{};
    TtsCtxModeInfo contexts_{};
    TtsVoiceInfo voices_{};
    std::unique_ptr<plat::PrivateHeap> heap_;
    std::unique_ptr<lce::CCodePageConv> conv_;
    plat::CriticalSection lock_;
};

}  // namespace sapi
