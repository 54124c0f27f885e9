/*
 * Builds the byte images of the voice data files and saves them. Lookup tables are flattened from
 * per-pair record lists and then written as a small header, two per-pair index arrays and packed
 * records. Speech is written either as one file of header, offsets and samples, optionally
 * scrambled in place after writing, or as an index plus a separately encoded sample stream. Both
 * speech paths get their offsets from speechOffsets, so the index and the sample stream agree. VQ
 * tables put all shapes before any values.
 */
#include <filesystem>
#include <fstream>

#include "byte_writer.h"
#include "voicebuild/voice_write.h"
#include "voicefont/speech_format.h"
#include "voicebuild/wl147_encode.h"

namespace vcvoice {

// Concatenates each pair's records; firstRecord holds where a pair's records begin and
// recordsOfPair holds how many there are. For pairs holding 2, 0 and 3 records this gives
// firstRecord 0,2,2, recordsOfPair 2,0,3 and recordCount 5.
DbMLookup LookupFromPairs(const std::vector<std::vector<DbMLookupRecord>>& byPair) {
    DbMLookup l;
    l.pairCount = uint16_t(byPair.size());
    for (const auto& recs : byPair) {
        l.firstRecord.push_back(uint32_t(l.records.size()));
        l.recordsOfPair.push_back(uint32_t(recs.size()));
        l.records.insert(l.records.end(), recs.begin(), recs.end());
    }
    l.recordCount = uint32_t(l.records.size());
    return l;
}

// A failure to create folders is not reported by itself; it shows up as a failed open. The result
// is the stream state after close, so an open, write or flush failure all return false.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

// An 8-byte header, then one u32 per element of each index array, then 14 bytes per record with no
// padding. Three pairs and five records give 8+12+12+70 = 102 bytes.
std::vector<uint8_t> WriteLookup(const DbMLookup& l) {
    std::vector<uint8_t> out;
    Writer w(&out);
    w.u16(l.pairCount);
    w.u16(l.reserved);
    w.u32(l.recordCount);
    for (uint32_t v : l.firstRecord) w.u32(v);
    for (uint32_t v : l.recordsOfPair) w.u32(v);
    for (const DbMLookupRecord& r : l.records) {
        w.u32(r.utterance);
        w.u16(r.firstPhone);
        w.f32(r.startTime);
        w.f32(r.duration);
    }
    return out;
}

// The lengths of first and second are not written; each is written in full, and each record takes
// 16 bytes.
std::vector<uint8_t> WritePlLookup(const DbMPlLookup& l) {
    std::vector<uint8_t> out;
    Writer w(&out);
    w.u32(l.n);
    w.u32(l.recordCount);
    for (uint32_t v : l.first) w.u32(v);
    for (uint32_t v : l.second) w.u32(v);
    for (const DbMPlRecord& r : l.records) {
        w.u32(r.utterance);
        w.u16(r.firstPhone);
        w.u16(r.phoneCount);
        w.f32(r.startTime);
        w.f32(r.duration);
    }
    return out;
}

namespace {

// The offset of every entry in the sample stream, and its length.
std::vector<uint32_t> speechOffsets(const SpeechEntries& entries, uint32_t* total) {
    *total = 0;
    std::vector<uint32_t> offsets;
    for (const auto& e : entries) {
        // A null entry gets kSpeechNoSamples and adds nothing to the total. Entries of 3, null and
        // 5 samples give offsets 0, kSpeechNoSamples, 3 and a total of 8; the offsets count
        // samples, not bytes.
        offsets.push_back(e ? *total : voicefont::kSpeechNoSamples);
        if (e) *total += uint32_t(e->size());
    }
    return offsets;
}

}  // namespace

std::vector<uint8_t> WriteSpeechFile(uint32_t sampleRate, const SpeechEntries& entries, uint16_t coding) {
    std::vector<uint8_t> out;
    Writer w(&out);
    uint32_t total = 0;
    const std::vector<uint32_t> offsets = speechOffsets(entries, &total);
    w.u32(uint32_t(entries.size()));
    w.u32(total);
    w.u32(sampleRate);
    for (uint32_t o : offsets) w.u32(o);
    // The scramble state, if any, starts here, right after the offsets.
    const size_t area = out.size();
    // The ring's first state: any four bytes will do.
    const uint8_t state[voicefont::kScrambleStateSize] = {0x3C, 0xA7, 0x19, 0xE2};
    if (coding == kCodingScrambledPcm) out.insert(out.end(), state, state + sizeof state);
    // The samples start here, so scrambling covers only them and not the header or the state.
    const size_t clear = out.size();
    for (const auto& e : entries)
        if (e)
            for (int16_t s : *e) w.u16(uint16_t(s));
    // Runs after every sample is written, transforming the sample bytes in place, with the ring
    // set from the state bytes just stored in the file.
    if (coding == kCodingScrambledPcm) {
        voicefont::ScrambleRing ring;
        voicefont::DescrambleInit(&ring, out.data() + area);
        voicefont::ScrambleSamples(&ring, out.data() + clear, out.size() - clear, 0);
    }
    return out;
}

// The same header and offsets as WriteSpeechFile, without samples.
std::vector<uint8_t> WriteSpeechIndex(uint32_t sampleRate, uint32_t totalSamples, const std::vector<uint32_t>& offsets) {
    std::vector<uint8_t> out;
    Writer w(&out);
    w.u32(uint32_t(offsets.size()));
    w.u32(totalSamples);
    w.u32(sampleRate);
    for (uint32_t o : offsets) w.u32(o);
    return out;
}

// Joins the non-null entries in order into one stream, so each offset from speechOffsets points at
// its entry's first sample within it.
void WriteCodedSpeech(uint32_t sampleRate, const SpeechEntries& entries, std::vector<uint8_t>* index,
                      std::vector<uint8_t>* coded) {
    uint32_t total = 0;
    const std::vector<uint32_t> offsets = speechOffsets(entries, &total);
    std::vector<int16_t> stream;
    stream.reserve(total);
    for (const auto& e : entries)
        if (e) stream.insert(stream.end(), e->begin(), e->end());
    *index = WriteSpeechIndex(sampleRate, total, offsets);
    *coded = Wl147Encode(stream);
}

// Writes an 8-byte shape for every slot, empty ones included, then the values of the slots that
// have both rows and columns.
std::vector<uint8_t> WriteVqTables(const VqTableSet& set) {
    std::vector<uint8_t> out;
    Writer w(&out);
    for (const VqTable& t : set.slots) {
        w.u32(uint32_t(t.rows));
        w.u32(uint32_t(t.columns));
    }
    for (const VqTable& t : set.slots)
        if (t.rows > 0 && t.columns > 0)
            for (float v : t.values) w.f32(v);
    return out;
}

}  // namespace vcvoice
