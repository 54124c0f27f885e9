// The core's exchange with the grapheme-to-phoneme module: the unit's columns
// written as annotation text, transcribed, and read back.
#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/track_text.h"
#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

using namespace lce;

namespace {

bool isTextUnit(const SdkLibInst* inst) {
    return inst->markers.head != 0 && TtsMrkListGetKind(&inst->markers) == kMsgText;
}

// The unit text (part 0) and its marker counts (part 1) of the current message.
void unitParts(const SdkLibInst* inst, const char** text, uint32_t* length, const char** counts) {
    *text = nullptr;
    *length = 0;
    *counts = nullptr;
    const TppMessage* m = inst->message;
    if (!m || m->count < 1 || !m->parts[0].data) return;
    *text = m->parts[0].data;
    // One position stays free for the terminator the module reads.
    *length = m->parts[0].length < static_cast<uint32_t>(kSdkColumn) ? m->parts[0].length : kSdkColumn - 1;
    if (m->count >= 2 && m->slots >= 2 && m->parts[1].data && m->parts[1].length >= *length)
        *counts = m->parts[1].data;
}

void copyUnit(SdkLibInst* inst, const char* text, uint32_t length, const char* counts) {
    memcpy(inst->pmColumn, text, length);
    if (counts)
        memcpy(inst->mColumn, counts, length);
    else
        memset(inst->mColumn, 0, length);
    inst->pmColumn[length] = '\0';
    inst->first = 1;
    inst->last = static_cast<int16_t>(length);
}

void dropAnnotated(SdkLibInst* inst) {
    free(inst->annotated);
    inst->annotated = nullptr;
    inst->annotatedLength = 0;
}

bool keepAnnotated(SdkLibInst* inst, const char* result, int32_t length) {
    if (!result || length < 0) return false;
    inst->annotated = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!inst->annotated) return false;
    memcpy(inst->annotated, result, static_cast<size_t>(length));
    inst->annotated[length] = '\0';
    inst->annotatedLength = length;
    return true;
}

bool failed(int32_t result) { return (result & 0xFF) != 0; }

// The bytes of the first unit of a phonetic string in annotation text:
// from its "(" to the ")" that closes it. Quoted header text and the bytes
// of a TTS track (between two 0x05) hold no structure. A string that is
// not such a unit, or whose unit never closes, counts whole.
int32_t firstUnitLength(const char* text) {
    const size_t whole = strlen(text);
    size_t i = 0;
    while (i < whole && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i == whole || text[i] != '(') return static_cast<int32_t>(whole);
    int32_t depth = 0;
    char within = 0;  // '"' or 0x05 while inside either
    for (; i < whole; ++i) {
        const char c = text[i];
        if (within) {
            if (c == within) within = 0;
        } else if (c == '"' || c == 0x05) {
            within = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return static_cast<int32_t>(whole);
}

// The unit's column with every character that no grapheme-to-phoneme
// module need read blanked: letters (accented ones and the sharp s at their
// code page 437 codes), digits, the marks of a sentence and the in-band
// sequences stay.
// True when anything was blanked.
bool blankSymbols(SdkLibInst* inst) {
    // A unit with phonetic input stands as written: its refusal is the
    // caller's to hear about, not to be read around.
    for (int32_t i = 0; i < inst->last; ++i)
        if (inst->pmColumn[i] == 0x11 || inst->pmColumn[i] == 0x0F) return false;
    bool changed = false;
    bool inBand = false;  // inside an in-band sequence, up to its blank
    for (int32_t i = 0; i < inst->last; ++i) {
        auto& c = reinterpret_cast<unsigned char&>(inst->pmColumn[i]);
        if (c == 0x11 || c == 0x0F) inBand = true;
        if (c == ' ') inBand = false;
        if (inBand) continue;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr(".,;:!?'-", c) || (c >= 0x80 && c <= 0xA5) || c == 0xE1;
        if (!keep && c != ' ') {
            c = ' ';
            changed = true;
        }
    }
    return changed;
}

// Transcribes `text` (already serialised) with the given output list, then
// restores the full list. The module's result is in *result.
int32_t transcribeWith(SdkLibInst* inst, const char* text, const char* list, int32_t flag, char** result,
                       int32_t* resultLength) {
    const G2pFuncTable& g = SdkLibG2pFuncs();
    if (!g.g2pSetOutputMode || !g.g2pGetTranscription) return kSdkG2pFailed;
    if (failed(g.g2pSetOutputMode(inst->g2pHandle, list))) return kSdkG2pFailed;
    if (g.g2pConfigUTF) g.g2pConfigUTF(inst->g2pHandle, nullptr, flag ? 0x4000 : 0);
    *result = nullptr;
    *resultLength = 0;
    const int32_t r = g.g2pGetTranscription(inst->g2pHandle, text, 0, 0, result, resultLength);
    g.g2pSetOutputMode(inst->g2pHandle, SdkLibGetLanguage().fullList);
    return failed(r) || !*result || *resultLength < 0 ? kSdkG2pFailed : 0;
}

int32_t copyOut(const char* result, int32_t resultLength, char* out, int32_t* length) {
    if (*length < resultLength) {
        *length = 0;
        return kSdkTooSmall;
    }
    memcpy(out, result, static_cast<size_t>(resultLength));
    *length = resultLength;
    return 0;
}

}  // namespace

// Serialises the unit, transcribes it with the given output list and copies
// the result out (not terminated).
static int32_t transcribeUnitInto(SdkLibInst* inst, const char* list, int32_t flag, char* out, int32_t* length) {
    char* serialized = nullptr;
    if (SdkLibSerializeUnit(inst, &serialized) != 0 || !serialized) {
        free(serialized);
        return kSdkG2pFailed;
    }
    char* result = nullptr;
    int32_t resultLength = 0;
    const int32_t r = transcribeWith(inst, serialized, list, flag, &result, &resultLength);
    free(serialized);
    if (r != 0) return r;
    return copyOut(result, resultLength, out, length);
}

int32_t SdkLibEnsureTrackText(SdkLibInst* inst) {
    if (!inst) return 0;
    const SdkLibLanguage& lang = SdkLibGetLanguage();
    if (!inst->trackText)
        inst->trackText = new (std::nothrow) CTrackText(lang.trackLanguage, lang.trackCountry, 0, 3, '\0');
    return inst->trackText != nullptr;
}

int32_t SdkLibBindTracks(SdkLibInst* inst, const char* textTrack, const char* markerTrack) {
    if (!SdkLibEnsureTrackText(inst)) return 0;
    CTrackText* t = inst->trackText;
    const uint32_t both = TRACK_WRITE | TRACK_READ;
    const bool ok = t->bindTrack(textTrack, TRACK_UBYTE, "~", inst->pmColumn, both) == 0 &&
                    t->bindTrack(markerTrack, TRACK_UBYTE, "0", inst->mColumn, both) == 0 &&
                    t->bindTrack("G(TTS)", TRACK_UBYTE, "~", inst->gColumn, TRACK_READ) == 0 &&
                    t->bindTrack("Pos(TTS)", TRACK_UBYTE, "~", inst->posColumn, TRACK_READ) == 0 &&
                    t->bindTrack("Morph(TTS)", TRACK_UBYTE, "~", inst->morphColumn, TRACK_READ) == 0 &&
                    t->bindTrack("Inton(TTS)", TRACK_UBYTE, "~", inst->intonColumn, TRACK_READ) == 0 &&
                    (!SdkLibGetLanguage().extraColumn ||
                     t->bindTrack("SpeL6(TTS)", TRACK_UBYTE, "~", inst->speL6Column, TRACK_READ) == 0);
    t->setInputCharMode(0);
    t->setOutputCharMode(3);
    t->setCapacity(kSdkColumn);
    return ok ? 1 : 0;
}

void SdkLibDeleteTrackText(SdkLibInst* inst) {
    if (!inst) return;
    delete inst->trackText;
    inst->trackText = nullptr;
}

int32_t SdkLibSerializeUnit(SdkLibInst* inst, char** out) {
    *out = nullptr;
    if (!inst->trackText) return -1;
    return inst->trackText->serialize(out, inst->last, nullptr);
}

int32_t SdkLibParseUnit(SdkLibInst* inst, const char* text) {
    if (!inst->trackText || !text) return -1;
    memset(inst->mColumn, 0, kSdkColumn);
    const int32_t r = inst->trackText->parse(text);
    inst->first = 1;
    int32_t n = inst->trackText->getLength();
    inst->last = static_cast<int16_t>(n < 0 ? 0 : n > kSdkColumn ? kSdkColumn : n);
    return r;
}

int32_t SdkLibLingProcess(SdkLibInst* inst) {
    if (!inst) return kSdkNullArgument;
    if (!isTextUnit(inst)) return 0;
    dropAnnotated(inst);
    const char *text, *counts;
    uint32_t length;
    unitParts(inst, &text, &length, &counts);
    if (!text || length == 0) {
        inst->unitState = kUnitTranscribed;
        return 0;
    }
    bool blank = true;
    for (uint32_t i = 0; i < length && blank; ++i) blank = text[i] == ' ';
    if (blank) {
        inst->unitState = kUnitTranscribed;
        return 0;
    }
    copyUnit(inst, text, length, counts);
    char* serialized = nullptr;
    if (SdkLibSerializeUnit(inst, &serialized) != 0 || !serialized) {
        free(serialized);
        return kSdkG2pFailed;
    }
    const G2pFuncTable& g = SdkLibG2pFuncs();
    char* result = nullptr;
    int32_t resultLength = 0;
    int32_t r = g.g2pGetTranscription
                    ? g.g2pGetTranscription(inst->g2pHandle, serialized, 0, 0, &result, &resultLength)
                    : 1;
    free(serialized);
    // A symbol the module cannot read must not cost the sentence: it is
    // read as a blank, once; a unit refused even so is an error.
    if (failed(r) && g.g2pGetTranscription && blankSymbols(inst)) {
        serialized = nullptr;
        if (SdkLibSerializeUnit(inst, &serialized) != 0 || !serialized) {
            free(serialized);
            return kSdkG2pFailed;
        }
        result = nullptr;
        resultLength = 0;
        r = g.g2pGetTranscription(inst->g2pHandle, serialized, 0, 0, &result, &resultLength);
        free(serialized);
    }
    if (failed(r) || !keepAnnotated(inst, result, resultLength)) return kSdkG2pFailed;
    inst->unitState = kUnitTranscribed;
    return 0;
}

int32_t SdkLibSpeakPhonetic(SdkLibInst* inst, const char* text, int32_t* length) {
    if (!inst || !text) return kSdkNullArgument;
    dropAnnotated(inst);
    // One unit a call, as a text is read: the caller comes back for the
    // rest of the string from where this unit ends.
    const int32_t unit = firstUnitLength(text);
    if (length) *length = unit;
    const std::string first(text, static_cast<size_t>(unit));
    const G2pFuncTable& g = SdkLibG2pFuncs();
    if (!g.g2pSetOutputMode || !g.g2pGetTranscription) return kSdkG2pFailed;
    if (failed(g.g2pSetOutputMode(inst->g2pHandle, SdkLibGetLanguage().fullList))) return kSdkG2pFailed;
    char* result = nullptr;
    int32_t resultLength = 0;
    if (failed(g.g2pGetTranscription(inst->g2pHandle, first.c_str(), 0, 0, &result, &resultLength)) ||
        !keepAnnotated(inst, result, resultLength))
        return kSdkG2pFailed;
    inst->unitState = kUnitRead;
    TtsMrkListReset(&inst->markers, nullptr);
    return 0;
}

int32_t SdkLibGenG2pStr(SdkLibInst* inst, int32_t mode, int32_t flag, char* out, int32_t* length) {
    if (!inst || !out || !length) return kSdkNullArgument;
    if (!isTextUnit(inst)) return kSdkNotText;
    dropAnnotated(inst);
    const char *text, *counts;
    uint32_t n;
    unitParts(inst, &text, &n, &counts);
    if (!text || n == 0) {
        inst->unitState = kUnitTranscribed;
        *length = 0;  // nothing written: the caller's room holds no answer
        return 0;
    }
    copyUnit(inst, text, n, counts);
    while (inst->last > 1 && inst->pmColumn[inst->last - 1] == ' ') --inst->last;
    const char* list = mode == 1 ? kG2pPlainList : mode == 2 ? kG2pExtendedList : SdkLibGetLanguage().fullList;
    return transcribeUnitInto(inst, list, flag, out, length);
}

int32_t SdkLibHt2Htp(SdkLibInst* inst, const char* text, int32_t*, char* out, int32_t* outLength, int32_t flag) {
    if (!inst || !text || !out || !outLength || *outLength == 0) return kSdkNullArgument;
    const char* found = text[0] ? strstr(text + 1, "Pm(H&T)") : nullptr;
    if (!found) return -102;
    const char* p = found + 7;
    for (int i = 0; i < 2 && *p; ++i) ++p;
    if (*p == '#') ++p;
    while (*p == '~') ++p;
    size_t n = strlen(p);
    if (n > 0) --n;  // the last character closes the transcription
    if (n > 0 && p[n - 1] == '#') --n;
    if (n + 4 >= static_cast<size_t>(kSdkColumn)) return kSdkTooSmall;
    char* pm = inst->pmColumn;
    pm[0] = 0x11;
    pm[1] = '/';
    memcpy(pm + 2, p, n);
    pm[n + 2] = 0x11;
    pm[n + 3] = '/';
    pm[n + 4] = '\0';
    memset(inst->mColumn, 0, n + 4);
    inst->first = 1;
    inst->last = static_cast<int16_t>(n + 4);
    return transcribeUnitInto(inst, kG2pExtendedList, flag, out, outLength);
}
