// Opening a voice's segment database: the key section, the phoneme tables
// and every database file but the samples.
#include "voicefont/segment_db.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <sys/stat.h>


#include "byte_reader.h"
#include "voicefont/file_bytes.h"
#include "voicefont/speech_format.h"
#include "voicefont/xpt_file.h"

namespace {

using voicefont::ByteReader;

// Deleter for the cursors that VoiceIniFindSection returns, so every Handle frees its cursor
// through VoiceIniFreeHandle on each early return as well as at the end of scope.
struct HandleCloser {
    void operator()(VoiceIniCursor* h) const { VoiceIniFreeHandle(h); }
};
using Handle = std::unique_ptr<VoiceIniCursor, HandleCloser>;

// A line without its line feed.
std::string bare(const char* line) {
    // Strips any trailing run of '\n' and '\r', so a line read as "[DATA]\r\n" compares equal to
    // "[DATA]".
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Whitespace-separated words of a line.
std::vector<std::string> words(const char* line) {
    // Separators are space, tab, CR and LF, and runs of them yield no empty words: "  A  SZ x\n"
    // gives {"A", "SZ", "x"}, and a blank line gives an empty vector.
    std::vector<std::string> w;
    const char* p = line;
    while (*p) {
        while (*p && std::strchr(" \t\r\n", *p)) ++p;
        const char* start = p;
        while (*p && !std::strchr(" \t\r\n", *p)) ++p;
        if (p > start) w.emplace_back(start, p);
    }
    return w;
}

// Accepts only 1 to 10 plain decimal digits, with no sign or spaces. The sum is built in 64 bits
// so that a ten-digit value cannot wrap before the range test: "4294967295" passes and
// "4294967296" fails. On failure *v is left unchanged.
bool parseUnsigned(const std::string& s, uint32_t* v) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + uint64_t(c - '0');
    }
    if (x > 0xFFFFFFFFu) return false;
    *v = uint32_t(x);
    return true;
}

// Names from the configuration stay inside the data directory.
bool confined(const std::string& name) {
    // Rejects empty names and names starting with '/' or '\\'. It then walks every component split
    // on either slash and fails on any component that is exactly "..". So "a/../b" fails, while
    // "a/..b" and "..x" pass. The loop runs while start <= size, so the empty component after a
    // trailing slash is visited too. The loop ends once start passes size + 1.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Lookup layout: u16 pair count, u16 reserved, u32 record count, then one u32 table of first
// records and one of per-pair counts (each pairCount long), then the records. On any failure *out
// is left untouched.
bool readLookup(const std::string& path, const DbMDatabase& db, DbMLookup* out) {
    std::vector<uint8_t> bytes;
    if (!voicefont::ReadFileBytes(path, &bytes)) return false;
    ByteReader r(bytes.data(), bytes.size());
    DbMLookup l;
    if (!r.u16(&l.pairCount) || !r.u16(&l.reserved) || !r.u32(&l.recordCount)) return false;
    // Both tables and all records must fit in the bytes left before anything is resized, so a
    // forged count cannot force a huge allocation. Example: 100 pairs need 800 bytes, and the
    // record count may be at most the rest divided by kLookupRecordSize. The products are taken in
    // 64 bits.
    if (uint64_t(l.pairCount) * 8 > r.left() ||
        uint64_t(l.recordCount) > (r.left() - uint64_t(l.pairCount) * 8) / voicefont::kLookupRecordSize)
        return false;
    l.firstRecord.resize(l.pairCount);
    l.recordsOfPair.resize(l.pairCount);
    // These reads are unchecked because the size test above already proved the tables are present.
    for (uint32_t& v : l.firstRecord) r.u32(&v);
    for (uint32_t& v : l.recordsOfPair) r.u32(&v);
    // Each pair's slice, from firstRecord[p] over RecordsOf(p) records, must end within the record
    // array. The sum is taken in 64 bits, so a huge start cannot wrap past the test.
    for (uint32_t p = 0; p < l.pairCount; ++p)
        if (uint64_t(l.firstRecord[p]) + l.RecordsOf(p) > l.recordCount) return false;
    l.records.resize(l.recordCount);
    for (DbMLookupRecord& rec : l.records) {
        if (!r.u32(&rec.utterance) || !r.u16(&rec.firstPhone) || !r.f32(&rec.startTime) || !r.f32(&rec.duration))
            return false;
        // A record names a pair: both its phonemes must exist.
        if (rec.utterance == 0 || rec.utterance > db.sequences.size() || rec.firstPhone == 0 ||
            uint32_t(rec.firstPhone) + 1 > PhonSeqCount(db.sequences[rec.utterance - 1].get()))
            return false;
    }
    *out = std::move(l);
    return true;
}

// PL lookup layout: u32 n, u32 record count, two n-entry u32 tables, then records that carry their
// own phone count.
bool readPlLookup(const std::string& path, const DbMPlDatabase& pl, DbMPlLookup* out) {
    std::vector<uint8_t> bytes;
    if (!voicefont::ReadFileBytes(path, &bytes)) return false;
    ByteReader r(bytes.data(), bytes.size());
    DbMPlLookup l;
    if (!r.u32(&l.n) || !r.u32(&l.recordCount)) return false;
    // The same size test as the diphone lookup: the tables and records must fit in what is left
    // before any resize.
    if (uint64_t(l.n) * 8 > r.left() ||
        uint64_t(l.recordCount) > (r.left() - uint64_t(l.n) * 8) / voicefont::kPlLookupRecordSize)
        return false;
    l.first.resize(l.n);
    l.second.resize(l.n);
    for (uint32_t& v : l.first) r.u32(&v);
    for (uint32_t& v : l.second) r.u32(&v);
    l.records.resize(l.recordCount);
    for (DbMPlRecord& rec : l.records) {
        if (!r.u32(&rec.utterance) || !r.u16(&rec.firstPhone) || !r.u16(&rec.phoneCount) || !r.f32(&rec.startTime) ||
            !r.f32(&rec.duration))
            return false;
        // The unit spans phones firstPhone through firstPhone + phoneCount - 1, and all of them
        // must exist. Example: firstPhone 3 with phoneCount 4 needs at least 6 phonemes. Two
        // 16-bit values cannot overflow the 32-bit sum.
        if (rec.utterance == 0 || rec.utterance > pl.sequences.size() || rec.firstPhone == 0 || rec.phoneCount == 0 ||
            uint32_t(rec.firstPhone) + rec.phoneCount - 1 > PhonSeqCount(pl.sequences[rec.utterance - 1].get()))
            return false;
    }
    *out = std::move(l);
    return true;
}

// The header of a speech file (with its sample area checked against the
// file's size) or of a speech index file.
bool readSpeechHeader(const std::string& path, uint16_t coding, DbMSpeechHeader* out) {
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    // The file size comes from seeking to the end. Every later length is checked against it before
    // it is read or allocated.
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
    uint8_t head[voicefont::kSpeechHeaderSize];
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) return false;
    DbMSpeechHeader h;
    ByteReader hr(head, sizeof head);
    // Unchecked reads: the buffer is exactly kSpeechHeaderSize bytes, already filled by the fread
    // above.
    hr.u32(&h.entryCount);
    hr.u32(&h.totalSamples);
    hr.u32(&h.sampleRate);
    // The offset table of 4 bytes per entry follows the header directly and must fit in the file
    // before the table buffer is allocated.
    const uint64_t offsetsEnd = voicefont::kSpeechHeaderSize + uint64_t(h.entryCount) * 4;
    if (offsetsEnd > uint64_t(size)) return false;
    std::vector<uint8_t> table(size_t(h.entryCount) * 4);
    // With zero entries the read is skipped, so an empty table is accepted.
    if (!table.empty() && std::fread(table.data(), 1, table.size(), f.get()) != table.size()) return false;
    ByteReader tr(table.data(), table.size());
    h.offsets.resize(h.entryCount);
    for (uint32_t& o : h.offsets) {
        tr.u32(&o);
        // An offset counts samples, not bytes. Each one is either the kSpeechNoSamples marker or
        // at most totalSamples.
        if (o != voicefont::kSpeechNoSamples && o > h.totalSamples) return false;
    }
    // Coded speech keeps its samples in a separate coded file, so only the other codings get a
    // sample area and a size check here.
    if (coding != kCodingSpeechCodec) {
        h.sampleArea = offsetsEnd;
        // Two bytes per sample, plus the scramble state block for scrambled PCM. Example: 1000
        // linear samples need 2000 bytes after the offset table.
        uint64_t area = uint64_t(h.totalSamples) * 2 + (coding == kCodingScrambledPcm ? voicefont::kScrambleStateSize : 0);
        if (offsetsEnd + area > uint64_t(size)) return false;
    }
    *out = std::move(h);
    return true;
}

// With an empty value the sentence type is kSentenceStatement; otherwise it comes from the value's
// first character.
uint32_t sentenceTypeOf(const DbMKeyValue& v) {
    return v.text.empty() ? kSentenceStatement : SentenceTypeFromLetter(v.text[0]);
}

// Reads keys of the one voice ctx_->voice through DbMReadVoiceKey and turns file names into paths
// under dir_. dir_ is expected to end in a separator, which DbMLoadVoice ensures.
class Loader {
public:
    Loader(DbMContext* ctx, std::string dir) : ctx_(ctx), dir_(std::move(dir)) {}

    // An SZ key naming a file of the data directory.
    bool file(const std::string& key, std::string* path) {
        // Fails when the key is absent or its value escapes the data directory, as judged by
        // confined. The path is then the plain concatenation of dir_ and the name.
        DbMKeyValue v;
        if (!DbMReadVoiceKey(ctx_->ini, ctx_->voice, key.c_str(), &v) || !confined(v.text)) return false;
        *path = dir_ + v.text;
        return true;
    }
    bool text(const std::string& key, std::string* out) {
        // Unlike file, the value is returned as written, with no confinement check.
        DbMKeyValue v;
        if (!DbMReadVoiceKey(ctx_->ini, ctx_->voice, key.c_str(), &v)) return false;
        *out = v.text;
        return true;
    }
    uint16_t coding(const std::string& key) {
        // A missing key falls back to linear PCM. A present but unknown name gives kCodingInvalid,
        // which every caller rejects.
        std::string name;
        return text(key, &name) ? CodingTypeFromName(name.c_str()) : kCodingLinearPcm;
    }
    // Speech file (types 0, 2) or speech index and coded speech files.
    bool speech(const std::string& prefix, const std::string& suffix, uint16_t coding, DbMSpeechHeader* h) {
        // Keys are built as prefix + base + suffix, e.g. "SPEECH_FILE_2" or "PL_SPEECH_INDX_FILE".
        // For coded speech the header comes from the index file, but h->path is set to the coded
        // file, because that is the file DbMOpenCursor opens as a stream.
        std::string path;
        if (coding == kCodingSpeechCodec) {
            std::string coded;
            if (!file(prefix + "SPEECH_INDX_FILE" + suffix, &path) || !file(prefix + "SPEECH_COD_FILE" + suffix, &coded) ||
                !readSpeechHeader(path, coding, h))
                return false;
            h->path = coded;
            return true;
        }
        if (!file(prefix + "SPEECH_FILE" + suffix, &path) || !readSpeechHeader(path, coding, h)) return false;
        h->path = path;
        return true;
    }
    bool database(uint16_t n, DbMDatabase* db) {
        // n is 1-based, so database 2 reads keys such as "LOOKUP_FILE_2" and "SPEECH_COD_TYPE_2".
        const std::string s = "_" + std::to_string(n);
        db->codingType = coding("SPEECH_COD_TYPE" + s);
        if (db->codingType == kCodingInvalid) return false;
        DbMKeyValue v;
        // SENTENCE_CLASS is optional; without it the database keeps its default sentenceType.
        if (DbMReadVoiceKey(ctx_->ini, ctx_->voice, ("SENTENCE_CLASS" + s).c_str(), &v)) db->sentenceType = sentenceTypeOf(v);
        std::string lookup, xpt, rxv;
        // The RXV file must be named and confined, but nothing here reads it.
        if (!file("LOOKUP_FILE" + s, &lookup) || !file("XPT_FILE" + s, &xpt) || !file("RXV_FILE" + s, &rxv)) return false;
        // Sequences must be loaded before the lookup, since readLookup checks every record against
        // them.
        if (!XptReadFile(xpt.c_str(), ctx_->optionalFields, db->sentenceType, &db->sequences)) return false;
        if (!readLookup(lookup, *db, &db->lookup)) return false;
        return speech("", s, db->codingType, &db->speech);
    }
    // False only when the PL database is named but cannot be loaded.
    bool pl(DbMPlDatabase* pl) {
        pl->codingType = coding("PLSPEECH_COD_TYPE");
        if (pl->codingType == kCodingInvalid) return false;
        // The key set depends on the coding: coded speech needs an index file and a coded file,
        // the other codings a single speech file.
        std::vector<std::string> keys = {"PL_LOOKUP_FILE", "PL_XPT_FILE", "PL_RXV_FILE"};
        if (pl->codingType == kCodingSpeechCodec) {
            keys.push_back("PL_SPEECH_INDX_FILE");
            keys.push_back("PL_SPEECH_COD_FILE");
        } else {
            keys.push_back("PL_SPEECH_FILE");
        }
        std::string unused;
        // If any required key is missing, the PL database counts as absent: present stays false
        // and loading still succeeds.
        for (const std::string& k : keys)
            if (!text(k, &unused)) return true;  // no PL database
        std::string lookup, xpt;
        // Once every key is present, each name must also pass confined, and now a failure fails
        // the whole voice.
        if (!file("PL_LOOKUP_FILE", &lookup) || !file("PL_XPT_FILE", &xpt) || !file("PL_RXV_FILE", &unused)) return false;
        if (!XptReadFile(xpt.c_str(), ctx_->optionalFields, kSentenceStatement, &pl->sequences)) return false;
        // Only PL sequences get their times interpolated.
        for (auto& seq : pl->sequences) PhonSeqInterpolateTimes(seq.get());
        if (!readPlLookup(lookup, *pl, &pl->lookup)) return false;
        if (!speech("PL_", "", pl->codingType, &pl->speech)) return false;
        // Set last, so present is true only when the sequences, the lookup and the speech header
        // have all loaded.
        pl->present = true;
        return true;
    }

private:
    DbMContext* ctx_;
    std::string dir_;
};

bool loadFeatures(DbMContext* ctx) {
    // Every byte value first gets fallback features, so symbols outside the alphabet still index
    // defined entries in the 256-entry tables.
    for (int s = 0; s < 256; ++s) {
        ctx->phVoicing[s] = 4;
        ctx->phKind[s] = 3;
        ctx->phSU[s] = 3;
        ctx->phPX[s] = 3;
        ctx->phClass[s] = ' ';
        ctx->phVoicedLike[s] = 0;
    }
    Handle h(VoiceIniFindSection(ctx->ini, "PHONEME_FEATURES"));
    if (!h) return false;
    const char* line;
    // Skips the section's lines up to and including the "[DATA]" marker. If the section has no
    // marker, the loader fails.
    while ((line = VoiceIniNextLine(ctx->ini, h.get())) && bare(line) != "[DATA]") {
    }
    if (!line) return false;
    // Exactly alphabetSize data lines follow, one per phoneme. Each contributes its first six
    // non-whitespace characters, whatever spacing lies between them.
    for (uint16_t i = 0; i < ctx->alphabetSize; ++i) {
        if (!(line = VoiceIniNextLine(ctx->ini, h.get()))) return false;
        uint8_t c[6];
        const char* p = line;
        for (uint8_t& x : c) {
            while (*p && std::strchr(" \t\r\n", *p)) ++p;
            if (!*p) return false;
            x = uint8_t(*p++);
        }
        const uint8_t s = c[0];
        // The line's symbol must already be in the alphabet loaded from PHONEME_ALPHABET.
        if (CharIndexOf(&ctx->alphabet, s) < 0) return false;
        const char* v = std::strchr("vmu", c[1]);
        const char* k = std::strchr("VC", c[2]);
        const char* su = std::strchr("SU", c[3]);
        const char* px = std::strchr("PX", c[4]);
        if (!c[1] || !v || !k || !su || !px) return false;
        // Each stored value is the letter's position in its set: 'u' gives 2, 'C' gives 1, 'X'
        // gives 1.
        ctx->phVoicing[s] = uint8_t(v - "vmu");
        ctx->phKind[s] = uint8_t(k - "VC");
        ctx->phSU[s] = uint8_t(su - "SU");
        ctx->phPX[s] = uint8_t(px - "PX");
        ctx->phClass[s] = c[5];
        // A phoneme is voiced-like when its kind is 'V', or when it is a 'C' whose fourth letter
        // is 'X' and whose voicing is 'v'.
        ctx->phVoicedLike[s] =
            ctx->phKind[s] == 0 || (ctx->phKind[s] == 1 && ctx->phPX[s] == 1 && ctx->phVoicing[s] == 0);
    }
    // The dummy gets fixed values, some outside the letter ranges, such as kind 2 and class '#'.
    // DbMLoadVoice has already made sure the dummy is not in the alphabet, so no data line sets
    // it.
    const uint8_t d = ctx->dummy;
    ctx->phVoicing[d] = 3;
    ctx->phKind[d] = 2;
    ctx->phSU[d] = 2;
    ctx->phPX[d] = 0;
    ctx->phClass[d] = '#';
    ctx->phVoicedLike[d] = 0;
    return true;
}

bool loadOptional(DbMContext* ctx) {
    // The section is optional. Only lines that begin with TONES or DIFFERENTIATOR count, compared
    // as prefixes, and each adds its field id in the order it appears.
    Handle h(VoiceIniFindSection(ctx->ini, "OPTIONAL_FEATURES"));
    if (!h) return true;
    while (const char* line = VoiceIniNextLine(ctx->ini, h.get())) {
        if (std::strncmp(line, "TONES", 5) == 0) {
            ctx->optionalFields.push_back(kXptFieldTone);
        } else if (std::strncmp(line, "DIFFERENTIATOR", 14) == 0) {
            std::vector<std::string> w = words(line + 14);
            // A DIFFERENTIATOR line must have a word after the keyword. Only the first word is
            // kept, and a later such line replaces it.
            if (w.empty()) return false;
            ctx->optionalFields.push_back(kXptFieldDifferentiator);
            ctx->differentiators = w[0];
        }
    }
    return true;
}

bool loadVoices(DbMContext* ctx) {
    Handle h(VoiceIniFindSection(ctx->ini, "DATABASE_FILES"));
    if (!h) return false;
    // One cursor and one counter are shared by every read, so NUMBER_OF_VOICES, then each
    // VOICE_NUMBER and VOICE_DESCRIPTION, must appear in that order in the section.
    int counter = 0;
    DbMKeyValue v;
    // Without NUMBER_OF_VOICES the voice count is 0. That makes any voice out of range later in
    // DbMLoadVoice.
    if (DbMReadKey(ctx->ini, h.get(), &counter, "NUMBER_OF_VOICES", &v) < 0) v.number = 0;
    const uint32_t count = v.number;
    for (uint32_t i = 0; i < count; ++i) {
        DbMVoice voice;
        if (DbMReadKey(ctx->ini, h.get(), &counter, "VOICE_NUMBER", &v) < 0) return false;
        voice.number = uint16_t(v.number);
        if (DbMReadKey(ctx->ini, h.get(), &counter, "VOICE_DESCRIPTION", &v) < 0) return false;
        // Descriptions are cut to their first 255 characters.
        voice.description = v.text.substr(0, 255);
        ctx->voices.push_back(std::move(voice));
    }
    return true;
}

void destroyContext(DbMContext* ctx) { delete ctx; }

}  // namespace

uint16_t CodingTypeFromName(const char* name) {
    if (!name) return kCodingInvalid;
    if (std::strcmp(name, "LINEAR_PCM_16BIT") == 0) return kCodingLinearPcm;
    if (std::strcmp(name, "HT_CODER") == 0) return kCodingSpeechCodec;
    if (std::strcmp(name, "ENCRYPTED_LINEAR_PCM_16BIT") == 0) return kCodingScrambledPcm;
    return kCodingInvalid;
}

CCharIndexMap::CCharIndexMap() {
    // -1 marks an unused slot in both directions.
    for (int i = 0; i < 256; ++i) indexOf[i] = symbolAt[i] = -1;
}

// Rebuilds the map from scratch. A symbol's index is its position in the string, and only the
// first kDbMMaxAlphabet characters are used. When a symbol repeats, indexOf keeps its last
// position, while symbolAt holds it at both positions.
void CharIndexMapFromString(CCharIndexMap* map, const std::string& symbols) {
    *map = CCharIndexMap();
    for (size_t i = 0; i < symbols.size() && i < kDbMMaxAlphabet; ++i) {
        uint8_t s = uint8_t(symbols[i]);
        map->indexOf[s] = int16_t(i);
        map->symbolAt[i] = s;
    }
    map->count = uint16_t(std::min(symbols.size(), kDbMMaxAlphabet));
}

int CharIndexMapAdd(CCharIndexMap* map, uint8_t symbol) {
    // Adds at the next free index. It returns 0 without change when the map is null, holds 255
    // symbols, already has the symbol, or the slot at count is taken.
    if (!map || map->count >= 255 || map->indexOf[symbol] != -1 || map->symbolAt[map->count] != -1) return 0;
    map->indexOf[symbol] = int16_t(map->count);
    map->symbolAt[map->count] = symbol;
    ++map->count;
    return 1;
}

// -1 for a null map or a symbol that is not in the map.
int CharIndexOf(const CCharIndexMap* map, uint8_t symbol) { return map ? map->indexOf[symbol] : -1; }

int CharAtIndex(const CCharIndexMap* map, int index) {
    return map && index >= 0 && index < 256 ? map->symbolAt[index] : -1;
}

// Row-major over alphabet indexes: indexes 2 and 3 with size 40 give 2 * 40 + 3 = 83. An unknown
// symbol on either side gives 0.
uint16_t PairIndex(uint8_t left, uint8_t right, const CCharIndexMap* map, uint16_t size) {
    int l = CharIndexOf(map, left), r = CharIndexOf(map, right);
    if (l < 0 || r < 0) return 0;
    return uint16_t(l * size + r);
}

// Reads one symbol per line, taking its first character. An empty line, or more than
// kDbMMaxAlphabet lines, fails the whole section. symbols may be null.
std::unique_ptr<CCharIndexMap> LoadAlphabetSection(const CVoiceIni* ini, const char* section, std::string* symbols) {
    Handle h(VoiceIniFindSection(ini, section));
    if (!h) return nullptr;
    std::string s;
    while (const char* line = VoiceIniNextLine(ini, h.get())) {
        if (s.size() >= kDbMMaxAlphabet || line[0] == '\0' || line[0] == '\n') return nullptr;
        s.push_back(line[0]);
    }
    auto map = std::make_unique<CCharIndexMap>();
    CharIndexMapFromString(map.get(), s);
    if (symbols) *symbols = s;
    return map;
}

// Scans forward from the cursor for a line "KEY TYPE VALUE" whose first word is key, counting
// voice blocks on the way. NUMBER_OF_VOICES resets the counter and each VOICE_NUMBER raises it,
// including when VOICE_NUMBER is the key sought. Lines of fewer than two words are skipped.
int DbMReadKey(const CVoiceIni* ini, VoiceIniCursor* handle, int* blockCounter, const char* key, DbMKeyValue* value) {
    if (!ini || !handle || !blockCounter || !key || !value) return -1;
    while (const char* line = VoiceIniNextLine(ini, handle)) {
        std::vector<std::string> w = words(line);
        if (w.size() < 2) continue;
        if (w[0] == "NUMBER_OF_VOICES") *blockCounter = 0;
        if (w[0] == "VOICE_NUMBER") ++*blockCounter;
        if (w[0] != key) continue;
        // The first line with the matching key decides the result. A missing value or an unknown
        // type returns -1 instead of searching further.
        if (w.size() < 3) return -1;
        if (w[1] == "U16") {
            // U16 values above 65535 are refused. Only the member for the line's type is written.
            if (!parseUnsigned(w[2], &value->number) || value->number > 0xFFFF) return -1;
        } else if (w[1] == "SZ") {
            value->text = w[2];
        } else {
            return -1;
        }
        // Returns the 0-based voice block holding the key, and 0 for keys before the first
        // VOICE_NUMBER. Example: a key after the second VOICE_NUMBER has counter 2 and returns 1.
        return *blockCounter > 0 ? *blockCounter - 1 : 0;
    }
    return -1;
}

// voice is 0-based. Each call opens a new cursor, so the search starts again at the top of the
// section. The key counts only if it is first found inside that voice's own block; a first hit in
// a later block fails. Returns 1 on success, writing *value only then.
int DbMReadVoiceKey(const CVoiceIni* ini, uint16_t voice, const char* key, DbMKeyValue* value) {
    Handle h(VoiceIniFindSection(ini, "DATABASE_FILES"));
    if (!h) return 0;
    int counter = 0;
    DbMKeyValue v;
    int block;
    do {
        // Blocks are matched by position, not by the VOICE_NUMBER value: voice 1 stops at the
        // second VOICE_NUMBER line.
        block = DbMReadKey(ini, h.get(), &counter, "VOICE_NUMBER", &v);
        if (block < 0) return 0;
    } while (block != voice);
    DbMKeyValue found;
    if (DbMReadKey(ini, h.get(), &counter, key, &found) != voice) return 0;
    *value = std::move(found);
    return 1;
}

// VQ file layout: kVqTableSlots pairs of u32 rows and columns, then the float values of each slot
// with positive sizes, in slot order.
int LoadVqiTables(const char* path, VqTableSet* set) {
    std::vector<uint8_t> bytes;
    if (!path || !set || !voicefont::ReadFileBytes(path, &bytes)) return 0;
    ByteReader r(bytes.data(), bytes.size());
    int32_t rows[voicefont::kVqTableSlots], cols[voicefont::kVqTableSlots];
    for (size_t i = 0; i < voicefont::kVqTableSlots; ++i) {
        uint32_t a, b;
        if (!r.u32(&a) || !r.u32(&b)) return 0;
        rows[i] = int32_t(a);
        cols[i] = int32_t(b);
    }
    for (size_t i = 0; i < voicefont::kVqTableSlots; ++i) {
        VqTable& t = set->slots[i];
        t = VqTable();
        t.number = int32_t(i);
        // Sizes read as 2^31 or more turn negative in int32_t and, like zero, leave the slot
        // empty.
        if (rows[i] <= 0 || cols[i] <= 0) continue;
        // 64-bit: two 31-bit counts cannot overflow it.
        const uint64_t n = uint64_t(rows[i]) * uint64_t(cols[i]);
        // A slot's values, 4 bytes each, must fit in the bytes left before the resize. Example: 16
        // rows by 8 columns need 128 floats, or 512 bytes. When this fails, the earlier slots stay
        // filled.
        if (n > r.left() / 4) return 0;
        t.rows = rows[i];
        t.columns = cols[i];
        t.values.resize(size_t(n));
        for (float& v : t.values) r.f32(&v);
    }
    return 1;
}

// The order of steps matters. The alphabet comes before the dummy check, the dummy and alphabet
// size before the features, and the optional fields before any XPT file is read. On failure, what
// was loaded so far stays in ctx for the caller to free.
int DbMLoadVoice(DbMContext* ctx, const char* dataDir, const char* vqName) {
    if (!ctx || !ctx->ini || !dataDir || !vqName) return 0;
    try {
        std::string d = dataDir;
        // Ends the directory in a separator so that file names can be appended directly.
        if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += "/";
        // ctx->voice is 0-based and must be one of the voices loadVoices read.
        if (ctx->voice >= ctx->voices.size()) return 0;
        auto alphabet = LoadAlphabetSection(ctx->ini, "PHONEME_ALPHABET", &ctx->alphabetSymbols);
        if (!alphabet) return 0;
        ctx->alphabet = *alphabet;
        ctx->alphabetSize = uint16_t(ctx->alphabetSymbols.size());
        {
            Handle h(VoiceIniFindSection(ctx->ini, "DUMMY_PHONEME"));
            const char* line = h ? VoiceIniNextLine(ctx->ini, h.get()) : nullptr;
            // The dummy phoneme is the first character of the section's first line, and it must
            // not be an alphabet symbol.
            if (!line || !line[0] || CharIndexOf(&ctx->alphabet, uint8_t(line[0])) >= 0) return 0;
            ctx->dummy = uint8_t(line[0]);
        }
        if (!loadFeatures(ctx) || !loadOptional(ctx)) return 0;
        Loader load(ctx, d);
        std::string vqDir;
        // Both parts of the VQ path must pass confined. That rejects an empty VQI_TABLE_DIR, so
        // vqPath is never empty here.
        if (!load.text("VQI_TABLE_DIR", &vqDir) || !confined(vqDir) || !confined(vqName)) return 0;
        std::string vqPath = d + vqDir;
        if (vqPath.back() != '/') vqPath += "/";
        vqPath += vqName;
        if (!LoadVqiTables(vqPath.c_str(), &ctx->vq)) return 0;
        DbMKeyValue v;
        // Without NR_OF_FLAB_DBS the voice has one database.
        ctx->databaseCount = DbMReadVoiceKey(ctx->ini, ctx->voice, "NR_OF_FLAB_DBS", &v) ? uint16_t(v.number) : 1;
        ctx->databases.resize(ctx->databaseCount);
        for (uint16_t n = 0; n < ctx->databaseCount; ++n) {
            if (!load.database(uint16_t(n + 1), &ctx->databases[n])) return 0;
            // Every database must share the sample rate of the first.
            if (ctx->databases[n].speech.sampleRate != ctx->databases[0].speech.sampleRate) return 0;
        }
        if (!load.pl(&ctx->pl)) return 0;
        // DbMSampleRate is the first database's rate, so the PL speech must match it too.
        if (ctx->pl.present && ctx->pl.speech.sampleRate != DbMSampleRate(ctx)) return 0;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// voice is 1-based here and is stored 0-based in the context. On any failure the context, the
// record and the parsed ini are all freed and null is returned. On success the record owns both,
// until DbMClose.
DbMRecord* DbMOpen(const char* configDir, uint16_t voice, const char* dataDir, const char* iniName, const char* vqName) {
    if (!configDir || !dataDir || !iniName || !vqName || voice == 0) return nullptr;
    CVoiceIni* ini = VoiceIniLoad(configDir, iniName);
    if (!ini) return nullptr;
    DbMContext* ctx = new (std::nothrow) DbMContext();
    DbMRecord* record = new (std::nothrow) DbMRecord();
    bool ok = ctx && record;
    if (ok) {
        ctx->ini = ini;
        ctx->voice = uint16_t(voice - 1);
        try {
            // loadVoices can throw on allocation, so it gets its own handler. DbMLoadVoice catches
            // its own allocation failures.
            ok = loadVoices(ctx);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        ok = ok && DbMLoadVoice(ctx, dataDir, vqName);
    }
    if (!ok) {
        destroyContext(ctx);
        delete record;
        VoiceIniFree(ini);
        return nullptr;
    }
    record->context = ctx;
    record->ini = ini;
    record->loaded = 1;
    return record;
}

void DbMClose(DbMRecord* record) {
    // Accepts null. Otherwise it frees the context, the ini and the record itself.
    if (!record) return;
    destroyContext(record->context);
    VoiceIniFree(record->ini);
    delete record;
}

namespace {

// Which files the voice was read from, as the file system names them now;
// "" when one is missing.
std::string filesStamp(const DbMContext* ctx, const std::string& iniPath) {
    // Joins device, inode, size and nanosecond modification time of the ini file and of each
    // speech path. For coded speech that path is the coded file. Other database files are not part
    // of the stamp.
    std::vector<const std::string*> paths{&iniPath};
    for (const DbMDatabase& d : ctx->databases) paths.push_back(&d.speech.path);
    if (ctx->pl.present) paths.push_back(&ctx->pl.speech.path);
    std::string stamp;
    for (const std::string* path : paths) {
        struct stat st;
        // One file that cannot be stat'ed makes the whole stamp empty, which DbMOpenShared never
        // treats as a match.
        if (stat(path->c_str(), &st) != 0) return "";
        char one[128];
        std::snprintf(one, sizeof one, "%llu:%llu:%lld:%lld.%09ld;", (unsigned long long)st.st_dev,
                      (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                      long(st.st_mtim.tv_nsec));
        stamp += one;
    }
    return stamp;
}

// A cache entry: the joined open arguments, the stamp taken right after opening, and the shared
// record.
struct SharedVoice {
    std::string key, stamp;
    std::shared_ptr<const DbMRecord> record;
};

}  // namespace

// A process-wide cache guarded by a mutex. Calls with the same arguments get the same record as
// long as the files' stamp has not changed. Otherwise the voice is reopened and the entry
// replaced, while callers holding the old record keep it alive.
std::shared_ptr<const DbMRecord> DbMOpenShared(const char* configDir, uint16_t voice, const char* dataDir,
                                               const char* iniName, const char* vqName) {
    if (!configDir || !dataDir || !iniName || !vqName) return nullptr;
    static std::mutex lock;
    static std::vector<SharedVoice> voices;
    try {
        std::string iniPath = configDir;
        if (!iniPath.empty() && iniPath.back() != '/') iniPath += '/';
        iniPath += iniName;
        // Arguments are joined with newlines so that different argument splits give different
        // keys.
        const std::string key = std::to_string(voice) + '\n' + configDir + '\n' + dataDir + '\n' + iniName + '\n' + vqName;
        // The lock is held through DbMOpen, so two opens never run at once.
        std::lock_guard<std::mutex> hold(lock);
        auto it = std::find_if(voices.begin(), voices.end(), [&](const SharedVoice& v) { return v.key == key; });
        // A cached record is reused only when its stored stamp is non-empty and equals a fresh
        // stamp of the same files.
        if (it != voices.end() && !it->stamp.empty() && filesStamp(it->record->context, iniPath) == it->stamp)
            return it->record;
        // The record is closed through DbMClose when its last owner releases it. The cache holds
        // one reference, so a record stays open until its entry is replaced.
        std::shared_ptr<const DbMRecord> record(DbMOpen(configDir, voice, dataDir, iniName, vqName),
                                                [](const DbMRecord* r) { DbMClose(const_cast<DbMRecord*>(r)); });
        // A failed reopen returns null and leaves any old entry in place.
        if (!record) return nullptr;
        SharedVoice v{key, filesStamp(record->context, iniPath), record};
        if (it != voices.end())
            *it = std::move(v);
        else
            voices.push_back(std::move(v));
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t DbMSampleRate(const DbMContext* ctx) {
    // The first database's rate, or 0 for a null context or one with no databases.
    return ctx && !ctx->databases.empty() ? ctx->databases[0].speech.sampleRate : 0;
}
uint16_t DbMDatabaseCount(const DbMContext* ctx) { return ctx ? ctx->databaseCount : 0; }
// Unlike the accessors around it, this one requires a non-null context.
const std::vector<uint32_t>& DbMOptionalFields(const DbMContext* ctx) { return ctx->optionalFields; }
bool DbMHasOptionalField(const DbMContext* ctx, uint32_t id) {
    return ctx && std::find(ctx->optionalFields.begin(), ctx->optionalFields.end(), id) != ctx->optionalFields.end();
}
uint8_t DbMGetDummy(const DbMContext* ctx) { return ctx ? ctx->dummy : 0; }
uint16_t DbMAlphabetLength(const DbMContext* ctx) { return ctx ? ctx->alphabetSize : 0; }
std::string DbMGetAlphabet(const DbMContext* ctx) { return ctx ? ctx->alphabetSymbols : std::string(); }
// Any byte is a valid index into these 256-entry tables. Symbols outside the alphabet read the
// fallback values set by loadFeatures.
uint8_t DbMPhVoicing(const DbMContext* ctx, uint8_t s) { return ctx->phVoicing[s]; }
uint8_t DbMPhKind(const DbMContext* ctx, uint8_t s) { return ctx->phKind[s]; }
uint8_t DbMPhSU(const DbMContext* ctx, uint8_t s) { return ctx->phSU[s]; }
uint8_t DbMPhPX(const DbMContext* ctx, uint8_t s) { return ctx->phPX[s]; }
uint8_t DbMPhClass(const DbMContext* ctx, uint8_t s) { return ctx->phClass[s]; }
uint8_t DbMPhVoicedLike(const DbMContext* ctx, uint8_t s) { return ctx->phVoicedLike[s]; }
