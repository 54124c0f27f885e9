/* The speech kit's application interface: the functions of the speech
 * manager library libVCMGR10 (link with -lVCMGR10). Their result codes, the
 * notification messages and the records an application hands to the library
 * and gets back are in vcrecords.h, which this header includes.
 *
 * Every function returns 0 (or a positive value where it says so) on success
 * and a negative TTS_ERR_ code on failure. Call TtsInitialize first: it starts
 * the speech server when none runs and opens a speech instance, whose handle
 * the other functions take first. */
#ifndef VCTTS_H
#define VCTTS_H

#include <stddef.h>
#include <stdint.h>

#include "vcrecords.h"

/* Results the functions return besides those of vcrecords.h. */
#ifndef TTS_ERR_NOT_FOUND
#define TTS_ERR_NOT_FOUND (-1)           /* a file named (a user dictionary) does not exist */
#define TTS_ERR_USRDICT_LOAD (-18)       /* a user dictionary not loaded: the same file twice, or a 17th */
#define TTS_ERR_BAD_USRDICT_FORMAT (-24) /* the file is no compiled user dictionary */
#define TTS_ERR_INSTANCE_CREATE (-25)    /* the engine could not make its instance (a module is missing) */
#define TTS_ERR_USRDICT_FULL (-36)       /* a user dictionary holds the most entries it can */
#define TTS_ERR_RULE_TABLE (-44)         /* a rule table cannot be loaded */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- values the functions take ------------------------------------------ */

/* Text modes (textMode): how `text` and `length` are read. */
#define TTS_TEXT_ENGINE 0  /* the engine's 8-bit code (Windows-1252); length in bytes */
#define TTS_TEXT_ENGINE1 1 /* the same */
#define TTS_TEXT_UTF16 2   /* UTF-16 in the machine's order; length in bytes */

/* Sample formats of TtsGenPcmBuf, TtsGenNextPcmBuf and TtsGenPcmBufEx. */
#define TTS_PCM_LINEAR16 0  /* 16-bit signed, low byte first: 2 bytes a sample */
#define TTS_PCM_MULAW 1     /* G.711 mu-law: 1 byte a sample */
#define TTS_PCM_ALAW 2      /* G.711 A-law: 1 byte a sample */
#define TTS_PCM_UNSIGNED8 3 /* 8-bit unsigned, silence 127: 1 byte a sample */
#define TTS_PCM_LINEAR16_4 4
#define TTS_PCM_UNSIGNED8_5 5

/* File formats of TtsGenPcmFile (5 is refused with TTS_ERR_BAD_FORMAT). */
#define TTS_FILE_RAW16 0  /* raw 16-bit samples */
#define TTS_FILE_MULAW 1  /* raw mu-law codes */
#define TTS_FILE_ALAW 2   /* raw A-law codes */
#define TTS_FILE_WAV8 3   /* WAV, 8-bit unsigned */
#define TTS_FILE_WAV16 4  /* WAV, 16-bit */

/* TtsGenPcmFile's byteSwap: samples low byte first (0) or high byte first (1). */
#define TTS_SWAP_NONE 0
#define TTS_SWAP_BYTES 1

/* Frequency codes of TtsSetFreq and TtsGetFreq: samples per second. */
#define TTS_FREQ_7200 7
#define TTS_FREQ_8000 8
#define TTS_FREQ_10000 10
#define TTS_FREQ_11025 11 /* the voices' own rate */
#define TTS_FREQ_22050 22

/* TtsSetSystemMode flags. */
#define TTS_MODE_INTERRUPTIBLE 8
#define TTS_MODE_ASYNCHRONOUS 512

/* Event-mask bits of TtsEnableNotify and TtsSetCallback, by the message
 * each lets through (TTS_MSG_SILENCE has none: it is never masked out). */
#define TTS_EVENT_MESSAGE 0x0001      /* TTS_MSG_MESSAGE */
#define TTS_EVENT_TEXT_END 0x0002     /* TTS_MSG_TEXT_END */
#define TTS_EVENT_SPEAK_END 0x0004    /* TTS_MSG_SPEAK_END */
#define TTS_EVENT_BOOKMARK 0x0008     /* TTS_MSG_BOOKMARK */
#define TTS_EVENT_WORD 0x0010         /* TTS_MSG_WORD */
#define TTS_EVENT_PHONEME 0x0020      /* TTS_MSG_PHONEME */
#define TTS_EVENT_PCM_BUFFER 0x0040   /* TTS_MSG_PCM_BUFFER */
#define TTS_EVENT_PAUSED 0x0080       /* TTS_MSG_PAUSED */
#define TTS_EVENT_STOPPED 0x0100      /* TTS_MSG_STOPPED */
#define TTS_EVENT_FIRST_BUFFER 0x0200 /* TTS_MSG_FIRST_BUFFER */
#define TTS_EVENT_RESUMED 0x0400      /* TTS_MSG_RESUMED */
#define TTS_EVENT_JUMP_RESUMED 0x0800 /* TTS_MSG_JUMP_RESUMED */
#define TTS_EVENT_FILE 0x1000         /* TTS_MSG_FILE */

/* ---- the functions ------------------------------------------------------ */

#define VCTTS_API __attribute__((visibility("default")))

/* Errors any call on an instance may give, besides those named at it:
 * TTS_ERR_NO_SERVER (this process has no instance open, or the server went),
 * TTS_ERR_BAD_ARGUMENT (a null pointer), TTS_ERR_BAD_INSTANCE (a handle not
 * open), TTS_ERR_NOT_IN_STATUS or TTS_ERR_NOT_NOW (the instance is busy, e.g.
 * speaking). Buffers are the caller's unless a function says it hands out a
 * handle; fixed sizes are given as comments after the parameter. */

/* ---- lifecycle */
/* Connects to the local speech server (started if none runs) and opens an
 * instance: *instance gets its handle, *info the installed engines
 * (info->engineCount rows of info->engines, with the index TtsSelectEngine
 * takes and the language name). TTS_ERR_NO_SERVER when no server can be
 * reached or started; the library then writes why in a line on standard
 * error. */
VCTTS_API int32_t TtsInitialize(int32_t* instance, int32_t clientValue, TtsSysInfo* info);
/* Stops the instance's speech and closes it; the server ends by itself once
 * no instance is left. TTS_ERR_NOT_INITIALIZED when none is open. */
VCTTS_API int32_t TtsUninitialize(int32_t instance);
/* 1 idle, 0 busy, negative on failure (-1 when not connected). */
VCTTS_API int32_t TtsGetInstanceStatus(int32_t instance);
/* Returns 1 for every channel: the kit keeps no channel state. */
VCTTS_API int32_t TtsGetChannelStatus(int32_t instance, int32_t channel);

/* ---- information: each fills the caller's record and returns 0 */
/* The kit's identity texts; needs no server. */
VCTTS_API int32_t TtsGetIdentity(char (*identity)[TTS_IDENTITY_TEXT]);
/* The installed engines, without an instance (a connection must exist). */
VCTTS_API int32_t TtsInitGetSysInfo(TtsSysInfo* info);
/* The installed engines, as TtsInitialize gave them. */
VCTTS_API int32_t TtsGetSysInfo(int32_t instance, TtsSysInfo* info);
/* The instance's record: its id, engine, dictionaries, modes, frequency. */
VCTTS_API int32_t TtsGetAppInfo(int32_t instance, TtsAppInfo* info);
/* One engine by index 1..engineCount; TTS_ERR_BAD_ENGINE outside. */
VCTTS_API int32_t TtsGetEngineInfo(int32_t instance, int32_t engine, TtsEngineInfo* info);
/* The selected engine; engineIndex 0 when none is selected. */
VCTTS_API int32_t TtsGetCurrentEngineInfo(int32_t instance, TtsEngineInfo* info);
/* The voices of the selected engine (name, gender, age). Each language has
 * one female voice. */
VCTTS_API int32_t TtsGetVoiceInfo(int32_t instance, TtsVoiceInfo* info);
/* The voices of engine 1..count, without an instance. */
VCTTS_API int32_t TtsGetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info);
/* The selected voice; the record is filled also on failure. */
VCTTS_API int32_t TtsGetCurrentVoiceInfo(int32_t instance, TtsVoiceEntry* voice);
/* The selected voice's identifier text. */
VCTTS_API int32_t TtsGetCurrentVoiceUuid(int32_t instance, char* uuid /* 256 */);
/* The identifier of a voice of engine 1..count for a language name. */
VCTTS_API int32_t TtsGetVoiceUuid(int32_t engine, int32_t voice, const char* language, char* uuid /* 256 */);
/* The text preprocessors (context modes) of an engine. */
VCTTS_API int32_t TtsGetCtxModeInfoEx(int32_t instance, int32_t engine, TtsCtxModeInfo* info);
/* The selected context mode. */
VCTTS_API int32_t TtsGetCurrentCtxModeInfo(int32_t instance, TtsCtxModeEntry* entry);
/* The code, module and text of the instance's last failure. */
VCTTS_API int32_t TtsGetLastErrMsg(int32_t instance, TtsErrInfo* info);
/* The engine's about text. */
VCTTS_API int32_t TtsGetAboutText(int32_t instance, char* text /* 300 */);
/* The eight mouth parameters (0..256) for a frame of the current speech. */
VCTTS_API int32_t TtsGetVisual(int32_t instance, int16_t frame, void* visual /* int16[8] */);

/* ---- selection and settings */
/* Gives the instance the language of an engine (index from TtsSysInfo, flag
 * 1). TTS_ERR_BAD_ENGINE for an unknown index; a language without a voice
 * cannot be selected. */
VCTTS_API int32_t TtsSelectEngine(int32_t instance, int32_t engine, int32_t flag);
/* Selects a voice of the engine by its number (TtsGetVoiceInfo lists them). */
VCTTS_API int32_t TtsSelectVoice(int32_t instance, int32_t voice);
/* Selects a context mode (text preprocessor) of the engine. */
VCTTS_API int32_t TtsSelectCtxModeEx(int32_t instance, int32_t context);
/* Sets the output rate: a TTS_FREQ_ code, else TTS_ERR_BAD_FREQUENCY. */
VCTTS_API int32_t TtsSetFreq(int32_t instance, int32_t frequency);
/* *frequency gets the TTS_FREQ_ code in use. */
VCTTS_API int32_t TtsGetFreq(int32_t instance, int32_t* frequency);
/* Volume 0..9, speaker, speed and pitch 1..9, silence 0..9, readMode 0..3;
 * -1 keeps a value, reset 1 starts from the defaults. TTS_ERR_OUT_OF_RANGE
 * for a value outside (nothing after it is set). */
VCTTS_API int32_t TtsSetSpeechMode(int32_t instance, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                                   int32_t pitch, int32_t silence, int32_t readMode);
/* Fills all six values; every pointer is needed. */
VCTTS_API int32_t TtsGetSpeechMode(int32_t instance, int32_t* volume, int32_t* speaker, int32_t* speed,
                                   int32_t* pitch, int32_t* silence, int32_t* readMode);
/* Sets the voice's settings from the record. */
VCTTS_API int32_t TtsSetVoiceMode(int32_t instance, TtsVoiceMode* mode);
/* Fills the record with the voice's settings. */
VCTTS_API int32_t TtsGetVoiceMode(int32_t instance, TtsVoiceMode* mode);
/* TTS_MODE_ flags: asynchronous speaking, interruptible speech. */
VCTTS_API int32_t TtsSetSystemMode(int32_t instance, int32_t flags);
/* The character that starts in-text commands (below 128, else
 * TTS_ERR_OUT_OF_RANGE). */
VCTTS_API int32_t TtsSetCmdSymbol(int32_t instance, int32_t symbol);
/* The TTS_EVENT_ bits whose TTS_MSG_ messages go to a window of this
 * process (VcCreateWindow). */
VCTTS_API int32_t TtsEnableNotify(int32_t instance, int32_t eventMask, int32_t window);
/* The same for a callback of this process. */
VCTTS_API int32_t TtsSetCallback(int32_t instance, int32_t eventMask, TtsCallbackProc callback);

/* ---- speaking */
/* Speaks `text` (a TTS_TEXT_ mode; `length` in bytes) on an output channel
 * 1..64, returning when it is spoken unless TTS_MODE_ASYNCHRONOUS is set.
 * `reserved` must not be null. Zero characters at the end of the text end
 * it; one inside reads as a blank. TTS_ERR_NO_ENGINE before a select,
 * TTS_ERR_NO_TEXT for an empty text, TTS_ERR_DEVICE_BUSY or a negative
 * device code when no sound device can be opened. */
VCTTS_API int32_t TtsSpeakText(int32_t instance, int32_t channel, const void* text, int32_t length,
                               int32_t textMode, void* reserved);
/* As TtsSpeakText, with filterMode 0 (1 and 2 ask for a text filter, which
 * the kit lacks: TTS_ERR_INTERNAL; others TTS_ERR_OUT_OF_RANGE). The kit has
 * no language identifier: with identifyLanguage the text is spoken in the
 * selected language (engine 1 when none is selected). */
VCTTS_API int32_t TtsSpeakTextEx(int32_t instance, int32_t channel, const void* text, int32_t length,
                                 int32_t textMode, int32_t filterMode, int32_t identifyLanguage);
/* Speaks a phonetic string, at most `length` bytes of it, on a channel
 * 1..64; TTS_ERR_NO_TEXT for a negative length. */
VCTTS_API int32_t TtsSpeakPhonString(int32_t instance, int32_t channel, int32_t mode, int32_t length,
                                     const char* text);
/* Adds text, in the running speech's text mode, to the speech in progress;
 * TTS_ERR_NOT_NOW when nothing is being spoken. At most TTS_APPEND_MAX bytes
 * a call, and at most 8 MiB of text in a speech with what it had: more is
 * refused whole with TTS_ERR_FILE_TOO_LARGE ("Not enough space !") and the
 * speech goes on as it was. */
#define TTS_APPEND_MAX (512 * 1024)
VCTTS_API int32_t TtsAppendText(int32_t instance, const void* text, int32_t length);
/* Stops the instance's speech and returns once it has stopped. */
VCTTS_API int32_t TtsStopSpeech(int32_t instance, int32_t flag);
/* Stops after `count` breaks of a kind (1..3); kind 0 is TtsStopSpeech.
 * TTS_ERR_OUT_OF_RANGE for another kind or a negative count. */
VCTTS_API int32_t TtsStopSpeechEx(int32_t instance, int32_t flag, int32_t kind, int32_t count);
/* Pauses playback; TtsResumeSpeech goes on. */
VCTTS_API int32_t TtsPauseSpeech(int32_t instance, int32_t flag);
/* Pauses after `count` breaks of a kind. */
VCTTS_API int32_t TtsPauseSpeechEx(int32_t instance, int32_t value, int32_t kind, int32_t count);
/* Resumes paused speech. */
VCTTS_API int32_t TtsResumeSpeech(int32_t instance, int32_t flag);
/* Resumes, or jumps by `count` breaks of a kind (1..3); kind 0 is
 * TtsResumeSpeech. */
VCTTS_API int32_t TtsResumeSpeechEx(int32_t instance, int32_t flag, int32_t type, int32_t kind, int32_t count);

/* ---- PCM to buffers and files */
/* Starts the speech of a text and fills `pcm` (capacity in bytes, at least
 * 1000) with its first bytes in a TTS_PCM_ format; *bytes says how many.
 * After each fill TtsGetMrkRecords gives the marker records of it. */
VCTTS_API int32_t TtsGenPcmBuf(int32_t instance, const void* text, int32_t length, int32_t format, int32_t textMode,
                               int32_t capacity, void* pcm, int32_t* bytes, int32_t* lastChunk);
/* Fills `pcm` with the following bytes; TTS_ERR_END_OF_PCM (and *bytes 0)
 * once the speech is over. */
VCTTS_API int32_t TtsGenNextPcmBuf(int32_t instance, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                                   int32_t* textFlag);
/* Runs a whole text and hands each buffer, a TtsPcmBufInfo whose blocks the
 * receiver then owns (VcGlobalFree), to the window (delivery 1) or callback
 * (2) of TTS_EVENT_PCM_BUFFER. */
VCTTS_API int32_t TtsGenPcmBufEx(int32_t instance, const void* text, int32_t length, int32_t format,
                                 int32_t textMode, int32_t capacity, int32_t delivery, int32_t* flag);
/* Writes the whole speech of a text into a file in a TTS_FILE_ format. The
 * file is made beside `path` and put in place when complete: a failure
 * leaves a file that was at `path` as it was. TTS_ERR_NO_FILE for a path
 * that is no regular file or cannot be written, TTS_ERR_BAD_FORMAT for a
 * format or frequency the file cannot take, TTS_ERR_NO_TEXT for a text with
 * nothing to speak. */
VCTTS_API int32_t TtsGenPcmFile(int32_t instance, const char* text, int32_t length, const char* path,
                                int32_t format, int32_t textMode, int32_t byteSwap, int32_t* flag);

/* ---- text, phonetic and marker services */
/* The phonetic transcription of a text in the engine's code into `out`
 * (kind 2 the engine's alphabet); *size is its room on entry, the length on
 * return. A transcription that does not fit gives TTS_ERR_FILE_TOO_LARGE
 * and length 0, never a cut one. */
VCTTS_API int32_t TtsGenPhonString(int32_t instance, const void* text, int32_t length, int32_t flags, void* out,
                                   int32_t kind, int32_t* size);
/* After a TtsGenPcmBuf or TtsGenNextPcmBuf fill: `block` points to an
 * int32_t that receives the handle of a block of *count TtsMrkRecordEx
 * records (VcGlobalLock it, read, VcGlobalUnlock and VcGlobalFree it);
 * *pcmPosition gets the byte position of the fill. Each call hands out the
 * records of the text unit being generated, those of earlier fills of the
 * unit included: keep what you have printed (a word's textPos tells one from
 * another), and skip records whose pcmPos is TTS_MRK_NO_POSITION. With
 * *count TTS_MRK_ALL on entry, `block` is a TtsMrkRecordSet filled in place.
 * A negative result, or a handle of 0, means no records (-1 after
 * TtsGenPcmFile). */
VCTTS_API int32_t TtsGetMrkRecords(int32_t instance, void* block, int32_t* count, int32_t* pcmPosition);
/* Converts text between UTF-16 and the engine's code, or between phonetic
 * notations (a TTS_CONV_ mode; fields as TtsConvRequest says). */
VCTTS_API int32_t TtsConvString(int32_t instance, TtsConvRequest* request, int32_t mode);
/* Fails with TTS_ERR_INTERNAL: the kit has no language identifier. */
VCTTS_API int32_t TtsGetLanguage(int32_t instance, const void* text, int32_t kind, int32_t length, int16_t codeFlag,
                                 char* language /* 40 */);
/* The engine's phonetic symbols: summary counts, IPA code points and texts
 * (symbol, example, transcription) of up to 100 symbols. */
VCTTS_API int32_t TtsGetIPASymbol(int32_t instance, int32_t* summary /* 6 */,
                                  int16_t (*codes)[TTS_IPA_CODES_PER_SYMBOL] /* 100 rows */,
                                  char (*texts)[TTS_IPA_DESCRIPTION] /* 100 rows */);
/* The engine's phonetic text (htpLength bytes) as IPA code points;
 * *ipaCount is their room on entry, their number on return. */
VCTTS_API int32_t TtsConvHTP2IPA(int32_t instance, const char* htp, TtsChar16* ipa, int32_t htpLength,
                                 int32_t* ipaCount);
/* IPA code points back to the engine's phonetic text. */
VCTTS_API int32_t TtsConvIPA2HTP(int32_t instance, const TtsChar16* ipa, char* htp, int32_t ipaCount,
                                 int32_t* htpLength);
/* The older plain notation to the engine's phonetic text. */
VCTTS_API int32_t TtsConvHT2HTP(int32_t instance, const char* oldCode, int32_t* length, char* htp,
                                int32_t* htpLength, int32_t flags);

/* ---- user dictionaries and rule tables */
/* With a server on another machine, the files of TtsLoadUsrDict,
 * TtsGenUsrDict and TtsLoadRuleTable are sent to it: TTS_ERR_FILE_TOO_LARGE
 * for a file above 8 MiB, and also when the server has no room for it now
 * among the files its clients keep there (its last error then reads "Not
 * enough space !"). */
/* Loads a compiled dictionary (vcdict compile) into the instance's engine;
 * *dict gets its handle. TTS_ERR_BAD_USRDICT for a file that is no
 * dictionary or one of another language than the engine's. */
VCTTS_API int32_t TtsLoadUsrDict(int32_t instance, int32_t* dict, const char* path);
/* Writes a loaded dictionary to a file, replacing it only when complete. */
VCTTS_API int32_t TtsSaveUsrDict(int32_t instance, int32_t dict, const char* path);
/* Compiles a text source into a dictionary file (flag 0 or 1). */
VCTTS_API int32_t TtsGenUsrDict(int32_t instance, const char* source, int32_t flag, const char* target);
/* Unloads one dictionary; TTS_ERR_BAD_USRDICT for an unknown handle. */
VCTTS_API int32_t TtsUnloadUsrDict(int32_t instance, int32_t dict);
/* Unloads all of the instance's dictionaries. */
VCTTS_API int32_t TtsUnloadAllUsrDict(int32_t instance);
/* Switches a loaded dictionary on (1) or off (0). */
VCTTS_API int32_t TtsEnableUsrDict(int32_t instance, int32_t dict, int32_t enable);
/* A dictionary's name, language, date, description and counts. */
VCTTS_API int32_t TtsGetUsrDictInfo(int32_t instance, int32_t dict, TtsUsrDictInfo* info);
/* The handles of the loaded dictionaries. */
VCTTS_API int32_t TtsGetUsrDictList(int32_t instance, TtsUsrDictList* list);
/* Adds a word (at most 40 bytes, else TTS_ERR_TOO_LONG) with its
 * transcription (at most 1024); TTS_ERR_ENTRY_EXISTS for a word there. */
VCTTS_API int32_t TtsAddUsrDictEntry(int32_t instance, int32_t dict, const char* word, const char* transcription);
/* Deletes the entry at index, or the word when index is -1. */
VCTTS_API int32_t TtsDeleteUsrDictEntry(int32_t instance, int32_t dict, int32_t index, const char* word);
/* Replaces the transcription of the entry at index (or of the word, -1). */
VCTTS_API int32_t TtsUpdateUsrDictEntry(int32_t instance, int32_t dict, int32_t index, const char* word,
                                        const char* transcription);
/* The entry at index (or the word given, -1): word and transcription. */
VCTTS_API int32_t TtsGetUsrDictEntry(int32_t instance, int32_t dict, int32_t index, char* word /* 41 */,
                                     char* transcription /* 1025 */);
/* The kit has no rule tables: these fail. */
VCTTS_API int32_t TtsLoadRuleTable(int32_t instance, int32_t* table, const char* path);
VCTTS_API int32_t TtsUnloadRuleTable(int32_t instance, int32_t table);
VCTTS_API int32_t TtsUnloadAllRuleTables(int32_t instance);

/* ---- not supported: they return TTS_ERR_NOT_SUPPORTED */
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

#ifdef __cplusplus
}
#endif

#endif
