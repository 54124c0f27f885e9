/*
 * Reads a binary table of phone sequences into CPhonSeq objects, one per stored sequence.
 * XptReadBytes takes an optional field list, signalled by a leading zero count, and checks it
 * against the voice's fields. It then reads each sequence header and that sequence's fixed-size
 * entries through readEntry. XptReadFile only loads a file's bytes and hands them on. Entry size
 * depends on whether tone and differentiator fields are listed, so XptEntrySize and readEntry must
 * agree on which optional bytes follow the base record.
 */
#include "voicefont/xpt_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "byte_reader.h"
#include "voicefont/file_bytes.h"

namespace {

// Reads one entry in file order, discarding the two bytes read into skip. Returns false at the
// first read that runs out of bytes, leaving e partly filled.
bool readEntry(voicefont::ByteReader& r, bool tone, bool differentiator, PhonEntry* e) {
    uint8_t skip;
    uint16_t flags;
    uint32_t boundaryAfter, sylPosInWord, fineSylPos, sylPosInSentence, wordPos, phrasePos, accent,
        prominence;
    if (!r.u8(&e->symbol) || !r.u16(&flags) || !r.u32(&boundaryAfter) || !r.u32(&sylPosInWord) ||
        !r.u32(&fineSylPos) || !r.u8(&e->syllablesFromPhraseStart) || !r.u8(&e->syllablesToPhraseEnd) ||
        !r.u8(&skip) || !r.u8(&skip) || !r.u32(&sylPosInSentence) || !r.u32(&wordPos) ||
        !r.u32(&phrasePos) || !r.i16(&e->phraseSyllableCount) || !r.u32(&accent) || !r.u32(&prominence) ||
        !r.f32(&e->time) || !r.f32(&e->pitch[0]) || !r.f32(&e->pitch[1]) || !r.f32(&e->pitch[2]) ||
        !r.i16(&e->vqIndex))
        return false;
    // Optional fields follow the base record, tone first, then differentiator.
    if (tone && !r.u32(&e->tone)) return false;
    if (differentiator && !r.u8(&e->differentiator)) return false;
    // Bit 0 of flags sets syllable-final and bit 1 sets syllable-initial; the other bits are
    // ignored.
    e->setSyllableFinal(flags & 1u);
    e->setSyllableInitial((flags >> 1) & 1u);
    e->setBoundaryAfter(boundaryAfter);
    e->setSylPosInWord(sylPosInWord);
    e->setFineSylPos(fineSylPos);
    e->setSylPosInSentence(sylPosInSentence);
    e->setWordPosInSentence(wordPos);
    e->setPhrasePosInSentence(phrasePos);
    e->setAccent(accent);
    e->setProminence(prominence);
    return true;
}

}  // namespace

size_t XptEntrySize(const std::vector<uint32_t>& fields) {
    size_t size = kXptEntryBaseSize;
    // With both optional fields listed, the size is the base size plus 4 plus 1.
    if (std::find(fields.begin(), fields.end(), kXptFieldTone) != fields.end()) size += 4;
    if (std::find(fields.begin(), fields.end(), kXptFieldDifferentiator) != fields.end()) size += 1;
    return size;
}

// Compares as multisets: {1,2} matches {2,1} but not {1,1,2}. The inputs are copied because
// sorting reorders them.
bool XptFieldsMatch(const std::vector<uint32_t>& file, const std::vector<uint32_t>& voice) {
    std::vector<uint32_t> a = file, b = voice;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

int XptReadBytes(const uint8_t* data, size_t size, const std::vector<uint32_t>& voiceFields,
                 uint32_t sentenceType, std::vector<std::unique_ptr<CPhonSeq>>* out) {
    if (!data || !out) return 0;
    try {
        voicefont::ByteReader r(data, size);
        uint32_t sequenceCount;
        if (!r.u32(&sequenceCount)) return 0;
        std::vector<uint32_t> fields;
        // A zero first count means a field list and then the real count follow. Otherwise fields
        // stay empty, no optional fields are read and the voice's fields are never compared.
        if (sequenceCount == 0) {
            uint16_t fieldCount;
            // Bounding fieldCount by the bytes left limits the resize, and the u32 reads inside
            // the loop cannot run out.
            if (!r.u16(&fieldCount) || fieldCount > r.left() / 4) return 0;
            fields.resize(fieldCount);
            for (uint32_t& id : fields) r.u32(&id);
            if (!XptFieldsMatch(fields, voiceFields) || !r.u32(&sequenceCount)) return 0;
        }
        const bool tone = std::find(fields.begin(), fields.end(), kXptFieldTone) != fields.end();
        const bool diff = std::find(fields.begin(), fields.end(), kXptFieldDifferentiator) != fields.end();
        const size_t entrySize = XptEntrySize(fields);
        // Counts are checked against the bytes left before anything that
        // size is allocated.
        if (sequenceCount > r.left() / kXptSequenceHeaderSize) return 0;
        // Reserves on top of what out already holds, since sequences are appended.
        out->reserve(out->size() + sequenceCount);
        for (uint32_t k = 0; k < sequenceCount; ++k) {
            uint16_t count;
            float length;
            if (!r.u16(&count) || !r.f32(&length) || count > r.left() / entrySize) return 0;
            auto seq = std::make_unique<CPhonSeq>();
            seq->length = length;
            seq->entries.resize(count);
            for (PhonEntry& e : seq->entries)
                if (!readEntry(r, tone, diff, &e)) return 0;
            seq->mode = kPhonSeqDatabaseMode;
            seq->sentenceType = sentenceType;
            PhonSeqRefineSentenceType(seq.get());
            seq->shared = 1;
            out->push_back(std::move(seq));
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int XptReadFile(const char* path, const std::vector<uint32_t>& voiceFields, uint32_t sentenceType,
                std::vector<std::unique_ptr<CPhonSeq>>* out) {
    std::vector<uint8_t> bytes;
    // A null path or an unreadable file returns 0 and leaves out untouched.
    if (!path || !voicefont::ReadFileBytes(path, &bytes)) return 0;
    return XptReadBytes(bytes.data(), bytes.size(), voiceFields, sentenceType, out);
}
