// The declarations are a binary contract with hosts built elsewhere: slot
// order, record layout and identifiers must not drift.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "sapi/speech.h"

namespace {

using namespace sapi;

// The slot a pointer to a virtual member names (for this ABI: one more than
// the byte offset into the table of virtual operations).
template <class M>
ptrdiff_t slotOf(M member) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } raw;
    // The build fails unless the member pointer is exactly the two words read here.
    static_assert(sizeof(member) == sizeof(raw));
    memcpy(&raw, &member, sizeof raw);
    // On a 64-bit build the fourth slot sits at byte 24 and is stored as 25, and (25 - 1) / 8
    // gives 3.
    return ptrdiff_t((raw.ptr - 1) / sizeof(void*));
}

template <class I>
void expectInterface(const char* name, const std::vector<ptrdiff_t>& slots) {
    // Both checks run at compile time, so a layout change stops the build rather than failing a
    // test.
    static_assert(!std::has_virtual_destructor_v<I>, "a virtual destructor would take a slot");
    static_assert(std::is_polymorphic_v<I> && sizeof(I) == sizeof(void*), "an interface holds its table only");
    std::vector<ptrdiff_t> expected;
    expected.push_back(slotOf(&I::QueryInterface));
    expected.push_back(slotOf(&I::AddRef));
    expected.push_back(slotOf(&I::Release));
    expected.insert(expected.end(), slots.begin(), slots.end());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], ptrdiff_t(i)) << name << " slot " << i;
}

// Stringizes the type so that messages name the interface.
#define SLOTS(I, ...) expectInterface<I>(#I, {__VA_ARGS__})

// Each form runs for char16_t and for char, so the wide and ANSI interfaces must share one order,
// with Inject at slot 3 through UnRegister at slot 13.
template <class Ch>
void centralForm(const char* name) {
    using I = ITTSCentralT<Ch>;
    expectInterface<I>(name, {slotOf(&I::Inject), slotOf(&I::ModeGet), slotOf(&I::Phoneme), slotOf(&I::PosnGet),
                              slotOf(&I::TextData), slotOf(&I::ToFileTime), slotOf(&I::AudioPause),
                              slotOf(&I::AudioResume), slotOf(&I::AudioReset), slotOf(&I::Register),
                              slotOf(&I::UnRegister)});
}

template <class Ch>
void otherForms(const char* name) {
    using E = ITTSEnumT<Ch>;
    expectInterface<E>(name, {slotOf(&E::Next), slotOf(&E::Skip), slotOf(&E::Reset), slotOf(&E::Clone),
                              slotOf(&E::Select)});
    using F = ITTSFindT<Ch>;
    // For example, Find must sit at slot 3 and Select at slot 4.
    expectInterface<F>(name, {slotOf(&F::Find), slotOf(&F::Select)});
    using A = ITTSAttributesT<Ch>;
    expectInterface<A>(name, {slotOf(&A::PitchGet), slotOf(&A::PitchSet), slotOf(&A::RealTimeGet),
                              slotOf(&A::RealTimeSet), slotOf(&A::SpeedGet), slotOf(&A::SpeedSet),
                              slotOf(&A::VolumeGet), slotOf(&A::VolumeSet)});
    using D = ITTSDialogsT<Ch>;
    expectInterface<D>(name, {slotOf(&D::AboutDlg), slotOf(&D::LexiconDlg), slotOf(&D::GeneralDlg),
                              slotOf(&D::TranslateDlg)});
    using L = ILexPronounceT<Ch>;
    expectInterface<L>(name, {slotOf(&L::Add), slotOf(&L::Get), slotOf(&L::Remove)});
    using U = ITTSUsrDictionaryT<Ch>;
    expectInterface<U>(name, {slotOf(&U::Load), slotOf(&U::Unload), slotOf(&U::Enable), slotOf(&U::Disable),
                              slotOf(&U::UnloadAll)});
    using N = ITTSNotifySinkT<Ch>;
    expectInterface<N>(name, {slotOf(&N::AttribChanged), slotOf(&N::AudioStart), slotOf(&N::AudioStop),
                              slotOf(&N::Visual)});
}

// IUnknown with no extra slots checks its three methods alone. Lists are in table order, not
// alphabetical: IAudioDestNotifySink puts AudioStop before AudioStart.
TEST(SapiApi, InterfacesKeepTheirSlotOrder) {
    centralForm<char16_t>("wide central");
    centralForm<char>("ANSI central");
    otherForms<char16_t>("wide");
    otherForms<char>("ANSI");
    SLOTS(plat::IUnknown);
    SLOTS(plat::IClassFactory, slotOf(&plat::IClassFactory::CreateInstance),
          slotOf(&plat::IClassFactory::LockServer));
    SLOTS(IAudioDestNotifySink, slotOf(&IAudioDestNotifySink::AudioStop), slotOf(&IAudioDestNotifySink::AudioStart),
          slotOf(&IAudioDestNotifySink::FreeSpace), slotOf(&IAudioDestNotifySink::BookMark));
    SLOTS(ICNSUserDictionaryHandler, slotOf(&ICNSUserDictionaryHandler::LoadDictionary),
          slotOf(&ICNSUserDictionaryHandler::EnableDictionary), slotOf(&ICNSUserDictionaryHandler::DisableDictionary),
          slotOf(&ICNSUserDictionaryHandler::UnloadDictionary),
          slotOf(&ICNSUserDictionaryHandler::UnloadAllDictionaries));
    SLOTS(ICNSTTSThreadHandleReceiver, slotOf(&ICNSTTSThreadHandleReceiver::AddThreadHandle),
          slotOf(&ICNSTTSThreadHandleReceiver::RemoveThreadHandle),
          slotOf(&ICNSTTSThreadHandleReceiver::GetThreadHandles),
          slotOf(&ICNSTTSThreadHandleReceiver::GetThreadHandleCount));
    SLOTS(IAudio, slotOf(&IAudio::Claim), slotOf(&IAudio::UnClaim), slotOf(&IAudio::Flush), slotOf(&IAudio::Start),
          slotOf(&IAudio::Stop), slotOf(&IAudio::PosnGet), slotOf(&IAudio::TotalGet), slotOf(&IAudio::ToFileTime),
          slotOf(&IAudio::WaveFormatGet), slotOf(&IAudio::WaveFormatSet), slotOf(&IAudio::PassNotify));
    SLOTS(IAudioDest, slotOf(&IAudioDest::FreeSpace), slotOf(&IAudioDest::DataSet), slotOf(&IAudioDest::BookMark));
    SLOTS(ITTSBufNotifySink, slotOf(&ITTSBufNotifySink::TextDataDone), slotOf(&ITTSBufNotifySink::TextDataStarted),
          slotOf(&ITTSBufNotifySink::BookMark), slotOf(&ITTSBufNotifySink::WordPosition));
}

// Sizes and offsets pin the byte layout that hosts read.
TEST(SapiApi, RecordsHaveTheirFieldsAndSizes) {
    // The seven WAVEFORMATEX fields total 18 bytes, so this size also rules out tail padding.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    EXPECT_EQ(sizeof(TTSMOUTH), 8u);
    // lipTension is the last of the eight bytes.
    EXPECT_EQ(offsetof(TTSMOUTH, lipTension), 7u);
    EXPECT_EQ(sizeof(FILETIME), 8u);
    EXPECT_EQ(sizeof(TTSMODEINFORANK), 56u);
    // dwEngineFeatures fills the last four of the 56 bytes.
    EXPECT_EQ(offsetof(TTSMODEINFORANK, dwEngineFeatures), 52u);

    TTSMODEINFOW w{};
    TTSMODEINFOA a{};
    // Wide arrays count two bytes per character, so 262 characters take 524 bytes.
    EXPECT_EQ(sizeof(w.szMfgName), 262 * 2u);
    EXPECT_EQ(sizeof(w.szDialect), 64 * 2u);
    EXPECT_EQ(sizeof(a.szModeName), 262u);
    EXPECT_EQ(sizeof(a.szDialect), 64u);
    // Fields in the order of the description.
    EXPECT_LT(offsetof(TTSMODEINFOW, szProductName), offsetof(TTSMODEINFOW, gModeID));
    EXPECT_LT(offsetof(TTSMODEINFOW, LanguageID), offsetof(TTSMODEINFOW, szDialect));
    EXPECT_LT(offsetof(TTSMODEINFOW, szStyle), offsetof(TTSMODEINFOW, wGender));
    EXPECT_LT(offsetof(TTSMODEINFOA, dwInterfaces), offsetof(TTSMODEINFOA, dwEngineFeatures));
}

// Each identifier must survive the trip to text and back and differ from every later one; the 25
// identifiers make 300 pairs.
TEST(SapiApi, IdentifiersAreDistinctAndReadBackFromTheirText) {
    const GUID ids[] = {kEngineClassId,       IID_ITTSEnumW,          IID_ITTSEnumA,
                        IID_ITTSFindW,        IID_ITTSFindA,          IID_ITTSCentralW,
                        IID_ITTSCentralA,     IID_ITTSAttributesW,    IID_ITTSAttributesA,
                        IID_ITTSDialogsW,     IID_ITTSDialogsA,       IID_ILexPronounceW,
                        IID_ILexPronounceA,   IID_ITTSUsrDictionaryW, IID_ITTSUsrDictionaryA,
                        IID_ICNSUserDictionaryHandler, IID_ICNSTTSThreadHandleReceiver,
                        IID_IAudioDestNotifySink, IID_IAudio,        IID_IAudioDest,
                        IID_ITTSNotifySinkW,  IID_ITTSNotifySinkA,    IID_ITTSBufNotifySink,
                        plat::IID_IUnknown,   plat::IID_IClassFactory};
    for (size_t i = 0; i < std::size(ids); ++i) {
        GUID back{};
        ASSERT_TRUE(plat::guidFromString(plat::guidToString(ids[i]), &back));
        EXPECT_EQ(back, ids[i]);
        for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
    }
    // Two identifiers are pinned to their full text and two more to single fields, so a changed
    // value fails even if it stays distinct.
    EXPECT_EQ(plat::guidToString(kEngineClassId), "{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}");
    EXPECT_EQ(plat::guidToString(plat::IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(IID_ITTSCentralW.Data1, 0x28016060u);
    EXPECT_EQ(IID_ITTSBufNotifySink.Data4[7], 0x50);
}

}  // namespace
