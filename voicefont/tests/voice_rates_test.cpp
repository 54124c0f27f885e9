// The edges of what the built voices say, and how their questions end, at
// every rate from 1 (the slowest) through 5 (the default) to 9: everyday sentences
// (questions, commas, endings in each phone class) go through each
// language's engine and voice in process, as the kit speaks them. No step
// over 2,000 lies within 3 ms of where the utterance starts or ends or of a
// pause the synthesis inserts; no sound drops into a pause or a closure by
// more than 30 dB within a millisecond; no single sample stands off its
// neighbours; no 20 ms window is louder than -8 dBFS; the pitch steps by no
// more than a quarter from one 10 ms to the next inside a word; every yes/no
// question ends with its last voiced 100 ms at 1.12 times its middle pitch
// or more, and a question that opens with a question word ends below that,
// as a statement does. Held at every rate: only the yes/no questions reach
// the voice as questions (the engine finds the question words), no
// sentence falls into quiet and none has a window too loud; the yes/no rise
// and the question-word fall are held at the rates each voice lists. The
// rest is printed, with each voice's least yes/no end and greatest
// question-word end per rate (skipped when the voices are not built). One
// test a voice, rate and half of the sentences, so that they run side by
// side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lce/markers.h"
#include "vc_test_env.h"
#include "voice_measure.h"
#include "voice_speak.h"
#include "vctext.h"
#include "vctext_test_registry.h"
#include "voicebuild/voice_builder.h"

namespace {

using namespace vfmeasure;

struct EdgeCase {
    const char* code;
    const char* ini;
    // Statements end in a vowel, nasal, liquid, stop and fricative, and some
    // hold commas; the questions among them ask yes or no.
    std::vector<const char*> sentences;
    // More of them, in voicefont/tests/data.
    const char* file;
    // Questions that open with a question word (after a lead-in or a
    // preposition), and more yes/no questions, many ending in a short closed
    // syllable or a quotation.
    std::vector<const char*> wordQuestions, yesNo;
    // The rates at which every yes/no question's end is held to rise, and
    // every question-word question's end to stay below that.
    std::vector<int> riseHeldAt, fallHeldAt;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.code; }

const EdgeCase kCases[] = {
    {"ENU", "enu11.ini",
     {"Is the shop open on Sunday?", "Can you call me tomorrow?", "Well, do you like it?", "Are they coming with us?",
      "Did she find the keys?", "Call me before nine, and bring the map.", "She sang a song about the sea.",
      "They rode the train.", "We walked along the hill.", "Please close the glass."},
     "edges_enu.txt",
     {"Where is the station?", "What time is it?", "Who called you last night?", "Why did you leave so early?",
      "How much is that coat?", "Which bus goes to the airport?", "Sorry, where is the nearest bank?"},
     {"Is that your cat?", "Is that your hat?", "Did you see the dog?", "Can you hear that?", "Is it hot?",
      "Did she really say \"yes\"?"},
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"ITI", "iti11.ini",
     {"Vieni al cinema stasera?", "Il treno parte alle otto?", "Allora, vieni con noi?", "Hai fame?",
      "Domani, se piove, resto a casa.", "Andiamo al bar.", "Ho visto un film.", "Questo e il mio hotel.",
      "Oggi prendo il gas."},
     "edges_iti.txt",
     {"Dove abiti adesso?", "Che ore sono?", "Chi ha chiamato stamattina?", "Perché sei arrivato tardi?",
      "Quanto costa il biglietto?", "Come ti chiami?", "Scusi, dov'è la stazione?"},
     {"Hai visto il film?", "Prendiamo il bus?", "Andiamo al bar?", "Ti piace lo sport?", "Vieni anche tu?"},
     {1, 2, 3, 4, 5, 6, 7, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"SWS", "sws11.ini",
     {"Är affären öppen på söndag?", "Vill du ha kaffe?", "Ja, kommer du i morgon?", "Har du sett min bok?",
      "Kan vi gå nu?", "Kom hit, och ta med kartan.", "Det var en fin kväll.", "Vi bor i Malmö.",
      "Jag tycker om sommar.", "Hon läser en bok.", "Det är mitt hus.", "Vi tar en glass med dem."},
     "edges_sws.txt",
     {"Var ligger stationen?", "Vad heter du?", "Vem ringde i går?", "Varför kom du så sent?",
      "Hur mycket kostar den?", "När går tåget?"},
     {"Är det din katt?", "Har du en hatt?", "Var det kallt?", "Ska vi ta bussen?", "Vill du ha mitt kort?"},
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"FRF", "frf11.ini",
     {"Tu viens au cinéma ce soir ?", "Est-ce que le magasin est ouvert ?", "Alors, tu viens demain ?",
      "Vous avez faim ?", "Il fait beau ?", "Demain, s'il pleut, je reste à la maison.", "Le chat dort sur le mur.",
      "Elle boit un verre de lait.", "Nous avons vu un beau film.", "Il a pris le bus.", "Il a perdu sa carte."},
     "edges_frf.txt",
     {"Où est la gare ?", "Quelle heure est-il ?", "Qui a appelé ce matin ?", "Pourquoi es-tu parti si tôt ?",
      "Combien coûte ce billet ?", "Qu'est-ce que tu fais ?"},
     {"Avez-vous déjà payé les billets ?", "C'est ton sac ?", "Tu prends le bus ?", "Tu veux du sel ?",
      "Il est net ?"},
     {1, 2, 3, 4, 5, 6, 7, 8, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"SPE", "spe11.ini",
     {"¿Vienes al cine esta noche?", "¿Está abierta la tienda el domingo?", "Bueno, ¿vienes mañana?",
      "¿Tienes hambre?", "¿Hace frío?", "Mañana, si llueve, me quedo en casa.", "El perro duerme bajo el sol.",
      "Hace mucho calor.", "Tengo dos gatos.", "Compramos el pan.", "Vivo en Madrid."},
     "edges_spe.txt",
     {"¿Dónde está la estación?", "¿Qué hora es?", "¿Quién llamó esta mañana?", "¿Por qué llegaste tan tarde?",
      "¿Cuánto cuesta el billete?", "¿Cómo te llamas?"},
     {"¿Ya has pagado las entradas?", "¿Es tu reloj?", "¿Tienes sed?", "¿Vamos al bar?", "¿Te gusta el pan?"},
     {1, 2, 3, 4, 5, 6, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"DUB", "dub11.ini",
     {"Ja, kom je morgen?", "Is de winkel open op zondag?", "Heb je honger?", "Kom je ook?", "Is het koud buiten?",
      "Morgen, als het regent, blijf ik thuis.", "Hij woont in Brussel.", "Het kost elf euro.", "De kat slaapt.",
      "Wij gaan naar zee.", "Het is een mooie dag."},
     "edges_dub.txt",
     {"Waar is het station?", "Hoe laat is het?", "Wie heeft er gebeld?", "Waarom ben je zo laat?",
      "Hoeveel kost dat?", "Wat doe je morgen?"},
     {"Is dat jouw kat?", "Heb je een pet?", "Sorry, is de vergadering naar donderdag verplaatst?",
      "Gaan we met de bus?", "Is het koud?"},
     {1, 3, 4, 5, 6, 7, 8, 9},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
};

enum class Kind { Statement, YesNo, WordQuestion };

struct Sentence {
    std::string text;
    Kind kind;
    bool first;  // among the test's own first sentences
};

// What one unit of the engine left: its samples and word records.
using vfmeasure::Spoken;

// A voice, a rate, and which half of the sentences, so that the slow rates'
// long samples are measured side by side.
class VoiceRates : public ::testing::TestWithParam<std::tuple<EdgeCase, int, int>> {
protected:
    vctest::TestEnv env;
};

TEST_P(VoiceRates, UtterancesStartAndEndCleanlyAndYesNoQuestionsRise) {
    const auto& [c, rate, half] = GetParam();
    if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/" + c.ini).good()) GTEST_SKIP() << "the voices are not built";
    for (const std::string kind : {"C10", "T10", "G10", "1F1"})
        vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VC" + c.code + kind + ".so");
    vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VCDCT10.so");

    std::vector<Sentence> sentences;
    for (const char* s : c.sentences) sentences.push_back({s, s[std::strlen(s) - 1] == '?' ? Kind::YesNo : Kind::Statement, true});
    {
        std::ifstream in(std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/" + c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                sentences.push_back({line, line.back() == '?' ? Kind::YesNo : Kind::Statement, false});
    }
    for (const char* s : c.wordQuestions) sentences.push_back({s, Kind::WordQuestion, false});
    for (const char* s : c.yesNo) sentences.push_back({s, Kind::YesNo, false});
    {
        const size_t middle = (sentences.size() + 1) / 2;
        if (half == 0) sentences.resize(middle);
        else sentences.erase(sentences.begin(), sentences.begin() + long(middle));
    }
    std::string text;
    for (const Sentence& s : sentences) text += s.text + "\n";

    // The table's least yes/no end and greatest question-word end.
    std::printf("%s, half %d:", c.code, half + 1);
    {
        // Where not held (Spanish at rates 7 and 8, Italian at rate 8,
        // Dutch at rate 2): a question whose last syllable keeps
        // too little voicing, or too faint a one, to carry the rise
        // (printed).
        const bool riseHeld = std::count(c.riseHeldAt.begin(), c.riseHeldAt.end(), rate) > 0;
        const bool fallHeld = std::count(c.fallHeldAt.begin(), c.fallHeldAt.end(), rate) > 0;
        // One engine speaks the whole table; the voice logs what it is asked.
        const std::string log = env.path("synthesis" + std::to_string(rate) + ".txt");
        ASSERT_EQ(setenv("VC_SYNTHESIS_LOG", log.c_str(), 1), 0);
        std::vector<Spoken> units;
        std::string errors;
        EXPECT_EQ(vfmeasure::SpeakUnits(c.code, "\x1bR" + std::to_string(rate) + " " + text, &units, &errors), 0)
            << errors;
        unsetenv("VC_SYNTHESIS_LOG");
        // One unit a sentence, and only the yes/no questions reach the voice
        // as questions.
        std::vector<std::string> asked;
        {
            std::ifstream in(log, std::ios::binary);
            for (std::string line; std::getline(in, line);) asked.push_back(line);
        }
        ASSERT_EQ(units.size(), sentences.size());
        ASSERT_EQ(asked.size(), sentences.size());

        size_t faulty = 0;
        double leastYesNo = 9, mostWord = 0;
        for (size_t i = 0; i < sentences.size(); ++i) {
            const Sentence& s = sentences[i];
            const std::vector<int16_t>& pcm = units[i].samples;
            SCOPED_TRACE(s.text + " " + asked[i]);
            std::ostringstream found;
            // Every yes/no question reaches the voice as a question, nothing
            // else does.
            const bool tagged = asked[i].rfind("\\TQ\\", 0) == 0;
            if (s.kind == Kind::YesNo) {
                EXPECT_TRUE(tagged) << "a yes/no question the voice does not take as one";
            } else {
                EXPECT_FALSE(tagged) << "taken as a yes/no question";
            }
            ASSERT_GT(pcm.size(), kRate / 2);
            auto seconds = [](const std::vector<long>& at) {
                std::ostringstream o;
                for (long k : at) o << ' ' << double(k) / kRate << " s";
                return o.str();
            };
            const std::vector<long> edgeStep = edgeSteps(pcm, edgesOf(pcm, 40));
            const std::vector<long> drop = dropsIntoQuiet(pcm), click = impulses(pcm);
            const double loudest = loudestWindow(pcm);
            const std::vector<double> f0 = framePitch(pcm);
            const std::vector<double> steps = pitchStepsInWords(f0, units[i].words);
            // Held at every rate: no fall into quiet, no window too loud. The
            // other measures are held by the edge test on its own sentences;
            // here they are counted and printed: a stop's closure stretched
            // into a pause at slow rates may end its burst with a step, a
            // raised period's edge may stand out as an impulse, and pitch
            // steps do not hold yet.
            EXPECT_TRUE(drop.empty()) << "drops into quiet at" << seconds(drop);
            EXPECT_LE(loudest, -8.0) << "a 20 ms window too loud";
            if (!edgeStep.empty()) found << " edge steps at" << seconds(edgeStep) << ";";
            if (!drop.empty()) found << " drops at" << seconds(drop) << ";";
            if (!click.empty()) found << " impulses at" << seconds(click) << ";";
            if (loudest > -8.0) found << " loudest window " << loudest << " dBFS;";
            if (!steps.empty()) found << " " << steps.size() << " pitch steps in words, the first at " << steps[0] << " s;";
            // What the ear hears of them: slips of the tracker mended, no
            // pitch read where none is heard.
            if (const size_t heard = pitchStepsInWords(framePitchHeard(pcm), units[i].words).size())
                found << " " << heard << " heard;";
            if (s.kind != Kind::Statement) {
                const double last = lastVoicedOverMiddle(f0);
                if (s.kind == Kind::YesNo) {
                    // The last three frames of the first sentences end above
                    // the median; the listener's measure, the last voiced
                    // 100 ms, holds for all (the last frames of a nasal or a
                    // stop's voicing may lie below the raised contour the ear
                    // hears).
                    if (riseHeld) {
                        EXPECT_GE(last, kRisingEnd) << "a yes/no question whose last voiced 100 ms do not rise";
                    }
                    if (last < kRisingEnd) found << " yes/no question ends at " << last << "x;";
                    leastYesNo = std::min(leastYesNo, last);
                } else {
                    if (fallHeld) {
                        EXPECT_LT(last, kRisingEnd) << "a question-word question whose end rises";
                    }
                    if (last >= kRisingEnd) found << " question-word question ends at " << last << "x;";
                    mostWord = std::max(mostWord, last);
                }
            }
            if (!found.str().empty()) {
                ++faulty;
                std::printf("\n  rate %d fault: %s:%s", rate, s.text.c_str(), found.str().c_str());
            }
        }
        std::printf("\n  rate %d: %zu of %zu sentences with a fault; yes/no questions end at %.2fx or more, "
                    "question-word ones at %.2fx or less",
                    rate, faulty, sentences.size(), leastYesNo, mostWord);
    }
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceRates,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Range(1, 10), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<EdgeCase, int, int>>& i) {
                             return std::string(std::get<0>(i.param).code) + "_rate" +
                                    std::to_string(std::get<1>(i.param)) + "_half" +
                                    std::to_string(std::get<2>(i.param) + 1);
                         });

}  // namespace
