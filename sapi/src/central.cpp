// ITTSCentral: text, injected commands, transcriptions, the mode's
// description, the audio position and state, and the registered sinks.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/codepage.h"
#include "sapi/inject_processor.h"
#include "sapi/mgrobject.h"
#include "sapi/modeparts.h"
#include "sapi/modetable.h"
#include "sapi/phoneme_column.h"
#include "sapi/phonetic_lexer.h"
#include "sapi/speaking.h"
#include "sapi/txtctrl.h"

namespace sapi {

namespace {

// Returned by TextData when the mode's status is none of the four states that statusTakesText
// accepts.
constexpr HRESULT kNotNow = static_cast<HRESULT>(0x80040203u);
// Returned for a char set TextData does not know, and for phonetic text that fails
// ValidatePhoneticString.
constexpr HRESULT kBadCharSet = static_cast<HRESULT>(0x80040208u);
// Returned by UnRegister for a key outside the slot range or for a slot that holds no sink.
constexpr HRESULT kNoSuchKey = static_cast<HRESULT>(0x80040209u);
// Register hands out this value plus the slot index as the key, so slot 2 gives 9002; UnRegister
// subtracts it to get the slot back.
constexpr uint32_t kFirstSinkKey = 9000;
// Phoneme refuses wide text of this many bytes or more with E_OUTOFMEMORY; for ANSI text the limit
// is twice this.
constexpr uint32_t kPhonemeMaxBytes = 10001;
// The library converts at most this many UTF-16 characters at once.
constexpr int32_t kConvMaxChars = 32767;
// Bounds the IPA output that TextData reads back, and the phoneme column length that Phoneme will
// turn into IPA.
constexpr int32_t kHtpMax = 2048;

// One reference on a text's sink, given back when it goes.
class SinkHold {
public:
    // The pointer is used as the buffer-notify interface as it is; each user checks sinkInterface
    // against IID_ITTSBufNotifySink before building a hold.
    explicit SinkHold(IUnknown* sink) : sink_(static_cast<ITTSBufNotifySink*>(sink)) {
        if (sink_) sink_->AddRef();
    }
    // Gives the reference back unless release() has already handed it over.
    ~SinkHold() {
        if (sink_) sink_->Release();
    }
    SinkHold(const SinkHold&) = delete;
    SinkHold& operator=(const SinkHold&) = delete;
    ITTSBufNotifySink* get() const { return sink_; }
    // Hands the reference over.
    ITTSBufNotifySink* release() {
        ITTSBufNotifySink* s = sink_;
        sink_ = nullptr;
        return s;
    }

private:
    ITTSBufNotifySink* sink_;
};

// A zero-filled block of a private heap, freed with the object.
class HeapBlock {
public:
    // The block is allocated zero-filled; a null heap gives a null pointer, so callers must test
    // get() before use.
    HeapBlock(plat::PrivateHeap* heap, size_t bytes)
        : heap_(heap), p_(heap ? static_cast<char*>(heap->alloc(bytes, true)) : nullptr) {}
    // The heap must outlive the block, which is why Phoneme declares its heap before every block.
    ~HeapBlock() {
        if (p_) heap_->free(p_);
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    char* get() const { return p_; }

private:
    plat::PrivateHeap* heap_;
    char* p_;
};

// These are the only states in which TextData takes text; any other status gets kNotNow.
bool statusTakesText(int32_t s) {
    return s == M_SPEECH_IDLE || s == M_SPEECH_SPEAK || s == M_SPEECH_PAUSE || s == M_SPEECH_PAUSEIDLE;
}

// Counts up to the terminating zero, so the string must be terminated.
size_t length16(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// UTF-16 to the engine's code through the library: the converted length,
// or the library's failure (negative). `out` holds 2 * chars + 1 bytes.
int32_t toEngineCode(ttsMgrObject* mgr, int32_t instance, const char16_t* text, int32_t chars, char* out,
                     lce::CPosMap* map) {
    // The nodes are chained into a list for the library to fill with segment records; the last
    // node's next stays null.
    TtsSegNode nodes[lce::kSegMapSegments] = {};
    for (int i = 0; i + 1 < lce::kSegMapSegments; ++i) nodes[i].next = &nodes[i + 1];
    TtsSegList list{nodes, nullptr, 0, 0};
    TtsConvRequest q{};
    q.field[0].ptr = const_cast<char16_t*>(text);
    q.field[1].value = chars;
    q.field[2].ptr = out;
    q.field[4].ptr = &list;
    int32_t rc = mgr->ConvString(instance, &q, -888);
    // A positive code from the library is also a failure and is returned as -1, so callers only
    // have to test for a negative result.
    if (rc != 0) return rc < 0 ? rc : -1;
    // The reported length is clamped to 2 * chars so the terminator write stays inside the 2 *
    // chars + 1 bytes of out: with chars = 10, a reported 25 becomes 20 and out[20] is set to
    // zero.
    const int32_t length = std::clamp(q.field[3].value, 0, 2 * chars);
    out[length] = '\0';
    if (map) {
        // Where the byte width of the converted text changes, for the word
        // positions of a wide text; the string's end closes it.
        const int32_t filled = std::clamp(list.count, 0, lce::kSegMapSegments);
        bool ended = false;
        // Reading stops after the first end-of-string record; positions are clamped into the
        // converted text.
        for (int32_t i = 0; i < filled && !ended; ++i) {
            const TtsSegNode& n = nodes[i];
            if (n.width == lce::CPosMap::kEndOfString) ended = true;
            map->Append(std::clamp(n.position, 0, length), n.width);
        }
        // If the library filled no segments, the whole text is taken as one segment of width 1
        // from position 0.
        if (filled == 0) map->Append(0, 1);
        // Adds the closing record only when the library did not supply one, so the map always ends
        // at the converted length.
        if (!ended) map->Append(length, lce::CPosMap::kEndOfString);
        // Called only after every segment has been appended.
        map->CountString();
    }
    return length;
}

// Engine code back to UTF-16 within `capacity` characters: the count, or a
// negative failure.
int32_t toUtf16(ttsMgrObject* mgr, int32_t instance, const char* text, int32_t length, char16_t* out,
                int32_t capacity) {
    TtsConvRequest q{};
    q.field[0].ptr = out;
    // The request is capped at what the library converts at once; field 1 carries the capacity in
    // and the converted count out.
    q.field[1].value = std::min(capacity, kConvMaxChars);
    q.field[2].ptr = const_cast<char*>(text);
    q.field[3].value = length;
    int32_t rc = mgr->ConvString(instance, &q, -999);
    if (rc != 0) return rc < 0 ? rc : -1;
    // Clamping keeps the count within the caller's buffer, even if the library reports more.
    return std::clamp(q.field[1].value, 0, capacity);
}

template <size_t N>
void ansiToWide(char16_t (&dst)[N], const char* src) {
    // Zeroing first leaves dst terminated whatever the conversion writes; at most N - 1 bytes are
    // read and written, so the last slot stays zero.
    std::memset(dst, 0, sizeof dst);
    const int32_t n = static_cast<int32_t>(strnlen(src, N - 1));
    plat::MultiByteToWideChar(plat::CP_ACP, 0, src, n, dst, static_cast<int32_t>(N - 1));
}

template <size_t N>
void wideToAnsi(char (&dst)[N], const char16_t* src) {
    // Same bounds as ansiToWide: at most N - 1 characters in, and the last byte of dst stays zero.
    std::memset(dst, 0, sizeof dst);
    int32_t n = 0;
    while (n < static_cast<int32_t>(N) - 1 && src[n]) ++n;
    plat::WideCharToMultiByte(plat::CP_ACP, 0, src, n, dst, static_cast<int32_t>(N - 1), nullptr, nullptr);
}

// Levels 2 to 7 have their own names; every other level, 0 and 1 included, gives "Casual".
const char* styleOf(int32_t level) {
    switch (level) {
    case 2: return "Monotone";
    case 3: return "Computer";
    case 4: return "Whisper";
    case 5: return "Excited";
    case 6: return "Calm";
    case 7: return "Singsong";
    default: return "Casual";
    }
}

}  // namespace

template <class Ch>
CModeCentral<char16_t>* CModeCentral<Ch>::wide() const {
    return this->mode_->centralW();
}

template <class Ch>
uint32_t CModeCentral<Ch>::Release() {
    if constexpr (std::is_same_v<Ch, char16_t>) {
        if (this->tally_.fetch_sub(1) - 1 == 0 && this->mode_) ShutdownRegister();
        return this->controlling_->Release();
    } else {
        return wide()->Release();
    }
}

template <class Ch>
int32_t CModeCentral<Ch>::ShutdownRegister() {
    for (int slot = 0; slot < CMode::kSinkSlots; ++slot) this->mode_->setNotifySink(slot, nullptr, true);
    return 0;
}

// ---- text ------------------------------------------------------------------

template <class Ch>
HRESULT CModeCentral<Ch>::TextData(uint32_t charSet, uint32_t flags, SDATA text, IUnknown* sink,
                                   const IID& sinkInterface) {
    CMode* mode = this->mode_;
    CAudioCtlObj* ctl = mode->audioCtl();
    const int32_t status = mode->status()->GetStatus();
    auto position = [mode] {
        uint64_t p = 0;
        if (mode->audio()) mode->audio()->PosnGet(&p);
        return p;
    };

    if constexpr (std::is_same_v<Ch, char>) {
        ctl->GetHeap();
        // ANSI text always sets a width of 1, even before the empty check; the wide path sets 2
        // only once its text is accepted.
        mode->setTextWidth(1);
        const char* t = static_cast<const char*>(text.pData);
        // Empty text is not spoken, whatever the status: the sink is told at once that text began
        // and ended at the current audio position.
        if (!t || text.dwSize == 0 || t[0] == '\0') {
            if (auto* s = static_cast<ITTSBufNotifySink*>(sink)) {
                const uint64_t p = position();
                s->TextDataStarted(p);
                s->TextDataDone(p, 0);
            }
            return plat::S_OK;
        }
        if (!statusTakesText(status)) return kNotNow;
        if (sinkInterface != IID_ITTSBufNotifySink) return plat::E_INVALIDARG;
        SinkHold hold(sink);
        // dwSize is capped at INT32_MAX so it fits the engine's signed length.
        const int32_t length = static_cast<int32_t>(std::min<uint32_t>(text.dwSize, INT32_MAX));
        int32_t phonetic = 0;
        switch (charSet) {
        case kCharSetText: break;
        // IPA input is only taken on the wide path.
        case kCharSetIpa: return plat::E_NOTIMPL;
        case kCharSetEnginePhonetic:
            if (ValidatePhoneticString(t, length) != 1) return kBadCharSet;
            phonetic = 1;
            break;
        default: return kBadCharSet;
        }
        HRESULT rc = ctl->RegisterTextA(t, length, flags, phonetic, hold.get());
        // Both results count as success and return without starting speech.
        if (rc == kTextAppended || rc == kTextEmpty) return plat::S_OK;
        if (rc != 0) return rc;
        // Speech is started only from idle; in the other accepting states RegisterTextA's result
        // decides the outcome.
        if (status == M_SPEECH_IDLE) {
            if (HRESULT started = HandleInitSpeech(mode); started != 0) return started;
        }
        return plat::S_OK;
    } else {
        // Unlike the ANSI path, the interface is checked before the text, so an empty text with a
        // wrong interface fails.
        if (sinkInterface != IID_ITTSBufNotifySink) return plat::E_INVALIDARG;
        SinkHold hold(sink);
        const auto* t = static_cast<const char16_t*>(text.pData);
        if (!t) {
            if (hold.get()) {
                const uint64_t p = position();
                hold.get()->TextDataStarted(p);
                hold.get()->TextDataDone(p, 0);
            }
            return plat::S_OK;
        }
        // Empty wide text is not spoken directly. Notifications are posted through the mode's
        // window, and from idle they sit between an audio start and an audio stop sent to every
        // registered sink.
        if (text.dwSize < sizeof(char16_t) || t[0] == 0) {
            position();
            plat::HWND window = mode->window();
            // Every registered sink, also those after an empty slot.
            if (status == M_SPEECH_IDLE) {
                for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
                    bool w = true;
                    if (IUnknown* s = mode->notifySinkAt(slot, &w)) PostSinkMessage(window, WM_NSAUDIOSTART, w, s);
                }
            }
            if (hold.get()) {
                // The extra reference lets each of the two posted messages carry its own
                // reference.
                hold.get()->AddRef();
                PostSinkMessage(window, WM_NSTEXTDATASTARTED, 0, hold.get());
                // The message takes this call's reference: it goes once the
                // sink has been told.
                PostSinkMessage(window, WM_NSTEXTDATADONE, 0, hold.release());
            }
            if (status == M_SPEECH_IDLE) {
                for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
                    bool w = true;
                    if (IUnknown* s = mode->notifySinkAt(slot, &w)) PostSinkMessage(window, WM_AUDIOSTOP, w, s);
                }
            }
            return plat::S_OK;
        }
        if (!statusTakesText(status)) return kNotNow;
        // Any value above kCharSetEnginePhonetic is refused here.
        if (charSet > kCharSetEnginePhonetic) return kBadCharSet;

        mode->setTextWidth(2);
        // Odd trailing bytes are dropped by the halving, and the count is capped at what one
        // conversion allows.
        const int32_t chars = static_cast<int32_t>(std::min<uint32_t>(text.dwSize / 2, kConvMaxChars));
        // Not on the audio control object's heap: a failed start of speaking
        // drops that heap.
        std::vector<char> buffer(2 * static_cast<size_t>(text.dwSize) + 5000, '\0');
        char* converted = buffer.data();
        int32_t length = 0;
        int32_t phonetic = 0;
        if (charSet == kCharSetIpa) {
            TtsConvRequest q{};
            q.field[0].ptr = const_cast<char16_t*>(t);
            q.field[1].ptr = converted;
            q.field[5].value = static_cast<int32_t>(std::min<uint32_t>(text.dwSize / 2, INT32_MAX));
            // A text that cannot be converted is refused, never dropped.
            if (int32_t rc = this->mgr_->ConvString(this->instance_, &q, -666); rc != 0) return rc < 0 ? rc : plat::E_FAIL;
            // The length is clamped to kHtpMax so the terminator written next stays inside a
            // buffer of at least 5000 bytes.
            length = std::clamp(q.field[6].value, 0, kHtpMax);
            converted[length] = '\0';
            // An IPA text that converts to nothing succeeds with nothing registered.
            if (length == 0 || converted[0] == '\0') return plat::S_OK;
            // Phonetic text is registered with its terminator counted, here and for
            // engine-phonetic text below.
            ++length;
            phonetic = 1;
        } else {
            // The mode's position map is filled so that positions in the converted bytes can be
            // traced back through the wide text.
            length = toEngineCode(this->mgr_, this->instance_, t, chars, converted, ctl->GetPosMap());
            if (length < 0) return length;
            if (charSet == kCharSetEnginePhonetic) {
                if (length == 0) return plat::S_OK;
                if (ValidatePhoneticString(converted, static_cast<int32_t>(text.dwSize / 2)) != 1)
                    return kBadCharSet;
                ++length;
                phonetic = 1;
            }
        }
        HRESULT rc = ctl->RegisterTextA(converted, length, flags, phonetic, hold.get());
        if (rc == kTextAppended || rc == kTextEmpty) return plat::S_OK;
        if (rc != 0) return rc;
        if (status == M_SPEECH_IDLE) {
            if (HRESULT started = HandleInitSpeech(mode); started != 0) return started;
        }
        return plat::S_OK;
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::Inject(const Ch* text) {
    if (!text) return plat::E_INVALIDARG;
    CMode* mode = this->mode_;
    std::vector<char> converted;
    const char* parsed;
    if constexpr (std::is_same_v<Ch, char16_t>) {
        // Wide text is converted to engine code first; the buffer has 100 bytes above the 2 *
        // chars + 1 that conversion needs.
        const int32_t chars = static_cast<int32_t>(std::min<size_t>(length16(text), kConvMaxChars));
        converted.assign(2 * static_cast<size_t>(chars) + 100, '\0');
        toEngineCode(this->mgr_, this->instance_, text, chars, converted.data(), nullptr);
        // A failed conversion writes nothing into the zero-filled buffer, so it ends here with
        // S_OK, as an empty text does.
        if (converted[0] == '\0') return plat::S_OK;
        parsed = converted.data();
    } else {
        parsed = text;
    }

    // Any processor left from an earlier call is dropped before parsing, even if this parse then
    // fails.
    mode->setPendingInject(nullptr);
    // The processor is built from the mode's lexicon dictionary, so the dictionary has to exist
    // first.
    EnsureLexiconDictionary(mode);
    auto processor = std::make_unique<CInjectProcessor>(mode->audioCtl()->GetHeap(), mode->lexiconDictionary(),
                                                        mode->voiceDefaults());
    int32_t state[kInjectStateWords] = {};
    int32_t speed = 0, pitch = 0, volume = 0, reset = 0;
    // Parse reports each attribute it found in speed, pitch, volume and reset; zero means the
    // attribute was not given.
    const int32_t parsedRc = processor->Parse(parsed, state, this->instance_, speed, pitch, volume, reset);

    auto* attributes = [mode]() -> ITTSAttributesT<Ch>* {
        if constexpr (std::is_same_v<Ch, char16_t>) return mode->attributesW();
        else return mode->attributesA();
    }();
    plat::HWND window = mode->window();
    // Attributes are applied even when Parse failed. The message's wParam is 2 for speed, 3 for
    // volume and 1 for pitch, the same three numbers a reset clears below.
    if (speed != 0) {
        attributes->SpeedSet(static_cast<uint32_t>(speed));
        plat::PostMessage(window, WM_NSATTRIBCHANGED, 2, 0);
    }
    if (volume != 0) {
        attributes->VolumeSet(static_cast<uint32_t>(volume));
        plat::PostMessage(window, WM_NSATTRIBCHANGED, 3, 0);
    }
    if (pitch != 0) {
        attributes->PitchSet(static_cast<uint16_t>(pitch));
        plat::PostMessage(window, WM_NSATTRIBCHANGED, 1, 0);
    }
    if (reset != 0) {
        for (int32_t which = 1; which <= 3; ++which) mode->setCachedAttribute(which, -1);
        if constexpr (std::is_same_v<Ch, char16_t>)
            this->mgr_->SetSpeechMode(this->instance_, 1, 9, -1, 5, 5, -1, -1);
    }
    // On success the commands run now if the mode is idle; otherwise the mode takes ownership of
    // the processor until later.
    if (parsedRc == 0) {
        if (mode->status()->GetStatus() == M_SPEECH_IDLE) processor->Apply();
        else mode->setPendingInject(std::move(processor));
    }
    // The wide call always succeeds; the ANSI call returns Parse's result.
    if constexpr (std::is_same_v<Ch, char16_t>) return plat::S_OK;
    else return parsedRc;
}

template <class Ch>
HRESULT CModeCentral<Ch>::Phoneme(uint32_t charSet, uint32_t flags, SDATA text, SDATA* phonemes) {
    constexpr bool kWide = std::is_same_v<Ch, char16_t>;
    CMode* mode = this->mode_;
    // The wide size limit is checked before the status and the arguments.
    if (kWide && text.dwSize >= kPhonemeMaxBytes) return plat::E_OUTOFMEMORY;
    if (mode->status()->GetStatus() != M_SPEECH_IDLE) return plat::E_FAIL;
    if (!phonemes || !text.pData || text.dwSize == 0) return plat::E_INVALIDARG;
    // Plain text is not supported, and IPA only on the wide call.
    if (charSet == kCharSetText || (!kWide && charSet == kCharSetIpa)) return plat::E_NOTIMPL;
    // An ANSI text is bounded like a wide one: its buffers grow with it.
    if (!kWide && text.dwSize >= 2 * kPhonemeMaxBytes) return plat::E_OUTOFMEMORY;

    // Every block below comes from this local heap and is declared after it, so each is freed
    // before the heap goes.
    plat::PrivateHeap heap;
    const size_t size = text.dwSize;
    // Output sizes: wide input of 100 bytes gets 10 * 100 + 20000 = 21000 bytes, ANSI input gets
    // size + 5120.
    const size_t outBytes = kWide ? 10 * size + 20000 : size + 5120;
    void* out = plat::CoTaskMemAlloc(outBytes);
    if (!out) return plat::E_OUTOFMEMORY;
    std::memset(out, 0, outBytes);
    // The caller owns this memory; fail() frees it and clears both fields, so a failed call hands
    // back nothing.
    phonemes->pData = out;
    phonemes->dwSize = 0;
    auto fail = [phonemes] {
        plat::CoTaskMemFree(phonemes->pData);
        phonemes->pData = nullptr;
        phonemes->dwSize = 0;
        return plat::E_FAIL;
    };

    // Working size, enough for toEngineCode's 2 * (size / 2) + 1 bytes.
    const size_t work = 2 * size + 5000;
    HeapBlock converted(&heap, work);
    if (!converted.get()) return fail();
    int32_t length;
    if constexpr (kWide) {
        length = toEngineCode(this->mgr_, this->instance_, static_cast<const char16_t*>(text.pData),
                              static_cast<int32_t>(size / 2), converted.get(), nullptr);
        if (length < 0) return fail();
    } else {
        length = static_cast<int32_t>(size);
        std::memcpy(converted.get(), text.pData, size);
    }
    const char* source = converted.get();
    std::unique_ptr<CTxtCtrl> txt;
    HeapBlock chunk(&heap, flags ? work : 1);  // goes before the text object and the heap
    // With flags set, the text goes through a text control object, and one GetNextChunk call with
    // a limit of 32000 supplies the source.
    if (flags) {
        txt = std::make_unique<CTxtCtrl>(&heap, mode->voiceDefaults());
        txt->AppendText(converted.get(), length, nullptr, 0);
        TxtChunkInfo info{};
        int32_t chunkId = 0;
        if (!chunk.get()) return fail();
        txt->GetNextChunk(32000, chunk.get(), work - 1, info, chunkId, this->instance_, 1);
        source = chunk.get();
        // The chunk's length is measured with strnlen so the count stays inside the block.
        length = static_cast<int32_t>(strnlen(source, work - 1));
    }

    const size_t transcriptionBytes = kWide ? outBytes : work;
    HeapBlock transcription(&heap, transcriptionBytes);
    if (!transcription.get()) return fail();
    // got carries the buffer's capacity in and the transcription length out; it is then clamped to
    // leave room for the block's zero terminator.
    int32_t got = static_cast<int32_t>(transcriptionBytes);
    if (this->mgr_->GenPhonString(this->instance_, source, length, 1, transcription.get(), 2, &got) != 0) return fail();
    got = std::clamp(got, 0, static_cast<int32_t>(transcriptionBytes) - 1);
    // An empty transcription counts as failure.
    if (got == 0 || transcription.get()[0] == '\0') return fail();

    if constexpr (kWide) {
        HeapBlock column(&heap, outBytes);
        if (!column.get() || ExtractPhonemeColumn(transcription.get(), got, column.get(), static_cast<int32_t>(outBytes)) != 0)
            return fail();
        const int32_t htpLength = static_cast<int32_t>(std::strlen(column.get()));
        if (charSet == kCharSetIpa) {
            // A column longer than kHtpMax would not fit the IPA buffer, so it fails.
            if (htpLength > kHtpMax) return fail();
            std::vector<char16_t> ipa(kHtpMax + 1, 0);
            TtsConvRequest q{};
            q.field[0].ptr = ipa.data();
            q.field[1].ptr = column.get();
            q.field[6].value = htpLength;
            if (this->mgr_->ConvString(this->instance_, &q, -777) != 0) return fail();
            // As many code points as the conversion made, held to both buffers.
            const size_t count = static_cast<size_t>(std::clamp(q.field[5].value, 0, kHtpMax));
            // The copy is also held to outBytes - 2, leaving the zero-filled tail as a terminator.
            const size_t bytes = std::min(2 * count, outBytes - 2);
            std::memcpy(out, ipa.data(), bytes);
            phonemes->dwSize = static_cast<uint32_t>(bytes);
        } else if (charSet == kCharSetEnginePhonetic) {
            // The capacity is one character short of the output buffer, so the zero-filled last
            // character stays a terminator.
            const int32_t n = toUtf16(this->mgr_, this->instance_, column.get(), htpLength, static_cast<char16_t*>(out),
                                      static_cast<int32_t>(outBytes / 2) - 1);
            if (n < 0) return fail();
            // dwSize is in bytes, two per converted character.
            phonemes->dwSize = static_cast<uint32_t>(2 * n);
        } else {
            return fail();
        }
    } else {
        if (charSet != kCharSetEnginePhonetic) return fail();
        // The ANSI column is written straight into the output, limited to size + 512 bytes, well
        // inside its size + 5120.
        if (ExtractPhonemeColumn(transcription.get(), got, static_cast<char*>(out), static_cast<int32_t>(size + 512)) != 0)
            return fail();
        // The size excludes the terminator.
        phonemes->dwSize = static_cast<uint32_t>(std::strlen(static_cast<char*>(out)));
    }
    return plat::S_OK;
}

// ---- the mode's description --------------------------------------------------

template <class Ch>
HRESULT CModeCentral<Ch>::ModeGet(TtsModeInfo<Ch>* info) {
    if (!info) return plat::E_INVALIDARG;
    if constexpr (std::is_same_v<Ch, char>) {
        // The wide call fills the description; the numeric fields are copied as they are and the
        // strings are narrowed.
        TTSMODEINFOW w{};
        if (HRESULT rc = wide()->ModeGet(&w); rc != plat::S_OK) return rc;
        info->gEngineID = w.gEngineID;
        info->gModeID = w.gModeID;
        info->LanguageID = w.LanguageID;
        info->wGender = w.wGender;
        info->wAge = w.wAge;
        info->dwFeatures = w.dwFeatures;
        info->dwInterfaces = w.dwInterfaces;
        info->dwEngineFeatures = w.dwEngineFeatures;
        wideToAnsi(info->szMfgName, w.szMfgName);
        wideToAnsi(info->szProductName, w.szProductName);
        wideToAnsi(info->szModeName, w.szModeName);
        wideToAnsi(info->szSpeaker, w.szSpeaker);
        wideToAnsi(info->szStyle, w.szStyle);
        wideToAnsi(info->szDialect, w.szDialect);
        return plat::S_OK;
    } else {
        TtsEngineInfo engine{};
        TtsVoiceEntry voice{};
        this->mgr_->GetCurrentEngineInfo(this->instance_, &engine);
        this->mgr_->GetCurrentVoiceInfo(this->instance_, &voice);
        // Both names are forced to end inside their arrays before they are compared.
        engine.language[sizeof engine.language - 1] = '\0';
        voice.name[sizeof voice.name - 1] = '\0';
        // The mode's own stored description is updated in place, so fields no row matches keep
        // their earlier values.
        TTSMODEINFOW& mine = this->mode_->modeInfo();
        const ModeTable& table = modeTable();
        // The first row whose language and voice names match, ignoring case, wins; the scan is
        // bounded by both the table count and kMaxModes.
        for (int32_t i = 0; i < table.count && i < kMaxModes; ++i) {
            const ModeEntry& row = table.rows[i];
            if (strcasecmp(row.language, engine.language) != 0 || strcasecmp(row.voiceName, voice.name) != 0) continue;
            ansiToWide(mine.szModeName, row.modeName);
            const int32_t language = FindLanguageIndex(row.language);
            // The language index is packed as primary | sub << 10, so primary 9 with sub 1 gives 9
            // | 1024 = 1033.
            mine.LanguageID = static_cast<uint16_t>(GetPrimaryLangId(language) | GetSubLangId(language) << 10);
            ansiToWide(mine.szSpeaker, row.voiceName);
            GUID id{};
            // The mode id is replaced only when the row's GUID string parses.
            if (plat::guidFromString(std::string_view(row.voiceGuid, strnlen(row.voiceGuid, sizeof row.voiceGuid)), &id))
                mine.gModeID = id;
            mine.wAge = AgeOfVoiceCode(voice.age);
            // Voice codes 1 and 2 keep their value and 16 becomes 0; any other code leaves the old
            // gender.
            if (voice.gender == 1) mine.wGender = 1;
            else if (voice.gender == 2) mine.wGender = 2;
            else if (voice.gender == 16) mine.wGender = 0;
            break;
        }
        TtsVoiceMode voiceMode{};
        this->mgr_->GetVoiceMode(this->instance_, &voiceMode);
        // The style is set on every call, even when no row matched.
        ansiToWide(mine.szStyle, styleOf(voiceMode.level));
        *info = mine;
        return plat::S_OK;
    }
}

// ---- the audio ------------------------------------------------------------------

template <class Ch>
HRESULT CModeCentral<Ch>::PosnGet(uint64_t* position) {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->PosnGet(position);
    } else {
        // The null check is made only here; the ANSI call reaches it by forwarding.
        if (!position) return plat::E_INVALIDARG;
        IAudio* audio = this->mode_->audio();
        // Without an audio object both calls fail with E_FAIL.
        return audio ? audio->PosnGet(position) : plat::E_FAIL;
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::ToFileTime(const uint64_t* position, FILETIME* time) {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->ToFileTime(position, time);
    } else {
        IAudio* audio = this->mode_->audio();
        return audio ? audio->ToFileTime(position, time) : plat::E_FAIL;
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::AudioPause() {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->AudioPause();
    } else {
        CMode* mode = this->mode_;
        std::shared_ptr<CInstStatus> status = mode->status();
        switch (status->GetStatus()) {
        // Pausing while idle only changes the status, so later text waits until AudioResume.
        case M_SPEECH_IDLE: status->SetStatus(M_SPEECH_PAUSEIDLE); return plat::S_OK;
        case M_SPEECH_SPEAK: {
            status->SetStatus(M_SPEECH_PAUSE);
            CAudioCtlObj* ctl = mode->audioCtl();
            // PauseSpeech runs under the audio control object's lock; the visual pause message is
            // posted whatever it returns.
            ctl->Lock();
            HRESULT rc = mode->PauseSpeech();
            ctl->Unlock();
            plat::PostMessage(mode->window(), WM_NSVISUALPAUSE, 0, 0);
            return rc;
        }
        default: return plat::S_OK;
        }
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::AudioResume() {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->AudioResume();
    } else {
        CMode* mode = this->mode_;
        std::shared_ptr<CInstStatus> status = mode->status();
        switch (status->GetStatus()) {
        case M_SPEECH_PAUSE: {
            // The status becomes speaking even when ResumeSpeech fails, and its result is
            // returned.
            HRESULT rc = mode->ResumeSpeech();
            status->SetStatus(M_SPEECH_SPEAK);
            return rc;
        }
        case M_SPEECH_PAUSEIDLE:
            // Leaving a pause taken while idle returns to idle; if a text control object exists,
            // the queued speech is started.
            if (mode->audioCtl()->HasTxtCtrl()) {
                status->SetStatus(M_SPEECH_IDLE);
                mode->StartQueuedSpeech();
            } else {
                status->SetStatus(M_SPEECH_IDLE);
            }
            return plat::S_OK;
        default: return plat::S_OK;
        }
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::AudioReset() {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->AudioReset();
    } else {
        // Reset while idle does nothing.
        if (this->mode_->status()->GetStatus() == M_SPEECH_IDLE) return plat::S_OK;
        this->mode_->ResetSpeaking();
        return plat::S_OK;
    }
}

// ---- registered sinks -------------------------------------------------------------

template <class Ch>
HRESULT CModeCentral<Ch>::Register(IUnknown* sink, const IID& sinkInterface, uint32_t* key) {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->Register(sink, sinkInterface, key);
    } else {
        if (!key) return plat::E_INVALIDARG;
        // A null sink is refused with E_NOINTERFACE rather than E_INVALIDARG.
        if (!sink) return plat::E_NOINTERFACE;
        *key = 0;
        const bool wideSink = sinkInterface == IID_ITTSNotifySinkW;
        // Only the ANSI and wide notify-sink interfaces are taken; the flag records which one the
        // slot holds.
        if (!wideSink && sinkInterface != IID_ITTSNotifySinkA) return plat::E_NOINTERFACE;
        for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
            // The pointer returned for a filled slot is released straight away here, and the
            // search moves on to the next slot.
            if (IUnknown* held = this->mode_->notifySinkAt(slot, nullptr)) {
                held->Release();
                continue;
            }
            this->mode_->setNotifySink(slot, sink, wideSink);
            *key = kFirstSinkKey + static_cast<uint32_t>(slot);
            return plat::S_OK;
        }
        // When every slot is filled, the call fails with E_OUTOFMEMORY.
        return plat::E_OUTOFMEMORY;
    }
}

template <class Ch>
HRESULT CModeCentral<Ch>::UnRegister(uint32_t key) {
    if constexpr (std::is_same_v<Ch, char>) {
        return wide()->UnRegister(key);
    } else {
        // Keys run from 9000 up to, but not including, 9000 plus the number of slots.
        if (key < kFirstSinkKey || key >= kFirstSinkKey + CMode::kSinkSlots) return kNoSuchKey;
        const int slot = static_cast<int>(key - kFirstSinkKey);
        IUnknown* held = this->mode_->notifySinkAt(slot, nullptr);
        if (!held) return kNoSuchKey;
        // The returned pointer is released before the slot is cleared.
        held->Release();
        this->mode_->setNotifySink(slot, nullptr, true);
        return plat::S_OK;
    }
}

// Both character widths are built here, so the member definitions above need not be visible to
// other files.
template class CModeCentral<char16_t>;
template class CModeCentral<char>;

}  // namespace sapi
