/*
 * Converts text between UTF-16 and a code page and keeps, for each converted string, a map from
 * character index to byte offset. CPosMap holds a flat list of (byte position, width) nodes.
 * Within a string, a node is added where the character width changes, and an end node closes the
 * string, so several strings lie one after another and are addressed 1-based. CCodePageConv drives
 * the conversion through the virtual per-character UnicodeToCode and CodeToUnicode and records
 * into map_. CAnsiCodePageConv supplies the Windows-1252 mapping, and FillSegMap copies the map's
 * leading nodes into a fixed-size record.
 */
#include "lce/codepage.h"

#include "common/compose.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lce {

// ---------------------------------------------------------------- CPosMap

void CPosMap::Reserve(int32_t n) {
    // A negative count reserves nothing. The window opens at the current end, and nodes that are
    // never written keep width 0; the lookups below skip such nodes.
    if (n < 0) n = 0;
    cursor_ = nodes_.size();
    nodes_.resize(nodes_.size() + static_cast<size_t>(n));
    reservedEnd_ = nodes_.size();
}

void CPosMap::Record(int32_t position, int32_t width) {
    // Once the reserved window is full, further records are dropped rather than growing the list,
    // so Reserve must run first with room for every width change plus the end node.
    if (cursor_ >= reservedEnd_) return;
    nodes_[cursor_] = {position, width};
    ++cursor_;
}

// Unlike Record, Append grows the list past any reservation; it rejects negative positions and
// widths.
void CPosMap::Append(int32_t position, int32_t width) {
    if (position < 0 || width < 0) return;
    nodes_.push_back({position, width});
}

void CPosMap::Clear() {
    nodes_.clear();
    cursor_ = reservedEnd_ = 0;
    count_ = 0;
}

// Keeps nodes 0..index, so with 5 nodes and index 2 three remain, and -1 empties the list. The
// string count is left unchanged, and the cursor and window end are clamped so later records stay
// inside the list.
void CPosMap::TruncateAfter(int32_t index) {
    if (index < -1) return;
    size_t keep = static_cast<size_t>(index + 1);
    if (keep >= nodes_.size()) return;
    nodes_.resize(keep);
    cursor_ = std::min(cursor_, keep);
    reservedEnd_ = std::min(reservedEnd_, keep);
}

const PosSegment* CPosMap::NodeAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return nullptr;
    return &nodes_[static_cast<size_t>(index)];
}

// Counts the closed strings actually present, which can differ from count_, since count_ is kept
// separately.
int32_t CPosMap::EndNodeCount() const {
    return static_cast<int32_t>(std::count_if(nodes_.begin(), nodes_.end(), [](const PosSegment& s) {
        return s.width == kEndOfString;
    }));
}

// [first, end] is string k: from the node after the previous end node (or the
// head) through its own end node.
bool CPosMap::StringRange(int32_t k, size_t* first, size_t* end) const {
    // Strings are 1-based. For the nodes (0,1),(end),(0,1),(2,2),(end), string 2 spans nodes 2..4.
    if (k < 1) return false;
    size_t start = 0;
    int32_t seen = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].width != kEndOfString) continue;
        if (++seen == k) {
            *first = start;
            *end = i;
            return true;
        }
        start = i + 1;
    }
    return false;
}

// Returns -1 when string k does not exist.
int32_t CPosMap::FirstNodeOfString(int32_t k) const {
    size_t first, end;
    if (!StringRange(k, &first, &end)) return -1;
    // Reserved nodes never written carry no width and belong to no string.
    while (first < end && nodes_[first].width == 0) ++first;
    return static_cast<int32_t>(first);
}

// Each width-1 or width-2 segment runs to the next written node, which is the end node for the
// last segment; the end node's position is the string's byte length. For the segments (0,1),(3,2)
// and an end node at 7, the segments hold 3 and 2 characters, so charIndex 4 gives 3 + 1*2 = 5
// with width 2. An index past the last character gives -1.
int32_t CPosMap::ByteOffset(int32_t charIndex, int32_t* width, int32_t k) const {
    size_t first, end;
    if (charIndex < 0 || !StringRange(k, &first, &end)) return -1;
    int32_t before = 0;  // characters in the segments already passed
    for (size_t i = first; i < end; ++i) {
        const PosSegment& seg = nodes_[i];
        if (seg.width != 1 && seg.width != 2) continue;
        size_t next = i + 1;
        while (next < end && nodes_[next].width == 0) ++next;
        int32_t span = nodes_[next].position - seg.position;
        if (span <= 0) continue;
        int32_t chars = span / seg.width;
        if (charIndex < before + chars) {
            if (width) *width = seg.width;
            return seg.position + (charIndex - before) * seg.width;
        }
        before += chars;
    }
    return -1;
}

// Inverse of ByteOffset over the same segments: with that map, byte 5 gives 3 + 2/2 = 4. A byte
// inside a two-byte character, such as byte 4, yields 0 rather than an index.
int32_t CPosMap::CharIndex(int32_t byteOffset, int32_t k) const {
    size_t first, end;
    if (byteOffset < 0 || !StringRange(k, &first, &end)) return -1;
    int32_t before = 0;
    for (size_t i = first; i < end; ++i) {
        const PosSegment& seg = nodes_[i];
        if (seg.width != 1 && seg.width != 2) continue;
        size_t next = i + 1;
        while (next < end && nodes_[next].width == 0) ++next;
        int32_t stop = nodes_[next].position;
        if (stop <= seg.position) continue;
        if (byteOffset >= seg.position && byteOffset < stop) {
            int32_t inSeg = byteOffset - seg.position;
            if (inSeg % seg.width != 0) return 0;
            return before + inSeg / seg.width;
        }
        before += (stop - seg.position) / seg.width;
    }
    return -1;
}

// After the erase, a cursor past the string moves back by the removed count, and one inside it
// collapses to where the string began. For example, removing nodes 2..4 moves a cursor at 6 to 3.
bool CPosMap::RemoveString(int32_t k) {
    size_t first, end;
    if (!StringRange(k, &first, &end)) return false;
    size_t removed = end + 1 - first;
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(first),
                 nodes_.begin() + static_cast<std::ptrdiff_t>(end + 1));
    auto shift = [&](size_t& at) {
        if (at > end) at -= removed;
        else if (at > first) at = first;
    };
    shift(cursor_);
    shift(reservedEnd_);
    if (count_ > 0) --count_;
    return true;
}

// ---------------------------------------------------------- CCodePageConv

CCodePageConv::CCodePageConv() : map_(&ownMap_) {}

CCodePageConv::CCodePageConv(uint8_t bytesPerChar, uint8_t defaultChar)
    : map_(&ownMap_), bytesPerChar_(bytesPerChar), defaultChar_(defaultChar) {}

int CCodePageConv::CodeToUnicode(uint32_t, char16_t*, bool) { return 0; }

// The base class converts nothing: every unit fails, so its string conversions return 0 unless a
// subclass overrides these.
int CCodePageConv::UnicodeToCode(char16_t, uint16_t*, bool) { return kConvFailed; }

// Bad arguments and conversion failures both return 0, as does an empty text. Mode 0 only checks
// that every unit converts: it writes an empty string, records no map nodes and returns the unit
// count rather than a byte count.
int32_t CCodePageConv::UnicodeToCodeStr(const char16_t* text, int32_t count, char* out, int32_t mode) {
    if (count < 0 || mode < 0 || !out || (!text && count > 0)) return 0;
    if (mode == 0) {
        for (int32_t i = 0; i < count; ++i) {
            uint16_t code = 0;
            if (UnicodeToCode(text[i], &code, false) == kConvFailed) return 0;
        }
        out[0] = '\0';
        return count;
    }
    // The width of the previous written character, so that only changes are
    // recorded. It starts afresh with every string, failed ones included.
    int lastWidth = 0;
    int32_t len = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t code = 0;
        // A letter and its combining mark are one character to the engine:
        // the mark alone would become a blank in the middle of the word.
        char16_t unit = text[i];
        // When a composed form exists, both units are consumed and produce one character.
        if (i + 1 < count) {
            if (const char16_t composed = vcComposeCp1252(unit, text[i + 1])) {
                unit = composed;
                ++i;
            }
        }
        int width = UnicodeToCode(unit, &code, true);
        // Skipped units produce neither a byte nor a map node.
        if (width == kConvSkip) continue;
        // Any other result fails the whole string: the function returns 0 and the output is left
        // unterminated.
        if (width != kConvOneByte && width != kConvTwoBytes) return 0;
        // A node is recorded only where the width changes. For "ab", then a two-byte character,
        // then "c", the nodes are (0,1),(2,2),(4,1), followed by the end node at 5.
        if (width != lastWidth) {
            map_->Record(len, width);
            lastWidth = width;
        }
        // Two-byte codes are written high byte first.
        if (width == kConvTwoBytes) {
            out[len++] = static_cast<char>(code >> 8);
            out[len++] = static_cast<char>(code & 0xFF);
        } else {
            out[len++] = static_cast<char>(code & 0xFF);
        }
    }
    // out must hold up to 2*count+1 bytes.
    out[len] = '\0';
    // The end node sits at the terminator's offset, which closes the last segment for ByteOffset
    // and CharIndex.
    map_->Record(len, CPosMap::kEndOfString);
    map_->CountString();
    return len;
}

int32_t CCodePageConv::CodeToUnicodeStr(const char* text, int32_t maximum, char16_t* out, int32_t mode) {
    if (mode < 0 || !text || !out || maximum < 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The input stops at its first zero byte or at maximum bytes, whichever comes first.
    int32_t len = static_cast<int32_t>(strnlen(text, static_cast<size_t>(maximum)));
    if (mode == 0) {
        for (int32_t i = 0; i < len; ++i) {
            char16_t unit = 0;
            if (CodeToUnicode(bytes[i], &unit, false) != kConvToUnicodeOk) return 0;
        }
        out[0] = 0;
        return len;
    }
    if (bytesPerChar_ != 1 && bytesPerChar_ != 2) return 0;
    int32_t units = 0;
    for (int32_t i = 0; i < len;) {
        uint32_t code = bytes[i++];
        // In a two-byte code page, a byte of 0x80 or above leads a pair: the bytes 0x41, 0x82,
        // 0xA0 become two units, from 0x41 and 0x82A0. out must hold one unit more than the
        // characters read.
        if (bytesPerChar_ == 2 && code >= 0x80) {
            // A lead byte cut off by the end of the text has no character.
            if (i >= len) return 0;
            code = (code << 8) | bytes[i++];
        }
        char16_t unit = 0;
        if (CodeToUnicode(code, &unit, true) != kConvToUnicodeOk) return 0;
        out[units++] = unit;
    }
    out[units] = 0;
    return units;
}

// ------------------------------------------------------ CAnsiCodePageConv

namespace {

struct SpecialUnit {
    char16_t unit;
    uint8_t code;
};

// Units outside Latin-1 that have a Windows-1252 code.
constexpr SpecialUnit kAnsiSpecials[] = {
    {u'\u0152', 0x8C}, {u'\u0153', 0x9C}, {u'\u0160', 0x8A}, {u'\u0161', 0x9A},
    {u'\u0178', 0x9F}, {u'\u017D', 0x8E}, {u'\u017E', 0x9E}, {u'\u0192', 0x83},
    {u'\u02C6', 0x88}, {u'\u02DC', 0x98}, {u'\u2013', 0x96}, {u'\u2014', 0x97},
    {u'\u2018', 0x91}, {u'\u2019', 0x92}, {u'\u201A', 0x82}, {u'\u201C', 0x93},
    {u'\u201D', 0x94}, {u'\u201E', 0x84}, {u'\u2020', 0x86}, {u'\u2021', 0x87},
    {u'\u2022', 0x95}, {u'\u2026', 0x85}, {u'\u2030', 0x89}, {u'\u2039', 0x8B},
    {u'\u203A', 0x9B}, {u'\u20A0', 0x80}, {u'\u20AC', 0x80}, {u'\u2122', 0x99},
};
// Pins the table's length so that adding or dropping an entry fails to compile.
static_assert(std::size(kAnsiSpecials) == 28);

// Latin letters Windows-1252 lacks become its nearest letter, one for one so
// that positions in the caller's text still hold; the preprocessors take it
// from there to what each language reads.
constexpr char kLatinA[] =  // U+0100..U+017F
    "AaAaAaCcCcCcCcDd" "DdEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "IiYyJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOo" "\xD6\xF6\x8C\x9C" "RrRrRrSsSsSs" "\x8A\x9A" "TtTtTtUuUuUuUu"
    "\xDC\xFC" "UuWwYy\x9F" "ZzZz\x8E\x9E" "s";
// There is one byte for each of the 128 units U+0100..U+017F, plus the terminator.
static_assert(sizeof kLatinA == 129);

// Within a range, an even offset from first gives upper and an odd offset gives lower, so U+1EA1
// gives 'a'.
struct LatinRange {
    char16_t first, last;
    char upper, lower;  // alternating from first, capital first
};

// Vietnamese letters with two marks, and the Romanian commas below.
constexpr LatinRange kLatinRanges[] = {
    {0x0218, 0x0219, 'S', 's'}, {0x021A, 0x021B, 'T', 't'}, {0x1EA0, 0x1EB7, 'A', 'a'},
    {0x1EB8, 0x1EC7, 'E', 'e'}, {0x1EC8, 0x1ECB, 'I', 'i'}, {0x1ECC, 0x1EE3, 'O', 'o'},
    {0x1EE4, 0x1EF1, 'U', 'u'}, {0x1EF2, 0x1EF9, 'Y', 'y'},
};

// Pinyin tone marks, U+01CD..U+01DC.
constexpr char kPinyin[] = "AaIiOoUu" "\xDC\xFC\xDC\xFC\xDC\xFC\xDC\xFC";
// There is one byte for each of the 16 units U+01CD..U+01DC, plus the terminator.
static_assert(sizeof kPinyin == 17);

// Returns a byte 0..255, or -1 when the unit has no nearer letter. For example, U+0219 falls in
// the first range at offset 1, giving 's'.
int latinNearest(char16_t unit) {
    if (unit >= 0x0100 && unit <= 0x017F) return static_cast<uint8_t>(kLatinA[unit - 0x0100]);
    if (unit >= 0x01CD && unit <= 0x01DC) return static_cast<uint8_t>(kPinyin[unit - 0x01CD]);
    if (unit == 0x1E9E) return 0xDF;
    for (const LatinRange& r : kLatinRanges)
        if (unit >= r.first && unit <= r.last) return (unit - r.first) % 2 == 0 ? r.upper : r.lower;
    return -1;
}

// C1 controls at the positions Windows-1252 leaves unassigned pass through.
constexpr char16_t kKeptC1[] = {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E};

}  // namespace

// One byte per character, with 0x20 (a space) as the default character.
CAnsiCodePageConv::CAnsiCodePageConv() : CCodePageConv(1, 0x20) {}

// Every code up to 0xFF is read as the unit of equal value; larger codes give the default
// character. The call always reports success.
int CAnsiCodePageConv::CodeToUnicode(uint32_t code, char16_t* unit, bool) {
    if (unit) *unit = code <= 0xFF ? static_cast<char16_t>(code) : static_cast<char16_t>(DefaultChar());
    return kConvToUnicodeOk;
}

// Every path returns either a skip or one byte, so this class never fails a conversion, and its
// map holds width-1 nodes only.
int CAnsiCodePageConv::UnicodeToCode(char16_t unit, uint16_t* code, bool convert) {
    if (vcSkippedInCode(unit)) return kConvSkip;
    if (unit <= 0x7F || (unit >= 0xA0 && unit <= 0xFF)) {
        if (convert && code) *code = unit;
        return kConvOneByte;
    }
    // When only checking, any unit that is not skipped counts as one byte without a lookup.
    if (!convert || !code) return kConvOneByte;
    for (char16_t kept : kKeptC1) {
        if (unit == kept) {
            *code = unit;
            return kConvOneByte;
        }
    }
    for (const SpecialUnit& s : kAnsiSpecials) {
        if (unit == s.unit) {
            *code = s.code;
            return kConvOneByte;
        }
    }
    const int near = latinNearest(unit);
    *code = near >= 0 ? static_cast<uint16_t>(near) : DefaultChar();
    return kConvOneByte;
}

// ---------------------------------------------------------------- TtsSegMap

void FillSegMap(const CPosMap& map, TtsSegMap* out) {
    // A null record is ignored.
    if (!out) return;
    *out = TtsSegMap{};
    // Copies the map's first nodes in order, across all strings, up to the record's capacity;
    // later nodes are left out, while count takes the map's own string count.
    int32_t n = std::min(map.RecordedCount(), kSegMapSegments);
    for (int32_t i = 0; i < n; ++i) {
        const PosSegment* seg = map.NodeAt(i);
        out->position[i] = seg->position;
        out->width[i] = seg->width;
    }
    out->count = map.Count();
}

}  // namespace lce
