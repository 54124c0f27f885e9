/* The speech kit's application interface: the functions of the speech
 * manager library libVCMGR10 (link with -lVCMGR10), their result codes, the
 * notification messages, and the records an application hands to the library
 * and gets back. Plain C layouts, little-endian, no padding beyond what each
 * record names; every size and offset is fixed because the server sends the
 * same records field by field.
 *
 * Every function returns 0 (or a positive value where it says so) on success
 * and a negative TTS_ERR_ code on failure. Call TtsInitialize first: it starts
 * the speech server when none runs and opens a speech instance, whose handle
 * the other functions take first. */
#ifndef VCTTS_H
#define VCTTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VCTTS_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
#define VCTTS_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* ---- system and instance ---------------------------------------------- */

#define TTS_SYSINFO_ENGINE_ROWS 25

/* One installed language control engine (96 bytes). */
typedef struct TtsSysEngineRow {
    int32_t index; /* 1-based */
    char modulePath[40]; /* cut to fit */
    char language[40];
    char version[10];
    char pad[2];
} TtsSysEngineRow;

/* The server and its engines (2492 bytes). */
typedef struct TtsSysInfo {
    char product[40];
    char version[10]; /* "1.00" */
    char pad[2];
    int32_t fixed[5];     /* 1, 0, 1, 1, 0 */
    int32_t maxInstances; /* 256 */
    int32_t instanceCount;
    int32_t engineCount; /* at most 20 rows are filled */
    int32_t reserved1;
    int32_t reserved2;
    TtsSysEngineRow engines[TTS_SYSINFO_ENGINE_ROWS];
} TtsSysInfo;

/* What an instance is set to (52 bytes). The speech mode is kept in the
 * instance's order: volume, pitch, speed, speaker, silence, read mode. */
typedef struct TtsAppInfo {
    int32_t instanceId;
    int32_t unused; /* not set by the server: 0 */
    int32_t engineIndex; /* 0 = none selected */
    int32_t userDictCount;
    int32_t systemMode;
    int32_t speechMode[6];
    int32_t frequency;
    int32_t zero;
} TtsAppInfo;

/* The last error of an instance (120 bytes). */
typedef struct TtsErrInfo {
    int32_t code;
    char message[80];
    char module[32];
    int32_t severity; /* 1 critical, 2 minor, 3 warning; 0 before any error */
} TtsErrInfo;

#define TTS_NOTIFY_EVENTS 20

/* Which events are delivered and where (164 bytes). A value is the
 * application's window handle or callback address: a token the server keeps
 * and hands back, never uses. */
typedef struct TtsNotifyTable {
    int32_t enabled[TTS_NOTIFY_EVENTS];
    int32_t value[TTS_NOTIFY_EVENTS];
    int32_t markerMask;
} TtsNotifyTable;

/* ---- engines, voices, contexts ---------------------------------------- */

/* A language control engine's description (224 bytes). */
typedef struct TtsEngineInfo {
    char product[40];
    char version[10];
    char pad[2];
    int32_t engineIndex; /* the server's index; the engine writes 0 */
    char language[40];
    char variant[40]; /* "Standard" */
    char country[40];
    int32_t one;          /* written as 1 */
    int32_t currentVoice; /* gender of the instance's voice on its current engine, else 0 */
    char text1[20];
    char text2[20];
} TtsEngineInfo;

/* Genders and ages travel as 16-bit values: 0 to 32767 only. */
typedef struct TtsVoiceEntry {
    int32_t number; /* 1-based within the engine's language */
    int32_t gender; /* 1 female, 2 male, 4 baby, 8 child, 16 neutral */
    int32_t age;    /* 1 baby, 2 toddler, 4 child, 8 adolescent, 16 adult, 32 elderly */
    char name[40];
    char version[20];
} TtsVoiceEntry;

#define TTS_VOICES_PER_ENGINE 20

typedef struct TtsVoiceInfo {
    char language[40];
    int32_t count;
    TtsVoiceEntry voices[TTS_VOICES_PER_ENGINE];
} TtsVoiceInfo;

typedef struct TtsCtxModeEntry {
    int32_t number;
    char text1[16];
    char text2[20];
    char text3[80];
    char text4[40];
} TtsCtxModeEntry;

#define TTS_CONTEXTS_PER_ENGINE 32

typedef struct TtsCtxModeInfo {
    char language[40];
    int32_t count;
    TtsCtxModeEntry contexts[TTS_CONTEXTS_PER_ENGINE];
} TtsCtxModeInfo;

/* How the voice speaks (24 bytes, six int32 on the wire). */
typedef struct TtsVoiceMode {
    int32_t articulation; /* 1 fluent, 2 precise */
    int32_t level;        /* 0..7 */
    int32_t reserved;
    int32_t flag;        /* 1 or 2 */
    int32_t variantMark; /* 0x7FFE0000 asks for a variant; -1 none */
    int32_t variant;
} TtsVoiceMode;

/* ---- user dictionaries ------------------------------------------------ */

typedef struct TtsUsrDictInfo {
    char name[40];
    char language[40];
    char text[40];
    char dataType[16]; /* "ANSI" */
    char description[256];
    char date[20];
    int32_t entryCount;
} TtsUsrDictInfo;

#define TTS_USRDICT_MAX 16

/* The loaded dictionaries, each at the position of its table entry. */
typedef struct TtsUsrDictList {
    int32_t count;
    int32_t ids[TTS_USRDICT_MAX];
    char fileNames[TTS_USRDICT_MAX][260];
    int32_t statuses[TTS_USRDICT_MAX];
} TtsUsrDictList;

/* ---- code conversion -------------------------------------------------- */

#define TTS_SEGMAP_SEGMENTS 50

/* The character-width segments of a code conversion (404 bytes). */
typedef struct TtsSegMap {
    int32_t position[TTS_SEGMAP_SEGMENTS];
    int32_t width[TTS_SEGMAP_SEGMENTS];
    int32_t count;
} TtsSegMap;

/* IPA symbol tables: a summary int32[6], code points int16[100][5] and
 * descriptions char[100][40]. Visual data: int16[8] mouth parameters. */
#define TTS_IPA_SUMMARY 6
#define TTS_IPA_SYMBOLS 100
#define TTS_IPA_CODES_PER_SYMBOL 5
#define TTS_IPA_DESCRIPTION 40
#define TTS_VISUAL_PARAMS 8


/* ---- results ---------------------------------------------------------- */

#define TTS_OK 0
#define TTS_ERR_NO_FILE (-2)          /* a file cannot be opened or created */
#define TTS_ERR_WRITE_FILE (-3)       /* a sound file cannot be written */
#define TTS_ERR_OUT_OF_MEMORY (-4)
#define TTS_ERR_NOT_INITIALIZED (-12)   /* no instance open */
#define TTS_ERR_BAD_FREQUENCY (-13)
#define TTS_ERR_OUT_OF_RANGE (-14)
#define TTS_ERR_BAD_FORMAT (-15)      /* a sample format or frequency a file cannot take */
#define TTS_ERR_BAD_USRDICT (-19)
#define TTS_ERR_NO_TEXT (-21)
#define TTS_ERR_NOT_NOW (-22)           /* not allowed in the current speaking state */
#define TTS_ERR_BAD_INSTANCE (-27)
#define TTS_ERR_BAD_ENGINE (-28)
#define TTS_ERR_NOT_IN_STATUS (-29)     /* not allowed in the instance's status */
#define TTS_ERR_NO_ENGINE (-31)
#define TTS_ERR_INTERNAL (-32)          /* also: 63 instances are open machine-wide */
#define TTS_ERR_DEVICE_BUSY (-33)
#define TTS_ERR_BAD_ENTRY (-34)
#define TTS_ERR_TOO_LONG (-35)
#define TTS_ERR_ENTRY_EXISTS (-37)
#define TTS_ERR_FILE_TOO_LARGE (-38)  /* a file too large to send to the server */
#define TTS_ERR_BAD_ARGUMENT (-39)      /* a null pointer, or an argument out of its range */
#define TTS_ERR_BAD_VOICE (-40)
#define TTS_ERR_NOT_SUPPORTED (-43)
#define TTS_ERR_NO_SERVER (-46)         /* no connection to the speech server */
#define TTS_ERR_END_OF_PCM (-100)
#define TTS_MRK_LAST_BLOCK 111          /* TtsGetMrkRecords: the last block was delivered */

/* Instances a machine may have open through the library at once. */
#define TTS_MAX_INSTANCES 63

/* ---- notifications ---------------------------------------------------- */

/* Messages sent to the window given to TtsEnableNotify and passed to the
 * callback given to TtsSetCallback. */
#define TTS_MSG_TEXT_END 7000       /* the server has read the end of the text */
#define TTS_MSG_SPEAK_END 7001      /* a speak call ended after its playback started */
#define TTS_MSG_MESSAGE 7002        /* a message marker was reached */
#define TTS_MSG_BOOKMARK 7003
#define TTS_MSG_WORD 7004
#define TTS_MSG_PHONEME 7005
#define TTS_MSG_PCM_BUFFER 7006     /* a buffer of TtsGenPcmBufEx is ready */
#define TTS_MSG_PAUSED 7007         /* playback paused at a break position */
#define TTS_MSG_STOPPED 7008        /* playback stopped at a break position */
#define TTS_MSG_SILENCE 7009
#define TTS_MSG_FIRST_BUFFER 7010   /* the first buffer of a playback was queued */
#define TTS_MSG_RESUMED 7011
#define TTS_MSG_JUMP_RESUMED 7012   /* speech resumed at a jump target */
#define TTS_MSG_FILE 7013           /* from the sound-file generation */

/* The application's callback: instance handle, message, and the message's
 * two parameters (lParam may point at a marker record valid for the call). */
typedef void (*TtsCallbackProc)(int32_t instance, uint32_t message, uintptr_t wParam, intptr_t lParam);

/* ---- other records -------------------------------------------------------- */

/* TtsGetIdentity fills five texts of 40 characters: maker, product, kind,
 * legal notice, version. */
#define TTS_IDENTITY_FIELDS 5
#define TTS_IDENTITY_TEXT 40

/* Texts the information functions write. */
#define TTS_VOICE_UUID_TEXT 256
#define TTS_ABOUT_TEXT 300

/* UTF-16 code units. */
#ifdef __cplusplus
typedef char16_t TtsChar16;
#else
typedef uint16_t TtsChar16;
#endif

/* ---- markers ------------------------------------------------------------ */

#define TTS_MRK_NO_POSITION 999999999 /* a record without a PCM position */
#define TTS_MRK_ALL 7777              /* TtsGetMrkRecords: every pending record, into a TtsMrkRecordSet */
#define TTS_MRK_SET_RECORDS 100

/* Marker types. */
#define TTS_MRK_MESSAGE 1
#define TTS_MRK_WORD 2
#define TTS_MRK_PHONEME 4
#define TTS_MRK_BOOKMARK 8
#define TTS_MRK_SILENCE 16
#define TTS_MRK_PAUSE 32
#define TTS_MRK_REALTIME 256 /* pitch or speaker */
#define TTS_MRK_RATE 512
#define TTS_MRK_VOLUME 1024
#define TTS_MRK_OTHER 4096 /* a record the server does not classify */

/* A marker record (32 bytes). data: the bookmark number (8), the new value
 * (256, 512, 1024), the first phoneme value (4); value2: the second phoneme
 * value (4). Both are 0 for the other types. */
typedef struct TtsMrkRecordEx {
    int32_t id; /* 0 from the library */
    int32_t type;
    int32_t textPos;
    int32_t textLen;
    int32_t pcmPos; /* bytes of the output format; TTS_MRK_NO_POSITION for none */
    int32_t pcmLen;
    int32_t data;
    int32_t value2;
} TtsMrkRecordEx;

/* Every pending record (TtsGetMrkRecords with TTS_MRK_ALL), 3208 bytes. */
typedef struct TtsMrkRecordSet {
    int32_t count;
    TtsMrkRecordEx records[TTS_MRK_SET_RECORDS];
    int32_t reserved; /* set to 0 */
} TtsMrkRecordSet;

/* ---- PCM buffers --------------------------------------------------------- */

/* A buffer of TtsGenPcmBufEx, handed over as lParam of TTS_MSG_PCM_BUFFER
 * (32 bytes). The record lives only for the delivery; the two blocks (moveable
 * memory, unlocked) belong to the application from then on. */
typedef struct TtsPcmBufInfo {
    int32_t instance;
    int32_t sequence;    /* 1 first buffer or a new text unit, 2 otherwise */
    int32_t format;
    int32_t bytes;       /* PCM bytes in the PCM block */
    int32_t pcmBlock;    /* capacity + 100 bytes */
    int32_t markerCount;
    int32_t markerBlock; /* markerCount TtsMrkRecordEx records; 0 when there are none */
    int32_t textLength;  /* the text length of the buffer's first marker record */
} TtsPcmBufInfo;

/* ---- TtsConvString --------------------------------------------------------- */

#define TTS_CONV_TO_ENGINE (-888)  /* UTF-16 to the engine's 8-bit code */
#define TTS_CONV_TO_UTF16 (-999)   /* engine code to UTF-16 */
#define TTS_CONV_IPA_TO_HTP (-666)
#define TTS_CONV_HTP_TO_IPA (-777)
#define TTS_CONV_HT_TO_HTP (-444)
#define TTS_CONV_NOTHING (-555)

/* The position list a conversion fills: a caller-owned chain of nodes. */
typedef struct TtsSegNode {
    int32_t position;
    int32_t width;
    struct TtsSegNode* next;
} TtsSegNode;

typedef struct TtsSegList {
    TtsSegNode* first;
    TtsSegNode* end; /* the node two places after the last one used */
    int32_t reserved; /* left alone */
    int32_t count;
} TtsSegList;

/* One field of a request: a buffer or a number, by mode. */
typedef union TtsConvField {
    void* ptr;
    int32_t value;
} TtsConvField;

/* The request of TtsConvString; the use of each field depends on the mode:
 *  -888: 0 UTF-16 text, 1 its length in characters, 2 engine-code buffer
 *        (out), 3 result length in bytes (out), 4 TtsSegList (out)
 *  -999: 0 UTF-16 buffer (out), 1 its capacity in characters (in) and the
 *        result length (out), 2 engine-code text, 3 its length, 4 TtsSegList
 *  -666: 0 IPA code points (TtsChar16), 1 HTP buffer (out), 5 IPA count
 *        (at most 2048), 6 HTP length (out)
 *  -777: 0 IPA buffer (out), 1 HTP text, 5 IPA count (out), 6 HTP length
 *        (at most 2048)
 *  -444: 0..4 the arguments of TtsConvHT2HTP after the instance */
typedef struct TtsConvRequest {
    TtsConvField field[7];
} TtsConvRequest;

/* ---- the functions ------------------------------------------------------ */

#define VCTTS_API __attribute__((visibility("default")))

/* lifecycle */
VCTTS_API int32_t TtsInitialize(int32_t* instance, int32_t clientValue, TtsSysInfo* info);
VCTTS_API int32_t TtsUninitialize(int32_t instance);
VCTTS_API int32_t TtsGetInstanceStatus(int32_t instance); /* 1 idle, 0 busy */
VCTTS_API int32_t TtsGetChannelStatus(int32_t instance, int32_t channel);

/* information (TtsGetIdentity and TtsInitGetSysInfo take no instance;
 * TtsGetVoiceUuid and TtsGetVoiceInfoEx take an engine index 1..count) */
VCTTS_API int32_t TtsGetIdentity(char (*identity)[TTS_IDENTITY_TEXT]);
VCTTS_API int32_t TtsInitGetSysInfo(TtsSysInfo* info);
VCTTS_API int32_t TtsGetSysInfo(int32_t instance, TtsSysInfo* info);
VCTTS_API int32_t TtsGetAppInfo(int32_t instance, TtsAppInfo* info);
VCTTS_API int32_t TtsGetEngineInfo(int32_t instance, int32_t engine, TtsEngineInfo* info);
VCTTS_API int32_t TtsGetCurrentEngineInfo(int32_t instance, TtsEngineInfo* info);
VCTTS_API int32_t TtsGetVoiceInfo(int32_t instance, TtsVoiceInfo* info);
VCTTS_API int32_t TtsGetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info);
VCTTS_API int32_t TtsGetCurrentVoiceInfo(int32_t instance, TtsVoiceEntry* voice);
VCTTS_API int32_t TtsGetCurrentVoiceUuid(int32_t instance, char* uuid /* 256 */);
VCTTS_API int32_t TtsGetVoiceUuid(int32_t engine, int32_t voice, const char* language, char* uuid /* 256 */);
VCTTS_API int32_t TtsGetCtxModeInfoEx(int32_t instance, int32_t engine, TtsCtxModeInfo* info);
VCTTS_API int32_t TtsGetCurrentCtxModeInfo(int32_t instance, TtsCtxModeEntry* entry);
VCTTS_API int32_t TtsGetLastErrMsg(int32_t instance, TtsErrInfo* info);
VCTTS_API int32_t TtsGetAboutText(int32_t instance, char* text /* 300 */);
VCTTS_API int32_t TtsGetVisual(int32_t instance, int16_t frame, void* visual /* int16[8] */);

/* selection and settings */
VCTTS_API int32_t TtsSelectEngine(int32_t instance, int32_t engine, int32_t flag);
VCTTS_API int32_t TtsSelectVoice(int32_t instance, int32_t voice);
VCTTS_API int32_t TtsSelectCtxModeEx(int32_t instance, int32_t context);
VCTTS_API int32_t TtsSetFreq(int32_t instance, int32_t frequency); /* 7, 8, 10, 11, 22 */
VCTTS_API int32_t TtsGetFreq(int32_t instance, int32_t* frequency);
VCTTS_API int32_t TtsSetSpeechMode(int32_t instance, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                                   int32_t pitch, int32_t silence, int32_t readMode);
VCTTS_API int32_t TtsGetSpeechMode(int32_t instance, int32_t* volume, int32_t* speaker, int32_t* speed,
                                   int32_t* pitch, int32_t* silence, int32_t* readMode);
VCTTS_API int32_t TtsSetVoiceMode(int32_t instance, TtsVoiceMode* mode);
VCTTS_API int32_t TtsGetVoiceMode(int32_t instance, TtsVoiceMode* mode);
VCTTS_API int32_t TtsSetSystemMode(int32_t instance, int32_t flags); /* 512 asynchronous, 8 interruptible */
VCTTS_API int32_t TtsSetCmdSymbol(int32_t instance, int32_t symbol);
VCTTS_API int32_t TtsEnableNotify(int32_t instance, int32_t eventMask, int32_t window);
VCTTS_API int32_t TtsSetCallback(int32_t instance, int32_t eventMask, TtsCallbackProc callback);

/* speaking
 * UTF-16 text (text mode 2): `length` counts bytes. Zero characters at the
 * end of the text are its terminator and are not spoken; a zero character
 * inside the text reads as a space (a word separator), so the text after it
 * is spoken too. The same holds in local and in network mode. */
VCTTS_API int32_t TtsSpeakText(int32_t instance, int32_t channel, const void* text, int32_t length,
                               int32_t textMode, void* reserved);
VCTTS_API int32_t TtsSpeakTextEx(int32_t instance, int32_t channel, const void* text, int32_t length,
                                 int32_t textMode, int32_t filterMode, int32_t identifyLanguage);
VCTTS_API int32_t TtsSpeakPhonString(int32_t instance, int32_t channel, int32_t mode, int32_t length,
                                     const char* text);
VCTTS_API int32_t TtsAppendText(int32_t instance, const void* text, int32_t length);
VCTTS_API int32_t TtsStopSpeech(int32_t instance, int32_t flag);
VCTTS_API int32_t TtsStopSpeechEx(int32_t instance, int32_t flag, int32_t kind, int32_t count);
VCTTS_API int32_t TtsPauseSpeech(int32_t instance, int32_t flag);
VCTTS_API int32_t TtsPauseSpeechEx(int32_t instance, int32_t value, int32_t kind, int32_t count);
VCTTS_API int32_t TtsResumeSpeech(int32_t instance, int32_t flag);
VCTTS_API int32_t TtsResumeSpeechEx(int32_t instance, int32_t flag, int32_t type, int32_t kind, int32_t count);

/* PCM to buffers and files */
VCTTS_API int32_t TtsGenPcmBuf(int32_t instance, const void* text, int32_t length, int32_t format, int32_t textMode,
                               int32_t capacity, void* pcm, int32_t* bytes, int32_t* lastChunk);
VCTTS_API int32_t TtsGenNextPcmBuf(int32_t instance, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                                   int32_t* textFlag);
VCTTS_API int32_t TtsGenPcmBufEx(int32_t instance, const void* text, int32_t length, int32_t format,
                                 int32_t textMode, int32_t capacity, int32_t delivery, int32_t* flag);
VCTTS_API int32_t TtsGenPcmFile(int32_t instance, const char* text, int32_t length, const char* path,
                                int32_t format, int32_t textMode, int32_t byteSwap, int32_t* flag);

/* text, phonetic and marker services */
VCTTS_API int32_t TtsGenPhonString(int32_t instance, const void* text, int32_t length, int32_t flags, void* out,
                                   int32_t kind, int32_t* size);
VCTTS_API int32_t TtsGetMrkRecords(int32_t instance, void* block, int32_t* count, int32_t* pcmPosition);
VCTTS_API int32_t TtsConvString(int32_t instance, TtsConvRequest* request, int32_t mode);
VCTTS_API int32_t TtsGetLanguage(int32_t instance, const void* text, int32_t kind, int32_t length, int16_t codeFlag,
                                 char* language /* 40 */);
VCTTS_API int32_t TtsGetIPASymbol(int32_t instance, int32_t* summary /* 6 */,
                                  int16_t (*codes)[TTS_IPA_CODES_PER_SYMBOL] /* 100 rows */,
                                  char (*texts)[TTS_IPA_DESCRIPTION] /* 100 rows */);
VCTTS_API int32_t TtsConvHTP2IPA(int32_t instance, const char* htp, TtsChar16* ipa, int32_t htpLength,
                                 int32_t* ipaCount);
VCTTS_API int32_t TtsConvIPA2HTP(int32_t instance, const TtsChar16* ipa, char* htp, int32_t ipaCount,
                                 int32_t* htpLength);
VCTTS_API int32_t TtsConvHT2HTP(int32_t instance, const char* oldCode, int32_t* length, char* htp,
                                int32_t* htpLength, int32_t flags);

/* user dictionaries and rule tables */
VCTTS_API int32_t TtsLoadUsrDict(int32_t instance, int32_t* dict, const char* path);
VCTTS_API int32_t TtsSaveUsrDict(int32_t instance, int32_t dict, const char* path);
VCTTS_API int32_t TtsGenUsrDict(int32_t instance, const char* source, int32_t flag, const char* target);
VCTTS_API int32_t TtsUnloadUsrDict(int32_t instance, int32_t dict);
VCTTS_API int32_t TtsUnloadAllUsrDict(int32_t instance);
VCTTS_API int32_t TtsEnableUsrDict(int32_t instance, int32_t dict, int32_t enable);
VCTTS_API int32_t TtsGetUsrDictInfo(int32_t instance, int32_t dict, TtsUsrDictInfo* info);
VCTTS_API int32_t TtsGetUsrDictList(int32_t instance, TtsUsrDictList* list);
VCTTS_API int32_t TtsAddUsrDictEntry(int32_t instance, int32_t dict, const char* word, const char* transcription);
VCTTS_API int32_t TtsDeleteUsrDictEntry(int32_t instance, int32_t dict, int32_t index, const char* word);
VCTTS_API int32_t TtsUpdateUsrDictEntry(int32_t instance, int32_t dict, int32_t index, const char* word,
                                        const char* transcription);
VCTTS_API int32_t TtsGetUsrDictEntry(int32_t instance, int32_t dict, int32_t index, char* word /* 41 */,
                                     char* transcription /* 1025 */);
VCTTS_API int32_t TtsLoadRuleTable(int32_t instance, int32_t* table, const char* path);
VCTTS_API int32_t TtsUnloadRuleTable(int32_t instance, int32_t table);
VCTTS_API int32_t TtsUnloadAllRuleTables(int32_t instance);

/* not supported: they return TTS_ERR_NOT_SUPPORTED */
VCTTS_API int32_t TtsGetMrkMode(int32_t instance, int32_t a);
VCTTS_API int32_t TtsSetMrkMode(int32_t instance, int32_t a);
VCTTS_API int32_t TtsSelectCtxMode(int32_t instance, int32_t a, int32_t b);
VCTTS_API int32_t TtsSetSpeedUpMode(int32_t instance, int32_t a, int32_t b);
VCTTS_API int32_t TtsGetCtxData(int32_t instance, int32_t a, int32_t b, int32_t c);
VCTTS_API int32_t TtsGetCtxModeInfo(int32_t instance, int32_t a);
VCTTS_API int32_t TtsEnableCtxMode(int32_t instance, int32_t a, int32_t b);
VCTTS_API int32_t TtsDisableCtxMode(int32_t instance, int32_t a, int32_t b);

/* Moveable memory blocks that the library hands out (marker blocks, PCM
 * buffers): lock for the address, unlock, and free them here. */
VCTTS_API int32_t VcGlobalAlloc(uint32_t bytes);
VCTTS_API void* VcGlobalLock(int32_t handle);
VCTTS_API int32_t VcGlobalUnlock(int32_t handle);    /* locks left, or -1 */
VCTTS_API int32_t VcGlobalFree(int32_t handle);      /* 1 freed, 0 refused */
VCTTS_API uint32_t VcGlobalSize(int32_t handle);

/* Hidden message windows of this process, to receive the notification
 * messages: a window belongs to the thread that creates it, and a message
 * sent from another thread is handled when that thread peeks, gets or
 * dispatches (or waits in a synchronous speak call). Handles are positive. */
typedef intptr_t (*VcWindowProc)(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
typedef struct VcMsg {
    int32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} VcMsg;
#define VC_WM_CREATE 0x0001  /* first message of a window; lParam: VcCreateWindow's param */
#define VC_WM_DESTROY 0x0002
/* 0 when the procedure is null or its VC_WM_CREATE answered -1. */
VCTTS_API int32_t VcCreateWindow(VcWindowProc proc, intptr_t param);
VCTTS_API int32_t VcDestroyWindow(int32_t window);  /* 1, or 0 when not the owner's window */
/* Handles sends to the calling thread's windows, then takes (remove 1) or
 * looks at its oldest posted message for window (0: any): 1, or 0 for none. */
VCTTS_API int32_t VcPeekMessage(VcMsg* msg, int32_t window, int32_t remove);
/* As VcPeekMessage with remove, waiting up to timeoutMs (-1: no limit). */
VCTTS_API int32_t VcGetMessage(VcMsg* msg, int32_t window, int32_t timeoutMs);
VCTTS_API intptr_t VcDispatchMessage(const VcMsg* msg);
VCTTS_API int32_t VcPostMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* The procedure's answer, or 0 when the window is gone before handling it. */
VCTTS_API intptr_t VcSendMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

#undef VCTTS_API

/* ---- layouts ---------------------------------------------------------- */

VCTTS_ASSERT(sizeof(TtsSysEngineRow) == 96, "TtsSysEngineRow");
VCTTS_ASSERT(offsetof(TtsSysEngineRow, modulePath) == 4, "TtsSysEngineRow");
VCTTS_ASSERT(offsetof(TtsSysEngineRow, language) == 44, "TtsSysEngineRow");
VCTTS_ASSERT(offsetof(TtsSysEngineRow, version) == 84, "TtsSysEngineRow");
VCTTS_ASSERT(sizeof(TtsSysInfo) == 2492, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, version) == 40, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, fixed) == 52, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, maxInstances) == 72, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, instanceCount) == 76, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, engineCount) == 80, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, reserved1) == 84, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, reserved2) == 88, "TtsSysInfo");
VCTTS_ASSERT(offsetof(TtsSysInfo, engines) == 92, "TtsSysInfo");

VCTTS_ASSERT(sizeof(TtsAppInfo) == 52, "TtsAppInfo");
VCTTS_ASSERT(offsetof(TtsAppInfo, systemMode) == 16, "TtsAppInfo");
VCTTS_ASSERT(offsetof(TtsAppInfo, speechMode) == 20, "TtsAppInfo");
VCTTS_ASSERT(offsetof(TtsAppInfo, frequency) == 44, "TtsAppInfo");
VCTTS_ASSERT(offsetof(TtsAppInfo, zero) == 48, "TtsAppInfo");

VCTTS_ASSERT(sizeof(TtsErrInfo) == 120, "TtsErrInfo");
VCTTS_ASSERT(offsetof(TtsErrInfo, message) == 4, "TtsErrInfo");
VCTTS_ASSERT(offsetof(TtsErrInfo, module) == 84, "TtsErrInfo");
VCTTS_ASSERT(offsetof(TtsErrInfo, severity) == 116, "TtsErrInfo");

VCTTS_ASSERT(sizeof(TtsNotifyTable) == 164, "TtsNotifyTable");
VCTTS_ASSERT(offsetof(TtsNotifyTable, value) == 80, "TtsNotifyTable");
VCTTS_ASSERT(offsetof(TtsNotifyTable, markerMask) == 160, "TtsNotifyTable");

VCTTS_ASSERT(sizeof(TtsEngineInfo) == 224, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, version) == 40, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, engineIndex) == 52, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, language) == 56, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, variant) == 96, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, country) == 136, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, one) == 176, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, currentVoice) == 180, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, text1) == 184, "TtsEngineInfo");
VCTTS_ASSERT(offsetof(TtsEngineInfo, text2) == 204, "TtsEngineInfo");

VCTTS_ASSERT(sizeof(TtsVoiceEntry) == 72, "TtsVoiceEntry");
VCTTS_ASSERT(offsetof(TtsVoiceEntry, gender) == 4, "TtsVoiceEntry");
VCTTS_ASSERT(offsetof(TtsVoiceEntry, age) == 8, "TtsVoiceEntry");
VCTTS_ASSERT(offsetof(TtsVoiceEntry, name) == 12, "TtsVoiceEntry");
VCTTS_ASSERT(offsetof(TtsVoiceEntry, version) == 52, "TtsVoiceEntry");
VCTTS_ASSERT(sizeof(TtsVoiceInfo) == 1484, "TtsVoiceInfo");
VCTTS_ASSERT(offsetof(TtsVoiceInfo, count) == 40, "TtsVoiceInfo");
VCTTS_ASSERT(offsetof(TtsVoiceInfo, voices) == 44, "TtsVoiceInfo");

VCTTS_ASSERT(sizeof(TtsCtxModeEntry) == 160, "TtsCtxModeEntry");
VCTTS_ASSERT(offsetof(TtsCtxModeEntry, text1) == 4, "TtsCtxModeEntry");
VCTTS_ASSERT(offsetof(TtsCtxModeEntry, text2) == 20, "TtsCtxModeEntry");
VCTTS_ASSERT(offsetof(TtsCtxModeEntry, text3) == 40, "TtsCtxModeEntry");
VCTTS_ASSERT(offsetof(TtsCtxModeEntry, text4) == 120, "TtsCtxModeEntry");
VCTTS_ASSERT(sizeof(TtsCtxModeInfo) == 5164, "TtsCtxModeInfo");
VCTTS_ASSERT(offsetof(TtsCtxModeInfo, count) == 40, "TtsCtxModeInfo");
VCTTS_ASSERT(offsetof(TtsCtxModeInfo, contexts) == 44, "TtsCtxModeInfo");

VCTTS_ASSERT(sizeof(TtsVoiceMode) == 24, "TtsVoiceMode");
VCTTS_ASSERT(offsetof(TtsVoiceMode, variant) == 20, "TtsVoiceMode");

VCTTS_ASSERT(sizeof(TtsUsrDictInfo) == 416, "TtsUsrDictInfo");
VCTTS_ASSERT(offsetof(TtsUsrDictInfo, dataType) == 120, "TtsUsrDictInfo");
VCTTS_ASSERT(offsetof(TtsUsrDictInfo, description) == 136, "TtsUsrDictInfo");
VCTTS_ASSERT(offsetof(TtsUsrDictInfo, date) == 392, "TtsUsrDictInfo");
VCTTS_ASSERT(offsetof(TtsUsrDictInfo, entryCount) == 412, "TtsUsrDictInfo");
VCTTS_ASSERT(sizeof(TtsUsrDictList) == 4292, "TtsUsrDictList");
VCTTS_ASSERT(offsetof(TtsUsrDictList, ids) == 4, "TtsUsrDictList");
VCTTS_ASSERT(offsetof(TtsUsrDictList, fileNames) == 68, "TtsUsrDictList");
VCTTS_ASSERT(offsetof(TtsUsrDictList, statuses) == 4228, "TtsUsrDictList");

VCTTS_ASSERT(sizeof(TtsSegMap) == 404, "TtsSegMap");
VCTTS_ASSERT(offsetof(TtsSegMap, width) == 200, "TtsSegMap");
VCTTS_ASSERT(offsetof(TtsSegMap, count) == 400, "TtsSegMap");
VCTTS_ASSERT(sizeof(TtsMrkRecordEx) == 32, "TtsMrkRecordEx");
VCTTS_ASSERT(sizeof(TtsMrkRecordSet) == 3208, "TtsMrkRecordSet");
VCTTS_ASSERT(offsetof(TtsMrkRecordSet, reserved) == 3204, "TtsMrkRecordSet");
VCTTS_ASSERT(sizeof(TtsPcmBufInfo) == 32, "TtsPcmBufInfo");

#undef VCTTS_ASSERT

#ifdef __cplusplus
}
#endif

#endif
