/*
 * Loads dictionaries into the registry from a built-in empty template, an external source reached
 * through hooks, or a file. A file's header text is parsed and normalized by UDctReadHeader, the
 * four counters after "[Data]" register the dictionary and size its blocks, and readTables fills
 * the bucket table, index, words and transcriptions, then checks the index. The version from the
 * header's Algorithm field decides how numbers are stored: before UDCT-ALGO0103 as fixed-width
 * decimal text, later as 4-byte little-endian integers. Text sources and compiled files older than
 * UDCT-ALGO0104 go through temporary files: an old compiled file is first saved as text, a text
 * source is compiled, and the result is loaded as the current version.
 */
#include "udict/loader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "udict/writer.h"

namespace {

// Most characters kept for each short header field; with append's terminator a field needs one
// byte more.
constexpr size_t kNameRoom = 39;
constexpr size_t kDescriptionRoom = 255;
// An external header is the text up to "[Data]"; nothing near this size.
constexpr int32_t kMaxExternalHeader = 65536;

// True when the first 13 characters of version compare below mark: "UDCT-ALGO0102..." sorts before
// "UDCT-ALGO0103", while "UDCT-ALGO010400" matches "UDCT-ALGO0104" in its first 13 characters and
// does not sort before it.
bool sortsBefore(const char* version, const char* mark) { return UDctVersionBefore(mark, version); }

// Appends c to a field of at most room characters (the rest is dropped).
void append(char* field, size_t room, size_t* n, char c) {
    // With room 3, appending a, b, c and d leaves "abc" and *n at 3.
    if (*n < room) field[(*n)++] = c;
    field[*n < room ? *n : room] = '\0';
}

void composeHeader(UDctHeader* h) {
    // The Description line appears only when a description is present; snprintf cuts whatever
    // exceeds the text buffer.
    snprintf(h->text, sizeof h->text,
             "[Header]\nDictionary Name=%s\nLanguage=%s\nData Type=%s\nAlgorithm=%s\nDate=%s\n%s%s%s[Data]\n", h->name,
             h->language, h->dataType, h->algorithm, h->date, h->description[0] ? "Description=" : "",
             h->description, h->description[0] ? "\n" : "");
}

int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

bool countersValid(int32_t B, int32_t N, int32_t W, int32_t T) {
    // Buckets at most kUDctBuckets, entries at most kUDctMaxEntries, each byte block at most
    // kUDctMaxBlock, none negative.
    return B >= 0 && B <= kUDctBuckets && N >= 0 && N <= kUDctMaxEntries && W >= 0 && W <= kUDctMaxBlock &&
           T >= 0 && T <= kUDctMaxBlock;
}

// The line end after "[Data]" (CR LF or LF), read as raw bytes.
void skipLineEnd(UDctReader& r) {
    uint8_t c = 0;
    // Raw reads are used because the counters after it may be binary, and UDctReadChar would fold
    // bytes that look like line ends.
    if (r.read(&c, 1) != 1) return;
    if (c == '\r') {
        if (r.read(&c, 1) == 1 && c != '\n') r.unget(c);
    } else if (c != '\n') {
        r.unget(c);
    }
}

// Counters after the header; registers the dictionary and allocates its
// blocks. 1, 0 (a dictionary of that name is loaded; *id its handle) or a code.
UDctError registerFromCounters(UDctReader& r, UDctWorkCopy& copy, const char* version, int16_t* id) {
    skipLineEnd(r);
    bool end = false;
    int32_t c[4];
    // Read in order: bucket count, entry count, word bytes, transcription bytes.
    for (int32_t& v : c) v = UDctReadInt(r, &end, version);
    if (end || !countersValid(c[0], c[1], c[2], c[3])) return kUDctReadError;
    copy.rec.bucketCount = c[0];
    copy.rec.entryCount = c[1];
    copy.rec.wordBytes = c[2];
    copy.rec.transBytes = c[3];
    // A name already loaded returns here with *id set, before any block is allocated.
    UDctError res = UDctRegister(copy, id);
    if (res != kUDctOk) return res;
    // The bucket table always gets kUDctBuckets entries whatever the bucket count, since
    // readBuckets stores each bucket by its word length.
    if (!UDctBlockAlloc(*id, kUDctBucketTable, kUDctBuckets) || !UDctBlockAlloc(*id, kUDctIndex, c[1]) ||
        !UDctBlockAlloc(*id, kUDctWords, c[2]) || !UDctBlockAlloc(*id, kUDctTranscriptions, c[3])) {
        // A failed allocation undoes the registration.
        UDctRegRetire(*id);
        return kUDctNoMemory;
    }
    return kUDctOk;
}

// The bucket table: B records of length, first index slot, first word
// position and count. Lengths ascend strictly within 1..40 and the tables
// run on without gaps, adding up to the counters.
UDctError readBuckets(UDctReader& r, UDctDictRecord* rec, const char* version) {
    bool end = false;
    int32_t prev = 0;
    // Running totals are 64-bit so count × L cannot overflow before the comparisons.
    int64_t slots = 0, bytes = 0;
    for (int32_t i = 0; i < rec->bucketCount; ++i) {
        // All four numbers of a bucket are read before end is checked once.
        int32_t L = UDctReadInt(r, &end, version);
        int32_t slot = UDctReadInt(r, &end, version);
        int32_t pos = UDctReadInt(r, &end, version);
        int32_t count = UDctReadInt(r, &end, version);
        if (end) return kUDctOpenError;
        // Buckets (3, 1, 1, 2) then (5, 3, 7, 1) pass: the second starts at index slot 1 + 2 and
        // word position 1 + 2 × 3, and the totals, 3 entries and 11 word bytes, must equal the
        // counters.
        if (L <= prev || L > kUDctBuckets || count < 1 || count > rec->entryCount - slots || slot != slots + 1 ||
            pos != bytes + 1 || bytes + static_cast<int64_t>(count) * L > rec->wordBytes)
            return kUDctReadError;
        UDctBucket b = {};
        b.count = count;
        b.wordPos = pos;
        b.indexSlot = slot;
        // The bucket for length L is stored at position L - 1 of the table.
        if (!UDctBlockStore(rec, kUDctBucketTable, L - 1, &b)) return kUDctReadError;
        slots += count;
        bytes += static_cast<int64_t>(count) * L;
        prev = L;
    }
    if (slots != rec->entryCount || bytes != rec->wordBytes) return kUDctReadError;
    // Lengths ascend, so the last one read is the longest; with no buckets it stays 0.
    rec->maxLength = prev;
    return kUDctOk;
}

// Every index slot must name a whole transcription record inside the block,
// of at most kUDctMaxRecord bytes.
bool indexValid(const UDctDictRecord* rec, bool oldVersion) {
    const uint8_t* t = rec->transcriptions.start;
    const int64_t T = rec->transBytes;
    for (int32_t i = 0; i < rec->entryCount; ++i) {
        // Index values are 1-based positions in the transcription block.
        int64_t p = rec->index.start[i];
        if (p < 1 || p > T) return false;
        if (oldVersion) {
            // An old record ends at a 0x05 byte, which must lie within kUDctMaxRecord + 1 bytes of
            // its start and inside the block.
            const void* stop = memchr(t + p - 1, 0x05, static_cast<size_t>(std::min<int64_t>(T - p + 1, kUDctMaxRecord + 1)));
            if (!stop) return false;
        } else {
            if (p + 1 > T) return false;
            // A newer record starts with a 2-byte little-endian length: for T = 10 and p = 3 the
            // length bytes sit at offsets 2 and 3, and n may be at most 6.
            int64_t n = t[p - 1] | t[p] << 8;
            if (n > kUDctMaxRecord || p + 1 + n > T) return false;
        }
    }
    return true;
}

// Buckets, index and both blocks of a registered file, into its record.
UDctError readTables(UDctReader& r, int16_t id, const char* version) {
    UDctWorkCopy copy;
    // The work copy is changed locally and written back by UDctRegPut at the end.
    UDctRegGet(id, &copy, true);
    UDctDictRecord* rec = &copy.rec;
    UDctError res = readBuckets(r, rec, version);
    if (res != kUDctOk) return res;
    bool end = false;
    for (int32_t i = 0; i < rec->entryCount; ++i) {
        int32_t v = UDctReadInt(r, &end, version);
        if (end) return kUDctOpenError;
        // Index values use the same number encoding as the counters.
        UDctBlockStore(rec, kUDctIndex, i, &v);
    }
    const bool oldVersion = sortsBefore(version, "UDCT-ALGO0103");
    if (oldVersion) {
        // Old files hold both blocks back to back as characters; line ends folded by UDctReadChar
        // are not stored, and only the low byte of each result is kept.
        for (int32_t i = 0; i < rec->wordBytes + rec->transBytes; ++i) {
            int c = UDctReadChar(r, &end);
            if (end) return kUDctOpenError;
            uint8_t b = static_cast<uint8_t>(c & 0xFF);
            if (i < rec->wordBytes)
                UDctBlockStore(rec, kUDctWords, i, &b);
            else
                UDctBlockStore(rec, kUDctTranscriptions, i - rec->wordBytes, &b);
        }
    } else {
        uint8_t sep = 0;
        const auto W = static_cast<size_t>(rec->wordBytes), T = static_cast<size_t>(rec->transBytes);
        // Newer files have one separator byte before each block, read and discarded, and the
        // blocks go straight into their storage.
        if (r.read(&sep, 1) != 1 || r.read(rec->words.start, W) != W || r.read(&sep, 1) != 1 ||
            r.read(rec->transcriptions.start, T) != T)
            return kUDctOpenError;
    }
    // Checked only after the transcriptions are in, since the index points into them.
    if (!indexValid(rec, oldVersion)) return kUDctReadError;
    // Older files are read as they are; their conversion needs the version.
    if (sortsBefore(version, "UDCT-ALGO0104")) snprintf(copy.header.algorithm, sizeof copy.header.algorithm, "%s", version);
    // The copy written back still carries the current version set by UDctReadHeader, except for
    // older files, whose own version was put back above.
    UDctRegPut(id, copy);
    return kUDctOk;
}

UDctError splitLoaded(int16_t id) {
    // A failure retires the dictionary, so the handle does not stay registered after an error.
    if (!UDctSplitBlocks(id, kUDctWords) || !UDctSplitBlocks(id, kUDctIndex)) {
        UDctRegRetire(id);
        return kUDctNoMemory;
    }
    return kUDctOk;
}

UDctError loadTemplate(int16_t* id) {
    UDctReader r = UDctMemReader(kUDctTemplate, kUDctTemplateSize);
    // The two leading bytes are skipped as for a binary file.
    r.get();
    r.get();
    UDctWorkCopy copy;
    bool end = false;
    char version[40];
    if (!UDctReadHeader(r, &end, &copy, version)) return kUDctBadFormat;
    // The template's counters are all zero, so this registers an empty dictionary with empty
    // blocks.
    UDctError res = registerFromCounters(r, copy, version, id);
    if (res != kUDctOk) return res;
    UDctWorkCopy rec;
    UDctRegGet(*id, &rec, true);
    // No buckets are read for the template, so the longest length is set to 0 here.
    rec.rec.maxLength = 0;
    UDctRegPut(*id, rec);
    res = splitLoaded(*id);
    return res;
}

UDctError loadExternal(int16_t* id) {
    UDctExternalDescriptor desc = {};
    // Both a descriptor and the read hook are needed; a descriptor call returning 0 counts as
    // failure.
    if (!UDctExtDescriptor(&desc) || !UDctHooks().slot[kUDctHookExtRead]) return kUDctReadError;
    if (desc.flag != 0) return kUDctBadFormat;
    if (desc.headerSize < 1 || desc.headerSize > kMaxExternalHeader) return kUDctReadError;
    // The extra byte holds the terminator that strstr relies on.
    auto* text = static_cast<char*>(UDctAlloc(static_cast<size_t>(desc.headerSize) + 1));
    if (!text) return kUDctNoMemory;
    UDctWorkCopy copy;
    char version[40] = {};
    UDctError res = kUDctOk;
    if (!UDctExtRead(desc.headerLocation, 0, text, desc.headerSize)) {
        res = kUDctReadError;
    } else {
        text[desc.headerSize] = '\0';
        UDctReader r = UDctMemReader(text, static_cast<size_t>(desc.headerSize));
        bool end = false;
        // A header without "[Data]" is rejected before parsing.
        if (!strstr(text, "[Data]"))
            res = kUDctReadError;
        else if (!UDctReadHeader(r, &end, &copy, version))
            res = kUDctBadFormat;
    }
    UDctFree(text);
    if (res != kUDctOk) return res;

    uint8_t counters[16];
    if (!UDctExtRead(desc.counterLocation, 0, counters, 16)) return kUDctReadError;
    // The counters are 16 little-endian bytes, in the same order as in a file.
    const int32_t B = le32(counters), N = le32(counters + 4), W = le32(counters + 8), T = le32(counters + 12);
    if (!countersValid(B, N, W, T)) return kUDctReadError;
    copy.rec.bucketCount = B;
    copy.rec.entryCount = N;
    copy.rec.wordBytes = W;
    copy.rec.transBytes = T;
    res = UDctRegister(copy, id);
    if (res != kUDctOk) return res;
    // Only the bucket table is allocated; index, words and transcriptions stay in the external
    // source at the recorded locations.
    if (!UDctBlockAlloc(*id, kUDctBucketTable, kUDctBuckets)) {
        UDctRegRetire(*id);
        return kUDctNoMemory;
    }
    UDctWorkCopy rec;
    UDctRegGet(*id, &rec, true);
    rec.rec.extIndex = desc.indexLocation;
    rec.rec.extWords = desc.wordLocation;
    rec.rec.extTranscriptions = desc.transcriptionLocation;
    uint8_t table[kUDctBuckets * 16];
    const int32_t need = B * 16;
    // Each bucket takes 16 bytes, four 4-byte numbers, so B buckets need B × 16 bytes and the
    // descriptor must offer at least that many.
    if (desc.bucketSize < need || !UDctExtRead(desc.bucketLocation, 0, table, need)) {
        res = kUDctReadError;
    } else {
        UDctReader r = UDctMemReader(table, static_cast<size_t>(need));
        res = readBuckets(r, &rec.rec, kUDctCurrentVersion);
        // Running out of this buffer means a short bucket table, reported as a read error like the
        // other external failures.
        if (res == kUDctOpenError) res = kUDctReadError;
    }
    if (res != kUDctOk) {
        UDctRegRetire(*id);
        return res;
    }
    rec.rec.external = 1;
    rec.rec.readOnly = 1;
    UDctRegPut(*id, rec);
    // Versions before UDCT-ALGO0104 are refused only after registration, so the dictionary is
    // freed again.
    if (sortsBefore(version, "UDCT-ALGO0104")) {
        UDctRegFree(*id);
        return kUDctBadFormat;
    }
    return kUDctOk;
}

}  // namespace

// A complete empty dictionary in the current layout: two leading bytes, the header text, "[Data]",
// then 16 zero bytes for the four counters; loadTemplate reads nothing after the counters.
const uint8_t kUDctTemplate[kUDctTemplateSize + 1] =
    "\x1B"
    "d\n[Header]\nDictionary Name=New\nLanguage=Unknown\nData Type=ANSI\nAlgorithm=UDCT-ALGO010400\nDate=\n"
    "[Data]\n"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\n\n\n\x1A";

int UDctReadChar(UDctReader& r, bool* end) {
    // 0 before any line end, 1 after a CR or LF, 2 once an LF has followed it.
    int folded = 0;
    for (;;) {
        int c = r.get();
        if (c == 26) {
            *end = true;
            return 26;
        }
        // A line end is CR or LF, optionally followed by one LF; whatever
        // comes after it is data.
        if (folded == 0 && (c == '\r' || c == '\n')) {
            folded = 1;
            ++r.lineEnds;
            continue;
        }
        if (folded == 1 && c == '\n') {
            folded = 2;
            continue;
        }
        // The byte carries kUDctLineEnd when a line end came before it: for "A\r\nB" the calls
        // return 'A', then 'B' with the flag, and lineEnds grows by one.
        return c | (folded ? kUDctLineEnd : 0);
    }
}

bool UDctReadHeader(UDctReader& r, bool* end, UDctWorkCopy* copy, char version[40]) {
    static const char kFirst[] = "[Header]";
    size_t n = 0;
    int c = UDctReadChar(r, end);
    // The first line must be exactly "[Header]"; the loop stops at the first flagged character,
    // which already belongs to the next line.
    while (!*end && !(n > 0 && (c & kUDctLineEnd))) {
        if (n >= 8 || (c & 0xFF) != static_cast<uint8_t>(kFirst[n])) return false;
        ++n;
        c = UDctReadChar(r, end);
    }
    if (*end || n != 8) return false;
    UDctHeader* h = &copy->header;
    h->name[0] = h->language[0] = h->algorithm[0] = h->dataType[0] = h->description[0] = h->date[0] = '\0';

    struct Key {
        const char* key;
        char* field;
        size_t room;
    };
    const Key keys[] = {
        {"Dictionary Name=", h->name, kNameRoom},   {"Language=", h->language, kNameRoom},
        {"Algorithm=", h->algorithm, kNameRoom},    {"Data Type=", h->dataType, kNameRoom},
        {"Date=", h->date, kNameRoom},              {"Description=", h->description, kDescriptionRoom},
    };
    char scratch[kDescriptionRoom + 1];
    for (;;) {
        // c is the first character of the line.
        char key[64];
        size_t k = 0;
        bool data = false;
        for (;;) {
            // A line end before '=' or "[Data]" rejects the header, as does running out of data
            // before "[Data]".
            if (*end || (k > 0 && (c & kUDctLineEnd))) return false;
            char ch = static_cast<char>(c & 0xFF);
            if (k < sizeof key - 1) key[k] = ch;
            ++k;
            if (ch == '=') break;
            // "[Data]" counts only as the first six characters of a line, and ends the header
            // without consuming the line end after it.
            if (k == 6 && memcmp(key, "[Data]", 6) == 0) {
                data = true;
                break;
            }
            c = UDctReadChar(r, end);
        }
        if (data) break;
        key[std::min(k, sizeof key - 1)] = '\0';
        // Unknown keys read into scratch and are discarded; a key too long for the buffer never
        // matches.
        char* field = scratch;
        size_t room = kDescriptionRoom;
        for (const Key& e : keys)
            if (k < sizeof key && strcmp(key, e.key) == 0) field = e.field, room = e.room;
        size_t len = 0;
        field[0] = '\0';
        c = UDctReadChar(r, end);
        // The value runs to the next line end, leaving c as the first character of the following
        // line.
        while (!*end && !(c & kUDctLineEnd)) {
            append(field, room, &len, static_cast<char>(c & 0xFF));
            c = UDctReadChar(r, end);
        }
    }
    if (!h->name[0]) strcpy(h->name, "My personal dictionary");
    if (!h->language[0]) strcpy(h->language, "American English");
    // The version handed back is the file's own Algorithm value, or the current version when
    // absent, while the stored header is marked current.
    snprintf(version, 40, "%s", h->algorithm[0] ? h->algorithm : kUDctCurrentVersion);
    strcpy(h->algorithm, kUDctCurrentVersion);
    if (!h->dataType[0]) {
        strcpy(h->dataType, "mamaANSI");
    } else {
        // Trailing whitespace is trimmed from a given data type.
        size_t e = strlen(h->dataType);
        while (e > 0 && isspace(static_cast<unsigned char>(h->dataType[e - 1]))) h->dataType[--e] = '\0';
    }
    // The header text is rebuilt from the normalized fields rather than kept from the file.
    composeHeader(h);
    return true;
}

// True when the first 13 characters of b compare below those of a.
bool UDctVersionBefore(const char* a, const char* b) { return strncmp(b, a, 13) < 0; }

int32_t UDctReadInt(UDctReader& r, bool* end, const char* version) {
    // From UDCT-ALGO0103 on a number is four raw little-endian bytes, and a short read marks the
    // end.
    if (!sortsBefore(version, "UDCT-ALGO0103")) {
        uint8_t b[4];
        if (r.read(b, 4) != 4) {
            *end = true;
            return 0;
        }
        return le32(b);
    }
    // Older versions use fixed-width decimal fields: 5 digits for UDCT-ALGO0100, 7 for 0101 and
    // 0102, and none for any other, which gives 0 without reading.
    int digits = strncmp(version, "UDCT-ALGO0100", 13) == 0                                              ? 5
                 : strncmp(version, "UDCT-ALGO0101", 13) == 0 || strncmp(version, "UDCT-ALGO0102", 13) == 0 ? 7
                                                                                                            : 0;
    int32_t v = 0;
    bool number = true;
    for (int i = 0; i < digits; ++i) {
        int c = UDctReadChar(r, end) & 0xFF;
        if (*end) return 0;
        // A non-digit makes the whole value 0, but the remaining digits are still consumed so the
        // reader stays aligned; "0001234" in 7 digits gives 1234.
        if (c < '0' || c > '9')
            number = false;
        else
            v = v * 10 + (c - '0');
    }
    return number ? v : 0;
}

UDctError UDctOpenBinary(const char* path, UDctFile** file, int16_t* id, char version[40]) {
    *file = nullptr;
    if (!path || !*path) return kUDctBadFormat;
    UDctFile* f = UDctOpen(path, "rb");
    if (!f) return kUDctOpenError;
    UDctReader r = UDctFileReader(f);
    r.get();  // the signature is not checked
    r.get();
    UDctWorkCopy copy;
    bool end = false;
    // On success the file stays open just after the counters for readTables and the caller must
    // close it; on failure it is closed here.
    UDctError res = UDctReadHeader(r, &end, &copy, version) ? registerFromCounters(r, copy, version, id)
                                                            : kUDctBadFormat;
    if (res != kUDctOk) {
        UDctClose(f);
        return res;
    }
    *file = f;
    return kUDctOk;
}

namespace {

// A text source: its name is checked against the loaded dictionaries, then
// it is compiled into target. 1, 0 with *id (a dictionary of that name is
// loaded) or a code.
UDctError compileSource(const char* path, const char* target, int16_t* id) {
    UDctFile* f = UDctOpen(path, "rb");
    if (!f) return kUDctOpenError;
    UDctReader r = UDctFileReader(f);
    UDctWorkCopy copy;
    bool end = false;
    char version[40];
    const bool header = UDctReadHeader(r, &end, &copy, version);
    UDctClose(f);
    if (!header) return kUDctBadFormat;
    // A matching name returns the loaded dictionary's handle in *id without compiling.
    if (UDctRegNameCheck(copy.header, id) == 0) return kUDctNameLoaded;
    // Older files come through here too: their entries are kept as they are.
    return UDctCompile(nullptr, path, target, 0, false);
}

// Loads a compiled file; older versions come back through a text source
// (into a), compiled (into b) and loaded as the current version.
UDctError loadCompiled(const char* path, int mode, int16_t* id, char* a, char* b) {
    // Runs at most twice: the first pass saves an old compiled file as text, and the second
    // compiles that text and loads the result.
    for (;;) {
        const char* from = path;
        if (mode != 0) {
            // Both temporary names are made once, on first need, and then reused.
            if (!a[0] && UDctMakeTemp(a, b) != 1) return kUDctOpenError;
            UDctError res = compileSource(path, b, id);
            if (res != kUDctOk) return res;
            from = b;
        }
        UDctFile* f = nullptr;
        char version[40] = {};
        UDctError res = UDctOpenBinary(from, &f, id, version);
        if (res != kUDctOk) return res;
        UDctReader r = UDctFileReader(f);
        res = readTables(r, *id, version);
        UDctClose(f);
        if (res != kUDctOk) {
            UDctRegRetire(*id);
            return res;
        }
        // Text sources and current compiled files finish after one pass.
        if (mode != 0 || !sortsBefore(version, "UDCT-ALGO0104")) return splitLoaded(*id);
        // The file on disk stays as it is: only the temporary files change.
        if (!a[0] && UDctMakeTemp(a, b) != 1) {
            UDctRegFree(*id);
            return kUDctOpenError;
        }
        // The old dictionary is written as text to the first temporary file, then dropped from the
        // registry before it is reloaded.
        res = UDctSave(nullptr, *id, a, 1);
        UDctRegFree(*id);
        if (res != kUDctOk) return res;
        path = a;
        mode = 1;
    }
}

}  // namespace

UDctError UDctLoadBinary(const char* path, int mode, int16_t* id) {
    // strlen is reached only for a non-null path; an over-long path reports kUDctNoMemory.
    if (path && strlen(path) > kUDctMaxPath) return kUDctNoMemory;
    if (!path || !*path) return kUDctBadFormat;
    // Temporary files are made only for text sources and conversions.
    char a[kUDctTempNameRoom] = {}, b[kUDctTempNameRoom] = {};
    UDctError res = loadCompiled(path, mode, id, a, b);
    // Temporary files are removed whatever the outcome.
    if (a[0] || b[0]) UDctRemoveTemp(a, b);
    return res;
}

UDctError UDctLoad(const UDctAllocatorSet* set, const char* path, int mode, int16_t* id) {
    UDctSetAllocator(set);
    // An installed external source takes priority over both path and mode.
    if (UDctExternalInstalled()) return loadExternal(id);
    if (mode == -1) return loadTemplate(id);
    return UDctLoadBinary(path, mode, id);
}

UDctError UDctFreeDict(const UDctAllocatorSet* set, int16_t id) {
    UDctSetAllocator(set);
    // Handle 0 goes to UDctRegFree without a lookup.
    if (id == 0) {
        UDctRegFree(0);
        return kUDctOk;
    }
    if (!UDctRegFind(id)) return kUDctNotLoaded;
    UDctRegFree(id);
    return kUDctOk;
}

UDctError UDctRegGetStatus(const UDctAllocatorSet* set, int16_t id, int16_t* enabled, int16_t* refCount) {
    UDctSetAllocator(set);
    // enabled comes from the sign of the record's id: 1 when positive, otherwise 0.
    const UDctDictRecord* r = UDctRegRecord(id);
    if (!r) return kUDctNotLoaded;
    *enabled = r->id > 0 ? 1 : 0;
    *refCount = r->refCount;
    return kUDctOk;
}
