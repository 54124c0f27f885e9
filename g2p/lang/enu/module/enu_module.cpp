// VCENUG10: the American English grapheme-to-phoneme module behind the g2p
// exports. Each instance reads a unit as annotation text, transcribes it with
// the American English core and writes the tracks of its output mode back
// as annotation text, in a buffer from the caller's allocation callback.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "annotation/track_text.h"
#include "common/selfreg.h"
#include "g2penu/enu.h"
#include "lce/module_tables.h"
#include "platform/module.h"

namespace {

constexpr int32_t kSlots = 64;
// The engine's unit columns hold 1280 positions; a longer answer would be
// cut short by its parser, end mark and markers included.
constexpr int32_t kCapacity = 1280;
constexpr uint32_t kSevenBitFlag = 0x4000;

enum : int32_t { kOk = 0, kFailed = 1, kBadHandle = 2 };

// The position axes of the output: the internal track with its companions,
// or one of the two notations.
enum class Axis { None, Tts, Ht, Htp };

// Output tracks this module writes, and the axis each belongs to; the
// number tracks follow any axis. D, O and PV are accepted in a list and
// never written: the module has no values for them, and the engine keeps
// none.
struct KnownTrack {
    const char* name;
    Axis axis;
};
constexpr KnownTrack kKnown[] = {
    {"Pm(TTS)", Axis::Tts},  {"G(TTS)", Axis::Tts},    {"Pos(TTS)", Axis::Tts},   {"Morph(TTS)", Axis::Tts},
    {"Inton(TTS)", Axis::Tts}, {"Pm(H&T)", Axis::Ht},  {"Pm(H&T+)", Axis::Htp},   {"A(H&T+)", Axis::Htp},
    {"Pn(H&T+)", Axis::Htp}, {"M(number)", Axis::None}, {"D(number)", Axis::None}, {"O(number)", Axis::None},
    {"PV(number)", Axis::None},
};

struct OutputMode {
    Axis axis = Axis::None;
    std::vector<std::string> tracks;  // the written ones, as bound
};

struct Instance {
    int32_t udict = 0;  // kept, not read: dictionary words reach us in the unit text
    int32_t inMode = 3, outMode = 3;
    G2pAllocFn alloc = nullptr;
    void* user = nullptr;
    bool sevenBit = false;
    bool haveOutput = false;
    OutputMode output;

    CTrackText reader{"en", "USA", 0, 3, '\0'};
    CTrackText writer{"en", "USA", 0, 3, '\0'};

    // Input tracks (one spare byte each for a terminator).
    std::array<char, kCapacity + 1> inPm{}, inG{}, inHt{}, inHtp{};
    std::array<uint8_t, kCapacity + 1> inM{};
    // Output tracks.
    std::array<char, kCapacity + 1> pm{}, g{}, pos{}, morph{}, inton{}, ht{}, htp{}, accents{}, phrasing{};
    std::array<uint8_t, kCapacity + 1> m{};

    Instance() {
        const uint32_t rd = TRACK_READ;
        reader.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", inPm.data(), rd);
        reader.bindTrack("G(TTS)", TRACK_UBYTE, "~", inG.data(), rd);
        reader.bindTrack("Pm(H&T)", TRACK_UBYTE, " ", inHt.data(), rd);
        reader.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", inHtp.data(), rd);
        reader.bindTrack("M(number)", TRACK_UBYTE, "0", inM.data(), rd);
        reader.setCapacity(kCapacity);
        writer.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm.data(), 0);
        writer.bindTrack("G(TTS)", TRACK_UBYTE, "~", g.data(), 0);
        writer.bindTrack("Pos(TTS)", TRACK_UBYTE, "~", pos.data(), 0);
        writer.bindTrack("Morph(TTS)", TRACK_UBYTE, "~", morph.data(), 0);
        writer.bindTrack("Inton(TTS)", TRACK_UBYTE, " ", inton.data(), 0);
        writer.bindTrack("Pm(H&T)", TRACK_UBYTE, " ", ht.data(), 0);
        writer.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", htp.data(), 0);
        writer.bindTrack("A(H&T+)", TRACK_UBYTE, " ", accents.data(), 0);
        writer.bindTrack("Pn(H&T+)", TRACK_UBYTE, " ", phrasing.data(), 0);
        writer.bindTrack("M(number)", TRACK_UBYTE, "0", m.data(), 0);
        writer.setCapacity(kCapacity);
    }
};

Instance* g_instances[kSlots] = {};

Instance* find(int32_t handle) {
    if (handle < 1 || handle > kSlots) return nullptr;
    return g_instances[handle - 1];
}

// Reads an output-mode text ("T=" and a quoted track list) into the tracks
// to write; false when it does not parse, names a track this module does
// not write, or mixes the positions of two notations.
bool readOutputMode(Instance& inst, const char* text, OutputMode* out) {
    if (!text || strncmp(text, "T=", 2) != 0) return false;
    int32_t count = 0;
    char** entries = nullptr;
    if (inst.writer.parseTrackSpec(&count, &entries, text, 1) != 0 || count <= 0) return false;
    OutputMode mode;
    for (int32_t i = 0; i < count; ++i) {
        const KnownTrack* known = nullptr;
        for (const KnownTrack& k : kKnown)
            if (strcmp(entries[i], k.name) == 0) known = &k;
        if (!known) return false;
        if (known->axis != Axis::None) {
            if (mode.axis != Axis::None && mode.axis != known->axis) return false;
            mode.axis = known->axis;
        }
        if (strcmp(known->name, "D(number)") != 0 && strcmp(known->name, "O(number)") != 0 &&
            strcmp(known->name, "PV(number)") != 0)
            mode.tracks.emplace_back(known->name);
    }
    if (mode.axis == Axis::None) return false;  // numbers alone have no positions to stand on
    *out = std::move(mode);
    return true;
}

int32_t setOutputMode(Instance& inst, const char* text) {
    OutputMode mode;
    if (!readOutputMode(inst, text, &mode)) return kFailed;
    inst.output = std::move(mode);
    inst.haveOutput = true;
    inst.writer.clearAllTrackFlags(TRACK_WRITE);
    for (const std::string& t : inst.output.tracks) inst.writer.setTrackFlags(t.c_str(), TRACK_WRITE);
    return kOk;
}

// Track bytes are Windows-1252 inside the module; character mode 1 keeps
// code page 437 on the track side of the text.
void toWindows(char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(p[i]);
        if (c >= 0x80) {
            uint8_t w = outputCodeMap(c);
            p[i] = static_cast<char>(w == 0x9E ? ' ' : w);
        }
    }
}
void toTrackCode(char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<uint8_t>(p[i]) >= 0x80) p[i] = static_cast<char>(inputCodeMap(static_cast<uint8_t>(p[i])));
}

// The unit to transcribe: the text track, or a phonetic track framed as
// phonetic input.
bool unitText(Instance& inst, std::string* text, std::vector<uint8_t>* markers) {
    const int32_t n = inst.reader.getLength();
    if (n < 0 || n > kCapacity) return false;
    const auto len = static_cast<size_t>(n);
    auto filled = [&](const char* name) { return inst.reader.getTrackLength(name) > 0; };
    if (filled("Pm(TTS)")) {
        text->assign(inst.inPm.data(), len);
    } else if (filled("G(TTS)")) {
        text->assign(inst.inG.data(), len);
    } else if (filled("Pm(H&T+)")) {
        *text = "\x11/+" + std::string(inst.inHtp.data(), len) + "\x11/+";
    } else if (filled("Pm(H&T)")) {
        *text = "\x11/" + std::string(inst.inHt.data(), len) + "\x11/";
    } else {
        return false;  // nothing this module reads
    }
    if (inst.inMode == 1) toWindows(text->data(), text->size());
    markers->assign(inst.inM.begin(), inst.inM.begin() + static_cast<std::ptrdiff_t>(len));
    markers->resize(std::min(markers->size(), text->size()));
    // A phonetic track's counts belong to its first position.
    if (!filled("Pm(TTS)") && !filled("G(TTS)") && !markers->empty()) {
        uint32_t sum = 0;
        for (uint8_t c : *markers) sum += c;
        markers->assign(1, static_cast<uint8_t>(std::min<uint32_t>(sum, 255)));
    }
    return true;
}

void put(std::array<char, kCapacity + 1>& track, const std::string& s, size_t n, char fill) {
    const size_t k = std::min(s.size(), n);
    memcpy(track.data(), s.data(), k);
    memset(track.data() + k, fill, n - k);
}

// Fills the output tracks from the transcription; the number of positions.
int32_t fillOutput(Instance& inst, const g2penu::UnitTranscription& r) {
    const g2penu::NotationTrack& axis =
        inst.output.axis == Axis::Ht ? r.ht : inst.output.axis == Axis::Htp ? r.htp : r.tts;
    const size_t n = std::min(axis.text.size(), static_cast<size_t>(kCapacity));
    switch (inst.output.axis) {
        case Axis::Tts:
            put(inst.pm, r.tts.text, n, '~');
            put(inst.g, r.graphemes, n, '~');
            put(inst.pos, r.pos, n, '~');
            put(inst.morph, r.morph, n, '~');
            put(inst.inton, r.inton, n, ' ');
            break;
        case Axis::Ht:
            put(inst.ht, r.ht.text, n, ' ');
            break;
        case Axis::Htp:
            put(inst.htp, r.htp.text, n, ' ');
            put(inst.accents, std::string(), n, ' ');
            put(inst.phrasing, std::string(), n, ' ');
            break;
        case Axis::None:
            return 0;
    }
    for (size_t i = 0; i < n; ++i) inst.m[i] = i < axis.markers.size() ? axis.markers[i] : 0;
    if (inst.outMode == 1)
        for (auto* t : {&inst.pm, &inst.g, &inst.ht, &inst.htp}) toTrackCode(t->data(), n);
    return static_cast<int32_t>(n);
}

// An answer in a block of the caller's allocation callback.
int32_t handOut(Instance& inst, const char* answer, char** out, int32_t* outLength) {
    const size_t size = strlen(answer) + 1;
    void* buffer = size <= UINT32_MAX ? inst.alloc(static_cast<uint32_t>(size), inst.user) : nullptr;
    if (!buffer) return kFailed;
    memcpy(buffer, answer, size);
    *out = static_cast<char*>(buffer);
    *outLength = static_cast<int32_t>(size - 1);
    return kOk;
}

int32_t transcribe(Instance& inst, const char* input, char** out, int32_t* outLength) {
    if (!inst.alloc || !input || !out || !outLength) return kFailed;
    if (!inst.haveOutput) return kFailed;
    inst.reader.setInputCharMode(inst.inMode);
    inst.reader.setCapacity(kCapacity);
    inst.inM.fill(0);
    if (inst.reader.parse(input) != 0) return kFailed;
    // The engine hands its text in Pm(TTS) alone; with the graphemes beside
    // it the unit is an answer of this module read back (a transcription
    // of all tracks spoken as it is): it stands, as transcribed.
    if (inst.reader.getTrackLength("Pm(TTS)") > 0 && inst.reader.getTrackLength("G(TTS)") > 0)
        return handOut(inst, input, out, outLength);

    std::string text;
    std::vector<uint8_t> markers;
    if (!unitText(inst, &text, &markers)) return kFailed;
    g2penu::Options options;
    options.capacity = kCapacity;
    g2penu::UnitTranscription r;
    if (g2penu::Transcribe(text, markers, options, &r) != g2penu::Status::Ok) return kFailed;

    const int32_t n = fillOutput(inst, r);
    if (n <= 0) return kFailed;
    inst.writer.setOutputCharMode(inst.outMode);
    inst.writer.setCapacity(kCapacity);
    char* written = nullptr;
    if (inst.writer.serialize(&written, n, nullptr) != 0 || !written) {
        free(written);
        return kFailed;
    }
    const int32_t handed = handOut(inst, written, out, outLength);
    free(written);
    return handed;
}

// Registration.
const RegValueEntry kValues[] = {
    {"Language", "American English"},
    {"Name", "<CurFile>"},
    {"Original Language", "American English"},
    {"Current Version", "1.0"},
    {"TTS Version", "Vocantra V1.0"},
};
const RegKeyEntry kKeys[] = {
    {plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\G2P\\ENU",
     static_cast<uint16_t>(sizeof kValues / sizeof kValues[0]), kValues},
};

constexpr int32_t kVersionMajor = 1, kVersionMinor = 0, kVersionBuild = 0;

}  // namespace

VC_EXPORT int32_t g2pOpen(int32_t udict, int32_t inMode, int32_t outMode, void*, const char* outputMode,
                          G2pAllocFn alloc, void* user) {
    int32_t slot = 0;
    while (slot < kSlots && g_instances[slot]) ++slot;
    if (slot == kSlots) return -1;
    std::unique_ptr<Instance> inst;
    try {
        inst.reset(new Instance);
    } catch (...) {
        return -1;
    }
    inst->udict = udict;
    inst->inMode = inMode;
    inst->outMode = outMode;
    inst->alloc = alloc;
    inst->user = user;
    inst->reader.setInputCharMode(inMode);
    inst->writer.setOutputCharMode(outMode);
    // Made even when the output mode is refused; it transcribes once one is set.
    try {
        setOutputMode(*inst, outputMode);
    } catch (...) {
        return -1;
    }
    g_instances[slot] = inst.release();
    return slot + 1;
}

VC_EXPORT int32_t g2pClose(int32_t handle) {
    Instance* inst = find(handle);
    if (!inst) return kBadHandle;
    delete inst;
    g_instances[handle - 1] = nullptr;
    return kOk;
}

VC_EXPORT int32_t g2pGetTranscription(int32_t handle, const char* input, int32_t, int32_t, char** out,
                                      int32_t* outLength) {
    Instance* inst = find(handle);
    if (!inst) return kBadHandle;
    try {
        return transcribe(*inst, input, out, outLength);
    } catch (...) {
        return kFailed;
    }
}

VC_EXPORT int32_t g2pSetOutputMode(int32_t handle, const char* outputMode) {
    Instance* inst = find(handle);
    if (!inst) return kBadHandle;
    inst->writer.setOutputCharMode(inst->outMode);
    try {
        return setOutputMode(*inst, outputMode);
    } catch (...) {
        return kFailed;
    }
}

VC_EXPORT int32_t g2pSetUDCT_Engine(int32_t handle, int32_t value) {
    Instance* inst = find(handle);
    if (!inst) return kBadHandle;
    inst->udict = value;
    return kOk;
}

VC_EXPORT int32_t g2pConfigUTF(int32_t handle, const char* header, int32_t flags) {
    Instance* inst = find(handle);
    if (!inst) return kBadHandle;
    inst->sevenBit = (static_cast<uint32_t>(flags) & kSevenBitFlag) != 0;
    if (!header) return kOk;
    if (strncmp(header, "T=", 2) != 0) return kFailed;
    inst->writer.setFlags(static_cast<uint32_t>(flags));
    return inst->reader.setDefaultHeader(header) == 0 ? kOk : kFailed;
}

VC_EXPORT int32_t g2pGetCaps(int32_t, int32_t, int32_t) { return 1; }

VC_EXPORT int32_t g2pGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* path, int32_t pathSize) {
    if (major) *major = kVersionMajor;
    if (minor) *minor = kVersionMinor;
    if (build) *build = kVersionBuild;
    try {
        const std::string self = plat::selfModulePath();
        if (self.empty()) return 6;
        if (path && pathSize > 0) snprintf(path, static_cast<size_t>(pathSize), "%s", self.c_str());
        return 0;
    } catch (...) {
        return 6;
    }
}

VC_SELFREG_EXPORTS(kKeys, sizeof kKeys / sizeof kKeys[0])

// The exports must be exactly what the engine binds.
[[maybe_unused]] constexpr G2pOpenFn kOpen = &g2pOpen;
[[maybe_unused]] constexpr G2pCloseFn kClose = &g2pClose;
[[maybe_unused]] constexpr G2pGetTranscriptionFn kTranscribe = &g2pGetTranscription;
[[maybe_unused]] constexpr G2pGetVersionFn kVersion = &g2pGetVersion;
[[maybe_unused]] constexpr G2pGetCapsFn kCaps = &g2pGetCaps;
[[maybe_unused]] constexpr G2pSetOutputModeFn kSetMode = &g2pSetOutputMode;
[[maybe_unused]] constexpr G2pConfigUtfFn kConfig = &g2pConfigUTF;

#define G2P_ORD(n, fn) {n, #fn, reinterpret_cast<void*>(&fn)}
VC_MODULE_EXPORTS(G2P_ORD(1, g2pOpen), G2P_ORD(2, g2pClose), G2P_ORD(3, g2pGetTranscription),
                  G2P_ORD(4, g2pGetVersion), G2P_ORD(5, g2pGetCaps), G2P_ORD(6, g2pSetOutputMode),
                  G2P_ORD(7, g2pSetUDCT_Engine), G2P_ORD(8, g2pConfigUTF), G2P_ORD(97, DllRegisterServer),
                  G2P_ORD(98, DllUnregisterServer))
