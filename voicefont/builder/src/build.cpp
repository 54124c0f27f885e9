// A voice from its readable sources: rendering, labels, synthesis strings,
// measures and the voice font's files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "g2penu/enu.h"
#include "voicebuild/voice_write.h"
#include "voicebuild/voice_builder.h"
#include "voicefont/phon_parser.h"
#include "voicefont/prosodic_tables.h"
#include "voicefont/segment_db.h"

namespace voicebuild {
namespace fs = std::filesystem;
namespace {

// The DATABASE_FILES name of a speech coding type.
const char* CodingName(uint16_t coding) {
    // Maps a coding constant to the name written under SPEECH_COD_TYPE; any coding other than the
    // codec and scrambled constants is named as plain 16-bit PCM.
    switch (coding) {
    case kCodingSpeechCodec: return "HT_CODER";
    case kCodingScrambledPcm: return "ENCRYPTED_LINEAR_PCM_16BIT";
    default: return "LINEAR_PCM_16BIT";
    }
}

// What the parser asks of a database: the alphabet, which is returned.
std::string alphabetContext(const VoiceSources& v, DbMContext* ctx) {
    // The alphabet lists the phones' bytes in phones.txt order, so position i in it is the value
    // index_ holds for phones[i].byte; the VQ slots and pair indices rely on that agreement.
    std::string alphabet;
    for (const PhoneDef& p : v.phones) alphabet += char(p.byte);
    ctx->alphabetSymbols = alphabet;
    ctx->alphabetSize = uint16_t(alphabet.size());
    CharIndexMapFromString(&ctx->alphabet, alphabet);
    return alphabet;
}

// One phone of an utterance in the voice's bytes, with its span in milliseconds; label() makes
// these and compose() and measure() read them by position.
struct Label {
    uint8_t byte = 0;
    double start = 0, end = 0;  // ms
    int word = -1;              // index of its word in the utterance, -1 for pauses
    bool stressed = false, accented = false;
    bool breakBefore = false;   // a syllable boundary inside its word precedes it
};

// An utterance moves from raw to source to samples: label() fills raw and source, and level()
// empties both once samples hold the levelled result.
struct Utterance {
    std::string text;
    size_t database = 0;
    bool question = false;
    std::vector<Label> labels;
    std::vector<std::string> words;  // the source's word names
    std::vector<float> raw;          // as the source gave it, wraps undone
    uint32_t rawRate = 0;
    std::vector<float> source;       // at the voice's rate, before levelling
    std::vector<int16_t> samples;    // at the voice's rate, levelled
    std::string synthesis;
    std::unique_ptr<CPhonSeq> seq;
};

// run() drives every stage in a fixed order, and the later stages read what the earlier ones left
// in utts_, report_ and gain_; ini_ holds the configuration text once run() succeeds.
class Builder {
public:
    // index_ maps each phone byte to its position in v.phones; a byte listed twice keeps its last
    // position.
    Builder(const VoiceSources& v, const BuildOptions& o, BuildReport* r) : v_(v), o_(o), report_(r) {
        for (size_t i = 0; i < v.phones.size(); ++i) index_[v.phones[i].byte] = int(i);
        alphabet_ = alphabetContext(v, &ctx_);
        // Source phones that begin and end in each phone, a phone of its
        // own preferred ("er" is the only way to an r-coloured vowel).
        for (const auto& [name, bytes] : v.sourcePhones) {
            // A source phone mapped to no bytes cannot start or end anything.
            if (bytes.empty()) continue;
            // A multi-byte source phone only claims a slot that is still free, while a single-byte
            // one always takes it. For example, if "er" maps to two bytes and a single-byte phone
            // covers the first of them, the single-byte phone keeps the start slot.
            const bool own = bytes.size() == 1;
            if (own || !startOf_.count(bytes.front())) startOf_[bytes.front()] = name;
            if (own || !endOf_.count(bytes.back())) endOf_[bytes.back()] = name;
        }
        // Among a phone's own libespeak-ng phones, the one of its name: the
        // others (t2, z2) are forms the source assimilates to their
        // neighbours. festival's (i1) are stressed forms of the same sound.
        const bool espeak = v.sourceKind == "espeak";
        // Second pass over single-byte source phones. For libespeak-ng, once the phone's own htp
        // name holds the slot no later phone replaces it, so that name wins whenever it exists;
        // otherwise, as for festival, the last one met wins. index_.at throws for a byte
        // phones.txt does not define.
        for (const auto& [name, bytes] : v.sourcePhones)
            if (bytes.size() == 1 && !(espeak && startOf_[bytes[0]] == v.phones[size_t(index_.at(bytes[0]))].htp))
                startOf_[bytes[0]] = endOf_[bytes[0]] = name;
    }

    // Order matters: carriers need the open source and the corpus gain, level() must see every
    // recording including carriers, coverage is counted on the final label set, and compose() must
    // precede measure() and write(), which read each seq.
    bool run(const std::string& work, std::map<std::string, std::vector<uint8_t>>* files, std::string* error) {
        std::unique_ptr<Source> src = v_.sourceKind == "espeak" ? OpenEspeak(v_.sourceVoice, error)
                                                                : OpenFestival(o_.festival, v_.sourceVoice, work, error);
        if (!src) return false;
        std::vector<std::string> texts;
        std::vector<size_t> dbOf;
        std::vector<bool> questions;
        for (size_t d = 0; d < v_.databases.size(); ++d) {
            const std::string& holds = v_.databases[d].holds;
            // A database that holds neither statements nor questions (carriers, for one) gets no
            // corpus texts here; empty_ gives the conditional a list to bind to.
            const auto& list = holds == "statements" ? v_.statements : holds == "questions" ? v_.questions : empty_;
            for (const std::string& t : list) {
                texts.push_back(t);
                dbOf.push_back(d);
                questions.push_back(holds == "questions");
            }
        }
        // Renderings are read back by index, so r[i] belongs to texts[i], dbOf[i] and
        // questions[i].
        std::vector<Rendering> r;
        if (!src->Render(texts, {}, &r, error)) return false;
        // With no refusal pointer, label() keeps every corpus recording however loud it is.
        for (size_t i = 0; i < r.size(); ++i)
            if (!label(texts[i], dbOf[i], questions[i], r[i], nullptr, error)) return false;
        // Carriers are checked with the corpus's gain.
        gain_ = gain();
        // -1 marks the agreement as not measured, which the report prints as is.
        if (v_.englishTranscription) agreement();
        else report_->wordAgreement = -1;  // no transcription module to compare with
        // Carriers must be rendered before the source is released on the next line.
        if (o_.carriers && !carriers(src.get(), error)) return false;
        src.reset();
        // level() recomputes the gain over corpus and carriers together, so carriers shift the
        // final level.
        level();
        coverage();
        // Only checked when carriers were made: at most 40 missing pairs are listed, though the
        // count covers all.
        if (o_.carriers && !report_->producedMissing.empty()) {
            *error = "no recording holds " + std::to_string(report_->producedMissing.size()) +
                     " pairs that the language's transcription writes (pairs.txt):";
            for (size_t i = 0; i < report_->producedMissing.size() && i < 40; ++i)
                *error += " [" + report_->producedMissing[i] + "]";
            return false;
        }
        // The lower threshold applies; with a build option of 90 and a voice value of 95, 90%
        // coverage is enough.
        const double needed = std::min(o_.minCoverage, v_.minCoverage);
        if (report_->coverage < needed) {
            *error = "the recordings cover " + std::to_string(report_->coverage) + "% of the phone pairs (" +
                     std::to_string(needed) + "% needed); missing:";
            for (size_t i = 0; i < report_->missing.size() && i < 40; ++i) *error += " [" + report_->missing[i] + "]";
            return false;
        }
        // Any utterance whose synthesis string fails to parse stops the build.
        for (Utterance& u : utts_)
            if (!compose(u, error)) return false;
        measure();
        write(files);
        return true;
    }

private:
    // One gain for the whole voice brings its speech to the kit's level, so
    // that every voice speaks equally loud.
    double gain() {
        // The RMS is taken over every utterance's resampled source. With a level of -20 dB the
        // target is 3276.8; a measured RMS of 1638.4 then gives a gain of 2. Silence reports -200
        // dB and keeps a gain of 1.
        std::vector<const std::vector<float>*> all;
        for (const Utterance& u : utts_) all.push_back(&u.source);
        const double rms = SpeechRms(all, v_.rate);
        const double target = 32768.0 * std::pow(10.0, v_.level / 20.0);
        report_->sourceLevel = rms > 0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
        return rms > 0 ? target / rms : 1.0;
    }

    // Must run after carriers(): it uses raw and source, frees them, and produces the int16
    // samples that measure() and write() use.
    void level() {
        // The gain of all recordings, as the voices were always levelled:
        // carriers, checked with the corpus's gain, may tip it either way,
        // and what comes out too loud is brought down below.
        const double gain = this->gain();
        std::vector<const std::vector<float>*> levelled;
        std::vector<std::vector<float>> check;
        for (Utterance& u : utts_) {
            // Clicks of the source, as loud as they will be in the voice,
            // then those its resampling left.
            size_t clicks = Declick(&u.raw, kClickMin / gain);
            // The threshold kClickMin / gain catches clicks in source units that would reach
            // kClickMin after the gain. Only when some were removed is the source resampled again
            // from the cleaned raw; otherwise the resampling from label() stands.
            if (clicks) u.source = ResampleLevels(u.raw, u.rawRate, v_.rate);
            // Swapping with an empty vector releases the memory, which clear() would keep.
            std::vector<float>().swap(u.raw);
            // A stretch still too loud (what the source said so, or a
            // carrier no re-speaking got clean) is brought down.
            size_t tamed = 0;
            // LevelTamed applies the gain and reports how many stretches it had to bring down.
            u.samples = LevelTamed(u.source, gain, v_.rate, &tamed);
            if (tamed) report_->tamed.emplace_back(u.text, tamed);
            std::vector<float>().swap(u.source);
            // A float copy of the levelled samples for the second click pass and the final RMS.
            std::vector<float> out(u.samples.begin(), u.samples.end());
            // This pass runs at the voice's own level, so it uses kClickMin unscaled; the samples
            // are rewritten, rounded, only when it changed something.
            if (const size_t more = Declick(&out, kClickMin) + DeclickRough(&out, v_.rate)) {
                clicks += more;
                for (size_t i = 0; i < out.size(); ++i) u.samples[i] = int16_t(std::lround(out[i]));
            }
            if (clicks) {
                report_->declicked.emplace_back(u.text, clicks);
                report_->clicks += clicks;
            }
            // Every utterance's levelled copy is kept, cleaned or not, so the RMS below covers the
            // whole voice.
            check.push_back(std::move(out));
        }
        for (const auto& c : check) levelled.push_back(&c);
        const double after = SpeechRms(levelled, v_.rate);
        report_->level = after > 0 ? 20.0 * std::log10(after / 32768.0) : -200.0;
    }

    // index_.at throws for a byte that no phone defines.
    bool isVowel(uint8_t b) const { return v_.phones[size_t(index_.at(b))].kind == 'V'; }

    // The source's phones as labels in the voice's bytes; pauses merge.
    // Where `refused` is given, a recording that would come out clipped at
    // the corpus's level is refused (not kept): `refused` is set, and it is
    // listed in the report.
    bool label(const std::string& text, size_t db, bool question, const Rendering& r, bool* refused, std::string* error) {
        // Cleared first, so the caller may read it after any successful return.
        if (refused) *refused = false;
        Utterance u;
        u.text = text;
        u.database = db;
        u.question = question;
        double t = 0;
        std::string lastWord;
        // libespeak-ng gives some consonants no time of their own: a final
        // or pre-consonantal l sounds at the end of the vowel before it, a
        // w before a vowel at that vowel's start. Such a consonant takes
        // that share of the vowel; one with no vowel beside it has no time.
        const bool shares = v_.sourceKind == "espeak";
        // A consonant that shares a vowel gets 40% of that vowel's span.
        constexpr double kShare = 0.4;
        std::vector<uint8_t> owed;  // consonants waiting for the next vowel
        int owedWord = -1;
        // A single non-pause byte that is not a vowel.
        auto consonant = [&](const std::vector<uint8_t>& bytes) {
            return bytes.size() == 1 && bytes[0] != '#' && !isVowel(bytes[0]);
        };
        for (const SourcePhone& p : r.phones) {
            // An unstressed phone listed in weakPhones is read through its weak mapping.
            auto it = v_.sourcePhones.find(p.name);
            if (p.stress == 0 && v_.weakPhones.count(p.name)) it = v_.weakPhones.find(p.name);
            // A source phone with no mapping fails the whole build rather than being dropped.
            if (it == v_.sourcePhones.end()) {
                *error = "the source's phone \"" + p.name + "\" has no source line in phones.txt";
                return false;
            }
            // The source gives end times in seconds.
            const double end = p.end * 1000.0;
            // A phone whose end does not pass the running time t has no duration. Outside
            // libespeak-ng, and for anything but a single consonant, it is dropped.
            if (!(end > t)) {  // a phone without time
                if (!shares || !consonant(it->second)) continue;
                Label* prev = u.labels.empty() ? nullptr : &u.labels.back();
                // The consonant takes the tail of the vowel before it in the same word. With the
                // vowel at 100–200 ms, its start becomes 200 − 0.4 × 100 = 160: the vowel ends at
                // 160 and the consonant spans 160–200, copying the vowel's word and stress.
                if (prev && prev->byte != '#' && isVowel(prev->byte) && prev->word >= 0 && owed.empty() &&
                    !p.wordId.empty() && p.wordId == lastWord) {
                    Label l = *prev;
                    l.byte = it->second[0];
                    l.start = prev->end - kShare * (prev->end - prev->start);
                    l.breakBefore = false;
                    prev->end = l.start;
                    u.labels.push_back(l);
                } else if (!p.wordId.empty() && p.wordId == lastWord) {
                    owed.push_back(it->second[0]);
                    owedWord = int(u.words.size()) - 1;
                }
                continue;
            }
            // Phones without a word id (pauses) neither open a word nor change lastWord.
            if (!p.wordId.empty() && p.wordId != lastWord) {
                u.words.push_back(p.word);
                lastWord = p.wordId;
            }
            // Owed consonants are placed only if this phone is a single vowel in the same word;
            // otherwise they are dropped. Two owed before a vowel at 300–400 ms get part = 0.4 ×
            // 100 / 2 = 20, spanning 300–320 and 320–340, and t advances so the vowel itself spans
            // 340–400.
            if (!owed.empty()) {
                // The vowel's start, shared among the consonants owed to it.
                if (it->second.size() == 1 && it->second[0] != '#' && isVowel(it->second[0]) &&
                    int(u.words.size()) - 1 == owedWord) {
                    const double part = kShare * (end - t) / double(owed.size());
                    for (uint8_t c : owed) {
                        Label l;
                        l.byte = c;
                        l.start = t;
                        l.end = t + part;
                        l.word = owedWord;
                        l.stressed = p.stress > 0;
                        l.accented = p.accented > 0;
                        u.labels.push_back(l);
                        t = l.end;
                    }
                }
                owed.clear();
            }
            // A source phone of n bytes splits its span evenly; three bytes over 0–90 ms give
            // 0–30, 30–60 and 60–90. One mapped to no bytes lengthens the label before it.
            const size_t n = it->second.size();
            if (n == 0 && !u.labels.empty()) u.labels.back().end = end;
            for (size_t k = 0; k < n; ++k) {
                Label l;
                l.byte = it->second[k];
                l.start = t + (end - t) * double(k) / double(n);
                l.end = t + (end - t) * double(k + 1) / double(n);
                l.word = p.wordId.empty() ? -1 : int(u.words.size()) - 1;
                l.stressed = p.stress > 0;
                l.accented = p.accented > 0;
                // Consecutive pauses merge into one label, so the labels never hold two pauses in
                // a row.
                if (l.byte == '#' && !u.labels.empty() && u.labels.back().byte == '#')
                    u.labels.back().end = l.end;
                else
                    u.labels.push_back(l);
            }
            // t only advances for phones with time, so the next phone starts where this one ended.
            t = end;
        }
        // Fewer than three labels, or no pause at either end, fails the build; compose() relies on
        // labels[0] being a pause.
        if (u.labels.size() < 3 || u.labels.front().byte != '#' || u.labels.back().byte != '#') {
            *error = "the source's rendering of \"" + text + "\" does not start and end with a pause";
            return false;
        }
        size_t wraps = 0;
        // Unwrap undoes sample wrap-arounds and counts them for the report.
        u.raw = Unwrap(r.samples, &wraps);
        u.rawRate = r.rate;
        report_->wraps += wraps;
        // Peaks the source clipped flat are rebuilt; a recording still so
        // loud that levelling would flatten it (a wrap undone gives back
        // what lay beyond full scale) is refused.
        if (const size_t runs = Declip(&u.raw, r.samples)) report_->declipped.emplace_back(text, runs);
        u.source = ResampleLevels(u.raw, r.rate, v_.rate);
        // Only when refusal is asked for: the source is levelled at the corpus gain_, and any
        // clipped window refuses it. Returning true lets the caller go on with the other texts;
        // the utterance is not stored.
        if (refused && ClippedWindows(Level(u.source, gain_), v_.rate, kLevelledFullScale) > 0) {
            report_->clipped.push_back(text);
            *refused = true;
            return true;
        }
        // Duration of the resampled audio; 24000 samples at 16000 Hz give 1500 ms, and a final
        // pause ending at 1520 ms is cut back to 1500.
        const double ms = 1000.0 * double(u.source.size()) / v_.rate;
        if (u.labels.back().end > ms) u.labels.back().end = ms;
        // The last label must keep a positive length after the cut.
        if (u.labels.back().end <= u.labels.back().start) {
            *error = "the labels of \"" + text + "\" outrun its samples";
            return false;
        }
        utts_.push_back(std::move(u));
        return true;
    }

    // The transcription module's reading of each corpus word against the
    // source's labels.
    void agreement() {
        // Counts corpus words whose recorded phones match the transcription module's phones for
        // the same word.
        size_t agree = 0, total = 0;
        for (const Utterance& u : utts_) {
            g2penu::UnitTranscription t;
            // A text the module cannot transcribe is skipped, and its words count neither way.
            if (g2penu::Transcribe(u.text, {}, g2penu::Options(), &t) != g2penu::Status::Ok) continue;
            std::vector<std::pair<std::string, std::string>> mine;
            for (const g2penu::WordSpan& w : t.words) {
                std::string name, phones;
                // The module's word is named by the letters and apostrophes of its text span, in
                // lower case; its phones keep only bytes of this voice's alphabet, without pauses.
                for (char c : u.text.substr(size_t(w.textPos), size_t(w.textLen)))
                    if (std::isalpha(uint8_t(c)) || c == '\'') name += char(std::tolower(uint8_t(c)));
                for (char c : t.tts.text.substr(size_t(w.ttsPos), size_t(w.ttsLen)))
                    if (index_.count(uint8_t(c)) && c != '#') phones += c;
                if (!name.empty()) mine.emplace_back(name, phones);
            }
            // Words are paired in order: the first matching name in mine is used, then it and
            // everything before it are erased, so a word repeated later matches its later reading.
            // An unmatched word leaves mine untouched.
            for (size_t w = 0; w < u.words.size(); ++w) {
                std::string name, theirs;
                for (char c : u.words[w]) name += char(std::tolower(uint8_t(c)));
                for (const Label& l : u.labels)
                    if (l.word == int(w)) theirs += char(l.byte);
                ++total;
                auto it = std::find_if(mine.begin(), mine.end(), [&](const auto& m) { return m.first == name; });
                if (it != mine.end() && it->second == theirs) {
                    ++agree;
                } else {
                    report_->disagreements.push_back(name + ": recorded " + g2penu::TtsToHtp(theirs) + ", transcribed " +
                                                      (it == mine.end() ? "(none)" : g2penu::TtsToHtp(it->second)));
                }
                if (it != mine.end()) mine.erase(mine.begin(), it + 1);
            }
        }
        // With no words compared, agreement counts as full.
        report_->wordAgreement = total ? 100.0 * double(agree) / double(total) : 100.0;
    }

    std::set<std::pair<uint8_t, uint8_t>> covered() const {
        // Every adjacent label pair of every utterance, pauses included.
        std::set<std::pair<uint8_t, uint8_t>> c;
        for (const Utterance& u : utts_)
            for (size_t i = 0; i + 1 < u.labels.size(); ++i) c.insert({u.labels[i].byte, u.labels[i + 1].byte});
        return c;
    }

    void coverage() {
        const auto c = covered();
        // Pairs are counted over the alphabet squared, pause–pause included; 40 symbols give 1600
        // pairs, and 1200 covered makes 75%.
        const double all = double(alphabet_.size() * alphabet_.size());
        report_->pairsMissing = size_t(all) - c.size();
        for (char a : alphabet_)
            for (char b : alphabet_)
                if (!c.count({uint8_t(a), uint8_t(b)})) report_->missing.push_back(PairName(v_, {uint8_t(a), uint8_t(b)}));
        report_->coverage = 100.0 * double(c.size()) / all;
        report_->produced = v_.produced.size();
        // A pair the transcription produces but no recording holds is split: listed as unsayable
        // in phones.txt, with its pairs.txt count (0 when absent), or as missing, which run()
        // treats as an error.
        for (const auto& p : v_.produced)
            if (!c.count(p)) {
                const bool standIn = v_.unsayable.count(p) > 0;
                (standIn ? report_->unsayable : report_->producedMissing).push_back(PairName(v_, p));
                if (standIn) {
                    const auto n = v_.producedCount.find(p);
                    report_->standIns.emplace_back(PairName(v_, p), n == v_.producedCount.end() ? 0 : n->second);
                }
            }
    }

    // Carrier words of the source's lexicon for the pairs the sentences
    // miss: each holds its pair between a stressed and an unstressed
    // syllable, vowels added around consonants.
    bool carriers(Source* src, std::string* error) {
        // The last database that holds carriers receives them; without one there is nothing to do.
        size_t db = v_.databases.size();
        for (size_t d = 0; d < v_.databases.size(); ++d)
            if (v_.databases[d].holds == "carriers") db = d;
        if (db == v_.databases.size()) return true;
        const auto c = covered();
        std::vector<std::pair<uint8_t, uint8_t>> first, last, inner;
        for (char a : alphabet_)
            for (char b : alphabet_) {
                const uint8_t x = uint8_t(a), y = uint8_t(b);
                // Skipped: pairs already covered, pause–pause, and pairs whose first phone no
                // source phone ends or whose second no source phone begins. starting() and
                // ending() below rely on this filter.
                if (c.count({x, y}) || (x == '#' && y == '#') || (x != '#' && !endOf_.count(x)) ||
                    (y != '#' && !startOf_.count(y)))
                    continue;
                (x == '#' ? first : y == '#' ? last : inner).push_back({x, y});
            }
        // A copy, because the third round switches it to the weak vowel.
        std::string open = v_.carrierOpen;
        const std::string& weak = v_.carrierWeak;
        std::vector<LexWord> lex;
        std::vector<std::string> texts;
        // Adds a lexicon entry with an invented name built from the lexicon size, in base 50,
        // least significant first: n = 0 gives "zuba", n = 13 gives "zuge", n = 57 gives "zupada".
        // The second syllable stays stressed when it is the only one or begins with a weak-read
        // phone.
        auto word = [&](std::vector<std::string> s1, std::vector<std::string> s2) {
            LexWord w;
            size_t n = lex.size();
            // Consonant-vowel syllables: a source that spells out words it
            // cannot pronounce still reads them as words.
            w.name = "zu";
            do {
                w.name += "bdfglmnprt"[n % 10];
                w.name += "aeiou"[n / 10 % 5];
                n /= 50;
            } while (n);
            // A phone read otherwise when unstressed keeps its stress.
            if (!s1.empty()) w.syllables.push_back({s1, 1});
            if (!s2.empty()) w.syllables.push_back({s2, s1.empty() || v_.weakPhones.count(s2[0]) ? 1 : 0});
            lex.push_back(w);
            return w.name;
        };
        auto starting = [&](uint8_t b) { return startOf_.at(b); };
        auto ending = [&](uint8_t b) { return endOf_.at(b); };
        // The carrier word of a pair: a pause before it starts the word, a
        // pause after it ends the word.
        auto carrier = [&](std::pair<uint8_t, uint8_t> pair) {
            const auto [a, b] = pair;
            if (a == '#')
                return word({}, isVowel(b) ? std::vector<std::string>{starting(b)}
                                           : std::vector<std::string>{starting(b), open});
            if (b == '#')
                return word(isVowel(a) ? std::vector<std::string>{ending(a)} : std::vector<std::string>{open, ending(a)},
                            {});
            std::vector<std::string> s1, s2;
            if (!isVowel(a)) s1.push_back(open);
            const auto onset = v_.onsets.find(a);
            if (onset != v_.onsets.end()) s1.insert(s1.end(), onset->second.begin(), onset->second.end());
            else s1.push_back(ending(a));
            const auto stop = v_.stops.find(b);
            if (stop != v_.stops.end()) s2 = stop->second;
            else s2.push_back(starting(b));
            if (!isVowel(b)) s2.push_back(weak);
            return word(s1, s2);
        };
        // held[i] lists the pairs in texts[i], so a refused text can be split back into its pairs.
        std::vector<std::vector<std::pair<uint8_t, uint8_t>>> held;  // the pairs of each text
        size_t fi = 0, li = 0, ii = 0;
        // Each sentence takes at most one pause-led word, eight inner words and one word before
        // the pause. With 3, 20 and 1 pairs this gives (1, 8, 1), (1, 8, 0) and (1, 4, 0).
        while (fi < first.size() || li < last.size() || ii < inner.size()) {
            std::string text;
            held.emplace_back();
            auto add = [&](std::pair<uint8_t, uint8_t> pair) {
                text += (text.empty() ? "" : " ") + carrier(pair);
                held.back().push_back(pair);
            };
            if (fi < first.size()) add(first[fi++]);
            for (int k = 0; k < 8 && ii < inner.size(); ++k) add(inner[ii++]);
            if (li < last.size()) add(last[li++]);
            texts.push_back(text + ".");
        }
        // A carrier the source spoke clipped is refused; its pairs are
        // spoken again, each in a carrier of its own, then with the weak
        // vowel in place of the open one, which the source says softer. The
        // last round's are kept, for their pairs: level() brings their loud
        // stretches down.
        constexpr int kRounds = 3;
        // The first two rounds may refuse and the last keeps everything. Refused pairs come back
        // one per sentence, and from the third round on with the weak vowel. lex keeps growing, so
        // the source receives every word made so far.
        for (int round = 0; round < kRounds && !texts.empty(); ++round) {
            std::vector<Rendering> r;
            if (!src->Render(texts, lex, &r, error)) return false;
            std::vector<std::pair<uint8_t, uint8_t>> again;
            for (size_t i = 0; i < r.size(); ++i) {
                bool refused = false;
                // Renderings map by index to texts and held.
                if (!label(texts[i], db, false, r[i], round + 1 < kRounds ? &refused : nullptr, error)) return false;
                if (refused) again.insert(again.end(), held[i].begin(), held[i].end());
            }
            texts.clear();
            held.clear();
            if (round == 1) open = weak;
            for (const auto& pair : again) {
                held.push_back({pair});
                texts.push_back(carrier(pair) + ".");
            }
        }
        return true;
    }

    // Syllable boundaries inside the words, as the transcription module
    // divides the recorded phones.
    void syllables(Utterance& u) {
        // Each word's phones in htp spelling, with a stress mark before its first stressed vowel
        // only.
        std::vector<std::string> htp(u.words.size());
        for (const Label& l : u.labels) {
            if (l.word < 0) continue;
            std::string& h = htp[size_t(l.word)];
            if (l.stressed && isVowel(l.byte) && h.find('\'') == std::string::npos) h += "'";
            h += v_.phones[size_t(index_.at(l.byte))].htp;
        }
        std::string text;
        std::map<std::string, size_t> byName;
        for (size_t w = 0; w < htp.size(); ++w) {
            // Each word gets an invented name, "zqw" plus base-26 letters of its index, least
            // significant first: 0 gives "zqwa", 27 gives "zqwbb". The dictionary below makes the
            // module read each name as that word's recorded phones.
            std::string n = "zqw";
            for (size_t k = w;; k /= 26) {
                n += char('a' + k % 26);
                if (k < 26) break;
            }
            byName[n] = w;
            text += (w ? " " : "") + n;
        }
        g2penu::Options opt;
        opt.userDictionary = [&](std::string_view word) -> std::optional<std::string> {
            auto it = byName.find(std::string(word));
            if (it == byName.end()) return std::nullopt;
            return "/+" + htp[it->second];
        };
        g2penu::UnitTranscription t;
        // The module's division is used only if it transcribes successfully and returns one word
        // per recorded word.
        const bool ok = v_.englishTranscription && g2penu::Transcribe(text, {}, opt, &t) == g2penu::Status::Ok &&
                        t.words.size() == htp.size();
        for (size_t w = 0; w < htp.size(); ++w) {
            std::vector<size_t> at;
            for (size_t i = 0; i < u.labels.size(); ++i)
                if (u.labels[i].word == int(w)) at.push_back(i);
            std::vector<bool> breaks;
            bool pending = false, match = ok;
            if (ok)
                for (char c : t.tts.text.substr(size_t(t.words[w].ttsPos), size_t(t.words[w].ttsLen))) {
                    if (c == '-') pending = true;
                    if (!index_.count(uint8_t(c)) || c == '#') continue;
                    if (breaks.size() >= at.size() || u.labels[at[breaks.size()]].byte != uint8_t(c)) match = false;
                    breaks.push_back(pending);
                    pending = false;
                }
            // Fallback division: for every vowel after the first, the break goes before the
            // consonant preceding it, or before the vowel itself when a vowel precedes it. b a n a
            // n a gives ba-na-na.
            if (!match || breaks.size() != at.size()) {
                // The module read other phones: one consonant before each
                // later vowel opens its syllable.
                breaks.assign(at.size(), false);
                bool seen = false;
                for (size_t k = 0; k < at.size(); ++k) {
                    if (!isVowel(u.labels[at[k]].byte)) continue;
                    if (seen) breaks[(k > 0 && !isVowel(u.labels[at[k - 1]].byte)) ? k - 1 : k] = true;
                    seen = true;
                }
            }
            // The first phone of a word never carries a break, since '*' already marks it.
            for (size_t k = 0; k < at.size(); ++k) u.labels[at[k]].breakBefore = k > 0 && breaks[k];
        }
    }

    // The synthesis string of the README's conventions, read back by the
    // voice font's own parser.
    bool compose(Utterance& u, std::string* error) {
        // breakBefore must be set before the string is built.
        syllables(u);
        std::string s = u.question ? "\\TQ\\" : "";
        const size_t n = u.labels.size();
        for (size_t i = 0; i < n; ++i) {
            const Label& l = u.labels[i];
            if (l.byte == '#') {
                // The outer pauses are written as "#", an inner pause as "%#%".
                s += (i == 0 || i + 1 == n) ? "#" : "%#%";
                continue;
            }
            const bool wordStart = i == 0 || u.labels[i - 1].word != l.word;
            // i − 1 is valid here, since labels[0] is a pause and is handled above. '*' opens a
            // word that does not follow a pause.
            if (wordStart && u.labels[i - 1].byte != '#') s += '*';
            if (!wordStart && l.breakBefore) s += '-';
            if (wordStart || l.breakBefore) {
                // The syllable's stress: its vowel's, from the source.
                char mark = 0;
                // Scans the syllable from its first phone up to the next break or the end of the
                // word. A stressed vowel marks it, '"' when accented and '\'' otherwise; when
                // several qualify, the last one wins.
                for (size_t k = i; k < n && u.labels[k].word == l.word && (k == i || !u.labels[k].breakBefore); ++k)
                    if (isVowel(u.labels[k].byte) && u.labels[k].stressed) mark = u.labels[k].accented ? '"' : '\'';
                if (mark) s += mark;
            }
            s += char(l.byte);
        }
        u.synthesis = s + "<";
        CPhonStringParser p;
        ParserSetAlphabet(&p, &ctx_);
        ParserSetInput(&p, u.synthesis);
        u.seq = std::make_unique<CPhonSeq>();
        // The parser must yield exactly one entry per label, each with the label's byte, so entry
        // i can take label i's start time.
        if (ParsePhonString(&p, u.seq.get()) != 1 || u.seq->entries.size() != n) {
            *error = "the synthesis string of \"" + u.text + "\" does not parse: " + u.synthesis;
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (u.seq->entries[i].symbol != u.labels[i].byte) {
                *error = "the synthesis string of \"" + u.text + "\" spells other phones";
                return false;
            }
            u.seq->entries[i].time = float(u.labels[i].start);
        }
        // The sequence's length is the end of its final pause.
        u.seq->length = float(u.labels.back().end);
        u.seq->mode = 5;
        return true;
    }

    // Fills each entry's pitch values and VQ index, and builds vq_ per phone; compose() must
    // already have made the entries.
    void measure() {
        std::map<uint8_t, std::vector<std::vector<float>>> env;
        std::map<uint8_t, std::vector<PhonEntry*>> owners;
        for (Utterance& u : utts_) {
            for (size_t i = 0; i < u.labels.size(); ++i) {
                const Label& l = u.labels[i];
                PhonEntry& e = u.seq->entries[i];
                const double mid = (l.start + l.end) / 2;
                if (v_.phones[size_t(index_.at(l.byte))].voicing != 'u') {
                    double sum = 0;
                    int voiced = 0;
                    // Pitch is sampled every 10 ms starting 5 ms in; a label at 100–130 ms is
                    // sampled at 105, 115 and 125. Only positive results are averaged, and -48
                    // marks a phone with none. pitch[1] and pitch[2] are single readings at the
                    // start and at the midpoint.
                    for (double t = l.start + 5; t < l.end; t += 10) {
                        const double f = PitchAt(u.samples, v_.rate, t);
                        if (f > 0) sum += f, ++voiced;
                    }
                    e.pitch[0] = voiced ? float(sum / voiced) : -48.0f;
                    e.pitch[1] = float(PitchAt(u.samples, v_.rate, l.start));
                    e.pitch[2] = float(PitchAt(u.samples, v_.rate, mid));
                } else {
                    e.pitch[0] = e.pitch[1] = e.pitch[2] = -48.0f;
                }
                // env and owners grow together, so the i-th code belongs to the i-th entry of the
                // same phone.
                env[l.byte].push_back(EnvelopeAt(u.samples, v_.rate, mid));
                owners[l.byte].push_back(&e);
            }
        }
        for (auto& [byte, vectors] : env) {
            std::vector<std::vector<float>> centroids;
            std::vector<int> codes;
            // KMeans is run separately for each phone's envelopes, with the voice's codebook size.
            KMeans(vectors, v_.codebook, &centroids, &codes);
            for (size_t i = 0; i < codes.size(); ++i) owners[byte][i]->vqIndex = int16_t(codes[i]);
            VqTable& t = vq_.slots[index_.at(byte)];
            t.number = index_.at(byte);
            // The table holds the Euclidean distances between every two centroids, row by row;
            // three centroids give nine values with zeros on the diagonal.
            t.rows = t.columns = int32_t(centroids.size());
            for (const auto& a : centroids)
                for (const auto& b : centroids) {
                    double d = 0;
                    for (size_t k = 0; k < a.size(); ++k) d += double(a[k] - b[k]) * double(a[k] - b[k]);
                    t.values.push_back(float(std::sqrt(d)));
                }
        }
    }

    // Takes the nearest-rank percentiles of a sorted copy, so v must not be empty. With 21 values,
    // q = 0.05 picks index size_t(1.5) = 1 and q = 0.95 picks index 19.
    static std::pair<double, double> range(std::vector<double> v, double lo, double hi) {
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
        return {at(lo), at(hi)};
    }

    // Duration ranges by class, accent and phrase-final position; an empty
    // cell takes its class's range, a class without phones all phones'.
    std::string durPdf() const {
        // Classes appear in the order phones.txt first uses them.
        std::string classes;
        for (const PhoneDef& p : v_.phones)
            if (classes.find(p.cls) == std::string::npos) classes += p.cls;
        std::map<std::string, std::vector<double>> cell;
        std::map<char, std::vector<double>> byClass;
        std::vector<double> all;
        for (const Utterance& u : utts_)
            for (size_t i = 0; i < u.labels.size(); ++i) {
                const PhonEntry& e = u.seq->entries[i];
                const char c = v_.phones[size_t(index_.at(e.symbol))].cls;
                const double d = u.labels[i].end - u.labels[i].start;
                // The cell key is the class, 'Y' when the accent equals 2, and 'Y' when the fine
                // syllable position is 5 or more.
                std::string key = {c, e.accent() == 2 ? 'Y' : 'N', e.fineSylPos() >= 5 ? 'Y' : 'N'};
                cell[key].push_back(d);
                byClass[c].push_back(d);
                all.push_back(d);
            }
        std::string t = "[START DUR_PDF]\n[FEATURES]\nCLASS " + classes + "\nACCENT NY\nPHRASEFINAL NY\n[DATA]\n";
        char buf[96];
        for (char c : classes)
            for (char a : std::string("NY"))
                for (char f : std::string("NY")) {
                    const std::string key = {c, a, f};
                    // A missing cell falls back to its class, then to all phones; when nothing was
                    // measured the range is 20–200.
                    const auto& v = cell.count(key) ? cell.at(key) : byClass.count(c) ? byClass.at(c) : all;
                    const auto [lo, hi] = v.empty() ? std::pair<double, double>{20, 200} : range(v, 0.05, 0.95);
                    std::snprintf(buf, sizeof buf, "%c %c %c %.1f %.1f\n", c, a, f, lo, hi);
                    t += buf;
                }
        return t + "[END DUR_PDF]\n";
    }

    // Pitch anchors per sentence type and anchor class: the percentiles of
    // the vowels the voice font's own assignment puts in that class (no
    // special classes, so the assignment runs its scheme 2); a class with
    // few vowels takes its sentence type's range.
    std::string panchors() const {
        // The class names and codes are parallel arrays, written in this order.
        static const char* const kClasses[] = {"DEFAULT_ACC", "DEFAULT_UNACC", "EXTERN_FIRST",
                                               "EXTERN_LAST", "INTERN_FIRST",  "INTERN_LAST"};
        static const uint8_t kClassCodes[] = {kDefaultAcc, kDefaultUnacc, kExternFirst,
                                              kExternLast, kInternFirst,  kInternLast};
        CPitchAnchorTable table;
        for (AnchorSet& set : table.sets) set.scheme = 2;
        std::vector<double> byType[kAnchorSentenceTypes], byClass[kAnchorSentenceTypes][kAnchorClasses];
        for (const Utterance& u : utts_) {
            // A copy, because the anchor assignment is given the utterance's sentence type and may
            // change the sequence.
            CPhonSeq seq = *u.seq;
            seq.sentenceType = u.question ? kSentenceQuestion : kSentenceStatement;
            if (!PitchAnchorsAssign(&table, &seq)) continue;
            for (size_t i = 0; i < table.classes.size(); ++i) {
                const PhonEntry& e = seq.entries[i];
                // Only vowels with a positive mean pitch are counted.
                if (!(e.pitch[0] > 0) || !isVowel(e.symbol)) continue;
                byType[seq.sentenceType].push_back(e.pitch[0]);
                byClass[seq.sentenceType][table.classes[i]].push_back(e.pitch[0]);
            }
        }
        // Types without recordings of their own speak as statements.
        const std::vector<double> fallback = {100, 150, 250, 300};
        std::string t = "[START PANCHORS]\n";
        char buf[96];
        const char* const kTypes[kAnchorSentenceTypes] = {"STATEMENT", "QUESTION", "MONOWORD", "WORD"};
        for (int type = 0; type < kAnchorSentenceTypes; ++type) {
            // A type with no recordings uses the statement figures; when statements are empty too,
            // the fixed list gives 100, 150, 250 and 300 as its 5th, 25th, 75th and 95th
            // percentiles.
            const int from = byType[type].empty() ? kSentenceStatement : type;
            const auto& all = byType[from].empty() ? fallback : byType[from];
            t += std::string("[") + kTypes[type] + "]\n";
            for (size_t c = 0; c < std::size(kClasses); ++c) {
                const auto& own = byClass[from][kClassCodes[c]];
                // A class needs at least four vowels of its own; below that, the type's whole
                // range is used.
                const auto& v = own.size() >= 4 ? own : all;
                const auto [a0, a3] = range(v, 0.05, 0.95);
                const auto [a1, a2] = range(v, 0.25, 0.75);
                std::snprintf(buf, sizeof buf, "%s %.1f %.1f %.1f %.1f\n", kClasses[c], a0, a1, a2, a3);
                t += buf;
            }
        }
        return t + "[END PANCHORS]\n";
    }

    void write(std::map<std::string, std::vector<uint8_t>>* files) {
        // Data files are named under the voice code's folder, which is also the VQ table
        // directory.
        const std::string dir = v_.code + "/";
        std::string keys = "NUMBER_OF_VOICES U16 1\nVOICE_NUMBER U16 1\nVOICE_DESCRIPTION SZ " + v_.description +
                           "\nVQI_TABLE_DIR SZ " + v_.code + "\n";
        std::string dbKeys, listing;
        CCharIndexMap map;
        CharIndexMapFromString(&map, alphabet_);
        const uint16_t size = uint16_t(alphabet_.size());
        size_t n = 0, number = 0, samples = 0;
        for (size_t d = 0; d < v_.databases.size(); ++d) {
            std::vector<const Utterance*> us;
            for (const Utterance& u : utts_)
                if (u.database == d) us.push_back(&u);
            // Databases without utterances are left out, so the suffixes _1, _2 … count only the
            // written ones, and NR_OF_FLAB_DBS matches them.
            if (us.empty()) continue;
            const std::string s = "_" + std::to_string(++n), stem = dir + v_.databases[d].name;
            std::vector<std::vector<DbMLookupRecord>> byPair(size_t(size) * size);
            std::vector<const CPhonSeq*> seqs;
            vcvoice::SpeechEntries speech;
            for (size_t k = 0; k < us.size(); ++k) {
                const Utterance& u = *us[k];
                for (size_t i = 0; i + 1 < u.labels.size(); ++i) {
                    const Label &a = u.labels[i], &b = u.labels[i + 1];
                    const double m1 = (a.start + a.end) / 2, m2 = (b.start + b.end) / 2;
                    // A record names the utterance (1-based within its database), the first label
                    // (1-based), that label's midpoint, and the distance to the next midpoint.
                    // Labels at 100–140 and 140–200 give 120 and 50.
                    byPair[PairIndex(a.byte, b.byte, &map, size)].push_back(
                        {uint32_t(k + 1), uint16_t(i + 1), float(m1), float(m2 - m1)});
                }
                seqs.push_back(u.seq.get());
                speech.push_back(u.samples);
                samples += u.samples.size();
                // The listing numbers utterances across all databases, in the order of the speech
                // files.
                listing += std::to_string(++number) + "\t" + v_.databases[d].name + "\t" + u.text + "\t" + u.synthesis + "\n";
            }
            (*files)[stem + ".lkp"] = vcvoice::WriteLookup(vcvoice::LookupFromPairs(byPair));
            (*files)[stem + ".xpt"] = vcvoice::WriteXpt(seqs, nullptr);
            std::string speechKeys;
            // Codec coding writes an index and a coded file; the other codings write one sample
            // file.
            if (o_.coding == kCodingSpeechCodec) {
                vcvoice::WriteCodedSpeech(v_.rate, speech, &(*files)[stem + ".idx"], &(*files)[stem + ".cod"]);
                speechKeys = "SPEECH_INDX_FILE" + s + " SZ " + stem + ".idx\nSPEECH_COD_FILE" + s + " SZ " + stem + ".cod\n";
            } else {
                (*files)[stem + ".pcm"] = vcvoice::WriteSpeechFile(v_.rate, speech, o_.coding);
                speechKeys = "SPEECH_FILE" + s + " SZ " + stem + ".pcm\n";
            }
            dbKeys += "SPEECH_COD_TYPE" + s + " SZ " + CodingName(o_.coding) + "\n";
            dbKeys += "SENTENCE_CLASS" + s + " SZ " + (v_.databases[d].sentenceClass == 'Q' ? "QUESTION" : "STATEMENT") + "\n";
            dbKeys += "LOOKUP_FILE" + s + " SZ " + stem + ".lkp\nXPT_FILE" + s + " SZ " + stem + ".xpt\n";
            dbKeys += speechKeys + "RXV_FILE" + s + " SZ " + stem + ".rxv\n";
        }
        keys += "NR_OF_FLAB_DBS U16 " + std::to_string(n) + "\n" + dbKeys;
        // minutes counts the samples of every database at the voice's rate.
        report_->minutes = double(samples) / v_.rate / 60.0;
        report_->utterances = number;
        (*files)[dir + v_.vqName] = vcvoice::WriteVqTables(vq_);
        (*files)[dir + "utterances.txt"] = std::vector<uint8_t>(listing.begin(), listing.end());

        std::string t = "[START DATABASE_FILES]\n" + keys + "[END DATABASE_FILES]\n[START PHONEME_ALPHABET]\n";
        for (char c : alphabet_) t += std::string(1, c) + "\n";
        t += "[END PHONEME_ALPHABET]\n[START DUMMY_PHONEME]\n" + std::string(1, char(v_.dummy)) +
             "\n[END DUMMY_PHONEME]\n[START PHONEME_FEATURES]\n[DATA]\n";
        for (const PhoneDef& p : v_.phones)
            t += std::string{char(p.byte), ' ', p.voicing, ' ', p.kind, ' ', p.su, ' ', p.px, ' ', p.cls, '\n'};
        t += "[END PHONEME_FEATURES]\n" + v_.modelText + durPdf() + panchors();
        ini_ = t;
    }

public:
    // Read by BuildVoiceData after run(); it stays empty when run() fails.
    std::string ini_;

private:
    const VoiceSources& v_;
    const BuildOptions& o_;
    BuildReport* report_;
    std::map<uint8_t, int> index_;
    std::map<uint8_t, std::string> startOf_, endOf_;
    std::string alphabet_;
    DbMContext ctx_;
    std::vector<Utterance> utts_;
    double gain_ = 0;  // the corpus's, which carriers are checked with
    VqTableSet vq_;
    // The list bound for databases that hold no corpus texts.
    const std::vector<std::string> empty_;
};

}  // namespace

bool BuildVoiceData(const std::string& voiceDir, const std::string& outDir, const BuildOptions& options,
                    BuildReport* report, std::string* error) {
    *report = BuildReport();
    VoiceSources v;
    if (!ReadVoiceSources(voiceDir, options.corpus, &v, error)) return false;
    std::error_code ec;
    // One work folder per voice: the build makes the voices side by side.
    const fs::path out = fs::absolute(outDir, ec), temp = out / (".vcvoice-build-" + v.code);
    fs::remove_all(temp, ec);
    if (!fs::create_directories(temp / "work", ec)) {
        *error = "cannot make " + temp.string();
        return false;
    }
    std::map<std::string, std::vector<uint8_t>> files;
    Builder b(v, options, report);
    // Each step runs only if all before it succeeded, and error keeps the first failure's message.
    bool ok = b.run((temp / "work").string(), &files, error);
    std::vector<uint8_t> ini;
    ok = ok && vcvoice::PackVoiceIni(b.ini_, &ini, error);
    if (ok) {
        // The tables must load as the voice font loads them.
        std::unique_ptr<CVoiceIni, void (*)(CVoiceIni*)> loaded(VoiceIniLoadBytes(ini.data(), ini.size()), VoiceIniFree);
        CDurPdfTable dur;
        CPitchAnchorTable anchors;
        if (!loaded || !DurPdfLoad(&dur, loaded.get()) || !PitchAnchorsLoad(&anchors, loaded.get())) {
            *error = "the DUR_PDF or PANCHORS section written does not load";
            ok = false;
        }
    }
    // The configuration is added only when packing and loading succeeded.
    if (ok) files["ini/" + v.configName] = ini;
    std::string listing = "coverage " + std::to_string(report->coverage) + "%\nword agreement " +
                          std::to_string(report->wordAgreement) + "%\npairs no recording holds:";
    for (const std::string& m : report->missing) listing += " [" + m + "]";
    listing += "\npairs the language's transcription writes: " + std::to_string(report->produced) +
               ", of which no recording holds:";
    for (const std::string& m : report->producedMissing) listing += " [" + m + "]";
    listing += "\npairs it writes that the source cannot say (phones.txt), spoken from stand-ins, with how often the"
               " pairs.txt sample writes each:";
    for (const auto& [m, n] : report->standIns) listing += " [" + m + "] " + std::to_string(n);
    listing += "\nrecordings whose clipped peaks were rebuilt (" + std::to_string(report->declipped.size()) + "):";
    for (const auto& [m, n] : report->declipped) listing += " \"" + m + "\" " + std::to_string(n);
    listing += "\nrecordings refused as clipped (" + std::to_string(report->clipped.size()) + "):";
    for (const std::string& m : report->clipped) listing += " \"" + m + "\"";
    listing += "\nrecordings whose clipped stretches were brought down (" + std::to_string(report->tamed.size()) + "):";
    for (const auto& [m, n] : report->tamed) listing += " \"" + m + "\" " + std::to_string(n);
    listing += "\nclicks replaced: " + std::to_string(report->clicks) + ", in:";
    for (const auto& [m, n] : report->declicked) listing += " \"" + m + "\" " + std::to_string(n);
    char level[160];
    std::snprintf(level, sizeof level, "\nspeech level %.1f dBFS RMS (source %.1f dBFS, %zu wrap-arounds undone)",
                  report->level, report->sourceLevel, report->wraps);
    listing += level;
    listing += "\nwords read otherwise:\n";
    for (const std::string& d : report->disagreements) listing += d + "\n";
    files[v.code + "/report.txt"] = std::vector<uint8_t>(listing.begin(), listing.end());
    // Nothing is written when the build has failed, so the report is lost along with everything
    // else.
    for (const auto& [name, bytes] : files)
        if (ok && !vcvoice::WriteFileBytes((temp / "new" / name).string(), bytes)) {
            *error = "cannot write " + name;
            ok = false;
        }
    if (ok) {
        // The voice's folder first: the configuration names it.
        fs::create_directories(out / "ini", ec);
        fs::remove_all(out / v.code, ec);
        fs::rename(temp / "new" / v.code, out / v.code, ec);
        if (!ec) fs::rename(temp / "new" / "ini" / v.configName, out / "ini" / v.configName, ec);
        if (ec) {
            *error = "cannot move the voice into " + out.string() + ": " + ec.message();
            ok = false;
        }
    }
    // The temporary folder is removed whether the build succeeded or failed.
    fs::remove_all(temp, ec);
    return ok;
}

std::string PairName(const VoiceSources& v, std::pair<uint8_t, uint8_t> pair) {
    // A byte that no phone defines is shown as itself.
    auto htp = [&](uint8_t b) {
        for (const PhoneDef& p : v.phones)
            if (p.byte == b) return p.htp;
        return std::string(1, char(b));
    };
    return htp(pair.first) + " " + htp(pair.second);
}

// The string may hold several sequences: each call of the parser yields one, and 2 signals the
// end. Pairs are counted only inside a sequence and added to what pairs already holds. The guard
// bounds the loop at one pass more than the string has characters.
bool SynthesisPairs(const VoiceSources& v, const std::string& synthesis, std::map<std::pair<uint8_t, uint8_t>, size_t>* pairs,
                    std::string* error) {
    DbMContext ctx;
    alphabetContext(v, &ctx);
    CPhonStringParser p;
    ParserSetAlphabet(&p, &ctx);
    ParserSetInput(&p, synthesis);
    for (size_t guard = 0; guard <= synthesis.size(); ++guard) {
        CPhonSeq seq;
        const int r = ParsePhonString(&p, &seq);
        if (r == 2) return true;
        if (r != 1) {
            *error = "the synthesis string does not parse: " + synthesis;
            return false;
        }
        for (size_t i = 0; i + 1 < seq.entries.size(); ++i)
            ++(*pairs)[{seq.entries[i].symbol, seq.entries[i + 1].symbol}];
    }
    return true;
}

}  // namespace voicebuild
