#pragma once
// Phonetic description records: the form in which both the sentence to speak
// and every recorded utterance of a voice database are held. Entry numbers
// are 1-based in every operation.
#include <cstdint>
#include <vector>

struct PhonEntry {
    uint8_t symbol = '-';
    uint8_t differentiator = 0;  // optional field 1
    uint32_t tone = 0;           // optional field 0: 0 none, 1 L, 2 R, 3 H, 4 F
    int16_t phraseSyllableCount = 0;
    float time = -1.0f;  // milliseconds; -1 unknown
    float pitch[3] = {-48.0f, 0.0f, 0.0f};
    int16_t vqIndex = 0;
    uint8_t byteA = 0;   // syllableFinal, syllableInitial, phrasePosInSentence, accent
    uint8_t byteB = 0;   // sylPosInWord, sylPosInSentence, wordPosInSentence
    uint8_t byteC = 39;  // fineSylPos, prominence, boundaryAfter
    uint8_t syllablesToPhraseEnd = 0;
    uint8_t syllablesFromPhraseStart = 0;
    float rate = -1.0f;  // -1: no rate tag

    unsigned syllableFinal() const { return byteA & 1u; }
    unsigned syllableInitial() const { return (byteA >> 1) & 1u; }
    unsigned phrasePosInSentence() const { return (byteA >> 2) & 3u; }
    unsigned accent() const { return (byteA >> 4) & 3u; }
    unsigned sylPosInWord() const { return byteB & 3u; }
    unsigned sylPosInSentence() const { return (byteB >> 2) & 3u; }
    unsigned wordPosInSentence() const { return (byteB >> 4) & 7u; }
    unsigned fineSylPos() const { return byteC & 7u; }
    unsigned prominence() const { return (byteC >> 3) & 7u; }
    unsigned boundaryAfter() const { return (byteC >> 6) & 3u; }

    void setSyllableFinal(unsigned v) { byteA = pack(byteA, 0, 1, v); }
    void setSyllableInitial(unsigned v) { byteA = pack(byteA, 1, 1, v); }
    void setPhrasePosInSentence(unsigned v) { byteA = pack(byteA, 2, 3, v); }
    void setAccent(unsigned v) { byteA = pack(byteA, 4, 3, v); }
    void setSylPosInWord(unsigned v) { byteB = pack(byteB, 0, 3, v); }
    void setSylPosInSentence(unsigned v) { byteB = pack(byteB, 2, 3, v); }
    void setWordPosInSentence(unsigned v) { byteB = pack(byteB, 4, 7, v); }
    void setFineSylPos(unsigned v) { byteC = pack(byteC, 0, 7, v); }
    void setProminence(unsigned v) { byteC = pack(byteC, 3, 7, v); }
    void setBoundaryAfter(unsigned v) { byteC = pack(byteC, 6, 3, v); }

private:
    static uint8_t pack(uint8_t byte, int shift, unsigned mask, unsigned v) {
        return uint8_t((byte & ~(mask << shift)) | ((v & mask) << shift));
    }
};

// Sentence types.
inline constexpr uint32_t kSentenceStatement = 0;  // 'S'
inline constexpr uint32_t kSentenceQuestion = 1;   // 'Q'
inline constexpr uint32_t kSentenceOneWord = 2;    // 'M'
inline constexpr uint32_t kSentenceWord = 3;       // 'W'
uint32_t SentenceTypeFromLetter(char letter);
char SentenceTypeLetter(uint32_t type);
// The letters under which the cost models compare the packed positions.
char FineSylPosLetter(unsigned fineSylPos);  // 1 2 I M F P L X
char ProminenceLetter(unsigned prominence);  // 0..3, X; M for any other value

// Prosody mode of a database sequence.
inline constexpr uint32_t kPhonSeqDatabaseMode = 5;

struct CPhonSeq {
    float length = 0.0f;  // milliseconds: the end of its last phoneme
    std::vector<PhonEntry> entries;
    uint32_t mode = 0;
    int16_t shared = 0;  // 1: another owner frees it; never freed, cleared or cloned
    uint32_t sentenceType = 0;
};

// Entries.
PhonEntry* PhonEntryNew();
void PhonEntryFree(PhonEntry* e);
// The defaults of the table above; bits 6-7 of byte A, bit 7 of byte B and
// `rate` are kept.
void PhonEntryInit(PhonEntry* e);

// Sequences.
CPhonSeq* PhonSeqNew();
void PhonSeqDestroy(CPhonSeq* s);  // nothing for a shared sequence
int PhonSeqClear(CPhonSeq* s);     // 0 for a shared sequence
void PhonSeqEmpty(CPhonSeq* s);
CPhonSeq* PhonSeqClone(CPhonSeq* s);  // the same pointer when shared; null when out of memory
int PhonSeqCopyInto(CPhonSeq* dst, const CPhonSeq* src);  // 1, 0 when out of memory
uint16_t PhonSeqCount(const CPhonSeq* s);
float PhonSeqLength(const CPhonSeq* s);
void PhonSeqSetLength(CPhonSeq* s, float length);
uint32_t PhonSeqMode(const CPhonSeq* s);
void PhonSeqSetMode(CPhonSeq* s, uint32_t mode);
uint32_t PhonSeqSentenceType(const CPhonSeq* s);
void PhonSeqSetSentenceType(CPhonSeq* s, uint32_t type);
int16_t PhonSeqShared(const CPhonSeq* s);
void PhonSeqSetShared(CPhonSeq* s, int16_t shared);
// Null when n is 0 or beyond the count. Inline: the unit selection reads
// entries per candidate.
inline PhonEntry* PhonSeqEntry(CPhonSeq* s, uint32_t n) {
    if (!s || n == 0 || n > s->entries.size()) return nullptr;
    return &s->entries[n - 1];
}
inline const PhonEntry* PhonSeqEntry(const CPhonSeq* s, uint32_t n) { return PhonSeqEntry(const_cast<CPhonSeq*>(s), n); }
int PhonSeqCopyEntry(const CPhonSeq* s, uint32_t n, PhonEntry* out);  // 1, 2 when out of range
float PhonSeqRate(const CPhonSeq* s, uint32_t n);                      // -1 when out of range
int PhonSeqAppend(CPhonSeq* s, PhonEntry e);  // 1, 0 when out of memory or full
// From entry n, steps backwards (direction 0) or forwards (1) past the
// entries whose symbol is `symbol`; the first other entry, or null.
const PhonEntry* PhonSeqSkipSymbol(const CPhonSeq* s, uint32_t n, int direction, uint8_t symbol);
// Pitch tracks are not supported: both say so and return 0.
int PhonSeqSetFrameDur(CPhonSeq* s, float frameDuration);
int PhonSeqPutFrame(CPhonSeq* s, uint32_t frame, float value);

// Derivations on a parsed sentence (word codes and stress codes hold one
// value per entry, in entry order).
void PhonSeqDeriveSyllables(CPhonSeq* s, const uint8_t* wordCodes);
void PhonSeqMarkWordPositions(CPhonSeq* s, const uint8_t* wordCodes);
void PhonSeqDeriveProminence(CPhonSeq* s, const uint8_t* stressCodes);
// Database passes.
void PhonSeqInterpolateTimes(CPhonSeq* s);
void PhonSeqRefineSentenceType(CPhonSeq* s);

struct UnitRef {
    int16_t voice = 0;
    int32_t utterance = 0;     // 1-based
    uint16_t firstPhone = 0;   // 1-based
    uint16_t phoneCount = 0;
    float startTime = 0.0f;    // milliseconds
    float duration = 0.0f;
    uint16_t database = 0;
    uint32_t tag = 0;
    int32_t plDatabase = 0;
};

UnitRef* UnitRefNew();
void UnitRefFree(UnitRef* u);
UnitRef* UnitRefClone(const UnitRef* u);
void UnitRefCopyInto(UnitRef* dst, const UnitRef* src);
void UnitRefClear(UnitRef* u);

struct CPhonDesc {
    CPhonSeq* seq = nullptr;  // owned unless shared
    UnitRef* unit = nullptr;
    int16_t first = 0;  // 1-based
    int16_t count = 0;
    uint16_t remaining = 0;
};

CPhonDesc* PhonDescNew();  // null when out of memory
CPhonDesc* PhonDescClone(const CPhonDesc* d);
int PhonDescCopyInto(CPhonDesc* dst, const CPhonDesc* src);  // 1, 0 when out of memory
// 0, or -1 when out of memory (the description then is as it was).
int PhonDescSet(CPhonDesc* d, CPhonSeq* seq, int16_t first, int16_t count, uint16_t remaining,
                const UnitRef* unit);
void PhonDescSetRemaining(CPhonDesc* d, uint16_t remaining);
void PhonDescSetCount(CPhonDesc* d, int16_t count);
CPhonSeq* PhonDescSeq(const CPhonDesc* d);
int16_t PhonDescFirst(const CPhonDesc* d);
int16_t PhonDescCount(const CPhonDesc* d);
int PhonDescCopySeq(const CPhonDesc* d, CPhonSeq* out);   // 1, 0 without a sequence or memory
int PhonDescCopyUnit(const CPhonDesc* d, UnitRef* out);   // 1, 0 without a unit
CPhonSeq* PhonDescDetachSeq(CPhonDesc* d);                // the caller now owns it
int PhonDescReset(CPhonDesc* d);                          // 1, 0 when out of memory
void PhonDescDestroy(CPhonDesc* d);
