#include <cstring>
#include <string>
#include <vector>

#include "vfmodule/vf_module.h"

namespace {

// Windows-1252: the engine's code.
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ||
           c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

unsigned char lower(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c == 0x8A || c == 0x8C || c == 0x8E) return c + 0x10;
    if (c == 0x9F) return 0xFF;
    return c;
}

bool listed(const char* const* list, const std::string& w) {
    for (; list && *list; ++list)
        if (w == *list) return true;
    return false;
}

struct Word {
    std::string text;
    int clause;
};

// The words of the question, with the clause each lies in. A Spanish
// question begins at its opening mark, whatever comes before it. An
// apostrophe or a hyphen ends a word: an elided question word ("dov'è",
// "qu'est-ce") is what comes before it.
std::vector<Word> questionWords(const char* text, size_t n) {
    std::vector<Word> words;
    std::string word;
    int clause = 0;
    auto end = [&] {
        if (!word.empty()) words.push_back({word, clause});
        word.clear();
    };
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The grapheme column pads a word where it has more phonemes than letters.
        if (c == '~') continue;
        if (isLetter(c)) {
            word += char(lower(c));
            continue;
        }
        end();
        if (c == 0xBF) {  // the opening question mark
            words.clear();
            clause = 0;
        } else if (c == ',' || c == ';' || c == ':') {
            ++clause;
        }
    }
    end();
    return words;
}

}  // namespace

bool VfAsksForInformation(const VfLanguage& lang, const char* text, size_t n) {
    const VfQuestionWords* q = lang.questionWords;
    if (!q || !text) return false;
    const std::vector<Word> words = questionWords(text, n);
    if (words.empty()) return false;
    // Where each clause starts, and where the next one does.
    std::vector<size_t> starts;
    for (size_t i = 0; i < words.size(); ++i)
        if (i == 0 || words[i].clause != words[i - 1].clause) starts.push_back(i);
    auto opensWithQuestionWord = [&](size_t at, size_t end) {
        // A preposition or a conjunction may come first ("por qué", "and where").
        if (at + 1 < end && listed(q->prepositions, words[at].text)) ++at;
        if (!listed(q->words, words[at].text)) return false;
        const std::string pair = at + 1 < words.size() ? words[at].text + " " + words[at + 1].text : "";
        return !listed(q->notQuestions, pair);
    };
    // The question is asked in its last clause of three words or more: what
    // comes before it leads in ("Sorry, where is ...", "When you're done,
    // can you ..."), what comes after it is a name or a tag ("..., Tom?",
    // "..., isn't it?"). Clauses all shorter than that ask as any of them does.
    for (size_t c = starts.size(); c-- > 0;) {
        const size_t end = c + 1 < starts.size() ? starts[c + 1] : words.size();
        if (end - starts[c] >= 3) return opensWithQuestionWord(starts[c], end);
    }
    for (size_t c = 0; c < starts.size(); ++c)
        if (opensWithQuestionWord(starts[c], c + 1 < starts.size() ? starts[c + 1] : words.size())) return true;
    return false;
}
