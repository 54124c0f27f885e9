#pragma once
// Binds a voice font module by path and export name, as the engine does, and
// the small fixtures the vf tests share: a unit's columns, a marker list with
// its pool, and a loop that pulls a whole unit's PCM.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"

namespace vftest {

// Not bound by the engine, but exported by every voice font.
using VfGetVersionFn = int32_t (*)(int32_t* major, int32_t* minor, int32_t* build, char* name,
                                   int32_t size);

// The record of vfGetCaps codes 97, 98 and 99.
struct VoiceModeRequest {
    int32_t* handle;
    int32_t* value;
};

inline constexpr int32_t kVoiceRate = 11025;
inline constexpr int32_t kSilenceStepSamples = kVoiceRate / 5;  // 0.2 s

class VfModule {
public:
    explicit VfModule(const std::string& path) : mod_(plat::moduleLoad(path)) {
        if (!mod_) error_ = plat::moduleError();
        bind(f.vfOpen, "vfOpen");
        bind(f.vfClose, "vfClose");
        bind(f.vfP2Tic, "vfP2Tic");
        bind(f.vfGenPcm, "vfGenPcm");
        bind(f.vfSetSynthRange, "vfSetSynthRange");
        bind(f.vfSetSegDb, "vfSetSegDb");
        bind(f.vfSetSpkr, "vfSetSpkr");
        bind(f.vfTuneSpkr, "vfTuneSpkr");
        bind(f.vfGetSpkr, "vfGetSpkr");
        bind(f.vfSetSil, "vfSetSil");
        bind(f.vfSetVol, "vfSetVol");
        bind(f.vfGetSil, "vfGetSil");
        bind(f.vfGetVol, "vfGetVol");
        bind(f.vfGetCaps, "vfGetCaps");
        bind(version, "vfGetVersion");
    }
    ~VfModule() {
        if (mod_) plat::moduleFree(mod_);
    }
    VfModule(const VfModule&) = delete;
    VfModule& operator=(const VfModule&) = delete;

    bool loaded() const { return mod_ != nullptr; }
    bool complete() const { return mod_ && missing.empty(); }
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const { return mod_ ? plat::moduleSymbol(mod_, name) : nullptr; }

    int32_t p2tic(int32_t h, lce::VfPhonInput* in, lce::TtsMrkList* list) const {
        return f.vfP2Tic(h, in, list);
    }
    // vfGetCaps 97, 98 or 99 for a handle and a value (written back on query).
    int32_t mode(int32_t code, int32_t handle, int32_t* value) const {
        VoiceModeRequest r{&handle, value};
        return f.vfGetCaps(code, &r);
    }

    VfFuncTable f{};
    VfGetVersionFn version = nullptr;
    std::vector<std::string> missing;

private:
    template <class Fn>
    void bind(Fn& slot, const char* name) {
        void* p = symbol(name);
        if (!p) missing.push_back(name);
        slot = reinterpret_cast<Fn>(p);
    }

    plat::ModuleHandle mod_;
    std::string error_;
};

// One unit's columns, position p at index p - 1, and the record vfP2Tic
// takes. The grapheme column repeats the phonemes.
struct Unit {
    char m[lce::kMrkColumnSize] = {};
    char pm[lce::kMrkColumnSize] = {};
    char g[lce::kMrkColumnSize] = {};
    char pos[lce::kMrkColumnSize] = {};
    char morph[lce::kMrkColumnSize] = {};
    char inton[lce::kMrkColumnSize] = {};
    lce::VfPhonInput input{};

    explicit Unit(std::string_view phonemes, int32_t first = 1) {
        std::memcpy(pm + first - 1, phonemes.data(), phonemes.size());
        std::memcpy(g + first - 1, phonemes.data(), phonemes.size());
        for (size_t i = 0; i < phonemes.size(); ++i) {
            pos[first - 1 + i] = 'N';
            morph[first - 1 + i] = '0';
            inton[first - 1 + i] = '1';
        }
        input = {first, first + int32_t(phonemes.size()) - 1, m, pm, g, pos, morph, inton, nullptr};
    }
};

struct MarkerList {
    lce::TtsMrkList list;
    explicit MarkerList(uint32_t mask = 0xFFFF) {
        lce::TtsMrkListInit(&list);
        lce::TtsMrkListSetMask(&list, mask);
    }
    ~MarkerList() { lce::TtsMrkListFreeBlocks(&list); }
    MarkerList(const MarkerList&) = delete;
    MarkerList& operator=(const MarkerList&) = delete;

    std::vector<lce::TtsMrkNode*> nodes() {
        std::vector<lce::TtsMrkNode*> out;
        for (uint32_t h = list.head; h && out.size() < 10000;) {
            lce::TtsMrkNode* n = lce::TtsMrkNodeAt(&list, h);
            if (!n) break;
            out.push_back(n);
            h = n->next;
        }
        return out;
    }
};

// "hello world" as a voice font's engine writes it: the phonemes, and the
// indexes of the gap between the words and of the second word's start.
struct SpokenText {
    const char* phonemes;
    int gap, secondWord;
};
inline constexpr SpokenText kTestVoiceText{"#hElo-wOrld#", 5, 6};

// A unit with a text message, two words and a bookmark, timed by the engine's
// own marker timing after vfP2Tic, as the engine does.
struct SpokenUnit {
    Unit unit;
    MarkerList list;

    explicit SpokenUnit(uint32_t mask = 0xFFFF, const SpokenText& text = kTestVoiceText)
        : unit(text.phonemes), list(mask) {
        lce::TtsMrkListAddMessage(&list.list, 0, 11, lce::kMsgText);
        lce::TtsMrkListAdd(&list.list, lce::kMrkWord, 0, 5, 1);
        lce::TtsMrkListAdd(&list.list, lce::kMrkBookmark, 6, 0, 77);
        lce::TtsMrkListAdd(&list.list, lce::kMrkWord, 6, 5, 2);
        unit.m[0] = 2;                // the message and the first word at '#'
        unit.m[text.gap] = 1;         // the bookmark between the words
        unit.m[text.secondWord] = 1;  // the second word at its first phoneme
    }
    int32_t prepare(const VfModule& vf, int32_t h) {
        int32_t rc = vf.p2tic(h, &unit.input, &list.list);
        if (rc == 0 && lce::SdkLibTimeMarkers(&list.list) < 0) return -999;
        return rc;
    }
    lce::TtsMrkNode* word(int n) {
        for (lce::TtsMrkNode* node : list.nodes())
            if (node->type == lce::kMrkWord && node->data == uint32_t(n)) return node;
        return nullptr;
    }
};

// The result of pulling a unit to its end.
struct Pcm {
    std::vector<int16_t> samples;
    int32_t calls = 0;
    int32_t error = 0;         // a nonzero result, or a count beyond the block
    bool overrun = false;      // a sample written past the block
};

// Pulls samples in blocks of `block` until the voice font reports 0. Each
// block has guard samples behind it. `after` runs after every call.
template <class After>
Pcm generate(const VfModule& vf, int32_t h, int32_t block, After after,
             int32_t limit = 50 * kVoiceRate) {
    constexpr int16_t kGuard = 0x5A5A;
    constexpr int32_t kGuardCount = 16;
    Pcm out;
    std::vector<int16_t> buf(size_t(block + kGuardCount));
    while (int32_t(out.samples.size()) <= limit) {
        std::fill(buf.begin(), buf.end(), kGuard);
        int32_t written = -12345;
        int32_t rc = vf.f.vfGenPcm(h, buf.data(), block, &written);
        ++out.calls;
        for (int32_t i = block; i < block + kGuardCount; ++i) out.overrun |= buf[size_t(i)] != kGuard;
        if (rc != 0 || written < 0 || written > block) {
            out.error = rc != 0 ? rc : -1000;
            break;
        }
        out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + written);
        after(int32_t(out.samples.size()));
        if (written == 0) return out;
    }
    if (!out.error) out.error = -2000;  // the unit never ended
    return out;
}

inline Pcm generate(const VfModule& vf, int32_t h, int32_t block) {
    return generate(vf, h, block, [](int32_t) {});
}

}  // namespace vftest
