/*
 * Checks generated speech without a recognizer: ParseWav reads a 16-bit mono PCM WAV from its
 * bytes, WordsOf splits a text into words at blanks, and ParseWordLine and WordLines read the
 * "word ms pos len text" lines a run prints. AudioFaults judges the loudness of the audio's middle
 * half and its seconds per word, and MarkerFaults matches each marker to the word at the same
 * index by its UTF-16 span and looks for sound near its time. SpeechFaults puts both lists
 * together; an empty list means the speech passes.
 */
#include "speech_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "say_core.h"

namespace speechcheck {

namespace {

// Reads `bytes` (1 to 4) from `at`, the first byte least significant: 0x10 0x27 gives 10000. Each
// caller has already checked that these bytes lie inside the string.
uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + size_t(i)]);
    return v;
}

// Stripped only from a word's two ends, so an apostrophe inside "it's" stays part of the word.
bool isEdgePunctuation(char16_t c) {
    static const std::u16string kMarks = u"!\"#%&'()*,-./:;?@[\\]_{}\u00A1\u00AB\u00BB\u00BF\u2013\u2014\u2018\u2019"
                                         u"\u201A\u201C\u201D\u201E\u2026";
    return kMarks.find(c) != std::u16string::npos;
}

// Controls, space and no-break space only; U+3000 counts as part of a word here, though
// vcsay::IsBlank takes it as blank.
bool isBlank(char16_t c) { return c <= 0x20 || c == 0xA0; }

// Both numbers are always passed, and a format that uses only the first ignores the second;
// snprintf cuts a longer message at 159 characters.
std::string fmt(const char* f, double a, double b = 0) {
    char s[160];
    std::snprintf(s, sizeof s, f, a, b);
    return s;
}

}  // namespace

// Walks the chunks from offset 12, each an id and a little-endian size, and skips any chunk that
// is neither "fmt " nor "data". `out` is written only on success, and an odd data size loses its
// last byte.
bool ParseWav(const std::string& b, Wav* out, std::string* why) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        *why = "not a RIFF WAVE file";
        return false;
    }
    Wav w;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        // Subtracting first cannot overflow, because the loop condition keeps `body` within the
        // string.
        if (size > b.size() - body) {
            *why = "chunk \"" + id + "\" runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            // Format tag 1 (PCM), 1 channel and 16 bits per sample, at offsets 0, 2 and 14 of the
            // body.
            if (size < 16 || le(b, body, 2) != 1 || le(b, body + 2, 2) != 1 || le(b, body + 14, 2) != 16) {
                *why = "not 16-bit mono PCM";
                return false;
            }
            w.rate = le(b, body + 4, 4);
            haveFormat = true;
        } else if (id == "data") {
            // A data chunk ahead of any format ends the walk with "no format chunk before the
            // data".
            if (!haveFormat) break;
            w.samples.resize(size / 2);
            for (size_t i = 0; i < w.samples.size(); ++i)
                w.samples[i] = static_cast<int16_t>(le(b, body + 2 * i, 2));
            *out = std::move(w);
            return true;
        }
        // An odd-sized chunk is followed by one pad byte.
        at = body + size + (size & 1);
    }
    *why = haveFormat ? "no data chunk" : "no format chunk before the data";
    return false;
}

// Full scale is 32768, so a sine of half scale has an RMS of 0.354, which gives -9.0 dBFS. An
// empty range, and silence (where log10 of 0 would be used), both floor at -120.
double RmsDbfs(const std::vector<int16_t>& s, size_t from, size_t to) {
    to = std::min(to, s.size());
    if (from >= to) return -120.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * double(s[i]);
    const double rms = std::sqrt(sum / double(to - from)) / 32768.0;
    return rms <= 1e-6 ? -120.0 : 20.0 * std::log10(rms);
}

// After the three numbers, one space is skipped and the rest of the line becomes the word, spaces
// included. `out` is left untouched when the line does not parse.
bool ParseWordLine(const std::string& line, WordMark* out) {
    if (line.compare(0, 5, "word ") != 0) return false;
    std::istringstream in(line.substr(5));
    WordMark m;
    if (!(in >> m.ms >> m.pos >> m.len)) return false;
    if (in.peek() == ' ') in.get();
    std::getline(in, m.word);
    *out = m;
    return true;
}

std::vector<WordMark> WordLines(const std::string& output) {
    std::vector<WordMark> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        WordMark m;
        if (ParseWordLine(line, &m)) out.push_back(m);
    }
    return out;
}

// The span [*a, *z) of a text without the punctuation at either end.
static void stripEdges(const std::u16string& t, size_t* a, size_t* z) {
    while (*a < *z && isEdgePunctuation(t[*a])) ++*a;
    while (*z > *a && isEdgePunctuation(t[*z - 1])) --*z;
}

// Text that is not UTF-8 yields no words. A run made only of edge punctuation, such as a lone "-",
// is dropped, and positions count UTF-16 units.
std::vector<Word> WordsOf(const std::string& utf8) {
    std::u16string t;
    size_t bad = 0;
    std::vector<Word> words;
    if (!vcsay::Utf8ToUtf16(utf8, &t, &bad)) return words;
    for (size_t i = 0; i < t.size();) {
        if (isBlank(t[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < t.size() && !isBlank(t[end])) ++end;
        size_t a = i, z = end;
        stripEdges(t, &a, &z);
        if (z > a) words.push_back({int32_t(a), int32_t(z - a), vcsay::Utf16ToUtf8(t.data() + a, z - a)});
        i = end;
    }
    return words;
}

// No samples, or a rate of 0, is the one fault reported, and the other checks are skipped. The
// middle half of 6400 samples is 1600 to 4800.
std::vector<std::string> AudioFaults(const Wav& wav, const std::string& text) {
    std::vector<std::string> faults;
    const size_t words = WordsOf(text).size();
    const size_t n = wav.samples.size();
    if (wav.rate == 0 || n == 0) return {"no audio"};
    const double seconds = double(n) / wav.rate;
    const double middle = RmsDbfs(wav.samples, n / 4, n - n / 4);
    if (middle <= kMinMiddleDbfs)
        faults.push_back(fmt("the middle half is at %.1f dBFS, not above %.0f", middle, kMinMiddleDbfs));
    const double perWord = words == 0 ? 0 : seconds / double(words);
    if (perWord < kMinSecondsPerWord || perWord > kMaxSecondsPerWord)
        faults.push_back(fmt("%.3f s per word (%.2f s in all)", perWord, seconds));
    return faults;
}

// A count mismatch is reported, but the first min(count) pairs are still compared one by one.
std::vector<std::string> MarkerFaults(const Wav& wav, const std::string& text, const std::vector<WordMark>& marks) {
    std::vector<std::string> faults;
    const std::vector<Word> words = WordsOf(text);
    std::u16string t;
    size_t bad = 0;
    if (!vcsay::Utf8ToUtf16(text, &t, &bad)) return {"the text is not UTF-8"};
    const size_t n = wav.samples.size();
    if (marks.size() != words.size())
        faults.push_back("word markers: " + std::to_string(marks.size()) + " for " + std::to_string(words.size()) +
                         " words");
    const size_t frame = std::max<size_t>(1, wav.rate / 100);
    int64_t lastMs = -1;
    for (size_t i = 0; i < std::min(marks.size(), words.size()); ++i) {
        const WordMark& m = marks[i];
        const Word& w = words[i];
        const std::string which = "marker " + std::to_string(i) + " (\"" + m.word + "\")";
        // A marker may take in the punctuation that clings to its word.
        size_t a = size_t(std::clamp<int64_t>(m.pos, 0, int64_t(t.size())));
        // A negative length counts as 0, and the span is clamped into the text before its edge
        // punctuation is stripped.
        size_t z = size_t(std::clamp<int64_t>(int64_t(m.pos) + std::max(m.len, 0), int64_t(a), int64_t(t.size())));
        stripEdges(t, &a, &z);
        if (a != size_t(w.pos) || z - a != size_t(w.len))
            faults.push_back(which + " points at " + std::to_string(m.pos) + "+" + std::to_string(m.len) +
                             ", the word \"" + w.text + "\" is at " + std::to_string(w.pos) + "+" +
                             std::to_string(w.len));
        if (m.ms < lastMs) faults.push_back(which + " comes before the one ahead of it");
        // Keeping the largest time seen means a single early marker is reported once, and the
        // markers after it are not all reported as out of order.
        lastMs = std::max(lastMs, m.ms);
        // 400 ms at 8000 Hz is sample 3200; a negative time counts as outside the audio.
        const size_t at = m.ms < 0 ? n : size_t(m.ms) * wav.rate / 1000;
        if (at >= n) {
            faults.push_back(which + " lies outside the audio");
            continue;
        }
        // A word's sound begins at its marker or soon after: a stop's closure,
        // or the pause of about 150 ms with which the voices begin a phrase
        // and which its first word's marker takes in.
        const size_t from = at > 2 * frame ? at - 2 * frame : 0, to = std::min(n, at + 20 * frame);
        bool sound = false;
        for (size_t f = from; f < to && !sound; f += frame) sound = RmsDbfs(wav.samples, f, f + frame) > kSoundDbfs;
        if (!sound) faults.push_back(which + " lies in silence");
    }
    return faults;
}

// The audio faults come first, then the marker faults.
std::vector<std::string> SpeechFaults(const Wav& wav, const std::string& text, const std::vector<WordMark>& marks) {
    std::vector<std::string> faults = AudioFaults(wav, text);
    for (std::string& f : MarkerFaults(wav, text, marks)) faults.push_back(std::move(f));
    return faults;
}

}  // namespace speechcheck
