/*
 * Compiles a dictionary's text source into the binary form and saves a loaded dictionary back as
 * text or binary. UDctCompile sizes a UDctWorkState for the largest dictionary, UDctParseSource
 * fills its entries, words and length-prefixed transcriptions, UDctShrinkWork trims it, and
 * UDctSortEntries, UDctBuildBuckets and UDctWriteBinary lay it out by word length. UDctSave joins
 * a registered record's split blocks, copies its tables and entries into a work state and writes
 * them with UDctWriteSource, compiling that text again for a binary save. Every output goes
 * through SafeTarget, so a target is replaced only by a complete file.
 */
#include "udict/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "platform/replacing_file.h"
#include "udict/loader.h"

namespace {

// Blanks separate a word from its transcription; white space adds CR, LF, VT and FF.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isWhite(char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A file written beside its target and renamed over it when complete.
class SafeTarget {
public:
    // Destruction abandons any unfinished file, so an early return from a writer leaves the target
    // as it was.
    ~SafeTarget() { abort(); }

    // Opens the new file for writing; null when it cannot be made or the
    // target is refused (see plat::ReplacingFile).
    UDctFile* begin(const char* target) {
        if (!target || !*target || file_.open(target) != plat::ReplacingFile::kOpened) return nullptr;
        out_ = UDctOpenForWriting(file_.fd(), file_.tempPath());
        // A failed wrap of the descriptor abandons the new file and returns null.
        if (!out_) abort();
        return out_;
    }

    // Closes, flushes to disk and renames over the target, which keeps its
    // permission bits.
    bool commit(bool written) {
        // The stream is closed before committing so its buffered bytes reach the file; a failed
        // write or close abandons instead of renaming.
        UDctFile* f = std::exchange(out_, nullptr);
        const bool closed = UDctClose(f) == 0;
        if (!written || !closed) return abort(), false;
        return file_.commit();
    }

    void abort() {
        if (out_) UDctClose(std::exchange(out_, nullptr));
        file_.abandon();
    }

private:
    plat::ReplacingFile file_;
    UDctFile* out_ = nullptr;
};

// Writes through the block hook and remembers the first failure.
struct Out {
    UDctFile* file;
    // Once false, every later write is skipped, so a writer checks ok only at the end.
    bool ok = true;

    void bytes(const void* p, size_t n) {
        if (ok && n > 0) ok = UDctWriteBlock(p, 1, n, file) == n;
    }
    void byte(uint8_t c) { bytes(&c, 1); }
    // Text: every LF goes out as CR LF, as a text stream would write it.
    void text(const char* p, size_t n) {
        size_t from = 0;
        // "a\nb" goes out in three writes: a, CR LF, b.
        for (size_t i = 0; i < n; ++i) {
            if (p[i] != '\n') continue;
            bytes(p + from, i - from);
            bytes("\r\n", 2);
            from = i + 1;
        }
        bytes(p + from, n - from);
    }
    void text(const char* p) { text(p, strlen(p)); }
    // Little-endian: 258 goes out as the bytes 02 01 00 00.
    void int32(int32_t v) {
        auto u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        bytes(b, 4);
    }
};

// Reads a text source line by line: LF or CR LF ends a line, the byte 0x1A
// (or the end of the file) ends the text, a line keeps kUDctLineRoom
// characters (its tail is read and dropped; cut() counts what it held up to
// its last character that is not white space). A NUL reads as a blank, as
// the rest of the kit reads it: cutting the line there would drop its entry
// without a word. Lines are numbered from firstLine.
class LineSource {
public:
    LineSource(UDctFile* f, int32_t firstLine) : file_(f), first_(firstLine) {}

    // A pushed-back line comes first, with the number and cut it had. Returns false only when
    // nothing at all was read before the end, so a last line without LF is still given.
    bool next(char* line, size_t* n) {
        if (pending_) {
            pending_ = false;
            memcpy(line, held_, heldLength_ + 1);
            *n = heldLength_;
            number_ = heldNumber_;
            cut_ = heldCut_;
            return true;
        }
        if (ended_) return false;
        size_t len = 0, dropped = 0;
        bool any = false;
        cut_ = 0;
        for (;;) {
            int c = UDctGetByte(file_);
            // The end byte stops the text even in mid-line; the part already read is still
            // returned as a line.
            if (c == 26) {
                ended_ = true;
                break;
            }
            any = true;
            if (c == '\n') break;
            if (len < kUDctLineRoom) {
                line[len++] = c == 0 ? ' ' : static_cast<char>(c);
            } else {
                ++dropped;
                // With four dropped bytes of which the last two are blanks, cut_ ends at 2.
                if (!isWhite(static_cast<char>(c))) cut_ = dropped;
            }
        }
        if (!any) return false;
        number_ = first_ + read_++;
        // A CR comes off only when it fell within the kept part.
        if (len > 0 && line[len - 1] == '\r') --len;
        line[len] = '\0';
        *n = len;
        return true;
    }

    // Holds one line for next() to give again with its number and cut; n must be at most
    // kUDctLineRoom.
    void pushBack(const char* line, size_t n) {
        memcpy(held_, line, n + 1);
        heldLength_ = n;
        heldNumber_ = number_;
        heldCut_ = cut_;
        pending_ = true;
    }

    // The number of the line last given, and how much of its tail was
    // dropped.
    int32_t number() const { return number_; }
    size_t cut() const { return cut_; }

private:
    UDctFile* file_;
    int32_t first_;
    int32_t read_ = 0;
    int32_t number_ = 0;
    size_t cut_ = 0;
    bool ended_ = false;
    bool pending_ = false;
    char held_[kUDctLineRoom + 1] = {};
    size_t heldLength_ = 0;
    int32_t heldNumber_ = 0;
    size_t heldCut_ = 0;
};

// Why the latest compile refused its source ("" when it did not).
char g_refusal[320];

// Records the refusal with its line and word, cut to fit g_refusal, and returns the code the
// parser stops on.
UDctError refuseEntry(int32_t line, const char* word, const char* why) {
    snprintf(g_refusal, sizeof g_refusal, "line %d: the transcription of \"%s\" %s", static_cast<int>(line), word, why);
    return kUDctNotFound;
}

// The transcription's length as written (white space around it aside).
size_t trimmedLength(const char* text, size_t n) {
    // "  ab \n" gives 2.
    size_t a = 0;
    while (a < n && isWhite(text[a])) ++a;
    while (n > a && isWhite(text[n - 1])) --n;
    return n - a;
}

bool hasBlank(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (isBlank(s[i])) return true;
    return false;
}

// Shorter words sort first and equal lengths bytewise, so sorted entries come grouped by length as
// the buckets need.
bool wordLess(const UDctWorkState* s, const UDctEntryRef& a, const UDctEntryRef& b) {
    if (a.wordLen != b.wordLen) return a.wordLen < b.wordLen;
    return memcmp(s->words + a.wordPos, s->words + b.wordPos, static_cast<size_t>(a.wordLen)) < 0;
}

// Middle element as pivot, the smaller ones gathered after it; equal words
// keep the order this sort gives them. The smaller side is sorted first and
// the larger one in the loop, so the depth stays logarithmic.
void quicksort(UDctWorkState* s, int32_t lo, int32_t hi) {
    UDctEntryRef* v = s->entries;
    while (lo < hi) {
        std::swap(v[lo], v[lo + (hi - lo) / 2]);
        // The pivot sits at v[lo]; each entry less than it is swapped to just after the smaller
        // ones, then the pivot moves to last.
        int32_t last = lo;
        for (int32_t i = lo + 1; i <= hi; ++i)
            if (wordLess(s, v[i], v[lo])) std::swap(v[++last], v[i]);
        std::swap(v[lo], v[last]);
        if (last - lo < hi - last) {
            quicksort(s, lo, last - 1);
            lo = last + 1;
        } else {
            quicksort(s, last + 1, hi);
            hi = last - 1;
        }
    }
}

template <typename T>
bool resizeTo(T** p, size_t count) {
    // At least one element, so a zero count never asks for zero bytes; on failure *p keeps its old
    // block.
    auto* n = static_cast<T*>(UDctResize(*p, std::max<size_t>(count, 1) * sizeof(T)));
    if (!n) return false;
    *p = n;
    return true;
}

}  // namespace

// Skips leading white space first. A marked text of at least 6 bytes starting 0x11, '/', then '>',
// '+' or '~' keeps bytes 1 through m - 4, so 10 bytes keep 6. Otherwise each 0x10 0x20 pair
// becomes "//" and a trailing "//" is dropped. out needs m + 1 bytes; the result is cut to
// kUDctMaxTranscription, and false reports a cut.
bool UDctDecode(const char* in, size_t n, char* out, size_t* outLength) {
    size_t a = 0;
    while (a < n && isWhite(in[a])) ++a;
    const char* s = in + a;
    size_t m = n - a, o = 0;
    // The marks come off before any cut, so a long marked text keeps its body.
    if (m >= 6 && s[0] == 0x11 && s[1] == '/' && (s[2] == '>' || s[2] == '+' || s[2] == '~')) {
        o = m - 4;
        memcpy(out, s + 1, o);
    } else {
        for (size_t i = 0; i < m; ++i) {
            if (s[i] == 0x10 && i + 1 < m && s[i + 1] == 0x20) {
                out[o++] = '/';
                out[o++] = '/';
                ++i;
            } else {
                out[o++] = s[i];
            }
        }
        if (o >= 2 && out[o - 1] == '/' && out[o - 2] == '/') o -= 2;
    }
    const bool whole = o <= kUDctMaxTranscription;
    o = std::min(o, kUDctMaxTranscription);
    out[o] = '\0';
    *outLength = o;
    return whole;
}

// Decodes in place from at most kUDctTranscriptionRoom bytes; a longer text, like a cut decode, is
// reported as not whole.
bool UDctDecodeTranscription(char* text) {
    const size_t n = strlen(text);
    char out[kUDctTranscriptionRoom + 1];
    size_t o = 0;
    const bool whole = UDctDecode(text, std::min(n, kUDctTranscriptionRoom), out, &o) && n <= kUDctTranscriptionRoom;
    memcpy(text, out, o + 1);
    return whole;
}

// The word is the first run of non-blank characters after leading white space, and *position is
// set just past the blank that ends it: "  cat x" gives "cat" and 6. Fails with no word, a word
// over kUDctMaxWord, or a line that ends with its word.
bool UDctSplitLine(const char* line, char word[41], int32_t* position) {
    size_t a = 0;
    while (line[a] && isWhite(line[a])) ++a;
    size_t z = a;
    while (line[z] && !isBlank(line[z])) ++z;
    if (z == a || z - a > kUDctMaxWord || !line[z]) return false;
    memcpy(word, line + a, z - a);
    word[z - a] = '\0';
    *position = static_cast<int32_t>(z + 1);
    return true;
}

// Loads the record and its header into s->copy, then the counts and the per-length tables, indexed
// by length 1..kUDctBuckets; the record must have a bucket table.
void UDctCopyTables(UDctWorkState* s, int16_t id) {
    UDctRegGet(id, &s->copy, true);
    const UDctDictRecord& r = s->copy.rec;
    s->bucketCount = r.bucketCount;
    s->maxLength = r.maxLength;
    s->entryCount = r.entryCount;
    s->wordBytes = r.wordBytes;
    s->transBytes = r.transBytes;
    for (int L = 1; L <= kUDctBuckets; ++L) {
        const UDctBucket& b = r.buckets.start[L - 1];
        s->lenCount[L] = b.count;
        s->lenWordPos[L] = b.wordPos;
        s->lenIndexSlot[L] = b.indexSlot;
    }
}

// Sizes every array from the counts already in s, with margins beyond them; any failure frees all
// and returns false. entries[0] is zeroed so an empty list is terminated.
bool UDctAllocWork(UDctWorkState* s) {
    UDctFreeWork(s);
    const auto entries = static_cast<size_t>(s->entryCount) + 3;
    const size_t words = static_cast<size_t>(s->wordBytes) + static_cast<size_t>(s->entryCount) + 66;
    s->bucketTable = static_cast<UDctBucket*>(UDctAlloc(kUDctBuckets * sizeof(UDctBucket)));
    s->index = static_cast<int32_t*>(UDctAlloc(entries * sizeof(int32_t)));
    s->entries = static_cast<UDctEntryRef*>(UDctAlloc(entries * sizeof(UDctEntryRef)));
    s->words = static_cast<uint8_t*>(UDctAlloc(words));
    s->sorted = static_cast<uint8_t*>(UDctAlloc(words));
    s->trans = static_cast<uint8_t*>(UDctAlloc(static_cast<size_t>(s->transBytes) + 66));
    if (!s->bucketTable || !s->index || !s->entries || !s->words || !s->sorted || !s->trans) {
        UDctFreeWork(s);
        return false;
    }
    s->indexRoom = s->entryRoom = static_cast<int32_t>(entries);
    s->wordRoom = static_cast<int32_t>(words);
    s->transRoom = s->transBytes + 66;
    s->entries[0] = {};
    return true;
}

// Trims the arrays to the counts after parsing with the same margins; the bucket table stays as
// allocated.
bool UDctShrinkWork(UDctWorkState* s) {
    const auto entries = static_cast<size_t>(s->entryCount) + 3;
    const size_t words = static_cast<size_t>(s->wordBytes) + static_cast<size_t>(s->entryCount) + 66;
    const size_t trans = static_cast<size_t>(s->transBytes) + 66;
    if (!resizeTo(&s->index, entries) || !resizeTo(&s->entries, entries) || !resizeTo(&s->words, words) ||
        !resizeTo(&s->sorted, words) || !resizeTo(&s->trans, trans))
        return false;
    s->indexRoom = s->entryRoom = static_cast<int32_t>(entries);
    s->wordRoom = static_cast<int32_t>(words);
    s->transRoom = static_cast<int32_t>(trans);
    return true;
}

// Every pointer and room is reset, so a second call or a later UDctAllocWork frees nothing twice.
void UDctFreeWork(UDctWorkState* s) {
    UDctFree(s->bucketTable);
    UDctFree(s->index);
    UDctFree(s->entries);
    UDctFree(s->words);
    UDctFree(s->sorted);
    UDctFree(s->trans);
    s->bucketTable = nullptr;
    s->index = nullptr;
    s->entries = nullptr;
    s->words = s->sorted = s->trans = nullptr;
    s->indexRoom = s->entryRoom = s->wordRoom = s->transRoom = 0;
}

// Rebuilds the entries of a registered record: copies its words and transcription blocks, then
// walks each length bucket. Entry k of bucket L has its word at wordPos - 1 + k * L and its
// 1-based transcription offset in index slot indexSlot - 1 + k; for L 3, wordPos 5 and k 2 the
// word starts at byte 10. Split blocks, short rooms or any offset out of range refuse.
bool UDctCollectEntries(UDctWorkState* s, const UDctDictRecord* r) {
    if (!r->buckets.start || r->splitKinds || s->entryRoom < r->entryCount + 1 || s->wordRoom < r->wordBytes ||
        s->transRoom < r->transBytes)
        return false;
    if (r->wordBytes > 0) {
        if (!r->words.start || r->words.end - r->words.start < r->wordBytes) return false;
        UDctMove(s->words, r->words.start, static_cast<size_t>(r->wordBytes));
    }
    if (r->transBytes > 0) {
        if (!r->transcriptions.start || r->transcriptions.end - r->transcriptions.start < r->transBytes) return false;
        UDctMove(s->trans, r->transcriptions.start, static_cast<size_t>(r->transBytes));
    }
    int32_t n = 0;
    for (int32_t L = 1; L <= kUDctBuckets; ++L) {
        const UDctBucket& b = r->buckets.start[L - 1];
        for (int32_t k = 0; k < b.count; ++k) {
            const int64_t wordPos = b.wordPos - 1 + static_cast<int64_t>(k) * L;
            const int64_t slot = b.indexSlot - 1 + static_cast<int64_t>(k);
            if (n >= r->entryCount || wordPos < 0 || wordPos + L > r->wordBytes || slot < 0 || slot >= r->entryCount ||
                !r->index.start)
                return false;
            const int32_t p = r->index.start[slot];
            if (p < 1 || p > r->transBytes) return false;
            s->entries[n++] = {p - 1, static_cast<int32_t>(wordPos), L};
        }
    }
    // The buckets must account for exactly entryCount entries.
    if (n != r->entryCount) return false;
    s->entries[n] = {};
    return true;
}

// Writes the header text without the part from the LF before "Algorithm=" to the LF before
// "Description=" (or "[Data]"), keeping one LF; then each entry as its word padded with blanks to
// kUDctMaxWord + 1 columns, its decoded transcription and CR LF; then 0x1A.
UDctError UDctWriteSource(UDctWorkState* s, const char* path, bool inOrderOfAdding) {
    const char* text = s->copy.header.text;
    const char* algorithm = strstr(text, "\nAlgorithm=");
    const char* rest = algorithm ? strstr(algorithm, "\nDescription=") : nullptr;
    if (algorithm && !rest) rest = strstr(algorithm, "\n[Data]");
    if (!rest) return kUDctReadError;
    SafeTarget target;
    UDctFile* f = target.begin(path);
    if (!f) return kUDctOpenError;
    Out out{f};
    out.text(text, static_cast<size_t>(algorithm - text) + 1);
    out.text(rest + 1);
    // Ordering by transcription offset restores the order in which the entries were appended.
    if (inOrderOfAdding)
        std::sort(s->entries, s->entries + s->entryCount,
                  [](const UDctEntryRef& a, const UDctEntryRef& b) { return a.transPos < b.transPos; });
    const bool old = UDctVersionBefore("UDCT-ALGO0103", s->copy.header.algorithm);
    char decoded[kUDctTranscriptionRoom + 1];
    for (int32_t i = 0; i < s->entryCount && out.ok; ++i) {
        const UDctEntryRef& e = s->entries[i];
        const auto* t = reinterpret_cast<const char*>(s->trans);
        const int64_t p = e.transPos;
        size_t n = 0, at = 0;
        // Records of these algorithms end at a 0x05 byte; the others start with a two-byte
        // little-endian length.
        if (old) {
            const void* stop = p < s->transBytes ? memchr(t + p, 0x05, static_cast<size_t>(s->transBytes - p)) : nullptr;
            // A record running past the block is a read error; target's destructor then abandons
            // the partial file.
            if (!stop) return kUDctReadError;
            at = static_cast<size_t>(p);
            n = static_cast<size_t>(static_cast<const char*>(stop) - (t + p));
        } else {
            if (p + 2 > s->transBytes) return kUDctReadError;
            n = static_cast<uint8_t>(t[p]) | static_cast<uint8_t>(t[p + 1]) << 8;
            at = static_cast<size_t>(p) + 2;
            if (static_cast<int64_t>(at + n) > s->transBytes) return kUDctReadError;
        }
        size_t m = 0;
        if (n > kUDctTranscriptionRoom || !UDctDecode(t + at, n, decoded, &m)) return kUDctReadError;
        char word[kUDctMaxWord + 2];
        memset(word, ' ', sizeof word);
        memcpy(word, s->words + e.wordPos, static_cast<size_t>(std::min(e.wordLen, kUDctMaxWord)));
        out.bytes(word, sizeof word - 1);
        out.text(decoded, m);
        out.text("\n");
    }
    out.byte(0x1A);
    return target.commit(out.ok) ? kUDctOk : kUDctOpenError;
}

const char* UDctCompileRefusal() { return g_refusal; }

// Reads the header, then one entry per line that UDctSplitLine accepts: the word is appended to
// s->words, the encoded transcription with a two-byte little-endian length to s->trans, and an
// entry points at both. Stops at the first capacity code, refusal or maxEntries entries, where 0
// sets no limit.
UDctError UDctParseSource(UDctWorkState* s, const char* path, int32_t maxEntries, bool onlyUsable) {
    g_refusal[0] = '\0';
    UDctFile* f = UDctOpen(path, "rb");
    if (!f) return kUDctOpenError;
    UDctReader reader = UDctFileReader(f);
    bool end = false;
    char version[40];
    if (!UDctReadHeader(reader, &end, &s->copy, version)) {
        UDctClose(f);
        return kUDctBadFormat;
    }
    s->entryCount = s->wordBytes = s->transBytes = 0;
    UDctError res = kUDctOk;
    // The first line read is what follows "[Data]" on its own line.
    LineSource lines(f, reader.lineEnds + 1);
    char line[kUDctLineRoom + 1];
    char joined[kUDctLineRoom + 2];
    char enc[kUDctMaxEncoded + 1];
    size_t n = 0;
    while (res > 0 && lines.next(line, &n)) {
        char word[kUDctMaxWord + 1];
        int32_t at = 0;
        // Lines without both a word and a transcription are skipped.
        if (!UDctSplitLine(line, word, &at)) continue;
        const int32_t number = lines.number();
        const size_t dropped = lines.cut();
        while (line[at] && isWhite(line[at])) ++at;
        size_t j = n - static_cast<size_t>(at);
        memcpy(joined, line + at, j + 1);
        // A transcription opening with "/~" continues on each following line that holds no blank,
        // joined with LF; the first line with a blank is given back as the next entry.
        if (j >= 2 && joined[0] == '/' && joined[1] == '~') {
            while (lines.next(line, &n)) {
                if (hasBlank(line, n)) {
                    lines.pushBack(line, n);
                    break;
                }
                // With onlyUsable this overflow refuses the entry; otherwise the joined text
                // simply stops before the line.
                if (j + 1 + n >= kUDctLineRoom + 1) {  // this line is dropped
                    if (onlyUsable)
                        res = refuseEntry(number, word, ("goes on past " + std::to_string(kUDctLineRoom) +
                                                         " characters (line " + std::to_string(lines.number()) + ")")
                                                            .c_str());
                    break;
                }
                joined[j++] = '\n';
                memcpy(joined + j, line, n + 1);
                j += n;
            }
            if (res < 0) break;
        }
        size_t e = 0;
        const bool whole = UDctEncode(joined, j, enc, &e);
        // A transcription the engines cannot read is refused with its line:
        // kept, it would be counted and listed, and the word read by rule.
        if (onlyUsable && (!whole || dropped > 0 || !UDctRecordUsable(enc, e))) {
            size_t lead = 0;
            while (lead < j && isWhite(joined[lead])) ++lead;
            const size_t written = trimmedLength(joined, j);
            // The reported length counts from the first non-white character and adds the dropped
            // tail when the line was cut.
            const size_t m = dropped > 0 ? j - lead + dropped : written;
            // What the marks add: the engines' room less that is the most.
            const size_t overhead = UDctLookupLength(enc, e) - std::min(written, kUDctMaxTranscription);
            // Clamped at 0 when the marks alone exceed the usable record.
            const size_t most = kUDctMaxUsableRecord - std::min(overhead, kUDctMaxUsableRecord);
            res = refuseEntry(number, word, ("is " + std::to_string(m) + " characters long; the engines read at most " +
                                             std::to_string(most))
                                                .c_str());
            break;
        }
        // Without onlyUsable a transcription that does not encode whole is skipped silently.
        if (!whole) continue;
        const auto L = static_cast<int32_t>(strlen(word));
        // The stored record is the encoded bytes plus their two-byte length.
        const int64_t record = static_cast<int64_t>(e) + 2;
        // Checked before appending, so the buffers never overflow; a code
        // ends the reading all the same.
        if (s->wordBytes + static_cast<int64_t>(L) > kUDctMaxBlock || s->wordBytes + L > s->wordRoom) res = kUDctWordsFull;
        if (s->transBytes + record > kUDctMaxBlock || s->transBytes + record > s->transRoom) res = kUDctTranscriptionsFull;
        // Two slots beyond the count keep room for the zeroed entry that ends the list.
        if (s->entryCount + 1 > kUDctMaxEntries || s->entryCount + 2 > s->entryRoom) res = kUDctTooManyEntries;
        if (res < 0) break;
        s->entries[s->entryCount++] = {s->transBytes, s->wordBytes, L};
        memcpy(s->words + s->wordBytes, word, static_cast<size_t>(L));
        s->wordBytes += L;
        uint8_t* t = s->trans + s->transBytes;
        t[0] = static_cast<uint8_t>(e & 0xFF);
        t[1] = static_cast<uint8_t>(e >> 8);
        memcpy(t + 2, enc, e);
        s->transBytes += static_cast<int32_t>(record);
        if (maxEntries > 0 && s->entryCount >= maxEntries) break;
    }
    // A read error turns an otherwise successful parse into kUDctOpenError.
    if (res > 0 && UDctFileError(f)) res = kUDctOpenError;
    UDctClose(f);
    s->entries[s->entryCount] = {};
    return res;
}

// Sorts by length then bytes, copies the words in that order into s->sorted, fills s->index with
// 1-based transcription offsets and counts words per length; entryCount 0 sorts nothing.
void UDctSortEntries(UDctWorkState* s) {
    quicksort(s, 0, s->entryCount - 1);
    int32_t bytes = 0;
    for (int L = 0; L <= kUDctBuckets; ++L) s->lenCount[L] = 0;
    for (int32_t i = 0; i < s->entryCount; ++i) {
        const UDctEntryRef& e = s->entries[i];
        memcpy(s->sorted + bytes, s->words + e.wordPos, static_cast<size_t>(e.wordLen));
        bytes += e.wordLen;
        s->index[i] = e.transPos + 1;
        ++s->lenCount[e.wordLen];
    }
}

// Lays the buckets out in length order with 1-based first slot and first word byte: three words of
// length 2 and one of length 5 give slot 1 and byte 1 for length 2, slot 4 and byte 7 for length
// 5.
void UDctBuildBuckets(UDctWorkState* s) {
    int32_t slots = 0, bytes = 0;
    s->bucketCount = 0;
    s->maxLength = 0;
    for (int L = 1; L <= kUDctBuckets; ++L) {
        s->lenIndexSlot[L] = s->lenWordPos[L] = 0;
        if (s->lenCount[L] == 0) continue;
        ++s->bucketCount;
        s->maxLength = L;
        s->lenIndexSlot[L] = slots + 1;
        s->lenWordPos[L] = bytes + 1;
        slots += s->lenCount[L];
        bytes += s->lenCount[L] * L;
    }
}

// Layout: ESC 'd', CR LF, the header text with LF as CR LF, the bucket, entry, word-byte and
// transcription-byte counts, then length, slot, word position and count for each nonempty length,
// the index, LF, the sorted words, LF, the transcriptions and LF 0x1A; numbers are little-endian
// int32. A given date replaces h.date and the header's date line first, and a failed replacement
// writes nothing.
bool UDctWriteBinary(UDctWorkState* s, const char* date, const char* path) {
    UDctHeader& h = s->copy.header;
    if (date) {
        snprintf(h.date, sizeof h.date, "%s", date);
        if (!UDctReplaceDateLine(h.text, sizeof h.text, h.date)) return false;
    }
    SafeTarget target;
    UDctFile* f = target.begin(path);
    if (!f) return false;
    Out out{f};
    out.bytes("\x1B" "d", 2);
    out.text("\n");
    out.text(h.text);
    out.int32(s->bucketCount);
    out.int32(s->entryCount);
    out.int32(s->wordBytes);
    out.int32(s->transBytes);
    for (int32_t L = 1; L <= kUDctBuckets; ++L) {
        if (s->lenCount[L] == 0) continue;
        out.int32(L);
        out.int32(s->lenIndexSlot[L]);
        out.int32(s->lenWordPos[L]);
        out.int32(s->lenCount[L]);
    }
    for (int32_t i = 0; i < s->entryCount; ++i) out.int32(s->index[i]);
    out.byte(0x0A);
    out.bytes(s->sorted, static_cast<size_t>(s->wordBytes));
    out.byte(0x0A);
    out.bytes(s->trans, static_cast<size_t>(s->transBytes));
    out.bytes("\n\x1A", 2);
    return target.commit(out.ok);
}

// Sizes the work state for the largest dictionary before parsing, shrinks it to what was read,
// then sorts, lays out and writes with the current time as date; the work state is freed on every
// path.
UDctError UDctCompile(const UDctAllocatorSet* set, const char* source, const char* target, int32_t maxEntries,
                      bool onlyUsable) {
    UDctSetAllocator(set);
    g_refusal[0] = '\0';
    UDctWorkState* s = UDctMakeWorkState();
    if (!s) return kUDctNoMemory;
    s->entryCount = kUDctMaxEntries;
    s->wordBytes = kUDctMaxBlock;
    s->transBytes = kUDctMaxBlock;
    UDctError res = UDctAllocWork(s) ? UDctParseSource(s, source, maxEntries, onlyUsable) : kUDctNoMemory;
    if (res > 0 && !UDctShrinkWork(s)) res = kUDctNoMemory;
    if (res > 0) {
        UDctSortEntries(s);
        UDctBuildBuckets(s);
        char date[40];
        UDctNow(date);
        res = UDctWriteBinary(s, date, target) ? kUDctOk : kUDctOpenError;
    }
    UDctFreeWorkState(s);
    return res;
}

// Joins both split kinds so UDctCollectEntries sees contiguous blocks. A text save writes the
// entries in the order they were added; a binary save writes them as text to a temporary file and
// compiles it with no entry limit and no usability check. The same failure maps to different codes
// for text and binary saves.
UDctError UDctSave(const UDctAllocatorSet* set, int16_t id, const char* path, int asText) {
    UDctSetAllocator(set);
    const int16_t d = UDctRegFind(id);
    if (!d) return kUDctNotLoaded;
    UDctWorkState* s = UDctMakeWorkState();
    if (!s) return kUDctNoMemory;
    UDctDictRecord* r = UDctRegRecord(d);
    UDctError res = kUDctOk;
    if (r->readOnly) {
        res = kUDctReadOnly;
    } else if (!UDctJoinBlocks(d, kUDctWords) || !UDctJoinBlocks(d, kUDctIndex)) {
        res = kUDctNoMemory;
    } else {
        UDctCopyTables(s, d);
        if (!UDctAllocWork(s))
            res = asText ? kUDctNoMemory : kUDctOpenError;
        else if (!UDctCollectEntries(s, r))
            res = asText ? kUDctReadError : kUDctOpenError;
        else if (asText)
            res = UDctWriteSource(s, path, true);
        else {
            char a[kUDctTempNameRoom], b[kUDctTempNameRoom];
            res = UDctMakeTemp(a, b) == 1 ? UDctWriteSource(s, a, true) : kUDctOpenError;
            // The work arrays are freed before compiling, which makes a work state of its own.
            UDctFreeWork(s);
            // Its own entries, as they are: what was loaded is saved.
            if (res == kUDctOk) res = UDctCompile(nullptr, a, path, 0, false);
            UDctRemoveTemp(a, b);
        }
    }
    // A non-external contiguous record is split by length again afterwards, even after a failed
    // save; a failed split replaces only a success.
    if (!r->external && r->contiguous &&
        (!UDctSplitBlocks(d, kUDctWords) || !UDctSplitBlocks(d, kUDctIndex)) && res == kUDctOk)
        res = kUDctNoMemory;
    UDctFreeWorkState(s);
    return res;
}
