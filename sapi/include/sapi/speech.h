#pragma once
// The speech interfaces between an application and the speech-API engine
// module: the records and interfaces the module implements (mode
// enumeration, find, central, attributes, dialogs, lexicon, user
// dictionaries, the host's dictionary and thread-handle interfaces, the audio
// destination's notification sink) and those it calls on the application
// (audio object and destination, notification sinks). Slots are in the
// order declared; wide text is UTF-16.
#include <cstdint>

#include "platform/com.h"

namespace sapi {

using plat::GUID;
using plat::HRESULT;
using plat::IID;
using plat::IUnknown;
using plat::makeGuid;

// Window handles are 32-bit handles from the window table.
using WindowHandle = uint32_t;

// ---- Identifiers -----------------------------------------------------------

// The engine's class id: every mode reports it, and the module is the
// in-process server registered under it.
inline constexpr GUID kEngineClassId = makeGuid("{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}");

inline constexpr IID IID_ITTSEnumW = makeGuid("{D4234A57-FC2D-4EFF-B488-869B7C6ED685}");
inline constexpr IID IID_ITTSEnumA = makeGuid("{00FE7D8F-ECA9-4D91-ABE5-40679E4D4B75}");
inline constexpr IID IID_ITTSFindW = makeGuid("{5900D148-7676-4846-A090-C9F6230320B6}");
inline constexpr IID IID_ITTSFindA = makeGuid("{1C914E5A-1BBF-41EE-8710-DC8DB809CFB5}");
inline constexpr IID IID_ITTSCentralW = makeGuid("{28016060-4A47-101B-931A-00AA0047BA4F}");
inline constexpr IID IID_ITTSCentralA = makeGuid("{05EB6C6A-DBAB-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ITTSAttributesW = makeGuid("{1287A280-4A47-101B-931A-00AA0047BA4F}");
inline constexpr IID IID_ITTSAttributesA = makeGuid("{0FD6E2A1-E77D-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ITTSDialogsW = makeGuid("{47F59D00-4A47-101B-931A-00AA0047BA4F}");
inline constexpr IID IID_ITTSDialogsA = makeGuid("{05EB6C6B-DBAB-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ILexPronounceW = makeGuid("{090CD9A2-DA1A-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ILexPronounceA = makeGuid("{2F26B9C0-DB31-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ITTSUsrDictionaryW = makeGuid("{6A785710-E681-11D2-9AEF-00A0C967A2D1}");
inline constexpr IID IID_ITTSUsrDictionaryA = makeGuid("{6A785711-E681-11D2-9AEF-00A0C967A2D1}");
inline constexpr IID IID_ICNSUserDictionaryHandler = makeGuid("{3ACAABB1-5B82-11D2-9CCE-00104BCB5E71}");
inline constexpr IID IID_ICNSTTSThreadHandleReceiver = makeGuid("{0BC19AC1-61D9-11D2-843A-00A02494460F}");
inline constexpr IID IID_IAudioDestNotifySink = makeGuid("{ACB08C00-C743-11CD-80E5-00AA003E4B50}");
inline constexpr IID IID_IAudio = makeGuid("{90FCE91E-F870-4DE9-A6C7-A427E57E3726}");
inline constexpr IID IID_IAudioDest = makeGuid("{0E5F6B2B-A78D-4623-A16B-EE94A48E6D2D}");
inline constexpr IID IID_ITTSNotifySinkW = makeGuid("{C0FA8F40-4A46-101B-931A-00AA0047BA4F}");
inline constexpr IID IID_ITTSNotifySinkA = makeGuid("{05EB6C6F-DBAB-11CD-B3CA-00AA0047BA4F}");
inline constexpr IID IID_ITTSBufNotifySink = makeGuid("{E4963D40-C743-11CD-80E5-00AA003E4B50}");

// ---- Records ---------------------------------------------------------------

// A block of data with its size in bytes.
struct SDATA {
    void* pData;
    uint32_t dwSize;
};

// A point in time in 100-nanosecond steps, as two 32-bit halves.
struct FILETIME {
    uint32_t lowDateTime;
    uint32_t highDateTime;
};

// The wave format as it is stored: 18 bytes, no padding.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;  // 1 PCM, 6 A-law, 7 mu-law
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;  // bytes of format data that follow
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Mouth shape of a visual notification, eight bytes in this order.
struct TTSMOUTH {
    uint8_t height;
    uint8_t width;
    uint8_t upturn;
    uint8_t jawOpen;
    uint8_t upperTeeth;
    uint8_t lowerTeeth;
    uint8_t tongue;
    uint8_t lipTension;
};
static_assert(sizeof(TTSMOUTH) == 8);

inline constexpr int kTtsTextLength = 262;     // text fields of a mode description
inline constexpr int kTtsDialectLength = 64;

// A mode description; the wide and ANSI forms differ only in their text.
template <class Ch>
struct TtsModeInfo {
    GUID gEngineID;
    Ch szMfgName[kTtsTextLength];
    Ch szProductName[kTtsTextLength];
    GUID gModeID;
    Ch szModeName[kTtsTextLength];
    uint16_t LanguageID;  // primary language | sublanguage << 10
    Ch szDialect[kTtsDialectLength];
    Ch szSpeaker[kTtsTextLength];
    Ch szStyle[kTtsTextLength];
    uint16_t wGender;  // 0 neutral, 1 female, 2 male
    uint16_t wAge;
    uint32_t dwFeatures;
    uint32_t dwInterfaces;
    uint32_t dwEngineFeatures;
};
using TTSMODEINFOW = TtsModeInfo<char16_t>;
using TTSMODEINFOA = TtsModeInfo<char>;

// How much each field of a mode description counts in a find (0: not at all).
struct TTSMODEINFORANK {
    uint32_t dwEngineID;
    uint32_t dwMfgName;
    uint32_t dwProductName;
    uint32_t dwModeID;
    uint32_t dwModeName;
    uint32_t dwLanguage;
    uint32_t dwDialect;
    uint32_t dwSpeaker;
    uint32_t dwStyle;
    uint32_t dwGender;
    uint32_t dwAge;
    uint32_t dwFeatures;
    uint32_t dwInterfaces;
    uint32_t dwEngineFeatures;
};
static_assert(sizeof(TTSMODEINFORANK) == 14 * 4);

// Character sets of texts and pronunciations.
enum VoiceCharSet : uint32_t {
    kCharSetText = 0,
    kCharSetIpa = 1,
    kCharSetEnginePhonetic = 2,
};

// ---- Interfaces the application implements ---------------------------------

// The audio object: claimed while the mode speaks, told where to report.
class IAudio : public IUnknown {
public:
    virtual HRESULT Claim() = 0;
    virtual HRESULT UnClaim() = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT PosnGet(uint64_t* position) = 0;
    virtual HRESULT TotalGet(uint64_t* total) = 0;
    virtual HRESULT ToFileTime(const uint64_t* position, FILETIME* time) = 0;
    // The format block is the caller's, to free with CoTaskMemFree.
    virtual HRESULT WaveFormatGet(SDATA* format) = 0;
    virtual HRESULT WaveFormatSet(SDATA format) = 0;
    // Where the destination reports (null: nowhere), as the interface named.
    virtual HRESULT PassNotify(IUnknown* sink, const IID& sinkInterface) = 0;

protected:
    ~IAudio() = default;
};

// The audio destination: samples and bookmarks in playing order.
class IAudioDest : public IUnknown {
public:
    virtual HRESULT FreeSpace(uint32_t* bytes, int32_t* endFlag) = 0;
    virtual HRESULT DataSet(const void* data, uint32_t bytes) = 0;
    virtual HRESULT BookMark(uint32_t id) = 0;

protected:
    ~IAudioDest() = default;
};

// Notifications of one text handed over for speaking.
class ITTSBufNotifySink : public IUnknown {
public:
    virtual HRESULT TextDataDone(uint64_t time, uint32_t flags) = 0;
    virtual HRESULT TextDataStarted(uint64_t time) = 0;
    virtual HRESULT BookMark(uint64_t time, uint32_t mark) = 0;
    virtual HRESULT WordPosition(uint64_t time, uint32_t bytePosition) = 0;

protected:
    ~ITTSBufNotifySink() = default;
};

// Notifications of a mode, to a registered sink.
template <class Ch>
class ITTSNotifySinkT : public IUnknown {
public:
    virtual HRESULT AttribChanged(uint32_t attribute) = 0;  // 1 pitch, 2 speed, 3 volume
    virtual HRESULT AudioStart(uint64_t time) = 0;
    virtual HRESULT AudioStop(uint64_t time) = 0;
    virtual HRESULT Visual(uint64_t time, Ch ipa, uint16_t enginePhoneme, uint32_t hints, TTSMOUTH* mouth) = 0;

protected:
    ~ITTSNotifySinkT() = default;
};
using ITTSNotifySinkW = ITTSNotifySinkT<char16_t>;
using ITTSNotifySinkA = ITTSNotifySinkT<char>;

// ---- Interfaces the module implements --------------------------------------

// What the audio destination reports to the mode.
class IAudioDestNotifySink : public IUnknown {
public:
    virtual HRESULT AudioStop(uint16_t reason) = 0;
    virtual HRESULT AudioStart() = 0;
    virtual HRESULT FreeSpace(uint32_t bytes, int32_t endFlag) = 0;
    virtual HRESULT BookMark(uint32_t id, int32_t flushed) = 0;

protected:
    ~IAudioDestNotifySink() = default;
};

template <class Ch>
class ITTSCentralT : public IUnknown {
public:
    virtual HRESULT Inject(const Ch* text) = 0;
    virtual HRESULT ModeGet(TtsModeInfo<Ch>* info) = 0;
    virtual HRESULT Phoneme(uint32_t charSet, uint32_t flags, SDATA text, SDATA* phonemes) = 0;
    virtual HRESULT PosnGet(uint64_t* position) = 0;
    virtual HRESULT TextData(uint32_t charSet, uint32_t flags, SDATA text, IUnknown* sink,
                             const IID& sinkInterface) = 0;
    virtual HRESULT ToFileTime(const uint64_t* position, FILETIME* time) = 0;
    virtual HRESULT AudioPause() = 0;
    virtual HRESULT AudioResume() = 0;
    virtual HRESULT AudioReset() = 0;
    // A notification sink of this form, known afterwards by the key.
    virtual HRESULT Register(IUnknown* sink, const IID& sinkInterface, uint32_t* key) = 0;
    virtual HRESULT UnRegister(uint32_t key) = 0;

protected:
    ~ITTSCentralT() = default;
};
using ITTSCentralW = ITTSCentralT<char16_t>;
using ITTSCentralA = ITTSCentralT<char>;

template <class Ch>
class ITTSEnumT : public IUnknown {
public:
    virtual HRESULT Next(uint32_t count, TtsModeInfo<Ch>* modes, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(ITTSEnumT** out) = 0;
    virtual HRESULT Select(const GUID& modeId, ITTSCentralT<Ch>** central, IUnknown* audio) = 0;

protected:
    ~ITTSEnumT() = default;
};
using ITTSEnumW = ITTSEnumT<char16_t>;
using ITTSEnumA = ITTSEnumT<char>;

template <class Ch>
class ITTSFindT : public IUnknown {
public:
    // rank may be null.
    virtual HRESULT Find(TtsModeInfo<Ch>* criteria, TTSMODEINFORANK* rank, TtsModeInfo<Ch>* found) = 0;
    virtual HRESULT Select(const GUID& modeId, ITTSCentralT<Ch>** central, IUnknown* audio) = 0;

protected:
    ~ITTSFindT() = default;
};
using ITTSFindW = ITTSFindT<char16_t>;
using ITTSFindA = ITTSFindT<char>;

// Both character forms take the same arguments; the form tells them apart.
template <class Form>
class ITTSAttributesT : public IUnknown {
public:
    virtual HRESULT PitchGet(uint16_t* pitch) = 0;
    virtual HRESULT PitchSet(uint16_t pitch) = 0;
    virtual HRESULT RealTimeGet(uint32_t* realTime) = 0;
    virtual HRESULT RealTimeSet(uint32_t realTime) = 0;
    virtual HRESULT SpeedGet(uint32_t* wordsPerMinute) = 0;
    virtual HRESULT SpeedSet(uint32_t wordsPerMinute) = 0;
    // Low 16 bits the left channel, high 16 bits the right.
    virtual HRESULT VolumeGet(uint32_t* volume) = 0;
    virtual HRESULT VolumeSet(uint32_t volume) = 0;

protected:
    ~ITTSAttributesT() = default;
};
using ITTSAttributesW = ITTSAttributesT<char16_t>;
using ITTSAttributesA = ITTSAttributesT<char>;

template <class Ch>
class ITTSDialogsT : public IUnknown {
public:
    virtual HRESULT AboutDlg(WindowHandle owner, const Ch* title) = 0;
    virtual HRESULT LexiconDlg(WindowHandle owner, const Ch* title) = 0;
    virtual HRESULT GeneralDlg(WindowHandle owner, const Ch* title) = 0;
    virtual HRESULT TranslateDlg(WindowHandle owner, const Ch* title) = 0;

protected:
    ~ITTSDialogsT() = default;
};
using ITTSDialogsW = ITTSDialogsT<char16_t>;
using ITTSDialogsA = ITTSDialogsT<char>;

template <class Ch>
class ILexPronounceT : public IUnknown {
public:
    virtual HRESULT Add(uint32_t charSet, const Ch* text, const Ch* pronunciation, uint32_t partOfSpeech,
                        void* engineInfo, uint32_t engineInfoSize) = 0;
    virtual HRESULT Get(uint32_t charSet, const Ch* text, uint16_t sense, Ch* pronunciation, uint32_t capacity,
                        uint32_t* needed, uint32_t* partOfSpeech, void* engineInfo, uint32_t engineInfoCapacity,
                        uint32_t* engineInfoNeeded) = 0;
    virtual HRESULT Remove(const Ch* text, uint16_t sense) = 0;

protected:
    ~ILexPronounceT() = default;
};
using ILexPronounceW = ILexPronounceT<char16_t>;
using ILexPronounceA = ILexPronounceT<char>;

// Whole user dictionaries of the mode's speech instance, by the manager
// library's dictionary handles.
template <class Ch>
class ITTSUsrDictionaryT : public IUnknown {
public:
    virtual HRESULT Load(const Ch* path, int32_t* handle) = 0;
    virtual HRESULT Unload(int32_t handle) = 0;
    virtual HRESULT Enable(int32_t handle) = 0;
    virtual HRESULT Disable(int32_t handle) = 0;
    virtual HRESULT UnloadAll() = 0;

protected:
    ~ITTSUsrDictionaryT() = default;
};
using ITTSUsrDictionaryW = ITTSUsrDictionaryT<char16_t>;
using ITTSUsrDictionaryA = ITTSUsrDictionaryT<char>;

// A host's view of the same, on ANSI paths.
class ICNSUserDictionaryHandler : public IUnknown {
public:
    virtual HRESULT LoadDictionary(const char* path, int32_t* handle) = 0;
    virtual HRESULT EnableDictionary(int32_t handle) = 0;
    virtual HRESULT DisableDictionary(int32_t handle) = 0;
    virtual HRESULT UnloadDictionary(int32_t handle) = 0;
    virtual HRESULT UnloadAllDictionaries() = 0;

protected:
    ~ICNSUserDictionaryHandler() = default;
};

// Through which a host learns the mode's running speaking threads.
class ICNSTTSThreadHandleReceiver : public IUnknown {
public:
    virtual HRESULT AddThreadHandle(uint32_t handle) = 0;
    virtual HRESULT RemoveThreadHandle(uint32_t handle) = 0;
    // `handles` has room for 10.
    virtual HRESULT GetThreadHandles(uint32_t* count, uint32_t* handles) = 0;
    virtual HRESULT GetThreadHandleCount(uint32_t* count) = 0;

protected:
    ~ICNSTTSThreadHandleReceiver() = default;
};

}  // namespace sapi
