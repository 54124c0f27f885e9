#pragma once
// The one RPC interface between the speech manager library (client) and the
// speech server: every procedure, the callbacks the server runs in the client
// during a call, and the wire form of every record. Both sides are built from
// this file: the client calls Client<TtsIface>::call<TtsServ...>(...), the
// server fills a ServerTable (svrif/server_table.h).
//
// Window handles, callback addresses and the client value of TtsServInitialize
// are the client's opaque 32-bit tokens: the server keeps and returns them.
//
// The context handle's rundown can run while a call on the same handle is
// still executing; a procedure without a handler closes the caller's
// connection, so the server gives every procedure one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rpc/client.h"
#include "rpc/idl.h"
#include "vcrecords.h"

// ---- records that only the RPC interface carries ------------------------------

inline constexpr int32_t kTtsPcmChunkElements = 4200;

// One block of output: 16-bit samples, or one output byte (or 8-bit code)
// per element, zero-extended.
struct TtsPcmChunk {
    int16_t samples[kTtsPcmChunkElements];
};
static_assert(sizeof(TtsPcmChunk) == 8400);

// A marker record as clients fetch it (28 bytes).
struct TtsServMrkRecord {
    int32_t type;  // 16 bits on the wire: 0..32767 only
    int32_t textPos;
    int32_t textLen;
    int32_t pcmPos;  // 999999999 = none
    int32_t pcmLen;
    int32_t data;
    int32_t value2;
};
static_assert(sizeof(TtsServMrkRecord) == 28);
static_assert(offsetof(TtsServMrkRecord, textPos) == 4);
static_assert(offsetof(TtsServMrkRecord, pcmPos) == 12);
static_assert(offsetof(TtsServMrkRecord, data) == 20);
static_assert(offsetof(TtsServMrkRecord, value2) == 24);

// ---- record codecs: field by field ----------------------------------------------

#define SVRIF_CODEC(T)                                  \
    template <>                                         \
    struct vcrpc::Codec<T> {                            \
        static void put(vcrpc::Writer& w, const T& v);  \
        static bool get(vcrpc::Reader& r, T& v);        \
    };
SVRIF_CODEC(TtsServMrkRecord)
SVRIF_CODEC(TtsSysInfo)
SVRIF_CODEC(TtsAppInfo)
SVRIF_CODEC(TtsErrInfo)
SVRIF_CODEC(TtsNotifyTable)
SVRIF_CODEC(TtsEngineInfo)
SVRIF_CODEC(TtsVoiceEntry)
SVRIF_CODEC(TtsVoiceInfo)
SVRIF_CODEC(TtsCtxModeEntry)
SVRIF_CODEC(TtsCtxModeInfo)
SVRIF_CODEC(TtsUsrDictInfo)
SVRIF_CODEC(TtsUsrDictList)
SVRIF_CODEC(TtsSegMap)
SVRIF_CODEC(TtsVoiceMode)
#undef SVRIF_CODEC

// ---- parameter kinds of this interface ------------------------------------------

namespace svrif {
// A TtsPcmChunk, always out.
struct Chunk {};
// A text in a fixed field of N bytes, zero-terminated within its width unless
// it fills it. The sender reads the caller's buffer only up to its terminator;
// the server's copy has one byte more, so a text that fills the field arrives
// whole and terminated. The caller's buffer holds the field's N bytes.
template <uint32_t N>
struct Text {};
}  // namespace svrif

namespace vcrpc {

// The chunk travels without its trailing zeros; the receiving stub zero-fills
// the caller's 4200 elements, so the caller sees exactly what the server had.
template <>
struct P<Dir::Out, svrif::Chunk> : detail::KindBase {
    static constexpr Dir dir = Dir::Out;
    using CallerArg = TtsPcmChunk*;
    using CalleeArg = TtsPcmChunk*;
    using Storage = std::unique_ptr<TtsPcmChunk>;

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) {
        uint32_t n;
        if (!r.count(n, kTtsPcmChunkElements, sizeof(int16_t)) || !r.array(a->samples, n)) return false;
        std::fill(a->samples + n, a->samples + kTtsPcmChunkElements, int16_t{0});
        return true;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = std::make_unique<TtsPcmChunk>();
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return s.get(); }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        uint32_t n = kTtsPcmChunkElements;
        while (n > 0 && s->samples[n - 1] == 0) --n;
        w.u32(n);
        w.array(s->samples, n);
        return Fault::None;
    }
};

template <Dir D, uint32_t N>
struct P<D, svrif::Text<N>> : detail::KindBase {
    static constexpr Dir dir = D;
    using CallerArg = detail::Ptr<D, char>;
    using CalleeArg = CallerArg;
    using Storage = std::unique_ptr<char[]>;

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static void put(Writer& w, CallerArg a, int32_t) {
        size_t n = 0;
        while (n < N && a[n]) ++n;
        w.array(a, n);
        for (size_t i = n; i < N; ++i) w.u8(0);
    }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return r.array(a, N); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext& c) {
        prepare(s, 0, c);
        return r.array(s.get(), N) ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = std::make_unique<char[]>(size_t{N} + 1);  // zeroed: the terminator after the field
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return s.get(); }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        w.array(s.get(), N);
        return Fault::None;
    }
};

}  // namespace vcrpc

namespace svrif {

using vcrpc::Enum16;
using vcrpc::Fixed;
using vcrpc::Fixed2;
using vcrpc::In;
using vcrpc::InOut;
using vcrpc::Int16;
using vcrpc::Int32;
using vcrpc::Out;
using vcrpc::Proc;
using vcrpc::Rec;
using vcrpc::RecArray;
using vcrpc::Sized;
using vcrpc::Str;
using vcrpc::WStr;
using Ctx = vcrpc::Ctx;

// Bounds of what one call carries.
inline constexpr uint32_t kPathMax = 259;        // characters of a path or file name
inline constexpr uint32_t kWordMax = 1023;       // a dictionary word or transcription
inline constexpr uint32_t kStringMax = 65535;    // a text sent as a string
inline constexpr uint32_t kConvMax = 32767;      // UTF-16 characters of one conversion
inline constexpr uint32_t kTextMax = 8u << 20;   // bytes of text sent with its length
inline constexpr uint32_t kFileMax = 8u << 20;   // bytes of a file's contents
inline constexpr uint32_t kResultMax = 1u << 20; // bytes of a phonetic or filtered result
inline constexpr uint32_t kMarkersMax = 65536;   // records of one marker array
inline constexpr uint32_t kHtpMax = 2048;        // the HTP and IPA arrays
inline constexpr uint32_t kOlderCodeMax = 1024;  // the older-code text of the HTP conversions

// A code of the server's error table: a value out of range.
inline constexpr int32_t kErrBadValue = -14;

using Id = In<Int32>;  // the instance id: 6000 + slot
using I32 = In<Int32>;
using O32 = Out<Int32>;
using IO32 = InOut<Int32>;
using Path = In<Str<kPathMax>>;
using Word = In<Str<kWordMax>>;
using Markers = Out<RecArray<TtsServMrkRecord, 1, kMarkersMax>>;
using PcmOut = Out<Chunk>;

// ---- procedures (run in the server) ---------------------------------------------------

using TtsServAddUsrDictEntry = Proc<0, int32_t, Id, I32, Word, Word>;
using TtsServAppendText = Proc<1, int32_t, Id, In<Sized<char, 2, kTextMax>>, I32>;
using TtsServDeleteUsrDictEntry = Proc<2, int32_t, Id, I32, I32, Word>;
// Result text, UTF-16 text, length (characters in, result bytes out), map, mode.
using TtsServConvertUnicode =
    Proc<3, int32_t, Id, InOut<Str<2 * kConvMax>>, In<WStr<kConvMax>>, IO32, InOut<Rec<TtsSegMap>>, I32>;
// Older-code text, its length, HTP result, its length, flag.
using TtsServConvHT2HTP =
    Proc<4, int32_t, Id, In<Str<kOlderCodeMax>>, IO32, InOut<Str<kHtpMax - 1>>, IO32, I32>;
// Engine-code text, length, UTF-16 result (capacity elements), capacity, map, flag.
using TtsServConvertTtsCode = Proc<5, int32_t, Id, In<Str<kStringMax>>, I32, InOut<Sized<char16_t, 4, kConvMax>>,
                                   I32, InOut<Rec<TtsSegMap>>, I32>;
using TtsServGetIPASymbol =
    Proc<6, int32_t, Id, InOut<Fixed<int32_t, TTS_IPA_SUMMARY>>,
         InOut<Fixed2<int16_t, TTS_IPA_SYMBOLS, TTS_IPA_CODES_PER_SYMBOL>>,
         InOut<Fixed2<char, TTS_IPA_SYMBOLS, TTS_IPA_DESCRIPTION>>>;
using TtsServEnableNotify = Proc<7, int32_t, Id, I32, I32>;  // event mask, window handle
using TtsServEnableUsrDict = Proc<8, int32_t, Id, I32, I32>;
// Text, length, sample format, text mode, capacity, chunk, byte count, last-chunk flag.
using TtsServGenPcmBuf = Proc<9, int32_t, Id, In<Sized<char, 2, kTextMax>>, I32, I32, I32, I32, PcmOut, O32, O32>;
// Capacity, chunk, sample format, byte count, last-chunk flag.
using TtsServGenNextPcmBuf = Proc<10, int32_t, Id, I32, PcmOut, I32, O32, O32>;
using TtsServGenUsrDict = Proc<11, int32_t, Id, Path, I32, Path>;
using TtsServGetInstanceStatus = Proc<12, int32_t, Id>;
using TtsServGetAppInfo = Proc<13, int32_t, Id, InOut<Rec<TtsAppInfo>>>;
using TtsServGetDevInfo = Proc<14, void, Id, O32, O32>;
using TtsServGetCtxModeInfoEx = Proc<15, int32_t, Id, I32, InOut<Rec<TtsCtxModeInfo>>>;
using TtsServGetEngineInfo = Proc<16, int32_t, Id, I32, InOut<Rec<TtsEngineInfo>>>;
using TtsServGetFreq = Proc<17, int32_t, Id, O32>;
using TtsServGetLastErrMsg = Proc<18, int32_t, Id, InOut<Rec<TtsErrInfo>>>;
// Volume, speaker, speed, pitch, silence, read mode.
using TtsServGetSpeechMode = Proc<19, int32_t, Id, O32, O32, O32, O32, O32, O32>;
// Dictionary, entry number (-1 = by word), word, transcription.
using TtsServGetUsrDictEntry = Proc<20, int32_t, Id, I32, I32, InOut<Text<40>>, InOut<Text<1024>>>;
using TtsServGetUsrDictInfo = Proc<21, int32_t, Id, I32, InOut<Rec<TtsUsrDictInfo>>>;
using TtsServGetVoiceInfo = Proc<22, int32_t, Id, InOut<Rec<TtsVoiceInfo>>>;
using TtsServSetCallback = Proc<23, int32_t, Id, I32, I32>;  // event mask, callback address
using TtsServSetRealTextMode = Proc<24, int32_t, Id, I32>;
using TtsServGetRealTextMode = Proc<25, int32_t, Id>;
using TtsServCheckSystemMode = Proc<26, int32_t, Id, I32>;
using TtsServSetInstEndSpeak = Proc<27, void, Id>;
// Context handle, instance id, client value, system description.
using TtsServInitialize = Proc<28, int32_t, Out<Ctx>, O32, I32, InOut<Rec<TtsSysInfo>>>;
using TtsServLoadUsrDict = Proc<29, int32_t, Id, O32, Path>;
// Count (7777 = all pending), records, PCM base.
using TtsServGetMrkData = Proc<30, int32_t, Id, IO32, Markers, O32>;
// Count, records, byte divisor.
using TtsServDumpMrkInfo = Proc<31, int32_t, Id, IO32, Markers, I32>;
// Count (7777 = all pending), records, PCM position.
using TtsServGetMrkRecords = Proc<32, int32_t, Id, IO32, Markers, O32>;
using TtsServLoadRuleTable = Proc<33, int32_t, Id, O32, Path>;
using TtsServUnloadRuleTable = Proc<34, int32_t, Id, I32>;
using TtsServUnloadAllRuleTables = Proc<35, int32_t, Id>;
using TtsServUninitialize = Proc<36, int32_t, InOut<Ctx>>;
using TtsServSaveUsrDict = Proc<37, int32_t, Id, I32, Path>;
// Text, output device (1 to 64), length, text type.
using TtsServSetSpeakInput = Proc<38, int32_t, Id, In<Sized<char, 3, kTextMax>>, I32, I32, I32>;
using TtsServSelectEngine = Proc<39, int32_t, Id, I32, I32>;
using TtsServSelectCtxModeEx = Proc<40, int32_t, Id, I32>;
using TtsServSelectVoice = Proc<41, int32_t, Id, I32>;
// Samples wanted, chunk, sample count, bytes per sample, 8-bit code type.
using TtsServGetPcmData = Proc<42, int32_t, Id, I32, PcmOut, O32, I32, I32>;
using TtsServGetPhonPcmData = Proc<43, int32_t, Id, I32, PcmOut>;
using TtsServSpeakPhonString = Proc<44, int32_t, Id>;
// Window table, callback table.
using TtsServGetNotifyInfo = Proc<45, int32_t, Id, Out<Rec<TtsNotifyTable>>, Out<Rec<TtsNotifyTable>>>;
// Samples wanted, chunk, sample count, last-chunk flag, bytes per sample, 8-bit code type.
using TtsServGetNextPcmData = Proc<46, int32_t, Id, I32, PcmOut, O32, O32, I32, I32>;
using TtsServSetStatus = Proc<47, void, Id, I32>;
using TtsServSetFreq = Proc<48, int32_t, Id, I32>;
// Reset flag; volume, speaker, speed, pitch, silence, read mode (-1 keeps one).
using TtsServSetSpeechMode = Proc<49, int32_t, Id, I32, I32, I32, I32, I32, I32, I32>;
using TtsServEnterSection = Proc<50, int32_t, Id>;
using TtsServLeaveSection = Proc<51, int32_t, Id>;
using TtsServSetEnableInterrupt = Proc<52, void, Id>;
using TtsServGetInterrupt = Proc<53, void, Id, O32>;
using TtsServGetSpeakType = Proc<54, int32_t, Id>;
using TtsServSetSystemMode = Proc<55, int32_t, Id, I32>;
using TtsServGetStatus = Proc<56, int32_t, Id>;
using TtsServStopSpeech = Proc<57, int32_t, Id, I32>;
using TtsServStopSpeechEx = Proc<58, int32_t, Id, I32, I32>;        // unit kind, count
using TtsServPauseSpeech = Proc<59, int32_t, Id, I32>;
using TtsServPauseSpeechEx = Proc<60, int32_t, Id, I32, I32, I32>;  // flag, unit kind, count
using TtsServResumeSpeech = Proc<61, int32_t, Id, I32>;
using TtsServResumeSpeechEx = Proc<62, int32_t, Id, I32, I32, I32, I32>;  // flag, type, unit kind, count
using TtsServUnloadAllUsrDict = Proc<63, int32_t, Id>;
using TtsServUnloadUsrDict = Proc<64, int32_t, Id, I32>;
using TtsServUpdateUsrDictEntry = Proc<65, int32_t, Id, I32, I32, Word, Word>;
using IsJumpControlOn = Proc<66, int32_t, Id>;
using TtsServResetStopEvent = Proc<67, void, Id>;
using TtsServSetStopEvent = Proc<68, void, Id>;
using TtsServSetPcmGenEvent = Proc<69, void, Id>;
using TtsServResetPcmGenEvent = Proc<70, void, Id>;
using TtsServSetCmdSymbol = Proc<71, int32_t, Id, I32>;
using TtsServEndSpeak = Proc<72, void, Id>;
// Text, length, flags, phonetic text (output-length elements), output kind,
// output length (the room in, the length written out).
using TtsServGenPhonString =
    Proc<73, int32_t, Id, In<Str<kStringMax>>, I32, I32, InOut<Sized<char, 6, kResultMax>>, I32, IO32>;
using TtsServGetCurrentCtxModeInfo = Proc<74, int32_t, Id, InOut<Rec<TtsCtxModeEntry>>>;
using TtsServGetCurrentEngineInfo = Proc<75, int32_t, Id, InOut<Rec<TtsEngineInfo>>>;
using TtsServGetCurrentVoiceInfo = Proc<76, int32_t, Id, InOut<Rec<TtsVoiceEntry>>>;
using TtsServGetCurrentVoiceUuid = Proc<77, int32_t, Id, InOut<Text<256>>>;
using TtsServGetUsrDictList = Proc<78, int32_t, Id, InOut<Rec<TtsUsrDictList>>>;
// The voice mode travels whole: a single int32 could never set one.
using TtsServGetVoiceMode = Proc<79, int32_t, Id, Out<Rec<TtsVoiceMode>>>;
// Engine index, voice number, language name, voice identifier.
using TtsServGetVoiceUuid = Proc<80, int32_t, I32, I32, In<Str<kPathMax>>, InOut<Text<256>>>;
using TtsServGetVisual = Proc<81, int32_t, Id, In<Int16>, InOut<Fixed<int16_t, TTS_VISUAL_PARAMS>>>;
using TtsServGetVoiceInfoEx = Proc<82, int32_t, I32, InOut<Rec<TtsVoiceInfo>>>;
using TtsServInitGetSysInfo = Proc<83, int32_t, InOut<Rec<TtsSysInfo>>>;
using TtsServSetVoiceMode = Proc<84, int32_t, Id, In<Rec<TtsVoiceMode>>>;
using TtsServGetSysInfo = Proc<85, int32_t, Id, InOut<Rec<TtsSysInfo>>>;
using TtsServGetAboutText = Proc<86, int32_t, Id, InOut<Text<300>>>;
// Output device, mode, length, phonetic text.
using TtsServPrepareSpeakPhonString = Proc<87, int32_t, Id, I32, I32, I32, In<Str<kStringMax>>>;
// Text, length, code flag, language name.
using TtsServGetLanguage = Proc<89, int32_t, Id, In<Str<kStringMax>>, I32, In<Int16>, InOut<Text<40>>>;
// Handle, file name, length, contents (length bytes), kind (0 dictionary, 1 rule table).
using TtsServLoadClientFile =
    Proc<90, int32_t, Id, O32, Path, I32, In<Sized<uint8_t, 3, kFileMax>>, I32>;
// Arguments: the source's file name, its text and length, a reserved value, the
// dictionary's file name and the client's path.
using TtsServGenRemoteUsrDict = Proc<91, int32_t, Id, Path, In<Str<kFileMax>>, I32, I32, Path, Path>;
using TtsServSaveRemoteUsrDict = Proc<92, int32_t, Id, I32, Path, Path>;
using TtsServVerifyEngine = Proc<93, int32_t, Id>;
using TtsServVerifyFunc = Proc<94, int32_t, Id, I32>;
// HTP text, IPA code points, maximum number of code points, count.
using TtsServHTP2IPA =
    Proc<95, int32_t, Id, In<Text<kHtpMax>>, InOut<Fixed<char16_t, kHtpMax>>, I32, IO32>;
// IPA code points, HTP text, maximum length, length.
using TtsServIPA2HTP =
    Proc<96, int32_t, Id, In<Fixed<char16_t, kHtpMax>>, InOut<Text<kHtpMax>>, I32, IO32>;
// Older-code text, its length, HTP text, its length, flags.
using TtsServHT2HTP =
    Proc<97, int32_t, Id, In<Text<kOlderCodeMax>>, IO32, InOut<Text<kHtpMax>>, IO32, I32>;
// Text, filtered text (output-length elements), filter mode, output length.
using TtsServFiltInputText =
    Proc<98, int32_t, Id, In<Str<kStringMax>>, InOut<Sized<char, 4, kResultMax>>, I32, IO32>;
using TtsServSetErrMsg = Proc<99, void, Id, I32>;
// The pieces of a buffer after a generation's first, in one call: capacity
// (bytes, at most kTtsPcmPiecesMax), sample format, the bytes (capacity of
// them travel, the byte count are the speech), byte count, last-chunk flag.
// Made as TtsServGenNextPcmBuf calls of kTtsPcmPiece bytes (the last the
// rest), ending at the first that fails: its result is the call's.
// Only a server whose hello answer has kHelloPieceCalls takes it.
inline constexpr int32_t kTtsPcmPiece = 4000;
inline constexpr uint32_t kTtsPcmPiecesMax = 16 * kTtsPcmPiece;
inline constexpr uint16_t kHelloPieceCalls = 2;
using TtsServGenNextPcmPieces = Proc<100, int32_t, Id, I32, I32, Out<Sized<uint8_t, 1, kTtsPcmPiecesMax>>, O32, O32>;

// ---- callbacks (run in the client during one of its calls) ------------------------------

using TtsCliStopOutput = Proc<0, int32_t, I32, I32>;    // instance id, flag
using TtsCliPauseOutput = Proc<1, int32_t, I32, I32>;   // instance id, flag
using TtsCliResumeOutput = Proc<2, int32_t, I32, I32>;  // instance id, flag
// Instance id, window table, callback table, event index, message, parameters.
using TtsCliNotify = Proc<3, void, I32, In<Rec<TtsNotifyTable>>, In<Rec<TtsNotifyTable>>, I32, I32, I32, I32>;
using TtsCliSetBreakPos = Proc<4, int32_t, I32, I32, I32>;  // instance id, break type, position
using TtsCliGetPlayPos = Proc<5, int32_t, I32>;
using TtsCliWriteFile = Proc<6, int32_t, Path, I32, In<Sized<uint8_t, 1, kFileMax>>>;

struct TtsIface {
    static constexpr vcrpc::InterfaceId id = vcrpc::interfaceId("8491dd00-e2b3-11d2-8dcc-0000f81a95aa", 1, 0);
    using Procs = vcrpc::ProcList<
        TtsServAddUsrDictEntry, TtsServAppendText, TtsServDeleteUsrDictEntry, TtsServConvertUnicode,
        TtsServConvHT2HTP, TtsServConvertTtsCode, TtsServGetIPASymbol, TtsServEnableNotify, TtsServEnableUsrDict,
        TtsServGenPcmBuf, TtsServGenNextPcmBuf, TtsServGenUsrDict, TtsServGetInstanceStatus, TtsServGetAppInfo,
        TtsServGetDevInfo, TtsServGetCtxModeInfoEx, TtsServGetEngineInfo, TtsServGetFreq, TtsServGetLastErrMsg,
        TtsServGetSpeechMode, TtsServGetUsrDictEntry, TtsServGetUsrDictInfo, TtsServGetVoiceInfo,
        TtsServSetCallback, TtsServSetRealTextMode, TtsServGetRealTextMode, TtsServCheckSystemMode,
        TtsServSetInstEndSpeak, TtsServInitialize, TtsServLoadUsrDict, TtsServGetMrkData, TtsServDumpMrkInfo,
        TtsServGetMrkRecords, TtsServLoadRuleTable, TtsServUnloadRuleTable, TtsServUnloadAllRuleTables,
        TtsServUninitialize, TtsServSaveUsrDict, TtsServSetSpeakInput, TtsServSelectEngine,
        TtsServSelectCtxModeEx, TtsServSelectVoice, TtsServGetPcmData, TtsServGetPhonPcmData,
        TtsServSpeakPhonString, TtsServGetNotifyInfo, TtsServGetNextPcmData, TtsServSetStatus, TtsServSetFreq,
        TtsServSetSpeechMode, TtsServEnterSection, TtsServLeaveSection, TtsServSetEnableInterrupt,
        TtsServGetInterrupt, TtsServGetSpeakType, TtsServSetSystemMode, TtsServGetStatus, TtsServStopSpeech,
        TtsServStopSpeechEx, TtsServPauseSpeech, TtsServPauseSpeechEx, TtsServResumeSpeech,
        TtsServResumeSpeechEx, TtsServUnloadAllUsrDict, TtsServUnloadUsrDict, TtsServUpdateUsrDictEntry,
        IsJumpControlOn, TtsServResetStopEvent, TtsServSetStopEvent, TtsServSetPcmGenEvent,
        TtsServResetPcmGenEvent, TtsServSetCmdSymbol, TtsServEndSpeak, TtsServGenPhonString,
        TtsServGetCurrentCtxModeInfo, TtsServGetCurrentEngineInfo, TtsServGetCurrentVoiceInfo,
        TtsServGetCurrentVoiceUuid, TtsServGetUsrDictList, TtsServGetVoiceMode, TtsServGetVoiceUuid,
        TtsServGetVisual, TtsServGetVoiceInfoEx, TtsServInitGetSysInfo, TtsServSetVoiceMode, TtsServGetSysInfo,
        TtsServGetAboutText, TtsServPrepareSpeakPhonString, TtsServGetLanguage, TtsServLoadClientFile,
        TtsServGenRemoteUsrDict, TtsServSaveRemoteUsrDict, TtsServVerifyEngine, TtsServVerifyFunc,
        TtsServHTP2IPA, TtsServIPA2HTP, TtsServHT2HTP, TtsServFiltInputText, TtsServSetErrMsg,
        TtsServGenNextPcmPieces>;
    using Callbacks = vcrpc::ProcList<TtsCliStopOutput, TtsCliPauseOutput, TtsCliResumeOutput, TtsCliNotify,
                                      TtsCliSetBreakPos, TtsCliGetPlayPos, TtsCliWriteFile>;
};
static_assert(TtsIface::Procs::size == 100);
static_assert(TtsIface::Callbacks::size == 7);

using TtsClient = vcrpc::Client<TtsIface>;

}  // namespace svrif
