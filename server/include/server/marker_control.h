#pragma once
// A speech instance's markers with the stop, pause and resume control:
// marker records in their wire form, the pending preprocessor markers,
// breaks placed at a later position, resuming at a sentence, word or
// bookmark, and the lock the markers share with the synthesis loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "server/call_client.h"
#include "server/marker_list.h"
#include "server/synth_state.h"

class CClientInst;
struct TtsServMrkRecord;

class CMarkerControl {
public:
    // The loop's state is shared: the requests and pending markers live in
    // it beside the unit being made.
    CMarkerControl(CClientInst& inst, CSynthState& synth);
    CMarkerControl(const CMarkerControl&) = delete;
    CMarkerControl& operator=(const CMarkerControl&) = delete;

    // The marker list and the break and resume requests are shared by the
    // synthesis loop and a stop, pause or resume arriving on another
    // connection. The lock is held by one thread at a time; taking it again
    // on that thread does nothing, and every callback into the client runs
    // with it released, so a client's answer never waits on the loop.
    class CMarkerHold {
    public:
        explicit CMarkerHold(CMarkerControl& control);
        ~CMarkerHold();
        CMarkerHold(const CMarkerHold&) = delete;
        CMarkerHold& operator=(const CMarkerHold&) = delete;

    private:
        CMarkerControl& m_control;
        bool m_took = false;
    };
    class CMarkerRelease {
    public:
        explicit CMarkerRelease(CMarkerControl& control);
        ~CMarkerRelease();
        CMarkerRelease(const CMarkerRelease&) = delete;
        CMarkerRelease& operator=(const CMarkerRelease&) = delete;

    private:
        CMarkerControl& m_control;
        bool m_released = false;
    };
    template <class F>
    int32_t CallClient(F call) {
        CMarkerRelease released(*this);
        return call(CurrentCallClient());
    }

    void ConvertChunkRecord(TtsServMrkRecord* out, int32_t index, int32_t divisor);
    void ConvertPlayerRecord(TtsServMrkRecord* out, int32_t index);
    void ConvertPendingRecord(TtsServMrkRecord* out, int32_t index);
    // Hands out every pending preprocessor marker (a count-7777 request):
    // their count, or -1 with none. *pcmBase (may be null) gets the marker
    // PCM base.
    int32_t TakePendingRecords(TtsServMrkRecord* out, int32_t capacity, int32_t* pcmBase);
    void UpdateMrkCount();
    int32_t GetMrkCount();
    void ResetMrkCount();
    void CollectMrkItems(int32_t count);
    int32_t GetChunkRecordCount();

    void ClearRequests();
    // Tries a pending stop or pause again: 0 at the first chunk's new unit
    // (sentences and bookmarks, one fewer to go), 1 after a chunk (words and
    // bookmarks), 2 at a following chunk's new unit (all).
    void RetryBreak(int32_t when);
    // 0, -14, -22 or the client's code.
    int32_t StopSpeechEx(int32_t unitKind, int32_t count);
    int32_t PauseSpeechEx(int32_t unitKind, int32_t count);
    int32_t TtsInstResumeSpeech();
    int32_t ResumeSpeechEx(int32_t type, int32_t unitKind, int32_t count);
    int32_t IsJumpControlOn();
    int32_t FindBookmark(int32_t textPos);
    int32_t GenAllUnitPcm();
    int32_t SkipPcmData(int32_t samples);

private:
    // Marks a resume whose stop is on its way to the client.
    class ResumeBusy {
    public:
        explicit ResumeBusy(CMarkerControl& control);
        ~ResumeBusy();
        ResumeBusy(const ResumeBusy&) = delete;
        ResumeBusy& operator=(const ResumeBusy&) = delete;

    private:
        CMarkerControl& m_control;
    };
    // A place is found (text position and samples to skip), not found, or
    // run out: speech goes on at the play position.
    struct ResumePlace {
        enum Outcome { kFound, kNotFound, kRunOut } outcome = kFound;
        int32_t target = 0;
        int32_t skip = 0;
    };

    int32_t placeBreak(int32_t breakType, int32_t unitKind, int32_t count);
    int32_t checkResume(int32_t type, int32_t unitKind, int32_t count);
    // Each gives 0 with the place filled in, or an error code.
    int32_t resumeAtSentence(int32_t type, int32_t count, int32_t play, ResumePlace* place);
    int32_t resumeAtWord(int32_t type, int32_t count, int32_t play, ResumePlace* place);
    int32_t resumeAtBookmark(int32_t type, int32_t count, int32_t play, ResumePlace* place);
    bool readToBookmark(int32_t count, CRecordBookmarkCursor& cursor, ResumePlace* place);
    // Reads the text on, unit by unit, to the left-th word after the units
    // in the list; false when the text ends first.
    bool readToWord(int32_t left, CMarkerNode** found, int32_t* index);
    // Reads the next unit of the text into the list; false at its end.
    bool readUnit();
    // The node whose unit is heard at the play position, or null.
    CMarkerNode* heardNode(int32_t play);
    // The play position kept as the place where the speech goes on after
    // a search that ran out: the heard unit (returned, and kept as the
    // resume unit) and the samples of it already heard.
    int32_t notePlace(CMarkerNode* heard, int32_t play);
    int32_t startResume(int32_t unitKind, const ResumePlace& place);
    int32_t dropPcm(int32_t samples, bool wholeUnit);

    CClientInst& m_inst;
    CSynthState& m_synth;
    std::mutex m_markerLock;
    std::atomic<std::thread::id> m_markerOwner{};
    // A resume with a jump between setting its request and the stop of the
    // client's output: the player asks whether to jump only after it.
    std::mutex m_resumeBusyLock;
    std::condition_variable m_resumeSettled;
    bool m_resumeBusy = false;
    // The unit heard when the latest resume was asked, and the play position.
    CMarkerNode* m_heard = nullptr;
    int32_t m_heardPlay = 0;
};

using CMarkerHold = CMarkerControl::CMarkerHold;
using CMarkerRelease = CMarkerControl::CMarkerRelease;
