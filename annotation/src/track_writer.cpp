// The writer: bound tracks to MultiTrackText.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "annotation/track_text.h"
#include "track_internal.h"
#include "tt_alloc.h"

namespace {

// Written-track list indices, by class.
constexpr int kNum = 0, kChar = 1, kTts = 2;
// Header track list order: character, TTS, number.
constexpr int kListOrder[3] = {kChar, kTts, kNum};

// Exact-name lookup. Any other name, including another alphabet or part order, gives 0 and so
// rules out a compact layout.
uint32_t nameMask(const char* name) {
    static const struct {
        const char* name;
        uint32_t bit;
    } kBits[] = {
        {"Pm(H&T+)", 0x1},     {"A(H&T+)", 0x2},       {"Pn(H&T+)", 0x4},
        {"G(TTS)", 0x100},     {"Pm(TTS)", 0x200},     {"Pos(TTS)", 0x400},
        {"Morph(TTS)", 0x800}, {"M(number)", 0x10000}, {"D(number)", 0x20000},
        {"O(number);PV(number)", 0x40000},
    };
    for (const auto& b : kBits)
        if (std::strcmp(b.name, name) == 0) return b.bit;
    return 0;
}

// The zero byte is excluded because strchr would otherwise match the string's own terminator.
bool isStructure(uint8_t c) { return c && std::strchr("(),/;=[]|", c); }

// The length of a prosody group "[N]", "[N(N)]" or "[N(N,N...)]" at p, or 0.
int32_t prosodyLength(const uint8_t* bytes, int32_t p, int32_t end) {
    // For "[120(10,150)]" the digits run to '(', the list 10,150 is read, then ')' and ']' close
    // it, giving 13. "[]" or "[12" give 0, and that '[' is then escaped as text.
    int32_t q = p + 1;
    auto digits = [&] {
        const int32_t from = q;
        while (q < end && bytes[q] >= '0' && bytes[q] <= '9') ++q;
        return q > from;
    };
    if (!digits()) return 0;
    if (q < end && bytes[q] == '(') {
        ++q;
        do {
            if (!digits()) return 0;
        } while (q < end && bytes[q] == ',' && ++q);
        if (q >= end || bytes[q] != ')') return 0;
        ++q;
    }
    if (q >= end || bytes[q] != ']') return 0;
    return q + 1 - p;
}

// True only for a fill text of exactly one character; only then are trailing fill bytes trimmed
// from a character column.
bool fillIsOneChar(const TrackBinding& b) { return b.fillText && b.fillText[0] && !b.fillText[1]; }

// Widens the element at p according to the track's type, so signed kinds keep their sign; index
// pairs give 0.
int32_t numberAt(const TrackBinding& b, int32_t p) {
    switch (b.kind) {
        case TRACK_UBYTE: return static_cast<const uint8_t*>(b.buffer)[p];
        case TRACK_SBYTE: return static_cast<const int8_t*>(b.buffer)[p];
        case TRACK_USHORT: return static_cast<const uint16_t*>(b.buffer)[p];
        case TRACK_SSHORT: return static_cast<const int16_t*>(b.buffer)[p];
        default: return 0;
    }
}

// A position of a kept number track that starts a segment.
bool numberMarks(const TrackBinding& b, int32_t p) {
    // For index pairs, a nonzero entry marks a start; for other kinds, any value that differs from
    // the fill value does.
    if (b.kind == TRACK_PAIRS) return static_cast<const IndexPairRecord*>(b.buffer)->entries[p] != 0;
    return numberAt(b, p) != b.fillValue;
}

}  // namespace

// Counts on the first pass (out null), writes on the second.
struct TrackWriter {
    CTrackText& t;
    char* out = nullptr;
    // Bytes put so far, the final NUL included; after the counting pass it is the size the text
    // needs.
    size_t n = 0;

    void put(char c) {
        if (out) out[n] = c;
        ++n;
    }
    void puts(const char* s) {
        while (*s) put(*s++);
    }
    // Mapping applies only when serialize found outputCharMode_ 1; separators and escapes go
    // through put unmapped.
    void putByte(uint8_t c) { put(static_cast<char>(t.mapOutput_ ? outputCodeMap(c) : c)); }

    // written_ holds indices into the binding table per class, so reordering swaps indices, not
    // bindings.
    TrackBinding& track(int cls, int32_t i) { return t.tracks_.entries[t.written_[cls][i]]; }

    // Mode 1 writes "[F=x]" with the layout letter. Mode 2 writes the full header, e.g.
    // [L=en,V=1.01,T="A(H&T+);M(number)"] when the country is empty; empty codes are left out.
    void header(int mode, char letter) {
        if (mode == 0) return;  // preset order, no header
        put('[');
        if (mode == 1) {
            puts("F=");
            put(letter);
            put(']');
            return;
        }
        if (t.language_[0]) {
            puts("L=");
            puts(t.language_);
            put(',');
        }
        if (t.country_[0]) {
            puts("C=");
            puts(t.country_);
            put(',');
        }
        puts("V=1.01,T=\"");
        bool first = true;
        // Names go in the same class order segment() writes columns, so the header's entries line
        // up with the columns.
        for (int cls : kListOrder)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) {
                if (!first) put(';');
                first = false;
                puts(track(cls, i).name);
            }
        puts("\"]");
    }

    void column(int cls, int32_t i, int32_t start, int32_t end) {
        TrackBinding& b = track(cls, i);
        if (cls == kChar) {
            const uint8_t* bytes = static_cast<const uint8_t*>(b.buffer);
            int32_t last = end;
            // Trailing fill bytes are dropped: "ab__" with fill "_" writes "ab".
            if (fillIsOneChar(b))
                while (last > start && bytes[last - 1] == static_cast<uint8_t>(b.fillText[0])) --last;
            // A byte of the text that reads as structure is written behind a
            // "/": the reader takes it back as text. The selector after "%"
            // and the mark after "*" in an H&T+ symbol are read as they stand; right after "&" only a
            // "/" can be written so (a "/" there is a base of its own).
            const bool symbols = std::strstr(b.name, "(H&T+)") != nullptr;
            // selector holds for the byte right after '%' or '*', and quoted holds inside a quoted
            // selector; both suppress escaping.
            bool selector = false, quoted = false;
            for (int32_t p = start; p < last; ++p) {
                const uint8_t c = bytes[p];
                // A symbol's prosody ("A:[120(10,150)]", from phonetic
                // input) is structure, and stands as written.
                if (symbols && c == '[' && !selector && !quoted) {
                    if (const int32_t n = prosodyLength(bytes, p, last)) {
                        for (int32_t q = p; q < p + n; ++q) putByte(bytes[q]);
                        p += n - 1;
                        continue;
                    }
                }
                // A structure byte gets a '/' before it: "a;b" is written "a/;b".
                if (!selector && !quoted && isStructure(c)) put('/');
                putByte(c);
                if (!symbols) continue;

                // '%' or '*' arms the selector for the next byte; if that byte is '"', quoting
                // runs up to the closing '"'.
                if (quoted) quoted = c != '"';
                else if (selector) quoted = c == '"', selector = false;
                else selector = c == '%' || c == '*';
            }
        } else if (cls == kTts) {
            const uint8_t* bytes = static_cast<const uint8_t*>(b.buffer);
            // TTS text goes between two 0x05 bytes and is not escaped.
            put('\x05');
            for (int32_t p = start; p < end; ++p) putByte(bytes[p]);
            put('\x05');
        } else if (b.kind == TRACK_PAIRS) {
            const IndexPairRecord* r = static_cast<const IndexPairRecord*>(b.buffer);
            // entries[start] gives how many pairs are due by this segment, clamped to pairCount
            // and pairCapacity. The cursor carries over between segments: entries 1 and 3 at two
            // segment starts write pair 0, then pairs 1 and 2.
            int32_t upTo = r->entries[start];
            if (upTo > r->pairCount) upTo = r->pairCount;
            if (upTo > r->pairCapacity) upTo = r->pairCapacity;
            char text[40];
            for (; b.cursor < upTo; ++b.cursor) {
                // Each pair is written as "(first;second)", e.g. "(12;-3)".
                std::snprintf(text, sizeof text, "(%d;%hd)", r->pairs[b.cursor].first,
                              r->pairs[b.cursor].second);
                puts(text);
            }
        } else {
            // A number column holds only the value at the segment's first position, and stays
            // empty when that value is the fill.
            int32_t v = numberAt(b, start);
            if (v == b.fillValue) return;
            char text[16];
            std::snprintf(text, sizeof text, "%d", v);
            puts(text);
        }
    }

    // Columns are separated by ';' even when empty, so their positions stay countable: a character
    // column "ab" and an empty number column give "ab;".
    void segment(int32_t start, int32_t end) {
        bool first = true;
        bool pairsBefore = false;
        for (int cls : kListOrder)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) {
                if (!first) put(';');
                // The header names index pairs as two entries, O and PV; the
                // pairs fill the O column, so a column that follows them
                // needs the PV column before it to stay in step.
                if (pairsBefore) put(';');
                first = false;
                column(cls, i, start, end);
                pairsBefore = cls == kNum && track(cls, i).kind == TRACK_PAIRS;
            }
    }

    // Cursors are reset on every call because the pairs column advances them. Without this, the
    // writing pass would write no pairs and its length would differ from the counted one.
    void text(int headerMode, char letter, int32_t length) {
        for (int cls = 0; cls < 3; ++cls)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) track(cls, i).cursor = 0;
        bool parens = !(t.writerFlags_ & TT_NO_PARENS);
        if (parens) put('(');
        header(headerMode, letter);
        // With no kept number track, the whole text is one segment without parentheses of its own.
        if (t.writtenCount_[kNum] == 0) {
            segment(0, length);
        } else {
            int32_t start = 0;
            // A segment ends at every position where any kept number track marks a start, and at
            // length; position 0 is never a break. With length 5 and one mark at 2, the spans 0–2
            // and 2–5 are each put in parentheses.
            for (int32_t p = 1; p <= length; ++p) {
                bool starts = p == length;
                for (int32_t i = 0; !starts && i < t.writtenCount_[kNum]; ++i)
                    starts = numberMarks(track(kNum, i), p);
                if (!starts) continue;
                put('(');
                segment(start, p);
                put(')');
                start = p;
            }
        }
        if (parens) put(')');
        // The NUL is put on both passes, so the counted size includes it.
        put('\0');
    }

    // Puts the written tracks into the order of the given class lists;
    // false when one of the listed tracks is not written.
    bool reorder(const char* const* lists[3], const int32_t counts[3]) {
        // The search for each listed name starts at i, so tracks already placed stay put. A match
        // is swapped into slot i, and unlisted tracks drift behind the listed ones.
        for (int cls = 0; cls < 3; ++cls)
            for (int32_t i = 0; i < counts[cls]; ++i) {
                int32_t j = i;
                while (j < t.writtenCount_[cls] && std::strcmp(track(cls, j).name, lists[cls][i]) != 0) ++j;
                if (j >= t.writtenCount_[cls]) return false;
                std::swap(t.written_[cls][i], t.written_[cls][j]);
            }
        return true;
    }

    // The letter of the compact layout the written tracks form, or 0.
    char layout() {
        uint32_t mask = 0;
        for (int cls = 0; cls < 3; ++cls)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) {
                uint32_t bit = nameMask(track(cls, i).name);
                if (!bit) return 0;
                mask |= bit;
            }
        const CompactLayout* rows = compactLayouts();
        // The 13 rows are checked in turn. The first row whose mask equals the OR of all written
        // names decides the result, and its lists must then fit the written tracks.
        for (int r = 0; r < 13; ++r) {
            if (rows[r].mask != mask) continue;
            const char* const* lists[3];
            int32_t counts[3];
            // Layout rows list their classes as character, TTS, number.
            const int fromRow[3] = {2, 0, 1};
            for (int cls = 0; cls < 3; ++cls) {
                lists[cls] = rows[r].lists[fromRow[cls]];
                counts[cls] = 0;
                while (counts[cls] < 8 && lists[cls][counts[cls]]) ++counts[cls];
            }
            return reorder(lists, counts) ? rows[r].letter : 0;
        }
        return 0;
    }

    // 1 when the written tracks sorted by name match the preset trackSpec,
    // 0 when not, -1 when memory runs out.
    int matchesPreset() {
        // Insertion sort by strcmp within each class, so the comparison below does not depend on
        // binding order. When the preset does not match, the classes stay in this sorted order.
        for (int cls = 0; cls < 3; ++cls) {
            int32_t* w = t.written_[cls];
            for (int32_t i = 1; i < t.writtenCount_[cls]; ++i)
                for (int32_t j = i; j > 0 && std::strcmp(t.tracks_.entries[w[j - 1]].name,
                                                         t.tracks_.entries[w[j]].name) > 0;
                     --j)
                    std::swap(w[j - 1], w[j]);
        }
        // The +1 per name covers the ';' separators, leaving one byte spare.
        size_t size = 5;  // T=" and " and the NUL
        for (int cls = 0; cls < 3; ++cls)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) size += std::strlen(track(cls, i).name) + 1;
        char* sorted = static_cast<char*>(ttMalloc(size));
        if (!sorted) return -1;
        size_t k = 0;
        sorted[k++] = 'T';
        sorted[k++] = '=';
        sorted[k++] = '"';
        bool first = true;
        for (int cls : kListOrder)
            for (int32_t i = 0; i < t.writtenCount_[cls]; ++i) {
                if (!first) sorted[k++] = ';';
                first = false;
                size_t len = std::strlen(track(cls, i).name);
                std::memcpy(sorted + k, track(cls, i).name, len);
                k += len;
            }
        sorted[k++] = '"';
        sorted[k] = 0;
        // presetSorted_ must have the same form: T="…" with names sorted within the character, TTS
        // and number lists, in that order.
        bool equal = std::strcmp(sorted, t.presetSorted_) == 0;
        ttFree(sorted);
        if (!equal) return 0;
        const char* const* lists[3];
        for (int cls = 0; cls < 3; ++cls) lists[cls] = t.presetLists_[cls];
        // Even with equal names, the match holds only if the preset's class lists can be placed;
        // reorder then puts the columns in preset order.
        return reorder(lists, t.presetCounts_) ? 1 : 0;
    }
};

// Counts with a null buffer, allocates that size plus 16, then writes the same text again. The
// result, allocated with ttMalloc, is handed to the caller through *out.
int32_t CTrackText::serialize(char** out, int32_t outputLength, const char* trackSpec) {
    if (trackSpec) {
        std::fputs("serialize: parsing of trackSpec arg NOT yet implemented\n", stderr);
        return -1;
    }
    // Passing -1 keeps the length from an earlier call.
    if (outputLength != -1) outputLength_ = outputLength;
    const int32_t n = outputLength_;
    // Positions beyond the bound buffers cannot be written.
    if (!out || n <= 0 || n > capacity_ || outputCharMode_ == 2) return -1;
    // Mode 2 was rejected above; mode 1 maps every text byte through outputCodeMap.
    mapOutput_ = outputCharMode_ == 1;

    for (int cls = 0; cls < 3; ++cls) writtenCount_[cls] = 0;
    for (int32_t i = 0; i < tracks_.allocated; ++i) {
        const TrackBinding& b = tracks_.entries[i];
        // A track is written only if it is bound, flagged TRACK_WRITE, of a class other than NONE
        // and has a buffer. Index pairs also need entries, and a pairs array when pairCount is
        // above zero.
        if (!b.name || !(b.flags & TRACK_WRITE) || b.trackClass == TRACK_CLASS_NONE || !b.buffer) continue;
        if (b.kind == TRACK_PAIRS) {
            const IndexPairRecord* r = static_cast<const IndexPairRecord*>(b.buffer);
            if (!r->entries || (r->pairCount > 0 && !r->pairs)) continue;
        }
        int cls = b.trackClass == TRACK_CLASS_NUMBER ? kNum : b.trackClass == TRACK_CLASS_CHAR ? kChar : kTts;
        // Beyond kMaxWritten tracks in a class, further tracks are not written.
        if (writtenCount_[cls] < kMaxWritten) written_[cls][writtenCount_[cls]++] = i;
    }

    // Number tracks that hold only their fill value are dropped.
    int32_t kept = 0;
    for (int32_t i = 0; i < writtenCount_[kNum]; ++i) {
        const TrackBinding& b = tracks_.entries[written_[kNum][i]];
        bool keep = false;
        if (b.kind == TRACK_PAIRS) {
            keep = static_cast<const IndexPairRecord*>(b.buffer)->pairCount != 0;
        } else {
            // Only the first n positions are checked for a value other than the fill.
            for (int32_t p = 0; p < n && !keep; ++p) keep = numberAt(b, p) != b.fillValue;
        }
        // Compacts the number list in place and keeps its order.
        if (keep) written_[kNum][kept++] = written_[kNum][i];
    }
    writtenCount_[kNum] = kept;
    if (writtenCount_[kNum] + writtenCount_[kChar] + writtenCount_[kTts] == 0) return -1;

    TrackWriter w{*this};
    int headerMode = 2;  // full
    char letter = 0;
    // Preset order without a header is tried only with TT_NO_HEADER and a preset. Otherwise, or
    // when it does not match, a compact letter is tried with TT_COMPACT_HEADER. If neither
    // applies, the full header is written.
    int preset = (writerFlags_ & TT_NO_HEADER) && presetSorted_ ? w.matchesPreset() : 0;
    if (preset < 0) return lastError_ = TT_ERR_MEMORY;
    if (preset > 0) {
        headerMode = 0;
    } else if ((writerFlags_ & TT_COMPACT_HEADER) && (letter = w.layout()) != 0) {
        headerMode = 1;
    }

    w.text(headerMode, letter, n);
    // Allocates the counted size plus 16 bytes of slack before the writing pass.
    char* text = static_cast<char*>(ttMalloc(w.n + 16));
    if (!text) return lastError_ = TT_ERR_MEMORY;
    w.out = text;
    w.n = 0;
    w.text(headerMode, letter, n);
    *out = text;
    return 0;
}
