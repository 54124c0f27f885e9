/* The records, result codes and message numbers that the speech kit's
 * application interface, its server and its engines share. Plain C layouts,
 * little-endian, no padding beyond what each record names; every size and
 * offset is fixed because the server sends the same records field by field.
 * Applications get this header through vctts.h. */
#ifndef VCRECORDS_H
#define VCRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VCREC_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
#define VCREC_ASSERT(cond, what) _Static_assert(cond, what)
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
#define TTS_ERR_NOT_TRANSCRIBED (-23)   /* a sentence the engine could not transcribe was not spoken;
                                           the rest of the text was */
#define TTS_ERR_BAD_INSTANCE (-27)
#define TTS_ERR_BAD_ENGINE (-28)
#define TTS_ERR_NOT_IN_STATUS (-29)     /* not allowed in the instance's status */
#define TTS_ERR_NO_ENGINE (-31)
#define TTS_ERR_INTERNAL (-32)          /* also: 63 instances are open machine-wide */
#define TTS_ERR_DEVICE_BUSY (-33)
#define TTS_ERR_BAD_ENTRY (-34)
#define TTS_ERR_TOO_LONG (-35)
#define TTS_ERR_ENTRY_EXISTS (-37)
#define TTS_ERR_FILE_TOO_LARGE (-38)  /* a file too large to send to the server, or one it has
                                         no room for now among its clients' files */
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

/* ---- layouts ---------------------------------------------------------- */

VCREC_ASSERT(sizeof(TtsSysEngineRow) == 96, "TtsSysEngineRow");
VCREC_ASSERT(offsetof(TtsSysEngineRow, modulePath) == 4, "TtsSysEngineRow");
VCREC_ASSERT(offsetof(TtsSysEngineRow, language) == 44, "TtsSysEngineRow");
VCREC_ASSERT(offsetof(TtsSysEngineRow, version) == 84, "TtsSysEngineRow");
VCREC_ASSERT(sizeof(TtsSysInfo) == 2492, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, version) == 40, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, fixed) == 52, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, maxInstances) == 72, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, instanceCount) == 76, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, engineCount) == 80, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, reserved1) == 84, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, reserved2) == 88, "TtsSysInfo");
VCREC_ASSERT(offsetof(TtsSysInfo, engines) == 92, "TtsSysInfo");

VCREC_ASSERT(sizeof(TtsAppInfo) == 52, "TtsAppInfo");
VCREC_ASSERT(offsetof(TtsAppInfo, systemMode) == 16, "TtsAppInfo");
VCREC_ASSERT(offsetof(TtsAppInfo, speechMode) == 20, "TtsAppInfo");
VCREC_ASSERT(offsetof(TtsAppInfo, frequency) == 44, "TtsAppInfo");
VCREC_ASSERT(offsetof(TtsAppInfo, zero) == 48, "TtsAppInfo");

VCREC_ASSERT(sizeof(TtsErrInfo) == 120, "TtsErrInfo");
VCREC_ASSERT(offsetof(TtsErrInfo, message) == 4, "TtsErrInfo");
VCREC_ASSERT(offsetof(TtsErrInfo, module) == 84, "TtsErrInfo");
VCREC_ASSERT(offsetof(TtsErrInfo, severity) == 116, "TtsErrInfo");

VCREC_ASSERT(sizeof(TtsNotifyTable) == 164, "TtsNotifyTable");
VCREC_ASSERT(offsetof(TtsNotifyTable, value) == 80, "TtsNotifyTable");
VCREC_ASSERT(offsetof(TtsNotifyTable, markerMask) == 160, "TtsNotifyTable");

VCREC_ASSERT(sizeof(TtsEngineInfo) == 224, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, version) == 40, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, engineIndex) == 52, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, language) == 56, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, variant) == 96, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, country) == 136, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, one) == 176, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, currentVoice) == 180, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, text1) == 184, "TtsEngineInfo");
VCREC_ASSERT(offsetof(TtsEngineInfo, text2) == 204, "TtsEngineInfo");

VCREC_ASSERT(sizeof(TtsVoiceEntry) == 72, "TtsVoiceEntry");
VCREC_ASSERT(offsetof(TtsVoiceEntry, gender) == 4, "TtsVoiceEntry");
VCREC_ASSERT(offsetof(TtsVoiceEntry, age) == 8, "TtsVoiceEntry");
VCREC_ASSERT(offsetof(TtsVoiceEntry, name) == 12, "TtsVoiceEntry");
VCREC_ASSERT(offsetof(TtsVoiceEntry, version) == 52, "TtsVoiceEntry");
VCREC_ASSERT(sizeof(TtsVoiceInfo) == 1484, "TtsVoiceInfo");
VCREC_ASSERT(offsetof(TtsVoiceInfo, count) == 40, "TtsVoiceInfo");
VCREC_ASSERT(offsetof(TtsVoiceInfo, voices) == 44, "TtsVoiceInfo");

VCREC_ASSERT(sizeof(TtsCtxModeEntry) == 160, "TtsCtxModeEntry");
VCREC_ASSERT(offsetof(TtsCtxModeEntry, text1) == 4, "TtsCtxModeEntry");
VCREC_ASSERT(offsetof(TtsCtxModeEntry, text2) == 20, "TtsCtxModeEntry");
VCREC_ASSERT(offsetof(TtsCtxModeEntry, text3) == 40, "TtsCtxModeEntry");
VCREC_ASSERT(offsetof(TtsCtxModeEntry, text4) == 120, "TtsCtxModeEntry");
VCREC_ASSERT(sizeof(TtsCtxModeInfo) == 5164, "TtsCtxModeInfo");
VCREC_ASSERT(offsetof(TtsCtxModeInfo, count) == 40, "TtsCtxModeInfo");
VCREC_ASSERT(offsetof(TtsCtxModeInfo, contexts) == 44, "TtsCtxModeInfo");

VCREC_ASSERT(sizeof(TtsVoiceMode) == 24, "TtsVoiceMode");
VCREC_ASSERT(offsetof(TtsVoiceMode, variant) == 20, "TtsVoiceMode");

VCREC_ASSERT(sizeof(TtsUsrDictInfo) == 416, "TtsUsrDictInfo");
VCREC_ASSERT(offsetof(TtsUsrDictInfo, dataType) == 120, "TtsUsrDictInfo");
VCREC_ASSERT(offsetof(TtsUsrDictInfo, description) == 136, "TtsUsrDictInfo");
VCREC_ASSERT(offsetof(TtsUsrDictInfo, date) == 392, "TtsUsrDictInfo");
VCREC_ASSERT(offsetof(TtsUsrDictInfo, entryCount) == 412, "TtsUsrDictInfo");
VCREC_ASSERT(sizeof(TtsUsrDictList) == 4292, "TtsUsrDictList");
VCREC_ASSERT(offsetof(TtsUsrDictList, ids) == 4, "TtsUsrDictList");
VCREC_ASSERT(offsetof(TtsUsrDictList, fileNames) == 68, "TtsUsrDictList");
VCREC_ASSERT(offsetof(TtsUsrDictList, statuses) == 4228, "TtsUsrDictList");

VCREC_ASSERT(sizeof(TtsSegMap) == 404, "TtsSegMap");
VCREC_ASSERT(offsetof(TtsSegMap, width) == 200, "TtsSegMap");
VCREC_ASSERT(offsetof(TtsSegMap, count) == 400, "TtsSegMap");
VCREC_ASSERT(sizeof(TtsMrkRecordEx) == 32, "TtsMrkRecordEx");
VCREC_ASSERT(sizeof(TtsMrkRecordSet) == 3208, "TtsMrkRecordSet");
VCREC_ASSERT(offsetof(TtsMrkRecordSet, reserved) == 3204, "TtsMrkRecordSet");
VCREC_ASSERT(sizeof(TtsPcmBufInfo) == 32, "TtsPcmBufInfo");

#undef VCREC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
