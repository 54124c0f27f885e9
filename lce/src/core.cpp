/*
 * Keeps the synthesis core record and drives its text preprocessor. SdkLibCreate opens the
 * grapheme-to-phoneme module, then the optional voice font and preprocessor, the tracks and the
 * work buffer, and hands any later failure to SdkLibDestroy. The preprocessor gets resource
 * callbacks whose user pointers are the record's own text queue and marker list. Text queued by
 * SdkLibQueueText therefore comes back through resReadInput, and marker chains are built in the
 * record's pool. SdkLibPumpTppMessage sorts each message by kind and applies settings, resets and
 * control text to the record. The command helpers reach the preprocessor through its stdCommand
 * entry.
 */
#include "lce/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lce/dict_commands.h"
#include "lce/g2p_funcs.h"

using namespace lce;

namespace {

constexpr int32_t kMaxEmptyRounds = 10000;  // a preprocessor that only sends empty chains

// A record counts as open only while its magic matches; SdkLibCloseModules clears the magic, so
// every open() check fails after a close.
bool open(const SdkLibInst* inst) { return inst && inst->magic == kSdkMagic; }

// A handle of zero or below means no voice font is open, and it is never passed to the voice-font
// table.
bool hasVoiceFont(const SdkLibInst* inst) { return inst && inst->vfHandle > 0; }

// Each of the six annotation columns gets kSdkColumn spaces and no terminator, so a reader must go
// by the column width and not by a trailing zero.
void fillBlanks(SdkLibInst* inst) {
    memset(inst->pmColumn, ' ', kSdkColumn);
    memset(inst->gColumn, ' ', kSdkColumn);
    memset(inst->posColumn, ' ', kSdkColumn);
    memset(inst->morphColumn, ' ', kSdkColumn);
    memset(inst->intonColumn, ' ', kSdkColumn);
    memset(inst->speL6Column, ' ', kSdkColumn);
}

// Callers check that stdCommand is set before they reach this; the call goes through the pointer
// without a test.
int32_t command(SdkLibInst* inst, int32_t argc, const char** argv, int32_t answerSize, char* answer) {
    return inst->tpp.stdCommand(inst->tppHandle, argc, argv, answerSize, answer);
}

// Given to the text queue as its reset callback, with the record as the user pointer. It sends a
// one-word "reset" command with a one-byte answer buffer, and does nothing while no preprocessor
// command entry is bound.
void sendReset(void* user) {
    auto* inst = static_cast<SdkLibInst*>(user);
    if (!inst->tpp.stdCommand) return;
    const char* argv[] = {"reset"};
    char answer[1] = {0};
    command(inst, 1, argv, 1, answer);
}

// Speed and pitch carried by the control nodes of the current unit.
void controlSpeedPitch(const SdkLibInst* inst, int32_t* speed, int32_t* pitch) {
    *speed = *pitch = 0;
    // The loop walks the control nodes from handle 0 until TtsMrkNextControl returns 0. When a
    // subtype repeats, the last node wins.
    int32_t subtype = 0, value = 0;
    for (uint32_t n = TtsMrkNextControl(&inst->markers, 0, &subtype, &value); n;
         n = TtsMrkNextControl(&inst->markers, n, &subtype, &value)) {
        // Values arrive as digit characters, so '7' becomes 7. A unit with no such node leaves 0,
        // which tuneFromControls reads as "no change".
        if (subtype == kCtlPitch) *pitch = value - '0';
        if (subtype == kCtlSpeed) *speed = value - '0';
    }
}

// Retunes the speaker only when a voice font with a tune entry is bound and at least one of speed
// or pitch came from the unit's controls.
void tuneFromControls(SdkLibInst* inst) {
    int32_t speed = 0, pitch = 0;
    controlSpeedPitch(inst, &speed, &pitch);
    if (hasVoiceFont(inst) && inst->vf.vfTuneSpkr && (speed || pitch))
        inst->vf.vfTuneSpkr(inst->vfHandle, speed, pitch);
}

// ---- resources ----------------------------------------------------------

int32_t resReadInput(TppUserData user, char* buffer, uint32_t* length) {
    // The user pointer is the record's text queue, as set by SdkLibBuildResources.
    return SdkLibTppReadInput(reinterpret_cast<SdkLibTextQueue*>(user), buffer, length);
}

// Nodes come from the record's marker pool, so chains that the preprocessor builds can later be
// attached to the same list.
TtsMrkNode* resNodeAlloc(TppUserData user) { return TtsMrkPoolAlloc(reinterpret_cast<TtsMrkList*>(user)); }

// The preprocessor hands back a node pointer, and the pool frees by handle, so the pointer is
// turned back into its handle within this list.
void resNodeFree(TppUserData user, TtsMrkNode* chain) {
    auto* list = reinterpret_cast<TtsMrkList*>(user);
    TtsMrkPoolFree(list, TtsMrkHandleOf(list, chain));
}

// Returns -2 for no word, no match or missing output pointers, and 1 on success. The copy is
// capped at kRoom (1024) bytes, and a terminator follows only when the copied length is below that
// cap.
int32_t resDictLookup(TppUserData, const char* word, char* out, int32_t* length) {
    constexpr int32_t kRoom = 1024;
    char* result = nullptr;
    int32_t n = word ? LceDictLookup(word, &result) : 0;
    if (n <= 0 || !result || !out || !length) return -2;
    if (n > kRoom) n = kRoom;
    memcpy(out, result, static_cast<size_t>(n));
    if (n < kRoom) out[n] = '\0';
    *length = n;
    return 1;
}

}  // namespace

// ---- allocation resources ---------------------------------------------------

void* SdkLibTppAlloc(TppUserData, uint32_t size, int32_t) {
    // Requests above kSdkAllocLimit get null. A request for zero bytes is raised to one, so
    // success always yields a distinct block.
    if (size > kSdkAllocLimit) return nullptr;
    return malloc(size ? size : 1);
}

// Same limit and zero rule as SdkLibTppAlloc. Passing a null block makes realloc allocate fresh.
void* SdkLibTppRealloc(TppUserData, void* block, uint32_t size) {
    if (size > kSdkAllocLimit) return nullptr;
    return realloc(block, size ? size : 1);
}

void SdkLibTppFree(TppUserData, void* block) { free(block); }

// Fills two parallel arrays: entry i of user is the pointer that the preprocessor passes back to
// function i.
void SdkLibBuildResources(SdkLibInst* inst, TppResourceFn funcs[kSdkResourceCount],
                          TppUserData user[kSdkResourceCount]) {
    // The queue feeds resReadInput. The marker list backs both node allocators and the node free.
    const auto queue = reinterpret_cast<TppUserData>(&inst->queue);
    const auto list = reinterpret_cast<TppUserData>(&inst->markers);
    const TppResourceFn f[kSdkResourceCount] = {
        reinterpret_cast<TppResourceFn>(&resReadInput),
        reinterpret_cast<TppResourceFn>(&SdkLibTppAlloc),
        reinterpret_cast<TppResourceFn>(&SdkLibTppRealloc),
        reinterpret_cast<TppResourceFn>(&SdkLibTppFree),
        reinterpret_cast<TppResourceFn>(&resNodeAlloc),
        reinterpret_cast<TppResourceFn>(&resNodeFree),
        reinterpret_cast<TppResourceFn>(&resDictLookup),
        nullptr,
        reinterpret_cast<TppResourceFn>(&inst->queue),  // never called
        reinterpret_cast<TppResourceFn>(&resNodeAlloc),
        reinterpret_cast<TppResourceFn>(&LceDictLookup),
    };
    // A zero user entry means the callback ignores its user pointer.
    const TppUserData u[kSdkResourceCount] = {queue, 0, 0, 0, list, list, 0, 0, 0, list, 0};
    memcpy(funcs, f, sizeof f);
    memcpy(user, u, sizeof u);
}

// ---- record -------------------------------------------------------------------

int32_t SdkLibCreate(SdkLibInst** out, const VfFuncTable* vf, const TppFuncTable* tpp) {
    // The out pointer is cleared first, so a caller never sees a half-built record on failure.
    if (!out) return kSdkNullArgument;
    *out = nullptr;
    // calloc leaves every handle, pointer and the magic at zero, which the close paths treat as
    // "nothing open".
    auto* inst = static_cast<SdkLibInst*>(calloc(1, sizeof(SdkLibInst)));
    if (!inst) return kSdkBadInstance;
    TtsMrkListInit(&inst->markers);
    // The grapheme-to-phoneme module opens before anything else is held, so its failure needs only
    // the raw block freed.
    if (int32_t r = SdkLibOpenG2p(inst); r != 0) {
        free(inst);
        return r;
    }
    int32_t r = 0;
    // A voice-font bind failure is not reported here; the record is created without a voice font.
    if (vf) SdkLibBindVoiceFont(inst, vf);
    if (tpp) r = SdkLibOpenTpp(inst, tpp);
    // SdkLibBindTracks reports failure as 0, which is turned into kSdkBadInstance.
    if (r == 0 && SdkLibBindTracks(inst, "Pm(TTS)", "M(number)") == 0) r = kSdkBadInstance;
    if (r == 0) {
        inst->workSize = kSdkWorkSize;
        inst->work = malloc(kSdkWorkSize);
        if (!inst->work) r = kSdkBadInstance;
    }
    if (r != 0) {
        SdkLibDestroy(inst);  // nothing of a failed creation stays behind
        return r;
    }
    *out = inst;
    return 0;
}

// Exported form of the open() check.
bool SdkLibIsOpen(const SdkLibInst* inst) { return open(inst); }

// Order: queued text, message block, then the grapheme-to-phoneme, voice-font and preprocessor
// handles, each zeroed after its close. Then marker blocks and the owned strings go. Clearing the
// magic last makes a second call return kSdkBadInstance instead of closing twice.
int32_t SdkLibCloseModules(SdkLibInst* inst) {
    if (!open(inst)) return kSdkBadInstance;
    SdkLibQueueFree(&inst->queue);
    SdkLibDeleteTppMessage(inst);
    if (const auto& g = SdkLibG2pFuncs(); g.g2pClose && inst->g2pHandle > 0) g.g2pClose(inst->g2pHandle);
    inst->g2pHandle = 0;
    if (inst->vfHandle > 0 && inst->vf.vfClose) inst->vf.vfClose(inst->vfHandle);
    inst->vfHandle = 0;
    if (inst->tppHandle > 0 && inst->tpp.stdClose) inst->tpp.stdClose(inst->tppHandle);
    inst->tppHandle = 0;
    TtsMrkListFreeBlocks(&inst->markers);
    free(inst->annotated);
    inst->annotated = nullptr;
    inst->annotatedLength = 0;
    free(inst->switchName);
    inst->switchName = nullptr;
    inst->magic = 0;
    return 0;
}

// Returns the close result but frees the record whatever that result is. Marker blocks are
// released here as well as in the close, and a null work buffer is accepted by free.
int32_t SdkLibDestroy(SdkLibInst* inst) {
    if (!inst) return kSdkBadInstance;
    int32_t r = SdkLibCloseModules(inst);
    SdkLibDeleteTrackText(inst);
    TtsMrkListFreeBlocks(&inst->markers);
    free(inst->work);
    free(inst);
    return r;
}

// Without a voice font any of 8, 10, 11 or 22 is taken. With one, the rate must suit voiceRate. A
// 22 voice allows only 22; a 10 voice allows 8, 10 and 11; an 11 voice allows 8 and 11; an 8 voice
// allows only 8.
int32_t SdkLibSetFreq(SdkLibInst* inst, int32_t rate) {
    if (!inst) return kSdkRatePair;
    bool ok;
    if (!hasVoiceFont(inst)) {
        ok = rate == 8 || rate == 10 || rate == 11 || rate == 22;
    } else {
        const int32_t voice = inst->voiceRate;
        switch (rate) {
            case 8: ok = voice != 22; break;
            case 10: ok = voice == 10; break;
            case 11: ok = voice != 8 && voice != 22; break;
            case 22: ok = voice == 22; break;
            default: ok = false;
        }
    }
    if (!ok) return kSdkRatePair;
    // A refused rate leaves outputRate unchanged.
    inst->outputRate = static_cast<int16_t>(rate);
    return 0;
}

// 0 stands for no record.
int32_t SdkLibGetFreq(const SdkLibInst* inst) { return inst ? inst->outputRate : 0; }

// Marks the record open again and restores defaults and blank columns. Unlike SdkLibInitRecord, it
// leaves the queue, the marker mask and the articulation as they are.
int32_t SdkLibReinit(SdkLibInst* inst) {
    if (!inst) return kSdkNullInstance;
    inst->magic = kSdkMagic;
    SdkLibSetDefaults(inst);
    fillBlanks(inst);
    return 0;
}

// Returns fixed text held in static storage; the caller must not free or change it.
const char* SdkLibGetVersionText() {
    return "TTS SdkLib (Eng USA VC (22,11,8)) V1.00.00 29feb00\n"
           "Synthesis core of the language control engines\n";
}

// Sets up a zeroed record for use: open magic, empty queue, defaults, the default marker mask,
// blank columns and articulation 'F'. A control-text message starting with 'A' or 'a' replaces the
// articulation later.
void SdkLibInitRecord(SdkLibInst* inst) {
    inst->magic = kSdkMagic;
    SdkLibQueueInit(&inst->queue);
    SdkLibSetDefaults(inst);
    TtsMrkListSetMask(&inst->markers, kMrkDefaultMask);
    fillBlanks(inst);
    inst->articulation = 'F';
}

// ---- modules --------------------------------------------------------------------

int32_t SdkLibBindVoiceFont(SdkLibInst* inst, const VfFuncTable* vf) {
    // A missing table or open entry gives kSdkNullInstance, the same code as a null record.
    if (!inst) return kSdkNullInstance;
    if (!vf || !vf->vfOpen) return kSdkNullInstance;
    // The new voice font opens before the old one closes, so a failed switch
    // leaves the voice in use.
    const int32_t h = vf->vfOpen();
    if (h <= 0) return kSdkVfOpenFailed;
    if (inst->vfHandle > 0 && inst->vf.vfClose) inst->vf.vfClose(inst->vfHandle);
    inst->vfHandle = h;
    inst->vf = *vf;
    int16_t rate = 0;
    // Caps query 2 gives the voice's rate. When the query entry is missing or returns -3, 10 is
    // assumed.
    if (!inst->vf.vfGetCaps || inst->vf.vfGetCaps(2, &rate) == -3) rate = 10;
    inst->voiceRate = rate;
    // Only the first voice font sets the output rate; later binds keep a rate already chosen.
    if (inst->outputRate == 0) inst->outputRate = inst->voiceRate;
    return 0;
}

// Speaker, speed, pitch, silence and volume are read before the close and applied again to the new
// handle.
int32_t SdkLibReopenVoiceFont(SdkLibInst* inst) {
    if (!inst || !inst->vf.vfClose || !inst->vf.vfOpen) return kSdkNullInstance;
    int16_t speed = 5, pitch = 5;
    const int32_t speaker = SdkLibGetSpeaker(inst, &speed, &pitch);
    const int32_t silence = SdkLibGetSilence(inst);
    const int32_t volume = SdkLibGetVolume(inst);
    if (inst->vfHandle > 0) inst->vf.vfClose(inst->vfHandle);
    const int32_t h = inst->vf.vfOpen();
    // A failed reopen leaves the handle at 0. The settings calls still run, and the result is
    // kSdkVfOpenFailed.
    inst->vfHandle = h > 0 ? h : 0;
    if (speaker > 0) SdkLibSetSpeaker(inst, speaker);
    SdkLibTuneSpeaker(inst, speed, pitch);
    if (silence >= 0) SdkLibSetSilence(inst, silence);
    if (volume >= 0) SdkLibSetVolume(inst, volume);
    return h > 0 ? 0 : kSdkVfOpenFailed;
}

int32_t SdkLibOpenTpp(SdkLibInst* inst, const TppFuncTable* tpp) {
    if (!inst) return kSdkNullInstance;
    // With no table or open entry there is nothing to open, and 0 is returned with the current
    // preprocessor kept.
    if (!tpp || !tpp->stdOpen) return 0;
    TppResourceFn funcs[kSdkResourceCount];
    TppUserData user[kSdkResourceCount];
    SdkLibBuildResources(inst, funcs, user);
    int32_t parts = 0;
    // parts receives how many message parts the new preprocessor uses; it sizes the message block
    // below.
    const int32_t h = tpp->stdOpen(&parts, funcs, user, kSdkResourceCount, 0, 0);
    // The new handle is opened before the old one closes, so a failed open leaves the old
    // preprocessor in place.
    if (h <= 0) return kSdkTppOpenFailed;
    if (inst->tpp.stdClose && inst->tppHandle > 0) inst->tpp.stdClose(inst->tppHandle);
    inst->tpp = TppFuncTable{};
    // Queued text belonged to the old preprocessor and is dropped before the new one reads.
    SdkLibQueueEmpty(&inst->queue);
    inst->tppHandle = h;
    inst->tpp = *tpp;
    // The old message block is sized for the old part count, so it is deleted and rebuilt for the
    // new one.
    SdkLibDeleteTppMessage(inst);
    return SdkLibInitTppMessage(inst, parts);
}

// ---- messages ------------------------------------------------------------------------

int32_t SdkLibInitTppMessage(SdkLibInst* inst, int32_t parts) {
    if (!inst) return kSdkNullInstance;
    // At least 2 parts are kept, and more than 64 is refused. The block must not already exist:
    // callers delete it first.
    if (parts < 2) parts = 2;
    if (parts > 64) return kSdkTooSmall;
    // The header carries one part, so only parts - 1 are added; 3 parts means the header plus two
    // parts.
    const size_t size = sizeof(TppMessage) + sizeof(TppMessagePart) * static_cast<size_t>(parts - 1);
    auto* m = static_cast<TppMessage*>(calloc(1, size));
    if (!m) return kSdkBadInstance;
    m->count = 0;
    m->slots = static_cast<int16_t>(parts);
    inst->message = m;
    return 0;
}

// Every slot is freed, not only the first count, and each part is zeroed so a later free sees null
// data.
void SdkLibFreeTppMessage(SdkLibInst* inst) {
    if (!inst || !inst->message) return;
    TppMessage* m = inst->message;
    for (int16_t i = 0; i < m->slots; ++i) {
        SdkLibTppFree(0, m->parts[i].data);
        m->parts[i] = TppMessagePart{};
    }
    m->count = 0;
}

void SdkLibDeleteTppMessage(SdkLibInst* inst) {
    if (!inst || !inst->message) return;
    SdkLibFreeTppMessage(inst);
    free(inst->message);
    inst->message = nullptr;
}

// The record goes along with sendReset, so the queue can send the preprocessor its reset command.
int32_t SdkLibQueueText(SdkLibInst* inst, const char* text, int32_t length, int32_t kind) {
    if (!inst) return kSdkNullInstance;
    return SdkLibQueueTextInto(&inst->queue, text, length, kind, &sendReset, inst);
}

int32_t SdkLibPumpTppMessage(SdkLibInst* inst) {
    // Each round starts a fresh unit: the unit state, message parts, marker list and switch name
    // are cleared. A round that brings an empty chain tries again, up to kMaxEmptyRounds times,
    // and then gives kSdkMessageError.
    for (int32_t round = 0; round < kMaxEmptyRounds; ++round) {
        if (!inst || inst->tppHandle <= 0 || !inst->tpp.stdGetMessage) return kSdkNoTpp;
        inst->unitState = kUnitNone;
        SdkLibFreeTppMessage(inst);
        TtsMrkListReset(&inst->markers, nullptr);
        free(inst->switchName);
        inst->switchName = nullptr;
        // The marker mask is sent before every message, so a mask set with SdkLibSetMrkMode always
        // reaches the preprocessor in use.
        if (inst->tpp.stdCommand) {
            char mask[16];
            snprintf(mask, sizeof mask, "%d", static_cast<int>(TtsMrkListGetMask(&inst->markers)));
            const char* argv[] = {"Ms", mask};
            command(inst, 2, argv, 0, nullptr);
        }
        TtsMrkNode* chainNode = nullptr;
        const int32_t r = inst->tpp.stdGetMessage(inst->tppHandle, inst->message, &chainNode);
        // A chain that is not of this instance's pool is not taken.
        const uint32_t chain = TtsMrkHandleOf(&inst->markers, chainNode);
        // A nonzero result keeps its chain unless it is -4. Then -5 maps to kPumpNoMoreInput, -2
        // to kPumpMoreInput, and anything else to kSdkMessageError.
        if (r != 0) {
            if (r != -4) TtsMrkListAttach(&inst->markers, chain);
            if (r == -5) return kPumpNoMoreInput;
            if (r == -2) return kPumpMoreInput;
            return kSdkMessageError;
        }
        if (!chain) continue;
        TtsMrkNode* head = TtsMrkNodeAt(&inst->markers, chain);
        if (head->type == kMrkMessage && head->pcmLen > static_cast<uint32_t>(kSdkColumn)) head->textLen = 1;
        inst->unitState = kUnitRead;
        TtsMrkListAttach(&inst->markers, chain);
        // parts[0] carries the text for switch and control-text messages; a message with no parts
        // gives null.
        const TppMessagePart* text =
            inst->message && inst->message->count > 0 ? &inst->message->parts[0] : nullptr;
        switch (TtsMrkListGetKind(&inst->markers)) {
            // A settings unit only retunes from its controls and leaves no unit to read.
            case kMsgSettings:
                tuneFromControls(inst);
                inst->unitState = kUnitNone;
                return 0;
            case kMsgText:
                return 0;
            case kMsgSwitchTpp: {
                const bool named = text && text->data && text->length > 0;
                // With no name in the message the switch asks for "text", four bytes. The copy is
                // always terminated.
                const uint32_t n = named ? text->length : 4;
                inst->switchName = static_cast<char*>(malloc(n + 1));
                if (!inst->switchName) return kSdkMessageError;
                memcpy(inst->switchName, named ? text->data : "text", n);
                inst->switchName[n] = '\0';
                return kPumpSwitchTpp;
            }
            case kMsgBeep:
            case kMsgDtmf:
                tuneFromControls(inst);
                inst->unitState = kUnitTone;
                return 0;
            // Control text of two or more bytes starting with 'A' or 'a' sets the articulation to
            // its second byte; other control text is read and ignored.
            case kMsgControlText:
                if (text && text->data && text->length >= 2 && (text->data[0] == 'A' || text->data[0] == 'a'))
                    inst->articulation = text->data[1];
                return 0;
            // A reset restores the speaker, speed and pitch, read mode, silence, volume and voice
            // mode through the same setters the host uses.
            case kMsgReset: {
                inst->unitState = kUnitNone;
                SdkLibSetSpeaker(inst, 1);
                SdkLibTuneSpeaker(inst, 5, 5);
                SdkLibSetReadMode(inst, 2);
                SdkLibSetSilence(inst, 2);
                SdkLibSetVolume(inst, 8);
                const TtsVoiceMode mode{1, 0, 1, 1, -1, 0};
                SdkLibSetVoiceMode(inst, &mode);
                return 0;
            }
            default:
                return kSdkMessageError;
        }
    }
    return kSdkMessageError;
}

// Reports the head marker of the current unit. Each out pointer is optional, and a record with no
// head gives kSdkNullInstance.
int32_t SdkLibGetUnitInfo(SdkLibInst* inst, uint8_t** kind, int32_t* textPos, int32_t* textLen, char** name) {
    if (!open(inst)) return kSdkBadInstance;
    TtsMrkNode* head = TtsMrkNodeAt(&inst->markers, inst->markers.head);
    if (!head) return kSdkNullInstance;
    if (textPos) *textPos = head->textPos;
    if (textLen) *textLen = head->textLen;
    if (kind) *kind = reinterpret_cast<uint8_t*>(&head->data);  // byte 0: the message kind
    // The name is only handed out for a switch message; it stays owned by the record until the
    // next pump frees it.
    if (name) *name = TtsMrkListGetKind(&inst->markers) == kMsgSwitchTpp ? inst->switchName : nullptr;
    return 0;
}

// ---- commands ------------------------------------------------------------------------

namespace {
// Index order is the read-mode number used by SdkLibSetReadMode and SdkLibGetReadMode: 0 is
// "spell" and 3 is "terminator".
const char* const kReadModes[] = {"spell", "word", "sentence", "terminator"};
}

int32_t SdkLibSetReadMode(SdkLibInst* inst, int32_t mode) {
    // The range is checked before the record, so a bad mode gives -1 even with no record. A record
    // without a preprocessor returns 0 and sends nothing.
    if (mode < 0 || mode > 3) return -1;
    if (!inst || !inst->tpp.stdCommand || inst->tppHandle <= 0) return 0;
    const char* argv[] = {"set", "readmode", kReadModes[mode]};
    return command(inst, 3, argv, 0, nullptr);
}

// The answer is matched by name against kReadModes, so "word" gives 1. Any other answer, a failed
// command or no preprocessor gives -1.
int32_t SdkLibGetReadMode(SdkLibInst* inst) {
    if (!inst || !inst->tpp.stdCommand || inst->tppHandle <= 0) return -1;
    const char* argv[] = {"get", "readmode"};
    char answer[12] = {0};
    if (command(inst, 2, argv, sizeof answer, answer) != 0) return -1;
    // The last byte is forced to zero, so strcmp stops inside the buffer whatever the preprocessor
    // wrote.
    answer[sizeof answer - 1] = '\0';
    for (int32_t i = 0; i < 4; ++i)
        if (strcmp(answer, kReadModes[i]) == 0) return i;
    return -1;
}

int32_t SdkLibSetHeuristics(SdkLibInst* inst, int32_t a, int32_t b) {
    if (!inst || !inst->tpp.stdCommand || inst->tppHandle <= 0) return -1;
    const char* argv[] = {"set", "heuristics", reinterpret_cast<const char*>(&a),
                          reinterpret_cast<const char*>(&b)};
    return command(inst, 4, argv, 0, nullptr) == 0 ? 0 : -1;
}

// The mask must include kMrkMessage. It is stored in the list first and then sent as decimal text
// with "Ms", so 5 goes as "5".
int32_t SdkLibSetMrkMode(SdkLibInst* inst, uint32_t mask) {
    if (!open(inst) || !inst->tpp.stdCommand) return kSdkBadInstance;
    if (!(mask & kMrkMessage)) return kSdkMessageError;
    TtsMrkListSetMask(&inst->markers, mask);
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(mask));
    const char* argv[] = {"Ms", text};
    return command(inst, 2, argv, 0, nullptr) == 0 ? 0 : -1;
}

// Reads the locally stored mask, not the preprocessor's.
int32_t SdkLibGetMrkMode(SdkLibInst* inst, int32_t* mask) {
    if (!open(inst) || !mask) return kSdkBadInstance;
    *mask = static_cast<int32_t>(TtsMrkListGetMask(&inst->markers));
    return 0;
}

// The count comes from the record's marker list.
int32_t SdkLibGetMrkNo(SdkLibInst* inst, int32_t* count) {
    if (!open(inst) || !count) return kSdkBadInstance;
    *count = TtsMrkListGetCount(&inst->markers);
    return 0;
}
