/*
 * Loads hand-built dictionary images of every version from files, from the built-in template and
 * from an installed external store, and checks the registered record, its buckets and blocks, the
 * rebuilt header, and the error code of each refusal. ExpectLoad writes an image, compares the
 * code, checks that a failure left nothing loaded, and then frees with id 0. Damage is applied by
 * small lambdas to a copy of a good image, so each case changes one counter, table row or byte.
 * Counts from AllocSpy show that the counters are checked before anything is allocated, and that a
 * failure at any allocation releases everything allocated before it.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "udct_test_base.h"

namespace {

using udtest::Entry;
using udtest::Image;
using udtest::MakeImage;

// Every header loaded or converted here reports this algorithm.
constexpr const char* kCurrent = "UDCT-ALGO010400";

class UDctLoaderTest : public UDctTest {
protected:
    // Loads the image and expects the result; afterwards nothing may stay
    // loaded unless it loaded.
    void ExpectLoad(const Image& m, UDctError want, const std::string& what) {
        int16_t id = 0;
        EXPECT_EQ(Load(WriteImage("d.udc", m), &id), want) << what;
        // Negative codes are failures, after which no dictionary may stay registered.
        if (want < 0) ExpectNothingLoaded();
        // Frees with id 0 whatever the load left, so each case starts from an empty registry.
        UDctFreeDict(nullptr, 0);
    }
};

TEST_F(UDctLoaderTest, EveryVersionReadsItsTablesAndBlocks) {
    for (const char* version : udtest::kVersions) {
        SCOPED_TRACE(version);
        int16_t id = 0;
        ASSERT_EQ(Load(WriteImage("v.udc", MakeImage(udtest::SampleEntries(), version)), &id), kUDctOk);
        EXPECT_EQ(id, 1);
        const UDctDictRecord* r = UDctRegRecord(id);
        // The sample holds three words of length 3 and one of length 7, so two buckets are used,
        // maxLength is 7 and the word block holds 3 * 3 + 7 = 16 bytes.
        EXPECT_EQ(r->bucketCount, 2);
        EXPECT_EQ(r->entryCount, 4);
        EXPECT_EQ(r->maxLength, 7);  // buckets 3 and 7
        EXPECT_EQ(r->wordBytes, 3 * 3 + 7);
        // Loaded from a file, the blocks are not contiguous; the external store in a later test
        // gives 1.
        EXPECT_EQ(r->contiguous, 0);
        EXPECT_EQ(r->refCount, 1);
        for (int L = 1; L <= kUDctBuckets; ++L) {
            // Buckets are indexed by word length minus one, and empty buckets have no word
            // pointer.
            const UDctBucket& b = r->buckets.start[L - 1];
            EXPECT_EQ(b.count, L == 3 ? 3 : L == 7 ? 1 : 0) << L;
            if (b.count == 0) {
                EXPECT_EQ(b.words, nullptr) << L;
            }
        }
        std::vector<Entry> got;
        ASSERT_TRUE(udtest::ReadEntries(id, &got));
        ASSERT_EQ(got.size(), 4u);
        const char* words[] = {"ant", "cat", "dog", "balcony"};
        const char* records[] = {"{nt", "k{t", "dOg", "b{lk@ni"};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].word, words[i]);
            EXPECT_EQ(got[i].record, records[i]);
        }
        EXPECT_STREQ(r->header->name, "Test");
        EXPECT_STREQ(r->header->language, "English");
        // Older files are converted on loading, which compiles them anew.
        if (std::string(version) == kCurrent)
            EXPECT_STREQ(r->header->date, "Sat Dec 12 17:00:00 2026");
        else
            EXPECT_STRNE(r->header->date, "Sat Dec 12 17:00:00 2026");
        EXPECT_STREQ(r->header->algorithm, kCurrent);
        UDctFreeDict(nullptr, id);
    }
}

TEST_F(UDctLoaderTest, VersionsAndTheirNumbers) {
    // True when the second version's first 13 characters sort before the first's: 0103 is older
    // than 0104, while 0104 and 0104xx are equal and 0104xx is not older than 0103.
    EXPECT_TRUE(UDctVersionBefore("UDCT-ALGO0104", "UDCT-ALGO010300"));
    EXPECT_FALSE(UDctVersionBefore("UDCT-ALGO0104", "UDCT-ALGO010400"));  // equal on 13 characters
    EXPECT_FALSE(UDctVersionBefore("UDCT-ALGO0103", "UDCT-ALGO010499"));
    // An empty version counts as older.
    EXPECT_TRUE(UDctVersionBefore("UDCT-ALGO0103", ""));

    struct Case {
        const char* version;
        std::string text;
        int32_t want;
        size_t consumed;
    };
    const Case cases[] = {
        {"UDCT-ALGO010000", "00042rest", 42, 5},
        {"UDCT-ALGO010000", "00\r\n042", 42, 7},  // line ends between digits fold away
        {"UDCT-ALGO010000", "0x042", 0, 5},         // a non-digit makes the number 0
        {"UDCT-ALGO010100", "1234567", 1234567, 7},
        {"UDCT-ALGO010200", "0000012", 12, 7},
        {"UDCT-ALGO009900", "12345", 0, 0},          // no digit count
        {"UDCT-ALGO010300", std::string("\x1A\0\0\0", 4), 26, 4},
        {"UDCT-ALGO010400", std::string("\xFF\xFF\xFF\x7F", 4), 0x7FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        UDctReader r = UDctMemReader(c.text.data(), c.text.size());
        bool end = false;
        EXPECT_EQ(UDctReadInt(r, &end, c.version), c.want) << c.version << " " << c.text;
        EXPECT_FALSE(end);
        EXPECT_EQ(r.pos, c.consumed) << c.version << " " << c.text;
    }
    // Two bytes are too few for a four-byte number, so the end flag is set.
    UDctReader r = UDctMemReader("\1\2", 2);
    bool end = false;
    UDctReadInt(r, &end, kCurrent);
    EXPECT_TRUE(end);
}

TEST_F(UDctLoaderTest, LineEndsOfEitherKindInTheHeader) {
    for (const char* le : {"\r\n", "\n"}) {
        for (const char* version : {"UDCT-ALGO010000", kCurrent}) {
            Image m = MakeImage(udtest::SampleEntries(), version);
            // The header is accepted with CR LF or LF line ends, in the oldest and in the current
            // version.
            m.lineEnd = le;
            int16_t id = 0;
            EXPECT_EQ(Load(WriteImage("le.udc", m), &id), kUDctOk) << version << (le[0] == '\r' ? " CRLF" : " LF");
            UDctFreeDict(nullptr, 0);
        }
    }
}

TEST_F(UDctLoaderTest, HeaderDefaultsAndLimits) {
    struct Case {
        std::vector<std::string> lines;
        const char *name, *language, *dataType, *description;
    };
    const std::string x60(60, 'x'), d300(300, 'd');
    const Case cases[] = {
        {{}, "My personal dictionary", "American English", "mamaANSI", ""},
        {{"Data Type=ANSI   "}, "My personal dictionary", "American English", "ANSI", ""},
        {{"Data Type=  ANSI"}, "My personal dictionary", "American English", "  ANSI", ""},
        {{"Dictionary Name=" + x60}, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "American English", "mamaANSI", ""},
        {{"Colour=blue", "Language=German"}, "My personal dictionary", "German", "mamaANSI", ""},
        {{"dictionary name=lower"}, "My personal dictionary", "American English", "mamaANSI", ""},
        {{"Description=" + d300}, "My personal dictionary", "American English", "mamaANSI", nullptr},
    };
    for (const Case& c : cases) {
        Image m = MakeImage(udtest::SampleEntries());
        m.headerLines = c.lines;
        int16_t id = 0;
        ASSERT_EQ(Load(WriteImage("h.udc", m), &id), kUDctOk) << testing::PrintToString(c.lines);
        const UDctHeader* h = UDctRegRecord(id)->header;
        EXPECT_STREQ(h->name, c.name);
        EXPECT_STREQ(h->language, c.language);
        EXPECT_STREQ(h->dataType, c.dataType);
        EXPECT_STREQ(h->algorithm, kCurrent);
        EXPECT_STREQ(h->description, c.description ? c.description : std::string(255, 'd').c_str());
        UDctFreeDict(nullptr, 0);
    }
}

// The stored text lists the known keys in a fixed order, with LF ends, drops Extra, and replaces
// the empty Algorithm with the current version.
TEST_F(UDctLoaderTest, HeaderTextIsRecomposed) {
    Image m = MakeImage(udtest::SampleEntries());
    m.headerLines = {"Language=English", "Dictionary Name=Mine", "Algorithm=", "Extra=1", "Description=About",
                     "Date=today"};
    int16_t id = 0;
    ASSERT_EQ(Load(WriteImage("t.udc", m), &id), kUDctOk);
    EXPECT_STREQ(UDctRegRecord(id)->header->text,
                 "[Header]\nDictionary Name=Mine\nLanguage=English\nData Type=mamaANSI\n"
                 "Algorithm=UDCT-ALGO010400\nDate=today\nDescription=About\n[Data]\n");
}

TEST_F(UDctLoaderTest, FailuresOfTheLoader) {
    const Image good = MakeImage(udtest::SampleEntries());
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        UDctError want;
    };
    const Case cases[] = {
        {"header line without =", [](Image& m) { m.headerLines.push_back("Dictionary Name"); }, kUDctBadFormat},
        {"blank header line", [](Image& m) { m.headerLines.push_back(""); }, kUDctBadFormat},
        {"bucket length 41", [](Image& m) { m.buckets[1][0] = 41; }, kUDctReadError},
        {"bucket length 0", [](Image& m) { m.buckets[0][0] = 0; }, kUDctReadError},
    };
    for (const Case& c : cases) {
        Image m = good;
        c.damage(m);
        ExpectLoad(m, c.want, c.what);
    }

    const std::string bytes = udtest::Serialize(good);
    int16_t id = 0;
    // The first line must be exactly "[Header]", matching case and both brackets.
    for (const char* first : {"[header]", "[Header ", "Header]]"}) {
        std::string b = bytes;
        b.replace(b.find("[Header]"), 8, first);
        EXPECT_EQ(Load(Write("f.udc", b), &id), kUDctBadFormat) << first;
    }
    EXPECT_EQ(UDctLoad(nullptr, nullptr, 0, &id), kUDctBadFormat);
    EXPECT_EQ(UDctLoad(nullptr, "", 0, &id), kUDctBadFormat);
    EXPECT_EQ(Load(env_.path("missing.udc"), &id), kUDctOpenError);
    // A file that stops before "[Data]" is bad format.
    EXPECT_EQ(Load(Write("noend.udc", bytes.substr(0, bytes.find("[Data]"))), &id), kUDctBadFormat);
    ExpectNothingLoaded();
}

TEST_F(UDctLoaderTest, PathLengthLimit) {
    std::string dir = env_.dir() + "/";
    // The folder must leave room for the file name within the 84-character path.
    ASSERT_LT(dir.size(), 80u);
    std::string path84 = dir + std::string(84 - dir.size(), 'p');
    WriteImage(path84.substr(dir.size()), MakeImage(udtest::SampleEntries()));
    int16_t id = 0;
    EXPECT_EQ(Load(path84, &id), kUDctOk);
    UDctFreeDict(nullptr, 0);
    std::string path85 = path84 + "q";
    WriteImage(path85.substr(dir.size()), MakeImage(udtest::SampleEntries()));
    // An 85-character path is refused with the no-memory code.
    EXPECT_EQ(Load(path85, &id), kUDctNoMemory);
    ExpectNothingLoaded();
}

TEST_F(UDctLoaderTest, TruncationInEachPart) {
    for (const char* version : udtest::kVersions) {
        const Image m = MakeImage(udtest::SampleEntries(), version);
        const std::string bytes = udtest::Serialize(m);
        const auto o = udtest::PartOffsets(m);
        struct Cut {
            const char* part;
            size_t at;
            UDctError want;
        };
        const Cut cuts[] = {
            {"counters", o[0] + 2, kUDctReadError},       {"buckets", o[1] + 2, kUDctOpenError},
            {"index", o[2] + 2, kUDctOpenError},          {"word block", o[3] + 2, kUDctOpenError},
            {"transcription block", o[4] + 3, kUDctOpenError}, {"before the word block", o[3], kUDctOpenError},
        };
        for (const Cut& c : cuts) {
            int16_t id = 0;
            EXPECT_EQ(Load(Write("cut.udc", bytes.substr(0, c.at)), &id), c.want) << version << " " << c.part;
            ExpectNothingLoaded();
        }
        // The closing separator and end byte are not needed.
        int16_t id = 0;
        // Dropping the last two bytes still loads.
        EXPECT_EQ(Load(Write("tail.udc", bytes.substr(0, bytes.size() - 2)), &id), kUDctOk) << version;
        UDctFreeDict(nullptr, 0);
    }
}

TEST_F(UDctLoaderTest, DamagedTablesAreRefusedBeforeUse) {
    std::vector<Entry> entries = udtest::SampleEntries();
    const Image good = MakeImage(entries);
    const int32_t T = good.T;
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
    };
    const Case cases[] = {
        {"B negative", [](Image& m) { m.B = -1; }},
        {"B over 40", [](Image& m) { m.B = 41; }},
        {"N negative", [](Image& m) { m.N = -1; }},
        {"N over 100000", [](Image& m) { m.N = 100001; }},
        {"W negative", [](Image& m) { m.W = -1; }},
        {"W over 1500000", [](Image& m) { m.W = 1500001; }},
        {"T negative", [](Image& m) { m.T = -1; }},
        {"T over 1500000", [](Image& m) { m.T = 1500001; }},
        {"lengths descending", [](Image& m) { std::swap(m.buckets[0], m.buckets[1]); }},
        {"length repeated", [](Image& m) { m.buckets[1][0] = 3; }},
        {"count 0", [](Image& m) { m.buckets[1][3] = 0; }},
        {"count past N", [](Image& m) { m.buckets[1][3] = 5; }},
        {"first slot gap", [](Image& m) { m.buckets[1][1] += 1; }},
        {"first slot 0", [](Image& m) { m.buckets[0][1] = 0; }},
        {"word position gap", [](Image& m) { m.buckets[1][2] += 1; }},
        {"counts short of N", [](Image& m) { m.N += 1, m.index.push_back(1); }},
        {"words short of W", [](Image& m) { m.W += 3, m.words += "xyz"; }},
        {"fewer buckets than B", [](Image& m) { m.B = 1; }},
        {"index slot 0", [](Image& m) { m.index[2] = 0; }},
        {"index slot negative", [](Image& m) { m.index[2] = -7; }},
        {"index slot past T", [T](Image& m) { m.index[2] = T + 1; }},
        {"index slot on the last byte", [T](Image& m) { m.index[2] = T; }},
        {"record length past T", [](Image& m) { m.trans[m.index[3] - 1] = '\x7F'; }},
    };
    for (const Case& c : cases) {
        Image m = good;
        c.damage(m);
        ExpectLoad(m, kUDctReadError, c.what);
    }
    // The counters are checked before anything is registered or allocated.
    for (int32_t n : {-1, 100001}) {
        Image m = good;
        m.N = n;
        int16_t id = 0;
        udtest::AllocSpy::calls = 0;
        EXPECT_EQ(Load(WriteImage("n.udc", m), &id), kUDctReadError);
        EXPECT_EQ(udtest::AllocSpy::calls, 0) << n;
    }
}

TEST_F(UDctLoaderTest, TranscriptionRecordsOfAtMost1028Bytes) {
    for (const char* version : {"UDCT-ALGO010000", kCurrent}) {
        // An old record is converted through its text, which may hold 1024
        // characters: a longer one is refused rather than stored cut.
        const bool old = std::string(version) != kCurrent;
        for (size_t n : {1024u, 1025u, 1028u, 1029u}) {
            std::vector<Entry> entries = udtest::SampleEntries();
            entries.push_back({"long", std::string(n, 'a')});
            // Old records hold at most 1024 bytes and current ones 1028; one byte more gives a
            // read error.
            ExpectLoad(MakeImage(entries, version), n <= (old ? 1024 : 1028) ? kUDctOk : kUDctReadError,
                       std::string(version) + " " + std::to_string(n));
        }
        // Old records must end with 0x05 inside the block.
        if (std::string(version) != kCurrent) {
            Image m = MakeImage(udtest::SampleEntries(), version);
            m.trans.back() = 'x';
            ExpectLoad(m, kUDctReadError, "no 0x05");
        }
    }
}

TEST_F(UDctLoaderTest, TwentySixEntriesLoad) {
    std::vector<Entry> entries;
    for (char c = 'a'; c <= 'z'; ++c) entries.push_back({std::string(1, c), std::string(1, c)});
    Image m = MakeImage(entries);
    // The loader must read this 0x1A byte as the number 26 and not as the end of data.
    ASSERT_EQ(m.N, 26);  // its counter holds a 0x1A byte
    int16_t id = 0;
    ASSERT_EQ(Load(WriteImage("26.udc", m), &id), kUDctOk);
    EXPECT_EQ(UDctRegRecord(id)->entryCount, 26);
    std::vector<Entry> got;
    ASSERT_TRUE(udtest::ReadEntries(id, &got));
    EXPECT_EQ(got.size(), 26u);
    EXPECT_EQ(got[25].word, "z");
}

TEST_F(UDctLoaderTest, SameNameYieldsTheLoadedDictionary) {
    int16_t a = 0, b = 0, c = 0;
    ASSERT_EQ(Load(WriteImage("a.udc", MakeImage(udtest::SampleEntries(), kCurrent, "Shared")), &a), kUDctOk);
    const long live = udtest::AllocSpy::live;
    // A second file with the same dictionary name returns the first id without allocating
    // anything.
    EXPECT_EQ(Load(WriteImage("b.udc", MakeImage({{"x", "y"}}, kCurrent, "Shared")), &b), kUDctNameLoaded);
    EXPECT_EQ(b, a);
    EXPECT_EQ(udtest::AllocSpy::live, live);
    // A different name gets the next id.
    EXPECT_EQ(Load(WriteImage("c.udc", MakeImage({{"x", "y"}}, kCurrent, "Other")), &c), kUDctOk);
    EXPECT_EQ(c, a + 1);
}

TEST_F(UDctLoaderTest, TemplateGivesANewEmptyDictionaryOnce) {
    EXPECT_EQ(kUDctTemplate[0], 0x1B);
    EXPECT_EQ(kUDctTemplate[kUDctTemplateSize - 1], 0x1A);
    int16_t id = 0, again = 0;
    // With -1 the template is loaded and the path is not used.
    ASSERT_EQ(UDctLoad(nullptr, "ignored", -1, &id), kUDctOk);
    const UDctDictRecord* r = UDctRegRecord(id);
    EXPECT_STREQ(r->header->name, "New");
    EXPECT_STREQ(r->header->language, "Unknown");
    EXPECT_STREQ(r->header->dataType, "ANSI");
    EXPECT_STREQ(r->header->date, "");
    EXPECT_STREQ(r->header->text,
                 "[Header]\nDictionary Name=New\nLanguage=Unknown\nData Type=ANSI\nAlgorithm=UDCT-ALGO010400\n"
                 "Date=\n[Data]\n");
    EXPECT_EQ(r->maxLength, 0);
    EXPECT_EQ(r->entryCount, 0);
    EXPECT_EQ(r->contiguous, 0);
    for (int i = 0; i < kUDctBuckets; ++i) EXPECT_EQ(r->buckets.start[i].count, 0);
    EXPECT_EQ(r->words.start, nullptr);

    // The template's name is already loaded, so a second load returns the same id.
    EXPECT_EQ(UDctLoad(nullptr, nullptr, -1, &again), kUDctNameLoaded);
    EXPECT_EQ(again, id);
}

TEST_F(UDctLoaderTest, FreeAndStatus) {
    int16_t id = 0, enabled = 0, refs = 0;
    // Freeing or asking about an id that is not loaded gives kUDctNotLoaded.
    EXPECT_EQ(UDctFreeDict(nullptr, 1), kUDctNotLoaded);
    EXPECT_EQ(UDctRegGetStatus(nullptr, 1, &enabled, &refs), kUDctNotLoaded);
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    EXPECT_EQ(UDctRegGetStatus(nullptr, id, &enabled, &refs), kUDctOk);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(refs, 1);
    EXPECT_EQ(UDctFreeDict(nullptr, id), kUDctOk);
    // A second free of the same id is refused.
    EXPECT_EQ(UDctFreeDict(nullptr, id), kUDctNotLoaded);
    EXPECT_EQ(udtest::AllocSpy::live, 0);
    // Unload and reload leak nothing, and the id comes back.
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    EXPECT_EQ(id, 1);
}

// Each allocation of a load, made to fail in turn, gives -3 and leaves
// nothing behind.
TEST_F(UDctLoaderTest, AllocationFailureAtEachStepOfALoad) {
    const std::string current = WriteImage("cur.udc", MakeImage(udtest::SampleEntries()));
    const std::string old = WriteImage("old.udc", MakeImage(udtest::SampleEntries(), "UDCT-ALGO010000"));
    udtest::ExtStore store(MakeImage(udtest::SampleEntries()));
    struct Kind {
        const char* what;
        std::function<UDctError(int16_t*)> load;
    };
    const Kind kinds[] = {
        {"current", [&](int16_t* id) { return Load(current, id); }},
        {"old", [&](int16_t* id) { return Load(old, id); }},
        {"template", [&](int16_t* id) { return UDctLoad(nullptr, nullptr, -1, id); }},
        {"external",
         [&](int16_t* id) {
             // The store's hooks are installed only for the length of this one load.
             store.Install();
             UDctError res = UDctLoad(nullptr, nullptr, 0, id);
             store.Uninstall();
             return res;
         }},
    };
    for (const Kind& k : kinds) {
        int16_t id = 0;
        // A successful first run counts the allocations that each kind of load makes.
        const int before = udtest::AllocSpy::calls;
        ASSERT_EQ(k.load(&id), kUDctOk) << k.what;
        UDctFreeDict(nullptr, 0);
        const int allocations = udtest::AllocSpy::calls - before;
        ASSERT_GT(allocations, 2) << k.what;
        // Each allocation in turn is made to fail; every failure must give the no-memory code,
        // leave nothing registered, and drop live allocations back to 0.
        for (int fail = 1; fail <= allocations; ++fail) {
            udtest::AllocSpy::calls = 0;
            udtest::AllocSpy::failAt = fail;
            EXPECT_EQ(k.load(&id), kUDctNoMemory) << k.what << " allocation " << fail;
            ExpectNothingLoaded();
            // failAt is reset before freeing, so the cleanup cannot itself be failed.
            udtest::AllocSpy::failAt = 0;
            UDctFreeDict(nullptr, 0);
            EXPECT_EQ(udtest::AllocSpy::live, 0) << k.what << " allocation " << fail;
        }
    }
}

class UDctExternalTest : public UDctLoaderTest {
protected:
    Image image_ = MakeImage(udtest::SampleEntries());
};

TEST_F(UDctExternalTest, StoreIsReadOnlyAndKeepsItsBlocks) {
    udtest::ExtStore store(image_);
    store.Install();
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, "ignored", 0, &id), kUDctOk);
    const UDctDictRecord* r = UDctRegRecord(id);
    // The record points into the store's own blocks and owns none, so all three block pointers
    // stay null.
    EXPECT_EQ(r->external, 1);
    EXPECT_EQ(r->readOnly, 1);
    EXPECT_EQ(r->contiguous, 1);
    EXPECT_EQ(r->extIndex, udtest::ExtStore::kIndex);
    EXPECT_EQ(r->extWords, udtest::ExtStore::kWords);
    EXPECT_EQ(r->extTranscriptions, udtest::ExtStore::kTrans);
    EXPECT_EQ(r->words.start, nullptr);
    EXPECT_EQ(r->index.start, nullptr);
    EXPECT_EQ(r->transcriptions.start, nullptr);
    EXPECT_EQ(r->maxLength, 7);
    EXPECT_EQ(r->buckets.start[2].count, 3);
    // The length-7 bucket starts at word position 10 after 3 * 3 = 9 bytes, and at index slot 4
    // after three entries.
    EXPECT_EQ(r->buckets.start[6].wordPos, 10);
    EXPECT_EQ(r->buckets.start[6].indexSlot, 4);
    EXPECT_STREQ(r->header->name, "Test");
}

TEST_F(UDctExternalTest, Failures) {
    struct Case {
        const char* what;
        std::function<void(udtest::ExtStore&)> setUp;
        UDctError want;
    };
    const Case cases[] = {
        {"no descriptor", [](udtest::ExtStore& s) { s.describe = false; }, kUDctReadError},
        {"flag set", [](udtest::ExtStore& s) { s.desc.flag = 1; }, kUDctBadFormat},
        {"short header", [](udtest::ExtStore& s) { s.shortAt = udtest::ExtStore::kHeader; }, kUDctReadError},
        {"short counters", [](udtest::ExtStore& s) { s.shortAt = udtest::ExtStore::kCounters; }, kUDctReadError},
        {"short buckets", [](udtest::ExtStore& s) { s.shortAt = udtest::ExtStore::kBuckets; }, kUDctReadError},
        {"header size 0", [](udtest::ExtStore& s) { s.desc.headerSize = 0; }, kUDctReadError},
        {"header size huge", [](udtest::ExtStore& s) { s.desc.headerSize = 1 << 30; }, kUDctReadError},
        {"bucket table too small", [](udtest::ExtStore& s) { s.desc.bucketSize = 16; }, kUDctReadError},
        {"no [Data]",
         [](udtest::ExtStore& s) {
             s.blobs[0].replace(s.blobs[0].find("[Data]"), 6, "[Date]");
         },
         kUDctReadError},
        {"bad first line", [](udtest::ExtStore& s) { s.blobs[0][1] = 'h'; }, kUDctBadFormat},
        {"version 010300",
         [](udtest::ExtStore& s) {
             s.blobs[0].replace(s.blobs[0].find("010400"), 6, "010300");
         },
         kUDctBadFormat},
        {"bucket length 41", [](udtest::ExtStore& s) { s.blobs[2][16] = 41; }, kUDctReadError},
        {"counters over the limits", [](udtest::ExtStore& s) { s.blobs[1][7] = 0x7F; }, kUDctReadError},
    };
    for (const Case& c : cases) {
        udtest::ExtStore store(image_);
        c.setUp(store);
        store.Install();
        int16_t id = 0;
        EXPECT_EQ(UDctLoad(nullptr, nullptr, 0, &id), c.want) << c.what;
        ExpectNothingLoaded();
        UDctFreeDict(nullptr, 0);
        EXPECT_EQ(udtest::AllocSpy::live, 0) << c.what;
    }
    udtest::ExtStore store(image_);
    // A store installed with no reader gives a read error.
    store.InstallWithoutReader();
    int16_t id = 0;
    EXPECT_EQ(UDctLoad(nullptr, nullptr, 0, &id), kUDctReadError);
}

}  // namespace
