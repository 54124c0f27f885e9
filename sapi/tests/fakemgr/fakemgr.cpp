// A manager library for tests: the engine module's 47 imports with their
// ordinals, scripted engines and voices, a log of every call and failures on
// request. Its moveable memory is its own copy of the platform table.
#include "fakemgr.h"
#include "fakesynth.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/global_memory.h"
#include "platform/module.h"
#include "platform/window.h"
#include "sapi/mgrimport.h"

#ifndef FAKEMGR_DROP_ORDINAL
// At 0, FAKEMGR_ORD leaves every ordinal as it is (0 would map to 0 either way); defining it to an
// import's ordinal lists that import under 0 instead.
#define FAKEMGR_DROP_ORDINAL 0
#endif

namespace {

// A scripted voice; gender and age go unchanged into the TtsVoiceEntry rows that fillVoices
// writes.
struct Voice {
    std::string name;
    int32_t gender, age;
};
// A scripted engine: language fills the language fields, shortCode the version fields of the
// system and engine info.
struct Engine {
    std::string language, shortCode;
    std::vector<Voice> voices;
};

// Guards all the state below. std::mutex is not recursive, so fillCurrentVoice releases it before
// calling fillVoices, and TtsGetCurrentEngineInfo takes it only after fillCurrentVoice has
// returned.
std::mutex g_lock;
// Declared ahead so g_engines can be built from it when the library loads; FakeMgrReset rebuilds
// the same scene.
std::vector<Engine> standardScene();
std::vector<Engine> g_engines = standardScene();
// One line per import call, the export name then each argument after a space, each line ended by a
// newline; read through FakeMgrLog.
std::string g_log;
// Export name to the nonzero code that call answers for it instead of 0; kept by FakeMgrFail.
std::map<std::string, int32_t> g_failures;
// -1 means report the true count; another value replaces only the reported count, while rows are
// still filled from the real scene.
int32_t g_reportEngines = -1, g_reportVoices = -1;
// TtsInitialize hands out 6001, 6002 and so on; g_open holds the handles not yet passed to
// TtsUninitialize.
int32_t g_nextInstance = 6001;
std::vector<int32_t> g_open;
std::vector<int32_t> g_refusedFreqs;
// TtsLoadUsrDict hands out dictionary handles from 8001 upward.
int32_t g_nextDict = 8001;

// Three engines with 5, 2 and 2 voices, the first and third sharing a language; engine and voice
// numbers everywhere are 1-based positions in these lists.
std::vector<Engine> standardScene() {
    return {
        {"American English", "ENU", {{"Anna", 1, 16}, {"Bert", 2, 16}, {"Cleo", 1, 32}, {"Kid", 8, 4}, {"Baby", 4, 1}}},
        {"German", "GED", {{"Greta", 1, 16}, {"Hans", 2, 32}}},
        {"American English", "ENV", {{"Dora", 1, 8}, {"Neo", 16, 2}}},
    };
}

std::string arg(int32_t v) { return std::to_string(v); }
std::string arg(int16_t v) { return std::to_string(v); }
// Chosen over the pointer overload for char pointers, so C strings log quoted while any pointer
// cast to void* logs only as ptr or null.
std::string arg(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
std::string arg(const void* p) { return p ? "ptr" : "null"; }

template <class... A>
int32_t call(const char* name, A... args) {
    std::string line = name;
    ((line += " " + arg(args)), ...);
    std::lock_guard<std::mutex> g(g_lock);
    g_log += line + "\n";
    auto it = g_failures.find(name);
    return it == g_failures.end() ? 0 : it->second;
}

template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    // snprintf truncates to N-1 characters and always terminates, e.g. a 10-character string put
    // into char[8] keeps its first 7.
    std::snprintf(dst, N, "%s", s.c_str());
}

void fillSysInfo(TtsSysInfo* info) {
    // The whole structure is zeroed first, so rows past the engine count read as empty.
    std::memset(info, 0, sizeof *info);
    put(info->product, "Fake speech manager");
    put(info->version, "1.00");
    info->maxInstances = 256;
    std::lock_guard<std::mutex> g(g_lock);
    // Counts instances open before this call; TtsInitialize fills the info before adding its own
    // instance, so the first call reports 0.
    info->instanceCount = static_cast<int32_t>(g_open.size());
    int32_t count = static_cast<int32_t>(g_engines.size());
    info->engineCount = g_reportEngines >= 0 ? g_reportEngines : count;
    // Rows are numbered from 1 with module paths fake1.so, fake2.so and so on, and stop at
    // TTS_SYSINFO_ENGINE_ROWS even when the scene has more engines.
    for (int32_t k = 0; k < count && k < TTS_SYSINFO_ENGINE_ROWS; ++k) {
        info->engines[k].index = k + 1;
        put(info->engines[k].modulePath, "fake" + std::to_string(k + 1) + ".so");
        put(info->engines[k].language, g_engines[k].language);
        put(info->engines[k].version, g_engines[k].shortCode);
    }
}

const Engine* engineAt(int32_t index) {
    // 1-based; 0, negatives and numbers past the end give null. Every caller holds g_lock.
    return index >= 1 && index <= static_cast<int32_t>(g_engines.size()) ? &g_engines[index - 1] : nullptr;
}

int32_t fillVoices(int32_t engine, TtsVoiceInfo* info) {
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    // An unknown engine answers -28 before info is written, so info keeps its old contents.
    if (!e) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->language, e->language);
    int32_t count = static_cast<int32_t>(e->voices.size());
    // With FakeMgrReportCounts(-1, 7), engine 2 reads a count of 7 while only its two real voices
    // are filled; the rest stay zeroed.
    info->count = g_reportVoices >= 0 ? g_reportVoices : count;
    for (int32_t i = 0; i < count && i < TTS_VOICES_PER_ENGINE; ++i) {
        TtsVoiceEntry& v = info->voices[i];
        v.number = i + 1;
        v.gender = e->voices[i].gender;
        v.age = e->voices[i].age;
        put(v.name, e->voices[i].name);
    }
    return 0;
}

// The instances' engine and voice (1-based), set by FakeMgrSetCurrent.
int32_t g_currentEngine = 1, g_currentVoice = 1;

int32_t currentEngine() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_currentEngine;
}

// Copies the current numbers under the lock, then releases it for fillVoices, which locks again.
// Voice 1 is index 0. If the reported count exceeds the real list, a voice past the list reads as
// a zeroed entry rather than failing.
int32_t fillCurrentVoice(TtsVoiceEntry* voice) {
    TtsVoiceInfo info;
    int32_t engine, index;
    {
        std::lock_guard<std::mutex> g(g_lock);
        engine = g_currentEngine;
        index = g_currentVoice - 1;
    }
    // -40 covers an unknown engine as well as a voice outside the reported count or the array's
    // rows.
    if (fillVoices(engine, &info) != 0 || index < 0 || index >= info.count || index >= TTS_VOICES_PER_ENGINE)
        return -40;
    *voice = info.voices[index];
    return 0;
}

// One user dictionary behind every handle, the voice mode and three text
// contexts of every engine.
std::vector<std::pair<std::string, std::string>> g_dictionary;
// Restored by FakeMgrReset and replaced whole by TtsSetVoiceMode.
constexpr TtsVoiceMode kDefaultVoiceMode = {1, 0, 0, 1, -1, 0};
TtsVoiceMode g_voiceMode = kDefaultVoiceMode;

// The speech-mode values of every instance: volume, speaker, speed, pitch,
// silence, read mode.
constexpr int32_t kSpeechDefaults[6] = {8, 1, 5, 5, 2, 2};
// Inclusive bounds per field: speed 1 to 9 is stored, 0 or 10 ignored; read mode accepts 0 to 3.
constexpr int32_t kSpeechLow[6] = {0, 1, 1, 1, 0, 0};
constexpr int32_t kSpeechHigh[6] = {9, 9, 9, 9, 9, 3};
int32_t g_speech[6] = {8, 1, 5, 5, 2, 2};

// A value outside its range is not stored (the call still answers 0).
int32_t setSpeech(int32_t reset, const int32_t (&v)[6]) {
    std::lock_guard<std::mutex> g(g_lock);
    // With reset set, the defaults come back first, so an out-of-range field then reads as its
    // default rather than the earlier value, e.g. reset 1 with volume 12 leaves volume 8.
    if (reset) std::copy(std::begin(kSpeechDefaults), std::end(kSpeechDefaults), g_speech);
    for (int i = 0; i < 6; ++i)
        if (v[i] >= kSpeechLow[i] && v[i] <= kSpeechHigh[i]) g_speech[i] = v[i];
    return 0;
}

// The fake's phonetic alphabet: an HTP character and its IPA code point;
// other printable ASCII stands for itself in both.
constexpr struct {
    char htp;
    char16_t ipa;
} kIpaTable[] = {{'@', 0x0259}, {'E', 0x025B}, {'I', 0x026A}, {'O', 0x0254}, {'U', 0x028A}, {'A', 0x0251},
                 {'S', 0x0283}, {'Z', 0x0292}, {'T', 0x03B8}, {'D', 0x00F0}, {'N', 0x014B}, {'\'', 0x02C8}};

char16_t htpToIpa(char c) {
    for (const auto& e : kIpaTable)
        if (e.htp == c) return e.ipa;
    // Anything not in the table is widened as an unsigned byte, so a byte above 0x7F keeps its
    // numeric value as the code point.
    return static_cast<char16_t>(static_cast<unsigned char>(c));
}

// 0 for a code point the alphabet lacks.
char ipaToHtp(char16_t u) {
    for (const auto& e : kIpaTable)
        if (e.ipa == u) return e.htp;
    // Space, control characters and anything outside ASCII give 0, which the -666 conversion
    // treats as failure.
    return u > 0x20 && u < 0x7F ? static_cast<char>(u) : 0;
}

// A word's phonemes: vowels as the fake's vowel symbols, letters and digits
// as they are, the rest dropped.
std::string phonemesOf(const std::string& word) {
    // E.g. "Hi-5!" gives "hI5": the vowel becomes upper case, h and 5 stay as lower case, and -
    // and ! are dropped.
    std::string out;
    for (char c : word) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::strchr("aeiou", std::tolower(u))) out += static_cast<char>(std::toupper(u));
        else if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    }
    return out;
}

// One unit per word: ("word";Pm(H&T+)(#phonemes)), the word quoted.
std::string transcribe(const std::string& text) {
    // Splits on whitespace; a word that begins with an escape character (0x1B) or has no phonemes
    // yields no unit. E.g. say "hi" gives ("say";Pm(H&T+)(#sAy))("\"hi\"";Pm(H&T+)(#hI)), quotes
    // in the word escaped with a backslash.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string word = text.substr(at, end - at);
        at = end;
        if (word.empty() || word[0] == 0x1B) continue;
        std::string phonemes = phonemesOf(word);
        if (phonemes.empty()) continue;
        std::string quoted;
        for (char c : word) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        out += "(\"" + quoted + "\";Pm(H&T+)(#" + phonemes + "))";
    }
    return out;
}

// The mode picks one of four conversions; each checks its pointers and lengths first and answers
// -39 on a bad one, and any other mode answers 0 without touching the request.
int32_t convert(TtsConvRequest* q, int32_t mode) {
    switch (mode) {
    case -888: {
        // UTF-16 to Windows-1252, up to the length or a 0.
        const auto* text = static_cast<const char16_t*>(q->field[0].ptr);
        auto* out = static_cast<char*>(q->field[2].ptr);
        const int32_t length = q->field[1].value;
        if (!text || !out || length < 0 || length > 32767) return -39;
        int32_t n = 0;
        while (n < length && text[n]) ++n;
        // The output is given n bytes, one per code unit, then a terminator at out[bytes], so it
        // needs room for n+1 bytes.
        int32_t bytes = n ? plat::WideCharToMultiByte(1252, 0, text, n, out, n, nullptr, nullptr) : 0;
        out[bytes] = '\0';
        q->field[3].value = bytes;
        if (auto* list = static_cast<TtsSegList*>(q->field[4].ptr)) {
            TtsSegNode* first = list->first;
            TtsSegNode* second = first ? first->next : nullptr;
            // The list is rewritten only when it has at least two nodes: the first becomes {0, 1}
            // still linked to the second, and the second starts at the converted byte count with
            // width 3.
            if (second) {
                *first = {0, 1, second};
                second->position = bytes;
                second->width = 3;
                list->count = 2;
                // End becomes the node after the third, so it is null unless the list has at least
                // four nodes.
                list->end = second->next ? second->next->next : nullptr;
            }
        }
        return 0;
    }
    case -999: {
        // Field 2 is the source, read up to field 3 bytes or a 0; field 1 is the output capacity
        // in code units on entry and the count written on return.
        auto* out = static_cast<char16_t*>(q->field[0].ptr);
        const auto* text = static_cast<const char*>(q->field[2].ptr);
        const int32_t capacity = q->field[1].value;
        if (!out || !text || capacity <= 0 || capacity > 32767) return -39;
        // A negative field 3 is clamped to 0, so nothing is read and the output is just a
        // terminator.
        const int32_t length = static_cast<int32_t>(strnlen(text, static_cast<size_t>(std::max(q->field[3].value, 0))));
        // One unit is kept for the terminator, e.g. capacity 4, field 3 of 10 and text "hello"
        // writes "hel" and reports 3.
        const int32_t n = std::min(length, capacity - 1);
        const int32_t units = n ? plat::MultiByteToWideChar(1252, 0, text, n, out, n) : 0;
        out[units] = 0;
        q->field[1].value = units;
        return 0;
    }
    case -666: {
        // Reads up to field 5 code units or a 0 and writes field 6 characters with no terminator;
        // the first unmapped code point answers -39 with field 6 left as it was.
        const auto* ipa = static_cast<const char16_t*>(q->field[0].ptr);
        auto* htp = static_cast<char*>(q->field[1].ptr);
        const int32_t count = q->field[5].value;
        if (!ipa || !htp || count < 0 || count > 2048) return -39;
        int32_t n = 0;
        for (int32_t i = 0; i < count && ipa[i]; ++i) {
            char c = ipaToHtp(ipa[i]);
            if (!c) return -39;
            htp[n++] = c;
        }
        q->field[6].value = n;
        return 0;
    }
    case -777: {
        // Converts exactly field 6 characters, a 0 among them included, adds no terminator, and
        // stores the same length in field 5.
        auto* ipa = static_cast<char16_t*>(q->field[0].ptr);
        const auto* htp = static_cast<const char*>(q->field[1].ptr);
        const int32_t length = q->field[6].value;
        if (!ipa || !htp || length < 0 || length > 2048) return -39;
        for (int32_t i = 0; i < length; ++i) ipa[i] = htpToIpa(htp[i]);
        q->field[5].value = length;
        return 0;
    }
    default: return 0;
    }
}

// Dictionaries loaded through TtsLoadUsrDict each keep their own entries,
// and a word that is there already answers -37. Any other handle reaches
// the shared store, where adding a word that is there, or deleting one that
// is not, changes nothing and answers 0.
std::map<int32_t, std::vector<std::pair<std::string, std::string>>> g_loaded;

// An unknown handle, including one already unloaded, falls through to the shared store. The caller
// holds g_lock.
std::vector<std::pair<std::string, std::string>>& storeOf(int32_t dict) {
    auto it = g_loaded.find(dict);
    return it == g_loaded.end() ? g_dictionary : it->second;
}

int32_t addEntry(int32_t dict, const char* word, const char* trans) {
    std::lock_guard<std::mutex> g(g_lock);
    // A null word answers 0 and stores nothing; a null translation is stored as empty.
    if (!word) return 0;
    if (g_loaded.count(dict)) {
        // The 40 and 1024 limits match the 41- and 1025-byte buffers getEntry fills; the shared
        // store has no limit.
        if (std::strlen(word) > 40 || (trans && std::strlen(trans) > 1024)) return -35;
        for (const auto& e : g_loaded[dict])
            if (e.first == word) return -37;
        g_loaded[dict].emplace_back(word, trans ? trans : "");
        return 0;
    }
    for (const auto& e : g_dictionary)
        if (e.first == word) return 0;
    g_dictionary.emplace_back(word, trans ? trans : "");
    return 0;
}

// The entry's place: by word for index -1; -1 when none.
int32_t entryAt(const std::vector<std::pair<std::string, std::string>>& store, int32_t index, const char* word) {
    // Any index other than -1 is a position and the word is ignored, e.g. index 2 in a three-entry
    // store gives the third entry whatever the word, while -2 or 3 give -1.
    if (index != -1) return index >= 0 && index < static_cast<int32_t>(store.size()) ? index : -1;
    for (size_t i = 0; word && i < store.size(); ++i)
        if (store[i].first == word) return static_cast<int32_t>(i);
    return -1;
}

// Word and trans must hold 41 and 1025 bytes, and longer stored text is cut to fit. With index -1
// the word buffer is both the key and the output. Null buffers answer -40, as a missing entry
// does.
int32_t getEntry(int32_t dict, int32_t index, char* word, char* trans) {
    std::lock_guard<std::mutex> g(g_lock);
    auto& store = storeOf(dict);
    const int32_t at = entryAt(store, index, word);
    if (at < 0 || !word || !trans) return -40;
    std::snprintf(word, 41, "%s", store[static_cast<size_t>(at)].first.c_str());
    std::snprintf(trans, 1025, "%s", store[static_cast<size_t>(at)].second.c_str());
    return 0;
}

int32_t deleteEntry(int32_t dict, int32_t index, const char* word) {
    std::lock_guard<std::mutex> g(g_lock);
    auto& store = storeOf(dict);
    const int32_t at = entryAt(store, index, word);
    if (at >= 0) store.erase(store.begin() + at);
    else if (g_loaded.count(dict)) return -40;
    return 0;
}

// Every engine gets the same three contexts numbered 1 to 3; an unknown engine or null info
// answers -28.
int32_t fillContexts(int32_t engine, TtsCtxModeInfo* info) {
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    if (!e || !info) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->language, e->language);
    const char* names[] = {"spell", "text", "email"};
    info->count = 3;
    for (int32_t i = 0; i < 3; ++i) {
        info->contexts[i].number = i + 1;
        put(info->contexts[i].text2, names[i]);
    }
    return 0;
}

}  // namespace

extern "C" {

// ---- the imports --------------------------------------------------------

int32_t TtsAddUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans) {
    // A scripted failure is returned before the dictionary is touched, as in the other imports
    // that write rc != 0 ? rc : ...
    int32_t rc = call("TtsAddUsrDictEntry", inst, dict, word, trans);
    return rc != 0 ? rc : addEntry(dict, word, trans);
}
int32_t TtsAppendText(int32_t inst, const void* text, int32_t bytes) {
    int32_t rc = call("TtsAppendText", inst, text, bytes);
    return rc != 0 ? rc : fakesynth::appendText(text, bytes);
}
int32_t TtsDeleteUsrDictEntry(int32_t inst, int32_t dict, int32_t index, const char* word) {
    int32_t rc = call("TtsDeleteUsrDictEntry", inst, dict, index, word);
    return rc != 0 ? rc : deleteEntry(dict, index, word);
}
int32_t TtsEnableUsrDict(int32_t inst, int32_t dict, int32_t enable) {
    // Logging only; no dictionary state changes.
    return call("TtsEnableUsrDict", inst, dict, enable);
}
int32_t TtsGenUsrDict(int32_t inst, const char* source, int32_t flag, const char* target) {
    int32_t rc = call("TtsGenUsrDict", inst, source, flag, target);
    if (rc != 0) return rc;
    // Null paths or a flag other than 0 or 1 answer -39, and a file that cannot be opened answers
    // -34.
    if (!source || !target || (flag != 0 && flag != 1)) return -39;
    // The compiled file holds the source it came from.
    FILE* in = std::fopen(source, "rb");
    if (!in) return -34;
    std::string text;
    char chunk[512];
    // Reads in 512-byte chunks until fread returns 0; the target then gets the bytes unchanged,
    // whichever flag was given.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    std::fclose(in);
    FILE* out = std::fopen(target, "wb");
    if (!out) return -34;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
}
int32_t TtsGenNextPcmBuf(int32_t inst, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                         int32_t* textFlag) {
    int32_t rc = call("TtsGenNextPcmBuf", inst, capacity, pcm, format, static_cast<void*>(bytes),
                      static_cast<void*>(textFlag));
    return rc != 0 ? rc : fakesynth::genNextPcmBuf(capacity, pcm, bytes, textFlag);
}
int32_t TtsGenPcmBuf(int32_t inst, const void* text, int32_t length, int32_t format, int32_t textMode,
                     int32_t capacity, void* pcm, int32_t* bytes, int32_t* textOffset) {
    int32_t rc = call("TtsGenPcmBuf", inst, text, length, format, textMode, capacity, pcm,
                      static_cast<void*>(bytes), static_cast<void*>(textOffset));
    // Written before the failure check, so textOffset reads 77 even when a failure is scripted.
    if (textOffset) *textOffset = 77;  // the wrapper must keep this to itself
    return rc != 0 ? rc : fakesynth::genPcmBuf(text, length, capacity, pcm, bytes);
}
int32_t TtsGenPcmFile(int32_t inst, const char* text, int32_t length, const char* path, int32_t opt1,
                      int32_t opt2, int32_t opt3, int32_t* outValue) {
    int32_t rc = call("TtsGenPcmFile", inst, text, length, path, opt1, opt2, opt3, static_cast<void*>(outValue));
    // Set to 1 whatever rc is; no file is written.
    if (outValue) *outValue = 1;
    return rc;
}
int32_t TtsGetCtxModeInfoEx(int32_t inst, int32_t engine, TtsCtxModeInfo* info) {
    int32_t rc = call("TtsGetCtxModeInfoEx", inst, engine, static_cast<void*>(info));
    return rc != 0 ? rc : fillContexts(engine, info);
}
int32_t TtsGetEngineInfo(int32_t inst, int32_t engine, TtsEngineInfo* info) {
    return call("TtsGetEngineInfo", inst, engine, static_cast<void*>(info));
}
int32_t TtsGetFreq(int32_t inst, int32_t* freq) { return call("TtsGetFreq", inst, static_cast<void*>(freq)); }
int32_t TtsGetIdentity(char (*identity)[40]) { return call("TtsGetIdentity", static_cast<void*>(identity)); }
int32_t TtsGetSpeechMode(int32_t inst, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                         int32_t* silence, int32_t* readMode) {
    int32_t rc = call("TtsGetSpeechMode", inst, static_cast<void*>(volume), static_cast<void*>(speaker),
                      static_cast<void*>(speed), static_cast<void*>(pitch), static_cast<void*>(silence),
                      static_cast<void*>(readMode));
    if (rc != 0) return rc;
    // Null outputs are skipped, so a caller may ask for any subset of the six values.
    int32_t* out[6] = {volume, speaker, speed, pitch, silence, readMode};
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < 6; ++i)
        if (out[i]) *out[i] = g_speech[i];
    return 0;
}
int32_t TtsGetUsrDictEntry(int32_t inst, int32_t dict, int32_t index, char* word, char* trans) {
    int32_t rc = call("TtsGetUsrDictEntry", inst, dict, index, static_cast<void*>(word), static_cast<void*>(trans));
    return rc != 0 ? rc : getEntry(dict, index, word, trans);
}
int32_t TtsGetUsrDictInfo(int32_t inst, int32_t dict, TtsUsrDictInfo* info) {
    return call("TtsGetUsrDictInfo", inst, dict, static_cast<void*>(info));
}
int32_t TtsGetVoiceInfo(int32_t inst, TtsVoiceInfo* info) {
    int32_t rc = call("TtsGetVoiceInfo", inst, static_cast<void*>(info));
    // Uses the engine set by FakeMgrSetCurrent; TtsSelectEngine and TtsSelectVoice only log.
    return rc != 0 ? rc : fillVoices(currentEngine(), info);
}
int32_t TtsInitialize(int32_t* inst, int32_t client, TtsSysInfo* info) {
    int32_t rc = call("TtsInitialize", static_cast<void*>(inst), client, static_cast<void*>(info));
    // A scripted code wins; otherwise a null inst or info answers -39 and no instance is opened.
    if (rc != 0 || !inst || !info) return rc ? rc : -39;
    fillSysInfo(info);
    std::lock_guard<std::mutex> g(g_lock);
    *inst = g_nextInstance++;
    g_open.push_back(*inst);
    return 0;
}
int32_t TtsLoadUsrDict(int32_t inst, int32_t* dict, const char* path) {
    int32_t rc = call("TtsLoadUsrDict", inst, static_cast<void*>(dict), path);
    // The file at path is not read; the new handle starts empty and keeps its own entries and
    // limits from then on.
    if (rc != 0 || !dict || !path) return rc ? rc : -39;
    std::lock_guard<std::mutex> g(g_lock);
    *dict = g_nextDict++;
    // operator[] creates the empty list whose presence marks the handle as loaded.
    g_loaded[*dict];
    return 0;
}
int32_t TtsPauseSpeech(int32_t inst, int32_t flag) { return call("TtsPauseSpeech", inst, flag); }
int32_t TtsResumeSpeech(int32_t inst, int32_t flag) { return call("TtsResumeSpeech", inst, flag); }
int32_t TtsSaveUsrDict(int32_t inst, int32_t dict, const char* path) {
    return call("TtsSaveUsrDict", inst, dict, path);
}
int32_t TtsSelectCtxModeEx(int32_t inst, int32_t context) { return call("TtsSelectCtxModeEx", inst, context); }
int32_t TtsSelectEngine(int32_t inst, int32_t engine, int32_t flag) {
    return call("TtsSelectEngine", inst, engine, flag);
}
int32_t TtsSelectVoice(int32_t inst, int32_t voice) { return call("TtsSelectVoice", inst, voice); }
int32_t TtsSetFreq(int32_t inst, int32_t freq) {
    int32_t rc = call("TtsSetFreq", inst, freq);
    std::lock_guard<std::mutex> g(g_lock);
    // Checked after logging and regardless of rc, so a refused frequency answers -13 even when
    // another code is scripted, e.g. after FakeMgrRefuseFreq(22050) any TtsSetFreq with 22050.
    for (int32_t refused : g_refusedFreqs)
        if (refused == freq) return -13;
    return rc;
}
int32_t TtsSetSpeechMode(int32_t inst, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                         int32_t pitch, int32_t silence, int32_t readMode) {
    int32_t rc = call("TtsSetSpeechMode", inst, reset, volume, speaker, speed, pitch, silence, readMode);
    return rc != 0 ? rc : setSpeech(reset, {volume, speaker, speed, pitch, silence, readMode});
}
int32_t TtsSetSystemMode(int32_t inst, int32_t flags) { return call("TtsSetSystemMode", inst, flags); }
int32_t TtsSpeakText(int32_t inst, int32_t device, const void* text, int32_t length, int32_t textMode,
                     void* extra) {
    return call("TtsSpeakText", inst, device, text, length, textMode, extra);
}
int32_t TtsStopSpeech(int32_t inst, int32_t flag) {
    int32_t rc = call("TtsStopSpeech", inst, flag);
    // The synthesizer stops only when no failure is scripted.
    if (rc == 0) fakesynth::stop();
    return rc;
}
int32_t TtsUninitialize(int32_t inst) {
    int32_t rc = call("TtsUninitialize", inst);
    // The handle is removed even when a failure is scripted, and that code is returned; an unknown
    // or already closed handle answers the scripted code or -12.
    std::lock_guard<std::mutex> g(g_lock);
    for (auto it = g_open.begin(); it != g_open.end(); ++it)
        if (*it == inst) return g_open.erase(it), rc;
    return rc ? rc : -12;
}
// Logging only, so loaded dictionaries keep their entries.
int32_t TtsUnloadAllUsrDict(int32_t inst) { return call("TtsUnloadAllUsrDict", inst); }
int32_t TtsUnloadUsrDict(int32_t inst, int32_t dict) {
    int32_t rc = call("TtsUnloadUsrDict", inst, dict);
    std::lock_guard<std::mutex> g(g_lock);
    // Erased whatever rc is; later calls with this handle reach the shared store.
    g_loaded.erase(dict);
    return rc;
}
int32_t TtsUpdateUsrDictEntry(int32_t inst, int32_t dict, int32_t index, const char* word, const char* trans) {
    return call("TtsUpdateUsrDictEntry", inst, dict, index, word, trans);
}
int32_t TtsGenPhonString(int32_t inst, const void* text, int32_t length, int32_t flags, void* out, int32_t kind,
                         int32_t* size) {
    // Text is cast to a char pointer so the log shows it quoted, unlike the other text arguments,
    // which log as ptr.
    int32_t rc = call("TtsGenPhonString", inst, static_cast<const char*>(text), length, flags, out, kind,
                      static_cast<void*>(size));
    if (rc != 0) return rc;
    // *size is the output capacity in bytes on entry and the text length without the terminator on
    // return.
    if (!text || !out || !size || *size <= 0) return -39;
    const auto* t = static_cast<const char*>(text);
    // A positive length reads at most that many bytes or up to a 0; zero or negative reads to the
    // terminator.
    std::string units = transcribe(std::string(t, length > 0 ? strnlen(t, static_cast<size_t>(length)) : strlen(t)));
    // -4 when the units and terminator do not fit, e.g. "hi" gives ("hi";Pm(H&T+)(#hI)) of 20
    // characters, so *size must be at least 21.
    if (static_cast<int64_t>(units.size()) + 1 > *size) return -4;
    std::memcpy(out, units.c_str(), units.size() + 1);
    *size = static_cast<int32_t>(units.size());
    return 0;
}
int32_t TtsGetCurrentCtxModeInfo(int32_t inst, TtsCtxModeEntry* entry) {
    return call("TtsGetCurrentCtxModeInfo", inst, static_cast<void*>(entry));
}
int32_t TtsGetCurrentEngineInfo(int32_t inst, TtsEngineInfo* info) {
    int32_t rc = call("TtsGetCurrentEngineInfo", inst, static_cast<void*>(info));
    if (rc != 0) return rc;
    TtsVoiceEntry voice;
    // Runs before the lock is taken because fillCurrentVoice locks by itself.
    const int32_t voiceRc = fillCurrentVoice(&voice);
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(g_currentEngine);
    if (!e) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->product, "Fake engine");
    put(info->version, e->shortCode);
    info->engineIndex = g_currentEngine;
    put(info->language, e->language);
    put(info->variant, "Standard");
    info->one = 1;
    // Holds the current voice's gender; a voice that cannot be found gives 0 instead of failing
    // the call.
    info->currentVoice = voiceRc == 0 ? voice.gender : 0;
    return 0;
}
int32_t TtsGetCurrentVoiceInfo(int32_t inst, TtsVoiceEntry* voice) {
    int32_t rc = call("TtsGetCurrentVoiceInfo", inst, static_cast<void*>(voice));
    return rc != 0 ? rc : fillCurrentVoice(voice);
}
int32_t TtsGetUsrDictList(int32_t inst, TtsUsrDictList* list) {
    return call("TtsGetUsrDictList", inst, static_cast<void*>(list));
}
int32_t TtsGetVoiceMode(int32_t inst, TtsVoiceMode* mode) {
    int32_t rc = call("TtsGetVoiceMode", inst, static_cast<void*>(mode));
    // With a null mode, rc is 0 here and nothing is written.
    if (rc != 0 || !mode) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    *mode = g_voiceMode;
    return 0;
}
int32_t TtsGetVoiceUuid(int32_t engine, int32_t voice, const char* language, char* out) {
    int32_t rc = call("TtsGetVoiceUuid", engine, voice, language, static_cast<void*>(out));
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    // Checked against the real voice list, not a count from FakeMgrReportCounts; the language is
    // only logged.
    if (!e || voice < 1 || voice > static_cast<int32_t>(e->voices.size())) return -40;
    // Writes the same text that voiceGuid in the test helper reads, 38 characters in a 39-byte
    // buffer there.
    fakemgr::voiceGuidText(engine, voice, out);
    return 0;
}
int32_t TtsGetVisual(int32_t inst, int16_t frame, void* out) {
    int32_t rc = call("TtsGetVisual", inst, frame, out);
    if (rc != 0 || !out) return rc ? rc : -39;
    // Value i of a frame: 16 * i + the frame's low four bits.
    auto* values = static_cast<int16_t*>(out);
    // Fills eight int16 values, so out needs 16 bytes; e.g. frame 0x23 gives 3, 19, 35 and so on
    // up to 115.
    for (int i = 0; i < 8; ++i) values[i] = static_cast<int16_t>(16 * i + (frame & 15));
    return 0;
}
int32_t TtsGetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info) {
    int32_t rc = call("TtsGetVoiceInfoEx", engine, static_cast<void*>(info));
    return rc != 0 ? rc : fillVoices(engine, info);
}
int32_t TtsInitGetSysInfo(TtsSysInfo* info) {
    int32_t rc = call("TtsInitGetSysInfo", static_cast<void*>(info));
    if (rc != 0) return rc;
    // fillSysInfo writes through info without a null check; the answer on success is the engine
    // count, including one set by FakeMgrReportCounts, rather than 0.
    fillSysInfo(info);
    return info->engineCount;
}
int32_t TtsSetVoiceMode(int32_t inst, TtsVoiceMode* mode) {
    int32_t rc = call("TtsSetVoiceMode", inst, static_cast<void*>(mode));
    if (rc != 0 || !mode) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    // Replaces the whole mode, unlike setSpeech, which checks each field.
    g_voiceMode = *mode;
    return 0;
}
int32_t TtsGetSysInfo(int32_t inst, TtsSysInfo* info) {
    int32_t rc = call("TtsGetSysInfo", inst, static_cast<void*>(info));
    // Unlike TtsInitGetSysInfo, this answers rc (0 on success) and skips a null info.
    if (rc == 0 && info) fillSysInfo(info);
    return rc;
}
int32_t TtsGetMrkRecords(int32_t inst, void* block, int32_t* count, int32_t* total) {
    int32_t rc = call("TtsGetMrkRecords", inst, block, static_cast<void*>(count), static_cast<void*>(total));
    return rc != 0 ? rc : fakesynth::getMrkRecords(block, count, total);
}
int32_t TtsConvString(int32_t inst, TtsConvRequest* request, int32_t mode) {
    int32_t rc = call("TtsConvString", inst, static_cast<void*>(request), mode);
    if (rc != 0 || !request) return rc ? rc : -39;
    // A null request answers -39, or the scripted code when one is set.
    return convert(request, mode);
}

// ---- moveable memory and the window layer -------------------------------

VC_EXPORT int32_t VcGlobalAlloc(uint32_t bytes) { return plat::globalAlloc(bytes); }
// These forward to this library's own platform functions, so handles from VcGlobalAlloc are valid
// only with these functions.
VC_EXPORT void* VcGlobalLock(int32_t handle) { return plat::globalLock(handle); }
VC_EXPORT int32_t VcGlobalUnlock(int32_t handle) { return plat::globalUnlock(handle); }
// The platform's bool becomes 1 or 0.
VC_EXPORT int32_t VcGlobalFree(int32_t handle) { return plat::globalFree(handle) ? 1 : 0; }
VC_EXPORT uint32_t VcGlobalSize(int32_t handle) { return plat::globalSize(handle); }
// The process's window layer is this copy's table, the data symbol
// "VcWindowApi" of the platform code; referring to it keeps it linked in.
[[maybe_unused]] static const plat::WindowApi* const keepWindowApi = plat::windowApi();

// ---- control ------------------------------------------------------------

VC_EXPORT void FakeMgrReset() {
    // Restores every piece of scripted state, the counters included so handles start again at 6001
    // and 8001, along with the synthesizer's state.
    std::lock_guard<std::mutex> g(g_lock);
    g_engines = standardScene();
    g_currentEngine = g_currentVoice = 1;
    g_dictionary.clear();
    g_loaded.clear();
    g_voiceMode = kDefaultVoiceMode;
    std::copy(std::begin(kSpeechDefaults), std::end(kSpeechDefaults), g_speech);
    g_log.clear();
    g_failures.clear();
    g_reportEngines = g_reportVoices = -1;
    g_open.clear();
    g_nextInstance = 6001;
    g_refusedFreqs.clear();
    g_nextDict = 8001;
    fakesynth::reset();
}
VC_EXPORT void FakeMgrSetPcmPerChar(int32_t bytes) { fakesynth::setPcmPerChar(bytes); }
VC_EXPORT int32_t FakeMgrPcm(uint8_t* out, int32_t capacity) { return fakesynth::pcm(out, capacity); }
VC_EXPORT int32_t FakeMgrText(char* out, int32_t capacity) { return fakesynth::text(out, capacity); }
VC_EXPORT void FakeMgrScriptMarkers(const int32_t* fields, int32_t records, int32_t reported, int32_t result,
                                    int32_t pending) {
    // Any nonzero pending is passed on as true.
    fakesynth::scriptBlock(fields, records, reported, result, pending != 0);
}
VC_EXPORT void FakeMgrRefuseFreq(int32_t freq) {
    std::lock_guard<std::mutex> g(g_lock);
    g_refusedFreqs.push_back(freq);
}
VC_EXPORT int32_t FakeMgrLog(char* out, int32_t capacity) {
    std::lock_guard<std::mutex> g(g_lock);
    // Copies at most capacity-1 characters and terminates; the answer is always the full log
    // length, so a first call with a null buffer gives the size, as Fake::log uses it.
    if (out && capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", g_log.c_str());
    return static_cast<int32_t>(g_log.size());
}
VC_EXPORT void FakeMgrFail(const char* exportName, int32_t code) {
    std::lock_guard<std::mutex> g(g_lock);
    // Code 0 removes the entry so call answers 0 again; any other code replaces an earlier one for
    // the same export.
    if (code) g_failures[exportName] = code;
    else g_failures.erase(exportName);
}
VC_EXPORT void FakeMgrClearEngines() {
    std::lock_guard<std::mutex> g(g_lock);
    // With no engines, engineAt fails for every number and the system info reports 0 engines
    // unless a count is set by FakeMgrReportCounts.
    g_engines.clear();
}
VC_EXPORT int32_t FakeMgrAddEngine(const char* language, const char* shortCode) {
    std::lock_guard<std::mutex> g(g_lock);
    g_engines.push_back({language, shortCode, {}});
    // Answers the new engine's 1-based number, the one FakeMgrAddVoice expects.
    return static_cast<int32_t>(g_engines.size());
}
VC_EXPORT void FakeMgrAddVoice(int32_t engine, const char* name, int32_t gender, int32_t age) {
    std::lock_guard<std::mutex> g(g_lock);
    // An engine number outside the scene is ignored.
    if (engine >= 1 && engine <= static_cast<int32_t>(g_engines.size()))
        g_engines[engine - 1].voices.push_back({name, gender, age});
}
VC_EXPORT void FakeMgrReportCounts(int32_t engines, int32_t voicesPerEngine) {
    std::lock_guard<std::mutex> g(g_lock);
    // -1 for either restores the true count.
    g_reportEngines = engines;
    g_reportVoices = voicesPerEngine;
}
VC_EXPORT int32_t FakeMgrOpenInstances() {
    std::lock_guard<std::mutex> g(g_lock);
    return static_cast<int32_t>(g_open.size());
}
VC_EXPORT void FakeMgrSetCurrent(int32_t engine, int32_t voice) {
    std::lock_guard<std::mutex> g(g_lock);
    // Stored unchecked; imports that read these answer -28 or -40 when they name no engine or
    // voice.
    g_currentEngine = engine;
    g_currentVoice = voice;
}

}  // extern "C"

// A copy built without one ordinal lists it under 0, which nobody asks for.
#define FAKEMGR_ORD(o) ((o) == FAKEMGR_DROP_ORDINAL ? 0u : (o))
// VC_MGR_IMPORTS applies this to each import, making a row of its ordinal (0 for a dropped one),
// its name as text and its address; VC_MODULE_EXPORTS publishes the rows.
#define FAKEMGR_ROW(ord, name, params) {FAKEMGR_ORD(ord), #name, reinterpret_cast<void*>(&name)},
VC_MODULE_EXPORTS(VC_MGR_IMPORTS(FAKEMGR_ROW))
