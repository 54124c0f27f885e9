// The test manager's synthesis: PCM for each character of the text given,
// marker records for its words, phonemes, blanks and bookmarks, in both
// forms of TtsGetMrkRecords, and scripted or damaged record blocks on
// request.
#include "fakesynth.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/global_memory.h"

namespace fakesynth {

namespace {

// Eight 32-bit fields, 32 bytes, copied as one block into the caller's memory; rec sets field 0 to
// 0, field 1 to the type, then text position and length, PCM position and length, data and a
// second phoneme value.
struct Record {
    int32_t f[8];
};

// One piece of text: the first comes from genPcmBuf, and each later one from appendText; pcmStart
// is its offset into g_pcm.
struct Unit {
    std::string text;
    int32_t textStart;  // engine position of its first character
    int64_t pcmStart;
    int64_t pcmLength;
    bool appended;
    std::vector<Record> records;         // the marker list form
    // Only bookmarks of appended units go here; every other record, and the bookmarks of the first
    // unit, go to records.
    std::vector<Record> pendingRecords;  // the all-pending form
    // Set once the 7777 form of getMrkRecords has handed out this unit's pending records, so each
    // unit's pending list goes out at most once.
    bool pendingSent = false;
};

// A canned answer queued by scriptBlock, used ahead of the synthesis's own records.
struct Scripted {
    std::vector<Record> records;
    int32_t reported;
    int32_t result;
};

// Guards every global below; each exported function holds it for its whole body, and the helpers
// in this namespace run only under it.
std::mutex g_m;
// Bytes of PCM for each word character and each blank; setPcmPerChar keeps it at least 1.
int32_t g_perChar = 300;
std::vector<Unit> g_units;
std::vector<uint8_t> g_pcm;  // everything the text makes
int64_t g_delivered = 0;
// Index of the unit whose records the handle form last returned; -1 until the first fetch.
int32_t g_fetchedUnit = -1;
bool g_active = false;
std::deque<Scripted> g_scriptedBlocks, g_scriptedPending;

// The byte depends only on its absolute position, so a test can recompute the expected PCM: i =
// 301 gives 2107 + 1 = 2108, and 2108 & 0xFF = 60.
uint8_t sampleOf(int64_t i) { return static_cast<uint8_t>((i * 7 + i / 300) & 0xFF); }

Record rec(int32_t type, int32_t textPos, int32_t textLen, int64_t pcmPos, int32_t pcmLen, int32_t data,
           int32_t phoneme2) {
    return {{0, type, textPos, textLen, static_cast<int32_t>(pcmPos), pcmLen, data, phoneme2}};
}

void addUnit(const char* text, int32_t length, bool appended) {
    Unit u;
    u.text.assign(text, static_cast<size_t>(length));
    // A length that runs past an embedded NUL keeps only the text before it.
    if (size_t nul = u.text.find('\0'); nul != std::string::npos) u.text.resize(nul);
    // Engine positions continue across units: after a first unit "ab cd" (5 characters), the next
    // unit starts at 5.
    u.textStart = g_units.empty() ? 0 : g_units.back().textStart + static_cast<int32_t>(g_units.back().text.size());
    u.pcmStart = static_cast<int64_t>(g_pcm.size());
    u.appended = appended;
    const std::string& t = u.text;
    int64_t pcm = u.pcmStart;
    // PCM advances only for blanks and word characters, so escapes and bookmarks take no PCM and
    // share the PCM position of whatever follows.
    for (size_t i = 0; i < t.size();) {
        int32_t pos = u.textStart + static_cast<int32_t>(i);
        if (t[i] == 0x1B) {
            // ESC "\mrk=n\" is a bookmark; any other escape runs to a blank.
            size_t end = t.find_first_of(' ', i + 1);
            if (end == std::string::npos) end = t.size();
            // Only "\mrk=" after the ESC, in any case, makes a bookmark; it runs to the closing
            // backslash if there is one, and its data field is atoi of the digits after "mrk=".
            if (t.compare(i + 1, 1, "\\") == 0 && strncasecmp(t.c_str() + i + 2, "mrk=", 4) == 0) {
                size_t close = t.find('\\', i + 6);
                if (close != std::string::npos) end = close + 1;
                Record r = rec(8, pos, static_cast<int32_t>(end - i), pcm, 0, std::atoi(t.c_str() + i + 6), 0);
                (appended ? u.pendingRecords : u.records).push_back(r);
            }
            // An escape with no blank after it consumes the rest of the text.
            i = end;
            continue;
        }
        if (t[i] == ' ') {
            u.records.push_back(rec(16, pos, 1, pcm, g_perChar, 0, 0));
            pcm += g_perChar;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < t.size() && t[end] != ' ' && t[end] != 0x1B) ++end;
        // A word record carries no PCM of its own; one record per character follows it, and the
        // last field c % 145 + 1 stays in 1..145 (for 'a', 97, it is 98).
        u.records.push_back(rec(2, pos, static_cast<int32_t>(end - i), pcm, 0, 0, 0));
        for (size_t k = i; k < end; ++k) {
            uint8_t c = static_cast<uint8_t>(t[k]);
            u.records.push_back(rec(4, u.textStart + static_cast<int32_t>(k), 1, pcm, g_perChar, c, c % 145 + 1));
            pcm += g_perChar;
        }
        i = end;
    }
    u.pcmLength = pcm - u.pcmStart;
    // With 300 bytes per character, "ab c" adds 4 × 300 = 1200 bytes.
    for (int64_t b = u.pcmStart; b < pcm; ++b) g_pcm.push_back(sampleOf(b));
    g_units.push_back(std::move(u));
}

// Copies up to `capacity` bytes from where delivery stopped; a null `out` still advances delivery,
// and -100 means nothing was left.
int32_t deliver(int32_t capacity, void* out, int32_t* bytes, int32_t* textFlag) {
    int64_t left = static_cast<int64_t>(g_pcm.size()) - g_delivered;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, capacity));
    if (n > 0 && out) std::memcpy(out, g_pcm.data() + g_delivered, static_cast<size_t>(n));
    g_delivered += n;
    if (bytes) *bytes = n;
    // The engine has read the last text given once its PCM has begun.
    if (textFlag) *textFlag = !g_units.empty() && g_delivered > g_units.back().pcmStart ? 7777 : 0;
    return n == 0 ? -100 : 0;
}

int32_t blockOf(const std::vector<Record>& records) {
    // An empty list still gets room for one record, so it still yields a handle.
    int32_t h = plat::globalAlloc(static_cast<uint32_t>(std::max<size_t>(records.size(), 1) * 32));
    auto* p = static_cast<int32_t*>(plat::globalLock(h));
    if (!p) return 0;
    for (size_t i = 0; i < records.size(); ++i) std::memcpy(p + i * 8, records[i].f, 32);
    plat::globalUnlock(h);
    return h;
}

bool unitDone(int32_t u) {
    const Unit& unit = g_units[static_cast<size_t>(u)];
    return g_delivered >= unit.pcmStart + unit.pcmLength;
}

}  // namespace

void reset() {
    std::lock_guard<std::mutex> g(g_m);
    g_perChar = 300;
    g_units.clear();
    g_pcm.clear();
    g_delivered = 0;
    g_fetchedUnit = -1;
    g_active = false;
    g_scriptedBlocks.clear();
    g_scriptedPending.clear();
}

void setPcmPerChar(int32_t bytes) {
    std::lock_guard<std::mutex> g(g_m);
    g_perChar = std::max(bytes, 1);
}

int32_t genPcmBuf(const void* text, int32_t length, int32_t capacity, void* pcm, int32_t* bytes) {
    std::lock_guard<std::mutex> g(g_m);
    // The capacity check comes first, so a short buffer answers -39 even with no text.
    if (capacity < 1000) return -39;
    if (!text || length < 1) return -21;
    // A new utterance discards every earlier unit and any undelivered PCM; the first chunk is
    // delivered at once, and deliver's -100 is ignored, so text that makes no PCM still returns 0.
    g_units.clear();
    g_pcm.clear();
    g_delivered = 0;
    g_fetchedUnit = -1;
    g_active = true;
    addUnit(static_cast<const char*>(text), length, false);
    deliver(capacity, pcm, bytes, nullptr);
    return 0;
}

int32_t appendText(const void* text, int32_t length) {
    std::lock_guard<std::mutex> g(g_m);
    if (length < 1) return -21;
    // Appending needs an utterance begun by genPcmBuf and not stopped; after stop it answers -22.
    if (!g_active) return -22;
    addUnit(static_cast<const char*>(text), length, true);
    return 0;
}

int32_t genNextPcmBuf(int32_t capacity, void* pcm, int32_t* bytes, int32_t* textFlag) {
    std::lock_guard<std::mutex> g(g_m);
    if (capacity < 1000) return -39;
    // Before any genPcmBuf, or after stop, no PCM is handed out.
    if (!g_active) {
        if (bytes) *bytes = 0;
        return -21;
    }
    return deliver(capacity, pcm, bytes, textFlag);
}

void stop() {
    std::lock_guard<std::mutex> g(g_m);
    // Units and PCM stay, so text, pcm and getMrkRecords still see the stopped utterance.
    g_active = false;
}

int32_t getMrkRecords(void* block, int32_t* count, int32_t* total) {
    std::lock_guard<std::mutex> g(g_m);
    if (!block || !count) return -39;
    if (total) *total = static_cast<int32_t>(g_delivered);
    // An incoming count of 7777 selects the all-pending form, where `block` is the caller's buffer
    // (a count, then up to 100 records); otherwise `block` receives a global-memory handle.
    if (*count == 7777) {
        std::vector<Record> out;
        int32_t reported = -1;
        if (!g_scriptedPending.empty()) {
            out = g_scriptedPending.front().records;
            reported = g_scriptedPending.front().reported;
            g_scriptedPending.pop_front();
        } else {
            // Without a script, the records of every unit not yet sent are joined in unit order.
            for (Unit& u : g_units) {
                if (u.pendingSent) continue;
                u.pendingSent = true;
                out.insert(out.end(), u.pendingRecords.begin(), u.pendingRecords.end());
            }
        }
        // The caller's block holds 100 records; a scripted count may claim more.
        size_t n = std::min<size_t>(out.size(), 100);
        auto* p = static_cast<unsigned char*>(block);
        std::memset(p, 0, 4 + 100 * 32 + 4);
        int32_t c = static_cast<int32_t>(n);
        std::memcpy(p, &c, 4);
        for (size_t i = 0; i < n; ++i) std::memcpy(p + 4 + i * 32, out[i].f, 32);
        *count = reported >= 0 || reported < -1 ? reported : c;
        return 0;
    }
    int32_t* handleOut = static_cast<int32_t*>(block);
    if (!g_scriptedBlocks.empty()) {
        Scripted s = g_scriptedBlocks.front();
        g_scriptedBlocks.pop_front();
        *handleOut = s.result == 0 || s.result == 111 ? blockOf(s.records) : 0;
        *count = s.reported;
        return s.result;
    }
    // Reached after reset, or before any genPcmBuf.
    if (g_units.empty()) return -21;
    int32_t result = 0;
    // The first fetch gives unit 0 with 0; later fetches move on only when a next unit exists and
    // the current unit's PCM is fully delivered, answering 111; otherwise the same unit's full
    // list comes back again with 0.
    if (g_fetchedUnit < 0) {
        g_fetchedUnit = 0;
    } else if (g_fetchedUnit + 1 < static_cast<int32_t>(g_units.size()) && unitDone(g_fetchedUnit)) {
        ++g_fetchedUnit;
        result = 111;
    }
    const Unit& u = g_units[static_cast<size_t>(g_fetchedUnit)];
    *handleOut = blockOf(u.records);
    *count = static_cast<int32_t>(u.records.size());
    return result;
}

void scriptBlock(const int32_t* fields, int32_t records, int32_t reported, int32_t result, bool pending) {
    std::lock_guard<std::mutex> g(g_m);
    Scripted s{{}, reported, result};
    for (int32_t i = 0; i < records; ++i) {
        Record r;
        std::memcpy(r.f, fields + 8 * i, 32);
        s.records.push_back(r);
    }
    (pending ? g_scriptedPending : g_scriptedBlocks).push_back(std::move(s));
}

// Copies at most `capacity` bytes (a negative capacity copies none) but always returns the full
// size.
int32_t pcm(uint8_t* out, int32_t capacity) {
    std::lock_guard<std::mutex> g(g_m);
    if (out) std::memcpy(out, g_pcm.data(), std::min<size_t>(g_pcm.size(), static_cast<size_t>(std::max(capacity, 0))));
    return static_cast<int32_t>(g_pcm.size());
}

// Joins every unit's text after NUL truncation; no terminator is written.
int32_t text(char* out, int32_t capacity) {
    std::lock_guard<std::mutex> g(g_m);
    std::string all;
    for (const Unit& u : g_units) all += u.text;
    if (out && capacity > 0) {
        const size_t n = std::min(all.size(), static_cast<size_t>(capacity));
        std::memcpy(out, all.data(), n);
    }
    return static_cast<int32_t>(all.size());
}

}  // namespace fakesynth
