// vcsay: the speech kit from the command line, through the manager library
// alone: speaks a text, writes its speech to a WAV file, lists the engines
// and voices, or prints a transcription.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "say_core.h"
#include "vctts.h"

namespace {

const char* const kUsage =
    "usage: vcsay [-l LANG] [-v VOICE] [-o OUT.wav] [-m] [-f FILE | TEXT...]\n"
    "       vcsay -p [-l LANG] [-f FILE | TEXT...]\n"
    "       vcsay --list\n"
    "Speaks the text (UTF-8: the arguments, the file, or else standard input)\n"
    "on output channel 1, or writes its speech to OUT.wav (16-bit mono).\n"
    "  -l LANG   the language: a code (ENU, ITI, SWS, FRF, GED, SPE, DUB) or an\n"
    "            engine's language name (\"American English\"); American English\n"
    "            (else the first engine) when not given\n"
    "  -v VOICE  a voice of the language by name (vcsay --list shows them)\n"
    "  -o FILE   write a WAV file instead of speaking\n"
    "  -m        print a line per word as it is reached:\n"
    "            word <ms> <text position> <text length> <word>\n"
    "            (positions count the UTF-16 code units of the text)\n"
    "  -p        print the phonetic transcription (HTP) of the text\n"
    "  --list    print the installed engines (languages) and their voices\n"
    "Exit status: 0 done, 1 the kit failed, 2 a command line or text that\n"
    "cannot be used (an unknown language or voice, a language without voice).\n";

// TtsGenPhonString's output kind for the engine's phonetic alphabet.
constexpr int32_t kPhoneticHtp = 2;
constexpr int32_t kPhoneticRoom = 1 << 16;
constexpr int32_t kTextUtf16 = 2;
constexpr int32_t kPcm16 = 0;      // 16-bit linear samples to buffers
constexpr int32_t kWav16 = 4;      // 16-bit WAV file
constexpr int32_t kChunkBytes = 4000;  // one server chunk, so each buffer's markers are its own
constexpr int32_t kWordEvents = 0x10;  // the event-mask bit of the word event
constexpr int32_t kVoiceRateCode = 11;

const char* genderName(int32_t g) {
    switch (g) {
        case 1: return "female";
        case 2: return "male";
        case 4: return "baby";
        case 8: return "child";
        case 16: return "neutral";
        default: return "unknown";
    }
}

const char* ageName(int32_t a) {
    switch (a) {
        case 1: return "baby";
        case 2: return "toddler";
        case 4: return "child";
        case 8: return "adolescent";
        case 16: return "adult";
        case 32: return "elderly";
        default: return "unknown";
    }
}

// A text of a fixed field, which need not be terminated when it fills it.
template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A failure of the kit: its own text for the code when it has one.
int failKit(int32_t instance, const std::string& what, int32_t code) {
    std::string why;
    if (code == TTS_ERR_NO_SERVER) {
        why = "no speech server could be reached or started";
    } else {
        TtsErrInfo e;
        std::memset(&e, 0, sizeof e);
        if (instance != 0 && TtsGetLastErrMsg(instance, &e) == 0 && e.code == code) why = text(e.message);
    }
    if (why.empty()) why = "error";
    std::fprintf(stderr, "vcsay: %s: %s (%d)\n", what.c_str(), why.c_str(), code);
    return 1;
}

int refuse(const std::string& line) {
    std::fprintf(stderr, "vcsay: %s\n", line.c_str());
    return 2;
}

int32_t engineCount(const TtsSysInfo& sys) { return std::clamp(sys.engineCount, 0, 20); }

// The voices of an engine with a name; a language without a voice font is
// listed with one nameless voice.
std::vector<TtsVoiceEntry> namedVoices(const TtsVoiceInfo& info) {
    std::vector<TtsVoiceEntry> out;
    const int32_t n = std::clamp(info.count, 0, TTS_VOICES_PER_ENGINE);
    for (int32_t v = 0; v < n; ++v)
        if (!text(info.voices[v].name).empty()) out.push_back(info.voices[v]);
    return out;
}

std::string languageLabel(const TtsSysEngineRow& row) {
    const std::string name = text(row.language);
    const std::string code = vcsay::CodeOfLanguage(name);
    return code.empty() ? name : code + " (" + name + ")";
}

int listEngines(const TtsSysInfo& sys) {
    int status = 0;
    const int32_t engines = engineCount(sys);
    std::printf("%d engines\n", engines);
    for (int32_t e = 1; e <= engines; ++e) {
        const TtsSysEngineRow& row = sys.engines[e - 1];
        std::printf("%2d  %s (%s)\n", row.index, languageLabel(row).c_str(), text(row.version).c_str());
        TtsVoiceInfo voices;
        std::memset(&voices, 0, sizeof voices);
        const int32_t rc = TtsGetVoiceInfoEx(row.index, &voices);
        if (rc != 0) {
            std::printf("      voices: cannot be listed (%d)\n", rc);
            status = 1;
            continue;
        }
        const std::vector<TtsVoiceEntry> named = namedVoices(voices);
        if (named.empty()) std::printf("      no voice installed\n");
        for (const TtsVoiceEntry& ve : named)
            std::printf("      voice %d: %s, %s, %s\n", ve.number, text(ve.name).c_str(), genderName(ve.gender),
                        ageName(ve.age));
    }
    return status;
}

// The row of a language code or name; null when none is installed.
const TtsSysEngineRow* findEngine(const TtsSysInfo& sys, const std::string& language) {
    const int32_t engines = engineCount(sys);
    if (language.empty()) {
        // American English when it is installed; the server lists the
        // engines in the registry's order.
        const TtsSysEngineRow* english = findEngine(sys, "ENU");
        return english ? english : engines > 0 ? &sys.engines[0] : nullptr;
    }
    const std::string name = vcsay::LanguageOfArgument(language);
    for (int32_t e = 0; e < engines; ++e)
        if (strcasecmp(text(sys.engines[e].language).c_str(), name.c_str()) == 0) return &sys.engines[e];
    return nullptr;
}

std::string installedLanguages(const TtsSysInfo& sys) {
    std::string s;
    for (int32_t e = 0; e < engineCount(sys); ++e) s += (e ? ", " : "") + languageLabel(sys.engines[e]);
    return s.empty() ? "none" : s;
}

bool readText(const vcsay::Options& o, std::string* out, std::string* error) {
    if (o.haveFile) {
        std::ifstream in(o.file, std::ios::binary);
        if (!in) {
            *error = "cannot read " + o.file + ": " + std::strerror(errno);
            return false;
        }
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            *error = "cannot read " + o.file;
            return false;
        }
        return true;
    }
    if (!o.words.empty()) {
        for (size_t i = 0; i < o.words.size(); ++i) *out += (i ? " " : "") + o.words[i];
        return true;
    }
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
}

// What the word lines need: the text they point into and the sample rate.
struct WordPrinter {
    const std::u16string* text = nullptr;
    uint32_t rate = 11025;
    // A buffer's records also name the unit's later words, before their
    // sound exists (no position), and a word may come again with the next
    // buffer: each word is printed once, when it has its position.
    std::set<int32_t> seen;

    void print(const TtsMrkRecordEx& r) {
        if (r.type != TTS_MRK_WORD || r.pcmPos == TTS_MRK_NO_POSITION || r.pcmPos < 0 || rate == 0) return;
        if (!seen.insert(r.textPos).second) return;
        const int64_t ms = int64_t(r.pcmPos) / 2 * 1000 / rate;
        std::string word;
        if (r.textPos >= 0 && r.textLen > 0 && size_t(r.textPos) < text->size()) {
            const size_t n = std::min(size_t(r.textLen), text->size() - size_t(r.textPos));
            word = vcsay::Utf16ToUtf8(text->data() + r.textPos, n);
        }
        std::printf("word %lld %d %d %s\n", static_cast<long long>(ms), r.textPos, r.textLen, word.c_str());
        std::fflush(stdout);
    }
};

WordPrinter g_words;

void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t lParam) {
    if (message == TTS_MSG_WORD && lParam != 0) g_words.print(*reinterpret_cast<const TtsMrkRecordEx*>(lParam));
}

int32_t textBytes(const std::u16string& t) { return static_cast<int32_t>(t.size() * sizeof(char16_t)); }

// The word records of the buffer just generated.
void printBufferWords(int32_t instance) {
    int32_t block = 0, count = 0, position = 0;
    const int32_t rc = TtsGetMrkRecords(instance, &block, &count, &position);
    if (rc < 0 || block == 0) return;  // a buffer without markers
    if (const auto* r = static_cast<const TtsMrkRecordEx*>(VcGlobalLock(block))) {
        for (int32_t i = 0; i < count; ++i) g_words.print(r[i]);
        VcGlobalUnlock(block);
    }
    VcGlobalFree(block);
}

int writeWithWords(int32_t instance, const std::u16string& t, const std::string& path) {
    vcsay::WavWriter wav;
    if (!wav.open(path, g_words.rate)) {
        std::fprintf(stderr, "vcsay: %s: File creation error! (%s)\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<char> buffer(kChunkBytes);
    int32_t bytes = 0, flag = 0;
    // No half-written file is left behind.
    auto failed = [&](int status) {
        wav.close();
        std::remove(path.c_str());
        return status;
    };
    int32_t rc = TtsGenPcmBuf(instance, t.data(), textBytes(t), kPcm16, kTextUtf16, kChunkBytes, buffer.data(),
                              &bytes, &flag);
    if (rc != 0) return failed(failKit(instance, "TtsGenPcmBuf", rc));
    for (;;) {
        wav.add(buffer.data(), size_t(std::clamp(bytes, 0, kChunkBytes)));
        printBufferWords(instance);
        rc = TtsGenNextPcmBuf(instance, kChunkBytes, buffer.data(), kPcm16, &bytes, &flag);
        if (rc == TTS_ERR_END_OF_PCM) break;
        if (rc != 0) return failed(failKit(instance, "TtsGenNextPcmBuf", rc));
    }
    if (!wav.close()) {
        std::fprintf(stderr, "vcsay: %s: File writing error! (%s)\n", path.c_str(), std::strerror(errno));
        std::remove(path.c_str());
        return 1;
    }
    return 0;
}

int writeFile(int32_t instance, const std::u16string& t, const std::string& path) {
    int32_t flag = 0;
    const int32_t rc = TtsGenPcmFile(instance, reinterpret_cast<const char*>(t.data()), textBytes(t), path.c_str(),
                                     kWav16, kTextUtf16, 0, &flag);
    if (rc == 0) return 0;
    // What the library wrote of a failed generation goes; a file it could
    // not create is not touched.
    if (rc != TTS_ERR_NO_FILE) std::remove(path.c_str());
    return failKit(instance, path, rc);
}

int speak(int32_t instance, const std::u16string& t, bool words) {
    if (words) {
        const int32_t rc = TtsSetCallback(instance, kWordEvents, onEvent);
        if (rc != 0) return failKit(instance, "TtsSetCallback", rc);
    }
    int32_t reserved = 0;
    const int32_t rc = TtsSpeakText(instance, 1, t.data(), textBytes(t), kTextUtf16, &reserved);
    return rc == 0 ? 0 : failKit(instance, "TtsSpeakText", rc);
}

int transcribe(int32_t instance, const std::u16string& t) {
    // The engine reads its own 8-bit code; the kit converts.
    std::vector<char> converted(t.size() * 2 + 1);
    std::vector<TtsSegNode> nodes(52 + t.size());
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    TtsSegList list{};
    list.first = nodes.data();
    TtsConvRequest request{};
    request.field[0].ptr = const_cast<char16_t*>(t.data());
    request.field[1].value = static_cast<int32_t>(t.size());
    request.field[2].ptr = converted.data();
    request.field[4].ptr = &list;
    int32_t rc = TtsConvString(instance, &request, TTS_CONV_TO_ENGINE);
    if (rc != 0) return failKit(instance, "TtsConvString", rc);
    const int32_t length = std::clamp(request.field[3].value, 0, static_cast<int32_t>(converted.size()));
    std::vector<char> out(kPhoneticRoom);
    int32_t size = kPhoneticRoom;
    rc = TtsGenPhonString(instance, converted.data(), length, 0, out.data(), kPhoneticHtp, &size);
    if (rc != 0) return failKit(instance, "TtsGenPhonString", rc);
    std::printf("%s\n", std::string(out.data(), strnlen(out.data(), out.size())).c_str());
    return 0;
}

// Everything after the instance is open: language, voice, then the job.
int run(int32_t instance, const TtsSysInfo& sys, const vcsay::Options& o, const std::u16string& t) {
    const TtsSysEngineRow* row = findEngine(sys, o.language);
    if (!row)
        return refuse("unknown language \"" + o.language + "\"; installed: " + installedLanguages(sys));
    const std::string language = text(row->language);
    if (!o.phonetic) {
        // Asked before the engine is selected: an engine without a voice
        // font cannot be selected for speech.
        TtsVoiceInfo voices;
        std::memset(&voices, 0, sizeof voices);
        int32_t rc = TtsGetVoiceInfoEx(row->index, &voices);
        if (rc != 0) return failKit(instance, "TtsGetVoiceInfoEx", rc);
        const std::vector<TtsVoiceEntry> named = namedVoices(voices);
        if (named.empty()) return refuse(language + " has no voice");
        int32_t voice = 0;
        if (!o.voice.empty()) {
            std::string names;
            for (const TtsVoiceEntry& v : named) {
                if (strcasecmp(text(v.name).c_str(), o.voice.c_str()) == 0) voice = v.number;
                names += (names.empty() ? "" : ", ") + text(v.name);
            }
            if (voice == 0) return refuse("no voice \"" + o.voice + "\" for " + language + "; its voices: " + names);
        }
        rc = TtsSelectEngine(instance, row->index, 1);
        if (rc != 0) return failKit(instance, "TtsSelectEngine", rc);
        if (voice != 0 && (rc = TtsSelectVoice(instance, voice)) != 0) return failKit(instance, "TtsSelectVoice", rc);
        // The voices' own rate, so that the file says what the samples are.
        int32_t code = kVoiceRateCode;
        if (TtsSetFreq(instance, kVoiceRateCode) != 0 && TtsGetFreq(instance, &code) != 0) code = kVoiceRateCode;
        g_words.rate = vcsay::RateOfFrequencyCode(code);
        g_words.text = &t;
        if (o.output.empty()) return speak(instance, t, o.marks);
        return o.marks ? writeWithWords(instance, t, o.output) : writeFile(instance, t, o.output);
    }
    const int32_t rc = TtsSelectEngine(instance, row->index, 1);
    if (rc != 0) return failKit(instance, "TtsSelectEngine", rc);
    return transcribe(instance, t);
}

template <class F>
int withInstance(F body) {
    int32_t instance = 0;
    TtsSysInfo sys;
    std::memset(&sys, 0, sizeof sys);
    int32_t rc = TtsInitialize(&instance, 0, &sys);
    if (rc != 0) return failKit(0, "TtsInitialize", rc);
    const int status = body(instance, sys);
    rc = TtsUninitialize(instance);
    if (rc != 0 && status == 0) return failKit(instance, "TtsUninitialize", rc);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    vcsay::Options o;
    std::string error;
    if (!vcsay::ParseArgs(argc, argv, &o, &error)) {
        std::fprintf(stderr, "vcsay: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.list) return withInstance([](int32_t, const TtsSysInfo& sys) { return listEngines(sys); });
    std::string input;
    if (!readText(o, &input, &error)) return refuse(error);
    std::u16string t;
    size_t bad = 0;
    if (!vcsay::Utf8ToUtf16(input, &t, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(input[bad]));
        return refuse("the text is not UTF-8: byte " + std::string(byte) + " at offset " + std::to_string(bad));
    }
    if (!t.empty() && t[0] == 0xFEFF) t.erase(0, 1);
    if (vcsay::IsBlank(t)) return refuse("the text is empty");
    return withInstance([&](int32_t instance, const TtsSysInfo& sys) { return run(instance, sys, o, t); });
}
