// The records' wire form: every field in order, little-endian, texts as
// their full fixed width.
#include "svrif/interface.h"

using vcrpc::Reader;
using vcrpc::Writer;

namespace {

// One description of each record's fields serves both directions: `io` is a
// Writer (put) or a Reader (get), and every step reports whether it held.
bool io(Writer& w, const int32_t& v) { return w.i32(v), true; }
// The Writer overloads answer true whatever happens, while the Reader ones pass on the reader's
// own report that the value was there.
bool io(Reader& r, int32_t& v) { return r.i32(v); }
template <class T, size_t N>
bool io(Writer& w, const T (&a)[N]) {
    // All N elements are written, whatever count a record keeps beside them, so a text always
    // takes its full fixed width.
    w.array(a, N);
    return true;
}
template <class T, size_t N>
bool io(Reader& r, T (&a)[N]) {
    return r.array(a, N);
}
template <class T, size_t R, size_t C>
bool io(Writer& w, const T (&a)[R][C]) {
    // R rows of C elements go out as R*C elements in row order; a [4][8] array writes 32.
    for (auto& row : a) w.array(row, C);
    return true;
}
template <class T, size_t R, size_t C>
bool io(Reader& r, T (&a)[R][C]) {
    // Reading stops at the first row the reader rejects, and the rows after it are not read.
    for (auto& row : a)
        if (!r.array(row, C)) return false;
    return true;
}
// 16 bits on the wire; only 0..32767 can travel.
bool enum16(Writer& w, const int32_t& v) { return w.enum16(v); }
// Unlike io, the Writer form passes on the writer's answer, so a write can report failure here.
bool enum16(Reader& r, int32_t& v) { return r.enum16(v); }

}  // namespace

// Each record's field list, written once and used for both directions.
#define SVRIF_FIELDS(T, ...)                                                        \
    namespace {                                                                     \
    template <class S, class V>                                                     \
    bool fields##T(S& s, V& v) {                                                    \
        return __VA_ARGS__;                                                         \
    }                                                                               \
    }                                                                               \
    void vcrpc::Codec<T>::put(Writer& w, const T& v) { fields##T(w, v); }           \
    bool vcrpc::Codec<T>::get(Reader& r, T& v) { return fields##T(r, v) && r.ok(); }

// The steps are joined with &&, so in both directions the first failing step ends the rest, and
// get also needs r.ok(). The order of this list is the wire order for both sides.
SVRIF_FIELDS(TtsServMrkRecord, enum16(s, v.type) && io(s, v.textPos) && io(s, v.textLen) && io(s, v.pcmPos) &&
                                   io(s, v.pcmLen) && io(s, v.data) && io(s, v.value2))

namespace {
template <class S, class V>
bool engineRow(S& s, V& e) {
    // One engine row of TtsSysInfo, in the order its fields travel.
    return io(s, e.index) && io(s, e.modulePath) && io(s, e.language) && io(s, e.version) && io(s, e.pad);
}
template <class S, class V>
bool voiceEntry(S& s, V& e) {
    // Used both for a TtsVoiceEntry sent alone and for each entry inside TtsVoiceInfo, so the two
    // forms of an entry are encoded the same way.
    return io(s, e.number) && enum16(s, e.gender) && enum16(s, e.age) && io(s, e.name) && io(s, e.version);
}
template <class S, class V>
bool ctxEntry(S& s, V& e) {
    // Shared the same way by TtsCtxModeEntry and each entry of TtsCtxModeInfo.
    return io(s, e.number) && io(s, e.text1) && io(s, e.text2) && io(s, e.text3) && io(s, e.text4);
}
template <class S, class A, class F>
bool each(S& s, A& a, F f) {
    // Walks every element of the fixed array, never a stored count, so all entries travel whatever
    // count says.
    for (auto& e : a)
        if (!f(s, e)) return false;
    return true;
}
}  // namespace

// The scalar fields come first, then every engine row in array order.
SVRIF_FIELDS(TtsSysInfo, io(s, v.product) && io(s, v.version) && io(s, v.pad) && io(s, v.fixed) &&
                             io(s, v.maxInstances) && io(s, v.instanceCount) && io(s, v.engineCount) &&
                             io(s, v.reserved1) && io(s, v.reserved2) &&
                             each(s, v.engines, [](auto& s2, auto& e) { return engineRow(s2, e); }))
SVRIF_FIELDS(TtsAppInfo, io(s, v.instanceId) && io(s, v.unused) && io(s, v.engineIndex) && io(s, v.userDictCount) &&
                             io(s, v.systemMode) && io(s, v.speechMode) && io(s, v.frequency) && io(s, v.zero))
SVRIF_FIELDS(TtsErrInfo, io(s, v.code) && io(s, v.message) && io(s, v.module) && io(s, v.severity))
SVRIF_FIELDS(TtsNotifyTable, io(s, v.enabled) && io(s, v.value) && io(s, v.markerMask))
SVRIF_FIELDS(TtsEngineInfo, io(s, v.product) && io(s, v.version) && io(s, v.pad) && io(s, v.engineIndex) &&
                                io(s, v.language) && io(s, v.variant) && io(s, v.country) && io(s, v.one) &&
                                io(s, v.currentVoice) && io(s, v.text1) && io(s, v.text2))
SVRIF_FIELDS(TtsVoiceEntry, voiceEntry(s, v))
SVRIF_FIELDS(TtsVoiceInfo, io(s, v.language) && io(s, v.count) &&
                               each(s, v.voices, [](auto& s2, auto& e) { return voiceEntry(s2, e); }))
SVRIF_FIELDS(TtsCtxModeEntry, ctxEntry(s, v))
SVRIF_FIELDS(TtsCtxModeInfo, io(s, v.language) && io(s, v.count) &&
                                 each(s, v.contexts, [](auto& s2, auto& e) { return ctxEntry(s2, e); }))
SVRIF_FIELDS(TtsUsrDictInfo, io(s, v.name) && io(s, v.language) && io(s, v.text) && io(s, v.dataType) &&
                                 io(s, v.description) && io(s, v.date) && io(s, v.entryCount))
SVRIF_FIELDS(TtsUsrDictList, io(s, v.count) && io(s, v.ids) && io(s, v.fileNames) && io(s, v.statuses))
SVRIF_FIELDS(TtsSegMap, io(s, v.position) && io(s, v.width) && io(s, v.count))
SVRIF_FIELDS(TtsVoiceMode, io(s, v.articulation) && io(s, v.level) && io(s, v.reserved) && io(s, v.flag) &&
                               io(s, v.variantMark) && io(s, v.variant))
