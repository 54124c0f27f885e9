#pragma once
// The voice builder: a voice's readable sources (corpus, phones, voice
// description, selection model) rendered by a speaking source, labelled in
// the voice's phone bytes, measured and written as the voice font's files.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace voicebuild {

// Frames quieter than this are pauses, not speech, for the speech RMS.
inline constexpr double kSpeechFloorDbfs = -50.0;
// Every voice's speech RMS at the output, at the default volume.
inline constexpr double kSpeechLevelDbfs = -20.0;

struct PhoneDef {
    uint8_t byte = 0;
    std::string htp, ipa, mnemonic;
    char voicing = 'v', kind = 'V', su = 'U', px = 'X', cls = 'V';
};

struct DatabaseDef {
    std::string name;
    char sentenceClass = 'S';
    std::string holds;  // statements, questions or carriers
};

struct VoiceSources {
    std::vector<PhoneDef> phones;                              // in alphabet order
    std::map<std::string, std::vector<uint8_t>> sourcePhones;  // source phone -> voice bytes
    std::map<std::string, std::vector<uint8_t>> weakPhones;    // the same in unstressed syllables
    std::string code, description, configName, vqName, sourceKind, sourceVoice;
    uint32_t rate = 11025;
    uint8_t dummy = 0;
    int codebook = 8;
    std::vector<DatabaseDef> databases;
    // The American English transcription module transcribes the voice's
    // text ("enu"): phone bytes are its codes, it divides the recorded words
    // into syllables and its readings are compared with the recordings.
    // Otherwise ("none") one consonant before each later vowel opens its
    // syllable.
    bool englishTranscription = true;
    // The source phones that carrier words put around consonants: a
    // stressed open vowel before, an unstressed one after.
    std::string carrierOpen = "aa", carrierWeak = "ax";
    // The share of all phone pairs below which the build fails, when lower
    // than the build's own: for a source that never makes some pairs.
    double minCoverage = 95.0;
    // The speech RMS in dBFS the databases are levelled to: the kit's level,
    // or where the voice's synthesis makes it quieter or louder, the level
    // that brings its output there.
    double level = kSpeechLevelDbfs;
    // Phones the source softens after another phone: carrier words speak
    // them there as these source phones (a stop kept by what follows it)...
    std::map<uint8_t, std::vector<std::string>> stops;
    // ... and before another phone as these (a stop kept by what precedes it).
    std::map<uint8_t, std::vector<std::string>> onsets;
    // The pairs the language's own transcription writes (pairs.txt, which
    // `vcvoice pairs` makes); empty when the voice has no such list.
    std::set<std::pair<uint8_t, uint8_t>> produced;
    // ... with how often the sample wrote each, where the list says.
    std::map<std::pair<uint8_t, uint8_t>, size_t> producedCount;
    // Pairs of that list the source cannot say (it assimilates or inserts
    // a phone there): they may stay missing, listed, for the search's
    // back-off.
    std::set<std::pair<uint8_t, uint8_t>> unsayable;
    std::vector<std::string> statements, questions;
    std::string modelText;  // the model's sections, overrides applied, in configuration text form
};

// Reads VOICEDIR/{voice.txt,phones.txt,corpus.txt,model.txt,pairs.txt} and
// VOICEDIR/../model.txt. `corpus` names another corpus file when not empty.
// A bad line gives "FILE:LINE: reason".
bool ReadVoiceSources(const std::string& voiceDir, const std::string& corpus, VoiceSources* out, std::string* error);

// One labelled phone of a rendered utterance as the source gave it.
struct SourcePhone {
    std::string name;
    double end = 0;        // seconds
    int stress = 0;        // of its syllable
    int accented = 0;      // its syllable carries a pitch accent
    std::string word, wordId;  // empty for pauses
};
struct Rendering {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
    std::vector<SourcePhone> phones;
};
// A word of the source's lexicon added for the run: its syllables as source
// phones, with their stress.
struct LexWord {
    std::string name;
    std::vector<std::pair<std::vector<std::string>, int>> syllables;
};

// A speaking source held open over the whole build: one process renders
// every batch.
class Source {
public:
    virtual ~Source() = default;
    virtual bool Render(const std::vector<std::string>& texts, const std::vector<LexWord>& words,
                        std::vector<Rendering>* out, std::string* error) = 0;
};
// festival with the given voice, run as `program`; its files go to workDir.
std::unique_ptr<Source> OpenFestival(const std::string& program, const std::string& voice, const std::string& workDir,
                                     std::string* error);
// libespeak-ng with the given voice ("sv+f3"), in process.
std::unique_ptr<Source> OpenEspeak(const std::string& voice, std::string* error);

// Signal measures.
std::vector<int16_t> Resample(const std::vector<int16_t>& in, uint32_t from, uint32_t to);
std::vector<float> ResampleLevels(const std::vector<float>& in, uint32_t from, uint32_t to);
// The source's samples with its wrap-arounds undone (a 16-bit overflow that
// jumped to the other end of the range); `wraps` gets how many it undid.
std::vector<float> Unwrap(const std::vector<int16_t>& in, size_t* wraps = nullptr);
// A single sample this far (and kClickRatio times the signal's own steps
// around it) off the line through its neighbours is a click, at the voice's
// level.
inline constexpr double kClickMin = 4000.0, kClickRatio = 8.0;
// Replaces the clicks of `s` by the line through their neighbours; returns
// how many it replaced.
size_t Declick(std::vector<float>* s, double min = kClickMin);
// A sample `min` off that line and three times further off than all but the
// top 1% of the samples within 10 ms of it is a click too, where the sound
// around it is rough (a doubled click in a fricative): the ear hears it.
// Replaced the same way; returns how many.
size_t DeclickRough(std::vector<float>* s, uint32_t rate, double min = kClickMin);
// Sizes at which a sample is at full scale: in the source's recording, and
// in the voice's after levelling (whose peaks bend below -1 dBFS).
inline constexpr int32_t kSourceFullScale = 32700, kLevelledFullScale = 28000;
// A source that clipped holds runs of this many equal samples at full scale.
inline constexpr size_t kFlatRun = 3;
// Rebuilds in `x` (the samples of `s` as floats) the peaks that runs of
// kFlatRun or more equal samples at full scale in `s` cut off; returns how
// many runs it rebuilt.
size_t Declip(std::vector<float>* x, const std::vector<int16_t>& s);
// A 20 ms window holding this many samples at or beyond a level near full
// scale holds a clipped stretch.
inline constexpr size_t kClippedSamples = 20;
// The 20 ms windows of `s` that hold kClippedSamples or more samples whose
// size is `level` or more.
size_t ClippedWindows(const std::vector<int16_t>& s, uint32_t rate, int32_t level);
// The RMS of the 10 ms frames of speech (louder than kSpeechFloorDbfs).
double SpeechRms(const std::vector<const std::vector<float>*>& signals, uint32_t rate);
// The samples times `gain`, peaks bent softly below -1 dBFS, as 16 bits.
std::vector<int16_t> Level(const std::vector<float>& in, double gain);
// Level(), with every stretch that would come out clipped (a 20 ms window
// holding kClippedSamples at kLevelledFullScale or beyond) brought down
// smoothly to the level of loud speech; `stretches` gets how many it took
// down.
std::vector<int16_t> LevelTamed(const std::vector<float>& in, double gain, uint32_t rate, size_t* stretches);
// F0 in Hz by normalised autocorrelation of the window centred at `ms`;
// -48 where unvoiced.
double PitchAt(const std::vector<int16_t>& s, uint32_t rate, double ms);
// The spectral envelope at `ms`: log band energies and the log energy.
std::vector<float> EnvelopeAt(const std::vector<int16_t>& s, uint32_t rate, double ms);
// k-means with a fixed seed: `k` centroids (fewer when there are fewer
// distinct vectors) and each vector's code.
void KMeans(const std::vector<std::vector<float>>& v, int k, std::vector<std::vector<float>>* centroids,
            std::vector<int>* codes);

struct BuildOptions {
    std::string corpus;             // another corpus file, for small builds
    std::string festival = "festival";
    uint16_t coding = 0;            // speech coding type: 0 plain, 1 coded (HT_CODER), 2 scrambled
    // Render carriers for the pairs the corpus misses; with them, a pair of
    // pairs.txt that still has no recording (and is not unsayable) fails
    // the build.
    bool carriers = true;
    double minCoverage = 95.0;      // percent of all phone pairs, below which the build fails
};
struct BuildReport {
    double minutes = 0;            // of speech in the databases
    double coverage = 0;           // of all phone pairs, '#' included, in percent
    size_t pairsMissing = 0;
    std::vector<std::string> missing;  // the pairs no recording holds, in HTP
    size_t produced = 0;               // pairs the language's transcription writes (pairs.txt)
    std::vector<std::string> producedMissing;  // ... that no recording holds, in HTP
    std::vector<std::string> unsayable;        // ... of them, those the source cannot say
    double wordAgreement = 0;      // percent of corpus words transcribed alike, -1 unchecked
    size_t wraps = 0;              // wrap-arounds undone in the source's samples
    double sourceLevel = 0;        // speech RMS of the source in dBFS, before levelling
    double level = 0;              // ... and of the voice
    // Carriers refused for a stretch that would come out clipped, by their
    // text; their pairs were spoken again in other carriers.
    std::vector<std::string> clipped;
    // Recordings kept whose loud stretches were brought down, by their text,
    // and how many stretches.
    std::vector<std::pair<std::string, size_t>> tamed;
    // Recordings whose peaks the source clipped, rebuilt, by their text,
    // and how many.
    std::vector<std::pair<std::string, size_t>> declipped;
    // Recordings whose clicks were replaced, by their text, and how many.
    std::vector<std::pair<std::string, size_t>> declicked;
    size_t clicks = 0;
    // The pairs spoken from stand-ins (unsayable) with how often the
    // language's transcription writes each on the pairs.txt sample (0 when
    // the list gives no count).
    std::vector<std::pair<std::string, size_t>> standIns;
    std::vector<std::string> disagreements;
    size_t utterances = 0;
};
// Builds the voice of `voiceDir` into outDir: ini/<config> and <code>/.
// Nothing is left in outDir when it fails.
bool BuildVoiceData(const std::string& voiceDir, const std::string& outDir, const BuildOptions& options,
                    BuildReport* report, std::string* error);

// The phone pairs of a synthesis string as the voice font's parser reads
// it with the voice's alphabet (every sentence of it, '#' included), each
// counted as often as it occurs.
bool SynthesisPairs(const VoiceSources& v, const std::string& synthesis, std::map<std::pair<uint8_t, uint8_t>, size_t>* pairs,
                    std::string* error);
// A pair of phones as the voice's HTP names: "s d".
std::string PairName(const VoiceSources& v, std::pair<uint8_t, uint8_t> pair);

}  // namespace voicebuild
