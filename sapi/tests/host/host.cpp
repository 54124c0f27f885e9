/*
 * Registers and creates the engine through the platform COM layer, pumps the manager library's
 * window layer, and implements the recording sinks and RecordingAudio, a fake audio destination
 * for the engine. Every sink call only appends a line to its CallLog. RecordingAudio records the
 * engine's writes and bookmarks under m_, while its own player thread consumes the steps queued by
 * play, Stop and Flush. Each step is counted in stepsAsked_ and stepsDone_, so waitPlayed can wait
 * for all of them. Reports go to the sink from the last PassNotify only when that sink came with
 * the IAudioDestNotifySink interface.
 */
#include "host.h"

#include <chrono>
#include <cstring>

#include "platform/com.h"

namespace sapihost {

HRESULT registerEngine(const std::string& modulePath) {
    return plat::comRegisterInprocServer(sapi::kEngineClassId, modulePath);
}

HRESULT createEngine(const IID& iid, void** out) {
    return plat::CoCreateInstance(sapi::kEngineClassId, nullptr, iid, out);
}

WindowPump::WindowPump(const std::string& managerPath) {
    lib_ = plat::moduleLoad(managerPath);
    // api_ stays null when the library fails to load or lacks the symbol; pump then dispatches
    // nothing and pumpUntil checks `done` once.
    if (lib_) api_ = static_cast<const plat::WindowApi*>(plat::moduleSymbol(lib_, "VcWindowApi"));
}

WindowPump::~WindowPump() {
    if (lib_) plat::moduleFree(lib_);
}

int WindowPump::pump() {
    if (!api_) return 0;
    int n = 0;
    plat::Msg msg;
    // Loops until peekMessage reports nothing more, counting each message dispatched.
    while (api_->peekMessage(&msg, 0, true)) {
        api_->dispatchMessage(&msg);
        ++n;
    }
    return n;
}

bool WindowPump::pumpUntil(const std::function<bool()>& done, int32_t timeoutMs) {
    if (!api_) return done();
    // A captureless lambda converts to a plain function pointer, and `done` travels as its
    // context; the const_cast only fits the void* parameter, since `done` is only called.
    auto pred = [](void* ctx) { return (*static_cast<const std::function<bool()>*>(ctx))(); };
    return api_->pumpUntil(pred, const_cast<std::function<bool()>*>(&done), timeoutMs);
}

void CallLog::add(std::string line) {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(std::move(line));
}

// Returns a copy, so callers iterate without holding the lock.
std::vector<std::string> CallLog::lines() const {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
}

std::string CallLog::joined() const {
    std::string out;
    for (const std::string& line : lines()) out += line + "\n";
    return out;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> g(m_);
    lines_.clear();
}

HRESULT RecordingBufSink::TextDataDone(uint64_t time, uint32_t flags) {
    log.add("TextDataDone " + std::to_string(time) + " " + std::to_string(flags));
    return plat::S_OK;
}
HRESULT RecordingBufSink::TextDataStarted(uint64_t time) {
    log.add("TextDataStarted " + std::to_string(time));
    return plat::S_OK;
}
HRESULT RecordingBufSink::BookMark(uint64_t time, uint32_t mark) {
    log.add("BookMark " + std::to_string(time) + " " + std::to_string(mark));
    return plat::S_OK;
}
HRESULT RecordingBufSink::WordPosition(uint64_t time, uint32_t bytePosition) {
    log.add("WordPosition " + std::to_string(time) + " " + std::to_string(bytePosition));
    return plat::S_OK;
}

HRESULT RecordingDestSink::AudioStop(uint16_t reason) {
    log.add("AudioStop " + std::to_string(reason));
    // `during` runs after the line is logged, on the player thread, while RecordingAudio holds no
    // lock, so it may call back into the audio object.
    if (during) during();
    return plat::S_OK;
}
HRESULT RecordingDestSink::AudioStart() {
    log.add("AudioStart");
    if (during) during();
    return plat::S_OK;
}
HRESULT RecordingDestSink::FreeSpace(uint32_t bytes, int32_t endFlag) {
    log.add("FreeSpace " + std::to_string(bytes) + " " + std::to_string(endFlag));
    if (during) during();
    return plat::S_OK;
}
HRESULT RecordingDestSink::BookMark(uint32_t id, int32_t flushed) {
    log.add("BookMark " + std::to_string(id) + " " + std::to_string(flushed));
    if (during) during();
    return plat::S_OK;
}

// player_ is the last member declared, so every other member is initialised before playLoop
// starts.
RecordingAudio::RecordingAudio() : player_([this] { playLoop(); }) {}

RecordingAudio::~RecordingAudio() {
    {
        std::lock_guard<std::mutex> g(m_);
        quit_ = true;
    }
    cv_.notify_all();
    // When the last Release happens inside a report on the player thread, joining that thread from
    // itself is not possible, so it is detached instead.
    if (player_.get_id() == std::this_thread::get_id()) player_.detach();
    else player_.join();
    if (sink_) sink_->Release();
}

HRESULT RecordingAudio::QueryInterface(const IID& iid, void** out) {
    std::lock_guard<std::mutex> g(m_);
    *out = nullptr;
    // IUnknown is always answered, with the IAudio pointer; offer() can hide either of the other
    // interfaces from the engine.
    if (iid == plat::IID_IUnknown || (iid == sapi::IID_IAudio && offerAudio_)) {
        *out = static_cast<sapi::IAudio*>(this);
    } else if (iid == sapi::IID_IAudioDest && offerDest_) {
        *out = static_cast<sapi::IAudioDest*>(this);
    } else {
        return plat::E_NOINTERFACE;
    }
    // A reference is added only when an interface is given.
    refs_.fetch_add(1);
    return plat::S_OK;
}

uint32_t RecordingAudio::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t RecordingAudio::Release() {
    uint32_t left = refs_.fetch_sub(1) - 1;
    // The count starts at 0, so the first Release that balances the engine's first AddRef deletes
    // the object.
    if (left == 0) delete this;
    return left;
}

HRESULT RecordingAudio::Claim() {
    // Logged before the failure check, so refused claims appear in the log too, while claims_
    // counts only successful ones.
    log.add("Claim");
    std::lock_guard<std::mutex> g(m_);
    if (claimResult_ != 0) return claimResult_;
    ++claims_;
    return plat::S_OK;
}

HRESULT RecordingAudio::UnClaim() {
    log.add("UnClaim");
    std::lock_guard<std::mutex> g(m_);
    // Decrements with no check, so claims() can go negative.
    --claims_;
    return plat::S_OK;
}

HRESULT RecordingAudio::Flush() {
    log.add("Flush");
    {
        std::lock_guard<std::mutex> g(m_);
        Step step{Step::Flushed, 0, {}};
        // What was not played goes, its bookmarks reported as flushed.
        while (bookmarksReported_ < bookmarks_.size()) step.flushed.push_back(bookmarks_[bookmarksReported_++].id);
        // Unplayed bytes are dropped from the counts but stay in data_: with 1000 written, 400
        // played and a bookmark at 800, written_ becomes 400 and that bookmark is reported with
        // flushed = 1.
        written_ = played_;
        steps_.push_back(std::move(step));
        ++stepsAsked_;
    }
    cv_.notify_all();
    return plat::S_OK;
}

HRESULT RecordingAudio::Start() {
    log.add("Start");
    return plat::S_OK;
}

HRESULT RecordingAudio::Stop() {
    log.add("Stop");
    {
        std::lock_guard<std::mutex> g(m_);
        // The player thread reports AudioStop and clears startReported_, so the next play step
        // reports AudioStart again.
        steps_.push_back({Step::Stopped, 0, {}});
        ++stepsAsked_;
    }
    cv_.notify_all();
    return plat::S_OK;
}

HRESULT RecordingAudio::PosnGet(uint64_t* position) {
    std::lock_guard<std::mutex> g(m_);
    if (position) *position = played_;
    return plat::S_OK;
}

HRESULT RecordingAudio::TotalGet(uint64_t* total) {
    std::lock_guard<std::mutex> g(m_);
    if (total) *total = written_;
    return plat::S_OK;
}

HRESULT RecordingAudio::ToFileTime(const uint64_t* position, sapi::FILETIME* time) {
    if (!position || !time) return plat::E_INVALIDARG;
    // The position is split into halves with no time conversion: 0x100000005 gives low 5 and high
    // 1.
    time->lowDateTime = static_cast<uint32_t>(*position);
    time->highDateTime = static_cast<uint32_t>(*position >> 32);
    return plat::S_OK;
}

HRESULT RecordingAudio::WaveFormatGet(sapi::SDATA* format) {
    std::lock_guard<std::mutex> g(m_);
    // Fails until reportFormat or reportRawFormat was called; on success the caller gets its own
    // copy in CoTaskMemAlloc memory.
    if (!format || !reportFormat_) return plat::E_NOTIMPL;
    format->pData = plat::CoTaskMemAlloc(format_.size());
    if (!format->pData) return plat::E_OUTOFMEMORY;
    std::memcpy(format->pData, format_.data(), format_.size());
    format->dwSize = static_cast<uint32_t>(format_.size());
    return plat::S_OK;
}

HRESULT RecordingAudio::WaveFormatSet(sapi::SDATA format) {
    std::lock_guard<std::mutex> g(m_);
    FormatTry t{format.dwSize, {}, false};
    // At most sizeof(WAVEFORMATEX) bytes are copied; a shorter size leaves the remaining fields
    // zero, and dwSize is kept as given.
    if (format.pData) std::memcpy(&t.format, format.pData, std::min<size_t>(format.dwSize, sizeof t.format));
    t.accepted = acceptAll_;
    for (const Accepted& a : accepted_)
        if (a.tag == t.format.wFormatTag && (a.rate == 0 || a.rate == t.format.nSamplesPerSec) &&
            a.bits == t.format.wBitsPerSample)
            t.accepted = true;
    // Every try is recorded, accepted or not.
    tries_.push_back(t);
    return t.accepted ? plat::S_OK : plat::E_FAIL;
}

HRESULT RecordingAudio::PassNotify(IUnknown* sink, const IID& sinkInterface) {
    log.add(sink ? "PassNotify sink" : "PassNotify none");
    std::lock_guard<std::mutex> g(m_);
    // The new sink is AddRef'd before the old one is released, so passing the same sink again
    // keeps it alive; a null sink clears it.
    if (sink) sink->AddRef();
    if (sink_) sink_->Release();
    sink_ = sink;
    // Kept as text so playLoop can compare it with IID_IAudioDestNotifySink.
    sinkInterface_ = plat::guidToString(sinkInterface);
    return plat::S_OK;
}

HRESULT RecordingAudio::FreeSpace(uint32_t* bytes, int32_t* endFlag) {
    std::lock_guard<std::mutex> g(m_);
    // Free space is capacity minus the bytes written but not played, floored at 0: capacity 64000,
    // written 70000 and played 1000 leave 69000 buffered, so 0.
    if (bytes) *bytes = static_cast<uint32_t>(capacity_ - std::min<uint64_t>(capacity_, written_ - played_));
    if (endFlag) *endFlag = 0;
    return plat::S_OK;
}

HRESULT RecordingAudio::DataSet(const void* data, uint32_t bytes) {
    // Null data is accepted only with zero bytes.
    if (!data && bytes) return plat::E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    written_ += bytes;
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + bytes);
    return plat::S_OK;
}

HRESULT RecordingAudio::BookMark(uint32_t id) {
    std::lock_guard<std::mutex> g(m_);
    // The bookmark sits at the bytes written so far; the player reports it once played_ reaches
    // that position.
    bookmarks_.push_back({id, written_});
    return plat::S_OK;
}

void RecordingAudio::offer(bool audio, bool dest) {
    std::lock_guard<std::mutex> g(m_);
    offerAudio_ = audio;
    offerDest_ = dest;
}

void RecordingAudio::reportNoFormat() {
    std::lock_guard<std::mutex> g(m_);
    reportFormat_ = false;
}

void RecordingAudio::reportFormat(uint16_t tag, uint32_t rate, uint16_t bits) {
    // Mono; the block alignment is bits / 8 but at least 1, so 16 bits at 11025 gives alignment 2
    // and 22050 bytes per second.
    uint16_t align = static_cast<uint16_t>(bits / 8 ? bits / 8 : 1);
    sapi::WAVEFORMATEX wf{tag, 1, rate, rate * align, align, bits, 0};
    std::vector<uint8_t> bytes(sizeof wf);
    std::memcpy(bytes.data(), &wf, sizeof wf);
    reportRawFormat(std::move(bytes));
}

void RecordingAudio::reportRawFormat(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> g(m_);
    reportFormat_ = true;
    format_ = std::move(bytes);
}

void RecordingAudio::accept(uint16_t tag, uint32_t rate, uint16_t bits) {
    std::lock_guard<std::mutex> g(m_);
    accepted_.push_back({tag, rate, bits});
}

void RecordingAudio::acceptEverything() {
    std::lock_guard<std::mutex> g(m_);
    acceptAll_ = true;
}

void RecordingAudio::failClaim(HRESULT code) {
    std::lock_guard<std::mutex> g(m_);
    claimResult_ = code;
}

void RecordingAudio::setCapacity(uint32_t bytes) {
    std::lock_guard<std::mutex> g(m_);
    capacity_ = bytes;
}

std::vector<FormatTry> RecordingAudio::formatTries() const {
    std::lock_guard<std::mutex> g(m_);
    return tries_;
}

int32_t RecordingAudio::claims() const {
    std::lock_guard<std::mutex> g(m_);
    return claims_;
}

uint64_t RecordingAudio::bytesWritten() const {
    std::lock_guard<std::mutex> g(m_);
    return written_;
}

uint64_t RecordingAudio::bytesPlayed() const {
    std::lock_guard<std::mutex> g(m_);
    return played_;
}

std::vector<uint8_t> RecordingAudio::data() const {
    std::lock_guard<std::mutex> g(m_);
    return data_;
}

std::vector<Bookmark> RecordingAudio::bookmarks() const {
    std::lock_guard<std::mutex> g(m_);
    return bookmarks_;
}

IUnknown* RecordingAudio::notifySink() const {
    std::lock_guard<std::mutex> g(m_);
    return sink_;
}

std::string RecordingAudio::notifyInterface() const {
    std::lock_guard<std::mutex> g(m_);
    return sinkInterface_;
}

void RecordingAudio::play(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> g(m_);
        steps_.push_back({Step::Play, bytes, {}});
        ++stepsAsked_;
    }
    cv_.notify_all();
}

bool RecordingAudio::waitPlayed(int32_t timeoutMs) {
    std::unique_lock<std::mutex> g(m_);
    // True once every queued play, Stop and Flush step has finished its reports; false on timeout.
    return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return stepsDone_ == stepsAsked_; });
}

void RecordingAudio::playLoop() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [this] { return quit_ || !steps_.empty(); });
        // Quitting wins even while steps are still queued.
        if (quit_) return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // What to report is settled under the lock; the reports go out
        // without it, on a reference of their own to the sink.
        std::vector<std::function<void(sapi::IAudioDestNotifySink*)>> reports;
        switch (step.kind) {
        case Step::Play: {
            if (!startReported_) {
                startReported_ = true;
                reports.push_back([](sapi::IAudioDestNotifySink* s) { s->AudioStart(); });
            }
            // Playing never passes what was written: played 0, written 600 and play(1000) leave
            // played_ at 600.
            played_ = std::min(written_, played_ + step.bytes);
            // Bookmarks are reported in the order written, each with flushed = 0, once their
            // position is reached.
            while (bookmarksReported_ < bookmarks_.size() && bookmarks_[bookmarksReported_].position <= played_) {
                uint32_t id = bookmarks_[bookmarksReported_++].id;
                reports.push_back([id](sapi::IAudioDestNotifySink* s) { s->BookMark(id, 0); });
            }
            uint32_t free = static_cast<uint32_t>(capacity_ - std::min<uint64_t>(capacity_, written_ - played_));
            // Sent after every play step, even one that advanced nothing.
            reports.push_back([free](sapi::IAudioDestNotifySink* s) { s->FreeSpace(free, 0); });
            break;
        }
        case Step::Stopped:
            startReported_ = false;
            reports.push_back([](sapi::IAudioDestNotifySink* s) { s->AudioStop(0); });
            break;
        case Step::Flushed:
            for (uint32_t id : step.flushed)
                reports.push_back([id](sapi::IAudioDestNotifySink* s) { s->BookMark(id, 1); });
            break;
        }
        sapi::IAudioDestNotifySink* sink = nullptr;
        // Without a matching sink, the reports are dropped but the step is still counted as done.
        if (sink_ && sinkInterface_ == plat::guidToString(sapi::IID_IAudioDestNotifySink)) {
            sink = static_cast<sapi::IAudioDestNotifySink*>(sink_);
            // Its own reference keeps the sink alive if PassNotify replaces it while the reports
            // run unlocked.
            sink->AddRef();
        }
        g.unlock();
        if (sink) {
            for (auto& report : reports) report(sink);
            sink->Release();
        }
        g.lock();
        // Counted only after the sink calls return, so waitPlayed returns only after every report
        // has been delivered.
        ++stepsDone_;
        cv_.notify_all();
    }
}

}  // namespace sapihost
