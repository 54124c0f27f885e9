/*
 * Scans text for backslash-enclosed inject tags, records each tag's value and queues a
 * one-character code per tag, so that Apply can later replay them against the manager singleton.
 * Parse fills the queue in commands_ and the single-value fields beside it, and returns speed,
 * pitch and volume directly instead of queueing them; Apply walks the queue in order. Each queued
 * code reads the latest value of its kind, so two vce tags queue two voice changes that both use
 * the second choice. Pronunciations collect instead in a list headed by the embedded firstPron_,
 * whose later nodes come from the processor's own heap and are released by Reset.
 */
#include "sapi/inject_processor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/hresult.h"
#include "sapi/mgrobject.h"
#include "sapi/tag_convert.h"
#include "tag_words.h"

namespace sapi {

namespace {

void realSleep(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Apply sleeps through this pointer, and SetInjectSleep swaps it.
std::atomic<InjectSleepFn> g_sleep{realSleep};

// A tag's kind is the index of its name here.
constexpr const char* kInjectNames[] = {"rst", "spd", "pit", "vol", "rms", "pau", "chr", "vce", "ctx", "pro", "prn"};

// The decimal integer at the start of a value, as the C library reads it.
int32_t leadingNumber(std::string_view value) {
    int32_t n = 0;
    return readNumber32(value, n) ? n : 0;
}

// A word alone may hold no spaces. With =, the word must be nonempty and only the pronunciation
// must be free of spaces, so a b=x passes and =x fails.
bool validPronunciation(std::string_view value) {
    if (value.empty()) return false;
    const size_t eq = value.find('=');
    if (eq == std::string_view::npos) return value.find(' ') == std::string_view::npos;
    return eq > 0 && value.substr(eq + 1).find(' ') == std::string_view::npos;
}

}  // namespace

// A null fn restores the real sleep; the previous function is returned.
InjectSleepFn SetInjectSleep(InjectSleepFn fn) { return g_sleep.exchange(fn ? fn : realSleep); }

CInjectProcessor::CInjectProcessor(plat::PrivateHeap*, int32_t userDict, ModeVoiceDefaults defaults)
    : heap_(std::make_unique<plat::PrivateHeap>()), userDict_(userDict), defaults_(defaults) {
    Reset();
}

CInjectProcessor::~CInjectProcessor() { Reset(); }

// Frees only the heap nodes after firstPron_, which is embedded, then zeroes all recorded state,
// including the queue.
void CInjectProcessor::Reset() {
    for (InjectPronEntry* node = firstPron_.next; node;) {
        InjectPronEntry* next = node->next;
        heap_->free(node);
        node = next;
    }
    pronCount_ = reset_ = readMode_ = pause_ = prosody_ = 0;
    std::memset(character_, 0, sizeof character_);
    std::memset(&voice_, 0, sizeof voice_);
    std::memset(context_, 0, sizeof context_);
    std::memset(&firstPron_, 0, sizeof firstPron_);
    std::memset(commands_, 0, sizeof commands_);
}

bool CInjectProcessor::addCommand(char code) {
    // commands_ is a string, so its length is the number of queued codes; no code is a zero byte.
    const size_t used = std::strlen(commands_);
    if (used >= static_cast<size_t>(kInjectMaxCommands)) return false;
    commands_[used] = code;
    return true;
}

// Returns 1 only when the first three characters name a tag, compared case-insensitively, and the
// value is valid for that kind. rst must stand alone, and the others need = as the fourth
// character. The value is copied before checking, so pau=500 leaves 500 in value and passes, while
// pau=0 is copied but rejected.
int32_t CInjectProcessor::RecognizeTag(const char* tag, size_t length, int32_t& kind, char* value, size_t capacity) {
    if (!tag || length < 3) return 0;
    const std::string_view text(tag, length);
    kind = -1;
    for (int32_t i = 0; i < 11 && kind < 0; ++i)
        if (iequals(text.substr(0, 3), kInjectNames[i])) kind = i;
    if (kind < 0) return 0;
    if (kind == kInjectRst) {
        if (length != 3) return 0;
        if (value && capacity) value[0] = 0;
        return 1;
    }
    if (length < 4 || text[3] != '=') return 0;
    const std::string_view v = text.substr(4);
    // A value that does not fit with its terminator rejects the tag.
    if (!value || v.size() >= capacity) return 0;
    std::memcpy(value, v.data(), v.size());
    value[v.size()] = 0;

    const int32_t n = leadingNumber(v);
    switch (kind) {
    case kInjectSpd:
    // Values that do not read as a number count as 0 here.
    case kInjectPit: return n >= 1;
    case kInjectVol: return v == "0" || n >= 1;
    case kInjectRms:
    case kInjectPro: return v == "0" || v == "1";
    case kInjectPau: return n >= 1 && n <= 10000000;
    case kInjectChr: return CChrTagConv(value).Check();
    case kInjectVce: return CVceInjectConv(value, instance_, heap_.get()).Check();
    case kInjectCtx: return CCtxTagConv(value).Check();
    case kInjectPrn: return validPronunciation(v);
    default: return 0;
    }
}

// Returns the position after the closing backslash of the first recognized tag, or nullptr when no
// backslash pair is left.
const char* CInjectProcessor::NextTag(const char* text, char* value, size_t capacity, int32_t& kind) {
    for (const char* p = text; p && *p;) {
        const char* open = std::strchr(p, '\\');
        if (!open) return nullptr;
        const char* close = std::strchr(open + 1, '\\');
        if (!close) return nullptr;
        if (RecognizeTag(open + 1, static_cast<size_t>(close - open - 1), kind, value, capacity)) return close + 1;
        p = close + 1;  // a closing backslash never opens the next tag
    }
    return nullptr;
}

int32_t CInjectProcessor::Parse(const char* text, int32_t* state, int32_t instance, int32_t& speed, int32_t& pitch,
                                int32_t& volume, int32_t& reset) {
    // Queued codes accumulate across calls until Reset. The call returns 0 only when a recognized
    // tag ends the text; when NextTag finds no further tag, as for text with no tag or with text
    // after the last tag, it returns -1 and keeps what was queued.
    reset = 0;
    instance_ = instance;
    if (!text) return -1;
    // Every value fits what is left of the text.
    std::vector<char> value(std::strlen(text) + 1);
    for (const char* at = text;;) {
        int32_t kind = -1;
        const char* next = NextTag(at, value.data(), value.size(), kind);
        if (!next) return -1;
        const char* v = value.data();
        switch (kind) {
        case kInjectRst:
            if (!addCommand('0')) return -1;
            reset_ = 1;
            reset = 1;
            break;
        // Speed, pitch and volume are handed back, not queued.
        case kInjectSpd: speed = leadingNumber(v); break;
        case kInjectPit: pitch = leadingNumber(v); break;
        case kInjectVol: volume = leadingNumber(v); break;
        case kInjectRms:
            if (!addCommand('4')) return -1;
            readMode_ = std::strcmp(v, "0") != 0;
            break;
        case kInjectPau: {
            char ms[20];
            // A value the converter rejects skips the tag without failing the call; the chr, vce,
            // ctx and prn cases do the same.
            if (CPauInjectConv(v).Convert(ms, sizeof ms) != 0) break;
            if (!addCommand('5')) return -1;
            // ms holds the capped number as text.
            pause_ = leadingNumber(ms);
            break;
        }
        case kInjectChr: {
            char word[20];
            if (CChrInjectConv(v).Convert(word, sizeof word) != 0) break;
            if (!addCommand('6')) return -1;
            setField(character_, word);
            break;
        }
        case kInjectVce: {
            InjectVoiceChoice choice;
            if (CVceInjectConv(v, instance_, heap_.get()).Resolve(choice) != 0) break;
            if (!addCommand('7')) return -1;
            // The whole choice replaces the previous one.
            voice_ = choice;
            break;
        }
        case kInjectCtx: {
            char word[20];
            if (CCtxInjectConv(v).Convert(word, sizeof word) != 0) break;
            if (!addCommand('8')) return -1;
            setField(context_, word);
            break;
        }
        case kInjectPro:
            if (!addCommand('9')) return -1;
            prosody_ = std::strcmp(v, "0") != 0;
            break;
        case kInjectPrn: {
            InjectPronEntry entry;
            if (CPrnInjectConv(v).Convert(entry) != 0) break;
            // The first entry is stored in firstPron_ in place; later ones are heap copies
            // appended at the tail, and entry's next is already null.
            if (pronCount_ > 0) {
                auto* node = static_cast<InjectPronEntry*>(heap_->alloc(sizeof(InjectPronEntry), true));
                // Memory failure returns the platform code instead of -1.
                if (!node) return static_cast<int32_t>(plat::E_OUTOFMEMORY);
                *node = entry;
                InjectPronEntry* tail = &firstPron_;
                while (tail->next) tail = tail->next;
                tail->next = node;
            } else {
                std::memcpy(firstPron_.word, entry.word, sizeof entry.word);
                std::memcpy(firstPron_.pron, entry.pron, sizeof entry.pron);
            }
            if (!addCommand('A')) return -1;
            ++pronCount_;
            break;
        }
        default: break;
        }
        if (*next == 0) break;
        at = next;
    }
    if (state) {
        // The first word is the caller's pending flag; a summary of what
        // was recorded follows it.
        std::memset(state, 0, kInjectStateWords * sizeof(int32_t));
        // state[1] to state[9] receive the pronunciation count, the reset flag, read mode, pause,
        // voice gender, style and mode, prosody and the queue length.
        const int32_t words[] = {pronCount_, reset_, readMode_, pause_, voice_.gender, voice_.style, voice_.mode,
                                 prosody_, static_cast<int32_t>(std::strlen(commands_))};
        std::memcpy(state + 1, words, sizeof words);
    }
    return 0;
}

// ---- applying -----------------------------------------------------------

int32_t CInjectProcessor::changeVoiceMode(int32_t TtsVoiceMode::*field, int32_t value) {
    // Reads the current voice mode, changes the one member that field points at, and writes the
    // mode back.
    ttsMgrObject* mgr = GetMgrSingleton();
    TtsVoiceMode mode;
    std::memset(&mode, 0, sizeof mode);
    if (!mgr || mgr->GetVoiceMode(instance_, &mode) != 0) return -1;
    mode.*field = value;
    return mgr->SetVoiceMode(instance_, &mode) == 0 ? 0 : -1;
}

int32_t CInjectProcessor::clearDictionary() {
    ttsMgrObject* mgr = GetMgrSingleton();
    if (!mgr) return -1;
    // Each delete may move the others up, so the first entry is fetched
    // again until none is left.
    std::string previous;
    for (bool first = true;; first = false) {
        char word[41] = {}, trans[1025] = {};
        if (mgr->GetUsrDictEntry(instance_, userDict_, 0, word, trans) != 0) break;
        const std::string fetched(word, strnlen(word, sizeof word - 1));
        // If the same word comes back right after it was deleted, the call fails instead of
        // looping on it.
        if (!first && fetched == previous) return -1;
        if (mgr->DeleteUsrDictEntry(instance_, userDict_, fetched.c_str()) != 0) return -1;
        previous = fetched;
    }
    // After the dictionary is emptied, the engine of the default language and the default voice
    // are selected again.
    TtsSysInfo sys;
    if (!mgrSysInfo(instance_, sys)) return -1;
    const int32_t engine = engineOfLanguage(sys, field(defaults_.language));
    // engineOfLanguage gives 0 when no engine has the language.
    if (engine == 0) return -1;
    if (mgr->SelectEngine(instance_, engine, 1) != 0) return -1;
    if (mgr->SelectVoice(instance_, defaults_.voiceId) != 0) return -1;
    return mgr->SetSpeechMode(instance_, 1, 9, -1, -1, -1, -1, -1) == 0 ? 0 : -1;
}

int32_t CInjectProcessor::selectVoice() {
    ttsMgrObject* mgr = GetMgrSingleton();
    if (!mgr) return -1;
    TtsVoiceInfo voices;
    // With a language, its engine is selected first and the voice is sought among that engine's
    // voices; otherwise among the current voices. A voice name takes precedence over gender, and
    // by gender the first voice of that gender is chosen.
    if (voice_.language[0]) {
        TtsSysInfo sys;
        if (!mgrSysInfo(instance_, sys)) return -1;
        const int32_t engine = engineOfLanguage(sys, field(voice_.language));
        if (engine == 0 || mgr->SelectEngine(instance_, engine, 1) != 0) return -1;
        if ((voice_.voice[0] || voice_.gender > 0) && !mgrVoicesOfEngine(engine, voices)) return -1;
    } else if ((voice_.voice[0] || voice_.gender > 0) && !mgrCurrentVoices(instance_, voices)) {
        return -1;
    }
    if (voice_.voice[0] || voice_.gender > 0) {
        int32_t index = -1;
        if (voice_.voice[0]) {
            index = findVoice(voices, field(voice_.voice), false);
        } else {
            for (int32_t i = 0; i < voiceCount(voices) && index < 0; ++i)
                if (voices.voices[i].gender == voice_.gender) index = i;
        }
        if (index < 0 || mgr->SelectVoice(instance_, voices.voices[index].number) != 0) return -1;
    }
    // Style 1 to 3 becomes voice level 5 to 7, and mode 1 to 3 is set as the articulation
    // directly.
    if (voice_.style >= 1 && voice_.style <= 3 && changeVoiceMode(&TtsVoiceMode::level, voice_.style + 4) != 0)
        return -1;
    if (voice_.mode >= 1 && voice_.mode <= 3 && changeVoiceMode(&TtsVoiceMode::articulation, voice_.mode) != 0)
        return -1;
    return 0;
}

int32_t CInjectProcessor::setContext() {
    // address only sets reserved to 2. normal and email set reserved to 1 and then select the
    // engine's context named text or email. Any other recorded code leaves the engine unchanged
    // and succeeds.
    const std::string_view context = field(context_);
    const bool normal = context == "normal", email = context == "email";
    if (context == "address") return changeVoiceMode(&TtsVoiceMode::reserved, 2);
    if (!normal && !email) return 0;
    if (changeVoiceMode(&TtsVoiceMode::reserved, 1) != 0) return -1;
    ttsMgrObject* mgr = GetMgrSingleton();
    TtsEngineInfo engine;
    if (!mgrCurrentEngine(instance_, engine)) return -1;
    TtsCtxModeInfo contexts;
    std::memset(&contexts, 0, sizeof contexts);
    if (mgr->GetCtxModeInfoEx(instance_, engine.engineIndex, &contexts) != 0) return -1;
    // The reported count is clamped to the table size, so a negative count checks nothing.
    const int32_t count = contexts.count < 0 ? 0 : contexts.count > TTS_CONTEXTS_PER_ENGINE ? TTS_CONTEXTS_PER_ENGINE
                                                                                           : contexts.count;
    for (int32_t i = 0; i < count; ++i)
        if (iequals(field(contexts.contexts[i].text2), normal ? "text" : "email")) {
            // Finding no matching context still returns 0.
            mgr->SelectCtxModeEx(instance_, contexts.contexts[i].number);
            break;
        }
    return 0;
}

int32_t CInjectProcessor::Apply() {
    // Fails on an empty queue. Codes run in queue order and the first failure stops the rest; the
    // queue is kept, so a second Apply replays it.
    if (commands_[0] == 0) return -1;
    ttsMgrObject* mgr = GetMgrSingleton();
    if (!mgr) return -1;
    for (const char* c = commands_; *c; ++c) {
        int32_t rc = 0;
        switch (*c) {
        case '0': rc = clearDictionary(); break;
        case '4': rc = mgr->SetSpeechMode(instance_, 0, -1, -1, -1, -1, -1, readMode_ ? 0 : 2) == 0 ? 0 : -1; break;
        // Blocks the calling thread for pause_ milliseconds unless SetInjectSleep installed
        // another function.
        case '5': g_sleep.load()(pause_); break;
        case '6': {
            static constexpr const char* kLevels[] = {"normal", "calm", "monotone", "whisper"};
            TtsVoiceMode mode;
            std::memset(&mode, 0, sizeof mode);
            if (mgr->GetVoiceMode(instance_, &mode) != 0) return -1;
            // calm sets level 1; an unmatched word leaves the level as read.
            for (int32_t i = 0; i < 4; ++i)
                if (field(character_) == kLevels[i]) mode.level = i;
            rc = mgr->SetVoiceMode(instance_, &mode) == 0 ? 0 : -1;
            break;
        }
        case '7': rc = selectVoice(); break;
        case '8': rc = setContext(); break;
        // Prosody on sets level 0, and off sets level 4.
        case '9': rc = changeVoiceMode(&TtsVoiceMode::level, prosody_ ? 0 : 4); break;
        case 'A':
            // The inline entry is added only when it holds a word; AddUsrDictEntry results do not
            // affect the return value.
            if (firstPron_.word[0]) mgr->AddUsrDictEntry(instance_, userDict_, firstPron_.word, firstPron_.pron);
            for (const InjectPronEntry* node = firstPron_.next; node; node = node->next)
                mgr->AddUsrDictEntry(instance_, userDict_, node->word, node->pron);
            break;
        default: break;
        }
        if (rc != 0) return -1;
    }
    return 0;
}

}  // namespace sapi
