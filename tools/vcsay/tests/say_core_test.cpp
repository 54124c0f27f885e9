// vcsay's command line, text conversion and WAV writer, and the speech
// checks of the end-to-end test on signals made here.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "say_core.h"
#include "speech_check.h"
#include "vc_test_env.h"

using namespace speechcheck;

namespace {

// `args` is taken by value, so inserting argv[0] leaves the caller's list as it was; ParseArgs
// expects argv the way main gets it.
bool parse(std::vector<const char*> args, vcsay::Options* o, std::string* error) {
    args.insert(args.begin(), "vcsay");
    return vcsay::ParseArgs(int(args.size()), args.data(), o, error);
}

// `o` is reused across lines. The later expectations, words empty after "-f" and rate -1, rely on
// each parse starting from fresh options.
TEST(VcsayArgs, OptionsAndText) {
    vcsay::Options o;
    std::string error;
    ASSERT_TRUE(parse({"-l", "ITI", "-v", "Carisse", "-o", "x.wav", "-m", "Buon", "giorno"}, &o, &error)) << error;
    EXPECT_EQ(o.language, "ITI");
    EXPECT_EQ(o.voice, "Carisse");
    EXPECT_EQ(o.output, "x.wav");
    EXPECT_TRUE(o.marks);
    EXPECT_EQ(o.words, (std::vector<std::string>{"Buon", "giorno"}));
    // "--" lets a text begin with a dash; a lone "-" is text.
    ASSERT_TRUE(parse({"--", "-5", "degrees", "-"}, &o, &error));
    EXPECT_EQ(o.words, (std::vector<std::string>{"-5", "degrees", "-"}));
    ASSERT_TRUE(parse({"-f", "in.txt", "-p"}, &o, &error));
    EXPECT_TRUE(o.haveFile && o.phonetic && o.words.empty());
    EXPECT_EQ(o.rate, -1);  // the engine's own settings unless asked
    EXPECT_EQ(o.volume, -1);
    // Covers three spellings of a setting: a short option with its value after it, "--pitch=1",
    // and a long option with its value as the next argument. Repeated -d options gather in order.
    ASSERT_TRUE(parse({"-r", "9", "--pitch=1", "--volume", "0", "-d", "a.dic", "-d", "b.dic", "hi"}, &o, &error))
        << error;
    EXPECT_EQ(o.rate, 9);
    EXPECT_EQ(o.pitch, 1);
    EXPECT_EQ(o.volume, 0);
    EXPECT_EQ(o.dictionaries, (std::vector<std::string>{"a.dic", "b.dic"}));
}

// Each line must fail with exactly this message. An empty value counts as a missing one, and -p
// refuses -o even when text follows.
TEST(VcsayArgs, RefusedLines) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"-l"}, "-l needs a value"},
        {{"-o", ""}, "-o needs a value"},
        {{"-x", "hi"}, "unknown option -x"},
        {{"-f", "a.txt", "hi"}, "give the text either with -f or as arguments"},
        {{"-p", "-o", "a.wav", "hi"}, "-p prints a transcription; it takes neither -o nor -m"},
    };
    for (const Case& c : cases) {
        vcsay::Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// Offsets count bytes, not characters: in "caf\xC3\xA9 \x80", "caf" takes 3 bytes, é takes 2 and
// the space 1, so the stray byte is at 6. An overlong form is reported at its lead byte.
TEST(VcsayText, Utf8ToUtf16) {
    struct Case {
        std::string in;
        bool ok;
        std::u16string out;
        size_t bad;
    } cases[] = {
        {"Hej d\xC3\xA5", true, u"Hej d\u00E5", 0},
        {"\xE2\x82\xAC 5", true, u"\u20AC 5", 0},
        {"a\xF0\x9F\x98\x80", true, u"a\U0001F600", 0},  // a pair of surrogates
        {"ab\xFF", false, u"", 2},
        {"ok \xC3", false, u"", 3},               // cut short at the end
        {"x\xC0\xAF", false, u"", 1},             // overlong
        {"xy\xED\xA0\x80", false, u"", 2},        // a surrogate's code point
        {"\xF4\x90\x80\x80", false, u"", 0},      // beyond U+10FFFF
        {"caf\xC3\xA9 \x80", false, u"", 6},      // a lone continuation byte
    };
    for (const Case& c : cases) {
        std::u16string out;
        // 99 shows up as a wrong value if a failure leaves the offset unset.
        size_t bad = 99;
        EXPECT_EQ(vcsay::Utf8ToUtf16(c.in, &out, &bad), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
            // Each accepted text must convert back to exactly the bytes it came from.
            EXPECT_EQ(vcsay::Utf16ToUtf8(out.data(), out.size()), c.in);
        } else {
            EXPECT_EQ(bad, c.bad) << c.in;
        }
    }
    // No-break space and ideographic space count as blanks, while a period makes the text not
    // blank.
    EXPECT_TRUE(vcsay::IsBlank(u" \t\r\n\u00A0\u3000"));
    EXPECT_FALSE(vcsay::IsBlank(u"  .  "));
}

// The bracketed annotation is dropped even when it holds parentheses of its own (T="Pm(H&T+)"),
// and units are joined by one blank. A slash takes the next sign as text, so "//" gives "/" and
// "/)" gives ")". Unannotated or cut-short input comes back unchanged.
TEST(VcsayText, TranscriptionWithoutTheUnitsAnnotation) {
    const std::pair<std::string, std::string> cases[] = {
        {"([L=en,C=USA,V=1.01,T=\"Pm(H&T+)\"]#'gUd_'mOR+.nInK*.#)", "#'gUd_'mOR+.nInK*.#"},
        {"([L=en]#'ha&U*?#)([L=en]#'fa&In*.#)", "#'ha&U*?# #'fa&In*.#"},
        {"", ""},
        {"'gu:.t$n_'ta:k.", "'gu:.t$n_'ta:k."},  // not annotated
        {"([L=en]#'ha&U", "([L=en]#'ha&U"},      // cut short
        // Signs of the annotation text that are text come back as text.
        {"([L=it]#'si/;no/(//a%//(#)([L=it]/)/[/]/|/=#)", "#'si;no(/a%/(# )[]|=#"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vcsay::TranscriptionOnly(in), out) << in;
}

// Arguments are matched without regard to case ("iti", "SV", "dutch"). A name the kit does not
// know passes through unchanged, while CodeOfLanguage gives "" for it. Frequency code 11 stands
// for 11025 Hz, and 9 is not a code.
TEST(VcsayLanguages, CodesAndNames) {
    EXPECT_EQ(vcsay::LanguageOfArgument("iti"), "Italian");
    EXPECT_EQ(vcsay::LanguageOfArgument("Belgian Dutch"), "Belgian Dutch");
    const std::pair<const char*, const char*> aliases[] = {
        {"en", "American English"}, {"English", "American English"}, {"it", "Italian"}, {"SV", "Swedish"},
        {"fr", "French"},           {"de", "German"},                {"es", "Spanish"}, {"nl", "Belgian Dutch"},
        {"dutch", "Belgian Dutch"}, {"Klingon", "Klingon"},
    };
    for (const auto& [alias, name] : aliases) EXPECT_EQ(vcsay::LanguageOfArgument(alias), name) << alias;
    EXPECT_EQ(vcsay::CodeOfLanguage("american english"), "ENU");
    EXPECT_EQ(vcsay::CodeOfLanguage("Klingon"), "");
    EXPECT_EQ(vcsay::RateOfFrequencyCode(11), 11025u);
    EXPECT_EQ(vcsay::RateOfFrequencyCode(9), 0u);
}

// A tone of `seconds` at `level` (0..1 of full scale), or silence.
void tone(std::vector<int16_t>& s, uint32_t rate, double seconds, double level) {
    // 0.1 s at 11025 Hz truncates 1102.5 to 1102 samples. The phase comes from the vector's size,
    // so successive calls continue one wave, and 32000 keeps full level inside int16_t.
    const size_t n = size_t(seconds * rate);
    for (size_t i = 0; i < n; ++i) s.push_back(int16_t(level * 32000 * std::sin(0.3 * double(s.size()))));
}

TEST(VcsayWav, WrittenFileReadsBack) {
    vctest::TestEnv env;
    std::vector<int16_t> samples;
    tone(samples, 11025, 0.1, 0.5);
    // The most negative sample must survive the round trip.
    samples.push_back(-32768);
    {
        vcsay::WavWriter w;
        ASSERT_EQ(w.open(env.path("a.wav"), 11025), plat::ReplacingFile::kOpened);
        // The split falls 100 bytes before the end and keeps both parts even, so no sample is
        // dropped as an odd byte.
        w.add(samples.data(), samples.size() * 2 - 100);  // as two buffers
        w.add(reinterpret_cast<const char*>(samples.data()) + samples.size() * 2 - 100, 100);
        ASSERT_TRUE(w.close());
    }
    const std::string bytes = vctest::readFile(env.path("a.wav"));
    // 1102 tone samples plus one gives 2206 data bytes after a 44-byte header.
    ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
    Wav wav;
    std::string why;
    ASSERT_TRUE(ParseWav(bytes, &wav, &why)) << why;
    EXPECT_EQ(wav.rate, 11025u);
    EXPECT_EQ(wav.samples, samples);
    // The header's sizes: RIFF = data + 36.
    EXPECT_EQ(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8, int((samples.size() * 2 + 36) & 0xFFFF));

    vcsay::WavWriter unwritable;
    EXPECT_EQ(unwritable.open(env.path("no/such/folder/a.wav"), 11025), plat::ReplacingFile::kCannotCreate);
}

// `good` is 44 + 8 bytes. Byte 40 is the low byte of the data size, so 127 runs past the 8 bytes
// that remain, and byte 22 is the channel count. Ten bytes fail the 12-byte header check, and the
// bare header has no chunks, so it fails with no format.
TEST(VcsayWav, DamagedFilesAreRefused) {
    std::string good;
    {
        vctest::TestEnv env;
        vcsay::WavWriter w;
        ASSERT_EQ(w.open(env.path("a.wav"), 8000), plat::ReplacingFile::kOpened);
        const int16_t s[4] = {1, 2, 3, 4};
        w.add(s, sizeof s);
        ASSERT_TRUE(w.close());
        good = vctest::readFile(env.path("a.wav"));
    }
    std::string longData = good;
    longData[40] = char(0x7F);  // data size beyond the file
    std::string stereo = good;
    stereo[22] = 2;
    for (const std::string& bad : {good.substr(0, 10), longData, stereo, std::string("RIFF....WAVE")}) {
        Wav wav;
        std::string why;
        EXPECT_FALSE(ParseWav(bad, &wav, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(SpeechCheck, WordsOfAText) {
    // In UTF-16 units: « is at 0, "Hello" at 1, then ",", » and two spaces, so "world" is at 10.
    // The inner apostrophe of "it's" stays, and the lone "-" is dropped, which leaves 5 words.
    const std::vector<Word> w = WordsOf("\u00ABHello,\u00BB  world... it's \"fine\" - ok");
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].text, "Hello");
    EXPECT_EQ(w[0].pos, 1);  // after the guillemet, in UTF-16 units
    EXPECT_EQ(w[1].text, "world");
    EXPECT_EQ(w[1].pos, 10);
    EXPECT_EQ(w[2].text, "it's");
    EXPECT_EQ(w[3].text, "fine");
    EXPECT_EQ(w[4].text, "ok");
    WordMark m;
    // The fields are time in ms, position and length in UTF-16 units, then the word.
    ASSERT_TRUE(ParseWordLine("word 512 10 5 world", &m));
    EXPECT_EQ(m.ms, 512);
    EXPECT_EQ(m.word, "world");
    EXPECT_FALSE(ParseWordLine("word x 1 2 a", &m));
    EXPECT_EQ(WordLines("noise\nword 0 0 2 ab\nword 300 3 2 cd\n").size(), 2u);
}

// "Hello world." as two tone words with silence around them.
struct Spoken {
    Wav wav;
    std::vector<WordMark> marks;
    // The timeline is 0.1 s of silence, "Hello" marked at 100 ms, 0.3 s of tone, "world" marked at
    // 400 ms, 0.3 s of tone and 0.1 s of silence: 6400 samples and 0.4 s per word.
    Spoken() {
        wav.rate = 8000;
        tone(wav.samples, 8000, 0.1, 0);
        marks.push_back({100, 0, 5, "Hello"});
        tone(wav.samples, 8000, 0.3, 0.3);
        marks.push_back({400, 6, 5, "world"});
        tone(wav.samples, 8000, 0.3, 0.3);
        tone(wav.samples, 8000, 0.1, 0);
    }
};

TEST(SpeechCheck, SpeechWithItsMarkersPasses) {
    Spoken s;
    EXPECT_TRUE(SpeechFaults(s.wav, "Hello world.", s.marks).empty());
    // A marker that takes in its word's punctuation still points at the word.
    s.marks[0].len = 6;
    s.marks[1].pos = 7;
    s.marks[1].len = 6;
    EXPECT_TRUE(SpeechFaults(s.wav, "Hello, world.", s.marks).empty());
    // 7 + 8 = 15 goes past the 13 characters and is clamped to the text's end.
    s.marks[1].len = 8;  // past the end of the text
    EXPECT_TRUE(SpeechFaults(s.wav, "Hello, world.", s.marks).empty());
}

TEST(SpeechCheck, EachFaultIsNamed) {
    struct Case {
        const char* what;
        void (*spoil)(Spoken&);
        const char* fault;
    } cases[] = {
        {"quiet", [](Spoken& s) { for (int16_t& v : s.wav.samples) v = int16_t(v / 100); }, "dBFS"},
        {"too long", [](Spoken& s) { tone(s.wav.samples, 8000, 2.5, 0); }, "per word"},
        {"a marker missing", [](Spoken& s) { s.marks.pop_back(); }, "word markers: 1 for 2"},
        {"a marker on the wrong word", [](Spoken& s) { s.marks[1].pos = 5; }, "points at 5+5"},
        {"out of order", [](Spoken& s) { s.marks[1].ms = 50; }, "comes before"},
        {"in silence", [](Spoken& s) { s.marks[1].ms = 760; }, "lies in silence"},
        {"past the end", [](Spoken& s) { s.marks[1].ms = 5000; }, "outside the audio"},
    };
    for (const Case& c : cases) {
        Spoken s;
        c.spoil(s);
        const std::vector<std::string> faults = SpeechFaults(s.wav, "Hello world.", s.marks);
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        EXPECT_NE(all.find(c.fault), std::string::npos) << c.what << ":\n" << all;
    }
}

}  // namespace
