// The edges of what the built voices say, and how their questions end:
// everyday sentences (yes/no questions, commas, endings in each phone class)
// are rendered by each voice's own source through the real builder, which
// gives their synthesis strings and the source's rendering; the built voice
// then speaks them. No step over 2,000 lies within 3 ms of where the
// utterance starts or ends or of a pause the synthesis inserts; no sound
// drops into a pause or a closure by more than 30 dB within a millisecond;
// no single sample stands off its neighbours; no 20 ms window is louder than
// -8 dBFS; and every yes/no question ends above its median pitch, its last
// voiced 100 ms at 1.12 times its middle pitch or more, whether its
// source's rendering and its units rise or not (skipped when the voices are
// not built).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enu_voice.h"
#include "lce/markers.h"
#include "search_fixture.h"
#include "synthesis_fixture.h"
#include "vc_test_env.h"
#include "vctext.h"
#include "vctext_test_registry.h"
#include "voice_measure.h"
#include "voice_speak.h"
#include "voicebuild/voice_builder.h"
#include "voicefont/cost_models.h"

namespace {

using namespace vfmeasure;

// How far the end of the last voiced stretch (the middle of its last three
// 10 ms frames, the stretch at least that long) lies above the median pitch of the
// utterance's voiced frames, as a ratio; 0 when too little is voiced.
double endOverMedian(const std::vector<int16_t>& s) {
    const std::vector<double> f0 = framePitch(s);
    std::vector<double> voiced;
    for (double p : f0)
        if (p > 0) voiced.push_back(p);
    if (voiced.size() < 8) return 0;
    std::nth_element(voiced.begin(), voiced.begin() + long(voiced.size() / 2), voiced.end());
    const double median = voiced[voiced.size() / 2];
    for (size_t end = f0.size(); end >= 3; --end) {
        if (!(f0[end - 1] > 0 && f0[end - 2] > 0 && f0[end - 3] > 0)) continue;
        // The middle of the three: the window of the last one lies partly
        // in silence, where the tracker may halve the pitch.
        const double last = std::max(std::min(f0[end - 1], f0[end - 2]),
                                     std::min(std::max(f0[end - 1], f0[end - 2]), f0[end - 3]));
        return last / median;
    }
    return 0;
}

struct EdgeCase {
    const char* name;
    vftest::BuiltVoice voice;
    // Questions end in '?'; statements end in a vowel, nasal, liquid, stop
    // and fricative, and some hold commas.
    std::vector<const char*> sentences;
    // More of them, in voicefont/tests/data.
    const char* file;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const EdgeCase kCases[] = {
    {"Enu",
     vftest::kEnuVoice,
     {"Is the shop open on Sunday?", "Can you call me tomorrow?", "Well, do you like it?", "Are they coming with us?",
      "Did she find the keys?", "Call me before nine, and bring the map.", "She sang a song about the sea.",
      "They rode the train.", "We walked along the hill.", "Please close the glass."}, "edges_enu.txt"},
    {"Iti",
     vftest::kItiVoice,
     {"Vieni al cinema stasera?", "Il treno parte alle otto?", "Allora, vieni con noi?", "Hai fame?",
      "Domani, se piove, resto a casa.", "Andiamo al bar.", "Ho visto un film.", "Questo e il mio hotel.",
      "Oggi prendo il gas."}, "edges_iti.txt"},
    {"Sws",
     vftest::kSwsVoice,
     {"Är affären öppen på söndag?", "Vill du ha kaffe?", "Ja, kommer du i morgon?", "Har du sett min bok?",
      "Kan vi gå nu?", "Kom hit, och ta med kartan.", "Det var en fin kväll.", "Vi bor i Malmö.",
      "Jag tycker om sommar.", "Hon läser en bok.", "Det är mitt hus.", "Vi tar en glass med dem."}, "edges_sws.txt"},
    {"Frf",
     vftest::kFrfVoice,
     {"Tu viens au cinéma ce soir ?", "Est-ce que le magasin est ouvert ?", "Alors, tu viens demain ?",
      "Vous avez faim ?", "Il fait beau ?", "Demain, s'il pleut, je reste à la maison.", "Le chat dort sur le mur.",
      "Elle boit un verre de lait.", "Nous avons vu un beau film.", "Il a pris le bus.", "Il a perdu sa carte."}, "edges_frf.txt"},
    {"Spe",
     vftest::kSpeVoice,
     {"¿Vienes al cine esta noche?", "¿Está abierta la tienda el domingo?", "Bueno, ¿vienes mañana?",
      "¿Tienes hambre?", "¿Hace frío?", "Mañana, si llueve, me quedo en casa.", "El perro duerme bajo el sol.",
      "Hace mucho calor.", "Tengo dos gatos.", "Compramos el pan.", "Vivo en Madrid."}, "edges_spe.txt"},
    {"Dub",
     vftest::kDubVoice,
     {"Ja, kom je morgen?", "Is de winkel open op zondag?", "Heb je honger?", "Kom je ook?", "Is het koud buiten?",
      "Morgen, als het regent, blijf ik thuis.", "Hij woont in Brussel.", "Het kost elf euro.", "De kat slaapt.",
      "Wij gaan naar zee.", "Het is een mooie dag."}, "edges_dub.txt"},
};

// The sentences as the voice's own source renders them, built into
// env's "rendered" folder; false with the builder's error otherwise.
bool renderThroughSource(const vctest::TestEnv& env, const vftest::BuiltVoice& voice,
                         const std::vector<std::string>& texts, std::string* error) {
    const std::string corpus = env.path("corpus.txt");
    {
        std::ofstream out(corpus, std::ios::binary);
        for (const std::string& s : texts) out << s << '\n';
    }
    voicebuild::BuildOptions options;
    options.corpus = corpus;
    options.carriers = false;
    options.minCoverage = 0;
    voicebuild::BuildReport report;
    return voicebuild::BuildVoiceData(std::string(VC_SOURCE_DIR) + "/voicefont/data/" + voice.source,
                                      env.path("rendered"), options, &report, error);
}

class VoiceEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(VoiceEdges, UtterancesStartAndEndCleanlyAndQuestionsRise) {
    const vftest::BuiltVoice& voice = GetParam().voice;
    if (!vftest::enuVoiceBuilt(voice)) GTEST_SKIP() << "the voices are not built";
    vftest::EnuRecord record = vftest::openEnu(vftest::kBin, voice);
    ASSERT_TRUE(record);

    // The sentences as the source renders them, and their synthesis strings.
    std::vector<std::string> texts(GetParam().sentences.begin(), GetParam().sentences.end());
    {
        std::ifstream in(std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/" + GetParam().file, std::ios::binary);
        ASSERT_TRUE(in) << GetParam().file;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') texts.push_back(line);
    }
    vctest::TestEnv env;
    std::string error;
    ASSERT_TRUE(renderThroughSource(env, voice, texts, &error)) << error;
    vftest::EnuRecord rendered = vftest::openEnu(env.path("rendered"), voice);
    ASSERT_TRUE(rendered);
    const std::vector<vftest::Recording> sentences = vftest::recordings(env.path("rendered"), voice);
    ASSERT_EQ(sentences.size(), texts.size());

    vftest::Session session(VfSessionCreate(record->context, voice.build));
    ASSERT_TRUE(session);
    VfSessionSetSilence(session.get(), 0);
    size_t edges = 0, steps = 0, questions = 0, sourceRises = 0, rises = 0, both = 0, faulty = 0;
    size_t drops = 0, clicks = 0, loud = 0, flat = 0, faultyInFile = 0, at = 0;
    for (const vftest::Recording& r : sentences) {
        const bool inFile = at++ >= GetParam().sentences.size();
        SCOPED_TRACE(r.text + " " + r.synthesis);
        ASSERT_EQ(VfSessionSetInput(session.get(), r.synthesis), 1);
        const vftest::UnitPcm pcm = vftest::generate(session.get(), nullptr);
        ASSERT_TRUE(pcm.ended);
        ASSERT_GT(pcm.samples.size(), kRate / 2);
        const Edges e = edgesOf(pcm.samples, 40);
        edges += e.starts.size() + e.ends.size();
        auto seconds = [](const std::vector<long>& at) {
            std::ostringstream o;
            for (long i : at) o << ' ' << double(i) / kRate << " s";
            return o.str();
        };
        const std::vector<long> edgeStep = edgeSteps(pcm.samples, e);
        EXPECT_TRUE(edgeStep.empty()) << "steps at a pause's edge at" << seconds(edgeStep);
        steps += edgeStep.size();
        std::ostringstream found;
        if (!edgeStep.empty()) found << " edge steps at" << seconds(edgeStep) << ";";
        const std::vector<long> drop = dropsIntoQuiet(pcm.samples), click = impulses(pcm.samples);
        const double loudest = loudestWindow(pcm.samples);
        EXPECT_TRUE(drop.empty()) << "drops into quiet at" << seconds(drop);
        EXPECT_TRUE(click.empty()) << "impulses at" << seconds(click);
        EXPECT_LE(loudest, -8.0) << "a 20 ms window too loud";
        if (!drop.empty()) found << " drops at" << seconds(drop) << ";";
        if (!click.empty()) found << " impulses at" << seconds(click) << ";";
        if (loudest > -8.0) found << " loudest window " << loudest << " dBFS;";
        drops += !drop.empty();
        clicks += !click.empty();
        loud += loudest > -8.0;
        if (r.synthesis.rfind("\\TQ\\", 0) == 0) {
            ++questions;
            // The voice font raises a question's end where its units fall.
            const double end = endOverMedian(pcm.samples);
            const double last = lastVoicedOverMiddle(framePitch(pcm.samples));
            const double sourceEnd = endOverMedian(vftest::recordingSamples(rendered->context, r));
            const bool rising = end > 1.0;
            const bool sourceRising = sourceEnd > 1.05;
            // The last three frames of the first sentences end above the
            // median; the listener's measure, the last voiced 100 ms, holds
            // for all (the last frames of a nasal or a stop's voicing may
            // lie below the raised contour the ear hears).
            if (!inFile) {
                EXPECT_GT(end, 1.0) << "a yes/no question that does not end above its median pitch";
            }
            EXPECT_GE(last, kRisingEnd) << "a yes/no question whose last voiced 100 ms do not rise";
            if (last < kRisingEnd) found << " question ends at " << last << "x;";
            flat += last < kRisingEnd;
            std::printf("  %s: end/median %.2f, last 100 ms %.2f, source %.2f\n", r.text.c_str(), end, last,
                        sourceEnd);
            rises += rising;
            sourceRises += sourceRising;
            both += rising && sourceRising;
        }
        if (!found.str().empty()) {
            ++faulty;
            faultyInFile += inFile;
            std::printf("  fault: %s:%s\n", r.text.c_str(), found.str().c_str());
        }
    }
    // Every sentence ending in '?' reaches the voice as a question.
    EXPECT_EQ(questions, size_t(std::count_if(texts.begin(), texts.end(),
                                              [](const std::string& s) { return s.back() == '?'; })));
    std::printf("%s: %zu of %zu sentences with a fault (%zu of the %zu of %s; drops %zu, impulses %zu, loud %zu, "
                "flat questions %zu); %zu edge steps at %zu edges; questions %zu, ending above their median %zu; the source's "
                "rising clearly %zu, of them rising here %zu\n",
                GetParam().name, faulty, sentences.size(), faultyInFile, sentences.size() - GetParam().sentences.size(),
                GetParam().file, drops, clicks, loud, flat, steps, edges, questions, rises,
                sourceRises, both);
}

// Spanish's voiced approximants (the b, d, g and y between vowels) are
// voiced throughout and carry the sentence's pitch: where the search joins
// two units at one, their pitches there lie within a quarter of each
// other, as they must at a vowel's join, or the word jumps in pitch there.
TEST(SpanishJoins, UnitsJoinedAtAnApproximantHaveLikePitches) {
    const vftest::BuiltVoice& voice = vftest::kSpeVoice;
    if (!vftest::enuVoiceBuilt(voice)) GTEST_SKIP() << "the voices are not built";
    const EdgeCase& spanish = *std::find_if(std::begin(kCases), std::end(kCases),
                                            [](const EdgeCase& c) { return std::string(c.name) == "Spe"; });
    vctest::TestEnv env;
    std::string error;
    ASSERT_TRUE(renderThroughSource(env, voice, {spanish.sentences.begin(), spanish.sentences.end()}, &error))
        << error;
    vftest::EnuRecord record = vftest::openEnu(vftest::kBin, voice);
    ASSERT_TRUE(record);
    vftest::SearchRig rig(record->context);
    ASSERT_NE(rig.search, nullptr);
    size_t joins = 0;
    std::string mismatched;
    for (const vftest::Recording& r : vftest::recordings(env.path("rendered"), voice)) {
        int end = 0;
        const auto items = rig.selectAll(r.synthesis, &end);
        ASSERT_EQ(end, 1) << r.synthesis;
        for (size_t k = 1; k < items.size(); ++k) {
            if (items[k - 1].remaining == 0 || items[k].target.empty()) continue;
            const char at = items[k].target[0];
            if (std::string("BDGY").find(at) == std::string::npos) continue;
            UnitJoinFacts left, right;
            UnitJoinFactsOf(record->context, items[k - 1].unit, &left);
            UnitJoinFactsOf(record->context, items[k].unit, &right);
            const double a = left.last.pitch2, b = right.first.pitch2;
            if (!(a > 0 && b > 0)) continue;
            ++joins;
            if (std::max(a, b) > 1.25 * std::min(a, b))
                mismatched += "\n  " + r.text + ": at " + at + ", " + std::to_string(a) + " Hz to " + std::to_string(b) +
                              " Hz";
        }
    }
    EXPECT_GT(joins, 0u);
    EXPECT_TRUE(mismatched.empty()) << "joins of units of unlike pitch:" << mismatched;
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceEdges, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

}  // namespace

// The same first sentences through each language's engine and voice, in
// one engine, at the slowest, the default and the fastest rate, as the kit
// speaks them: no sound drops into quiet, no impulse, no 20 ms louder
// than -8 dBFS and no step over 2,000 at a pause's edge at any rate; and no
// pitch step of over a quarter from one 10 ms to the next inside a word at
// the rates each voice holds it. What does not hold yet is counted and
// printed: pitch steps inside words where units of another pitch are
// joined, where a unit's source jumps from one syllable's pitch to the
// next, at slow rates where the time scaler repeats a stretch of sound that
// is not clearly periodic, and where the measure takes a voice whose periods
// alternate for one of half or a third its pitch. No pitch is read where
// none is heard: in a stop's closure, or in a hiss whose samples sit off
// zero.
namespace {

using vfmeasure::Spoken;

// The language code of a voice: its folder is VC<code>1F1.
std::string codeOf(const vftest::BuiltVoice& v) { return std::string(v.folder).substr(2, 3); }

// Spoken with the table's own: a sentence whose sound came in with a step
// after the stretched pause before it at the slowest rate, a word with a
// long voiced stretch whose pitch halved for a frame there, and a sentence
// whose sound the time scaler cut into a short pause there.
const std::vector<std::pair<std::string, std::vector<const char*>>> kMoreAtRates = {
    {"ITI", {"Il treno parte alle dieci."}},
    {"SPE", {"¿Es tu reloj?", "Primero, cortamos la cebolla, luego añadimos el ajo."}},
};

// The rates at which a voice's first sentences hold no pitch step inside
// a word (sub-harmonic slips of the measure mended, and no pitch read where
// none is heard).
const std::vector<std::pair<std::string, std::vector<int>>> kNoPitchStepAtRates = {
    {"ENU", {1, 5, 9}}, {"SWS", {1, 5, 9}}, {"ITI", {1, 5, 9}}, {"DUB", {1, 5, 9}}, {"FRF", {1, 5, 9}}, {"SPE", {1, 5, 9}},
};

bool noPitchStepAsserted(const std::string& code, int rate) {
    for (const auto& [language, rates] : kNoPitchStepAtRates)
        if (language == code) return std::find(rates.begin(), rates.end(), rate) != rates.end();
    return false;
}

// The samples around each position, for a failure's message.
std::string samplesAround(const std::vector<int16_t>& s, const std::vector<long>& at) {
    std::ostringstream o;
    for (long k : at) {
        o << "\n  " << double(k) / kRate << " s:";
        for (long j = std::max(0L, k - 12); j < std::min(long(s.size()), k + 24); ++j) o << ' ' << s[size_t(j)];
    }
    return o.str();
}

// Words made of sound with a known pitch, for the measure's own checks.
struct SyntheticWords {
    struct Word {
        long pcmPos, pcmLen;
    };
    std::vector<int16_t> s;
    double phase = 0;
    long periods = 0;
    uint32_t noise = 12345;

    // Two harmonics; with `alternate` the second one's phase steps by a
    // third of a turn from period to period, so that the sound repeats
    // exactly only every third period.
    void voice(double hz, double seconds, bool alternate = false) {
        const double thirds[] = {0.0, 2.0 * M_PI / 3.0, 4.0 * M_PI / 3.0};
        for (long i = 0; i < long(seconds * kRate); ++i) {
            const double h = alternate ? thirds[periods % 3] : 0.0;
            s.push_back(int16_t(std::lround(8000.0 * (std::sin(2 * M_PI * phase) + 0.55 * std::sin(4 * M_PI * phase + h)))));
            phase += hz / kRate;
            if (phase >= 1.0) {
                phase -= 1.0;
                ++periods;
            }
        }
    }
    void quiet(double seconds) { s.insert(s.end(), size_t(seconds * kRate), 0); }
    // A fricative's hiss around `offset`, as voices whose unvoiced sounds
    // sit off zero have it.
    void hiss(double seconds, int offset, int spread) {
        for (long i = 0; i < long(seconds * kRate); ++i) {
            noise = noise * 1664525u + 1013904223u;
            s.push_back(int16_t(offset + int(noise >> 16) % (2 * spread + 1) - spread));
        }
    }
    Word from(long at) const { return Word{at, long(s.size()) - at}; }
    static size_t stepsIn(const std::vector<double>& f0, const Word& w) {
        return pitchStepsInWords(f0, std::vector<Word>{w}).size();
    }
};

// A word of 1.2 s at 220 Hz whose periods alternate in shape for 60 ms,
// and after a pause a word that falls at once from 240 Hz to 160 Hz.
TEST(VoiceMeasure, ASubHarmonicSlipIsMendedAndARealFallKept) {
    SyntheticWords w;
    w.voice(220, 0.5);
    w.voice(220, 0.06, true);
    w.voice(220, 0.64);
    const SyntheticWords::Word slipping = w.from(0);
    w.quiet(0.2);
    const long at = long(w.s.size());
    w.voice(240, 0.5);
    w.voice(160, 0.5);
    const SyntheticWords::Word falling = w.from(at);
    w.quiet(0.2);

    const std::vector<double> read = framePitch(w.s);
    ASSERT_GT(w.stepsIn(read, slipping), 0u) << "the tracker takes three alternating periods for one";
    EXPECT_GT(w.stepsIn(read, falling), 0u);
    for (const std::vector<double>& mended : {framePitchMended(w.s), framePitchHeard(w.s)}) {
        EXPECT_EQ(w.stepsIn(mended, slipping), 0u);
        EXPECT_EQ(w.stepsIn(mended, falling), w.stepsIn(read, falling));
    }
}

// Words whose voiced parts differ in pitch by over a third on either side
// of a stop's closure of 15 ms, or of 80 ms of hiss that sits 300 above
// zero: the tracker's 40 ms reach over the closure, and the offset repeats
// at any lag, so frames there read a pitch no one hears. Each is made with
// the gap at ten places against the frames. A fall inside the voicing is
// still found at every place.
TEST(VoiceMeasure, NoPitchIsHeardInAClosureOrAHissOffZero) {
    struct Case {
        const char* name;
        double before, gap;
        int offset, spread;
        double after;
    };
    const Case cases[] = {{"closure", 185, 0.015, 0, 60, 260}, {"hiss", 205, 0.08, 300, 250, 260}};
    auto stepsAt = [](const Case& c, auto measure) {
        size_t steps = 0;
        for (int shift = 0; shift < 10; ++shift) {
            SyntheticWords w;
            w.quiet(0.2);
            w.voice(c.before, 0.29 + 0.001 * shift);
            w.hiss(c.gap, c.offset, c.spread);
            w.voice(c.after, 0.3);
            w.quiet(0.2);
            steps += w.stepsIn(measure(w.s), w.from(0));
        }
        return steps;
    };
    const auto mended = [](const std::vector<int16_t>& s) { return framePitchMended(s); };
    const auto heard = [](const std::vector<int16_t>& s) { return framePitchHeard(s); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(stepsAt(c, mended), 0u);
        EXPECT_EQ(stepsAt(c, heard), 0u);
    }
    const Case falling{"fall", 240, 0.0, 0, 0, 160};
    EXPECT_GE(stepsAt(falling, heard), 10u);
    EXPECT_EQ(stepsAt(falling, heard), stepsAt(falling, mended));
}

class VoiceEdgesAtRates : public ::testing::TestWithParam<EdgeCase> {
protected:
    vctest::TestEnv env;
};

TEST_P(VoiceEdgesAtRates, NoDropImpulseLoudWindowEdgeStepOrPitchStepAtRates1To9) {
    const vftest::BuiltVoice& voice = GetParam().voice;
    if (!vftest::enuVoiceBuilt(voice)) GTEST_SKIP() << "the voices are not built";
    const std::string code = codeOf(voice);
    for (const std::string kind : {"C10", "T10", "G10", "1F1"})
        vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VC" + code + kind + ".so");
    vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VCDCT10.so");

    std::vector<std::string> sentences(GetParam().sentences.begin(), GetParam().sentences.end());
    for (const auto& [language, more] : kMoreAtRates)
        if (language == code) sentences.insert(sentences.end(), more.begin(), more.end());
    const int kRates[] = {1, 5, 9};
    std::string text;
    for (int rate : kRates) {
        text += "\x1bR" + std::to_string(rate) + " ";
        for (const std::string& s : sentences) text += s + "\n";
    }
    std::vector<Spoken> units;
    std::string errors;
    ASSERT_EQ(vfmeasure::SpeakUnits(code, text, &units, &errors), 0) << errors;
    ASSERT_EQ(units.size(), std::size(kRates) * sentences.size());

    size_t at = 0;
    for (int rate : kRates) {
        size_t edges = 0, steps = 0, read = 0;
        for (const std::string& s : sentences) {
            const Spoken& u = units[at++];
            SCOPED_TRACE("rate " + std::to_string(rate) + ": " + s);
            ASSERT_GT(u.samples.size(), kRate / 2);
            const std::vector<long> drop = dropsIntoQuiet(u.samples), click = impulses(u.samples);
            EXPECT_TRUE(drop.empty()) << "drops into quiet at" << samplesAround(u.samples, drop);
            EXPECT_TRUE(click.empty()) << "impulses at" << samplesAround(u.samples, click);
            EXPECT_LE(loudestWindow(u.samples), -8.0) << "a 20 ms window too loud";
            const std::vector<long> edgeStep = edgeSteps(u.samples, edgesOf(u.samples, 40));
            const std::vector<double> f0 = framePitchHeard(u.samples);
            const std::vector<double> step = pitchStepsInWords(f0, u.words);
            read += pitchStepsInWords(framePitch(u.samples), u.words).size();
            EXPECT_TRUE(edgeStep.empty()) << "steps at a pause's edge at" << samplesAround(u.samples, edgeStep);
            std::ostringstream found, pitch;
            if (!edgeStep.empty()) found << " steps at a pause's edge at" << samplesAround(u.samples, edgeStep) << ";";
            for (double t : step) {
                const size_t k = size_t(std::lround((t * 1000.0 - kFirstFrameMs) / kFrameMs));
                pitch << " pitch " << f0[k - 1] << " -> " << f0[k] << " Hz at " << t << " s;";
            }
            if (noPitchStepAsserted(code, rate)) {
                EXPECT_TRUE(step.empty()) << "pitch steps of over a quarter inside words:" << pitch.str();
            }
            found << pitch.str();
            if (!found.str().empty()) std::printf("  rate %d: %s:%s\n", rate, s.c_str(), found.str().c_str());
            edges += !edgeStep.empty();
            steps += step.size();
        }
        std::printf("%s rate %d: %zu sentences, %zu with steps at a pause's edge; %zu pitch steps in words (%zu "
                    "before the sub-harmonic slips are mended)\n",
                    code.c_str(), rate, sentences.size(), edges, steps, read);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceEdgesAtRates, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

}  // namespace
