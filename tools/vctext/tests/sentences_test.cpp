// Every voice speaks everyday sentences cleanly, through vctext -o as a user
// would: no stretch of silence inside a sentence, sound for every word, no
// sample at full scale or wrapped around, quiet edges, every voice about
// as loud as the others, and word markers that fit the sound. The sentences are written for this test
// (the Spanish ones full of consonants before b, d and g).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "vc_test_env.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

// Runs each voice's sentences through the vctext program into a WAV file and measures the samples
// in frames of 110 samples. The measurements must show no silence longer than 0.7 s inside speech
// and at least 0.12 s of sound per word. No sample may reach full scale, jump by more than 30000,
// or start or end digital silence loudly. Each sentence is then run in process through vctext::Run
// to check that every word marker covers samples and that the first word starts after the leading
// pause. Energy over the sounding frames of all sentences must come to about -20 dBFS RMS.
struct Voice {
    const char* code;
    const char* ini;
    std::vector<const char*> sentences;
};

const Voice kVoices[] = {
    {"ENU",
     "enu11.ini",
     {"Good morning.", "The bus is late again today.", "Could you pass me the salt?",
      "We bought fresh bread at the market.", "My sister lives near the old bridge.",
      "Please close the window before you leave.", "It rained all night and the streets are wet.",
      "The children played in the park after school.", "I forgot my keys in the car.",
      "Dinner will be ready in ten minutes.", "She reads a book every week.",
      "The train to the city leaves at noon.", "Do you want tea or coffee?",
      "He painted the kitchen a bright yellow.", "Turn left at the next corner.",
      "The dog sleeps by the warm stove.", "Our neighbours moved away last spring.",
      "Call me when you get home.", "The shop closes early on Sundays.", "Thank you for your help."}},
    {"ITI",
     "iti11.ini",
     {"Buongiorno.", "Il treno parte alle dieci.", "Già domani piove in città.", "Andiamo al cinema stasera?",
      "La piazza è piena di gente.", "Ho comprato il pane e il latte.", "Mia sorella abita vicino al mare.",
      "Il governo ha approvato la legge.", "La ragazza legge un giornale.", "Chiudi la porta per favore.",
      "Oggi fa freddo e c'è vento.", "Il cuoco prepara una zuppa calda.", "Mangiamo insieme a mezzogiorno.",
      "La macchina è rimasta in garage.", "Il cielo è grigio sopra la collina.", "Ci vediamo dopo la lezione.",
      "Il bambino gioca con il cane.", "Quanto costa questo zaino?", "Le finestre della cucina sono aperte.",
      "Grazie mille per l'aiuto."}},
    {"SWS",
     "sws11.ini",
     {"God morgon.", "Bussen är sen igen idag.", "Kan du skicka saltet?", "Vi köpte färskt bröd på torget.",
      "Min syster bor nära den gamla bron.", "Stäng fönstret innan du går.", "Det regnade hela natten.",
      "Barnen lekte i parken efter skolan.", "Jag glömde nycklarna i bilen.", "Middagen är klar om tio minuter.",
      "Hon läser en bok varje vecka.", "Tåget till staden går vid tolv.", "Vill du ha te eller kaffe?",
      "Han målade köket gult.", "Sväng vänster vid nästa hörn.", "Hunden sover vid den varma spisen.",
      "Grannarna flyttade i våras.", "Ring mig när du kommer hem.", "Affären stänger tidigt på söndagar.",
      "Tack för hjälpen."}},
    {"FRF",
     "frf11.ini",
     {"Bonjour.", "Le bus est encore en retard.", "Tu peux me passer le sel?", "Nous avons acheté du pain frais.",
      "Ma soeur habite près du vieux pont.", "Ferme la fenêtre avant de partir.", "Il a plu toute la nuit.",
      "Les enfants jouent dans le parc.", "J'ai oublié mes clés dans la voiture.", "Le dîner sera prêt dans dix minutes.",
      "Elle lit un livre chaque semaine.", "Le train pour la ville part à midi.", "Tu veux du thé ou du café?",
      "Il a adopté un petit chat.", "Tourne à gauche au prochain carrefour.", "Le chien dort près du poêle.",
      "Nos voisins sont partis au printemps.", "Appelle-moi quand tu rentres.", "Le magasin ferme tôt le dimanche.",
      "Merci pour ton aide."}},
    {"SPE",
     "spe11.ini",
     {"Buenos días.", "Es de noche.", "Juan y Ana van a Argentina.", "La casa es muy grande.", "Las diez y los dos gatos duermen.",
      "El gobierno subió los gastos.", "Mis bolsas están en el coche.", "Los domingos vamos al mercado.",
      "El gato bebe leche.", "Tres buenos amigos dan un paseo.", "Sus dedos duelen desde ayer.",
      "Hay dos bancos en la plaza.", "Con gusto te doy las gracias.", "Los bomberos llegan rápido.",
      "El día es largo y caluroso.", "Un vaso de agua, por favor.", "Mis gafas están debajo del diario.",
      "Las galletas son de chocolate.", "El barco sale por la tarde.", "Vamos a comer juntos el domingo.",
      "Los dos barrios tienen grandes bibliotecas.", "Es bueno dormir bien.", "Al dar las gracias sonrió."}},
    {"DUB",
     "dub11.ini",
     {"Goedemorgen.", "De bus is weer te laat.", "Kun je het zout doorgeven?", "We kochten vers brood op de markt.",
      "Mijn zus woont bij de oude brug.", "Sluit het raam voor je vertrekt.", "Het regende de hele nacht.",
      "De kinderen speelden in het park.", "Ik vergat mijn sleutels in de auto.", "Het eten is over tien minuten klaar.",
      "Zij leest elke week een boek.", "De trein naar de stad vertrekt om twaalf uur.", "Wil je thee of koffie?",
      "Hij schilderde de keuken geel.", "Ga links bij de volgende hoek.", "De hond slaapt bij de warme kachel.",
      "Onze buren verhuisden vorig jaar.", "Bel me als je thuis bent.", "De winkel sluit vroeg op zondag.",
      "Bedankt voor je hulp."}},
};

// Makes gtest print a parameter by its language code in failure messages instead of dumping its
// bytes.
void PrintTo(const Voice& v, std::ostream* os) { *os << v.code; }

// Every duration in seconds below is a count of samples divided by this rate.
constexpr double kRate = 11025.0;
constexpr size_t kFrame = 110;           // 10 ms
constexpr double kSilentDbfs = -50.0;    // a frame below this is silence
constexpr double kStepDbfs = -30.0;      // the largest step from or to digital silence

// Converts an amplitude to decibels relative to 32768: 3277 gives about -20. The 1e-9 floor keeps
// an all-zero frame finite, at about -270, instead of taking log10(0).
double dbfs(double x) { return 20.0 * std::log10(std::max(x, 1e-9) / 32768.0); }

// A byte with the high bit set counts as a letter, so UTF-8 accented letters do not split a word.
// An apostrophe keeps or sets the in-word state without counting, and a hyphen keeps it only
// inside a word, so "c'è" and "Appelle-moi" each count as one word.
int words(const std::string& s) {
    int n = 0;
    bool in = false;
    for (char c : s) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
        if (letter && !in) ++n;
        in = letter || c == '\'' || (in && c == '-');
    }
    return n;
}

// Skips a fixed 44-byte header and decodes little-endian 16-bit samples. A trailing odd byte is
// dropped, and a shorter file gives no samples.
std::vector<int16_t> wavSamples(const std::string& bytes) {
    std::vector<int16_t> out;
    if (bytes.size() < 44) return out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        out.push_back(int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8));
    return out;
}

// What a sentence's sound shows.
struct Measures {
    double longestSilence = 0;  // s, inside the speech
    double sound = 0;           // s of frames above the silence floor
    // These are counts of samples, not of frames.
    int fullScale = 0, wraps = 0, loudEdges = 0;
    double energy = 0;          // of the sounding frames
    // soundSamples is the divisor for energy when the level is computed.
    size_t soundSamples = 0;
};

// Frames do not overlap. A final partial frame is left out of sound, energy and silence, but its
// samples are still checked for full scale, wraps and edges.
Measures measure(const std::vector<int16_t>& s) {
    Measures m;
    std::vector<bool> sounding;
    for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
        double e = 0;
        for (size_t i = at; i < at + kFrame; ++i) e += double(s[i]) * s[i];
        // A frame sounds when its RMS is above -50 dBFS, that is, above about 104 in sample units.
        const bool on = dbfs(std::sqrt(e / kFrame)) > kSilentDbfs;
        sounding.push_back(on);
        if (on) {
            m.sound += kFrame / kRate;
            m.energy += e;
            m.soundSamples += kFrame;
        }
    }
    // Silence counts only between the first and last sounding frames, so the leading and trailing
    // pauses are excluded. last.base() is one past the last sounding frame.
    const auto first = std::find(sounding.begin(), sounding.end(), true);
    const auto last = std::find(sounding.rbegin(), sounding.rend(), true);
    size_t run = 0;
    if (first != sounding.end())
        for (auto it = first; it != last.base(); ++it) {
            // run counts consecutive silent frames: 40 of them in a row give 40 * 110 / 11025, or
            // about 0.40 s.
            run = *it ? 0 : run + 1;
            m.longestSilence = std::max(m.longestSilence, run * kFrame / kRate);
        }
    // -30 dBFS is about 1036 in sample units, the largest magnitude allowed right next to digital
    // silence.
    const double step = 32768.0 * std::pow(10.0, kStepDbfs / 20.0);
    // Digital silence: a run of at least 10 ms of zeros (or the file's ends).
    std::vector<size_t> zerosBefore(s.size() + 1, kFrame), zerosAfter(s.size() + 1, kFrame);
    // zerosBefore[i] counts the zeros just before sample i, and zerosAfter[i + 1] counts those
    // just after it. Both start at kFrame at the file's ends, so the first and last samples always
    // count as next to silence.
    for (size_t i = 0; i < s.size(); ++i) zerosBefore[i + 1] = s[i] == 0 ? zerosBefore[i] + 1 : 0;
    for (size_t i = s.size(); i-- > 0;) zerosAfter[i] = s[i] == 0 ? zerosAfter[i + 1] + 1 : 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 32767 || s[i] <= -32767) ++m.fullScale;
        // A jump of more than 30000 between neighbouring samples is counted as a wrap.
        if (i > 0 && std::abs(int(s[i]) - int(s[i - 1])) > 30000) ++m.wraps;
        // Sound that starts out of, or ends in, digital silence.
        const bool edge = s[i] != 0 && (zerosBefore[i] >= kFrame || zerosAfter[i + 1] >= kFrame);
        // A sample of 2000 right after 110 zeros counts as a loud edge, while one of 800 does not.
        if (edge && std::abs(int(s[i])) > step) ++m.loudEdges;
    }
    return m;
}

class Sentences : public ::testing::TestWithParam<Voice> {
protected:
    // env.path and env.dir supply the scratch files and working directory used below.
    vctest::TestEnv env;
};

TEST_P(Sentences, EverySentenceSpeaksCleanly) {
    const Voice& v = GetParam();
    // Without the voice's ini file in the build directory, the test is skipped rather than failed.
    if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/" + v.ini).good()) GTEST_SKIP() << "the voices are not built";
    const std::string code = v.code;
    // Registers the voice's four modules and VCDCT10 before any run, so both the program and the
    // in-process run can find them.
    for (const std::string kind : {"C10", "T10", "G10", "1F1"})
        vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VC" + code + kind + ".so");
    vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VCDCT10.so");
    int clean = 0;
    double energy = 0;
    size_t samples = 0;
    for (const char* sentence : v.sentences) {
        SCOPED_TRACE(sentence);
        const std::string in = env.path("in.txt"), wav = env.path("out.wav");
        vctest::writeFile(in, sentence);
        const vctexttest::Ran r = vctexttest::runProgram(VCTEXT_PATH, "-l " + code + " -o '" + wav + "'", in, env.dir());
        EXPECT_EQ(r.rc, 0) << r.err;
        const std::vector<int16_t> s = wavSamples(vctest::readFile(wav));
        const Measures m = measure(s);
        // Five words, for example, need at least 0.6 s of sounding frames.
        const int n = words(sentence);
        // ok folds the checks below into one flag, so the count of clean sentences keeps going
        // past a failed EXPECT.
        const bool ok = m.longestSilence <= 0.7 && m.sound >= 0.12 * n && m.fullScale == 0 && m.wraps == 0 &&
                        m.loudEdges == 0 && r.rc == 0;
        EXPECT_LE(m.longestSilence, 0.7);
        EXPECT_GE(m.sound, 0.12 * n) << n << " words";
        EXPECT_EQ(m.fullScale, 0);
        EXPECT_EQ(m.wraps, 0);
        EXPECT_EQ(m.loudEdges, 0);
        // In process, for the markers with their sample positions: every
        // word has sound of its own, and the first starts after the pause
        // that leads in, not with it.
        vctext::Options options;
        options.language = code;
        options.utf8 = true;
        std::vector<int16_t> pcm;
        std::vector<lce::TtsMrkRecord> wordMarkers;
        uint32_t leadIn = 0;  // end of the first unit's leading pause
        size_t unitStart = 0;
        bool firstUnit = true;
        vctext::Output output{[](const std::string&) {}, [](const std::string&) {},
                              [&](const int16_t* p, size_t n) { pcm.insert(pcm.end(), p, p + n); },
                              [&](const std::vector<lce::TtsMrkRecord>& records) {
                                  for (lce::TtsMrkRecord r : records) {
                                      // Marker positions are relative to their unit. unitStart,
                                      // the PCM length when the batch began, shifts them to
                                      // positions in the whole sentence. unitStart moves only
                                      // after each batch, so the code expects a unit's markers to
                                      // follow its samples.
                                      r.pcmPos += uint32_t(unitStart);
                                      if (r.type == lce::kMrkWord) wordMarkers.push_back(r);
                                      // The lead-in is the length of the first unit's marker whose
                                      // low 16 bits of data equal '#' and which starts at sample
                                      // 0.
                                      if (firstUnit && r.type == lce::kMrkPhoneme && (r.data & 0xFFFF) == '#' &&
                                          r.pcmPos == 0)
                                          leadIn = r.pcmLen;
                                  }
                                  firstUnit = false;
                                  unitStart = pcm.size();
                              }};
        EXPECT_EQ(vctext::Run(options, sentence, output), 0);
        EXPECT_FALSE(wordMarkers.empty());
        int silentWords = 0;
        for (const lce::TtsMrkRecord& w : wordMarkers) {
            EXPECT_GT(w.pcmLen, 0u) << "the word at " << w.textPos;
            EXPECT_LE(w.pcmPos + w.pcmLen, pcm.size()) << "the word at " << w.textPos;
            // silentWords repeats the pcmLen check as a count for the clean total.
            silentWords += w.pcmLen == 0;
        }
        EXPECT_GT(leadIn, 0u);
        const bool firstFits = !wordMarkers.empty() && wordMarkers[0].pcmPos >= leadIn;
        EXPECT_TRUE(firstFits) << "the first word at " << (wordMarkers.empty() ? 0 : wordMarkers[0].pcmPos)
                               << ", the lead-in pause ends at " << leadIn;
        const bool markersFit = silentWords == 0 && firstFits;
        clean += ok && markersFit;
        energy += m.energy;
        samples += m.soundSamples;
    }
    // The level is the RMS over every sounding sample of all sentences. Taking the max with 1
    // keeps a voice with no sound from dividing by zero and gives about -270 dBFS.
    const double level = dbfs(std::sqrt(energy / double(std::max<size_t>(samples, 1))));
    std::printf("%s: %d of %zu sentences clean, speech at %.1f dBFS RMS\n", v.code, clean, v.sentences.size(), level);
    // Every voice is levelled to the kit's -20 dBFS; at the default volume
    // they stay within a decibel of each other's share of that.
    EXPECT_NEAR(level, -20.0, 1.5);
}

// Runs the test once per kVoices entry, named by its code, as in
// Voices/Sentences.EverySentenceSpeaksCleanly/ENU.
INSTANTIATE_TEST_SUITE_P(Voices, Sentences, ::testing::ValuesIn(kVoices),
                         [](const ::testing::TestParamInfo<Voice>& i) { return std::string(i.param.code); });

}  // namespace
