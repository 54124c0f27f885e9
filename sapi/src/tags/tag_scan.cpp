/*
 * Cuts tagged text into chunks within the caller's maximum and output room and writes each chunk
 * as engine text: plain text is copied, each accepted tag is replaced by the escapes
 * ConvertTagToEscape makes, and anchors pair input offsets with output offsets. Both scanners
 * first fix the chunk's end so that no tag straddles it. They then collect TagItems while blanking
 * known tags with bad parameters, and write through an Emitter until the room runs out. The
 * phonetic scanner also brackets each stretch between tags. ScanResult tells how much input was
 * taken, so the next call starts there.
 */
#include "sapi/tag_scan.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/hresult.h"
#include "sapi/tag_convert.h"
#include "tag_words.h"

namespace sapi {

// Anchors live in a heap array that starts at 100 entries and grows by 5 only when index is less
// than 5 past its size: with room 100, indexes 100 to 104 grow it to 105, and 105 is refused.
// Returns 0 when the anchor is stored, E_OUTOFMEMORY when the first block cannot be had, and 1
// otherwise.
int32_t AddPosAnchor(int32_t input, int32_t output, PosAnchor*& anchors, int32_t index, plat::PrivateHeap* heap) {
    if (!heap || index < 0) return 1;
    if (!anchors) {
        anchors = static_cast<PosAnchor*>(heap->alloc(100 * sizeof(PosAnchor), true));
        if (!anchors) return static_cast<int32_t>(plat::E_OUTOFMEMORY);
    }
    const size_t room = heap->size(anchors) / sizeof(PosAnchor);
    if (static_cast<size_t>(index) >= room) {
        if (static_cast<size_t>(index) >= room + 5) return 1;
        void* grown = heap->realloc(anchors, (room + 5) * sizeof(PosAnchor), true);
        if (!grown) return 1;
        anchors = static_cast<PosAnchor*>(grown);
    }
    anchors[index] = {input, output};
    return 0;
}

namespace {

// A tag in the chunk: pos is its backslash, and end() is the first offset after it, 5 bytes
// (backslash, three-letter name, closing backslash) plus paramLength.
struct TagItem {
    int32_t pos, index, paramLength;
    std::string value;
    int32_t end() const { return pos + 5 + paramLength; }
};

struct Switch {
    const char* pattern;
    const char* replacement;  // as long as the pattern
};
// Each replacement is as long as its pattern, so switches are rewritten in place and no later
// offset moves.
constexpr Switch kSwitches[] = {
    {"/visualbookmarks=no/", "\x1b\\Mrk=1111111110\\   "},
    {"/visualbookmarks=yes/", "\x1b\\Mrk=1111111111\\    "},
};

// Replaces the visual-notification switches that lie wholly in [from, to).
void substituteSwitches(char* text, int32_t from, int32_t to) {
    for (int32_t p = from; p < to; ++p) {
        if (text[p] != '/') continue;
        for (const Switch& s : kSwitches) {
            const size_t n = std::strlen(s.pattern);
            if (static_cast<size_t>(to - p) >= n && iequals(std::string_view(text + p, n), s.pattern)) {
                std::memcpy(text + p, s.replacement, n);
                break;
            }
        }
    }
}

// The three characters after a backslash, lower-cased; 0 past the text.
void tagName(const char* text, int32_t total, int32_t p, char (&name)[4]) {
    for (int i = 0; i < 3; ++i)
        name[i] = p + 1 + i < total ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[p + 1 + i])))
                                    : 0;
    name[3] = 0;
}

// Writes the chunk's engine text within the caller's room and keeps its
// anchors (a refused anchor is left out, so the count stays true).
class Emitter {
public:
    Emitter(const ScanArgs& a, ScanResult& r) : a_(a), r_(r) {}
    bool fits(size_t n) const { return static_cast<size_t>(out_) + n <= a_.capacity; }
    // put never checks room; each caller checks fits for the whole write first.
    void put(const char* s, size_t n) {
        if (n) std::memcpy(a_.output + out_, s, n);
        out_ += static_cast<int32_t>(n);
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void putChar(char c) { put(&c, 1); }
    void anchor(int32_t input, int32_t output) {
        // Counting only the anchors that were stored keeps anchors[0, anchorCount) fully written.
        if (AddPosAnchor(input, output, r_.anchors, r_.anchorCount, a_.heap) == 0) ++r_.anchorCount;
    }
    int32_t out() const { return out_; }

private:
    const ScanArgs& a_;
    ScanResult& r_;
    int32_t out_ = 0;
};

// The escapes of one tag; empty when its conversion fails.
std::string convertItem(const ScanArgs& a, const TagItem& item, TagVoiceState& state, char* buffer) {
    // A failed conversion yields no output for the tag; strnlen stops at kTagBufferChars should
    // the buffer lack a terminator.
    if (ConvertTagToEscape(item.index, item.value.c_str(), buffer, a.instance, a.engTable, state, a.heap,
                           a.defaults) != 0)
        return {};
    return std::string(buffer, strnlen(buffer, kTagBufferChars));
}

// A valid tag becomes an item and is passed over; a known tag with a bad
// parameter is blanked. Answers where the pass goes on.
int32_t takeTag(char* text, int32_t p, int32_t valid, int32_t index, int32_t length, const char* value,
                std::vector<TagItem>& items) {
    // A rejected tag with a parameter is blanked over its 5 + length bytes, and the scan steps one
    // byte, walking over the blanks; with length 0 the text stays as it is.
    if (valid) {
        items.push_back({p, index, length, value});
        return p + 5 + length;
    }
    if (length > 0) std::memset(text + p, ' ', static_cast<size_t>(5 + length));
    return p + 1;
}

int32_t finish(ScanResult& r, const Emitter& e, int32_t consumed, int32_t end) {
    r.inputConsumed = end - consumed;
    r.outputChars = e.out();
    r.scanState = 0;
    return 0;
}

// c must be nonzero, because strchr also finds the set's terminating null.
bool inSet(char c, const char* set) {
    return c && std::strchr(set, std::tolower(static_cast<unsigned char>(c))) != nullptr;
}

// A backslash that may start a tag of phonetic text.
bool phoneticCandidate(const char* text, int32_t total, int32_t p) {
    return text[p] == '\\' && p + 3 < total && inSet(text[p + 1], "cemprsv") && inSet(text[p + 2], "achimnoprst") &&
           inSet(text[p + 3], "degklmnoprtuxs");
}

// Copies a stretch of phonetic text: runs of backslashes keep their length
// but only their last backslash; a single one is kept or blanked.
void copyBackslashRules(Emitter& e, const char* text, int32_t from, int32_t to, bool singleKept) {
    // Output length equals input length, which the callers' room checks rely on. A run of three
    // becomes two blanks and a backslash, or three blanks when it ends the stretch; a pair becomes
    // a blank and a backslash.
    for (int32_t i = from; i < to;) {
        if (text[i] != '\\') {
            e.putChar(text[i++]);
            continue;
        }
        int32_t run = 0;
        while (i + run < to && text[i + run] == '\\') ++run;
        if (run >= 3) {
            for (int32_t k = 0; k < run - 1; ++k) e.putChar(' ');
            e.putChar(i + run == to ? ' ' : '\\');
        } else if (run == 2) {
            e.put(" \\", 2);
        } else {
            e.putChar(singleKept ? '\\' : ' ');
        }
        i += run;
    }
}

}  // namespace

// Returns kScanNothingLeft when no input remains, kScanNoRoom when nothing fits, -1 when a heap
// block cannot be had, and 0 with r filled.
int32_t ScanTextChunk(const ScanArgs& a, ScanResult& r) {
    r = ScanResult{};
    if (!a.text || a.consumed < 0 || a.consumed >= a.total) return kScanNothingLeft;
    char* text = a.text;
    const int32_t consumed = a.consumed, maximum = a.maximum > 0 ? a.maximum : 1;
    int32_t end = a.total;
    // A rest that is too long is cut just after its last blank before the limit: consumed 0 and
    // maximum 10 in "hello world again" give end 6, the chunk "hello ". Without a blank the hard
    // cut stays.
    if (a.total - consumed > maximum) {
        end = consumed + maximum;
        for (int32_t q = end - 1; q >= consumed; --q)
            if (text[q] == ' ') {
                end = q + 1;
                break;
            }
    }

    std::vector<TagItem> items;
    if (a.dataFlags) {
        HeapText value(a.heap, kTagBufferChars);
        if (!value) return -1;
        for (int32_t p = consumed; p < end;) {
            if (text[p] != '\\' || p == end - 1) {
                ++p;
                continue;
            }
            // Of a doubled backslash only the second survives, and both are passed over so that
            // neither starts a tag.
            if (text[p + 1] == '\\') {
                text[p] = ' ';
                p += 2;
                continue;
            }
            char name[4];
            tagName(text, a.total, p, name);
            int32_t index = -1, length = 0;
            const int32_t valid = ParseTagParameter(text, p, a.total, name, index, length, value.get(), a.instance,
                                                    a.engTable, a.heap);
            // The closing backslash, at p + 4 + length, is at or past end, so the tag straddles
            // the cut and the chunk stops before it.
            if (end - 1 <= p + 3 + length) {
                // A tag at the chunk's start comes out whole: an empty chunk
                // would never move on.
                if (p != consumed) {
                    end = p;
                    break;
                }
                if (valid || length > 0) end = p + 5 + length;
            }
            p = takeTag(text, p, valid, index, length, value.get(), items);
        }
    }

    TagVoiceState state;
    ClearTagVoiceState(state);
    substituteSwitches(text, consumed, end);
    Emitter e(a, r);
    if (items.empty()) {
        if (!e.fits(static_cast<size_t>(end - consumed))) return kScanNoRoom;
        e.anchor(consumed, 0);
        e.put(text + consumed, static_cast<size_t>(end - consumed));
        e.anchor(end - 1, e.out() - 1);
        return finish(r, e, consumed, end);
    }

    HeapText buffer(a.heap, kTagBufferChars);
    if (!buffer) return -1;
    e.anchor(consumed, 0);
    int32_t cur = consumed;
    bool cut = false;
    // If the text before a tag does not fit, the chunk ends at cur. If the tag's escapes do not
    // fit, the chunk ends at the tag and keeps the text already written, so the next call starts
    // with that tag.
    for (const TagItem& item : items) {
        if (!e.fits(static_cast<size_t>(item.pos - cur))) {
            end = cur;
            cut = true;
            break;
        }
        e.put(text + cur, static_cast<size_t>(item.pos - cur));
        const std::string escapes = convertItem(a, item, state, buffer.get());
        if (!e.fits(escapes.size())) {
            end = item.pos;
            cut = true;
            break;
        }
        e.anchor(item.pos - 1, e.out() - 1);
        e.put(escapes);
        cur = item.end();
        e.anchor(cur - 1, e.out() - 1);
    }
    if (!cut) {
        if (e.fits(static_cast<size_t>(end - cur))) e.put(text + cur, static_cast<size_t>(end - cur));
        else end = cur;
    }
    if (end == consumed) return kScanNoRoom;
    e.anchor(end - 1, e.out() - 1);
    return finish(r, e, consumed, end);
}

// Unlike the text scan, the cut is not moved back to a blank; only a phonetic tag lying across it
// moves it.
int32_t ScanPhoneticChunk(const ScanArgs& a, ScanResult& r) {
    r = ScanResult{};
    if (!a.text || a.consumed < 0 || a.consumed >= a.total) return kScanNothingLeft;
    char* text = a.text;
    const int32_t consumed = a.consumed, maximum = a.maximum > 0 ? a.maximum : 1;
    const bool chunkCut = a.total - consumed > maximum;
    int32_t end = chunkCut ? consumed + maximum : a.total;

    HeapText value(a.heap, kTagBufferChars);
    if (!value) return -1;
    char name[4];
    int32_t index = -1, length = 0;
    // This pass only settles end. It parses against the whole text so that a tag running past the
    // cut is seen, and it steps over each valid tag so that nothing inside one is taken for
    // another.
    if (chunkCut) {
        for (int32_t p = consumed; p < end;) {
            if (!phoneticCandidate(text, a.total, p)) {
                ++p;
                continue;
            }
            tagName(text, a.total, p, name);
            if (!ParseTagParameter(text, p, a.total, name, index, length, value.get(), a.instance, a.engTable,
                                   a.heap)) {
                ++p;
                continue;
            }
            if (p + 4 + length >= end) {
                end = p == consumed ? p + 5 + length : p;  // never an empty chunk
                break;
            }
            p += 5 + length;
        }
    }

    std::vector<TagItem> items;
    // Parsing is now bounded by end, so every item lies inside the chunk.
    for (int32_t p = consumed; p < end;) {
        if (p == end - 1 || !phoneticCandidate(text, a.total, p)) {
            ++p;
            continue;
        }
        tagName(text, a.total, p, name);
        const int32_t valid =
            ParseTagParameter(text, p, end, name, index, length, value.get(), a.instance, a.engTable, a.heap);
        p = takeTag(text, p, valid, index, length, value.get(), items);
    }

    TagVoiceState state;
    ClearTagVoiceState(state);
    Emitter e(a, r);
    const char kBracket[] = "\x1b/+";
    // The two brackets need 6 bytes beyond the chunk; the first anchor points past the opening
    // bracket, at output offset 3.
    if (a.dataFlags && items.empty()) {
        if (!e.fits(static_cast<size_t>(end - consumed) + 6)) return kScanNoRoom;
        e.put(kBracket, 3);
        e.anchor(consumed, 3);
        copyBackslashRules(e, text, consumed, end, true);
        e.put(kBracket, 3);
        e.anchor(end - 1, e.out() - 1);
        return finish(r, e, consumed, end);
    }

    HeapText buffer(a.heap, kTagBufferChars);
    if (!buffer) return -1;
    // A stretch between tags goes between brackets; false when it cannot fit.
    auto stretch = [&](int32_t from, int32_t to, bool last) {
        // Empty stretches write nothing, not even brackets.
        if (from == to) return true;
        if (!e.fits(static_cast<size_t>(to - from) + 6)) return false;
        e.put(kBracket, 3);
        e.anchor(from, e.out());
        // Only the chunk's last stretch blanks single backslashes; without data flags the bytes go
        // out unchanged.
        if (a.dataFlags) copyBackslashRules(e, text, from, to, !last);
        else e.put(text + from, static_cast<size_t>(to - from));
        e.put(kBracket, 3);
        return true;
    };
    e.anchor(consumed, 0);
    int32_t cur = consumed;
    bool cut = false;
    for (const TagItem& item : items) {
        if (!stretch(cur, item.pos, false)) {
            end = cur;
            cut = true;
            break;
        }
        // Without data flags a tag is copied raw, from its backslash to its end, instead of being
        // converted.
        const std::string escapes = a.dataFlags ? convertItem(a, item, state, buffer.get())
                                                : std::string(text + item.pos, static_cast<size_t>(item.end() - item.pos));
        if (!e.fits(escapes.size())) {
            end = item.pos;
            cut = true;
            break;
        }
        e.anchor(item.pos - 1, e.out() - 1);
        e.put(escapes);
        cur = item.end();
        e.anchor(cur - 1, e.out() - 1);
    }
    // A trailing stretch that does not fit is dropped whole, which ends the chunk after the last
    // tag.
    if (!cut && !stretch(cur, end, true)) end = cur;
    if (end == consumed) return kScanNoRoom;
    e.anchor(end - 1, e.out() - 1);
    return finish(r, e, consumed, end);
}

}  // namespace sapi
