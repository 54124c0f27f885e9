#pragma once
// The segment database of a voice: phoneme alphabet and features, the FLAB
// databases of recorded utterances (lookup by phoneme pair, phonetic
// descriptions, samples), the optional PL database of whole recorded pieces
// and the spectral distance tables. Loaded whole at open except the samples,
// which are read on demand through a cursor. Voice files are outside input:
// a damaged one makes the open fail or a read return 0.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/read_only_file.h"
#include "voicefont/phon_desc.h"
#include "voicefont/voice_ini.h"

// Coding types of the speech data.
inline constexpr uint16_t kCodingLinearPcm = 0;
inline constexpr uint16_t kCodingSpeechCodec = 1;
inline constexpr uint16_t kCodingScrambledPcm = 2;
inline constexpr uint16_t kCodingInvalid = 3;
uint16_t CodingTypeFromName(const char* name);

inline constexpr size_t kDbMMaxAlphabet = 256;

// Symbol <-> index of a phoneme alphabet; -1 where unused.
struct CCharIndexMap {
    int16_t indexOf[256];
    int16_t symbolAt[256];
    uint16_t count = 0;
    CCharIndexMap();
};
// Symbol i of `symbols` gets index i (a repeated symbol keeps its last one).
void CharIndexMapFromString(CCharIndexMap* map, const std::string& symbols);
int CharIndexMapAdd(CCharIndexMap* map, uint8_t symbol);  // 1, 0 when refused
int CharIndexOf(const CCharIndexMap* map, uint8_t symbol);  // -1 not found
int CharAtIndex(const CCharIndexMap* map, int index);       // -1 not found
// index(left) x size + index(right) in 16 bits; 0 when either is unknown.
uint16_t PairIndex(uint8_t left, uint8_t right, const CCharIndexMap* map, uint16_t size);
// An alphabet section: one symbol per line, the line's first character.
// Null when the section is missing, longer than 256 lines or has a blank
// line; the symbols in index order go to `symbols` when given.
std::unique_ptr<CCharIndexMap> LoadAlphabetSection(const CVoiceIni* ini, const char* section,
                                                   std::string* symbols = nullptr);

struct DbMLookupRecord {
    uint32_t utterance = 0;  // 1-based
    uint16_t firstPhone = 0;  // 1-based
    float startTime = 0, duration = 0;
};

struct DbMLookup {
    uint16_t pairCount = 0;
    uint16_t reserved = 0;
    uint32_t recordCount = 0;
    std::vector<uint32_t> firstRecord;
    std::vector<uint32_t> recordsOfPair;
    std::vector<DbMLookupRecord> records;
    uint32_t RecordsOf(uint32_t pair) const { return pair < pairCount ? (recordsOfPair[pair] & 0xFFFFu) : 0; }
};

struct DbMPlRecord {
    uint32_t utterance = 0;
    uint16_t firstPhone = 0, phoneCount = 0;
    float startTime = 0, duration = 0;
};

struct DbMPlLookup {
    uint32_t n = 0;
    uint32_t recordCount = 0;
    std::vector<uint32_t> first, second;  // read and kept
    std::vector<DbMPlRecord> records;
};

// Header of a speech file (types 0, 2) or speech index file (type 1).
struct DbMSpeechHeader {
    uint32_t entryCount = 0;
    uint32_t totalSamples = 0;
    uint32_t sampleRate = 0;
    std::vector<uint32_t> offsets;
    std::string path;           // the speech file, or the coded speech file for type 1
    uint64_t sampleArea = 0;    // byte position of the sample area in the speech file
};

struct DbMDatabase {
    DbMLookup lookup;
    std::vector<std::unique_ptr<CPhonSeq>> sequences;
    uint16_t codingType = kCodingLinearPcm;
    uint32_t sentenceType = kSentenceStatement;
    DbMSpeechHeader speech;
};

struct DbMPlDatabase {
    bool present = false;
    DbMPlLookup lookup;
    std::vector<std::unique_ptr<CPhonSeq>> sequences;
    uint16_t codingType = kCodingLinearPcm;
    DbMSpeechHeader speech;
};

struct VqTable {
    int32_t number = 0;
    int32_t rows = 0, columns = 0;
    std::vector<float> values;  // rows x columns, row after row; empty slot when none
};

struct VqTableSet {
    VqTable slots[256];
};
// 1, or 0 when the file does not open, is short or damaged.
int LoadVqiTables(const char* path, VqTableSet* set);

struct DbMVoice {
    uint16_t number = 0;
    std::string description;
};

struct CandidateStore;  // the selection's candidate lists of the voice

struct DbMContext {
    CVoiceIni* ini = nullptr;  // owned by the DbMRecord
    std::vector<DbMVoice> voices;
    uint16_t voice = 0;  // chosen voice, from 0
    uint16_t databaseCount = 0;
    std::vector<DbMDatabase> databases;
    std::vector<uint32_t> optionalFields;
    std::string differentiators;
    VqTableSet vq;
    int16_t defaultVqCode = 1;
    DbMPlDatabase pl;
    CCharIndexMap alphabet;
    uint16_t alphabetSize = 0;
    std::string alphabetSymbols;
    uint8_t dummy = 0;
    uint8_t phVoicing[256], phKind[256], phSU[256], phPX[256], phClass[256], phVoicedLike[256];
    // What the instances reading the voice derive from it once for all of
    // them; guarded by the lock.
    mutable std::mutex derivedLock;
    mutable std::shared_ptr<CandidateStore> candidates;
};

struct DbMRecord {
    DbMContext* context = nullptr;
    CVoiceIni* ini = nullptr;
    int16_t loaded = 0;
};

struct DbMCursor {
    CPhonDesc* desc = nullptr;  // clone of the target
    uint32_t total = 0, served = 0, position = 0;
    uint16_t database = 0;
    uint32_t pair = 0;
    int16_t filter = 0, wantedFinal = 0, wantedInitial = 0, firstCall = 0;
    uint16_t databaseCount = 0;
    std::vector<FILE*> files;  // per FLAB database of coded speech
    FILE* plFile = nullptr;
    // Per FLAB database of other speech, read where asked (never mapped:
    // a voice file cut short under the reader fails the read).
    std::vector<plat::ReadOnlyFile> speech;
    plat::ReadOnlyFile plSpeech;
};

// Opening. `voice` counts from 1. Null when anything of the voice is missing
// or damaged.
DbMRecord* DbMOpen(const char* configDir, uint16_t voice, const char* dataDir, const char* iniName,
                   const char* vqName);
void DbMClose(DbMRecord* record);
// The same voice for every instance of the process: the arguments of
// DbMOpen give one record, loaded once and kept, while the voice's
// configuration and speech files are the ones it was loaded from; a voice
// replaced on disk is loaded anew for those who open it after. Null as
// DbMOpen.
std::shared_ptr<const DbMRecord> DbMOpenShared(const char* configDir, uint16_t voice, const char* dataDir,
                                               const char* iniName, const char* vqName);
int DbMLoadVoice(DbMContext* ctx, const char* dataDir, const char* vqName);  // 1 or 0

// Keys of DATABASE_FILES. A walk reads typed lines "KEY TYPE VALUE" from the
// handle's cursor on; `blockCounter` counts VOICE_NUMBER lines (reset by
// NUMBER_OF_VOICES) and lives as long as the walk.
struct DbMKeyValue {
    uint32_t number = 0;  // type U16
    std::string text;     // type SZ
};
int DbMReadKey(const CVoiceIni* ini, VoiceIniCursor* handle, int* blockCounter, const char* key,
               DbMKeyValue* value);  // block index, -1 not found
int DbMReadVoiceKey(const CVoiceIni* ini, uint16_t voice, const char* key, DbMKeyValue* value);  // 1 or 0

// Cursors: one per synthesis pipeline.
DbMCursor* DbMOpenCursor(const DbMContext* ctx);
void DbMCloseCursor(DbMCursor* cursor);

// Candidates for the pair of the target's first phoneme and the next one.
int DbMGetCandidates(const DbMContext* ctx, DbMCursor* cursor, const CPhonDesc* target);  // 1 or 0
// What that enumeration depends on, as pair index x 5 + filter (0 none,
// else 1 + 2 x wanted syllableFinal + wanted syllableInitial): targets of
// one key get the same candidates. 1, or 0 when the target has no pair.
int DbMCandidateKey(const DbMContext* ctx, const CPhonDesc* target, uint32_t* key);
int DbMNextCandidate(const DbMContext* ctx, DbMCursor* cursor, CPhonDesc* out);  // 1, 2 no more, 0
int DbMRejectCandidate(const DbMContext* ctx, const DbMCursor* cursor, const DbMLookupRecord& record,
                       uint16_t database);  // 1 reject
int DbMGetPlUnit(const DbMContext* ctx, uint32_t k, UnitRef* out);  // 1 or 0

// Units.
const CPhonSeq* DbMGetUnitSequence(const DbMContext* ctx, const UnitRef* unit);  // null when invalid
CPhonSeq* DbMGetUnitSequence(DbMContext* ctx, const UnitRef* unit);
int DbMGetEdgePitch(const DbMContext* ctx, const UnitRef* unit, int which, float* pitch);
int DbMGetEdgeVq(const DbMContext* ctx, const UnitRef* unit, int which, uint8_t* symbol, int16_t* code);
int DbMGetPitches(const DbMContext* ctx, const UnitRef* unit, uint32_t n, float out[3]);
int DbMFirstPhoneSpan(const DbMContext* ctx, const UnitRef* unit, float span);
int DbMFirstPhoneSpan(const DbMContext* ctx, const DbMLookupRecord& record, uint16_t database, float span);
int DbMExtendUnit(const DbMContext* ctx, UnitRef* unit, float margin, float* before, float* after);
// The unit's samples into `samples` (grown when too small, never shrunk);
// `count` is 0 until success.
int DbMReadSegment(const DbMContext* ctx, const UnitRef* unit, DbMCursor* cursor, std::vector<int16_t>* samples,
                   uint32_t* count);
// Reads `count` samples from stream position `position` of a scrambled
// speech file whose sample area starts at `sampleArea`.
int ReadScrambledSamples(const plat::ReadOnlyFile& file, uint64_t sampleArea, uint64_t position, uint32_t count,
                         int16_t* out);
// No name list exists: always 0.
uint32_t DbMFindUtterance(const DbMContext* ctx, uint16_t database, const char* name, int pl);

// Voice facts.
uint32_t DbMSampleRate(const DbMContext* ctx);
uint16_t DbMDatabaseCount(const DbMContext* ctx);
const std::vector<uint32_t>& DbMOptionalFields(const DbMContext* ctx);
bool DbMHasOptionalField(const DbMContext* ctx, uint32_t id);
uint8_t DbMGetDummy(const DbMContext* ctx);
uint16_t DbMAlphabetLength(const DbMContext* ctx);
std::string DbMGetAlphabet(const DbMContext* ctx);
uint8_t DbMPhVoicing(const DbMContext* ctx, uint8_t symbol);
uint8_t DbMPhKind(const DbMContext* ctx, uint8_t symbol);
uint8_t DbMPhSU(const DbMContext* ctx, uint8_t symbol);
uint8_t DbMPhPX(const DbMContext* ctx, uint8_t symbol);
uint8_t DbMPhClass(const DbMContext* ctx, uint8_t symbol);
uint8_t DbMPhVoicedLike(const DbMContext* ctx, uint8_t symbol);
