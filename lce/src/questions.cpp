#include "lce/questions.h"

#include <cstring>
#include <string>
#include <vector>

#include "annotation/track_text.h"

namespace {

// The words lower case in Windows-1252, each list ending in a null.
struct QuestionWords {
    const char* code;
    const char* const* words;         // open a question asking for information
    const char* const* prepositions;  // one of these (or a conjunction) may come before such a word
    const char* const* notQuestions;  // a word and the next that ask yes or no after all
};

#define WORDS(name, ...) const char* const name[] = {__VA_ARGS__, nullptr}
WORDS(kEnuWords, "what", "where", "when", "why", "who", "whom", "whose", "which", "how");
WORDS(kEnuBefore, "to", "from", "with", "for", "at", "in", "on", "about", "of", "by", "since", "until", "and", "but",
      "or");
WORDS(kItiWords, "dove", "dov", "cosa", "cos", "che", "chi", "come", "com", "quando", "perch\xE9", "perche", "quale",
      "qual", "quali", "quanto", "quanta", "quanti", "quante");
WORDS(kItiBefore, "a", "di", "da", "in", "con", "su", "per", "tra", "fra", "e", "ma", "o");
WORDS(kSwsWords, "var", "vart", "varifr\xE5n", "vad", "vem", "vems", "vilken", "vilket", "vilka", "hur", "n\xE4r",
      "varf\xF6r");
WORDS(kSwsBefore, "till", "med", "fr\xE5n", "i", "p\xE5", "om", "f\xF6r", "av", "och", "men", "eller");
// "Var" is also the past of "vara": "Var det kallt?" asks yes or no.
WORDS(kSwsNot, "var det", "var du", "var han", "var hon", "var ni", "var vi", "var de", "var dom", "var den",
      "var jag", "var hen", "var man", "var allt", "var detta", "var alla", "var ingen", "var n\xE5gon");
WORDS(kFrfWords, "o\xF9", "que", "qu", "quoi", "qui", "quand", "comment", "pourquoi", "combien", "quel", "quelle",
      "quels", "quelles", "lequel", "laquelle", "lesquels", "lesquelles");
WORDS(kFrfBefore, "\xE0", "de", "d", "en", "avec", "pour", "par", "depuis", "chez", "sur", "dans", "et", "mais", "ou");
WORDS(kGedWords, "wo", "woher", "wohin", "was", "wer", "wen", "wem", "wessen", "wie", "wieso", "weshalb", "warum",
      "wann", "welche", "welcher", "welches", "welchen", "welchem", "wieviel", "wieviele", "wof\xFCr", "womit", "wozu",
      "wovon", "wor\xFC" "ber", "woran", "worauf", "worum", "wodurch");
WORDS(kGedBefore, "an", "auf", "aus", "bei", "mit", "nach", "von", "zu", "f\xFCr", "seit", "bis", "um", "\xFC" "ber",
      "in", "durch", "gegen", "und", "aber", "oder");
WORDS(kSpeWords, "d\xF3nde", "ad\xF3nde", "qu\xE9", "qui\xE9n", "qui\xE9nes", "c\xF3mo", "cu\xE1ndo", "cu\xE1l",
      "cu\xE1les", "cu\xE1nto", "cu\xE1nta", "cu\xE1ntos", "cu\xE1ntas");
WORDS(kSpeBefore, "a", "de", "en", "con", "por", "para", "desde", "hasta", "hacia", "sobre", "y", "pero", "o");
WORDS(kDubWords, "wie", "wat", "waar", "waarom", "wanneer", "hoe", "welk", "welke", "hoeveel", "waarheen",
      "waarvandaan", "waarmee", "waarover", "waaraan", "waarop", "wiens");
WORDS(kDubBefore, "met", "naar", "van", "voor", "om", "in", "op", "aan", "bij", "uit", "tot", "sinds", "en", "maar",
      "of");
#undef WORDS

const QuestionWords kQuestionWords[] = {
    {"ENU", kEnuWords, kEnuBefore, nullptr}, {"ITI", kItiWords, kItiBefore, nullptr},
    {"SWS", kSwsWords, kSwsBefore, kSwsNot}, {"FRF", kFrfWords, kFrfBefore, nullptr},
    {"GED", kGedWords, kGedBefore, nullptr}, {"SPE", kSpeWords, kSpeBefore, nullptr},
    {"DUB", kDubWords, kDubBefore, nullptr},
};

constexpr unsigned char kOpeningMark = 0xBF, kOpeningMark437 = 0xA8;

// Some preprocessors write the accented letters (and the opening question
// mark) at their code page 437 codes, the others at their Windows-1252 ones;
// the two ranges do not meet where letters are concerned.
unsigned char ansiOf(unsigned char c) { return c >= 0x80 && c <= kOpeningMark437 ? outputCodeMap(c) : c; }

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ||
           c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

unsigned char lower(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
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
        const unsigned char c = ansiOf(static_cast<unsigned char>(text[i]));
        if (isLetter(c)) {
            word += static_cast<char>(lower(c));
            continue;
        }
        end();
        if (c == kOpeningMark) {
            words.clear();
            clause = 0;
        } else if (c == ',' || c == ';' || c == ':') {
            ++clause;
        }
    }
    end();
    return words;
}

const QuestionWords* wordsOf(const char* code) {
    for (const QuestionWords& q : kQuestionWords)
        if (code && std::strcmp(q.code, code) == 0) return &q;
    return nullptr;
}

}  // namespace

bool SdkLibAsksForInformation(const char* code, const char* text, size_t n) {
    const QuestionWords* q = wordsOf(code);
    if (!q || !text) return false;
    const std::vector<Word> words = questionWords(text, n);
    if (words.empty()) return false;
    // Where each clause starts.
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

void SdkLibEndAsStatement(char* phonemes, int32_t first, int32_t last) {
    if (!phonemes || first < 1 || last < first) return;
    auto* col = reinterpret_cast<unsigned char*>(phonemes);
    // What may follow the last phone: blanks, fillers, pauses, marks and
    // closing quotes.
    auto trailing = [](unsigned char c) {
        return (c && std::strchr(" ~#.,;:!?\"')]", c)) || c == 0x92 || c == 0x94 || c == 0xBB;
    };
    for (int32_t i = last; i >= first && trailing(col[i - 1]); --i)
        if (col[i - 1] == '?') col[i - 1] = '.';
    for (int32_t i = first; i <= last; ++i)
        if (col[i - 1] == kOpeningMark || col[i - 1] == kOpeningMark437) col[i - 1] = '~';
}
