/*
 * Turns a marker list into flat records for callers and writes a text log of a list.
 * SdkLibGetMrkRecords copies the chain through TtsMrkListCopyRecords. TtsMrkPostProcess then
 * settles PCM positions and lengths in the copy: it gives empty words a length, stretches short
 * phonemes, gives beep and DTMF messages their lengths, and swaps neighbours out of position
 * order. The list itself is read only. SdkLibDumpMarkers appends one line per node to markers.log
 * in a folder.
 */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "lce/markers.h"

namespace lce {

namespace {

// Shortest PCM length a word or phoneme is reported with.
constexpr uint32_t kMinPcmLen = 102;

uint8_t phonemeByte(const TtsMrkRecord& r) {
    return uint8_t(r.data & 0xFF);
}

}  // namespace

// The length is rateKhz * 250 * (10 - speed), kept between 0 and INT32_MAX. At 22 kHz and speed 4
// that is 22 * 250 * 6 = 33000, and any speed of 10 or more gives 0.
int32_t TtsBeepLength(int32_t rateKhz, int32_t speed) {
    int64_t n = int64_t(rateKhz) * 250 * (10 - int64_t(speed));
    return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
}

// The length is rateKhz * 350, so 16 kHz gives 5600; the 64-bit math and the clamp keep a large or
// negative rate in range.
int32_t TtsDtmfLength(int32_t rateKhz) {
    int64_t n = int64_t(rateKhz) * 350;
    return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
}

int32_t TtsMrkPostProcess(TtsMrkRecord* r, int32_t n, const TtsMrkRecordParams& params) {
    if (!r || n <= 0) return 0;

    // Positions above 2000000000 are taken as not yet known and set to kMrkOpenPos before any
    // arithmetic.
    for (int32_t i = 0; i < n; ++i)
        if (r[i].pcmPos > 2000000000u) r[i].pcmPos = kMrkOpenPos;

    // An empty word gets a visible length, taken from the start of the next
    // word that has one; the empty word is then settled.
    int32_t pending = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (r[i].type != kMrkWord) continue;
        // Only the last word of a run of empty words is remembered, so the earlier ones in the run
        // stay at length 0.
        if (r[i].pcmLen == 0) {
            pending = i;
        } else if (pending >= 0) {
            // Example: an empty word is followed by a word at 1000 of length 500. The empty word
            // gets 102, and the next word starts at 1102 with 398 left. A next word of length 50
            // gives all 50 and keeps 0.
            uint32_t take = std::min(kMinPcmLen, r[i].pcmLen);
            r[pending].pcmLen = take;
            r[i].pcmPos += take;
            r[i].pcmLen -= take;
            pending = -1;
        }
    }

    // Phonemes shorter than the minimum are lengthened; every later phoneme
    // moves by what was added.
    const bool dashIsPhoneme = params.form == TtsMrkForm::Earlier;
    uint32_t shift = 0;
    int32_t prev = -1;
    for (int32_t i = 0; i < n; ++i) {
        TtsMrkRecord& cur = r[i];
        if (cur.type != kMrkPhoneme) continue;
        // When the form is not Earlier, '-' phonemes are not timed themselves: they only move with
        // the shift and never become the previous phoneme.
        if (!dashIsPhoneme && phonemeByte(cur) == '-') {
            if (cur.pcmPos != kMrkOpenPos) cur.pcmPos += shift;
            continue;
        }
        // A phoneme with no known position leaves the one before it without a known position too,
        // since that one's end cannot be measured.
        if (cur.pcmPos == kMrkOpenPos) {
            if (prev >= 0) r[prev].pcmPos = kMrkOpenPos;
        } else {
            if (prev >= 0) {
                // The previous phoneme lasts until this one's shifted start. A length under
                // kMinPcmLen is raised to it and the shift grows, which moves this phoneme and
                // every later one.
                r[prev].pcmLen = cur.pcmPos + shift - r[prev].pcmPos;
                if (r[prev].pcmLen < kMinPcmLen) {
                    r[prev].pcmLen = kMinPcmLen;
                    shift += kMinPcmLen;
                }
            }
            cur.pcmPos += shift;
        }
        prev = i;
    }
    // A last phoneme that never got a length has no end to measure and is marked open.
    if (prev >= 0 && r[prev].pcmLen == 0) r[prev].pcmPos = kMrkOpenPos;
    // The unit keeps its end: the last record gives back what was added,
    // and never more than it has.
    if (r[n - 1].pcmPos != kMrkOpenPos) r[n - 1].pcmLen -= std::min(shift, r[n - 1].pcmLen);

    for (int32_t i = 0; i < n; ++i) {
        if (r[i].type != kMrkMessage) continue;
        uint8_t kind = uint8_t(r[i].data);
        // Beeps and DTMF tones start at 0, with a length taken from the output rate and, for
        // beeps, the speed.
        if (kind == kMsgBeep) {
            r[i].pcmPos = 0;
            r[i].pcmLen = uint32_t(TtsBeepLength(params.outputRateKhz, params.speed));
        } else if (kind == kMsgDtmf) {
            r[i].pcmPos = 0;
            r[i].pcmLen = uint32_t(TtsDtmfLength(params.outputRateKhz));
        }
    }

    // Each neighbouring pair is compared once, left to right, so a record can move many places
    // later but only one place earlier.
    for (int32_t i = 0; i + 1 < n; ++i)
        if (r[i].pcmPos > r[i + 1].pcmPos) std::swap(r[i], r[i + 1]);
    return n;
}

int32_t SdkLibGetMrkRecords(const TtsMrkList* list, TtsMrkRecord* out, int32_t capacity,
                            const TtsMrkRecordParams& params) {
    // A negative capacity gives -1. A list with no records gives 0 for the Earlier form and -1
    // otherwise, and capacity 0 counts as no records.
    if (!list || !out || capacity < 0) return -1;
    int32_t n = TtsMrkListCopyRecords(list, out, capacity);
    if (n == 0) return params.form == TtsMrkForm::Earlier ? 0 : -1;
    return TtsMrkPostProcess(out, n, params);
}

namespace {

// Characters [pos, pos + len) of the text, cut to what it holds.
void putText(FILE* f, const char* text, int32_t pos, int32_t len) {
    // Nothing is written for a negative start, an empty span, or a start at or past the end; a
    // span that runs past the end is cut to the text.
    if (!text || pos < 0 || len <= 0) return;
    size_t size = std::strlen(text);
    if (size_t(pos) >= size) return;
    size_t n = std::min(size - size_t(pos), size_t(len));
    std::fwrite(text + pos, 1, n, f);
}

// Writes one node on its own line. The low byte of data is a message kind or phoneme character and
// the next byte a message key; for controls, the low 16 bits are the kind and bits 16 to 23 are
// the value, printed as a character.
void dumpNode(FILE* f, const TtsMrkNode& n, const char* text) {
    std::fputs("\nT=", f);
    switch (n.type) {
    case kMrkMessage: {
        std::fprintf(f, "message at %" PRId32 " [%" PRId32 " chars] [PCM=%" PRIu32 "]", n.textPos,
                     n.textLen, n.pcmLen);
        // When text is given, a message prints the whole text, and its PCM position and length on
        // a further line.
        if (text) {
            std::fprintf(f, "[%s]\n", text);
            std::fprintf(f, "P[%" PRIu32 "..%" PRIu32 "]", n.pcmPos, n.pcmLen);
        }
        uint8_t kind = uint8_t(n.data);
        char key = char((n.data >> 8) & 0xFF);
        switch (kind) {
        case kMsgText: std::fprintf(f, " msg=text type:%u", unsigned((n.data >> 8) & 0xFF)); break;
        case kMsgUtf: std::fputs(" msg=utf ", f); break;
        case kMsgPcm: std::fputs(" msg=pcm ", f); break;
        case kMsgBeep: std::fprintf(f, " beep \"%c\"", key); break;
        case kMsgDtmf: std::fprintf(f, " dtmf \"%c\"", key); break;
        default: std::fputs("unknown message type", f); break;
        }
        break;
    }
    case kMrkWord:
        std::fprintf(f, "word at %" PRId32 " [%" PRId32 " chars], pos=%" PRIu32 ", len=%" PRIu32,
                     n.textPos, n.textLen, n.pcmPos, n.pcmLen);
        if (text) {
            std::fputs(" = <", f);
            putText(f, text, n.textPos, n.textLen);
            std::fputs(">", f);
        }
        break;
    case kMrkPhoneme:
        std::fprintf(f, "phon [%c] at %" PRIu32 " [%" PRIu32 "]", char(n.data & 0xFF), n.pcmPos,
                     n.pcmLen);
        break;
    case kMrkBookmark:
        std::fprintf(f, "book [%" PRIu32 "] at %" PRId32 " [%" PRId32 " chars][pcm:%" PRIu32 "]",
                     n.data, n.textPos, n.textLen, n.pcmPos);
        break;
    case kMrkControl: {
        std::fprintf(f, "RTC at %" PRId32 " [%" PRIu32 " ms]", n.textPos, n.pcmPos);
        char value = char((n.data >> 16) & 0xFF);
        switch (n.data & 0xFFFF) {
        case 0: std::fputs("unknown", f); break;
        case kCtlVolume: std::fprintf(f, "vol=%c", value); break;
        case kCtlPitch: std::fprintf(f, "pitch=%c", value); break;
        case kCtlSpeed: std::fprintf(f, "rate=%c", value); break;
        case kCtlSpeaker: std::fprintf(f, "spkr=%c", value); break;
        default: std::fputs("RTC unknown", f); break;
        }
        break;
    }
    case kMrkPause:
        std::fprintf(f, "pause[%" PRIu32 "] at %" PRId32 " [%" PRId32 "]", n.data, n.textPos,
                     n.textLen);
        break;
    case kMrkLanguage:
        std::fprintf(f, "lang [%" PRIu32 "] at %" PRId32 " [%" PRId32 " chars]", n.data, n.textPos,
                     n.textLen);
        break;
    case kMrkSilence: std::fputs("silence ", f); break;
    case kMrkReadMode: std::fprintf(f, "readmode[%u] ", unsigned(n.data)); break;
    default: std::fputs("UNKNOWN ", f); break;
    }
}

}  // namespace

// Appends to folder/markers.log, creating the file if it is absent. The walk covers at most the
// pool's capacity, so a looping chain still ends. Returns false for a null list, an empty folder,
// or a file that fails to open or close.
bool SdkLibDumpMarkers(const TtsMrkList* list, const char* folder) {
    if (!list || !folder || !*folder) return false;
    std::string path = std::string(folder) + "/markers.log";
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    std::fprintf(f, "\n\n*-- Logging of [%" PRId32 "] markers:", list->count);
    uint32_t limit = TtsMrkPoolCapacity(list);
    for (uint32_t h = list->head, i = 0; h && i < limit; ++i) {
        const TtsMrkNode* n = TtsMrkNodeAt(list, h);
        if (!n) break;
        dumpNode(f, *n, list->text);
        h = n->next;
    }
    return std::fclose(f) == 0;
}

}  // namespace lce
