/*
 * Serves the engine's class objects: a class factory creates a CEngineEnum, which owns a wide and
 * an ANSI mode enumerator and a wide and an ANSI find object and hands them out through its
 * QueryInterface. Each enumerator walks the mode table with a position of its own, and Select
 * looks a mode up by GUID, checks the audio object's wave format, and builds and initializes a
 * CMode. The ANSI Clone and Select go through the wide enumerator and then ask the result for the
 * ANSI interface. Module-wide counts of live objects and server locks decide in ModuleCanUnloadNow
 * whether the manager singleton and the library imports are torn down, under the lock that also
 * guards creation in ModuleGetClassObject.
 */
#include "sapi/engine.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"
#include "sapi/modetable.h"

namespace sapi {

namespace {

// Live objects: raised by makeEnumerator and by each mode Select builds, lowered through
// objectReleased; ModuleCanUnloadNow refuses while it is not zero.
std::atomic<int32_t> g_objects{0};
// Server locks taken through LockServer.
std::atomic<int32_t> g_locks{0};
// Each Select takes the next number for its mode's Init, starting at 1.
std::atomic<int32_t> g_nextClassNumber{1};
// Attaching and detaching exclude each other.
std::mutex g_lifetimeLock;

// Release callback given to factory-made enumerators and passed on to their clones and modes; it
// runs when such an object's count reaches zero.
void objectReleased() { g_objects.fetch_sub(1); }

}  // namespace

class CEngineEnum;
class CEngITTSEnumW;

// The ANSI forms convert or forward to the wide ones.
class CEngITTSEnumW final : public ITTSEnumW {
public:
    explicit CEngITTSEnumW(CEngineEnum* parent);
    ~CEngITTSEnumW();
    CEngITTSEnumW(const CEngITTSEnumW&) = delete;
    CEngITTSEnumW& operator=(const CEngITTSEnumW&) = delete;
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT Next(uint32_t count, TTSMODEINFOW* modes, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(ITTSEnumW** out) override;
    HRESULT Select(const GUID& modeId, ITTSCentralW** central, IUnknown* audio) override;

    // Index of the next mode row Next returns; public so Clone can carry it into the new
    // enumerator.
    uint32_t position = 0;

private:
    CEngineEnum* parent_;
    // Counts references taken through this interface; the counts returned are the parent's.
    std::atomic<int32_t> tally_{0};
    IAudio* audio_ = nullptr;  // of the last Select
};

// Reference counting and QueryInterface go through the wide enumerator to the shared parent.
class CEngITTSEnumA final : public ITTSEnumA {
public:
    CEngITTSEnumA(CEngineEnum* parent, CEngITTSEnumW* wide) : parent_(parent), wide_(wide) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return wide_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return wide_->AddRef(); }
    uint32_t Release() override { return wide_->Release(); }
    HRESULT Next(uint32_t count, TTSMODEINFOA* modes, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override {
        position = 0;
        return plat::S_OK;
    }
    HRESULT Clone(ITTSEnumA** out) override;
    HRESULT Select(const GUID& modeId, ITTSCentralA** central, IUnknown* audio) override;

    // Separate from the wide position, so Next and Skip here leave the wide enumerator's position
    // alone.
    uint32_t position = 0;

private:
    [[maybe_unused]] CEngineEnum* parent_;
    CEngITTSEnumW* wide_;
};

// Find goes to FindModeA or FindModeW by character size; Select is the enumerator's own.
template <class Ch>
class CModeITTSFind final : public ForwardingUnknown<ITTSFindT<Ch>> {
public:
    CModeITTSFind(IUnknown* controlling, ITTSEnumT<Ch>* enumerator)
        : ForwardingUnknown<ITTSFindT<Ch>>(controlling), enumerator_(enumerator) {}
    HRESULT Find(TtsModeInfo<Ch>* criteria, TTSMODEINFORANK* rank, TtsModeInfo<Ch>* found) override {
        if constexpr (sizeof(Ch) == 1) return FindModeA(criteria, rank, found);
        else return FindModeW(criteria, rank, found);
    }
    HRESULT Select(const GUID& modeId, ITTSCentralT<Ch>** central, IUnknown* audio) override {
        return enumerator_->Select(modeId, central, audio);
    }

private:
    ITTSEnumT<Ch>* enumerator_;
};
using CModeITTSFindW = CModeITTSFind<char16_t>;
using CModeITTSFindA = CModeITTSFind<char>;

// The controlling object of the enumerators and find objects.
class CEngineEnum final : public IUnknown {
public:
    // Null when an object cannot be had.
    static CEngineEnum* make(IUnknown* outer, void (*release)()) {
        // Each child depends on the one before it; on any failure the parent is deleted, and its
        // destructor deletes whatever was made. The result has a count of zero, so the caller must
        // QueryInterface to hold it.
        auto* e = new (std::nothrow) CEngineEnum(outer, release);
        if (!e) return nullptr;
        e->wide_ = new (std::nothrow) CEngITTSEnumW(e);
        e->ansi_ = e->wide_ ? new (std::nothrow) CEngITTSEnumA(e, e->wide_) : nullptr;
        e->findW_ = e->wide_ ? new (std::nothrow) CModeITTSFindW(e, e->wide_) : nullptr;
        e->findA_ = e->ansi_ ? new (std::nothrow) CModeITTSFindA(e, e->ansi_) : nullptr;
        if (!e->wide_ || !e->ansi_ || !e->findW_ || !e->findA_) {
            delete e;
            return nullptr;
        }
        return e;
    }
    // The children are owned here and die with the parent.
    ~CEngineEnum() {
        delete ansi_;
        delete wide_;
        delete findA_;
        delete findW_;
    }
    CEngineEnum(const CEngineEnum&) = delete;
    CEngineEnum& operator=(const CEngineEnum&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return plat::E_INVALIDARG;
        IUnknown* found = nullptr;
        if (iid == plat::IID_IUnknown) found = this;
        else if (iid == IID_ITTSEnumW) found = wide_;
        else if (iid == IID_ITTSEnumA) found = ansi_;
        else if (iid == IID_ITTSFindW) found = findW_;
        else if (iid == IID_ITTSFindA) found = findA_;
        *out = found;
        // An unknown IID leaves *out null.
        if (!found) return plat::E_NOINTERFACE;
        found->AddRef();
        return plat::S_OK;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }
    // At zero the release callback runs before the object is deleted.
    uint32_t Release() override {
        int32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            auto release = release_;
            if (release) release();
            delete this;
        }
        return static_cast<uint32_t>(left);
    }

    IUnknown* outer() const { return outer_; }
    void (*releaseCallback() const)() { return release_; }
    CEngITTSEnumW* wide() const { return wide_; }
    CEngITTSEnumA* ansi() const { return ansi_; }

private:
    // Private, so only make builds one and the children always exist.
    CEngineEnum(IUnknown* outer, void (*release)()) : outer_(outer), release_(release) {}
    std::atomic<int32_t> refs_{0};
    IUnknown* outer_;
    void (*release_)();
    CEngITTSEnumW* wide_ = nullptr;
    CEngITTSEnumA* ansi_ = nullptr;
    CModeITTSFindW* findW_ = nullptr;
    CModeITTSFindA* findA_ = nullptr;
};

namespace {

// A negative table count is treated as no modes.
uint32_t modeCount() { return static_cast<uint32_t>(std::max<int32_t>(modeTable().count, 0)); }

// With 5 modes, position 3 and count 4: n is 2, fetched is 2, position becomes 5 and S_FALSE is
// returned. At or past the end it reports 0 and S_FALSE before checking modes; fetched may be null
// only when count is 1.
template <class Ch>
HRESULT nextModes(uint32_t* position, uint32_t count, TtsModeInfo<Ch>* modes, uint32_t* fetched) {
    const uint32_t total = modeCount();
    if (*position >= total) {
        if (fetched) *fetched = 0;
        return plat::S_FALSE;
    }
    if (!modes || (count != 1 && !fetched)) return plat::E_INVALIDARG;
    const uint32_t n = std::min(count, total - *position);
    if (fetched) *fetched = n;
    for (uint32_t k = 0; k < n; ++k) DescribeMode(modeTable().rows[*position + k], &modes[k]);
    *position += n;
    return n == count ? plat::S_OK : plat::S_FALSE;
}

// Skipping past the end leaves the position unchanged: with 5 modes at position 3, skipping 3
// returns S_FALSE and stays at 3. The 64-bit sum cannot wrap.
HRESULT skipModes(uint32_t* position, uint32_t count) {
    if (uint64_t(*position) + count > modeCount()) return plat::S_FALSE;
    *position += count;
    return plat::S_OK;
}

// A new enumerator object answering `iid`, counted in the module's objects.
HRESULT makeEnumerator(IUnknown* outer, void (*release)(), const IID& iid, void** out, CEngineEnum** made) {
    CEngineEnum* e = CEngineEnum::make(outer, release);
    if (!e) return plat::E_OUTOFMEMORY;
    // The new object's count is zero until this succeeds; on failure it is deleted directly, so no
    // callback runs and the object count is not raised.
    HRESULT hr = e->QueryInterface(iid, out);
    if (plat::FAILED(hr)) {
        delete e;
        return hr;
    }
    g_objects.fetch_add(1);
    if (made) *made = e;
    return hr;
}

}  // namespace

CEngITTSEnumW::CEngITTSEnumW(CEngineEnum* parent) : parent_(parent) {}

// Drops the audio interface kept by the last Select.
CEngITTSEnumW::~CEngITTSEnumW() {
    if (audio_) audio_->Release();
}

HRESULT CEngITTSEnumW::QueryInterface(const IID& iid, void** out) { return parent_->QueryInterface(iid, out); }
uint32_t CEngITTSEnumW::AddRef() {
    tally_.fetch_add(1);
    return parent_->AddRef();
}
uint32_t CEngITTSEnumW::Release() {
    tally_.fetch_sub(1);
    return parent_->Release();
}

HRESULT CEngITTSEnumW::Next(uint32_t count, TTSMODEINFOW* modes, uint32_t* fetched) {
    return nextModes(&position, count, modes, fetched);
}
HRESULT CEngITTSEnumW::Skip(uint32_t count) { return skipModes(&position, count); }
HRESULT CEngITTSEnumW::Reset() {
    position = 0;
    return plat::S_OK;
}

// The clone gets a new parent with the same outer object and release callback, and the wide
// position; its ANSI enumerator starts at 0.
HRESULT CEngITTSEnumW::Clone(ITTSEnumW** out) {
    if (!out) return plat::E_INVALIDARG;
    *out = nullptr;
    CEngineEnum* made = nullptr;
    HRESULT hr = makeEnumerator(parent_->outer(), parent_->releaseCallback(), IID_ITTSEnumW,
                                reinterpret_cast<void**>(out), &made);
    if (plat::SUCCEEDED(hr)) made->wide()->position = position;
    return hr;
}

// central and audio are both required. Without an IAudio interface, or when its format cannot be
// read, the mode is built with rate -1, bits 0 and tag 1.
HRESULT CEngITTSEnumW::Select(const GUID& modeId, ITTSCentralW** central, IUnknown* audio) {
    if (!central || !audio) return plat::E_INVALIDARG;
    const int32_t row = FindModeByGuid(modeId);
    if (row < 0) return kNoModeFound;
    const ModeEntry& entry = modeTable().rows[row];

    int32_t rate = -1, bits = 0, tag = 1;
    IAudio* audioIf = nullptr;
    if (plat::SUCCEEDED(audio->QueryInterface(IID_IAudio, reinterpret_cast<void**>(&audioIf))) && audioIf) {
        if (audio_) audio_->Release();  // the last Select's
        audio_ = audioIf;
        SDATA format{nullptr, 0};
        if (plat::SUCCEEDED(audioIf->WaveFormatGet(&format))) {
            // Read no further than the block goes; tag and rate are needed.
            WAVEFORMATEX wf{};
            // The block must reach nAvgBytesPerSec so that tag, channels and sample rate were
            // read; anything shorter is refused.
            const bool complete = format.pData && format.dwSize >= offsetof(WAVEFORMATEX, nAvgBytesPerSec);
            if (complete) std::memcpy(&wf, format.pData, std::min<size_t>(format.dwSize, sizeof wf));
            // Freed before the checks, so every path frees it.
            plat::CoTaskMemFree(format.pData);
            const bool tagOk = wf.wFormatTag == 1 || wf.wFormatTag == 6 || wf.wFormatTag == 7;
            const bool rateOk = wf.nSamplesPerSec == 8000 || wf.nSamplesPerSec == 11025 || wf.nSamplesPerSec == 22050;
            // Only tags 1, 6, 7 and rates 8000, 11025, 22050 pass; a 16000 Hz format is refused.
            if (!complete || !tagOk || !rateOk) return kUnsupportedWaveFormat;
            rate = static_cast<int32_t>(wf.nSamplesPerSec);
            bits = wf.wBitsPerSample;
            tag = wf.wFormatTag;
        }
    }
    // The mode's language must be known before any mode object is made.
    if (FindLanguageIndex(entry.language) < 0) return plat::E_INVALIDARG;

    *central = nullptr;
    CMode* mode = new (std::nothrow) CMode(nullptr, parent_->releaseCallback(), audio);
    if (!mode) return plat::E_OUTOFMEMORY;
    // Counted from here: every way out releases the mode, which uncounts it.
    g_objects.fetch_add(1);
    // This reference keeps the mode alive through setup; the Release below drops it, so on success
    // only the caller's central reference remains and on failure the mode is destroyed.
    mode->AddRef();
    // Any result but S_OK, success codes included, stops setup and is returned as is.
    HRESULT hr = mode->Init(g_nextClassNumber.fetch_add(1), rate, bits, tag);
    if (hr == plat::S_OK) hr = mode->QueryInterface(IID_ITTSCentralW, reinterpret_cast<void**>(central));
    if (hr == plat::S_OK) {
        TTSMODEINFOW& info = mode->modeInfo();
        DescribeMode(entry, &info);
        info.dwFeatures = 1015;
        mode->setLanguageName(entry.language);
        // A mode that cannot speak is no success.
        hr = mode->InitEngine(entry.engineIndex, entry.voiceId, entry.shortCode, rate);
        // The central reference is given back so the final Release destroys the mode.
        if (hr != plat::S_OK) {
            (*central)->Release();
            *central = nullptr;
        }
    }
    mode->Release();
    return hr;
}

HRESULT CEngITTSEnumA::Next(uint32_t count, TTSMODEINFOA* modes, uint32_t* fetched) {
    return nextModes(&position, count, modes, fetched);
}
HRESULT CEngITTSEnumA::Skip(uint32_t count) { return skipModes(&position, count); }

// Clones the wide enumerator, takes the ANSI interface of the new parent, copies this ANSI
// position and drops the wide reference, leaving the caller holding only the ANSI one.
HRESULT CEngITTSEnumA::Clone(ITTSEnumA** out) {
    if (!out) return plat::E_INVALIDARG;
    *out = nullptr;
    ITTSEnumW* wide = nullptr;
    HRESULT hr = wide_->Clone(&wide);
    if (plat::FAILED(hr)) return hr;
    hr = wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(out));
    if (plat::SUCCEEDED(hr)) static_cast<CEngITTSEnumA*>(*out)->position = position;
    wide->Release();
    return hr;
}

// The audio check is left to the wide Select.
HRESULT CEngITTSEnumA::Select(const GUID& modeId, ITTSCentralA** central, IUnknown* audio) {
    if (!central) return plat::E_INVALIDARG;
    *central = nullptr;
    ITTSCentralW* wide = nullptr;
    HRESULT hr = wide_->Select(modeId, &wide, audio);
    // A success without a central object is passed on as is.
    if (plat::FAILED(hr) || !wide) return hr;
    hr = wide->QueryInterface(IID_ITTSCentralA, reinterpret_cast<void**>(central));
    wide->Release();
    return hr;
}

// Answers every IID with itself.
class CEngineClassFactory final : public plat::IClassFactory {
public:
    HRESULT QueryInterface(const IID&, void** out) override {
        if (!out) return plat::E_INVALIDARG;
        AddRef();
        *out = this;
        return plat::S_OK;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }
    uint32_t Release() override {
        int32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return static_cast<uint32_t>(left);
    }
    // Aggregation is refused, and each enumerator made here counts as a module object through
    // objectReleased.
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        CreateMgrSingleton();
        if (!out) return plat::E_INVALIDARG;
        *out = nullptr;
        if (outer) return plat::CLASS_E_NOAGGREGATION;
        return makeEnumerator(nullptr, objectReleased, iid, out, nullptr);
    }
    // Unlocking lowers the count only while it is positive, retrying if another thread changes it;
    // unlocking at zero returns E_FAIL.
    HRESULT LockServer(int32_t lock) override {
        if (lock) {
            g_locks.fetch_add(1);
            return plat::S_OK;
        }
        int32_t held = g_locks.load();
        while (held > 0 && !g_locks.compare_exchange_weak(held, held - 1)) {
        }
        return held > 0 ? plat::S_OK : plat::E_FAIL;
    }

private:
    std::atomic<int32_t> refs_{0};
};

// The CLSID is not examined; only IUnknown or IClassFactory is served. A new factory is returned
// per call, holding one reference.
HRESULT ModuleGetClassObject(const plat::CLSID&, const IID& iid, void** out) {
    if (!out) return plat::E_INVALIDARG;
    *out = nullptr;
    if (!(iid == plat::IID_IUnknown) && !(iid == plat::IID_IClassFactory)) return plat::E_NOINTERFACE;
    {
        // Creating the singleton under the lifetime lock keeps it from overlapping a teardown in
        // ModuleCanUnloadNow.
        std::lock_guard<std::mutex> g(g_lifetimeLock);
        CreateMgrSingleton();
    }
    auto* factory = new (std::nothrow) CEngineClassFactory();
    if (!factory) return plat::E_OUTOFMEMORY;
    factory->AddRef();
    *out = static_cast<plat::IClassFactory*>(factory);
    return plat::S_OK;
}

// Unloads only with no live objects and no locks; the teardown runs under the lifetime lock so
// ModuleGetClassObject cannot create the singleton meanwhile.
HRESULT ModuleCanUnloadNow() {
    std::lock_guard<std::mutex> g(g_lifetimeLock);
    if (g_objects.load() != 0 || g_locks.load() != 0) return plat::S_FALSE;
    // The module may go now: nothing of it calls the library any more.
    DestroyMgrSingleton();
    releaseManagerImports();
    return plat::S_OK;
}

// A snapshot that may change as soon as it is read.
int32_t ModuleObjectCount() { return g_objects.load(); }

}  // namespace sapi
