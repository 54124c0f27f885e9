// A whole voice from a readable manifest: phones sounded as tones, noise or
// silence, their labels as phonetic descriptions, every pair of neighbouring
// phones as a lookup record, and an optional PL database of whole pieces.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "voicebuild/voice_write.h"
#include "voicefont/xpt_file.h"

namespace vcvoice {

namespace {

// One declared phone. Its features are stored as one space-joined line for PHONEME_FEATURES, and
// its sound kind tells sound() how to render it. hz is read only for "tone" phones and stays 0
// otherwise.
struct Phone {
    std::string features;  // "a v V S X a"
    std::string sound;     // tone, noise, silence
    double hz = 0;
};

// One timed phone of an utterance, parsed from a token such as "a:80:FI": symbol 'a', 80 ms,
// syllable-final and syllable-initial.
struct Label {
    uint8_t symbol;
    double ms;
    bool final = false, initial = false;
};

// A database or the PL block: its coding name, an optional sentence class (empty when not given,
// and then not written) and its utterances in manifest order. Utterance numbers in the output are
// 1-based positions in this list.
struct Db {
    std::string coding;
    std::string sentence;
    std::vector<std::vector<Label>> utterances;
};

// Words separated by whitespace; an empty or blank line yields no words.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

bool parseLabel(const std::string& token, Label* l) {
    size_t colon = token.find(':');
    if (colon != 1) return false;
    l->symbol = uint8_t(token[0]);
    size_t end = token.find(':', 2);
    std::string ms = token.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    char* stop = nullptr;
    l->ms = std::strtod(ms.c_str(), &stop);
    // *stop catches trailing text after the number, and !(ms > 0) also rejects NaN.
    if (ms.empty() || *stop || !(l->ms > 0)) return false;
    if (end != std::string::npos)
        for (char f : token.substr(end + 1)) {
            if (f == 'F') l->final = true;
            else if (f == 'I') l->initial = true;
            else return false;
        }
    return true;
}

class Builder {
public:
    // Hands each line's words to statement(), then checks that the voice is complete before
    // write() fills out. On failure only *error is set and out is not touched.
    bool run(std::string_view manifest, VoiceBuild* out, std::string* error) {
        std::istringstream in{std::string(manifest)};
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Dropping a trailing CR makes CR LF manifests read the same as LF ones.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> w = split(line);
            // Blank lines, and lines whose first word starts with ';', are comments.
            if (w.empty() || w[0][0] == ';') continue;
            if (!statement(w)) {
                *error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
                return false;
            }
        }
        if (alphabet_.empty() || dbs_.empty() || !dummy_) {
            *error = "a voice needs phones, a dummy phoneme and a database";
            return false;
        }
        // Every label in every database must name a declared phone, since sound() and sequence()
        // look phones up by symbol.
        for (const Db& db : dbs_)
            for (const auto& u : db.utterances)
                for (const Label& l : u)
                    if (alphabet_.find(char(l.symbol)) == std::string::npos) {
                        *error = std::string("phone ") + char(l.symbol) + " is not declared";
                        return false;
                    }
        write(out);
        return true;
    }

private:
    // Chooses the statement by its first word and word count. Anything unmatched, including a
    // known keyword with the wrong number of words, returns false and so reports the line. stoul,
    // stoi and stod throw on non-numbers, and BuildVoice turns that into an error.
    bool statement(const std::vector<std::string>& w) {
        const std::string& k = w[0];
        // A rate of 0 is rejected.
        if (k == "rate" && w.size() == 2) return (rate_ = uint32_t(std::stoul(w[1]))) > 0;
        if (k == "voice" && w.size() == 2) return !(description_ = w[1]).empty();
        if (k == "vq" && w.size() == 3) {
            vqName_ = w[1];
            vqDir_ = w[2];
            return true;
        }
        // "table slot rows columns" sizes one VQ table. The slot must be 0..255 and both sizes
        // positive.
        if (k == "table" && w.size() == 4) {
            int slot = std::stoi(w[1]);
            if (slot < 0 || slot > 255) return false;
            VqTable& t = vq_.slots[slot];
            t.rows = std::stoi(w[2]);
            t.columns = std::stoi(w[3]);
            if (t.rows <= 0 || t.columns <= 0) return false;
            t.values.resize(size_t(t.rows) * size_t(t.columns));
            // The values are synthetic: entry i of slot s holds s + i/8, so entry 4 of slot 2
            // holds 2.5.
            for (size_t i = 0; i < t.values.size(); ++i) t.values[i] = float(slot) + float(i) / 8.0f;
            return true;
        }
        // The dummy phoneme must be one nonzero character; it need not be declared as a phone.
        if (k == "dummy" && w.size() == 2 && w[1].size() == 1) return (dummy_ = uint8_t(w[1][0])) != 0;
        if (k == "borders" && w.size() == 2) return !(borders_ = w[1]).empty();
        // "optional NAME [VALUE]" lines are written back as text, and with more than three words
        // only the name is kept. Only TONES and DIFFERENTIATOR also add an XPT field, in the order
        // they appear.
        if (k == "optional" && w.size() >= 2) {
            optional_.push_back(w.size() == 3 ? w[1] + " " + w[2] : w[1]);
            if (w[1] == "TONES") fields_.push_back(kXptFieldTone);
            else if (w[1] == "DIFFERENTIATOR") fields_.push_back(kXptFieldDifferentiator);
            return true;
        }
        // "phone S f1 f2 f3 f4 f5 kind [hz]": the symbol and five feature words form the features
        // line. kind is tone (which needs hz), noise or silence. Declaring a symbol twice appends
        // it to the alphabet twice, and the later Phone replaces the earlier.
        if (k == "phone" && (w.size() == 8 || w.size() == 9)) {
            if (w[1].size() != 1) return false;
            Phone p;
            p.features = w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5] + " " + w[6];
            p.sound = w[7];
            if (p.sound == "tone") {
                if (w.size() != 9) return false;
                p.hz = std::stod(w[8]);
            } else if (p.sound != "noise" && p.sound != "silence") {
                return false;
            }
            // Alphabet order fixes the VQ index, the pair lookup and the order of the alphabet and
            // feature sections.
            alphabet_ += w[1];
            phones_[uint8_t(w[1][0])] = p;
            return true;
        }
        // Opening a database or the pl block makes it the target of the utt lines that follow. A
        // second pl line replaces the first.
        if (k == "database" && (w.size() == 2 || w.size() == 3)) {
            dbs_.push_back({w[1], w.size() == 3 ? w[2] : "", {}});
            current_ = &dbs_.back();
            return true;
        }
        if (k == "pl" && w.size() == 2) {
            pl_ = Db{w[1], "", {}};
            current_ = &*pl_;
            return true;
        }
        // An utterance needs at least two labels, and a database or pl block opened before it.
        if (k == "utt" && w.size() >= 3 && current_) {
            std::vector<Label> u;
            for (size_t i = 1; i < w.size(); ++i) {
                Label l;
                if (!parseLabel(w[i], &l)) return false;
                u.push_back(l);
            }
            current_->utterances.push_back(std::move(u));
            return true;
        }
        return false;
    }

    // Renders an utterance at rate_. Each label ends at the sample nearest its cumulative end
    // time, so rounding never accumulates: at 11025 Hz, labels of 80 and 40 ms end at samples 882
    // and 1323.
    std::vector<int16_t> sound(const std::vector<Label>& u) {
        std::vector<int16_t> s;
        double t = 0;
        for (const Label& l : u) {
            const Phone& p = phones_[l.symbol];
            size_t end = size_t(std::lround((t + l.ms) * rate_ * 0.001));
            while (s.size() < end) {
                double v = 0;
                // The tone phase follows the absolute sample index, so a tone running over two
                // labels continues without a jump.
                if (p.sound == "tone") v = 6000.0 * std::sin(2.0 * M_PI * p.hz * double(s.size()) / rate_);
                if (p.sound == "noise") {
                    // A linear congruential step. noise_ persists across utterances and databases,
                    // so noise samples depend on everything rendered before.
                    noise_ = noise_ * 1103515245u + 12345u;
                    // 15 bits centred on zero (-16384..16383), quartered to about ±4096. Silence
                    // leaves v at 0.
                    v = double(int((noise_ >> 16) & 0x7FFF) - 0x4000) / 4.0;
                }
                s.push_back(int16_t(std::lround(v)));
            }
            t += l.ms;
        }
        return s;
    }

    // Each entry's time is its start in ms from the utterance start, and length is the sum of all
    // durations.
    std::unique_ptr<CPhonSeq> sequence(const std::vector<Label>& u) {
        auto seq = std::make_unique<CPhonSeq>();
        double t = 0;
        for (const Label& l : u) {
            PhonEntry e;
            e.symbol = l.symbol;
            e.time = float(t);
            e.setSyllableFinal(l.final);
            e.setSyllableInitial(l.initial);
            const Phone& p = phones_[l.symbol];
            // Only tones carry a pitch, set in pitch[0] and pitch[2].
            if (p.sound == "tone") e.pitch[0] = e.pitch[2] = float(p.hz);
            // The VQ index is the symbol's 1-based position at its first occurrence in the
            // alphabet.
            e.vqIndex = int16_t(alphabet_.find(char(l.symbol)) + 1);
            seq->entries.push_back(e);
            t += l.ms;
        }
        seq->length = float(t);
        return seq;
    }

    // The speech files of a database under `stem`, with their key lines.
    void speech(const Db& db, const std::string& stem, const std::string& prefix, const std::string& suffix,
                const SpeechEntries& entries, VoiceBuild* out, std::string* keys) {
        // The coding name chooses between the codec's index and coded-data pair and a single
        // speech file in that coding. The prefix and suffix tell database keys from PL keys.
        const uint16_t coding = CodingTypeFromName(db.coding.c_str());
        if (coding == kCodingSpeechCodec) {
            WriteCodedSpeech(rate_, entries, &out->files[stem + ".idx"], &out->files[stem + ".cod"]);
            *keys += prefix + "SPEECH_INDX_FILE" + suffix + " SZ " + stem + ".idx\n";
            *keys += prefix + "SPEECH_COD_FILE" + suffix + " SZ " + stem + ".cod\n";
        } else {
            out->files[stem + ".pcm"] = WriteSpeechFile(rate_, entries, coding);
            *keys += prefix + "SPEECH_FILE" + suffix + " SZ " + stem + ".pcm\n";
        }
    }

    // Writes each database's lookup, XPT and speech files, then the PL files and the VQ tables,
    // collecting the key lines that head the ini text.
    void write(VoiceBuild* out) {
        const uint16_t size = uint16_t(alphabet_.size());
        CCharIndexMap map;
        CharIndexMapFromString(&map, alphabet_);
        std::string keys = "NUMBER_OF_VOICES U16 1\nVOICE_NUMBER U16 1\nVOICE_DESCRIPTION SZ " + description_ + "\n";
        keys += "VQI_TABLE_DIR SZ " + vqDir_ + "\nNR_OF_FLAB_DBS U16 " + std::to_string(dbs_.size()) + "\n";
        // With no optional line, the XPT files get no field list at all rather than an empty one.
        const std::vector<uint32_t>* fields = optional_.empty() ? nullptr : &fields_;
        for (size_t n = 0; n < dbs_.size(); ++n) {
            const Db& db = dbs_[n];
            // Databases are numbered from 1: the second gets key suffix "_2" and files named
            // db2.*.
            const std::string s = "_" + std::to_string(n + 1), stem = "db" + std::to_string(n + 1);
            keys += "SPEECH_COD_TYPE" + s + " SZ " + db.coding + "\n";
            if (!db.sentence.empty()) keys += "SENTENCE_CLASS" + s + " SZ " + db.sentence + "\n";
            std::vector<std::unique_ptr<CPhonSeq>> seqs;
            SpeechEntries entries;
            // One list of records per ordered pair of alphabet positions, giving size × size
            // lists.
            std::vector<std::vector<DbMLookupRecord>> byPair(size_t(size) * size);
            for (size_t u = 0; u < db.utterances.size(); ++u) {
                seqs.push_back(sequence(db.utterances[u]));
                entries.push_back(sound(db.utterances[u]));
                const CPhonSeq& q = *seqs.back();
                for (size_t i = 0; i + 1 < q.entries.size(); ++i) {
                    const PhonEntry &a = q.entries[i], &b = q.entries[i + 1];
                    // da is the first phone's duration and db2 the second's; the last phone ends
                    // at the sequence length.
                    const float da = (b.time - a.time), db2 = (i + 2 < q.entries.size() ? q.entries[i + 2].time : q.length) - b.time;
                    // Each record runs from the middle of the first phone to the middle of the
                    // second. Phones of 80 ms at 0 and 40 ms at 80 give start 40 and length 60.
                    // The index is the 1-based position of the first phone.
                    byPair[PairIndex(a.symbol, b.symbol, &map, size)].push_back(
                        {uint32_t(u + 1), uint16_t(i + 1), a.time + da / 2, da / 2 + db2 / 2});
                }
            }
            out->files[stem + ".lkp"] = WriteLookup(LookupFromPairs(byPair));
            std::vector<const CPhonSeq*> view;
            for (const auto& q : seqs) view.push_back(q.get());
            out->files[stem + ".xpt"] = WriteXpt(view, fields);
            keys += "LOOKUP_FILE" + s + " SZ " + stem + ".lkp\nXPT_FILE" + s + " SZ " + stem + ".xpt\n";
            speech(db, stem, "", s, entries, out, &keys);
            keys += "RXV_FILE" + s + " SZ " + stem + ".rxv\n";
        }
        // Each PL utterance becomes one record covering all its phones, from phone 1 at time 0 for
        // its whole length.
        if (pl_) {
            keys += "PLSPEECH_COD_TYPE SZ " + pl_->coding + "\n";
            std::vector<std::unique_ptr<CPhonSeq>> seqs;
            SpeechEntries entries;
            DbMPlLookup l;
            for (size_t u = 0; u < pl_->utterances.size(); ++u) {
                seqs.push_back(sequence(pl_->utterances[u]));
                entries.push_back(sound(pl_->utterances[u]));
                l.records.push_back({uint32_t(u + 1), 1, uint16_t(seqs.back()->entries.size()), 0.0f, seqs.back()->length});
            }
            l.recordCount = uint32_t(l.records.size());
            out->files["pl.lkp"] = WritePlLookup(l);
            std::vector<const CPhonSeq*> view;
            for (const auto& q : seqs) view.push_back(q.get());
            out->files["pl.xpt"] = WriteXpt(view, fields);
            keys += "PL_LOOKUP_FILE SZ pl.lkp\nPL_XPT_FILE SZ pl.xpt\n";
            speech(*pl_, "pl", "PL_", "", entries, out, &keys);
            keys += "PL_RXV_FILE SZ pl.rxv\n";
        }
        // The VQ tables go under vqDir_, the same directory named by VQI_TABLE_DIR.
        out->files[vqDir_ + "/" + vqName_] = WriteVqTables(vq_);
        out->vqName = vqName_;

        // The sections follow in a fixed order: file keys, alphabet, dummy, features, then
        // optional features and SSU borders only when given.
        std::string t = "[START DATABASE_FILES]\n" + keys + "[END DATABASE_FILES]\n";
        t += "[START PHONEME_ALPHABET]\n";
        for (char c : alphabet_) t += std::string(1, c) + "\n";
        t += "[END PHONEME_ALPHABET]\n[START DUMMY_PHONEME]\n" + std::string(1, char(dummy_)) + "\n[END DUMMY_PHONEME]\n";
        t += "[START PHONEME_FEATURES]\n[DATA]\n";
        // Feature lines follow alphabet order, so line n describes the n-th phone.
        for (char c : alphabet_) t += phones_[uint8_t(c)].features + "\n";
        t += "[END PHONEME_FEATURES]\n";
        if (!optional_.empty()) {
            t += "[START OPTIONAL_FEATURES]\n";
            for (const std::string& o : optional_) t += o + "\n";
            t += "[END OPTIONAL_FEATURES]\n";
        }
        if (!borders_.empty()) t += "[START SSU_BORDERS]\n" + borders_ + "\n[END SSU_BORDERS]\n";
        out->iniText = t;
    }

    uint32_t rate_ = 11025;
    std::string description_ = "synthetic";
    std::string vqName_ = "test_v_11.tab", vqDir_ = "vq";
    VqTableSet vq_;
    uint8_t dummy_ = 0;
    std::string borders_;
    std::vector<std::string> optional_;
    std::vector<uint32_t> fields_;
    std::string alphabet_;
    std::map<uint8_t, Phone> phones_;
    std::vector<Db> dbs_;
    std::optional<Db> pl_;
    Db* current_ = nullptr;
    // Seed 1, so the same manifest always yields the same noise.
    uint32_t noise_ = 1;
};

}  // namespace

// Any std::exception thrown while building, mostly from the number conversions in statement(),
// becomes one message without a line number.
bool BuildVoice(std::string_view manifest, VoiceBuild* out, std::string* error) {
    try {
        Builder b;
        return b.run(manifest, out, error);
    } catch (const std::exception&) {
        *error = "bad number in the manifest";
        return false;
    }
}

// Writes every file under dataDir first, stopping at the first failure; files already written
// stay. Only then is the ini packed and written under iniDir.
bool WriteVoice(const VoiceBuild& voice, const std::string& dataDir, const std::string& iniDir,
                const std::string& iniName, std::string* error) {
    for (const auto& [name, bytes] : voice.files)
        if (!WriteFileBytes((std::filesystem::path(dataDir) / name).string(), bytes)) {
            *error = "cannot write " + name;
            return false;
        }
    std::vector<uint8_t> ini;
    if (!PackVoiceIni(voice.iniText, &ini, error)) return false;
    if (!WriteFileBytes((std::filesystem::path(iniDir) / iniName).string(), ini)) {
        *error = "cannot write " + iniName;
        return false;
    }
    return true;
}

}  // namespace vcvoice
