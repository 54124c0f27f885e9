// The phonemizer of libespeak-ng behind a process-wide lock: its
// initialisation and its translator are global and not thread-safe.
#include <espeak-ng/speak_lib.h>

#include <mutex>
#include <unordered_map>

#include "detail.h"
#include "platform/module.h"

namespace g2penu::detail {
namespace {

std::mutex gLock;
int gState = 0;  // 0 not tried, 1 ready, -1 unavailable
uint64_t gReads = 0;

// Readings already made. The engine transcribes each unit twice (for its
// phonetic string and for its linguistic step), and every word is read alone
// besides its run, so the same texts come again and again. The phonemizer
// reads a text the same way each time (the leading blank cuts it from the
// text before), so a kept reading is the reading. Bounded by an estimate of
// the memory it holds; when full it starts again empty.
struct Readings {
    std::unordered_map<std::string, std::shared_ptr<const std::vector<PhoneWord>>> kept;
    size_t bytes = 0;
};
constexpr size_t kKeptBytes = size_t{4} << 20;

size_t SizeOf(const std::string& text, const std::vector<PhoneWord>& words) {
    size_t n = text.size() + sizeof(std::string) + sizeof words;
    for (const PhoneWord& w : words) n += sizeof w + w.size() * sizeof(Phone);
    return n;
}

Readings& Kept() {
    static Readings r;
    return r;
}


bool EnsureReady() {
    if (gState == 0) {
        // The library runs a thread of its own from its initialisation on,
        // and its termination can wait forever on that thread. So it is
        // initialised once per process and never terminated: the library
        // and the code that initialised it (whose state says so) stay
        // mapped when a module carrying this code is unloaded.
        plat::modulePinContaining(reinterpret_cast<const void*>(&espeak_Initialize));
        plat::modulePinContaining(reinterpret_cast<const void*>(&EnsureReady));
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        gState = (rate > 0 && espeak_SetVoiceByName("en-us") == EE_OK) ? 1 : -1;
    }
    return gState == 1;
}

constexpr char kSeparator = '|';

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One clause of output: words split by blanks, phonemes by the separator,
// stress marks in front of the vowel they belong to.
void ParseClause(std::string_view s, std::vector<PhoneWord>& words) {
    static constexpr std::string_view kPrimary = "\xCB\x88", kSecondary = "\xCB\x8C";
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) break;
        size_t end = s.find(' ', i);
        if (end == std::string_view::npos) end = s.size();
        std::string_view word = s.substr(i, end - i);
        i = end;
        PhoneWord w;
        int8_t pending = 0;
        size_t p = 0;
        while (p <= word.size()) {
            size_t q = word.find(kSeparator, p);
            if (q == std::string_view::npos) q = word.size();
            std::string_view piece = word.substr(p, q - p);
            p = q + 1;
            Phone ph;
            ph.stress = pending;
            pending = 0;
            for (size_t k = 0; k < piece.size();) {
                if (piece.substr(k, 2) == kPrimary) {
                    ph.stress = 1;
                    k += 2;
                } else if (piece.substr(k, 2) == kSecondary) {
                    if (ph.stress == 0) ph.stress = 2;
                    k += 2;
                } else if (piece[k] == '(') {
                    // A language switch such as "(fr)": not a phoneme.
                    size_t close = piece.find(')', k);
                    k = close == std::string_view::npos ? piece.size() : close + 1;
                } else {
                    ph.ipa += piece[k++];
                }
            }
            if (ph.ipa.empty()) {
                pending = ph.stress;  // a stress mark standing alone belongs to what follows
                continue;
            }
            ph.wordStart = w.empty();
            w.push_back(std::move(ph));
        }
        if (!w.empty()) words.push_back(std::move(w));
    }
}

// The phonemizer gathers dotted letters ("U.S.A.", across blanks) and a
// word joined to them into one fixed buffer on its stack, which a long run
// overflows. A word without a dot ends such a run, and so does a paragraph
// break: one goes in wherever words with dots would run on for longer than
// this (inside a word too, when the word alone is that long).
constexpr size_t kMaxDottedRun = 100;

std::string WithDottedRunsCut(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2 * (text.size() / kMaxDottedRun + 1));
    size_t run = 0;  // bytes of the current run of words with dots, blanks included
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t blanks = i - start;
        while (i < text.size() && text[i] != ' ') ++i;
        const std::string_view word = text.substr(start + blanks, i - start - blanks);
        out.append(blanks, ' ');
        if (word.find('.') == std::string_view::npos) {
            run = 0;
            out += word;
            continue;
        }
        if (run > 0 && run + blanks + word.size() > kMaxDottedRun) {
            out += "\n\n";
            run = 0;
        } else if (run > 0) {
            run += blanks;
        }
        for (const char ch : word) {
            // Never inside a UTF-8 sequence.
            if (run >= kMaxDottedRun && (static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
                out += "\n\n";
                run = 0;
            }
            out += ch;
            ++run;
        }
    }
    return out;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        char32_t u = c;
        if (c >= 0x80 && c < 0xA0) u = kHigh[c - 0x80];
        // C1 controls and other controls mean nothing to the phonemizer.
        if (u < 0x20 || (u >= 0x80 && u < 0xA0)) u = ' ';
        AppendUtf8(out, u);
    }
    return out;
}

std::shared_ptr<const std::vector<PhoneWord>> Phonemize(const std::string& utf8) {
    std::lock_guard<std::mutex> hold(gLock);
    if (!EnsureReady()) return nullptr;
    Readings& kept = Kept();
    if (auto it = kept.kept.find(utf8); it != kept.kept.end()) return it->second;
    ++gReads;
    std::vector<PhoneWord> words;
    // The reader keeps the last character of the previous text (".." then
    // "50" reads as a decimal fraction); a leading blank cuts that link.
    const std::string text = " " + WithDottedRunsCut(utf8);
    const void* p = text.c_str();
    const int mode = espeakPHONEMES_IPA | (kSeparator << 8);
    // Each call reads up to the end of a clause; a bound keeps a misbehaving
    // reader from looping.
    for (size_t guard = 0; p != nullptr && guard <= text.size() + 1; ++guard) {
        const char* clause = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, mode);
        if (clause) ParseClause(clause, words);
    }
    const size_t size = SizeOf(utf8, words);
    auto read = std::make_shared<const std::vector<PhoneWord>>(std::move(words));
    if (size <= kKeptBytes) {
        if (kept.bytes + size > kKeptBytes) {
            kept.kept.clear();
            kept.bytes = 0;
        }
        kept.kept.emplace(utf8, read);
        kept.bytes += size;
    }
    return read;
}

uint64_t PhonemizerReads() {
    std::lock_guard<std::mutex> hold(gLock);
    return gReads;
}

}  // namespace g2penu::detail
