/* The speech kit's application interface: the records an application hands
 * to the speech manager library and gets back. Plain C layouts, little-endian,
 * no padding beyond what each record names; every size and offset is fixed
 * because the server sends the same records field by field. */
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

/* How the voice speaks (24 bytes). */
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

#undef VCTTS_ASSERT

#ifdef __cplusplus
}
#endif

#endif
