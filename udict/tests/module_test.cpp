// The engine module as its clients reach it: loaded from its file, its
// entry points bound by ordinal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lce/udict_entry_points.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "vc_test_env.h"

namespace {

// The module every test loads; the registration test also passes this same path to the
// registration tool and compares it with the path the module reports for itself.
const std::string kModule = std::string(VC_BIN_DIR) + "/VCDCT10.so";
// Dict replaces the "%s" with a plain string replace, not printf; every line ends in CR LF, and so
// must the entry lines that tests append after "[Data]".
const std::string kHead = "[Header]\r\nDictionary Name=%s\r\nLanguage=English\r\n[Data]\r\n";

// Bind fills this struct as if it were an array of fourteen void* slots in ordinal order. So the
// member order must stay ordinal 1 (open) through 14 (close), and no other member may be added.
struct Api {
    udct::FnOpen open;
    udct::FnLoad load;
    udct::FnSetStatus setStatus;
    udct::FnGetStatus getStatus;
    udct::FnSetMaster setMaster;
    udct::FnUnload unload;
    udct::FnRetrieve retrieve;
    udct::FnSearch search;
    udct::FnDelete del;
    udct::FnAdd add;
    udct::FnSave save;
    udct::FnInfo info;
    udct::FnGenerate generate;
    udct::FnClose close;
};

class UDctModuleTest : public ::testing::Test {
protected:
    void SetUp() override { Bind(); }
    void TearDown() override {
        // mod_ can be null here when a test freed the module itself and Bind then failed.
        if (mod_) plat::moduleFree(mod_);
    }
    void Bind() {
        mod_ = plat::moduleLoad(kModule);
        ASSERT_NE(mod_, nullptr) << plat::moduleError();
        void** slots = reinterpret_cast<void**>(&api_);
        // Ordinal n fills slot n - 1. A missing ordinal is a fatal failure inside SetUp, so the
        // test body does not run with an unbound pointer.
        for (uint32_t n = 1; n <= 14; ++n) {
            slots[n - 1] = plat::moduleOrdinal(mod_, n);
            ASSERT_NE(slots[n - 1], nullptr) << "ordinal " << n;
        }
    }
    // A compiled dictionary named name with "word transcription" lines.
    std::string Dict(const std::string& name, const std::string& lines) {
        std::string head = kHead;
        // Only the first "%s" is replaced, and the name is written in as it is, with no escaping.
        head.replace(head.find("%s"), 2, name);
        // The source and the compiled file both sit in the test folder under this name, so a
        // second Dict with the same name overwrites both.
        const std::string src = env_.path(name + ".txt"), bin = env_.path(name + ".dic");
        vctest::writeFile(src, head + lines);
        // generate returns 1 on success. This is an EXPECT rather than an ASSERT so the path is
        // still returned and the test carries on.
        EXPECT_EQ(api_.generate(src.c_str(), bin.c_str(), 0), 1);
        return bin;
    }
    // The transcription a search finds, or "" with the code.
    std::string Search(int16_t e, const char* word, int16_t exact = 1, int16_t* dict = nullptr, int16_t* code = nullptr,
                       std::string* stored = nullptr) {
        // w holds at most 40 characters; because it starts zeroed, strncpy always leaves a
        // terminator. t starts as "junk" so that a missing write shows up in the length check
        // below.
        char w[41] = {}, t[1100] = "junk";
        strncpy(w, word, 40);
        int16_t d = -99, len = -1;
        const int16_t r = api_.search(e, &d, exact, w, t, &len);
        // On a hit the reported length must equal the string written to t; on any other code it
        // must be set to 0.
        EXPECT_EQ(len, r == 1 ? static_cast<int16_t>(strlen(t)) : 0);
        if (dict) *dict = d;
        if (code) *code = r;
        // The search writes the spelling it matched back into w, so this returns the stored form
        // of the word rather than the query.
        if (stored) *stored = w;
        return r == 1 ? t : "";
    }
    vctest::TestEnv env_;
    plat::ModuleHandle mod_ = nullptr;
    Api api_{};
};

TEST_F(UDctModuleTest, EnginesOpenWithCapacitySixteenUpTo128) {
    // 0, 17 and -3 each give an engine that holds sixteen dictionaries, as the loop below shows.
    for (int16_t cap : {0, 17, -3}) {
        const int16_t e = api_.open(cap);
        ASSERT_GE(e, 1);
        // Built before the sixteen, so it is the seventeenth load.
        const std::string bin = Dict("cap", "a 1\r\n");
        // Sixteen different dictionaries fit; the seventeenth is refused before it is read.
        std::vector<std::string> files;
        for (int i = 0; i < 16; ++i) files.push_back(Dict("d" + std::to_string(i), "a 1\r\n"));
        for (const auto& f : files) EXPECT_GT(api_.load(e, f.c_str(), 0), 0);
        EXPECT_EQ(api_.load(e, bin.c_str(), 0), -13);
        // A missing file also gets -13, not -5, so the capacity check comes before the file is
        // opened.
        EXPECT_EQ(api_.load(e, "/no/such/file", 0), -13);
        EXPECT_EQ(api_.close(e), 1);
    }
    std::vector<int16_t> handles;
    // Handles run from 1 to 128; a 129th open is refused with -12.
    for (int i = 0; i < 128; ++i) handles.push_back(api_.open(4));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 128);
    EXPECT_EQ(api_.open(4), -12);
    EXPECT_EQ(api_.close(5), 1);
    EXPECT_EQ(api_.open(4), 5);  // the lowest free slot
    for (int16_t h : handles) EXPECT_EQ(api_.close(h), 1);
    // Once every engine is closed, the handles 0, -1 and 129 are out of range, and 7 is no longer
    // open; all four give -11.
    for (int16_t bad : {0, -1, 129, 7}) EXPECT_EQ(api_.close(bad), -11) << bad;
}

TEST_F(UDctModuleTest, SharedDictionaryCannotBeEditedUntilOneEngineLetsGo) {
    const std::string bin = Dict("shared", "alpha a\r\n");
    const int16_t a = api_.open(16), b = api_.open(16);
    const int16_t d = api_.load(a, bin.c_str(), 0);
    ASSERT_GT(d, 0);
    // A second engine that loads the same file gets the same dictionary id, not a copy.
    EXPECT_EQ(api_.load(b, bin.c_str(), 0), d);
    char info[208];
    ASSERT_EQ(api_.info(a, d, info), 1);
    // Bytes 206 and 207 of the info record hold a little-endian count of the engines holding the
    // dictionary.
    EXPECT_EQ(info[206] | info[207] << 8, 2);
    // In one engine twice: -14, the count as it was.
    EXPECT_EQ(api_.load(a, bin.c_str(), 0), -14);
    ASSERT_EQ(api_.info(a, d, info), 1);
    EXPECT_EQ(info[206], 2);
    // While two engines share the dictionary, add, delete and save are refused with -15 in both of
    // them.
    for (int16_t e : {a, b}) {
        EXPECT_EQ(api_.add(e, d, "beta", "b", 1), -15);
        EXPECT_EQ(api_.del(e, d, "alpha"), -15);
        EXPECT_EQ(api_.save(e, d, env_.path("x.dic").c_str(), 0), -15);
    }
    EXPECT_EQ(api_.unload(b, d), 1);
    // b no longer holds d, so a second unload, and editing through b, both give -1.
    EXPECT_EQ(api_.unload(b, d), -1);
    EXPECT_EQ(api_.add(b, d, "beta", "b", 1), -1);
    // Once a is the only holder, edits go through.
    EXPECT_EQ(api_.add(a, d, "beta", "b", 1), 1);
    EXPECT_EQ(Search(a, "beta"), "b");
    // Closing the last engine frees it.
    EXPECT_EQ(api_.close(a), 1);
    // Closing a dropped the last reference, so d is gone for b as well.
    EXPECT_EQ(api_.info(b, d, info), -1);
    api_.close(b);
}

TEST_F(UDctModuleTest, SearchOrderMasterUnloadAndStatus) {
    const std::string A = Dict("A", "word fromA\r\nonlya x\r\n"), B = Dict("B", "word fromB\r\n"),
                      C = Dict("C", "word fromC\r\n");
    const int16_t e = api_.open(0);
    const int16_t a = api_.load(e, A.c_str(), 0), b = api_.load(e, B.c_str(), 0), c = api_.load(e, C.c_str(), 0);
    ASSERT_TRUE(a > 0 && b > 0 && c > 0);
    // Disables B; status 0 means disabled.
    ASSERT_EQ(api_.setStatus(e, b, 0), 1);
    // Makes C the dictionary searched first; dict reports which dictionary answered.
    EXPECT_EQ(api_.setMaster(e, c), 1);
    int16_t dict = 0;
    EXPECT_EQ(Search(e, "word", 1, &dict), "fromC");
    EXPECT_EQ(dict, c);
    ASSERT_EQ(api_.setStatus(e, c, 0), 1);
    // C is skipped, then A answers before the disabled B.
    EXPECT_EQ(Search(e, "word", 1, &dict), "fromA");
    EXPECT_EQ(dict, a);
    // Unloading A leaves C and B. Both are disabled, so the search below finds nothing and gives
    // -2.
    EXPECT_EQ(api_.unload(e, a), 1);
    // C, B remain, both disabled, flags kept through the moves.
    int16_t code = 0;
    EXPECT_EQ(Search(e, "word", 1, nullptr, &code), "");
    EXPECT_EQ(code, -2);
    int16_t s = 7;
    EXPECT_EQ(api_.getStatus(e, b, &s), 1);
    EXPECT_EQ(s, 0);
    // Any nonzero status, here 5, enables B again.
    EXPECT_EQ(api_.setStatus(e, b, 5), 1);
    EXPECT_EQ(Search(e, "word", 1, &dict), "fromB");
    // A is no longer loaded, so both calls give -1.
    EXPECT_EQ(api_.setMaster(e, a), -1);
    EXPECT_EQ(api_.getStatus(e, a, &s), -1);
    // A bad engine gives -11, a dictionary id of 0 gives -1, and a null status pointer gives -2.
    EXPECT_EQ(api_.getStatus(99, b, &s), -11);
    EXPECT_EQ(api_.getStatus(e, 0, &s), -1);
    EXPECT_EQ(api_.getStatus(e, b, nullptr), -2);
    // A bad engine answers a search with -2.
    EXPECT_EQ(Search(99, "word", 1, nullptr, &code), "");
    EXPECT_EQ(code, -2);
    api_.close(e);
}

TEST_F(UDctModuleTest, CaselessSearchReturnsTheStoredSpelling) {
    const std::string bin = Dict("case", "McDonald mk\r\n");
    const int16_t e = api_.open(1);
    ASSERT_GT(api_.load(e, bin.c_str(), 0), 0);
    int16_t code = 0;
    std::string stored;
    // exact = 1 is case-sensitive, so the all-capitals query misses.
    EXPECT_EQ(Search(e, "MCDONALD", 1, nullptr, &code), "");
    EXPECT_EQ(code, -2);
    EXPECT_EQ(Search(e, "MCDONALD", 0, nullptr, &code, &stored), "mk");
    EXPECT_EQ(stored, "McDonald");
    // Retrieval: by word with either flag, by number, past the end.
    const int16_t d = api_.load(e, bin.c_str(), 0);
    EXPECT_EQ(d, -13);
    char w[41] = "mcdonald", t[1100];
    int16_t len = -1;
    // Entry number 0 means lookup by word. Flag 0 is caseless, so it matches and rewrites w with
    // the stored spelling; len 2 is the length of "mk".
    EXPECT_EQ(api_.retrieve(e, 1, 0, 0, w, t, &len), 1);
    EXPECT_STREQ(w, "McDonald");
    EXPECT_EQ(len, 2);
    // The dictionary has a single entry, so number 2 is past the end.
    EXPECT_EQ(api_.retrieve(e, 1, 2, 0, w, t, &len), -2);
    EXPECT_EQ(len, 0);
    // A null length or a null word buffer gives -2, and where a length pointer is given it is
    // reset to 0.
    EXPECT_EQ(api_.retrieve(e, 1, 1, 0, w, t, nullptr), -2);
    EXPECT_EQ(api_.retrieve(e, 1, 1, 0, nullptr, t, &len), -2);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(api_.retrieve(99, 1, 1, 0, w, t, &len), -11);
    EXPECT_EQ(len, 0);
    api_.close(e);
}

TEST_F(UDctModuleTest, LoadingRefusals) {
    const int16_t e = api_.open(16);
    struct Case {
        const char* path;
        int16_t mode;
        int16_t want;
    } cases[] = {
        {nullptr, 0, -6},
        {"/no/such/dictionary.dic", 0, -5},
    };
    for (const Case& c : cases) EXPECT_EQ(api_.load(e, c.path, c.mode), c.want) << (c.path ? c.path : "null");
    const std::string dir = env_.path("");
    // Pads the folder path with 'x' to exactly 85 characters, one more than a load accepts. This
    // requires the folder path to be shorter than 85.
    const std::string long85 = dir + std::string(85 - dir.size(), 'x');
    ASSERT_EQ(long85.size(), 85u);
    EXPECT_EQ(api_.load(e, long85.c_str(), 0), -3);
    vctest::writeFile(env_.path("junk.dic"), "not a dictionary at all\r\n");
    // Only the sign is checked: a file that is not a dictionary must be refused with some negative
    // code.
    EXPECT_LT(api_.load(e, env_.path("junk.dic").c_str(), 0), 0);
    EXPECT_EQ(api_.load(-1, "x", 0), -11);
    // None of them went into the list; a new empty one does, twice is -14.
    const int16_t d = api_.load(e, nullptr, -1);
    EXPECT_GT(d, 0);
    EXPECT_EQ(api_.load(e, nullptr, -1), -14);
    // Missing arguments.
    EXPECT_EQ(api_.add(e, d, nullptr, "t", 1), -2);
    EXPECT_EQ(api_.add(e, d, "w", nullptr, 1), -2);
    // The last argument of add is the transcription length; 0 and negative lengths give -2.
    EXPECT_EQ(api_.add(e, d, "w", "t", 0), -2);
    EXPECT_EQ(api_.add(e, d, "w", "t", -4), -2);
    EXPECT_EQ(api_.del(e, d, nullptr), -2);
    // save and generate answer a null path with -6, the same code load gives for one.
    EXPECT_EQ(api_.save(e, d, nullptr, 0), -6);
    EXPECT_EQ(api_.info(e, d, nullptr), -2);
    EXPECT_EQ(api_.generate(nullptr, "x", 0), -6);
    EXPECT_EQ(api_.generate("x", nullptr, 0), -6);
    int16_t dict = 0, len = 5;
    char t[8];
    EXPECT_EQ(api_.search(e, &dict, 1, nullptr, t, &len), -2);
    // A failed search also clears the length.
    EXPECT_EQ(len, 0);
    api_.close(e);
}

TEST_F(UDctModuleTest, InfoRecordBytesAndEditsThroughAReload) {
    const int16_t e = api_.open(16);
    const int16_t d = api_.load(e, nullptr, -1);
    ASSERT_GT(d, 0);
    ASSERT_EQ(api_.add(e, d, "blorfing", "bl//or", 6), 1);
    ASSERT_EQ(api_.add(e, d, "zu", "z", 1), 1);
    EXPECT_EQ(api_.add(e, d, "zu", "y", 1), -10);
    EXPECT_EQ(api_.del(e, d, "zu"), 1);
    EXPECT_EQ(api_.del(e, d, "zu"), -2);
    char info[208];
    // The record is prefilled with 0x55 so that an unterminated field would make the string checks
    // fail.
    memset(info, 0x55, sizeof info);
    ASSERT_EQ(api_.info(e, d, info), 1);
    EXPECT_STREQ(info, "Unknown");
    EXPECT_STREQ(info + 40, "New");
    // The field at byte 80 is filled in by the add and delete calls; the test only checks that it
    // holds 24 characters.
    EXPECT_EQ(strnlen(info + 80, 40), 24u);  // stamped by the edits
    EXPECT_STREQ(info + 120, "");
    // The 32-bit count at byte 200 is 1: two adds and one delete leave one entry.
    EXPECT_EQ(info[200] | info[201] << 8 | info[202] << 16 | info[203] << 24, 1);
    EXPECT_EQ(info[204] | info[205] << 8, 8);
    EXPECT_EQ(info[206] | info[207] << 8, 1);
    const std::string path = env_.path("saved.dic");
    ASSERT_EQ(api_.save(e, d, path.c_str(), 0), 1);
    api_.close(e);
    // The module unloaded and loaded again starts with an empty table.
    plat::moduleFree(mod_);
    mod_ = nullptr;
    Bind();
    char dummy[208];
    EXPECT_EQ(api_.info(1, d, dummy), -1);
    EXPECT_EQ(api_.close(1), -11);
    const int16_t e2 = api_.open(16);
    EXPECT_EQ(e2, 1);
    ASSERT_GT(api_.load(e2, path.c_str(), 0), 0);
    char w[41] = "blorfing", t[64];
    int16_t len = 0;
    EXPECT_EQ(api_.retrieve(e2, 1, 0, 1, w, t, &len), 1);
    // The transcription comes back in a different byte form from the one given to add. Exactly len
    // bytes are compared.
    EXPECT_EQ(std::string(t, static_cast<size_t>(len)), "bl\x10 or\x10 ");
    // A module left with engines open frees them when it is unloaded (the
    // leak checker sees the rest).
}

TEST_F(UDctModuleTest, RegistersAndUnregistersItselfThroughVcregsvr) {
    // Ordinals 200 and 201 must be exported as well as the fourteen bound in Bind.
    ASSERT_NE(plat::moduleOrdinal(mod_, 200), nullptr);
    ASSERT_NE(plat::moduleOrdinal(mod_, 201), nullptr);
    const std::string tool = std::string(VC_BIN_DIR) + "/vcregsvr ";
    // The registration tool returns 0 on success; its output is discarded.
    ASSERT_EQ(std::system((tool + kModule + " >/dev/null").c_str()), 0);
    const char* key = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Core";
    plat::RegKey h{};
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, key, &h), 0);
    std::string value;
    EXPECT_EQ(plat::regGetString(h, "Dictionary Engine", &value), 0);
    // The registered value must be the module's own path as the platform reports it.
    EXPECT_EQ(value, plat::modulePath(mod_));
    plat::regCloseKey(h);
    ASSERT_EQ(std::system((tool + "-u " + kModule + " >/dev/null").c_str()), 0);
    // After unregistering, the key can no longer be opened.
    EXPECT_NE(plat::regOpenKey(plat::kRegLocalMachine, key, &h), 0);
}

TEST_F(UDctModuleTest, TwoThreadsOnTwoEnginesGetWhatTheyGetAlone) {
    const std::string A = Dict("TA", "alpha one\r\nbeta two\r\n"), B = Dict("TB", "alpha uno\r\ngamma tres\r\n");
    // Each run opens its own engine and does 200 rounds: add a word, search three words, delete
    // the word. Every search is recorded as "word=transcription", or "word=-" on a miss; the
    // return codes of add and delete are ignored.
    auto work = [&](const std::string& file, std::vector<std::string>* out) {
        const int16_t e = api_.open(16);
        const int16_t d = api_.load(e, file.c_str(), 0);
        for (int round = 0; round < 200; ++round) {
            std::string w = "w" + std::to_string(round);
            api_.add(e, d, w.c_str(), "x", 1);
            for (const char* q : {"alpha", "beta", "gamma"}) {
                char word[41], t[1100];
                strcpy(word, q);
                int16_t dict = 0, len = 0;
                const int16_t r = api_.search(e, &dict, 1, word, t, &len);
                out->push_back(std::string(q) + "=" + (r == 1 ? std::string(t) : "-"));
            }
            api_.del(e, d, w.c_str());
        }
        api_.close(e);
    };
    std::vector<std::string> aloneA, aloneB, bothA, bothB;
    // Each file is first run on its own to get the expected record, then both run at once on two
    // threads. The threads must record exactly the same sequences.
    work(A, &aloneA);
    work(B, &aloneB);
    std::thread ta(work, A, &bothA), tb(work, B, &bothB);
    ta.join();
    tb.join();
    EXPECT_EQ(bothA, aloneA);
    EXPECT_EQ(bothB, aloneB);
    EXPECT_EQ(aloneA[0], "alpha=one");
    // Index 2 is round 0's "gamma" search; only B contains gamma.
    EXPECT_EQ(aloneB[2], "gamma=tres");
}

}  // namespace
