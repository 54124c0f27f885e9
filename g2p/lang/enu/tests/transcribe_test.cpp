// Transcription of whole units: context, dictionary, phonetic input, the
// inventory, alignment with the input and the edge cases of unit text.
#include <gtest/gtest.h>
#include <lce/ipa.h>

#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "detail.h"
#include "g2penu/enu.h"

namespace {

using namespace g2penu;

// Wraps Transcribe for cases expected to succeed. A status other than Ok is recorded as a test
// failure tagged with the text, but the result is still returned, so the caller's own checks still
// run. Empty markers and default Options are used unless the caller passes them.
UnitTranscription Transcribed(std::string_view text, std::span<const uint8_t> markers = {}, const Options& options = {}) {
    UnitTranscription r;
    EXPECT_EQ(Transcribe(text, markers, options, &r), Status::Ok) << text;
    return r;
}

// Greedy split into the forms `form` gives each inventory symbol; returns
// what could not be matched.
template <typename Form>
std::string Unmatched(std::string_view s, Form form) {
    // The ENU table is dereferenced without a check, so any test that reaches this helper needs
    // that inventory to be found.
    const lce::HtpIpaTable& inv = *lce::FindHtpIpaTable("ENU");
    std::string rest;
    // At each position the longest inventory form that matches there is consumed. When none
    // matches, one byte goes to the result and the scan moves on by one. For example, with forms
    // "a" and "a&I", the text "a&Ix" consumes "a&I" and returns "x".
    for (size_t i = 0; i < s.size();) {
        size_t best = 0;
        for (int32_t k = 0; k < inv.Count(); ++k) {
            std::string f = form(inv.symbols[static_cast<size_t>(k)].htp);
            // Empty forms are skipped, so a symbol with no form can never count as a zero-length
            // match that would stop the scan from advancing.
            if (!f.empty() && f.size() > best && s.substr(i, f.size()) == f) best = f.size();
        }
        if (best == 0) rest += s[i++];
        else i += best;
    }
    return rest;
}

// The sum starts from 0u, so the uint8_t markers are added as unsigned ints and a total above 255
// does not wrap.
uint32_t Sum(const std::vector<uint8_t>& v) { return std::accumulate(v.begin(), v.end(), 0u); }

// Checks the shape every transcription must have. The tts track is framed by '#'. Graphemes, tts
// markers, pos, morph and inton have one entry per tts column: pos and morph are all '~' and inton
// is all blanks. Each notation track has one marker per byte and fits in capacity, and its markers
// add up to markerSum, so markers are moved but never lost or added.
void ExpectWellFormed(const UnitTranscription& r, uint32_t markerSum, int32_t capacity = kDefaultCapacity) {
    const size_t n = r.tts.text.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(r.tts.text.front(), '#');
    EXPECT_EQ(r.tts.text.back(), '#');
    EXPECT_EQ(r.graphemes.size(), n);
    EXPECT_EQ(r.tts.markers.size(), n);
    EXPECT_EQ(r.pos, std::string(n, '~'));
    EXPECT_EQ(r.morph, std::string(n, '~'));
    EXPECT_EQ(r.inton, std::string(n, ' '));
    // For example, ten input markers of 1 must add up to 10 on tts, ht and htp alike, whatever the
    // lengths of those tracks.
    for (const NotationTrack* t : {&r.tts, &r.ht, &r.htp}) {
        EXPECT_LE(t->text.size(), static_cast<size_t>(capacity));
        EXPECT_EQ(t->markers.size(), t->text.size());
        EXPECT_EQ(Sum(t->markers), markerSum) << t->text;
    }
    EXPECT_EQ(r.htp.text.front(), '#');
    EXPECT_EQ(r.htp.text.back(), '#');
    // htp must split into inventory symbols exactly as written. ht must split into the HtOf
    // spelling of each symbol, so neither track holds a byte from outside the inventory.
    EXPECT_EQ(Unmatched(r.htp.text, [](const char* h) { return std::string(h); }), "") << r.htp.text;
    EXPECT_EQ(Unmatched(r.ht.text, [](const char* h) { return HtOf(h); }), "") << r.ht.text;
    // '~' is allowed as the padding code. A symbol for which TtsCodeOf returns 0 adds no code to
    // the set.
    std::set<char> codes{'~'};
    const lce::HtpIpaTable& inv = *lce::FindHtpIpaTable("ENU");
    for (int32_t k = 0; k < inv.Count(); ++k)
        if (char c = TtsCodeOf(inv.symbols[static_cast<size_t>(k)].htp)) codes.insert(c);
    // The byte is printed as a number because it may not be printable.
    for (char c : r.tts.text) EXPECT_TRUE(codes.count(c)) << "byte " << int(static_cast<unsigned char>(c)) << " in " << r.tts.text;
}

// Returns the first word whose source slice equals word exactly, with any attached punctuation, so
// callers pass "fourteen." rather than "fourteen". Returns null when no slice matches.
const WordSpan* WordAt(const UnitTranscription& r, std::string_view text, std::string_view word) {
    for (const WordSpan& w : r.words)
        if (text.substr(static_cast<size_t>(w.textPos), static_cast<size_t>(w.textLen)) == word) return &w;
    return nullptr;
}

// The same spelling must get a different reading from its context: the tense around "read", noun
// against verb for "record", and the sound that follows "the".
TEST(EnuTranscribe, ReadsWordsInTheirContext) {
    struct Case {
        const char* text;
        const char* word;
        const char* expected;  // H&T+ of the word
    } cases[] = {
        {"I have read the book.", "read", "'R+Ed"},
        {"I will read the book.", "read", "'R+id"},
        {"Play the record again.", "record", "'R+E.k$R+d"},
        {"I want to record it.", "record", "R+I.'kOR+d"},
        {"the apple", "the", "DI"},
        {"the pear", "the", "D$"},
    };
    for (const Case& c : cases) {
        UnitTranscription r = Transcribed(c.text);
        const WordSpan* w = WordAt(r, c.text, c.word);
        ASSERT_NE(w, nullptr) << c.text;
        EXPECT_EQ(w->htp, c.expected) << c.text;
        EXPECT_EQ(w->source, Source::Phonemizer);
    }
}

// A -teen number at the end of its phrase is stressed on -teen; before a
// noun it keeps the stress on its first syllable.
TEST(EnuTranscribe, ATeenNumberEndingItsPhraseIsStressedOnTeen) {
    // The expected forms end with the mark of the attached punctuation, for example "*." or "*,",
    // because the word is matched together with its punctuation.
    struct Case {
        const char* text;
        const char* word;
        const char* expected;  // H&T+ of the word
    } cases[] = {
        {"She is fourteen.", "fourteen.", "'2fOR+.'tin*."},
        {"Chapter thirteen, then more.", "thirteen,", "'2TE0R+.'tin*,"},
        {"Turn to page seventeen", "seventeen", "'2sE.v$n.'tin"},
        {"It came on the nineteenth.", "nineteenth.", "'2na&In.'tinT*."},
        {"We waited fifteen minutes.", "fifteen", "'fIf.tin"},
        {"I have sixteen cats.", "sixteen", "'sIk.stin"},
    };
    for (const Case& c : cases) {
        UnitTranscription r = Transcribed(c.text);
        const WordSpan* w = WordAt(r, c.text, c.word);
        ASSERT_NE(w, nullptr) << c.text;
        EXPECT_EQ(w->htp, c.expected) << c.text;
    }
}

// The plain question fixes the reference and must hold the "*?" mark. Every run of trailing marks
// that starts with '?' must give exactly the same htp. An exclamation must give "*!" and no "*?".
TEST(EnuTranscribe, AQuestionStaysOneWhateverMarksFollowIt) {
    const std::string asked = Transcribed("Is it open?").htp.text;
    ASSERT_NE(asked.find("*?"), std::string::npos) << asked;
    for (const char* text : {"Is it open?!", "Is it open!?", "Is it open??", "Is it open?!!", "Is it open?.."}) {
        EXPECT_EQ(Transcribed(text).htp.text, asked) << text;
    }
    const std::string exclaimed = Transcribed("It is open!").htp.text;
    EXPECT_EQ(exclaimed.find("*?"), std::string::npos) << exclaimed;
    EXPECT_NE(exclaimed.find("*!"), std::string::npos) << exclaimed;
}

TEST(EnuTranscribe, JoinedWordsAreSharedOut) {
    // The phonemizer reads "in the" as one word; each token keeps its part.
    const char* text = "walk in the park";
    UnitTranscription r = Transcribed(text);
    // Four tokens give four words, although the phonemizer read "in the" as one.
    ASSERT_EQ(r.words.size(), 4u);
    EXPECT_EQ(WordAt(r, text, "in")->htp, "In");
    EXPECT_EQ(WordAt(r, text, "the")->htp, "D$");
    // htp joins words with '_' and ht joins them with a blank. Both are framed by '#'.
    EXPECT_EQ(r.htp.text, "#'wOk_In_D$_'pAR+k#");
    EXPECT_EQ(r.ht.text, "#'wOk In D$ 'pAR+k#");
}

// The callback records each lookup. The test expects one lookup per word, in text order, on the
// bare word: "blorf," is asked as "blorf" and "\"zib\"" as "zib". An entry that yields no phoneme,
// as for Smith, is not taken, and the phonemizer's reading is kept unchanged.
TEST(EnuTranscribe, UserDictionaryTakesPrecedence) {
    std::vector<std::string> asked;
    Options o;
    o.userDictionary = [&](std::string_view word) -> std::optional<std::string> {
        asked.emplace_back(word);
        if (word == "blorf") return std::string("/+'blOR+.fi");
        if (word == "zib") return std::string("//'zIb");
        if (word == "Smith") return std::string("\x11/+xq\x11/+");  // no phoneme in it: not taken
        return std::nullopt;
    };
    const char* text = "A blorf, \"zib\" and Smith.";
    UnitTranscription plain = Transcribed(text);
    UnitTranscription r = Transcribed(text, {}, o);
    EXPECT_EQ(WordAt(r, text, "blorf,")->source, Source::UserDictionary);
    EXPECT_EQ(WordAt(r, text, "blorf,")->htp, "'blOR+.fi*,");
    EXPECT_NE(WordAt(plain, text, "blorf,")->htp, "'blOR+.fi*,");
    EXPECT_EQ(WordAt(r, text, "\"zib\"")->htp, "'zIb");
    EXPECT_EQ(WordAt(r, text, "Smith.")->source, Source::Phonemizer);
    EXPECT_EQ(WordAt(r, text, "Smith.")->htp, WordAt(plain, text, "Smith.")->htp);
    // The dictionary readings are joined into the unit with the usual separators, and the comma's
    // mark follows its word.
    EXPECT_NE(r.htp.text.find("_'blOR+.fi*,_'zIb_"), std::string::npos) << r.htp.text;
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "blorf", "zib", "and", "Smith"}));
    ExpectWellFormed(r, 0);
}

// The inputs cover abbreviations, money, dates, runs of punctuation, high bytes, acronyms,
// addresses and words without vowels. Each one must be built only from the inventory, fit the
// default capacity without truncation, and keep a marker sum of 0.
TEST(EnuTranscribe, OutputUsesOnlyTheInventory) {
    const char* texts[] = {
        "The quick brown fox jumps over the lazy dog.",
        "Dr. Smith paid $5 on Jan. 3rd.",
        "It's $1,234.56 on 3/4/2021 at 10:30pm; call 555-0199!",
        "Wait... what?! (Really) -- \"yes\"; ok: fine.",
        "na\xEFve caf\xE9 \x80 r\xE9sum\xE9 \xA9 \xBD \xDF \xFF",
        "NASA, IBM and the FBI's e-mail: x@y.org",
        "rhythm button bottle hmm shh psst",
    };
    for (const char* t : texts) {
        UnitTranscription r = Transcribed(t);
        ExpectWellFormed(r, 0);
        EXPECT_FALSE(r.truncated);
        // Every word with a letter or digit in it is read.
        for (const WordSpan& w : r.words) {
            // A word with no letter or digit, such as "--", may stay unread with Source::None.
            std::string_view word = std::string_view(t).substr(static_cast<size_t>(w.textPos), static_cast<size_t>(w.textLen));
            if (word.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
                std::string_view::npos) {
                EXPECT_NE(w.source, Source::None) << t << " @" << w.textPos;
            }
        }
    }
}

// The text has leading, doubled and trailing blanks. The markers are 1 at the head, 1 at each of
// the four word starts and 2 at the end, 1+4+2 = 7 in total, and every notation track must keep
// that total.
TEST(EnuTranscribe, WordsAlignWithTheirText) {
    const std::string text = "  Hello there,  my friend!  ";
    std::vector<uint8_t> markers(text.size(), 0);
    markers[0] = 1;  // the unit's head
    const size_t starts[] = {2, 8, 16, 19};
    for (size_t s : starts) markers[s] += 1;
    // This marker sits on a trailing blank that belongs to no word, yet it must still reach every
    // track.
    markers[text.size() - 1] = 2;  // e.g. a bookmark at the end
    UnitTranscription r = Transcribed(text, markers);
    ExpectWellFormed(r, 7);
    ASSERT_EQ(r.words.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const WordSpan& w = r.words[k];
        EXPECT_EQ(static_cast<size_t>(w.textPos), starts[k]);
        // The grapheme track holds the word's own source bytes, starting at the word's tts column.
        EXPECT_EQ(r.graphemes.substr(static_cast<size_t>(w.ttsPos), static_cast<size_t>(w.textLen)),
                  text.substr(static_cast<size_t>(w.textPos), static_cast<size_t>(w.textLen)));
        // Each word-start marker must land on the first column of its word in every track.
        EXPECT_GE(r.tts.markers[static_cast<size_t>(w.ttsPos)], 1) << k;
        EXPECT_GE(r.htp.markers[static_cast<size_t>(w.htpPos)], 1) << k;
        EXPECT_GE(r.ht.markers[static_cast<size_t>(w.htPos)], 1) << k;
        EXPECT_EQ(r.htp.text.substr(static_cast<size_t>(w.htpPos), static_cast<size_t>(w.htpLen)), w.htp);
        // The word's phonemes start in its first column.
        EXPECT_NE(r.tts.text[static_cast<size_t>(w.ttsPos)], '~');
    }
    // Graphemes, padding aside, are the text itself.
    std::string g;
    for (char c : r.graphemes)
        if (c != '~') g += c;
    EXPECT_EQ(g, text);
    // One word separator between words, none at the ends.
    EXPECT_EQ(TtsToHtp(r.tts.text), r.htp.text);
    // Leading blanks add nothing before the first word's phonemes.
    EXPECT_EQ(r.htp.text.substr(0, 8), "#h$.'lo&");
    EXPECT_NE(r.htp.text.find("*,_"), std::string::npos);
    EXPECT_EQ(r.htp.text.substr(r.htp.text.size() - 3), "*!#");
}

// In every case the phonetic word starts at byte 4, which is the only marked byte. The same htp is
// expected whether the segment is given in H&T+ or H&T notation, carries bracketed annotations, is
// left unclosed, or is wrapped in an annotation unit.
TEST(EnuTranscribe, PhoneticSegmentsPassThrough) {
    struct Case {
        std::string text;
        std::string htp;
    } cases[] = {
        {"say \x11/+'hE.lo&U\x11/+ now", "#'se&I_'hE.lo&U_'na&U#"},
        {"say \x11/'hE-loU\x11/ now", "#'se&I_'hE.lo&U_'na&U#"},
        {"say \x11/+'hE.lo&U _ 'wE0R+ld", "#'se&I_'hE.lo&U_'wE0R+ld#"},  // left open: runs to the end
        {"say \x11/+'hE[120 (10,150)].lo&U[-5]\x11/+ now", "#'se&I_'hE.lo&U_'na&U#"},  // annotations
        {"say \x11/~([T=\"Pm(H&T+)\"]#'hE.lo&U#)\x11/~ now", "#'se&I_'hE.lo&U_'na&U#"},  // an annotation unit
        {"say \x11/~([T=\"Pm(H&T)\"]'hE-loU)\x11/~ now", "#'se&I_'hE.lo&U_'na&U#"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> markers(c.text.size(), 0);
        markers[4] = 1;
        UnitTranscription r = Transcribed(c.text, markers);
        EXPECT_EQ(r.htp.text, c.htp) << c.text;
        ExpectWellFormed(r, 1);
        ASSERT_GE(r.words.size(), 2u);
        EXPECT_EQ(r.words[1].textPos, 4);
        // Only cases whose output holds the segment's phonemes check that the word is counted as
        // phonetic input and that it carries the marker.
        if (c.htp.find("hE") != std::string::npos) {
            EXPECT_EQ(r.words[1].source, Source::PhoneticInput);
            EXPECT_EQ(r.tts.markers[static_cast<size_t>(r.words[1].ttsPos)], 1);
        }
        // No byte of a segment's delimiters may reach the grapheme track.
        for (char ch : r.graphemes) EXPECT_NE(ch, '\x11');
    }
}

// An annotation unit without a phoneme track this module reads, and a
// phonetic segment or track that does not parse, fail the unit rather than
// vanishing from it.
TEST(EnuTranscribe, UnreadablePhoneticInputFails) {
    // Each text holds a phonetic segment or annotation unit that cannot be read: an unknown track,
    // an unclosed bracket, a symbol outside the inventory, a bad annotation, or a missing close.
    // Each one must fail with UnreadablePhonetics.
    for (const std::string text : {"say \x11/~([T=\"G(TTS)\"]hello)\x11/~ now", "say \x11/~no unit\x11/~ now",
                                   "say \x11/~([T=\"Pm(H&T+)\"\x11/~ now",
                                   "say \x11/~([T=\"Pm(H&T+)\"]#'hE.lo&U%%#)\x11/~ now",
                                   "say \x11/+%%\x11/+ now", "say \x11/+'hE.lo&U%\x11/+ now",
                                   "say \x11/+'hE[12x].lo&U\x11/+ now", "say \x11/+'hE.lo&U[100",
                                   "say \x11/+([L=it,C=ITA,V=1.01,T=\"Pm(H&T+)\"]bu.on.)\x11/+ now"}) {
        UnitTranscription r;
        const std::vector<uint8_t> markers(text.size(), 0);
        EXPECT_EQ(Transcribe(text, markers, {}, &r), Status::UnreadablePhonetics) << text;
    }
}

// In-band codes are skipped together with the bytes that belong to them. Only the six listed words
// remain, in order, and none of the code bytes appears among the graphemes.
TEST(EnuTranscribe, InBandCodesAreNotRead) {
    const std::string text =
        "one \x0FS b \x0FS  \x11@N two \x11\" three \x11\" \x11P5 \x1E" "adjohn\x1F" "ad four";
    UnitTranscription r = Transcribed(text);
    ExpectWellFormed(r, 0);
    std::vector<std::string> words;
    for (const WordSpan& w : r.words) words.push_back(text.substr(static_cast<size_t>(w.textPos), static_cast<size_t>(w.textLen)));
    EXPECT_EQ(words, (std::vector<std::string>{"one", "b", "two", "three", "john", "four"}));
    for (char c : r.graphemes) EXPECT_FALSE(c == '\x0F' || c == '\x11' || c == '\x1E' || c == '\x1F');
}

// Empty text gives a bare "##" on every track and no words.
TEST(EnuTranscribe, EmptyAndBlankUnits) {
    UnitTranscription r = Transcribed("");
    EXPECT_EQ(r.tts.text, "##");
    EXPECT_EQ(r.htp.text, "##");
    EXPECT_EQ(r.ht.text, "##");
    EXPECT_TRUE(r.words.empty());
    ExpectWellFormed(r, 0);

    const std::string blank = "  \t \r\n";
    std::vector<uint8_t> markers = {1, 0, 2, 0, 0};
    // A blank unit still gets one '~' tts column per input byte but no phonemes. Its markers, 1
    // and 2, must total 3 on every track.
    r = Transcribed(blank, markers);
    EXPECT_EQ(r.tts.text, "#" + std::string(blank.size(), '~') + "#");
    EXPECT_EQ(r.htp.text, "##");
    ExpectWellFormed(r, 3);
}

// Both 1280-byte texts, with every byte marked, run at the default capacity and at 1280. The full
// marker sum must survive even when output is cut. The digit text must always be reported as
// truncated.
TEST(EnuTranscribe, LongUnitsStayWithinTheCapacity) {
    std::string words, digits;
    while (words.size() < 1280) words += "the cat sat on the mat ";
    while (digits.size() < 1280) digits += "1234567 ";
    words.resize(1280);
    digits.resize(1280);
    for (const std::string* text : {&words, &digits}) {
        std::vector<uint8_t> markers(text->size(), 1);
        for (int32_t capacity : {kDefaultCapacity, 1280}) {
            Options o;
            o.capacity = capacity;
            UnitTranscription r = Transcribed(*text, markers, o);
            ExpectWellFormed(r, static_cast<uint32_t>(text->size()), capacity);
            if (text == &digits) {
                EXPECT_TRUE(r.truncated);  // every number reads as a dozen words
            }
        }
    }
    // At the default capacity the word text fits whole. Every token becomes a word read by the
    // phonemizer.
    UnitTranscription r = Transcribed(words);
    EXPECT_FALSE(r.truncated);
    size_t tokens = 0;
    // Counts token starts: a non-blank byte at the beginning or right after a blank.
    for (size_t i = 0; i < words.size(); ++i) tokens += words[i] != ' ' && (i == 0 || words[i - 1] == ' ');
    EXPECT_EQ(r.words.size(), tokens);
    for (const WordSpan& w : r.words) EXPECT_EQ(w.source, Source::Phonemizer) << w.textPos;
}

// Long runs of dotted letters, alone or before a long word, once overran
// a buffer inside the phonemizer.
TEST(EnuTranscribe, LongDottedLetterRunsAreRead) {
    // The texts are 120 "a." pairs, 100 high-byte-and-dot pairs, five runs of 40 "A." split by
    // double blanks, four runs of 48 "a." each ending in "a .", and "x." before 200 'b's. Each
    // must still be read into at least one word.
    std::string dotted, spaced, accented, blankDot;
    for (int i = 0; i < 120; ++i) dotted += "a.";
    for (int i = 0; i < 100; ++i) accented += "\xE9.";
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 40; ++k) spaced += "A.";
        spaced += "  ";
    }
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 48; ++k) blankDot += "a.";
        blankDot += "a .";
    }
    std::string beforeWord = "x." + std::string(200, 'b');
    for (const std::string* text : {&dotted, &spaced, &accented, &blankDot, &beforeWord}) {
        UnitTranscription r = Transcribed(*text);
        ExpectWellFormed(r, 0);
        EXPECT_FALSE(r.words.empty()) << *text;
    }
}

// Three calls must be refused: four markers for a three-byte text, a null result pointer, and a
// capacity of 3.
TEST(EnuTranscribe, RefusesBadArguments) {
    UnitTranscription r;
    const uint8_t tooMany[4] = {0, 0, 0, 0};
    EXPECT_EQ(Transcribe("abc", tooMany, {}, &r), Status::BadArgument);
    EXPECT_EQ(Transcribe("abc", {}, {}, nullptr), Status::BadArgument);
    Options small;
    small.capacity = 3;
    EXPECT_EQ(Transcribe("abc", {}, small, &r), Status::BadArgument);
}

// Results computed on one thread serve as the reference. Four threads each transcribe every text
// five times. Each thread counts mismatches only in its own slot, so no counter is written by two
// threads.
TEST(EnuTranscribe, ConcurrentCallersGetTheSameResults) {
    const char* texts[] = {"I have read the record.", "Then he left!", "Numbers like 42 and 7.5 too."};
    std::vector<std::string> expected;
    for (const char* t : texts) expected.push_back(Transcribed(t).htp.text);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < std::size(texts); ++i) {
                    UnitTranscription r;
                    if (Transcribe(texts[i], {}, {}, &r) != Status::Ok || r.htp.text != expected[i]) ++mismatches[k];
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The engine transcribes every unit twice, and each word is read alone
// besides its run: a text the phonemizer has read is not read again.
TEST(EnuTranscribe, TheSecondTranscriptionOfAUnitReadsNothingAgain) {
    const std::string unit = "quorum zebras juggle seventeen lanterns, slowly.";
    // PhonemizerReads is a running count shared by all tests, so only differences from its
    // starting value are compared.
    const uint64_t before = detail::PhonemizerReads();
    const UnitTranscription first = Transcribed(unit);
    const uint64_t reads = detail::PhonemizerReads() - before;
    EXPECT_GE(reads, 1u);
    // Six words each read alone plus at most two runs gives the bound of 8.
    EXPECT_LE(reads, 8u) << "six words alone and two runs at most";
    const UnitTranscription again = Transcribed(unit);
    // A second call on the same unit must cost no reads and give identical tracks and markers.
    EXPECT_EQ(detail::PhonemizerReads() - before, reads);
    EXPECT_EQ(again.tts.text, first.tts.text);
    EXPECT_EQ(again.htp.text, first.htp.text);
    EXPECT_EQ(again.ht.text, first.ht.text);
    EXPECT_EQ(again.tts.markers, first.tts.markers);
    // Words read before cost only the reading of their new run.
    const UnitTranscription other = Transcribed("seventeen lanterns juggle quorum zebras.");
    // The five words are all known already, so only their new run is read: exactly one read.
    EXPECT_EQ(detail::PhonemizerReads() - before, reads + 1);
    EXPECT_EQ(other.words.size(), 5u);
}

// Random units of up to 199 bytes. About 80% of bytes come from the printable pool, 10% are high
// bytes, 5% are in-band code bytes and 5% are bytes that may follow them. About one byte in four
// is marked.
TEST(EnuTranscribe, RandomUnitsKeepTheirShape) {
    std::mt19937 rng(19);
    const std::string pool = "abcdefghijklmnopqrstuvwxyz ABCXYZ 0123456789 .,;:!?'\"-$%&()/@#*~_+= ";
    for (int round = 0; round < 150; ++round) {
        std::string text(rng() % 200, ' ');
        for (char& c : text) {
            unsigned r = rng() % 100;
            if (r < 80) c = pool[rng() % pool.size()];
            else if (r < 90) c = static_cast<char>(0x80 + rng() % 128);
            else if (r < 95) c = "\x11\x0F\x1E\x1F\x05"[rng() % 5];
            else c = "/+~SA@P"[rng() % 7];
        }
        std::vector<uint8_t> markers(text.size());
        uint32_t sum = 0;
        // The comparison yields 0 or 1, which is stored as the marker and added to the sum in one
        // step.
        for (uint8_t& m : markers) sum += (m = static_cast<uint8_t>(rng() % 4 == 0));
        UnitTranscription r;
        // A phonetic segment the noise makes is unreadable; the rest reads.
        const Status s = Transcribe(text, markers, {}, &r);
        // A failure is accepted only as UnreadablePhonetics, and only when the text holds a
        // segment opener. Every other unit must succeed with well-formed output and its full
        // marker sum.
        if (s == Status::UnreadablePhonetics && text.find("\x11/") != std::string::npos) continue;
        ASSERT_EQ(s, Status::Ok);
        ExpectWellFormed(r, sum);
    }
}

}  // namespace
