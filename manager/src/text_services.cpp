// Text services without speaking: phonetic transcription, the marker records
// of the latest chunk, code and alphabet conversions, the IPA tables and the
// language of a text.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "markers.h"
#include "text_origin.h"
#include "platform/global_memory.h"
#include "shape.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

// Marker types whose data field is copied from the wire record; every other type keeps data at
// zero.
bool carriesData(int32_t type) {
    return type == TTS_MRK_PHONEME || type == TTS_MRK_BOOKMARK || type == TTS_MRK_REALTIME || type == TTS_MRK_RATE ||
           type == TTS_MRK_VOLUME;
}

// Records of the all-pending form that did not fit into the caller's set,
// per instance; they come first in the next such call.
std::mutex g_pendingLock;
// Leftover records per instance, oldest first; fillRecordSet erases an instance's entry once its
// queue is empty, so an entry exists only while records wait.
std::map<int32_t, std::deque<TtsMrkRecordEx>> g_pending;

}  // namespace

// Converts count wire records, given through an array of pointers, into the extended form the
// caller sees, position for position in out.
void TtsMapMarkers(const TtsServMrkRecord* const* wire, TtsMrkRecordEx* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TtsServMrkRecord& w = *wire[i];
        TtsMrkRecordEx& r = out[i];
        // Unlisted types keep their value too: the engine module tells a
        // bookmark by its type alone.
        r = TtsMrkRecordEx{0, w.type, w.textPos, w.textLen, w.pcmPos, w.pcmLen, 0, 0};
        if (carriesData(w.type)) r.data = w.data;
        // A phoneme also carries value2, and one that produced no sound (pcmLen 0) reports
        // TTS_MRK_NO_POSITION instead of its pcm position.
        if (w.type == TTS_MRK_PHONEME) {
            r.value2 = w.value2;
            if (w.pcmLen == 0) r.pcmPos = TTS_MRK_NO_POSITION;
        }
    }
}

// Copies the map's positions and widths into the caller's linked nodes, as many as the list has
// and at most TTS_SEGMAP_SEGMENTS; nodes past map.count are filled from the map arrays too.
void TtsFillSegList(TtsSegList* list, const TtsSegMap& map) {
    const int32_t count = std::clamp(map.count, 0, TTS_SEGMAP_SEGMENTS);
    int32_t filled = 0;
    for (TtsSegNode* n = list->first; n && filled < TTS_SEGMAP_SEGMENTS; n = n->next, ++filled) {
        n->position = map.position[filled];
        n->width = map.width[filled];
    }
    // The count is the smaller of the map's clamped count and the nodes written, e.g. a map of 3
    // segments and a list of 2 nodes gives 2; end is then taken from the node reached after count
    // steps, or null.
    list->count = std::min(count, filled);
    TtsSegNode* n = list->first;
    for (int32_t i = 0; i < list->count && n; ++i) n = n->next;
    list->end = n ? n->next : nullptr;
}

// Forgets both the records waiting for the all-pending form and the text origin, so a later text's
// markers are neither mixed with old records nor mapped through an old origin.
void dropPendingMarkers(int32_t instance) {
    {
        std::lock_guard<std::mutex> g(g_pendingLock);
        g_pending.erase(instance);
    }
    // Called after the pending lock is released, so this function never holds two locks at once.
    DropTextOrigin(instance);
}

namespace {

// Maps the first n received records, n being at most wire.size(); the pointer array exists only
// because TtsMapMarkers takes one.
std::vector<TtsMrkRecordEx> mapAll(const std::vector<TtsServMrkRecord>& wire, size_t n) {
    std::vector<const TtsServMrkRecord*> ptrs(n);
    for (size_t i = 0; i < n; ++i) ptrs[i] = &wire[i];
    std::vector<TtsMrkRecordEx> out(n);
    TtsMapMarkers(ptrs.data(), out.data(), static_cast<int32_t>(n));
    return out;
}

// The all-pending form: at most a set's worth now, the rest kept in order.
int32_t fillRecordSet(int32_t instance, TtsMrkRecordSet* set, int32_t* count, int32_t r,
                      const std::vector<TtsMrkRecordEx>& fresh) {
    std::lock_guard<std::mutex> g(g_pendingLock);
    auto& kept = g_pending[instance];
    // Fresh records go behind those kept from earlier calls, so records leave in the order the
    // server gave them.
    kept.insert(kept.end(), fresh.begin(), fresh.end());
    // A failed server call with nothing waiting returns its error; with records still waiting,
    // those are delivered and the call succeeds.
    if (r < 0 && kept.empty()) {
        g_pending.erase(instance);
        return r;
    }
    // A full set at most: with one and a half sets waiting, this call returns TTS_MRK_SET_RECORDS
    // records and the next call returns the remaining half plus whatever new arrived.
    const size_t n = std::min<size_t>(kept.size(), TTS_MRK_SET_RECORDS);
    std::copy_n(kept.begin(), n, set->records);
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
    if (kept.empty()) g_pending.erase(instance);
    set->count = static_cast<int32_t>(n);
    set->reserved = 0;
    *count = static_cast<int32_t>(n);
    return 0;
}

template <class Ch>
size_t boundedLength(const Ch* text, int32_t length, size_t max) {
    // A negative length or one above max fails; otherwise the text ends at its first zero within
    // length, e.g. "abc\0de" with length 6 gives 3.
    if (length < 0 || static_cast<size_t>(length) > max) fail(TTS_ERR_BAD_ARGUMENT);
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    return n;
}

// Copies n bytes of a result and its terminator where the caller's room
// allows: a result that fills the room is cut by one for the terminator.
void copyResult(char* to, const char* from, int32_t n, int32_t room) {
    // With no room nothing is written, not even a terminator; e.g. n 10 and room 5 copies 4 bytes
    // and puts the terminator at index 4.
    if (room <= 0) return;
    const int32_t k = std::clamp(n, 0, room - 1);
    std::copy_n(from, k, to);
    to[k] = '\0';
}

// The HTP and IPA conversions without the export's report.
int32_t htpToIpa(int32_t h, const char* htp, char16_t* ipa, int32_t htpLength, int32_t* ipaCount) {
    needPointer(htp);
    needPointer(ipa);
    needPointer(ipaCount);
    // A negative length is refused inside boundedLength, which also stops the text at its first
    // zero.
    if (htpLength > static_cast<int32_t>(kHtpMax)) fail(TTS_ERR_BAD_ARGUMENT);
    std::string local(htp, boundedLength(htp, htpLength, kHtpMax));
    std::vector<char16_t> out(kHtpMax);
    int32_t n = 0;
    // The server's code is returned, not raised, so whatever the reply counted is copied to the
    // caller even on failure; ipa must hold kHtpMax code points.
    int32_t r = rpc<TtsServHTP2IPA>(h, local.c_str(), out.data(), static_cast<int32_t>(kHtpMax), &n);
    n = std::clamp(n, 0, static_cast<int32_t>(kHtpMax));
    std::copy_n(out.data(), n, ipa);
    *ipaCount = n;
    return r;
}

int32_t ipaToHtp(int32_t h, const char16_t* ipa, char* htp, int32_t ipaCount, int32_t* htpLength) {
    needPointer(ipa);
    needPointer(htp);
    needPointer(htpLength);
    if (ipaCount < 0 || ipaCount > static_cast<int32_t>(kHtpMax)) fail(TTS_ERR_BAD_ARGUMENT);
    // The caller's code points go into a zeroed buffer of kHtpMax, so the server sees zeros after
    // them.
    std::vector<char16_t> in(kHtpMax);
    std::copy_n(ipa, ipaCount, in.data());
    std::vector<char> out(kHtpMax + 1);
    int32_t n = 0;
    int32_t r = rpc<TtsServIPA2HTP>(h, in.data(), out.data(), static_cast<int32_t>(kHtpMax), &n);
    n = std::clamp(n, 0, static_cast<int32_t>(kHtpMax));
    // The caller's buffer holds 2048 bytes: a full result has no terminator.
    std::copy_n(out.data(), n, htp);
    if (n < static_cast<int32_t>(kHtpMax)) htp[n] = '\0';
    *htpLength = n;
    return r;
}

// Fields: 0 the UTF-16 text, 1 its length in characters, 2 the output, 3 the result's length, 4 an
// optional segment list; out must take up to two bytes per character plus a terminator, e.g. 5
// characters need 11 bytes.
int32_t convertToEngine(int32_t h, TtsConvRequest* q) {
    const auto* text = static_cast<const char16_t*>(q->field[0].ptr);
    auto* out = static_cast<char*>(q->field[2].ptr);
    needPointer(text);
    needPointer(out);
    // At most kConvMax characters, ending at the first zero; a longer length fails.
    std::u16string in(text, boundedLength(text, q->field[1].value, kConvMax));
    // Two bytes a character are possible, and the terminator.
    std::vector<char> result(2 * in.size() + 1);
    TtsSegMap map{};
    int32_t length = static_cast<int32_t>(in.size());
    raised(rpc<TtsServConvertUnicode>(h, std::span<char>(result), in.c_str(), &length, &map, TTS_CONV_TO_ENGINE));
    length = std::clamp(length, 0, static_cast<int32_t>(result.size()) - 1);
    std::copy_n(result.data(), length, out);
    out[length] = '\0';
    q->field[3].value = length;
    if (auto* list = static_cast<TtsSegList*>(q->field[4].ptr)) TtsFillSegList(list, map);
    return 0;
}

// Fields: 0 the output, 1 its capacity in characters and then the result's length, 2 the engine
// text, 3 its length, 4 an optional segment list.
int32_t convertToUtf16(int32_t h, TtsConvRequest* q) {
    auto* out = static_cast<char16_t*>(q->field[0].ptr);
    const auto* text = static_cast<const char*>(q->field[2].ptr);
    needPointer(out);
    needPointer(text);
    const int32_t capacity = q->field[1].value;
    if (capacity <= 0 || capacity > static_cast<int32_t>(kConvMax)) fail(TTS_ERR_BAD_ARGUMENT);
    std::string in(text, boundedLength(text, q->field[3].value, kStringMax));
    std::vector<char16_t> result(static_cast<size_t>(capacity));
    TtsSegMap map{};
    raised(rpc<TtsServConvertTtsCode>(h, in.c_str(), static_cast<int32_t>(in.size()), result.data(), capacity, &map,
                                      TTS_CONV_TO_UTF16));
    // The whole capacity is copied, including what follows the result's terminator; the reported
    // length stops at the first zero, or equals the capacity when there is none.
    std::copy(result.begin(), result.end(), out);
    q->field[1].value = static_cast<int32_t>(std::find(result.begin(), result.end(), u'\0') - result.begin());
    if (auto* list = static_cast<TtsSegList*>(q->field[4].ptr)) TtsFillSegList(list, map);
    return 0;
}

// Fields: 0 the older code text, 1 and 3 pointers the server updates, 2 the HTP output, 4 flags;
// the text is read up to kOlderCodeMax bytes.
int32_t olderCodeToHtp(int32_t h, TtsConvRequest* q) {
    const auto* text = static_cast<const char*>(q->field[0].ptr);
    auto* length = static_cast<int32_t*>(q->field[1].ptr);
    auto* htp = static_cast<char*>(q->field[2].ptr);
    auto* htpLength = static_cast<int32_t*>(q->field[3].ptr);
    needPointer(text);
    needPointer(length);
    needPointer(htp);
    needPointer(htpLength);
    std::string in(text, strnlen(text, kOlderCodeMax));
    std::vector<char> out(kHtpMax);
    raised(rpc<TtsServConvHT2HTP>(h, in.c_str(), length, std::span<char>(out), htpLength, q->field[4].value));
    // The result ends at its first zero within kHtpMax - 1 bytes and always gets a terminator, so
    // htp never receives more than kHtpMax bytes.
    copyResult(htp, out.data(), static_cast<int32_t>(strnlen(out.data(), kHtpMax - 1)), kHtpMax);
    return 0;
}

int32_t convertString(int32_t h, TtsConvRequest* q, int32_t mode) {
    switch (mode) {
        case TTS_CONV_TO_ENGINE:
            return convertToEngine(h, q);
        case TTS_CONV_TO_UTF16:
            return convertToUtf16(h, q);
        case TTS_CONV_HT_TO_HTP:
            return olderCodeToHtp(h, q);
        // Fields: 0 the IPA code points, 1 the HTP output, 5 their count, 6 the result's length;
        // only n bytes reach the caller, without ipaToHtp's terminator.
        case TTS_CONV_IPA_TO_HTP: {
            const int32_t count = q->field[5].value;
            if (count < 0 || count > static_cast<int32_t>(kHtpMax)) fail(TTS_ERR_BAD_ARGUMENT);
            auto* htp = static_cast<char*>(q->field[1].ptr);
            needPointer(htp);
            std::vector<char> out(kHtpMax + 1);
            int32_t n = 0;
            raised(ipaToHtp(h, static_cast<const char16_t*>(q->field[0].ptr), out.data(), count, &n));
            std::copy_n(out.data(), n, htp);
            q->field[6].value = n;
            return 0;
        }
        // Field 6 is the HTP length in bytes and field 5 receives the count of code points;
        // padding comes from out, which starts zeroed.
        case TTS_CONV_HTP_TO_IPA: {
            const int32_t length = q->field[6].value;
            if (length < 0 || length > static_cast<int32_t>(kHtpMax)) fail(TTS_ERR_BAD_ARGUMENT);
            auto* ipa = static_cast<char16_t*>(q->field[0].ptr);
            needPointer(ipa);
            std::vector<char16_t> out(kHtpMax);
            int32_t n = 0;
            raised(htpToIpa(h, static_cast<const char*>(q->field[1].ptr), out.data(), length, &n));
            q->field[5].value = n;
            // As many code points as the HTP text had bytes: cut or padded.
            std::copy_n(out.data(), length, ipa);
            return 0;
        }
        // Converts nothing and succeeds without touching the request.
        case TTS_CONV_NOTHING:
            return 0;
        default:
            fail(TTS_ERR_OUT_OF_RANGE);
    }
}

// A UTF-16 text in the engine's code, in a moveable block sized from the
// conversion's result.
struct ConvertedText {
    // The destructor frees the block on every path, including a failure after the allocation,
    // since fail throws out of convertForLanguage.
    int32_t handle = 0;
    int32_t length = 0;
    ~ConvertedText() {
        if (handle) plat::globalFree(handle);
    }
};

void convertForLanguage(int32_t h, const char16_t* text, int32_t bytes, ConvertedText* out) {
    TtsEngineInfo engine{};
    raised(rpc<TtsServGetCurrentEngineInfo>(h, &engine));
    // With no current engine the first one is selected, as TtsSpeakTextEx does, since the
    // conversion needs an engine.
    if (engine.engineIndex == 0 && TtsSelectEngine(h, 1, 1) != 0) fail(TTS_ERR_NO_ENGINE);
    // bytes counts bytes, so 7 bytes give 3 characters; more than kConvMax characters fail.
    std::u16string in(text, boundedLength(text, bytes / 2, kConvMax));
    std::vector<char> result(2 * in.size() + 1);
    TtsSegMap map{};
    int32_t length = static_cast<int32_t>(in.size());
    int32_t r = rpc<TtsServConvertUnicode>(h, std::span<char>(result), in.c_str(), &length, &map, TTS_CONV_TO_ENGINE);
    // A refused conversion ends the instance's speaking state on the server before the call fails.
    if (r != 0) {
        rpc<TtsServSetInstEndSpeak>(h);
        fail(TTS_ERR_INTERNAL);
    }
    length = std::clamp(length, 0, static_cast<int32_t>(result.size()) - 1);
    // The block has two bytes beyond the result; only the result's bytes are written here.
    out->handle = plat::globalAlloc(static_cast<uint32_t>(length) + 2);
    auto* p = out->handle ? static_cast<char*>(plat::globalLock(out->handle)) : nullptr;
    if (!p) fail(TTS_ERR_OUT_OF_MEMORY);
    std::copy_n(result.data(), length, p);
    plat::globalUnlock(out->handle);
    out->length = length;
}

}  // namespace
}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsGenPhonString(int32_t h, const void* text, int32_t length, int32_t flags, void* out, int32_t kind,
                         int32_t* size) {
    return run(h, Report::Yes, [&] {
        needPointer(text);
        needPointer(out);
        needPointer(size);
        needConnection();
        gate(h, 44, TTS_ERR_NOT_IN_STATUS);
        const auto* t = static_cast<const char*>(text);
        // A positive length reads at most that many bytes, stopping at a zero; otherwise up to
        // kStringMax + 1 bytes; the server still receives the caller's length.
        std::string in(t, length > 0 ? strnlen(t, static_cast<size_t>(length)) : strnlen(t, kStringMax + 1));
        const int32_t room = *size;
        // *size is the caller's room in bytes, terminator included, and must lie between 0 and
        // kResultMax.
        if (room < 0 || static_cast<uint32_t>(room) > kResultMax) fail(TTS_ERR_BAD_ARGUMENT);
        std::vector<char> result(static_cast<size_t>(room) + 1);
        // The server fills all but the terminator's byte; a transcription
        // that does not fit comes back as -38, never cut.
        int32_t got = std::max(room - 1, 0);
        const int32_t r = rpc<TtsServGenPhonString>(h, in.c_str(), length, flags, result.data(), kind, &got);
        // A failed transcription leaves the caller only a terminator, when there is room for one.
        if (r != 0) got = 0;
        vcmgr::copyResult(static_cast<char*>(out), result.data(), got, room);
        *size = std::clamp(got, 0, std::max(room - 1, 0));
        return r;
    });
}

int32_t TtsGetMrkRecords(int32_t h, void* block, int32_t* count, int32_t* pcmPosition) {
    return run(h, Report::No, [&] {
        needPointer(block);
        needPointer(count);
        needPointer(pcmPosition);
        needConnection();
        // TTS_MRK_ALL asks for the set form in block; any other count asks for a new memory block
        // whose handle is written into block.
        const int32_t requested = *count;
        int32_t n = requested;
        int32_t position = 0;
        std::vector<TtsServMrkRecord> wire;
        int32_t r = rpc<TtsServGetMrkRecords>(h, &n, &wire, &position);
        // The records used are the fewer of those received and those the server counted; a
        // negative result yields none.
        const size_t got = r < 0 ? 0 : std::min(wire.size(), static_cast<size_t>(std::max(n, 0)));
        std::vector<TtsMrkRecordEx> records = mapAll(wire, got);
        // Positions are mapped into the caller's own text before either form hands them out.
        for (TtsMrkRecordEx& m : records) MapTextPosition(h, &m.textPos, &m.textLen);
        if (requested == TTS_MRK_ALL) {
            int32_t rc = fillRecordSet(h, static_cast<TtsMrkRecordSet*>(block), count, r, records);
            // The pcm position is written only when the server call succeeded and the set was
            // filled.
            if (rc == 0 && r >= 0) *pcmPosition = position;
            return rc;
        }
        // In the block form a failure returns before any output is written.
        if (r < 0) return r;
        // The block holds exactly got records and its handle is not freed here, so it passes to
        // the caller; a failed allocation or lock frees what there is and reports no memory.
        const int32_t handle = plat::globalAlloc(static_cast<uint32_t>(got * sizeof(TtsMrkRecordEx)));
        void* p = handle ? plat::globalLock(handle) : nullptr;
        if (!p) {
            if (handle) plat::globalFree(handle);
            fail(TTS_ERR_OUT_OF_MEMORY);
        }
        std::copy(records.begin(), records.end(), static_cast<TtsMrkRecordEx*>(p));
        plat::globalUnlock(handle);
        *static_cast<int32_t*>(block) = handle;
        *count = static_cast<int32_t>(got);
        *pcmPosition = position;
        return r;
    });
}

int32_t TtsConvString(int32_t h, TtsConvRequest* request, int32_t mode) {
    return run(h, Report::Yes, [&] {
        needPointer(request);
        return convertString(h, request, mode);
    });
}

int32_t TtsGetLanguage(int32_t h, const void* text, int32_t kind, int32_t length, int16_t codeFlag, char* language) {
    return run(h, Report::Yes, [&] {
        needPointer(text);
        needPointer(language);
        // length counts bytes; kind 0 and 1 are engine text taken as given, kind 2 is UTF-16
        // converted first.
        if (length <= 0) fail(TTS_ERR_NO_TEXT);
        if (!connected()) fail(TTS_ERR_NOT_NOW);
        std::string in;
        if (kind == 0 || kind == 1) {
            const auto* t = static_cast<const char*>(text);
            in.assign(t, boundedLength(t, length, kStringMax));
        } else if (kind == 2) {
            ConvertedText converted;
            convertForLanguage(h, static_cast<const char16_t*>(text), length, &converted);
            in.assign(static_cast<const char*>(plat::globalLock(converted.handle)),
                      static_cast<size_t>(converted.length));
            plat::globalUnlock(converted.handle);
        } else {
            fail(TTS_ERR_OUT_OF_RANGE);
        }
        char name[TTS_IPA_DESCRIPTION + 1] = {};
        int32_t r = rpc<TtsServGetLanguage>(h, in.c_str(), static_cast<int32_t>(in.size()), codeFlag, name);
        // The name goes to the caller even when the server failed, cut to 39 characters plus a
        // terminator, so language must hold 40 bytes.
        copyResult(language, name, static_cast<int32_t>(strnlen(name, 40)), 40);
        return r;
    });
}

int32_t TtsGetIPASymbol(int32_t h, int32_t* summary, int16_t (*codes)[TTS_IPA_CODES_PER_SYMBOL],
                        char (*texts)[TTS_IPA_DESCRIPTION]) {
    return run(h, Report::No, [&] {
        needPointer(summary);
        needPointer(codes);
        needPointer(texts);
        std::vector<char> local(TTS_IPA_SYMBOLS * TTS_IPA_DESCRIPTION);
        auto* rows = reinterpret_cast<char (*)[TTS_IPA_DESCRIPTION]>(local.data());
        // summary and codes are filled by the server directly; the descriptions arrive in a local
        // table and reach the caller row by row only on success.
        int32_t r = rpc<TtsServGetIPASymbol>(h, summary, codes, rows);
        if (r != 0) return r;
        for (int i = 0; i < TTS_IPA_SYMBOLS; ++i) copyText(texts[i], rows[i]);
        return 0;
    });
}

// The same conversion as mode TTS_CONV_HTP_TO_IPA of TtsConvString, returned without the report.
int32_t TtsConvHTP2IPA(int32_t h, const char* htp, TtsChar16* ipa, int32_t htpLength, int32_t* ipaCount) {
    return run(h, Report::No, [&] { return htpToIpa(h, htp, ipa, htpLength, ipaCount); });
}

// The same conversion as mode TTS_CONV_IPA_TO_HTP of TtsConvString, returned without the report.
int32_t TtsConvIPA2HTP(int32_t h, const TtsChar16* ipa, char* htp, int32_t ipaCount, int32_t* htpLength) {
    return run(h, Report::No, [&] { return ipaToHtp(h, ipa, htp, ipaCount, htpLength); });
}

int32_t TtsConvHT2HTP(int32_t h, const char* oldCode, int32_t* length, char* htp, int32_t* htpLength, int32_t flags) {
    return run(h, Report::No, [&] {
        needPointer(oldCode);
        needPointer(length);
        needPointer(htp);
        needPointer(htpLength);
        std::vector<char> out(kHtpMax + 1);
        // On success exactly kHtpMax bytes are copied whatever the result's length, so htp must
        // hold kHtpMax bytes; on failure htp is untouched.
        int32_t r = rpc<TtsServHT2HTP>(h, oldCode, length, out.data(), htpLength, flags);
        if (r != 0) return r;
        std::copy_n(out.data(), kHtpMax, htp);
        return 0;
    });
}

}  // extern "C"
