// A mode's lexicon, user dictionaries and dialogs over the test manager and
// the test dialog libraries.
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "sapi/mgrobject.h"
#include "selected_mode.h"

using namespace sapi;
using sapitest::testModule;

namespace {

// The result both Add forms give for character set 3, wide Get gives for character set 3, and ANSI
// Get gives for a word stored as IPA.
constexpr HRESULT kBadCharSet = static_cast<HRESULT>(0x80040801u);
// ANSI Add returns this when the word already has an entry; the first pronunciation is kept, as
// the later read of "plain" shows.
constexpr HRESULT kAlreadyThere = static_cast<HRESULT>(0x00040806u);
// Get returns this when the pronunciation and its terminator exceed the caller's capacity; needed
// is still filled in.
constexpr HRESULT kTooSmall = static_cast<HRESULT>(0x80040807u);

// The folders of lexicon dictionaries in the runtime folder.
std::vector<std::string> lexiconFolders() {
    std::vector<std::string> out;
    const std::string runtime = plat::runtimeDir();
    // If the runtime folder cannot be opened the list is empty, so a count taken before and after
    // still compares equal.
    if (DIR* d = opendir(runtime.c_str())) {
        // The prefix "vcsapi-lexicon-" is 15 characters, so the compare checks exactly the prefix
        // and accepts any suffix.
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "vcsapi-lexicon-", 15) == 0) out.push_back(runtime + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

// Each test gets a freshly selected mode and both character forms of its lexicon interface.
class SapiLexicon : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode has to be selected before the interfaces are fetched from it.
        m.select();
        lexW = m.get<ILexPronounceW>(IID_ILexPronounceW);
        lexA = m.get<ILexPronounceA>(IID_ILexPronounceA);
    }
    // The entry as the library holds it.
    std::string stored(const char* word) {
        // The sizes fit a 40-character word and a 1024-character pronunciation plus terminators,
        // the largest sizes Add accepts.
        char w[41] = {}, t[1025] = {};
        // At most 40 characters are copied, so w[40] stays zero and the word is always terminated.
        std::strncpy(w, word, 40);
        if (GetMgrSingleton()->GetUsrDictEntry(m.mode->instance(), m.mode->lexiconDictionary(), -1, w, t) != 0)
            return "<none>";
        return t;
    }
    HRESULT getA(const char* word, char* out, uint32_t capacity, uint32_t* needed) {
        uint32_t pos = 7;
        return lexA->Get(0, word, 0, out, capacity, needed, &pos, nullptr, 0, nullptr);
    }
    HRESULT getW(uint32_t charSet, const char16_t* word, char16_t* out, uint32_t capacity, uint32_t* needed) {
        // Both out values start nonzero so the checks below prove Get writes zero into them rather
        // than leaving them alone.
        uint32_t pos = 7, infoNeeded = 5;
        char info[8];
        // The info buffer starts filled with 'x' so the check on its last byte shows Get wrote a
        // zero there.
        std::memset(info, 'x', sizeof info);
        HRESULT rc = lexW->Get(charSet, word, 0, out, capacity, needed, &pos, info, sizeof info, &infoNeeded);
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(infoNeeded, 0u);
        EXPECT_EQ(info[7], 0);
        return rc;
    }

    sapitest::SelectedMode m;
    ILexPronounceW* lexW = nullptr;
    ILexPronounceA* lexA = nullptr;
};

TEST_F(SapiLexicon, AddRefusesWhatDoesNotFit) {
    // Each string is one past a limit: 41 against 40 word characters, 1025 against 1024
    // pronunciation characters, 201 against 200 IPA characters.
    const std::u16string w41(41, u'w'), p1025(1025, u'p'), ipa201(201, u'\u0283');
    const std::string a41(41, 'w'), a1025(1025, 'p');
    struct Case {
        const char* what;
        HRESULT wide, ansi;
        uint32_t charSet;
        const char16_t* word;
        const char16_t* pron;
        const char* aword;
        const char* apron;
        // Defaults to 0 so only the two part-of-speech cases test that argument; 16 is accepted
        // and 17 refused.
        uint32_t pos = 0;
    } cases[] = {
        {"41-character word", plat::E_INVALIDARG, plat::E_INVALIDARG, 0, w41.c_str(), u"x", a41.c_str(), "x"},
        {"1025-character pronunciation", plat::E_INVALIDARG, plat::E_INVALIDARG, 0, u"w", p1025.c_str(), "w",
         a1025.c_str()},
        {"part of speech 17", plat::E_INVALIDARG, plat::E_INVALIDARG, 0, u"w", u"x", "w", "x", 17},
        {"empty word", plat::E_INVALIDARG, plat::E_INVALIDARG, 0, u"", u"x", "", "x"},
        {"null pronunciation", plat::E_INVALIDARG, plat::E_INVALIDARG, 0, u"w", nullptr, "w", nullptr},
        {"character set 3", kBadCharSet, kBadCharSet, 3, u"w", u"x", "w", "x"},
        {"IPA over 200", plat::E_INVALIDARG, plat::E_NOTIMPL, 1, u"w", ipa201.c_str(), "w", "x"},
        {"part of speech 16", plat::S_OK, kAlreadyThere, 0, u"fine", u"fain", "fine", "fain", 16},
    };
    // Wide runs before ANSI in each case, which the last case needs: the wide call stores "fine",
    // so the ANSI call then finds it already there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For "IPA over 200" only the wide call gets the long IPA text; the ANSI call uses "x" and
        // fails with E_NOTIMPL because it does not accept character set 1.
        EXPECT_EQ(lexW->Add(c.charSet, c.word, c.pron, c.pos, nullptr, 0), c.wide);
        EXPECT_EQ(lexA->Add(c.charSet, c.aword, c.apron, c.pos, nullptr, 0), c.ansi);
    }
    // The fake export returns -4, which Add maps to E_OUTOFMEMORY; setting -35 next replaces it
    // and maps to E_INVALIDARG.
    m.fake.fail("TtsAddUsrDictEntry", -4);
    EXPECT_EQ(lexA->Add(0, "more", "mor", 0, nullptr, 0), plat::E_OUTOFMEMORY);
    m.fake.fail("TtsAddUsrDictEntry", -35);
    EXPECT_EQ(lexA->Add(0, "more", "mor", 0, nullptr, 0), plat::E_INVALIDARG);
}

TEST_F(SapiLexicon, StoredFormsReadBackInEachForm) {
    // Character set 2 is stored with a "/+" prefix and character set 1 with an escape and "IPA/"
    // prefix, while character set 0 is stored unchanged, as the checks of stored() below show.
    ASSERT_EQ(lexW->Add(2, u"tomato", u"t@m", 0, nullptr, 0), plat::S_OK);
    ASSERT_EQ(lexW->Add(1, u"shoe", u"\u0283u", 0, nullptr, 0), plat::S_OK);
    ASSERT_EQ(lexA->Add(0, "plain", "pleyn", 0, nullptr, 0), plat::S_OK);
    EXPECT_EQ(lexA->Add(0, "plain", "other", 0, nullptr, 0), kAlreadyThere);
    EXPECT_EQ(stored("tomato"), "/+t@m");
    EXPECT_EQ(stored("shoe"), "\x1bIPA/Su");
    EXPECT_EQ(stored("plain"), "pleyn");

    char16_t w[64] = {};
    uint32_t needed = 0;
    // Character sets 0 and 2 both read back without any prefix, and the IPA entry comes back in
    // its converted form "Su".
    for (uint32_t charSet : {0u, 2u}) {
        ASSERT_EQ(getW(charSet, u"tomato", w, 64, &needed), plat::S_OK);
        EXPECT_EQ(std::u16string(w), u"t@m");
        ASSERT_EQ(getW(charSet, u"shoe", w, 64, &needed), plat::S_OK);
        EXPECT_EQ(std::u16string(w), u"Su");
    }
    // Character set 1 returns the IPA text itself; needed counts characters without the
    // terminator, 2 for "ʃu".
    ASSERT_EQ(getW(1, u"shoe", w, 64, &needed), plat::S_OK);
    EXPECT_EQ(std::u16string(w), u"\u0283u");
    EXPECT_EQ(needed, 2u);
    // IPA within the caller's room, its terminator included.
    EXPECT_EQ(getW(1, u"shoe", w, 2, &needed), kTooSmall);
    EXPECT_EQ(needed, 2u);
    // Asking for IPA on an entry not stored as IPA is refused.
    EXPECT_EQ(getW(1, u"tomato", w, 64, &needed), plat::E_INVALIDARG) << "not stored as IPA";
    // The same variable is passed for needed and pos; the call fails on the character set before
    // either matters.
    EXPECT_EQ(lexW->Get(3, u"tomato", 0, w, 64, &needed, &needed, nullptr, 0, nullptr), kBadCharSet);

    char a[16] = {};
    // ANSI Get cannot return an entry stored as IPA.
    EXPECT_EQ(getA("shoe", a, 16, &needed), kBadCharSet);
    ASSERT_EQ(getA("tomato", a, 16, &needed), plat::S_OK);
    EXPECT_STREQ(a, "t@m");
    // needed is 3 for "t@m", the terminator not counted, matching the wide form.
    EXPECT_EQ(needed, 3u);
    // "pleyn" needs six bytes with its terminator.
    EXPECT_EQ(getA("plain", a, 5, &needed), kTooSmall);
    ASSERT_EQ(getA("plain", a, 6, &needed), plat::S_OK);
    EXPECT_STREQ(a, "pleyn");
    EXPECT_EQ(needed, 5u);
    // ANSI Get does not support character set 1 at all, even for a plain entry.
    EXPECT_EQ(lexA->Get(1, "plain", 0, a, 16, &needed, &needed, nullptr, 0, nullptr), plat::E_NOTIMPL);
    EXPECT_EQ(getA("missing", a, 16, &needed), plat::E_INVALIDARG);

    // After the wide Remove the ANSI Remove of the same word fails because it is gone; a
    // 41-character word fails on length.
    EXPECT_EQ(lexW->Remove(u"tomato", 0), plat::S_OK);
    EXPECT_EQ(lexA->Remove("tomato", 0), plat::E_INVALIDARG);
    EXPECT_EQ(lexA->Remove(std::string(41, 'w').c_str(), 0), plat::E_INVALIDARG);
    EXPECT_EQ(stored("tomato"), "<none>");
}

TEST_F(SapiLexicon, TheDictionaryIsMadeOnFirstAddAndGoesWithTheMode) {
    char16_t w[8];
    uint32_t needed = 0;
    // Reading and removing before any Add fail without creating a dictionary.
    EXPECT_EQ(getW(0, u"early", w, 8, &needed), plat::E_INVALIDARG);
    EXPECT_EQ(lexW->Remove(u"early", 0), plat::E_INVALIDARG);
    EXPECT_EQ(m.fake.callsOf("TtsGenUsrDict"), "") << "nothing made for reading";
    // -1 means the mode has no lexicon dictionary yet.
    EXPECT_EQ(m.mode->lexiconDictionary(), -1);
    // The count before is kept so folders left by other tests do not affect the comparison.
    const size_t before = lexiconFolders().size();

    ASSERT_EQ(lexW->Add(0, u"first", u"ferst", 0, nullptr, 0), plat::S_OK);
    const int32_t handle = m.mode->lexiconDictionary();
    EXPECT_GT(handle, 0);
    std::vector<std::string> folders = lexiconFolders();
    ASSERT_EQ(folders.size(), before + 1);
    std::string folder;
    // The folder is picked by a header at the very start of U1.DCB, which find() returning 0
    // checks.
    for (const std::string& f : folders) {
        if (vctest::readFile(f + "/U1.DCB").find("[Header]\nDictionary Name=U1\nLanguage=American English\n") == 0)
            folder = f;
    }
    ASSERT_FALSE(folder.empty()) << "the compiled dictionary from its text source";
    EXPECT_EQ(vctest::readFile(folder + "/U1.TMP"), "") << "the source is deleted";
    // A later inject's processor gets the same dictionary.
    ASSERT_EQ(m.central->Inject(u"\\Pro=1\\"), plat::S_OK);
    EXPECT_EQ(m.mode->lexiconDictionary(), handle);

    // Releasing the mode both removes the folder and unloads the dictionary by its handle.
    m.release();
    EXPECT_EQ(lexiconFolders().size(), before);
    // Searching for a space, the handle and a newline matches the whole argument, so handle 5 does
    // not match a logged " 51".
    EXPECT_NE(m.fake.callsOf("TtsUnloadUsrDict").find(" " + std::to_string(handle) + "\n"), std::string::npos);
}

// ---- ITTSUsrDictionary -----------------------------------------------------------

TEST(SapiUsrDictionary, ResultRulesOfBothForms) {
    sapitest::SelectedMode m;
    m.select();
    auto* w = m.get<ITTSUsrDictionaryW>(IID_ITTSUsrDictionaryW);
    auto* a = m.get<ITTSUsrDictionaryA>(IID_ITTSUsrDictionaryA);
    int32_t handle = 0;
    ASSERT_EQ(w->Load(u"/some/dict.dcb", &handle), plat::S_OK);
    // Handles from Load are above 8000; 8001 is used below as a loaded handle.
    EXPECT_GT(handle, 8000);
    EXPECT_NE(m.fake.callsOf("TtsLoadUsrDict").find("\"/some/dict.dcb\""), std::string::npos);
    // A path too long for the 1000-byte conversion buffer never reaches the library.
    const std::u16string longPath(1000, u'p');
    EXPECT_EQ(w->Load(longPath.c_str(), &handle), plat::E_FAIL);

    // Each case names the fake export to fail, the code it returns, and what the wide and ANSI
    // methods must then return.
    struct Case {
        const char* exportName;
        int32_t code;
        HRESULT wide, ansi;
        // Captureless lambdas convert to this plain function pointer, letting one loop drive each
        // method in both forms.
        HRESULT (*call)(ITTSUsrDictionaryW*, ITTSUsrDictionaryA*, bool wide);
    } cases[] = {
        {"TtsLoadUsrDict", -34, plat::E_FAIL, -34,
         [](ITTSUsrDictionaryW* w, ITTSUsrDictionaryA* a, bool wide) {
             int32_t h = 0;
             return wide ? w->Load(u"x.dcb", &h) : a->Load("x.dcb", &h);
         }},
        {"TtsEnableUsrDict", -5, -5, plat::E_FAIL,
         [](ITTSUsrDictionaryW* w, ITTSUsrDictionaryA* a, bool wide) { return wide ? w->Enable(8001) : a->Enable(8001); }},
        {"TtsEnableUsrDict", -5, plat::E_FAIL, plat::E_FAIL,
         [](ITTSUsrDictionaryW* w, ITTSUsrDictionaryA* a, bool wide) { return wide ? w->Disable(8001) : a->Disable(8001); }},
        {"TtsUnloadUsrDict", -5, plat::E_FAIL, plat::E_FAIL,
         [](ITTSUsrDictionaryW* w, ITTSUsrDictionaryA* a, bool wide) { return wide ? w->Unload(8001) : a->Unload(8001); }},
        {"TtsUnloadAllUsrDict", -5, plat::E_FAIL, plat::E_FAIL,
         [](ITTSUsrDictionaryW* w, ITTSUsrDictionaryA* a, bool wide) { return wide ? w->UnloadAll() : a->UnloadAll(); }},
    };
    // The table shows the forms differ: on a load failure wide gives E_FAIL and ANSI passes the
    // code through, while Enable does the reverse and Disable shares the TtsEnableUsrDict export.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportName);
        EXPECT_EQ(c.call(w, a, true), plat::S_OK);
        EXPECT_EQ(c.call(w, a, false), plat::S_OK);
        m.fake.fail(c.exportName, c.code);
        EXPECT_EQ(c.call(w, a, true), c.wide);
        EXPECT_EQ(c.call(w, a, false), c.ansi);
        // Code 0 is set after each case so the next case starts with its export succeeding, as the
        // first two expectations require.
        m.fake.fail(c.exportName, 0);
    }

    // The host's handler forwards to the ANSI object.
    ICNSUserDictionaryHandler* handler = m.get<ICNSUserDictionaryHandler>(IID_ICNSUserDictionaryHandler);
    // The handler's results match the ANSI column: -34 passes through from load and enable gives
    // E_FAIL.
    m.fake.fail("TtsLoadUsrDict", -34);
    EXPECT_EQ(handler->LoadDictionary("y.dcb", &handle), -34);
    m.fake.fail("TtsEnableUsrDict", -5);
    EXPECT_EQ(handler->EnableDictionary(8001), plat::E_FAIL);
}

// ---- dialogs ------------------------------------------------------------------------

const char* kGeneralKey = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\General";
const char* kLexiconKey = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Lexicon";

// The key is deleted first so values from an earlier case never linger into the next.
void setValues(const char* key, const std::vector<std::pair<std::string, std::string>>& values) {
    plat::regDeleteKey(plat::kRegLocalMachine, key);
    plat::RegKey k = 0;
    // A failing ASSERT here returns only from setValues; the calling test goes on.
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, key, &k), plat::kRegOk);
    for (const auto& [name, data] : values) plat::regSetString(k, name.c_str(), data);
    plat::regCloseKey(k);
}

TEST(SapiDialogPath, NamePrecedenceThenTheLanguageThenAmericanEnglish) {
    vctest::TestEnv env;
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        const char* language;
        const char* expected;  // null: none found
    } cases[] = {
        {{{"German", "/g.so"}, {"American English", "/a.so"}, {"Name", "/n.so"}}, "German", "/n.so"},
        {{{"American English", "/a.so"}}, "German", "/a.so"},
        {{{"American English", "/a.so"}, {"German", "/g.so"}}, "German", "/g.so"},
        {{{"Korean", "/k.so"}, {"American English", "/a.so"}}, "Korean", "/a.so"},
        {{{"Korean", "/k.so"}}, "Korean", nullptr},
        {{{"german", "/g.so"}}, "German", nullptr},  // names compare with case
        {{}, "German", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + std::string(" ") + std::to_string(c.values.size()));
        setValues(kGeneralKey, c.values);
        char path[260] = {};
        // Kind 2 reads the General key; 99 is passed unchanged in every case.
        EXPECT_EQ(LookupDialogModulePath(2, 99, c.language, path), c.expected ? 1 : 0);
        if (c.expected) {
            EXPECT_STREQ(path, c.expected);
        }
    }
    char path[260];
    // Kind 1 reads the lexicon key, which holds nothing here, and kind 5 finds nothing either.
    EXPECT_EQ(LookupDialogModulePath(1, 99, "German", path), 0) << "no lexicon key";
    EXPECT_EQ(LookupDialogModulePath(5, 99, "German", path), 0);
}

class SapiDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        m.select();
        dlgW = m.get<ITTSDialogsW>(IID_ITTSDialogsW);
        dlgA = m.get<ITTSDialogsA>(IID_ITTSDialogsA);
        // Owners must be real windows, since an unknown handle is refused, so each test creates
        // one of a registered class.
        plat::WindowClass cls;
        cls.name = "SapiDialogOwner";
        cls.proc = plat::DefWindowProc;
        plat::RegisterClass(cls);
        owner = static_cast<WindowHandle>(plat::CreateWindow("SapiDialogOwner", nullptr));
        ASSERT_NE(owner, 0u);
        // The fixture holds its own reference and releases it only after the mode is released in
        // TearDown.
        notify = new sapihost::RecordingNotifySinkW();
        notify->AddRef();
        uint32_t key = 0;
        // Registering the sink lets the tests see the AttribChanged notifications the dialogs
        // post.
        ASSERT_EQ(m.central->Register(notify, IID_ITTSNotifySinkW, &key), plat::S_OK);
    }
    void TearDown() override {
        // Loaded test libraries are freed last, after the mode, sink and window are gone.
        m.release();
        notify->Release();
        plat::DestroyWindow(static_cast<plat::HWND>(owner));
        plat::UnregisterClass("SapiDialogOwner");
        for (plat::ModuleHandle lib : libs) plat::moduleFree(lib);
    }
    // A test dialog library, with its controls.
    struct Library {
        void (*setFlags)(int32_t);
        int32_t (*logFn)(char*, int32_t);
        std::string log() const {
            // The first call with no buffer returns the length; one more byte holds the
            // terminator. For "Third\n" (6) the buffer is 7 and the resize trims it back to 6.
            std::string out(static_cast<size_t>(logFn(nullptr, 0)) + 1, '\0');
            out.resize(static_cast<size_t>(logFn(out.data(), static_cast<int32_t>(out.size()))));
            return out;
        }
    };
    // Registers the module under the American English value of the key, then loads it so the test
    // can reach its flag and log controls.
    Library library(const char* name, const char* key) {
        setValues(key, {{"American English", testModule(name)}});
        // The flags and log live in the library's statics, so the expectations rely on this load
        // giving the same copy the manager calls.
        plat::ModuleHandle lib = plat::moduleLoad(testModule(name));
        EXPECT_TRUE(lib) << plat::moduleError();
        libs.push_back(lib);
        return {reinterpret_cast<void (*)(int32_t)>(plat::moduleSymbol(lib, "DlgTestSetFlags")),
                reinterpret_cast<int32_t (*)(char*, int32_t)>(plat::moduleSymbol(lib, "DlgTestLog"))};
    }

    sapitest::SelectedMode m;
    ITTSDialogsW* dlgW = nullptr;
    ITTSDialogsA* dlgA = nullptr;
    WindowHandle owner = 0;
    sapihost::RecordingNotifySinkW* notify = nullptr;
    std::vector<plat::ModuleHandle> libs;
};

TEST_F(SapiDialogs, SettingsDialogsCallTheLibraryAndPostTheirChanges) {
    // Nothing registered: nothing to show.
    EXPECT_EQ(dlgW->AboutDlg(owner, nullptr), plat::E_NOTIMPL);
    EXPECT_EQ(dlgW->TranslateDlg(owner, nullptr), plat::E_NOTIMPL);
    EXPECT_EQ(dlgA->TranslateDlg(owner, nullptr), plat::E_NOTIMPL);

    Library lib = library("vctestdlgsettings", kGeneralKey);
    // A null owner shows nothing; an owner that is no window is refused.
    EXPECT_EQ(dlgW->AboutDlg(0, u"x"), plat::S_OK);
    EXPECT_EQ(dlgA->GeneralDlg(0, "x"), plat::S_OK);
    EXPECT_EQ(lib.log(), "");
    EXPECT_EQ(dlgW->GeneralDlg(123456789, u"x"), plat::E_INVALIDARG);
    EXPECT_EQ(dlgA->LexiconDlg(123456789, "x"), plat::E_INVALIDARG);

    // About ignores the flags, and a null title gets a default that differs between the wide and
    // ANSI forms, while "Mine" passes through.
    const std::string inst = std::to_string(m.mode->instance()), who = std::to_string(owner);
    ASSERT_EQ(dlgW->AboutDlg(owner, nullptr), plat::S_OK);
    ASSERT_EQ(dlgA->AboutDlg(owner, nullptr), plat::S_OK);
    ASSERT_EQ(dlgA->AboutDlg(owner, "Mine"), plat::S_OK);
    // General returns the flags, so 6 and then 8 each cause one posted change, seen after drain as
    // attributes 2 and 3.
    lib.setFlags(6);
    ASSERT_EQ(dlgW->GeneralDlg(owner, u"Settings"), plat::S_OK);
    lib.setFlags(8);
    // A null ANSI title reaches the library as an empty string, not null.
    ASSERT_EQ(dlgA->GeneralDlg(owner, nullptr), plat::S_OK);
    EXPECT_EQ(lib.log(), "About " + who + " \"About H&T Vocantra v1...\" " + inst + "\nAbout " + who +
                             " \"About H&T Vocantra ...\" " + inst + "\nAbout " + who + " \"Mine\" " + inst +
                             "\nGeneral " + who + " \"Settings\" " + inst + "\nGeneral " + who + " \"\" " + inst +
                             "\n");
    // Notifications are posted, not sent, so they are only seen after draining.
    m.drain();
    EXPECT_EQ(notify->log.joined(), "AttribChanged 2\nAttribChanged 3\n");
}

TEST_F(SapiDialogs, ASettingsLibraryLackingAnOrdinalIsNotUsed) {
    // About and General are still exported but neither is called, and both methods report nothing
    // to show.
    Library lib = library("vctestdlgsettings_no3", kGeneralKey);
    EXPECT_EQ(dlgW->AboutDlg(owner, nullptr), plat::E_NOTIMPL);
    EXPECT_EQ(dlgA->GeneralDlg(owner, nullptr), plat::E_NOTIMPL);
    EXPECT_EQ(lib.log(), "");
}

TEST_F(SapiDialogs, LexiconDialogGetsTheLanguageAndTheDictionaries) {
    EXPECT_EQ(dlgW->LexiconDlg(owner, nullptr), plat::E_NOTIMPL);
    Library lib = library("vctestdlglexicon", kLexiconKey);
    lib.setFlags(1);
    // The title is not passed to the lexicon procedure; it gets the owner, instance, language and
    // a dictionary list.
    ASSERT_EQ(dlgW->LexiconDlg(owner, u"ignored"), plat::S_OK);
    ASSERT_EQ(dlgA->LexiconDlg(owner, nullptr), plat::S_OK);
    const std::string line = "Lexicon " + std::to_string(owner) + " " + std::to_string(m.mode->instance()) +
                             " \"American English\" list\n";
    EXPECT_EQ(lib.log(), line + line);
    // The dictionary list handed to the dialog comes from TtsGetUsrDictList.
    EXPECT_NE(m.fake.callsOf("TtsGetUsrDictList"), "");
    m.drain();
    EXPECT_EQ(notify->log.joined(), "AttribChanged 1\nAttribChanged 1\n");
    // A lexicon library in the settings key lacks About: not usable there.
    setValues(kGeneralKey, {{"Name", testModule("vctestdlglexicon")}});
    // Only the Name value is set, so About finds the lexicon library and refuses it for lacking
    // About.
    EXPECT_EQ(dlgW->AboutDlg(owner, nullptr), plat::E_NOTIMPL);
}

}  // namespace
