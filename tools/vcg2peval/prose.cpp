#include "prose.h"

#include <algorithm>

#include "phonemizer.h"

namespace vcg2peval {

std::vector<std::string> SplitOn(const std::string& text, const std::string& separators) {
    std::vector<std::string> out;
    std::string part;
    for (char ch : text + separators[0]) {
        if (separators.find(ch) == std::string::npos) {
            part += ch;
        } else if (!part.empty()) {
            out.push_back(part);
            part.clear();
        }
    }
    return out;
}

std::vector<std::string> HtpWords(const std::string& htp) { return SplitOn(htp, "_# "); }

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The sentence's reading is the word's alone with one sound more at its end.
bool Linked(const Reading& alone, const Reading& inSentence) {
    const Phones& a = alone.phones;
    const Phones& s = inSentence.phones;
    return s.size() == a.size() + 1 && std::equal(a.begin(), a.end(), s.begin());
}

// One reading per word of the sentence, where a reader gives one per word
// or one per part of words parted at apostrophes and hyphens (the parts'
// readings are joined); false otherwise.
bool Align(const std::vector<std::string>& words, std::vector<std::string>* readings) {
    if (readings->size() == words.size()) return true;
    std::vector<std::string> joined;
    size_t next = 0;
    for (const std::string& w : words) {
        const size_t parts = 1 + size_t(std::count_if(w.begin(), w.end(), [](char c) { return c == '\'' || c == '-'; }));
        if (next + parts > readings->size()) return false;
        std::string r;
        for (size_t k = 0; k < parts; ++k) r += (*readings)[next++];
        joined.push_back(r);
    }
    if (next != readings->size()) return false;
    readings->swap(joined);
    return true;
}

}  // namespace

std::vector<std::string> ProseWords(const std::string& utf8) {
    std::vector<std::string> out;
    for (const std::string& w : SplitOn(utf8, " \t\r\n")) {
        // Code points with where they start; letters are ASCII ones and
        // those from U+00C0 on (Latin-1's own signs, dashes and quotes are not).
        std::vector<size_t> starts;
        std::vector<bool> letter;
        for (size_t i = 0; i < w.size();) {
            const unsigned char c = static_cast<unsigned char>(w[i]);
            const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            starts.push_back(i);
            letter.push_back(c < 0x80 ? IsAsciiLetter(c) : c >= 0xC3 && c < 0xE0);
            i += n;
        }
        size_t b = 0, e = starts.size();
        while (b < e && !letter[b]) ++b;
        while (e > b && !letter[e - 1]) --e;
        if (b == e) continue;
        const std::string word = w.substr(starts[b], (e < starts.size() ? starts[e] : w.size()) - starts[b]);
        if (word.find_first_of("0123456789") == std::string::npos) out.push_back(word);
    }
    return out;
}

std::string ModuleText(const std::string& utf8) {
    // Question and exclamation marks reach some modules' output as they
    // are, where the notation reads '?' as a glottal stop: words are
    // measured here, sentence ends elsewhere. The blank French writes
    // before them goes too: a full stop standing alone is a word more.
    std::string text;
    for (char ch : utf8) {
        if (ch == '?' || ch == '!') {
            while (!text.empty() && text.back() == ' ') text.pop_back();
            ch = '.';
        }
        text += ch;
    }
    return text;
}

void ReadSentence(const Language& lang, RulesOnly& rules, const Judged& judged, const std::string& utf8,
                  ProseTally* tally) {
    const std::vector<std::string> words = ProseWords(utf8);
    std::string ours, ipa;
    std::vector<std::string> ourWords, theirWords;
    const std::string text = ModuleText(utf8);
    if (rules.transcribe(InternalText(text), &ours)) ourWords = HtpWords(ours);
    if (Phonemize(utf8, &ipa)) theirWords = SplitOn(ipa, " ");
    const bool ourAligned = Align(words, &ourWords);
    const bool theirAligned = Align(words, &theirWords);
    for (size_t k = 0; k < words.size(); ++k) {
        WordVerdict v;
        v.word = words[k];
        std::string mine, alone;
        if (ourAligned) {
            mine = ourWords[k];
        } else if (!rules.transcribe(InternalText(words[k]), &mine)) {
            ++tally->refused;
            ++tally->words;
            v.ours = "(refused)";
            tally->differing.push_back(v);
            continue;
        }
        Phonemize(words[k], &alone);
        const Reading got = ReadingOfHtp(lang, mine);
        const std::string spelling = InternalText(words[k]);
        const Reading single = SpelledReading(lang, spelling, ReadingOfIpa(lang, alone));
        Reading reference = single;
        bool agrees = SameReading(lang, got, single);
        if (theirAligned) {
            const Reading inSentence = SpelledReading(lang, spelling, ReadingOfIpa(lang, theirWords[k]));
            reference = inSentence;
            const bool linked = Linked(single, inSentence);
            agrees = SameReading(lang, got, inSentence) || (agrees && !linked);
        }
        if (const auto right = JudgedVerdict(lang, judged, words[k], got)) {
            agrees = *right;
            v.judged = true;
            ++(agrees ? tally->judgedRight : tally->judgedWrong);
        }
        v.ours = Show(lang, got);
        v.theirs = Show(lang, reference);
        v.agrees = agrees;
        ++tally->words;
        if (agrees) ++tally->agree;
        else tally->differing.push_back(v);
    }
}

}  // namespace vcg2peval
