/*
 * Drives the dictionary editing calls through the udtest helpers (Add, Del, Find, Listing, Nth)
 * and checks both the results and the record fields they leave behind. Empty dictionaries come
 * from UDctLoad with null paths and -1, and can be switched to the contiguous layout with
 * UDctJoinBlocks. Each test then adds, deletes, looks up, saves and reloads entries, or encodes
 * transcriptions, refuses bad edits, fails allocations on purpose, pushes the capacity limits,
 * reads through an external store, or changes header information. Before an edit, OldDate sets the
 * header date to "old", so a test can tell whether that edit restamped it.
 */
#include <cstring>
#include <string>
#include <vector>

#include "udct_edit_helpers.h"
#include "udict/writer.h"

namespace {

using udtest::Add;
using udtest::Del;
using udtest::Find;
using udtest::Listing;
using udtest::Nth;

class UDctEditTest : public UDctTest {
protected:
    // The id is returned, so ASSERT_* cannot be used here; gtest allows it only in functions
    // returning void, hence EXPECT_EQ.
    int16_t NewDict() {
        int16_t id = 0;
        EXPECT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
        return id;
    }
    // Joins both blocks: the contiguous layout.
    static void Join(int16_t id) {
        ASSERT_TRUE(UDctJoinBlocks(id, kUDctWords));
        ASSERT_TRUE(UDctJoinBlocks(id, kUDctIndex));
        // The contiguous flag is checked only after both the word and index blocks are joined.
        ASSERT_EQ(UDctRegRecord(id)->contiguous, 1);
    }
};

TEST_F(UDctEditTest, AddLookupAndDuplicatesInBothLayouts) {
    // Each test body runs twice, so every edit is checked against per-bucket blocks and against
    // the joined layout.
    for (bool contiguous : {false, true}) {
        SCOPED_TRACE(contiguous ? "contiguous" : "split");
        const int16_t id = NewDict();
        if (contiguous) Join(id);
        for (const char* w : {"dog", "cat", "a", "balcony", "ant", "b", "zebra", "Cat"})
            ASSERT_EQ(Add(id, w, std::string("t-") + w), kUDctOk) << w;
        // Entries run bucket after bucket, sorted inside each.
        const std::vector<std::string> want = {"a=t-a",     "b=t-b",     "Cat=t-Cat",         "ant=t-ant", "cat=t-cat",
                                               "dog=t-dog", "zebra=t-zebra", "balcony=t-balcony"};
        // Buckets follow word length: 1 (a, b), 3 (Cat, ant, cat, dog), 5 (zebra), 7 (balcony).
        // Inside a bucket the order is by byte, so "Cat" (0x43) comes before "ant". That gives 4
        // buckets and a maxLength of 7.
        EXPECT_EQ(Listing(id), want);
        const UDctDictRecord* r = UDctRegRecord(id);
        EXPECT_EQ(r->entryCount, 8);
        EXPECT_EQ(r->bucketCount, 4);
        EXPECT_EQ(r->maxLength, 7);

        // The date is marked and transBytes saved first, so the checks below show that a refused
        // duplicate neither restamps the header nor stores its transcription.
        udtest::OldDate(id);
        const int32_t trans = r->transBytes;
        EXPECT_EQ(Add(id, "dog", "other"), kUDctExists);
        EXPECT_EQ(Listing(id), want);
        EXPECT_EQ(r->transBytes, trans);
        EXPECT_STREQ(r->header->date, "old");

        // Exact finds each spelling; caseless the first in byte order.
        EXPECT_EQ(Find(id, "cat").trans, "t-cat");
        EXPECT_EQ(Find(id, "Cat").trans, "t-Cat");
        EXPECT_EQ(Find(id, "CAT").res, kUDctNotFound);
        // A caseless lookup of "cAT" returns the stored spelling "Cat", because 'C' sorts before
        // 'c'; length is the word's length, 3.
        udtest::Hit h = Find(id, "cAT", false);
        EXPECT_EQ(h.res, kUDctOk);
        EXPECT_EQ(h.word, "Cat");
        EXPECT_EQ(h.length, 3);
        EXPECT_EQ(Find(id, "ZEBRA", false).word, "zebra");
        // Prefixes, extensions, the empty string and a letter with no entry all miss, and so does
        // a 41-character word, which is over the 40 limit.
        for (const char* missing : {"do", "dogs", "aa", "", "z"}) EXPECT_EQ(Find(id, missing).res, kUDctNotFound) << missing;
        EXPECT_EQ(Find(id, std::string(41, 'a')).res, kUDctNotFound);
        // Entry numbers start at 1, so with 8 entries number 9 is past the end.
        EXPECT_EQ(Nth(id, 9).res, kUDctNotFound);

        // The layout saves and loads again with the same entries.
        const std::string path = env_.path("layout.udc");
        ASSERT_EQ(UDctSave(nullptr, id, path.c_str(), 0), kUDctOk);
        UDctFreeDict(nullptr, id);
        int16_t again = 0;
        ASSERT_EQ(Load(path, &again), kUDctOk);
        EXPECT_EQ(Listing(again), want);
        UDctFreeDict(nullptr, 0);
    }
}

TEST_F(UDctEditTest, EntryNumbersAndMaxLengthAfterDeletes) {
    for (bool contiguous : {false, true}) {
        SCOPED_TRACE(contiguous ? "contiguous" : "split");
        const int16_t id = NewDict();
        if (contiguous) Join(id);
        ASSERT_EQ(Add(id, "y", "1"), kUDctOk);
        ASSERT_EQ(Add(id, "x", "2"), kUDctOk);
        ASSERT_EQ(Add(id, "ab", "3"), kUDctOk);
        EXPECT_EQ(Listing(id), (std::vector<std::string>{"x=2", "y=1", "ab=3"}));
        // Numbering follows the listing order, so number 3 is "ab", of length 2.
        EXPECT_EQ(Nth(id, 3).length, 2);

        ASSERT_EQ(Add(id, "fivee", "5"), kUDctOk);
        ASSERT_EQ(Add(id, "sevenss", "7"), kUDctOk);
        ASSERT_EQ(Add(id, "ninenines", "9"), kUDctOk);
        const UDctDictRecord* r = UDctRegRecord(id);
        struct Step {
            const char* word;
            UDctError res;
            int32_t maxLength, bucketCount, entryCount;
        };
        // Each row gives the state after that delete. Removing sevenss keeps maxLength 9 and 4
        // buckets, since ninenines still exists. Removing ninenines drops maxLength to 5 and the
        // buckets to 3. Removing x keeps 3 buckets, because y still fills the length-1 bucket,
        // while removing y empties it and leaves 2. So maxLength is recomputed and a bucket counts
        // only while it holds an entry.
        const Step steps[] = {
            {"sevenss", kUDctOk, 9, 4, 5},   {"sevenss", kUDctNotFound, 9, 4, 5}, {"ninenines", kUDctOk, 5, 3, 4},
            {"x", kUDctOk, 5, 3, 3},         {"y", kUDctOk, 5, 2, 2},              {"fivee", kUDctOk, 2, 1, 1},
            {"ab", kUDctOk, 0, 0, 0},        {"ab", kUDctNotFound, 0, 0, 0},
        };
        for (const Step& s : steps) {
            udtest::OldDate(id);
            EXPECT_EQ(Del(id, s.word), s.res) << s.word;
            EXPECT_EQ(r->maxLength, s.maxLength) << s.word;
            EXPECT_EQ(r->bucketCount, s.bucketCount) << s.word;
            EXPECT_EQ(r->entryCount, s.entryCount) << s.word;
            // The date changes exactly when the delete succeeds.
            EXPECT_EQ(std::string(r->header->date) != "old", s.res == kUDctOk) << s.word;
        }
        // Word storage shrinks at once as entries are deleted, unlike transcription storage.
        EXPECT_EQ(r->wordBytes, 0);
        // Deleted transcriptions stay in the block until a save.
        EXPECT_GT(r->transBytes, 0);

        // By number: the second entry goes.
        for (const char* w : {"q", "p", "r"}) ASSERT_EQ(Add(id, w, w), kUDctOk);
        // A null word with number 2 deletes by position: from the listing p, q, r it removes q.
        EXPECT_EQ(UDctDeleteEntry(nullptr, id, 2, 0, nullptr), kUDctOk);
        EXPECT_EQ(Listing(id), (std::vector<std::string>{"p=p", "r=r"}));
        // Only two entries are left, so number 3 is not found.
        EXPECT_EQ(UDctDeleteEntry(nullptr, id, 3, 0, nullptr), kUDctNotFound);
        UDctFreeDict(nullptr, id);
    }
}

TEST_F(UDctEditTest, EncodedForms) {
    struct Case {
        std::string text, stored;
        bool whole;
    };
    // Surrounding blanks are trimmed before the 1024 limit is checked, so the padded 1024 case
    // fits while 1025 is cut to 1024 and returns false. Texts starting with /+, /> or /~ get their
    // prefix repeated at the end, and /- or a lone / stay as they are.
    const Case cases[] = {
        {"abc", "abc", true},
        {"  abc \t\r\n", "abc", true},
        {"a//b", "a\x10 b\x10 ", true},
        {"a//b//c", "a\x10 b\x10 c", true},
        {"//", "\x10 \x10 ", true},
        {"a///b", "a\x10 /b\x10 ", true},
        {"/+kat", "\x11/+kat\x11/+", true},
        {"/>x//y", "\x11/>x//y\x11/>", true},
        {"/~a\nb", "\x11/~a\nb\x11/~", true},
        {"/-x", "/-x", true},
        {"/", "/", true},
        {"", "", true},
        {std::string(1024, 'a'), std::string(1024, 'a'), true},
        {" " + std::string(1024, 'a') + " ", std::string(1024, 'a'), true},
        {std::string(1025, 'a'), std::string(1024, 'a'), false},
    };
    for (const Case& c : cases) {
        // The encoder works in place on a NUL-terminated buffer, so this leaves room for the
        // longest case text plus any growth from encoding.
        char buf[kUDctMaxEncoded + 1 + 2048];
        snprintf(buf, sizeof buf, "%s", c.text.c_str());
        EXPECT_EQ(UDctEncodeTranscription(buf), c.whole) << c.text;
        EXPECT_EQ(std::string(buf), c.stored) << c.text;
        // Only texts that fit whole take part in the round trip.
        if (!c.whole) continue;
        // Decoding gives the trimmed text back (a plain text loses a final "//").
        EXPECT_TRUE(UDctDecodeTranscription(buf)) << c.text;
        char again[sizeof buf];
        snprintf(again, sizeof again, "%s", buf);
        UDctEncodeTranscription(again);
        EXPECT_EQ(std::string(again), c.stored) << "encoding the decoded text of " << c.text;
    }

    const int16_t id = NewDict();
    ASSERT_EQ(Add(id, "w", "/+kat"), kUDctOk);
    EXPECT_EQ(Find(id, "w").trans, "\x11/+kat\x11/+");
    // The length 4 limits the input to "a//b", and the trailing "XYZ" is never read.
    ASSERT_EQ(UDctAddEntry(nullptr, id, "v", "a//bXYZ", 4), kUDctOk);  // the length cuts
    EXPECT_EQ(Find(id, "v").trans, "a\x10 b\x10 ");
}

TEST_F(UDctEditTest, RefusedEdits) {
    const int16_t id = NewDict();
    ASSERT_EQ(Add(id, "word", "w"), kUDctOk);
    udtest::OldDate(id);
    const std::string x1025(1025, 'x'), a41(41, 'a');
    struct Case {
        const char* what;
        const char* word;
        const char* trans;
        int32_t length;
    };
    // Every refusal here returns kUDctNotFound, and none of them adds an entry; the count stays 2
    // further down.
    const Case cases[] = {
        {"no word", nullptr, "t", 1},
        {"empty word", "", "t", 1},
        {"no transcription", "w", nullptr, 1},
        {"zero length", "w", "t", 0},
        {"41 characters", a41.c_str(), "t", 1},
        {"transcription over 1024", "w", x1025.c_str(), 1025},
        // What a saved text source could not give back.
        {"blank in word", "a b", "t", 1},
        {"tab in word", "a\tb", "t", 1},
        {"line end in plain text", "w", "a\nb", 3},
        {"CR in text", "w", "a\rb", 3},
        {"end byte in text", "w", "a\x1A", 2},
        {"blank on a continued line", "w", "/~a\nb c", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UDctAddEntry(nullptr, id, c.word, c.trans, c.length), kUDctNotFound) << c.what;
    EXPECT_EQ(Add(id, "w", "/~a\nbc"), kUDctOk);  // continued lines without blanks save
    EXPECT_EQ(Del(id, ""), kUDctNotFound);
    // Number 0 is not a valid entry number.
    EXPECT_EQ(UDctDeleteEntry(nullptr, id, 0, 0, nullptr), kUDctNotFound);

    // Id 17 was never loaded, so every call on it returns kUDctNotLoaded.
    EXPECT_EQ(Add(17, "w", "t"), kUDctNotLoaded);
    EXPECT_EQ(Del(17, "w"), kUDctNotLoaded);
    EXPECT_EQ(Find(17, "w").res, kUDctNotLoaded);
    UDctInfo info = {};
    EXPECT_EQ(UDctGetInfo(nullptr, 17, &info), kUDctNotLoaded);

    // The read-only flag is set directly on the record. Adds, deletes and saves are then refused,
    // while lookups still work.
    UDctRegRecord(id)->readOnly = 1;
    EXPECT_EQ(Add(id, "new", "t"), kUDctReadOnly);
    EXPECT_EQ(Del(id, "word"), kUDctReadOnly);
    EXPECT_EQ(UDctSave(nullptr, id, env_.path("ro.udc").c_str(), 0), kUDctReadOnly);
    EXPECT_EQ(Find(id, "word").trans, "w");
    EXPECT_EQ(UDctRegRecord(id)->entryCount, 2);
}

TEST_F(UDctEditTest, AddsGrowTheirBucketAndFailSafely) {
    const int16_t id = NewDict();
    // Bucket index 4 holds five-letter words, so the first add reserves room for two of them: 10
    // bytes of words and 2 index slots.
    const UDctBucket& b = UDctRegRecord(id)->buckets.start[4];
    ASSERT_EQ(Add(id, "abcde", "t"), kUDctOk);
    EXPECT_EQ(b.wordsEnd - b.words, 10);  // room for two words of five
    EXPECT_EQ(b.indexEnd - b.index, 2);
    // Every allocation an add makes fails in turn: -3 and nothing changed.
    for (int fail = 1;; ++fail) {
        udtest::OldDate(id);
        const std::vector<std::string> before = Listing(id);
        const std::string w = "w" + std::to_string(1000 + fail);
        udtest::AllocSpy::calls = 0;
        udtest::AllocSpy::failAt = fail;
        UDctError res = Add(id, w, "/+" + std::string(static_cast<size_t>(fail) * 40, 'p'));
        udtest::AllocSpy::failAt = 0;
        if (res == kUDctOk) {
            EXPECT_EQ(Find(id, w).res, kUDctOk);
            break;
        }
        ASSERT_EQ(res, kUDctNoMemory);
        EXPECT_EQ(Listing(id), before);
        EXPECT_STREQ(UDctRegRecord(id)->header->date, "old");
        ASSERT_LT(fail, 20);
    }
}

TEST_F(UDctEditTest, AddsPastTheCompilerLimitsAreRefusedAndTheDictionarySaves) {
    struct Case {
        const char* what;
        int32_t entries;
        size_t wordLength, transLength;
        std::string word, trans;
        UDctError want;
    };
    // The limits: 100000 entries, 37500 words of 40 bytes (1500000 bytes) and 1461 records that
    // each carry a 1024-byte transcription.
    const Case cases[] = {
        {"100000 entries", 100000, 5, 1, "zzzzzz", "t", kUDctTooManyEntries},
        {"1500000 bytes of words", 37500, 40, 1, "z", "t", kUDctWordsFull},
        {"1500000 bytes of records", 1461, 6, 1024, "z", std::string(1024, 't'), kUDctTranscriptionsFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<udtest::Entry> entries;
        for (int32_t i = 0; i < c.entries; ++i) {
            std::string w(c.wordLength, 'a');
            // The index is written in base 26 into the trailing letters, so all words differ at a
            // fixed length. For example, i=27 with length 5 gives "aaabb".
            for (int32_t v = i, k = 0; v > 0; v /= 26, ++k) w[c.wordLength - 1 - static_cast<size_t>(k)] = static_cast<char>('a' + v % 26);
            entries.push_back({w, std::string(c.transLength, 'r')});
        }
        int16_t id = 0;
        ASSERT_EQ(Load(WriteImage("big.udc", udtest::MakeImage(entries)), &id), kUDctOk);
        if (c.want == kUDctTranscriptionsFull) {
            // In the records case the image is just under the limit, so a one-byte transcription
            // still fits.
            ASSERT_EQ(Add(id, "z", "t"), kUDctOk);  // a small one still fits
        }
        EXPECT_EQ(Add(id, c.word, c.trans), c.want);
        // Refused adds store nothing. "z" is found in the records case only because of the small
        // add above.
        EXPECT_EQ(Find(id, c.word).res, c.want == kUDctTranscriptionsFull ? kUDctOk : kUDctNotFound);
        if (c.want == kUDctTranscriptionsFull) {
            // A deleted record no longer counts, although it stays in the block.
            ASSERT_EQ(Del(id, entries[0].word), kUDctOk);
            EXPECT_EQ(Add(id, "zz", c.trans), kUDctOk);
        }
        const std::string path = env_.path("big-saved.udc");
        // A dictionary at each limit still saves and loads again.
        EXPECT_EQ(UDctSave(nullptr, id, path.c_str(), 0), kUDctOk);
        UDctFreeDict(nullptr, 0);
        int16_t again = 0;
        ASSERT_EQ(Load(path, &again), kUDctOk);
        UDctFreeDict(nullptr, 0);
    }
}

TEST_F(UDctEditTest, ExternalDictionariesAreReadThroughTheReader) {
    const udtest::Image m = udtest::MakeImage(udtest::SampleEntries());
    udtest::ExtStore store(m);
    store.Install();
    int16_t id = 0;
    // With the reader installed, a load with null paths and 0 takes its data from the store's
    // image. The result is read-only, so adds are refused.
    ASSERT_EQ(UDctLoad(nullptr, nullptr, 0, &id), kUDctOk);
    EXPECT_EQ(Listing(id), (std::vector<std::string>{"ant={nt", "cat=k{t", "dog=dOg", "balcony=b{lk@ni"}));
    EXPECT_EQ(Find(id, "DOG", false).word, "dog");
    EXPECT_EQ(Find(id, "cow").res, kUDctNotFound);
    EXPECT_EQ(Add(id, "cow", "k"), kUDctReadOnly);
    // Cutting short the reads of words, index or transcriptions makes both lookup by word and
    // lookup by number return kUDctReadError.
    for (int32_t loc : {udtest::ExtStore::kWords, udtest::ExtStore::kIndex, udtest::ExtStore::kTrans}) {
        store.shortAt = loc;
        EXPECT_EQ(Find(id, "dog").res, kUDctReadError) << loc;
        EXPECT_EQ(Nth(id, 2).res, kUDctReadError) << loc;
    }
    store.Uninstall();
}

TEST_F(UDctEditTest, InformationAndHeaderChanges) {
    const int16_t id = NewDict();
    ASSERT_EQ(Add(id, "word", "w"), kUDctOk);
    UDctInfo info = {};
    ASSERT_EQ(UDctGetInfo(nullptr, id, &info), kUDctOk);
    // A new dictionary defaults to the name "New" and the language "Unknown", with a 24-character
    // date and one reference.
    EXPECT_STREQ(info.name, "New");
    EXPECT_STREQ(info.language, "Unknown");
    EXPECT_EQ(strlen(info.date), 24u);
    EXPECT_EQ(info.entryCount, 1);
    EXPECT_EQ(info.maxLength, 4);
    EXPECT_EQ(info.refCount, 1);

    udtest::OldDate(id);
    UDctInfo change = {};
    strcpy(change.name, "Mine");
    strcpy(change.description, std::string(79, 'd').c_str());
    ASSERT_EQ(UDctSetInfo(nullptr, id, &change), kUDctOk);
    const UDctHeader* h = UDctRegRecord(id)->header;
    // The header text is rebuilt from the fields, and the date is restamped.
    EXPECT_STREQ(h->language, "Unknown");  // empty keeps the old value
    EXPECT_EQ(std::string(h->text),
              "[Header]\nDictionary Name=Mine\nLanguage=Unknown\nData Type=ANSI\nAlgorithm=UDCT-ALGO010400\nDate=" +
                  std::string(h->date) + "\nDescription=" + std::string(79, 'd') + "\n[Data]\n");
    EXPECT_STRNE(h->date, "old");

    UDctInfo bad = {};
    strcpy(bad.name, "two\nlines");
    // A name containing a line break could not be written into the header text, so it is refused
    // and the old name stays.
    EXPECT_EQ(UDctSetInfo(nullptr, id, &bad), kUDctNotFound);
    EXPECT_STREQ(h->name, "Mine");
}

}  // namespace
