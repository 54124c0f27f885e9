// The voice-font module: 64 instances, each with its synthesis session and
// rewrite context, all reading one copy of the voice database; a unit's columns go in through
// vfP2Tic, its PCM comes out through vfGenPcm. Built once per voice
// (VF_LANGUAGE names the row of the voice table).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "common/selfreg.h"
#include "lce/markers.h"
#include "lce/module_exports.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "vfmodule/vf_module.h"
#include "voicefont/segment_db.h"
#include "voicefont/vf_session.h"

#ifndef VF_LANGUAGE
#error "VF_LANGUAGE must name the voice"
#endif

namespace {

// Handles are slot index plus one, so the valid handles are 1 through 64.
constexpr int32_t kSlots = 64;
// Every column buffer has this length; vfP2Tic keeps a unit's last position at most kCols-2, so
// prepare can append a blank and a terminator.
constexpr int32_t kCols = kVfColumnSize;
// Each position whose phoneme is not '-' gets this duration. For example, a unit "ab-c" gets 90,
// 90, 0, 90, for a total of 270.
constexpr int16_t kDuration = 90;
// The most registry values readDirectories looks at before it gives up on finding the voice.
constexpr int32_t kMaxValues = 100;

// Error results are negative; vfOpen returns a positive handle on success.
enum : int32_t { kOk = 0, kBadHandle = -1, kOutOfRange = -2, kRefused = -3, kNoSlot = -4, kOpenFailed = -5,
                 kGenFailed = -6 };

// The voice row is looked up on the first call and kept for the process, so every caller sees the
// same row.
const VfLanguage& lang() {
    static const VfLanguage* l = VfFindLanguage(VF_LANGUAGE);
    return *l;
}

// The state of one handle. Columns hold unit position p at index p-1, and m holds the marker count
// of each position. The settings start at these defaults and are changed only through the vfSet
// and vfTune calls.
struct Instance {
    int16_t first = 0, last = 0;
    char m[kCols], pm[kCols], g[kCols], pos[kCols], morph[kCols], inton[kCols];
    char work[kCols];  // the sixth track of a six-track rewrite program
    // Filled by vfP2Tic after the rewrite and handed to the caller through the marker list.
    int16_t durations[kCols];
    int16_t speaker = 1, speed = 5, pitch = 5, volume = 8, silence = 2;
    int32_t articulation = 0;
    // The caller's list from the latest vfP2Tic; vfGenPcm and VfBuildSynthesis both read and
    // update it.
    lce::TtsMrkList* list = nullptr;
    // Stays 0 until the first unit arrives, and vfGenPcm makes no samples while it is 0; vfP2Tic
    // sets it to 2.
    uint8_t unitState = 0;
    // Once set, vfGenPcm returns no more samples for the unit; only the next vfP2Tic clears it.
    bool finished = false;
    uint32_t total = 0;
    // Read and written only by vfGetCaps codes 97 and 98.
    int32_t voiceMode = 0, flag97 = 0;
    std::shared_ptr<const DbMRecord> db;  // the voice, shared by the instances
    CVfSession* session = nullptr;
    VfRewriteContext* rewrite = nullptr;
    // Set by vfSetSpkr and vfTuneSpkr. It goes into VfBuildSynthesis and is written back from it.
    bool speakerChanged = false;
    // Cursor VfStampWordLengths keeps across vfGenPcm calls; prepare sets it back to 0 for each
    // unit.
    uint32_t lastWord = 0;
    std::string rewritten, synthesis;
};

// Handle h lives at g_slots[h-1]. The table is cleared when the first instance opens while none
// are open.
Instance* g_slots[kSlots];
int32_t g_open = 0;
std::string g_dataDir, g_iniDir;

// The unsigned subtraction sends handle 0 and every negative handle to a huge value: handle 0
// becomes 0xFFFFFFFF and fails the test, while handle 64 becomes 63. A closed slot also yields
// null.
Instance* instanceOf(int32_t handle) {
    if (uint32_t(handle) - 1 >= uint32_t(kSlots)) return nullptr;
    return g_slots[handle - 1];
}

// Deleting the instance also drops its share of the voice database.
void release(Instance* in) {
    if (!in) return;
    VfSessionFree(in->session);
    VfRewriteFree(in->rewrite);
    delete in;
}

// Builds the voice's registry key of the given kind ("Data" or "Voice"), ending in the language
// code.
std::string keyPath(const char* kind) {
    return std::string("SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\") + kind + "\\" + lang().code;
}

// The voice's data folder from the registry (the registered value ends in
// '/'; one is added when it does not).
void readDirectories() {
    // A folder of an earlier registration is never mixed with no folder.
    g_dataDir.clear();
    g_iniDir.clear();
    plat::RegKey key = 0;
    // When the key cannot be opened, both folders stay empty and vfOpen passes empty paths to the
    // database.
    if (plat::regOpenKey(plat::kRegLocalMachine, keyPath("Data"), &key) != plat::kRegOk) return;
    for (uint32_t i = 0; i < uint32_t(kMaxValues); ++i) {
        char name[81];
        char data[256];
        uint32_t nameLen = sizeof name, dataLen = sizeof data, type = 0;
        const int32_t rc = plat::regEnumValue(key, i, name, &nameLen, &type, data, &dataLen);
        // A value whose name or data does not fit the buffers is skipped rather than ending the
        // search.
        if (rc == plat::kRegMoreData) continue;
        if (rc != plat::kRegOk) break;
        // Only a string value named after the voice counts. The first one found wins.
        if (type != plat::kRegSz || std::strcmp(name, lang().voice) != 0) continue;
        // Terminates the data even when the stored string filled the buffer without one.
        data[sizeof data - 1] = 0;
        g_dataDir = data;
        if (g_dataDir.empty() || g_dataDir.back() != '/') g_dataDir += '/';
        // For example, "C:/voices" becomes "C:/voices/" and the ini folder becomes
        // "C:/voices/ini/".
        g_iniDir = g_dataDir + "ini/";
        break;
    }
    plat::regCloseKey(key);
}

// Puts the unit's rewritten string, with its rate tags, into the session
// and leaves the phoneme column one phoneme per position.
bool prepare(Instance* in) {
    // The columns the rewrite works on besides m. Each gets the same blank and terminator so that
    // all tracks stay the same length.
    char* cols[] = {in->pm, in->g, in->pos, in->morph, in->inton};
    const int32_t after = in->last;  // index of the position after the unit
    for (char* c : cols) {
        // With last = 10, index 10 (position 11) becomes a blank and index 11 becomes the
        // terminator; vfP2Tic's bound on last keeps index last+1 inside the buffer.
        c[after] = ' ';
        c[after + 1] = 0;
    }
    ++in->last;
    // The work column is passed only to programs that have work tracks; VfRunRewrite returns 0
    // when such a program gets none.
    char* work = lang().tracks >= kVfWorkTrackPrograms ? in->work : nullptr;
    // The result is the new last position, or 0 when the program overflowed or the unit was too
    // long.
    const int16_t last =
        VfRunRewrite(in->rewrite, in->pm, in->g, in->pos, in->morph, in->inton, in->m, &in->rewritten, work);
    in->last = last;
    // A rewrite that leaves nothing past the first position refuses the unit.
    if (last <= in->first) return false;
    in->rewritten += '<';
    // The tags in the rewritten string can change speed, pitch and volume. The values the builder
    // leaves are copied back, so the getters report them and the next unit starts from them.
    VfUnitSettings s{in->speed, in->pitch, in->volume, in->speakerChanged};
    // The builder walks the marker list from its head and advances this node as it goes.
    uint32_t node = in->list->head;
    in->synthesis = VfBuildSynthesis(lang(), in->rewritten, in->m, in->list, &node, &s);
    in->speed = s.speed;
    in->pitch = s.pitch;
    in->volume = s.volume;
    in->speakerChanged = s.speakerChanged;
    // What the voice is asked to say, one unit a line, for the list of the
    // pairs the language writes (scripts/voice_pairs.sh).
    if (const char* log = std::getenv("VC_SYNTHESIS_LOG"))
        if (FILE* f = std::fopen(log, "ab")) {
            // Appends one line per unit to the file the variable names.
            std::fprintf(f, "%s\n", in->synthesis.c_str());
            std::fclose(f);
        }
    // The session takes the string before the columns are stripped below.
    VfSessionSetInput(in->session, in->synthesis);
    // For these languages the grapheme column overwrites the phoneme column from first through
    // last; with first=1 and last=5, bytes 0 through 4 are copied.
    if (lang().markersFromTrack1) std::memcpy(in->pm + in->first - 1, in->g + in->first - 1, size_t(last - in->first + 1));
    // Cuts every column at the rewritten length so stripping sees only the unit.
    for (char* c : cols) c[last] = 0;
    // Stripping compacts the columns, so the number of positions it keeps becomes the new last.
    in->last = int16_t(VfStripMarks(in->pm, in->g, in->pos, in->inton, in->m, work));
    in->lastWord = 0;
    return true;
}

// The record vfGetCaps codes 97 to 99 receive: a pointer to the handle and a pointer to the value
// read or written.
struct VoiceModeRequest {
    int32_t* handle;
    int32_t* value;
};

}  // namespace

VC_EXPORT int32_t vfOpen() {
    // On the first open, or after every instance has closed, the slots are cleared and the
    // registry is read again.
    if (g_open == 0) {
        std::fill(std::begin(g_slots), std::end(g_slots), nullptr);
        readDirectories();
    }
    // The handle returned is this slot index plus one.
    int32_t slot = 0;
    while (slot < kSlots && g_slots[slot]) ++slot;
    if (slot == kSlots) return kNoSlot;
    if (!lang().program) return kOpenFailed;
    auto* in = new (std::nothrow) Instance;
    if (!in) return kOpenFailed;
    // Only m is zeroed here; vfP2Tic clears and fills every column for each unit.
    std::memset(in->m, 0, sizeof in->m);
    in->db = DbMOpenShared(g_iniDir.c_str(), 1, g_dataDir.c_str(), lang().iniFile, lang().tabFile);
    // The module, and with it the loaded voice, stays for the process: an
    // engine frees it with its last instance, and the next one (a one-shot
    // client of a server) would read the voice again.
    if (in->db) {
        static std::once_flag pin;
        std::call_once(pin, [] { plat::modulePinContaining(reinterpret_cast<const void*>(&vfOpen)); });
    }
    // The session is created only when the database opened; secondBuild selects which build it
    // uses.
    if (in->db) in->session = VfSessionCreate(in->db->context, lang().secondBuild ? kSecondBuild : kFirstBuild);
    if (in->session)
        in->session->pipeline->search->trace = [](const std::string& line) {
            std::fprintf(stderr, "%s: %s\n", lang().module, line.c_str());
        };
    in->rewrite = VfRewriteCreate(lang().program);
    // Any failed part frees the partly built instance, and the slot stays free.
    if (!in->db || !in->session || !in->rewrite) {
        release(in);
        return kOpenFailed;
    }
    // The slot is taken, and counted, only after every part has been created.
    g_slots[slot] = in;
    ++g_open;
    return slot + 1;
}

VC_EXPORT int32_t vfClose(int32_t handle) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    release(in);
    // Once g_open reaches 0, the next vfOpen clears the slots and reads the registry again.
    g_slots[handle - 1] = nullptr;
    --g_open;
    return kOk;
}

VC_EXPORT int32_t vfP2Tic(int32_t handle, lce::VfPhonInput* input, lce::TtsMrkList* list) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (!input || !list) return kRefused;
    // Only the low 16 bits count, read as signed: 0x10005 gives 5, while 0xFFFF gives -1, which
    // the first < 1 test rejects.
    const int16_t first = int16_t(input->first & 0xFFFF), last = int16_t(input->last & 0xFFFF);
    if (last < first) {
        std::fprintf(stderr, "deserialisation failed\n");
        return kRefused;
    }
    // Room for the unit, the blank after it and the terminator.
    const char* from[] = {input->markerCounts, input->phonemes, input->graphemes,
                          input->partOfSpeech, input->morphology, input->intonation};
    if (first < 1 || last > kCols - 2) return kRefused;
    for (const char* c : from)
        if (!c) return kRefused;

    // Pairs by index with from[], so markerCounts goes to m, phonemes to pm, and so on.
    char* to[] = {in->m, in->pm, in->g, in->pos, in->morph, in->inton};
    const size_t n = size_t(last - first + 1);
    // Each column is zeroed in full, then the unit is copied so that position p lands at index
    // p-1. With first=3 and last=7, five bytes fill indices 2 through 6.
    for (size_t c = 0; c < std::size(to); ++c) {
        std::memset(to[c], 0, kCols);
        std::memcpy(to[c] + first - 1, from[c], n);
    }
    std::memset(in->durations, 0, sizeof in->durations);
    in->first = first;
    in->last = last;
    // Lets vfGenPcm start generating the new unit.
    in->unitState = 2;
    in->finished = false;
    in->list = list;
    if (!prepare(in)) {
        // Nothing of the unit before it is spoken for this one.
        in->finished = true;
        return kRefused;
    }

    // Each adjacent pair of byte 0x11 followed by '/' becomes two blanks. This happens before
    // durations are counted, so both blanks then receive a duration.
    for (int32_t p = in->first; p < in->last; ++p)
        if (in->pm[p - 1] == 0x11 && in->pm[p] == '/') in->pm[p - 1] = in->pm[p] = ' ';
    in->total = 0;
    // The loop includes last, and only '-' positions get no duration.
    for (int32_t p = in->first; p <= in->last; ++p)
        if (in->pm[p - 1] != '-') {
            in->durations[p - 1] = kDuration;
            in->total += kDuration;
        }
    // The list points into this instance's buffers, which stay valid until the next vfP2Tic or
    // vfClose.
    list->phonemes = in->pm;
    list->markerCounts = in->m;
    list->durations = in->durations;
    list->first = in->first;
    list->last = in->last;
    list->capacity = kCols;
    list->total = int32_t(in->total);
    return kOk;
}

VC_EXPORT int32_t vfGenPcm(int32_t handle, int16_t* buffer, int32_t samples, int32_t* written) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    // The failure is also stored in written when only the buffer is missing.
    if (!written || !buffer) {
        if (written) *written = kGenFailed;
        return kGenFailed;
    }
    *written = 0;
    // A unit whose samples could not all be made fails once what was made
    // has gone out: never silence reported as speech.
    if (in->finished && in->session && in->session->failed && in->unitState != 0) {
        // Clearing the flag makes the deferred failure come back once only.
        in->session->failed = false;
        return kGenFailed;
    }
    // With no unit, a finished unit or no room, the call succeeds with 0 samples.
    if (in->unitState == 0 || in->finished || samples <= 0) return kOk;
    int32_t bytes = 0;
    // Samples are 16-bit, so the request is capped at 2^24 samples and doubled to bytes. A result
    // of 1998 bytes reports 999 samples.
    const int32_t rc = VfSessionGenerate(in->session, buffer, std::min(samples, int32_t(1) << 24) * 2, &bytes, in->list);
    *written = std::max(bytes, 0) / 2;
    // An error or an empty result ends the unit.
    if (rc < 0 || *written == 0) in->finished = true;
    // Called after every generate call; lastWord carries the position across calls.
    VfStampWordLengths(in->list, &in->lastWord);
    if (in->session->failed) {
        const std::string& why = in->session->pipeline->search->failure;
        std::fprintf(stderr, "%s: the samples of a unit cannot be made%s%s\n", lang().module, why.empty() ? "" : ": ",
                     why.c_str());
        in->finished = true;
        // When some samples did come out, the call succeeds now, and the check above reports the
        // failure on the next call.
        if (*written == 0) {
            in->session->failed = false;
            return kGenFailed;
        }
    }
    return kOk;
}

VC_EXPORT int32_t vfGetCaps(int32_t code, void* record) {
    if (!record) return kOutOfRange;
    // Only the low 16 bits of the code are tested.
    switch (code & 0xFFFF) {
    case 1:
        return kOk;
    case 2: {
        // The same 11 the registration writes as "Frequency".
        const int16_t rate = 11;
        std::memcpy(record, &rate, sizeof rate);
        return kOk;
    }
    case 97:
    case 98:
    case 99: {
        auto* r = static_cast<VoiceModeRequest*>(record);
        Instance* in = r->handle ? instanceOf(*r->handle) : nullptr;
        if (!in) return kBadHandle;
        if (!r->value) return kOutOfRange;
        const int32_t v = *r->value;
        if ((code & 0xFFFF) == 97) {
            // A value of -1 reads the flag, 0 or 1 sets it, and any other value is ignored.
            if (v == -1) *r->value = in->flag97;
            else if (v == 0 || v == 1) in->flag97 = v;
        } else if ((code & 0xFFFF) == 98) {
            // A value of -1 reads the mode, with mode 0 reported as -1. Values 0 through 7 set the
            // mode and also clear flag97.
            if (v == -1) {
                *r->value = in->voiceMode == 0 ? -1 : in->voiceMode;
                return kOk;
            }
            if (v >= 0 && v <= 7) {
                in->voiceMode = v;
                in->flag97 = 0;
            }
        } else {
            // Any nonzero value stores 1.
            in->articulation = v != 0 ? 1 : 0;
        }
        // Codes 97 through 99 end here with kRefused, except a mode read, which returns kOk above.
        return kRefused;
    }
    default:
        return kRefused;
    }
}

VC_EXPORT int32_t vfGetSil(int32_t handle, int32_t* silence) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    // Each getter skips any null output pointer.
    if (silence) *silence = in->silence;
    return kOk;
}

VC_EXPORT int32_t vfGetSpkr(int32_t handle, int32_t* speaker, int32_t* speed, int32_t* pitch) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (speaker) *speaker = in->speaker;
    if (speed) *speed = in->speed;
    if (pitch) *pitch = in->pitch;
    return kOk;
}

VC_EXPORT int32_t vfGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* name, int32_t size) {
    static const char kName[] = "vf60";
    if (major) *major = 2;
    if (minor) *minor = 0;
    if (build) *build = 20000;
    // The terminator is copied only when size is at least 5.
    if (name && size > 0) std::memcpy(name, kName, std::min(sizeof kName, size_t(size)));
    return 20000;
}

VC_EXPORT int32_t vfGetVol(int32_t handle, int32_t* volume) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (volume) *volume = in->volume;
    return kOk;
}

// Accepts and ignores both arguments.
VC_EXPORT int32_t vfSetSegDb(int32_t, int32_t) { return kOk; }

VC_EXPORT int32_t vfSetSil(int32_t handle, int32_t silence) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    // Silence must be 0 through 9. The session gets it before it is stored.
    if (silence < 0 || silence > 9) return kOutOfRange;
    VfSessionSetSilence(in->session, silence);
    in->silence = int16_t(silence);
    return kOk;
}

VC_EXPORT int32_t vfSetSpkr(int32_t handle, int32_t speaker) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (speaker < 1 || speaker > 9) return kOutOfRange;
    in->speaker = int16_t(speaker);
    // A new speaker resets speed and pitch to 5 and marks the change for the next synthesis build.
    in->speed = in->pitch = 5;
    in->speakerChanged = true;
    return kOk;
}

VC_EXPORT int32_t vfSetSynthRange(int32_t handle, int32_t, int32_t) {
    // A valid handle is always refused.
    return instanceOf(handle) ? kRefused : kBadHandle;
}

VC_EXPORT int32_t vfSetVol(int32_t handle, int32_t volume) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (volume < 0 || volume > 9) return kOutOfRange;
    VfSessionSetVolume(in->session, volume);
    in->volume = int16_t(volume);
    return kOk;
}

VC_EXPORT int32_t vfTuneSpkr(int32_t handle, int32_t speed, int32_t pitch) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    // Out-of-range values are ignored one by one and the call still succeeds. Only a speed change
    // marks the speaker as changed.
    if (speed >= 1 && speed <= 9) {
        in->speed = int16_t(speed);
        in->speakerChanged = true;
    }
    if (pitch >= 1 && pitch <= 9) in->pitch = int16_t(pitch);
    return kOk;
}

// --- registration ------------------------------------------------------------

namespace {

constexpr size_t kRegKeys = 3;

// One value under the voice key, seven under MiscInfo and one under the data key.
struct Registration {
    RegValueEntry voice[1], info[7], data[1];
    RegKeyEntry keys[kRegKeys];
};

// snprintf truncates to N-1 bytes and always terminates.
template <size_t N>
void put(char (&to)[N], const std::string& s) {
    std::snprintf(to, N, "%s", s.c_str());
}

const RegKeyEntry* registration() {
    // Built once from the voice row. It is static, so the returned pointers stay valid after the
    // call.
    static Registration r = [] {
        Registration x{};
        const VfLanguage& l = lang();
        put(x.voice[0].name, l.voice);
        put(x.voice[0].data, l.classId);
        const char* info[7][2] = {{"Age", "Adult"},   {"Data File", "None"}, {"Name", "<CurFile>"},
                                  {"Voice Type", "Female"}, {"Frequency", "11"}, {"Voice", l.voice},
                                  {"Version", "V1.00"}};
        for (int i = 0; i < 7; ++i) {
            put(x.info[i].name, info[i][0]);
            put(x.info[i].data, info[i][1]);
        }
        put(x.data[0].name, l.voice);
        put(x.data[0].data, "<CurDir>");
        // The voice key maps the voice name to the class id.
        x.keys[0] = {plat::kRegLocalMachine, {}, 1, x.voice};
        put(x.keys[0].keyPath, keyPath("Voice"));
        x.keys[1] = {plat::kRegClassesRoot, {}, 7, x.info};
        put(x.keys[1].keyPath, std::string("CLSID\\") + l.classId + "\\MiscInfo");
        // The data key holds the value readDirectories later looks up by the voice name.
        x.keys[2] = {plat::kRegLocalMachine, {}, 1, x.data};
        put(x.keys[2].keyPath, keyPath("Data"));
        return x;
    }();
    return r.keys;
}

}  // namespace

VC_SELFREG_EXPORTS(registration(), kRegKeys)

VC_VF_EXPORTS_MATCH_THEIR_SLOTS();

// Builds one export entry: its ordinal, its name and its address.
#define VF_ORD(n, fn) {n, #fn, reinterpret_cast<void*>(&fn)}
// Ordinals 1 through 15 are the vf calls in name order; 97 and 98 register and unregister.
VC_MODULE_EXPORTS(VF_ORD(1, vfClose), VF_ORD(2, vfGenPcm), VF_ORD(3, vfGetCaps), VF_ORD(4, vfGetSil),
                  VF_ORD(5, vfGetSpkr), VF_ORD(6, vfGetVersion), VF_ORD(7, vfGetVol), VF_ORD(8, vfOpen),
                  VF_ORD(9, vfP2Tic), VF_ORD(10, vfSetSegDb), VF_ORD(11, vfSetSil), VF_ORD(12, vfSetSpkr),
                  VF_ORD(13, vfSetSynthRange), VF_ORD(14, vfSetVol), VF_ORD(15, vfTuneSpkr),
                  VF_ORD(97, DllRegisterServer), VF_ORD(98, DllUnregisterServer))
