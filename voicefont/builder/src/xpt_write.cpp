/*
 * Serializes phone sequences into a byte buffer through Writer: an optional field header, the
 * sequence count, then each sequence's phone count and length followed by one record per phone
 * entry. When a field list is given, whether it holds the tone and differentiator ids decides if
 * each record ends with those values, so a reader must parse the header first to know the record
 * size.
 */
#include <algorithm>
#include <cstring>

#include "byte_writer.h"
#include "voicebuild/voice_write.h"
#include "voicefont/xpt_file.h"

namespace vcvoice {

std::vector<uint8_t> WriteXpt(const std::vector<const CPhonSeq*>& sequences, const std::vector<uint32_t>* fields) {
    std::vector<uint8_t> out;
    Writer w(&out);
    bool tone = false, diff = false;
    if (fields) {
        w.u32(0);
        w.u16(uint16_t(fields->size()));
        for (uint32_t id : *fields) w.u32(id);
        tone = std::find(fields->begin(), fields->end(), kXptFieldTone) != fields->end();
        diff = std::find(fields->begin(), fields->end(), kXptFieldDifferentiator) != fields->end();
    }
    w.u32(uint32_t(sequences.size()));
    for (const CPhonSeq* s : sequences) {
        w.u16(PhonSeqCount(s));
        w.f32(PhonSeqLength(s));
        for (const PhonEntry& e : s->entries) {
            w.u8(e.symbol);
            // Packs the syllable flags, bit 0 for syllable-final and bit 1 for syllable-initial,
            // so an entry that is both writes 3.
            w.u16(uint16_t(e.syllableFinal() | e.syllableInitial() << 1));
            w.u32(e.boundaryAfter());
            w.u32(e.sylPosInWord());
            w.u32(e.fineSylPos());
            w.u8(e.syllablesFromPhraseStart);
            w.u8(e.syllablesToPhraseEnd);
            w.u8(0);
            w.u8(0);
            w.u32(e.sylPosInSentence());
            w.u32(e.wordPosInSentence());
            w.u32(e.phrasePosInSentence());
            w.u16(uint16_t(e.phraseSyllableCount));
            w.u32(e.accent());
            w.u32(e.prominence());
            w.f32(e.time);
            // No count precedes the pitch values.
            for (float p : e.pitch) w.f32(p);
            w.u16(uint16_t(e.vqIndex));
            if (tone) w.u32(e.tone);
            if (diff) w.u8(e.differentiator);
        }
    }
    return out;
}

}  // namespace vcvoice
