/*
 * Builds compiled dictionary images field by field in any version, counts allocations made through
 * the hook table, reads a loaded dictionary's entries back out, and serves an image as an external
 * store through hook slots 6 and 7. MakeImage sorts the entries and fills the buckets, index and
 * blocks; Serialize and PartOffsets both cut the file from the same parts, so the offsets always
 * match the bytes. The three spy hooks share AllocSpy's static counters, which Install zeroes
 * before the hooks go in. ExtStore hands itself to its hooks as their user value, so it must
 * outlive its installation.
 */
#include "udct_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace udtest {

int AllocSpy::calls = 0;
int AllocSpy::failAt = 0;
long AllocSpy::live = 0;

namespace {

// Every allocation counts toward failAt; the failing call returns null without raising live. Since
// calls is already 1 on the first call, failAt 0 never matches.
void* spyAlloc(const char*, size_t size, int32_t) {
    if (++AllocSpy::calls == AllocSpy::failAt) return nullptr;
    ++AllocSpy::live;
    return malloc(size);
}

// Only non-null blocks lower live, matching the allocations that raised it.
void spyFree(const char*, void* block) {
    if (block) --AllocSpy::live;
    free(block);
}

// Resizes share the allocation counter for failAt. Resizing null makes a new block, so live rises;
// a failed resize leaves the old block and live as they were.
void* spyResize(const char*, void* block, size_t size) {
    if (++AllocSpy::calls == AllocSpy::failAt) return nullptr;
    if (!block) ++AllocSpy::live;
    return realloc(block, size);
}

// Four bytes, low byte first, of the value's 32-bit pattern: 258 gives 02 01 00 00.
std::string le(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF), static_cast<char>(u >> 16 & 0xFF),
            static_cast<char>(u >> 24)};
}

// The first 13 characters of the version pick the decimal width: "UDCT-ALGO010000" gives 5, 010100
// and 010200 give 7, and any other version gives 0, meaning binary numbers.
int digitsOf(const std::string& v) {
    std::string s = v.substr(0, 13);
    if (s == "UDCT-ALGO0100") return 5;
    if (s == "UDCT-ALGO0101" || s == "UDCT-ALGO0102") return 7;
    return 0;
}

// A zero-padded decimal cut to the width: 42 at width 5 is "00042", while 1234567 at width 5 is
// printed whole and then cut to "12345".
std::string number(int32_t v, const std::string& version) {
    int d = digitsOf(version);
    if (d == 0) return le(v);
    char buf[16];
    snprintf(buf, sizeof buf, "%0*d", d, v);
    return std::string(buf).substr(0, static_cast<size_t>(d));
}

struct Parts {
    std::string head, counters, buckets, index, words, trans;
};

Parts parts(const Image& m) {
    Parts p;
    // Every image opens with an escape byte, 'd' and the image's own line end before the header.
    p.head = std::string("\x1B") + "d" + m.lineEnd + "[Header]" + m.lineEnd;
    for (const auto& l : m.headerLines) p.head += l + m.lineEnd;
    p.head += "[Data]" + m.lineEnd;
    const bool text = digitsOf(m.version) != 0;
    // Old versions' numbers may have line ends between them.
    const std::string gap = text ? m.lineEnd : "";
    for (int32_t v : {m.B, m.N, m.W, m.T}) p.counters += number(v, m.version);
    // The gap comes after the counters only when there are buckets, and after each bucket only
    // when there is an index.
    if (!m.buckets.empty()) p.counters += gap;
    for (const auto& b : m.buckets) {
        for (int32_t v : b) p.buckets += number(v, m.version);
        if (!m.index.empty()) p.buckets += gap;
    }
    for (int32_t v : m.index) p.index += number(v, m.version);
    // Each block is opened by a newline, and that newline is part of the block's piece.
    p.words = "\n" + m.words;
    p.trans = "\n" + m.trans;
    return p;
}

}  // namespace

void AllocSpy::Install() {
    calls = 0;
    failAt = 0;
    live = 0;
    // The spies are cast to the table's generic type, so the loader must call each slot with the
    // signature written here. No values are passed, so tags stay null.
    UDctHookFn fns[3] = {reinterpret_cast<UDctHookFn>(&spyAlloc), reinterpret_cast<UDctHookFn>(&spyFree),
                         reinterpret_cast<UDctHookFn>(&spyResize)};
    UDctInstallHooks(fns, nullptr, 3);
}

void ResetHooks() {
    // An all-null table of every slot restores the defaults (as the header states), and the
    // per-call allocator is cleared as well.
    UDctHookFn none[kUDctHookCount] = {};
    UDctInstallHooks(none, nullptr, kUDctHookCount);
    UDctClearAllocator();
}

// The first 13 characters are compared bytewise, so versions 010000 to 010200 are old and 010300
// and 010400 are not. A shorter string sorts lower and also counts as old.
bool IsOld(const std::string& version) { return version.compare(0, 13, "UDCT-ALGO0103") < 0; }

Image MakeImage(std::vector<Entry> entries, const std::string& version, const std::string& name) {
    // Shorter words come first, then bytewise order. The sort is stable, so equal words keep the
    // order the caller gave. The entries are taken by value, so the caller's vector is left
    // unsorted.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.word.size() != b.word.size()) return a.word.size() < b.word.size();
        return a.word < b.word;  // std::string compares bytes as unsigned char
    });
    Image m;
    m.version = version;
    m.headerLines = {"Dictionary Name=" + name, "Language=English", "Data Type=ANSI", "Algorithm=" + version,
                     "Date=Sat Dec 12 17:00:00 2026"};
    for (const Entry& e : entries) {
        auto L = static_cast<int32_t>(e.word.size());
        // A new bucket starts whenever the length changes, as {length, 1-based first slot, 1-based
        // first word position, count}. With SampleEntries this gives {3,1,1,3} for ant, cat and
        // dog, then {7,4,10,1} for balcony.
        if (m.buckets.empty() || m.buckets.back()[0] != L)
            m.buckets.push_back({L, m.N + 1, static_cast<int32_t>(m.words.size()) + 1, 0});
        ++m.buckets.back()[3];
        ++m.N;
        m.words += e.word;
        // Index values are 1-based positions in the transcription block.
        m.index.push_back(static_cast<int32_t>(m.trans.size()) + 1);
        if (IsOld(version)) {
            m.trans += e.record + '\x05';
        } else {
            // Current versions prefix a two-byte little-endian length. For the samples the block
            // then holds 5+5+5+9 = 24 bytes.
            auto n = static_cast<uint16_t>(e.record.size());
            m.trans += static_cast<char>(n & 0xFF);
            m.trans += static_cast<char>(n >> 8);
            m.trans += e.record;
        }
    }
    m.B = static_cast<int32_t>(m.buckets.size());
    m.W = static_cast<int32_t>(m.words.size());
    m.T = static_cast<int32_t>(m.trans.size());
    return m;
}

std::string Serialize(const Image& m) {
    Parts p = parts(m);
    return p.head + p.counters + p.buckets + p.index + p.words + p.trans + m.tail;
}

// Each offset points at the start of its piece, so the word and transcription offsets land on the
// newline that opens those blocks.
std::array<size_t, 5> PartOffsets(const Image& m) {
    Parts p = parts(m);
    size_t at = p.head.size();
    std::array<size_t, 5> o{};
    o[0] = at;
    o[1] = at += p.counters.size();
    o[2] = at += p.buckets.size();
    o[3] = at += p.index.size();
    o[4] = at += p.words.size();
    return o;
}

std::vector<Entry> SampleEntries() {
    return {{"cat", "k{t"}, {"dog", "dOg"}, {"balcony", "b{lk@ni"}, {"ant", "{nt"}};
}

}  // namespace udtest

namespace udtest {

// Bucket L-1 packs its words with no separators, each L bytes long, so word k starts at k*L. Index
// positions are 1-based. An old record runs up to its 0x05 byte; a current one starts with two
// length bytes. Any record that leaves transBytes or that cannot fit room together with its
// terminator returns false at once, and the entries read so far stay in out.
bool ReadEntries(int16_t id, std::vector<Entry>* out) {
    const UDctDictRecord* r = UDctRegRecord(id);
    // False when nothing is registered under the id or the record has no bucket table.
    if (!r || !r->buckets.start) return false;
    const bool old = IsOld(r->header->algorithm);
    const uint8_t* t = r->transcriptions.start;
    for (int L = 1; L <= kUDctBuckets; ++L) {
        const UDctBucket& b = r->buckets.start[L - 1];
        for (int32_t k = 0; k < b.count; ++k) {
            Entry e;
            e.word.assign(reinterpret_cast<const char*>(b.words) + static_cast<size_t>(k) * L,
                          static_cast<size_t>(L));
            int64_t p = b.index[k];
            if (p < 1 || p > r->transBytes) return false;
            char room[kUDctMaxRecord + 1];
            size_t n = 0;
            if (old) {
                while (p - 1 + static_cast<int64_t>(n) < r->transBytes && t[p - 1 + n] != 0x05) ++n;
                if (p - 1 + static_cast<int64_t>(n) >= r->transBytes) return false;
            } else {
                // Both length bytes, at p and p+1, must lie inside the block.
                if (p + 1 > r->transBytes) return false;
                n = t[p - 1] | t[p] << 8;
                p += 2;
                if (p - 1 + static_cast<int64_t>(n) > r->transBytes) return false;
            }
            if (n + 1 > sizeof room) return false;
            memcpy(room, t + p - 1, n);
            room[n] = '\0';
            e.record.assign(room, n);
            out->push_back(e);
        }
    }
    return true;
}

namespace {

// A store whose describe flag is cleared reports no descriptor (0), which lets tests refuse the
// description.
int32_t extDescribe(void* user, UDctExternalDescriptor* out) {
    auto* s = static_cast<ExtStore*>(user);
    if (!s->describe) return 0;
    *out = s->desc;
    return 1;
}

// The location minus kHeader picks blob 0 to 5. Out-of-range locations and negative offsets read
// nothing. Otherwise the read is the smaller of the requested size and the bytes left after
// offset: a 100-byte blob read at 90 for 32 gives 10, or 9 when the location is shortAt.
void extRead(void* user, int32_t location, int32_t offset, void* buffer, int32_t* size) {
    auto* s = static_cast<ExtStore*>(user);
    int32_t i = location - ExtStore::kHeader;
    if (i < 0 || i >= 6 || offset < 0) {
        *size = 0;
        return;
    }
    const std::string& b = s->blobs[i];
    auto n = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(*size), b.size() > static_cast<size_t>(offset) ? b.size() - offset : 0));
    if (location == s->shortAt && n > 0) --n;
    memcpy(buffer, b.data() + offset, static_cast<size_t>(n));
    *size = n;
}

}  // namespace

// The blobs hold binary little-endian numbers and an LF-ended header whatever the image's version
// or line end. There is no escape prefix, and the blocks carry no leading newline.
ExtStore::ExtStore(const Image& m) {
    std::string header = "[Header]\n";
    for (const auto& l : m.headerLines) header += l + "\n";
    header += "[Data]\n";
    blobs[0] = header;
    blobs[1] = le(m.B) + le(m.N) + le(m.W) + le(m.T);
    for (const auto& b : m.buckets)
        for (int32_t v : b) blobs[2] += le(v);
    for (int32_t v : m.index) blobs[3] += le(v);
    blobs[4] = m.words;
    blobs[5] = m.trans;
    desc.flag = 0;
    desc.headerLocation = kHeader;
    desc.counterLocation = kCounters;
    desc.bucketLocation = kBuckets;
    desc.indexLocation = kIndex;
    desc.wordLocation = kWords;
    desc.transcriptionLocation = kTrans;
    desc.headerSize = static_cast<int32_t>(header.size());
    desc.bucketSize = static_cast<int32_t>(blobs[2].size());
}

void ExtStore::Install() {
    UDctHookFn fns[8] = {};
    UDctHookValue values[8] = {};
    // The current allocator slots and their tags are carried over, so the spy keeps counting.
    // Slots 3 to 5 are cleared, and both store slots get this store as their user value.
    for (int i = 0; i < 3; ++i) fns[i] = UDctHooks().slot[i], values[i].tag = UDctHooks().tag[i];
    fns[6] = reinterpret_cast<UDctHookFn>(&extDescribe);
    fns[7] = reinterpret_cast<UDctHookFn>(&extRead);
    values[6].user = values[7].user = this;
    UDctInstallHooks(fns, values, 8);
}

void ExtStore::Uninstall() {
    UDctHookFn fns[8] = {};
    UDctHookValue values[8] = {};
    // Slots 0 to 5 are kept, with tags only for the first three. Slots 6 and 7 are left null.
    for (int i = 0; i < 6; ++i) fns[i] = UDctHooks().slot[i], values[i].tag = i < 3 ? UDctHooks().tag[i] : nullptr;
    UDctInstallHooks(fns, values, 8);
}

void ExtStore::InstallWithoutReader() {
    Install();
    UDctHookFn fns[8] = {};
    UDctHookValue values[8] = {};
    // Reinstalls the table just set up but with a null reader. The describe hook keeps this store
    // as its user value.
    for (int i = 0; i < 8; ++i) fns[i] = UDctHooks().slot[i], values[i].tag = i < 3 ? UDctHooks().tag[i] : nullptr;
    values[6].user = this;
    fns[7] = nullptr;
    UDctInstallHooks(fns, values, 8);
}

}  // namespace udtest
