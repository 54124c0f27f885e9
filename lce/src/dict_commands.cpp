#include "lce/dict_commands.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core";
constexpr const char kRemoveAll[] = "\x1b\\prn=RemoveAll\\";
constexpr size_t kRemoveAllLen = sizeof kRemoveAll - 1;
constexpr int32_t kLookupRoom = 256;
constexpr int32_t kMaxCommand = 512;

// Module-wide state, shared by every instance of the engine; the host
// serialises the calls that use it.
CUDctClient* g_client = nullptr;
int16_t g_current = -1;
bool g_commandsInText = true;
char g_result[kLookupRoom];
char g_wordCopy[kLookupRoom];
// Room for the longest transcription the dictionary engine can hand back,
// plus what the IPA rewrite adds.
char g_scratch[CUDctClient::kMaxEngineTranscription + 1 + 8];
char g_word[CUDctClient::kMaxWord + 256];

// Searches the current engine, exact match first; the transcription lands in
// g_scratch, rewritten. Returns its length, 0 when there is none.
int32_t searchCurrent(const char* word) {
    g_scratch[0] = '\0';
    if (!g_client) return 0;
    int16_t dict = 0, length = 0;
    int32_t r = g_client->SearchUDctEntry(g_current, &dict, 1, word, g_scratch, &length);
    if (r != kUDctOk) {
        g_scratch[0] = '\0';
        r = g_client->SearchUDctEntry(g_current, &dict, 0, word, g_scratch, &length);
    }
    g_scratch[CUDctClient::kMaxEngineTranscription] = '\0';
    if (r != kUDctOk) {
        g_scratch[0] = '\0';
        return 0;
    }
    return LceRewriteIpa(g_scratch, sizeof g_scratch);
}

void removeAll() {
    if (!g_client) return;
    // Each round removes one entry, so a dictionary of 16-bit entry numbers
    // is empty after this many; the bound only guards against an engine that
    // reports deletions it does not make.
    constexpr int32_t kMaxRounds = 32768;
    for (int32_t round = 0; round < kMaxRounds; ++round) {
        int16_t length = 0;
        g_word[0] = '\0';
        if (g_client->RetrieveUDctEntry(g_current, kLceCommandDict, 1, 0, g_word, g_scratch, &length) != kUDctOk)
            break;
        g_word[sizeof g_word - 1] = '\0';
        // A delete that fails would bring the same entry back forever.
        if (g_client->DeleteUDctEntry(g_current, kLceCommandDict, g_word) != kUDctOk) break;
    }
    g_scratch[0] = '\0';
}

}  // namespace

int32_t LceDictOpen() {
    if (!g_client) {
        try {
            g_client = new CUDctClient();
        } catch (int32_t code) {
            return code;
        }
    }
    g_commandsInText = LceReadDictCommandSetting();
    g_current = -1;
    return 0;
}

void LceDictClose() {
    delete g_client;
    g_client = nullptr;
    g_current = -1;
    g_commandsInText = true;
    g_result[0] = '\0';
    g_wordCopy[0] = '\0';
}

CUDctClient* LceDictClient() { return g_client; }

void LceDictSetCurrentEngine(int32_t engine) { g_current = static_cast<int16_t>(engine); }
int16_t LceDictCurrentEngine() { return g_current; }

bool LceReadDictCommandSetting() {
    plat::RegKey key = 0;
    if (plat::regOpenKey(plat::kRegLocalMachine, kCoreKey, &key) != plat::kRegOk) return true;
    bool on = true;
    uint32_t number = 0;
    std::string text;
    if (plat::regGetDword(key, kLceDictCommandsValue, &number) == plat::kRegOk) {
        on = number != 0;
    } else if (plat::regGetString(key, kLceDictCommandsValue, &text) == plat::kRegOk) {
        for (const char* off : {"0", "no", "off", "false"})
            if (strcasecmp(text.c_str(), off) == 0) on = false;
    }
    plat::regCloseKey(key);
    return on;
}

void LceDictSetCommandsInText(bool on) { g_commandsInText = on; }
bool LceDictCommandsInText() { return g_commandsInText; }

int32_t LceRewriteIpa(char* text, size_t room) {
    if (!text || room == 0) return -1;
    const size_t len = strnlen(text, room);
    if (len == room) return -1;  // not terminated inside its buffer
    if (len <= 5 || strncasecmp(text, "\x1bIPA/", 5) != 0) return static_cast<int32_t>(len);
    if (len + 3 + 1 > room) return -1;
    // Same length of head, so the rest stays where it is.
    memcpy(text, "  \x11/+", 5);
    memcpy(text + len, "\x11/+", 4);
    return static_cast<int32_t>(len + 3);
}

int32_t LceDictCommand(const char* text) {
    if (!text) return 0;
    const size_t len = strnlen(text, kMaxCommand + 1);
    if (len < 5 || len > kMaxCommand) return 0;
    if (len == kRemoveAllLen && strncasecmp(text, kRemoveAll, kRemoveAllLen) == 0) {
        if (g_commandsInText) removeAll();
        return 1;
    }
    if (text[len - 1] != '\\') return 0;
    if (strncasecmp(text, "\x1b\\prn", 5) != 0) return 0;
    const char* eq = strchr(text, '=');
    if (!eq) return 0;
    const char* word = eq + 1;
    if (const char* eq2 = strchr(word, '=')) {
        const size_t wordLen = static_cast<size_t>(eq2 - word);
        if (wordLen > static_cast<size_t>(CUDctClient::kMaxWord)) return 0;
        if (g_commandsInText && g_client) {
            const std::string w(word, wordLen);
            const char* trans = eq2 + 1;
            const std::string t(trans, static_cast<size_t>(text + len - 1 - trans));
            g_client->AddUDctEntry(g_current, kLceCommandDict, w.c_str(), t.c_str(), static_cast<int16_t>(t.size()));
        }
        return 1;
    }
    const char* end = strchr(word, '\\');
    if (!end) return 0;
    if (g_commandsInText && g_client) {
        const std::string w(word, static_cast<size_t>(end - word));
        g_client->DeleteUDctEntry(g_current, kLceCommandDict, w.c_str());
    }
    return 1;
}

int32_t LceDictLookup(const char* word, char** result) {
    if (!word || strnlen(word, kLookupRoom) >= static_cast<size_t>(kLookupRoom)) return 0;
    memset(g_result, 0, sizeof g_result);
    strcpy(g_wordCopy, word);
    if (LceDictCommand(g_wordCopy)) {
        g_result[0] = ' ';
        if (result) *result = g_result;
        return 1;
    }
    const int32_t n = searchCurrent(g_wordCopy);
    // A transcription too long for the result buffer is not cut into a wrong
    // pronunciation: it reads as not found.
    if (n <= 0 || n >= kLookupRoom) return 0;
    memcpy(g_result, g_scratch, static_cast<size_t>(n) + 1);
    if (result) *result = g_result;
    return n;
}

int32_t LceDictCheckWord(const char* word, char* out, int32_t* length) {
    if (!word || !out || !length) return -39;
    try {
        const int32_t room = *length;
        if (room < 1) {
            *length = 0;
            return -39;
        }
        out[0] = '\0';
        const char* text;
        int32_t n;
        if (LceDictCommand(word)) {
            text = " ";
            n = 1;
        } else {
            n = searchCurrent(word);
            text = g_scratch;
            if (n < 0) n = 0;
        }
        if (n + 1 > room) {
            *length = 0;
            return -32;
        }
        memcpy(out, text, static_cast<size_t>(n));
        out[n] = '\0';
        *length = n;
        return 0;
    } catch (int32_t code) {
        *length = 0;
        return code;
    } catch (...) {
        *length = 0;
        return -32;
    }
}

int32_t LceDictRemoveAllEntries() {
    try {
        removeAll();
    } catch (...) {
    }
    return 0;
}
