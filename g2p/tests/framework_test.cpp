/*
 * Tests the grapheme-to-phoneme framework, from error texts and the heap handle up to the drivers
 * that run a rule program over a track table. The `Table` fixture owns a track table with tracks
 * 7, 8, 9, 10, 12 and 16. The `Identity` fixture assembles two small rule modules and creates a
 * module bound to them. Each driver test fills track 8, runs one driver and reads the other tracks
 * back. Several tests rely on a module keeping one unit's rule run, so that a second transcription
 * of the same unit runs no rule. The last tests call the slot steps directly on a bare rule
 * context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "g2p/framework.h"
#include "g2p/phonetic_scan.h"
#include "g2p/rule_module_file.h"
#include "rasm.h"

namespace {

// Reads n bytes straight from the track's data, whatever its length, so callers can look past the
// text at the boundary position; n must stay within the capacity. A failed lookup gives
// "<missing>", which no expected string equals.
std::string text(const CTrackTable* t, int32_t id, int n) {
    G2pTrackItem* item;
    uint16_t cap;
    if (CTrackTable::Get(t, id, &item, &cap) != kG2pOk) return "<missing>";
    return std::string(static_cast<const char*>(item->data), size_t(n));
}

// 0xFFFF marks a missing track; it differs from any length a test expects.
uint16_t length(const CTrackTable* t, int32_t id) {
    G2pTrackItem* item;
    uint16_t cap;
    return CTrackTable::Get(t, id, &item, &cap) == kG2pOk ? item->length : 0xFFFF;
}

// Only the first s.size() bytes and the length change, so older bytes beyond the new text stay. A
// failed ASSERT here leaves only this helper, not the calling test.
void setText(CTrackTable* t, int32_t id, const std::string& s) {
    G2pTrackItem* item;
    uint16_t cap;
    ASSERT_EQ(CTrackTable::Get(t, id, &item, &cap), kG2pOk);
    std::memcpy(item->data, s.data(), s.size());
    item->length = uint16_t(s.size());
}

// Tracks are added with 1500 elements on the heap from G2pHeapOpen. Per AddGetRetypeAndFills,
// track 12 starts filled with zeros and the other tracks with blanks.
struct Table {
    CTrackTable* t = nullptr;
    Table() {
        EXPECT_EQ(CTrackTable::Create(0, G2pHeapOpen(), &t), kG2pOk);
        for (int32_t id : {7, 8, 9, 10, 12, 16}) EXPECT_EQ(CTrackTable::Add(t, id, 1500), kG2pOk);
    }
    ~Table() { CTrackTable::Destroy(t); }
};

}  // namespace

// Codes with no name are checked by their raw value, so each text in the table stays pinned,
// spelling included.
TEST(G2pErrorCode, EveryCodeHasItsText) {
    struct C { G2pErrorCode code; const char* text; };
    for (C c : std::vector<C>{
             {kG2pOk, "Success"},
             {kG2pNothingToTranscribe, "Success"},
             {kG2pTrackMissing, "Internal link error"},
             {kG2pInternalError, "Internal Error"},
             {kG2pTrackNotFound, "Internal link error"},
             {kG2pTrackPresent, "No text input"},
             {kG2pElementSizesDiffer, "Internal Error"},
             {0x800E0004, "Unknown Error"},
             {kG2pUnexpectedIndexEntry, " unexpected event inside algoritme."},
             {kG2pNotImplemented, " functionality not yet implemented."},
             {kG2pNullArgument, " an invalid argument has been passed to this function."},
             {kG2pTrackNullArgument, " an invalid argument has been passed to this function."},
             {0x800E0083, " an unexpected nullpointer has been passed to this function."},
             {0x800E0084, " at least one parameter is out of range."},
             {0x800E0085, " the buffer presented to this function is too small."},
             {kG2pOutOfMemory, " allocation problem (out of memory?)."},
             {kG2pTrackOutOfMemory, " allocation problem (out of memory?)."},
             {0x800E0087, " object busy."},
             {0x800E0088, " object not present."},
             {kG2pUnknownHeap, " invalid handle passed to this function"},
             {0x800E008A, " object is read-only->probably in use"},
             {0x800E008B, " error opening file"},
             {0x800E008C, " error closing file"},
             {0x800E008D, " error reading from file"},
             {0x800E008E, " error writing to file"},
             {0x800E008F, " error seeking in file"},
             {0x800E0090, "Unknown general error "},
         })
        EXPECT_STREQ(G2pErrorText(c.code), c.text) << std::hex << c.code;
    // General texts are looked up apart from the error texts, and some codes get different wording
    // there.
    EXPECT_STREQ(G2pGeneralErrorText(0), "Succes.");
    EXPECT_STREQ(G2pGeneralErrorText(kG2pInternalError), "Unknown error. This Error is not a general error.");
    EXPECT_STREQ(G2pGeneralErrorText(0x81), " false succes");
    EXPECT_STREQ(G2pGeneralErrorText(0x82), " object already present");
    EXPECT_STREQ(G2pGeneralErrorText(0x83), "Unknown general succes ");
    EXPECT_STREQ(G2pGeneralErrorText(kG2pOutOfMemory), " allocation problem (out of memory?).");
}

// Only handle 10 is accepted. A track table created on any other handle fails with the track
// table's own out-of-memory code.
TEST(G2pHeap, OnlyHeapTen) {
    EXPECT_EQ(G2pHeapOpen(), 10);
    EXPECT_EQ(G2pHeapCheck(10), kG2pOk);
    EXPECT_EQ(G2pHeapCheck(11), kG2pUnknownHeap);
    EXPECT_EQ(G2pHeapAlloc(11, 8), nullptr);
    void* p = G2pHeapAlloc(10, 8);
    EXPECT_NE(p, nullptr);
    G2pHeapFree(p);
    CTrackTable* t = nullptr;
    EXPECT_EQ(CTrackTable::Create(0, 11, &t), kG2pTrackOutOfMemory);
}

// Most tracks hold one byte per element; 17 holds two and 18 holds 24-byte index entries. 0xFFFF
// marks an id with no track type.
TEST(CTrackTable, ElementSizes) {
    for (int32_t id = 1; id <= 16; ++id) EXPECT_EQ(CTrackTable::ElementSize(id), 1) << id;
    for (int32_t id = 20; id <= 22; ++id) EXPECT_EQ(CTrackTable::ElementSize(id), 1) << id;
    EXPECT_EQ(CTrackTable::ElementSize(17), 2);
    EXPECT_EQ(CTrackTable::ElementSize(18), 24);
    for (int32_t id : {0, 19, 23, -1}) EXPECT_EQ(CTrackTable::ElementSize(id), 0xFFFF) << id;
}

TEST(CTrackTable, AddGetRetypeAndFills) {
    Table tb;
    CTrackTable* t = tb.t;
    EXPECT_EQ(text(t, 7, 3), "   ");
    EXPECT_EQ(text(t, 12, 3), std::string(3, '\0'));
    // Add refuses an id that is already present, while AddOrResize grows it to the new capacity. A
    // new id is filled with blanks.
    EXPECT_EQ(CTrackTable::Add(t, 7, 10), kG2pTrackPresent);
    uint16_t cap = 0;
    EXPECT_EQ(CTrackTable::AddOrResize(t, 7, 2000), kG2pOk);
    EXPECT_EQ(CTrackTable::GetCapacity(t, 7, &cap), kG2pOk);
    EXPECT_EQ(cap, 2000);
    EXPECT_EQ(CTrackTable::AddOrResize(t, 13, 5), kG2pOk);
    EXPECT_EQ(text(t, 13, 5), "     ");

    setText(t, 8, "ciao");
    // Retyping is refused when the element sizes differ (1 byte against 2), when the new id is
    // already present, or when the old id is missing. Only a free same-size id succeeds, and it
    // keeps the data and length.
    EXPECT_EQ(CTrackTable::Retype(t, 8, 17), kG2pElementSizesDiffer);
    EXPECT_EQ(CTrackTable::Retype(t, 8, 9), kG2pTrackPresent);
    EXPECT_EQ(CTrackTable::Retype(t, 11, 14), kG2pTrackNotFound);
    EXPECT_EQ(CTrackTable::Retype(nullptr, 8, 14), kG2pTrackNullArgument);
    EXPECT_EQ(text(t, 8, 4), "ciao");
    EXPECT_EQ(CTrackTable::Retype(t, 8, 14), kG2pOk);
    EXPECT_EQ(text(t, 14, 4), "ciao");
    EXPECT_EQ(length(t, 14), 4);
    int index = -1;
    // Find reports presence only: 0 for the retyped-away id 8, nonzero for 14.
    EXPECT_EQ(CTrackTable::Find(t, 8, &index), 0);
    EXPECT_EQ(CTrackTable::Find(t, 14, &index), 1);

    G2pTrackItem* item;
    EXPECT_EQ(CTrackTable::Get(nullptr, 7, &item, &cap), kG2pTrackNullArgument);
    EXPECT_EQ(CTrackTable::Get(t, 7, nullptr, &cap), kG2pTrackNullArgument);
    EXPECT_EQ(CTrackTable::Get(t, 99, &item, &cap), kG2pTrackNotFound);
    // An id without an element size (19) is refused as a null argument, and so is deriving into
    // track 5.
    EXPECT_EQ(CTrackTable::Add(t, 19, 10), kG2pTrackNullArgument);
    EXPECT_EQ(CTrackTable::Derive(t, 5), kG2pTrackNullArgument);
    EXPECT_EQ(CTrackTable::Derive(t, 12), kG2pOk);  // no track 18: nothing to do
}

// Each index entry is six int32 fields, and only the first (kind), fourth (position) and fifth
// (length) are set here. Traced: entry 0 at 1000 with length 6 gives a six-byte text, so position
// 1 counts 1. The two entries at 1003 make position 4 count 2. Entries at 6000 and 900 fall
// outside the text and are skipped.
TEST(CTrackTable, IndexEntriesBecomeCountsWithinTheTrack) {
    Table tb;
    CTrackTable* t = tb.t;
    ASSERT_EQ(CTrackTable::Add(t, 18, 8), kG2pOk);
    G2pTrackItem* idx;
    uint16_t cap;
    CTrackTable::Get(t, 18, &idx, &cap);
    auto entry = [&](int e, int32_t kind, int32_t at, int32_t len) {
        int32_t f[6] = {kind, 0, 0, at, len, 0};
        std::memcpy(static_cast<uint8_t*>(idx->data) + e * 24, f, 24);
    };
    entry(0, 1, 1000, 6);
    entry(1, 1, 1003, 0);
    entry(2, 1, 1003, 0);
    entry(3, 1, 1000 + 5000, 0);  // beyond the count track
    entry(4, 1, 900, 0);          // before the text
    idx->length = 5;
    ASSERT_EQ(CTrackTable::Derive(t, 12), kG2pOk);
    EXPECT_EQ(text(t, 12, 6), std::string("\x01\x00\x00\x02\x00\x00", 6));
    EXPECT_EQ(length(t, 12), 6);

    // A kind other than 1 stops the derivation with an error.
    entry(0, 2, 1000, 6);
    EXPECT_EQ(CTrackTable::Derive(t, 12), kG2pUnexpectedIndexEntry);
}

namespace {

// Per GraphemeDriverBindsTheWorkSlots, set 1 keeps the letters in slot 1. It puts a P per letter
// in slot 2 (track 9) and an M per letter in slot 3 (track 10).
const char* kModuleB = R"(tracks 4
var x any
set 1
  use 1 2
  rule 5 focus $x do $x
  use 1 3
  rule 5 focus $x do P
  use 1 4
  rule 5 focus $x do M
end)";

const char* kModuleA = R"(tracks 5
var x any
set 3
  use 1 5
  rule 5 focus $x do I
end
set 4
  use 1 2
  rule 5 focus $x do $x
end)";

// Success is reported no matter what the rule set did, so drive failures here come from the
// framework, not the rules.
bool mainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(ctx, 1, *first, last);
    return true;
}

struct Identity : ::testing::Test {
    G2pRuleModuleFile a, b;
    G2pProgram program;
    G2pModule* module = nullptr;
    Table tb;

    // The program is installed only while the module is created and is cleared afterwards. Changes
    // to program.main later in a test still reach the module, as DriverFailures shows.
    void SetUp() override {
        vcrasm::Result ra = vcrasm::assemble(kModuleA), rb = vcrasm::assemble(kModuleB);
        ASSERT_TRUE(ra.ok && rb.ok) << ra.error << rb.error;
        ASSERT_EQ(a.load(ra.bytes), G2pRuleFileError::Ok);
        ASSERT_EQ(b.load(rb.bytes), G2pRuleFileError::Ok);
        program.moduleA = &a.module();
        program.moduleB = &b.module();
        program.build = *G2pFindBuildParams("VCITIG10");
        program.main = mainProc;
        G2pSetProgram(&program);
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &module), kG2pOk);
        G2pSetProgram(nullptr);
    }
    void TearDown() override { G2pModuleDestroy(module); }
};

}  // namespace

TEST_F(Identity, GraphemeDriverBindsTheWorkSlots) {
    setText(tb.t, 8, "ciao");
    setText(tb.t, 16, "zzzz");
    ASSERT_EQ(G2pDriveGraphemes(module, tb.t), kG2pOk);
    // Position 5 is compared too: a blank follows the four letters in every slot.
    EXPECT_EQ(text(tb.t, 8, 5), "ciao ");   // slot 1: the string, converted in place
    EXPECT_EQ(text(tb.t, 7, 5), "ciao ");   // slot 0: graphemes
    EXPECT_EQ(text(tb.t, 9, 5), "PPPP ");   // slot 2
    EXPECT_EQ(text(tb.t, 10, 5), "MMMM ");  // slot 3
    EXPECT_EQ(text(tb.t, 16, 5), "     ");  // slot 4, an output: blanked
    for (int32_t id : {7, 8, 9, 10, 12, 16}) EXPECT_EQ(length(tb.t, id), 4) << id;
    // The rule context exists only during a drive, so a finished drive leaves none behind.
    EXPECT_EQ(module->ctx, nullptr);  // the context lives for one drive
}

TEST_F(Identity, ModuleADriverWritesTheExtraTrack) {
    setText(tb.t, 8, "ciao");
    setText(tb.t, 10, "xxxx");
    ASSERT_EQ(G2pDriveModuleA(module, tb.t), kG2pOk);
    // The module-A driver writes its result to track 13 and blanks slot 3's track 10.
    EXPECT_EQ(text(tb.t, 13, 4), "IIII");
    EXPECT_EQ(text(tb.t, 10, 4), "    ");
    EXPECT_EQ(length(tb.t, 13), 4);
}

TEST_F(Identity, PhonemeStringDriverHandsTheGraphemesOnAsTrack14) {
    setText(tb.t, 8, "ciao");
    ASSERT_EQ(G2pDrivePhonemeString(module, tb.t), kG2pOk);
    // After this driver, track 7 is found only as track 14.
    EXPECT_EQ(CTrackTable::Find(tb.t, 7, nullptr), 0);
    EXPECT_EQ(text(tb.t, 14, 4), "ciao");
    EXPECT_EQ(text(tb.t, 16, 4), "IIII");
    EXPECT_EQ(text(tb.t, 9, 4), "PPPP");
}

// With an empty unit no rule runs, but the slots are still blanked, the count track zeroed and the
// context released.
TEST_F(Identity, EmptyTextRunsNoRule) {
    setText(tb.t, 7, "old!");
    setText(tb.t, 8, "");
    EXPECT_EQ(G2pDriveGraphemes(module, tb.t), kG2pNothingToTranscribe);
    EXPECT_EQ(text(tb.t, 7, 4), "    ");
    EXPECT_EQ(text(tb.t, 9, 4), "    ");
    EXPECT_EQ(text(tb.t, 12, 4), std::string(4, '\0'));
    EXPECT_EQ(module->ctx, nullptr);
}

TEST_F(Identity, DriverFailures) {
    EXPECT_EQ(G2pDriveGraphemes(nullptr, tb.t), kG2pNullArgument);
    EXPECT_EQ(G2pDriveModuleA(module, nullptr), kG2pNullArgument);
    EXPECT_EQ(G2pDrivePhonemeString(nullptr, nullptr), kG2pNullArgument);
    CTrackTable* empty = nullptr;
    ASSERT_EQ(CTrackTable::Create(0, G2pHeapOpen(), &empty), kG2pOk);
    EXPECT_EQ(G2pDriveGraphemes(module, empty), kG2pTrackMissing);
    EXPECT_EQ(module->ctx, nullptr);
    CTrackTable::Destroy(empty);
    // A program whose main procedure reports failure.
    program.main = [](G2pRuleContext*, int16_t*, int16_t*) { return false; };
    setText(tb.t, 8, "ciao");
    EXPECT_EQ(G2pDriveGraphemes(module, tb.t), kG2pInternalError);
}

namespace {

// Counts calls to the main procedure over all modules, to show whether a drive ran the rules or
// reused a kept run.
int gMainRuns = 0;

bool countedMain(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    ++gMainRuns;
    return mainProc(ctx, first, last);
}

// Puts a unit into the table as the instance does before each transcription
// (the phoneme-string driver leaves track 7 as 14).
void loadUnit(CTrackTable* t, const std::string& s, const std::string& counts) {
    // The phoneme-string driver leaves track 7 renamed to 14, so it is renamed back first; when no
    // track 14 exists the failed call changes nothing. Every track is then blanked, or zeroed for
    // counts, up to its capacity, and given the unit's length.
    CTrackTable::Retype(t, 14, 7);
    for (int32_t id : {7, 8, 9, 10, 12, 16}) {
        G2pTrackItem* item;
        uint16_t cap;
        ASSERT_EQ(CTrackTable::Get(t, id, &item, &cap), kG2pOk);
        std::memset(item->data, id == 12 ? 0 : ' ', item->capacity);
        item->length = uint16_t(s.size());
    }
    setText(t, 8, s);
    setText(t, 12, counts);
}

// Every track the drivers write, over the unit and two positions more.
std::string tracksOf(CTrackTable* t, int n) {
    // Reads two positions past the unit, so the boundary and the position after it are compared
    // too. Absent tracks are left out, which makes a renamed track show up as a different id.
    std::string r;
    for (int32_t id : {7, 8, 9, 10, 12, 14, 16})
        if (CTrackTable::Find(t, id, nullptr)) r += std::to_string(id) + ":" + text(t, id, n + 2) + "|";
    return r;
}

enum class Driver { Graphemes, PhonemeString };

// The return code and all track contents become one string, so one comparison covers the whole
// outcome of a drive.
std::string drive(G2pModule* module, CTrackTable* t, Driver d, const std::string& s, const std::string& counts) {
    loadUnit(t, s, counts);
    const G2pErrorCode rc = d == Driver::Graphemes ? G2pDriveGraphemes(module, t) : G2pDrivePhonemeString(module, t);
    return std::to_string(rc) + " " + tracksOf(t, int(s.size()));
}

}  // namespace

// The engine transcribes a unit for its phonetic string and again for its
// linguistic step: the second reads nothing again and comes out as a module
// that never saw the unit makes it.
TEST_F(Identity, TheSecondTranscriptionOfAUnitRunsNoRule) {
    program.main = countedMain;
    // The counts hold zero bytes, so the length is given explicitly; without it the string would
    // stop at the first zero.
    const std::string s = "ciao a te", counts("\x02\0\0\0\0\x01\0\x01\0", 9);
    for (Driver firstDriver : {Driver::PhonemeString, Driver::Graphemes}) {
        const Driver second = firstDriver == Driver::Graphemes ? Driver::PhonemeString : Driver::Graphemes;
        // Two unused modules give the reference output of each driver alone. The shared module
        // below must then match both while running main once.
        G2pModule* fresh[2] = {};
        for (G2pModule*& m : fresh) {
            G2pSetProgram(&program);
            ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &m), kG2pOk);
            G2pSetProgram(nullptr);
        }
        Table alone[2];
        const std::string want1 = drive(fresh[0], alone[0].t, firstDriver, s, counts);
        const std::string want2 = drive(fresh[1], alone[1].t, second, s, counts);
        for (G2pModule* m : fresh) G2pModuleDestroy(m);

        Table tb2;
        G2pSetProgram(&program);
        G2pModule* m = nullptr;
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &m), kG2pOk);
        G2pSetProgram(nullptr);
        gMainRuns = 0;
        EXPECT_EQ(drive(m, tb2.t, firstDriver, s, counts), want1);
        EXPECT_EQ(gMainRuns, 1);
        EXPECT_EQ(drive(m, tb2.t, second, s, counts), want2);
        EXPECT_EQ(gMainRuns, 1);
        EXPECT_EQ(m->runs.programRuns(), 1u);
        G2pModuleDestroy(m);
    }
}

// A kept run tells again what its scanning steps counted, so a phonetic
// segment that did not parse fails the second transcription too.
TEST_F(Identity, AKeptRunCountsItsBrokenSegmentsAgain) {
    // Each run notes one broken segment. The second drive must report it again without running
    // main.
    program.main = [](G2pRuleContext* ctx, int16_t* first, int16_t* last) {
        ++gMainRuns;
        G2pNoteBrokenSegment();
        return mainProc(ctx, first, last);
    };
    const std::string s = "ciao", counts("\x01\0\0\0", 4);
    G2pSetProgram(&program);
    G2pModule* m = nullptr;
    ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &m), kG2pOk);
    G2pSetProgram(nullptr);
    Table t;
    gMainRuns = 0;
    // Clears any count left by earlier tests, so each Take below sees exactly one segment.
    G2pTakeBrokenSegments();
    for (Driver d : {Driver::PhonemeString, Driver::Graphemes}) {
        drive(m, t.t, d, s, counts);
        EXPECT_EQ(G2pTakeBrokenSegments(), 1);
    }
    EXPECT_EQ(gMainRuns, 1);
    G2pModuleDestroy(m);
}

// What can change a run's outcome between the two transcriptions makes the
// rules run again: the text, its marker counts, the program and its data.
TEST_F(Identity, AChangeBetweenTheTranscriptionsIsHonoured) {
    program.main = countedMain;
    const std::string s = "ciao", counts("\x01\0\0\0", 4);
    struct Case {
        const char* what;
        std::string text, counts;
        bool dataChanged;
    };
    // Each case changes one input between the two drives. Main then runs twice, and the output
    // matches that of an unused module.
    for (const Case& c : std::vector<Case>{{"another text", "ciap", counts, false},
                                           {"other marker counts", s, std::string("\x01\0\x03\0", 4), false},
                                           {"a longer unit", s + " ", counts + std::string(1, '\0'), false},
                                           {"the program's data loaded again", s, counts, true}}) {
        G2pSetProgram(&program);
        G2pModule *m = nullptr, *fresh = nullptr;
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &m), kG2pOk);
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &fresh), kG2pOk);
        G2pSetProgram(nullptr);
        Table tb2, alone;
        const std::string want = drive(fresh, alone.t, Driver::Graphemes, c.text, c.counts);
        gMainRuns = 0;
        drive(m, tb2.t, Driver::PhonemeString, s, counts);
        if (c.dataChanged) G2pProgramDataChanged();
        EXPECT_EQ(drive(m, tb2.t, Driver::Graphemes, c.text, c.counts), want) << c.what;
        EXPECT_EQ(gMainRuns, 2) << c.what;
        // The first unit's run is still kept.
        drive(m, tb2.t, Driver::Graphemes, s, counts);
        EXPECT_EQ(gMainRuns, 2) << c.what;
        G2pModuleDestroy(m);
        G2pModuleDestroy(fresh);
    }
}

TEST(G2pModuleTable, SlotsAndIds) {
    const G2pModuleTable* table = nullptr;
    // Ids 0 to 2 give a table and 3 is not implemented. The loop below checks the last table
    // returned.
    for (int32_t id : {0, 1, 2}) EXPECT_EQ(G2pGetModuleTable(id, &table), kG2pOk);
    EXPECT_EQ(G2pGetModuleTable(3, &table), kG2pNotImplemented);
    for (int s = 0; s < 18; ++s) {
        bool set = s == 0 || s == 4 || s == 5 || s == 12 || s == 13 || s == 14 || s == 15;
        EXPECT_EQ(table->slot[s] != nullptr, set) << s;
    }
    auto create = reinterpret_cast<G2pModuleCreateFn>(table->slot[kG2pSlotCreate]);
    auto destroy = reinterpret_cast<G2pModuleDestroyFn>(table->slot[kG2pSlotDestroy]);
    auto setFlag = reinterpret_cast<G2pModuleSetFlagFn>(table->slot[kG2pSlotSetFlag]);
    G2pModule* m = nullptr;
    // Here handle 11 gives the module's out-of-memory code, not the track table's one that Create
    // gave in OnlyHeapTen.
    EXPECT_EQ(create(0, 0, 0, 11, &m), kG2pOutOfMemory);
    ASSERT_EQ(create(0, 0, 0, 10, &m), kG2pOk);
    EXPECT_EQ(setFlag(m), kG2pOk);
    EXPECT_EQ(m->flag, 1);
    EXPECT_EQ(destroy(m), kG2pOk);
    EXPECT_EQ(destroy(nullptr), kG2pNullArgument);
}

namespace {

// A rule context with slots 0, 1 and the value track bound to owned buffers.
struct SlotRig {
    // The module is created with no program installed, and its return codes are not checked. Slot
    // 5 is bound to the count buffer, which holds 1500 zeros.
    G2pModule* module = nullptr;
    // s1 starts as a copy of s0: 1500 blanks. s0 is declared first, so it is built before the copy
    // is made.
    std::vector<uint8_t> s0 = std::vector<uint8_t>(1500, ' '), s1 = s0, counts = std::vector<uint8_t>(1500, 0);
    SlotRig() {
        G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &module);
        G2pRuleContextBegin(module);
        G2pBindSlot(module->ctx, 0, s0.data());
        G2pBindSlot(module->ctx, 1, s1.data());
        G2pBindSlot(module->ctx, 5, counts.data());
    }
    ~SlotRig() { G2pModuleDestroy(module); }
};

}  // namespace

// Traced: "a~b c*" loses '~', maps the blank to '_' and '*' to '|', and the freed sixth position
// becomes a blank. So last drops from 6 to 5 and the call returns 0.
TEST(G2pSteps, CompactSlotDropsEmptiesAndMapsSymbols) {
    SlotRig r;
    std::memcpy(r.s0.data(), "a~b c*", 6);
    int16_t first = 1, last = 6;
    EXPECT_EQ(G2pCompactSlot(r.module->ctx, &first, &last, 0, 1), 0);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(std::string(r.s0.begin(), r.s0.begin() + 6), "ab_c| ");
    std::memcpy(r.s0.data(), "x\xAD", 2);
    last = 2;
    EXPECT_EQ(G2pCompactSlot(r.module->ctx, &first, &last, 0, 0), 0);
    EXPECT_EQ(std::string(r.s0.begin(), r.s0.begin() + 2), "x~");
    // Both the count slot and the unbound slot 3 are refused with -4.
    EXPECT_EQ(G2pCompactSlot(r.module->ctx, &first, &last, 5, 0), -4);
    EXPECT_EQ(G2pCompactSlot(r.module->ctx, &first, &last, 3, 0), -4);  // unbound
}

// Blanks from the end of the text up to the last marked position become '~'. With position 4
// marked, positions 3 and 4 change and 5 and 6 stay blank.
TEST(G2pSteps, TrailingBlanksBecomeEmptyFromTheLastMarkedOne) {
    SlotRig r;
    std::memcpy(r.s1.data(), "ab    ", 6);
    r.counts[3] = 1;  // position 4
    G2pMarkTrailingFill(r.module->ctx, 1, 6);
    EXPECT_EQ(std::string(r.s1.begin(), r.s1.begin() + 6), "ab~~  ");
    // Never the first position.
    std::memcpy(r.s1.data(), "   ", 3);
    // All positions are marked, yet position 1 stays blank.
    std::fill(r.counts.begin(), r.counts.end(), 1);
    G2pMarkTrailingFill(r.module->ctx, 1, 3);
    EXPECT_EQ(std::string(r.s1.begin(), r.s1.begin() + 3), " ~~");
}

TEST(G2pSteps, BindSlotKeepsTheFirstBuffer) {
    SlotRig r;
    std::vector<uint8_t> other(1500, 'o');
    // Binding a second buffer to a bound slot is ignored.
    G2pBindSlot(r.module->ctx, 0, other.data());
    EXPECT_EQ(G2pSlotBuffer(r.module->ctx, 0), r.s0.data());
    // Clearing blanks the bound buffer, and clearing again after new text shows it. ClearSlots
    // instead unbinds every slot, count slot included.
    G2pClearSlot(r.module->ctx, 1);
    std::memcpy(r.s1.data(), "ab", 2);
    G2pClearSlot(r.module->ctx, 1);
    EXPECT_EQ(r.s1[0], ' ');
    G2pClearSlots(r.module->ctx);
    EXPECT_EQ(G2pSlotBuffer(r.module->ctx, 0), nullptr);
    EXPECT_EQ(G2pSlotBuffer(r.module->ctx, 5), nullptr);
}
