// The voice's readable sources.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "g2penu/enu.h"
#include "voicebuild/voice_builder.h"

namespace voicebuild {
namespace {

// The path is kept with the lines, so errors can name both the file and the line.
struct Lines {
    std::string path;
    std::vector<std::string> lines;
};

// Lines are appended to out. A trailing '\r' is dropped, so CRLF files read the same as LF files.
bool readLines(const std::string& path, Lines* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read";
        return false;
    }
    out->path = path;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out->lines.push_back(line);
    }
    return true;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// The index is zero-based and is reported one-based as "path:line: why". The function always
// returns false, so callers can return it directly.
bool fail(const Lines& f, size_t i, const std::string& why, std::string* error) {
    *error = f.path + ":" + std::to_string(i + 1) + ": " + why;
    return false;
}

// Blank lines and lines whose first non-blank character is '#' are skipped. Each parser relies on
// this so that w[0] exists.
bool skip(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    return at == std::string::npos || line[at] == '#';
}

// A single character stands for its own byte. Otherwise "0x" with two hex digits gives a value
// from 33 to 255; for example, "0x41" gives 65.
bool parseByte(const std::string& s, uint8_t* b) {
    if (s.size() == 1) {
        *b = uint8_t(s[0]);
        return true;
    }
    if (s.size() == 4 && s[0] == '0' && s[1] == 'x') {
        char* end = nullptr;
        unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
        if (*end == 0 && v > 32 && v < 256) {
            *b = uint8_t(v);
            return true;
        }
    }
    return false;
}

// Carrier words hand the source's phone names to it unquoted.
bool plainName(const std::string& s) { return s.find_first_of("\"\\()'`,[]") == std::string::npos; }
const char kPlainName[] = "a source phone holds none of \" \\ ( ) ' ` , [ ]";

// Each phone line's HTP name is mapped to its byte as it is read. That means source, stop, onset
// and unsayable lines can only name phones defined on earlier lines, and a repeated HTP name maps
// to the later byte.
bool readPhones(const std::string& path, VoiceSources* v, std::string* error) {
    Lines f;
    if (!readLines(path, &f, error)) return false;
    std::map<std::string, uint8_t> byHtp;
    std::set<uint8_t> bytes;
    // These bytes carry meaning in the synthesis string, so no phone may use one.
    const std::string marks = "-*%\"'`1234\\[]{}<x";
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (skip(f.lines[i])) continue;
        std::vector<std::string> w = words(f.lines[i]);
        if (w[0] == "phone") {
            if (w.size() != 10) return fail(f, i, "a phone line has 9 fields", error);
            PhoneDef p;
            if (!parseByte(w[1], &p.byte)) return fail(f, i, "bad byte \"" + w[1] + "\"", error);
            p.htp = w[2];
            p.ipa = w[3];
            if (w[4].size() != 1 || std::string("vmu").find(w[4][0]) == std::string::npos)
                return fail(f, i, "voicing is v, m or u", error);
            if (w[5] != "V" && w[5] != "C") return fail(f, i, "kind is V or C", error);
            if (w[6] != "S" && w[6] != "U") return fail(f, i, "the third letter is S or U", error);
            if (w[7] != "P" && w[7] != "X") return fail(f, i, "the fourth letter is P or X", error);
            if (w[8].size() != 1) return fail(f, i, "the class is one character", error);
            p.voicing = w[4][0];
            p.kind = w[5][0];
            p.su = w[6][0];
            p.px = w[7][0];
            p.cls = w[8][0];
            p.mnemonic = w[9];
            // With English transcription on, each phone's byte other than '#' must equal g2penu's
            // code for its HTP name.
            if (v->englishTranscription && p.byte != '#' && uint8_t(g2penu::TtsCodeOf(p.htp)) != p.byte)
                return fail(f, i, "byte of " + p.htp + " is not the transcription's", error);
            if (marks.find(char(p.byte)) != std::string::npos)
                return fail(f, i, "byte is a mark of the synthesis string", error);
            if (!bytes.insert(p.byte).second) return fail(f, i, "byte given twice", error);
            byHtp[p.htp] = p.byte;
            v->phones.push_back(p);
        } else if (w[0] == "source" || w[0] == "weak") {
            if (w.size() < 3) return fail(f, i, "a source line names a phone and its phones", error);
            if (!plainName(w[1])) return fail(f, i, kPlainName, error);
            std::vector<uint8_t> out;
            // "-" alone: no label of its own (a transition); its time goes to
            // the phone before it.
            const bool none = w.size() == 3 && w[2] == "-";
            for (size_t k = 2; k < w.size() && !none; ++k) {
                auto it = byHtp.find(w[k]);
                if (it == byHtp.end()) return fail(f, i, "no phone " + w[k], error);
                out.push_back(it->second);
            }
            // Duplicates are refused within one table, but the same source name may appear once as
            // source and once as weak.
            auto& table = w[0] == "weak" ? v->weakPhones : v->sourcePhones;
            if (!table.emplace(w[1], out).second) return fail(f, i, "source phone given twice", error);
        } else if (w[0] == "stop" || w[0] == "onset") {
            if (w.size() < 3) return fail(f, i, "a " + w[0] + " line names a phone and its source phones", error);
            auto it = byHtp.find(w[1]);
            if (it == byHtp.end()) return fail(f, i, "no phone " + w[1], error);
            for (size_t k = 2; k < w.size(); ++k)
                if (!plainName(w[k])) return fail(f, i, kPlainName, error);
            // These tables are keyed by the phone's byte and map to the source phone names given
            // after it.
            auto& table = w[0] == "stop" ? v->stops : v->onsets;
            if (!table.emplace(it->second, std::vector<std::string>(w.begin() + 2, w.end())).second)
                return fail(f, i, w[0] + " given twice", error);
        } else if (w[0] == "unsayable") {
            if (w.size() != 3) return fail(f, i, "an unsayable line names two phones", error);
            const auto a = byHtp.find(w[1]), b = byHtp.find(w[2]);
            if (a == byHtp.end() || b == byHtp.end())
                return fail(f, i, "no phone " + (a == byHtp.end() ? w[1] : w[2]), error);
            // Pairs are ordered. Since they go into a set, a repeated unsayable line adds nothing.
            v->unsayable.insert({a->second, b->second});
        } else {
            return fail(f, i, "unknown line \"" + w[0] + "\"", error);
        }
    }
    if (v->phones.empty() || !bytes.count('#')) {
        *error = path + ": needs phones, '#' among them";
        return false;
    }
    return true;
}

// Each key needs an exact field count, or the line fails. A repeated key overwrites the earlier
// value, except database, which appends.
bool readVoice(const std::string& path, VoiceSources* v, std::string* error) {
    Lines f;
    if (!readLines(path, &f, error)) return false;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (skip(f.lines[i])) continue;
        std::vector<std::string> w = words(f.lines[i]);
        const std::string& k = w[0];
        bool ok = true;
        if (k == "voice" && w.size() == 3) {
            v->code = w[1];
            v->description = w[2];
        } else if (k == "config" && w.size() == 2) {
            v->configName = w[1];
        } else if (k == "vq" && w.size() == 2) {
            v->vqName = w[1];
        } else if (k == "source" && w.size() == 3) {
            v->sourceKind = w[1];
            v->sourceVoice = w[2];
            // The value is stored before it is checked. A bad value still makes the whole read
            // fail below.
            ok = w[1] == "festival" || w[1] == "espeak";
        } else if (k == "rate" && w.size() == 2) {
            // Non-numeric text parses as 0 and fails the range check.
            v->rate = uint32_t(std::strtoul(w[1].c_str(), nullptr, 10));
            ok = v->rate >= 8000 && v->rate <= 48000;
        } else if (k == "dummy" && w.size() == 2 && w[1].size() == 1) {
            v->dummy = uint8_t(w[1][0]);
        } else if (k == "codebook" && w.size() == 2) {
            v->codebook = std::atoi(w[1].c_str());
            ok = v->codebook >= 1 && v->codebook <= 64;
        } else if (k == "transcription" && w.size() == 2) {
            ok = w[1] == "enu" || w[1] == "none";
            v->englishTranscription = w[1] == "enu";
        } else if (k == "carrier" && w.size() == 3) {
            v->carrierOpen = w[1];
            v->carrierWeak = w[2];
        } else if (k == "coverage" && w.size() == 2) {
            v->minCoverage = std::strtod(w[1].c_str(), nullptr);
            ok = v->minCoverage > 0 && v->minCoverage <= 100;
        } else if (k == "level" && w.size() == 2) {
            v->level = std::strtod(w[1].c_str(), nullptr);
            ok = v->level >= -40 && v->level <= -6;
        } else if (k == "database" && w.size() == 4) {
            ok = (w[2] == "S" || w[2] == "Q") && (w[3] == "statements" || w[3] == "questions" || w[3] == "carriers");
            v->databases.push_back({w[1], w[2][0], w[3]});
        } else {
            return fail(f, i, "cannot read \"" + f.lines[i] + "\"", error);
        }
        // The '/' test covers every word on the line, the key and the description included.
        if (!ok) return fail(f, i, "bad value in \"" + f.lines[i] + "\"", error);
        // Names go into file names and the configuration as single words.
        for (const std::string& s : w)
            if (s.find('/') != std::string::npos || s == "..") return fail(f, i, "a name holds '/'", error);
    }
    // A dummy of 0 counts as unset.
    if (v->code.empty() || v->configName.empty() || v->vqName.empty() || v->sourceKind.empty() || !v->dummy ||
        v->databases.empty()) {
        *error = path + ": needs voice, config, vq, source, dummy and a database";
        return false;
    }
    return true;
}

// pairs.txt: "pair X Y [COUNT]" lines in the voice's HTP names; a voice
// without the file has no list.
bool readPairs(const std::string& path, VoiceSources* v, std::string* error) {
    // A missing file is no error. The phones must already be read, since names are looked up in
    // them.
    if (!std::ifstream(path, std::ios::binary)) return true;
    Lines f;
    if (!readLines(path, &f, error)) return false;
    std::map<std::string, uint8_t> byHtp;
    for (const PhoneDef& p : v->phones) byHtp[p.htp] = p.byte;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (skip(f.lines[i])) continue;
        const std::vector<std::string> w = words(f.lines[i]);
        if ((w.size() != 3 && w.size() != 4) || w[0] != "pair")
            return fail(f, i, "a line is \"pair X Y [COUNT]\"", error);
        const auto a = byHtp.find(w[1]), b = byHtp.find(w[2]);
        if (a == byHtp.end() || b == byHtp.end())
            return fail(f, i, "no phone " + (a == byHtp.end() ? w[1] : w[2]), error);
        v->produced.insert({a->second, b->second});
        if (w.size() == 4) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(w[3].c_str(), &end, 10);
            // The count must start with a digit, so signs and spaces are refused. For example,
            // "+5" and "-1" fail, while "12" passes. The count must also be all digits and at most
            // one billion.
            if (w[3].empty() || *end || !std::isdigit(uint8_t(w[3][0])) || n > 1000000000ul)
                return fail(f, i, "bad count " + w[3], error);
            // A later line with a count overwrites an earlier count for the same pair. A line
            // without a count leaves an earlier count as it is.
            v->producedCount[{a->second, b->second}] = size_t(n);
        }
    }
    return true;
}

// sourceKind must already be read. Skipped lines hold some non-blank text, so the trimmed sentence
// is never empty.
bool readCorpus(const std::string& path, VoiceSources* v, std::string* error) {
    Lines f;
    if (!readLines(path, &f, error)) return false;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (skip(f.lines[i])) continue;
        std::string s = f.lines[i];
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
        // libespeak-ng reads UTF-8; festival's voices ASCII.
        const unsigned top = v->sourceKind == "espeak" ? 255 : 126;
        for (unsigned char c : s)
            if (c < 32 || c > top) return fail(f, i, "a sentence is printable text", error);
        if (s.find_first_of("\\\"") != std::string::npos) return fail(f, i, "a sentence holds no '\\' or '\"'", error);
        if (s.find_first_of("0123456789") != std::string::npos)
            return fail(f, i, "numbers are written as words", error);
        (s.back() == '?' ? v->questions : v->statements).push_back(s);
    }
    if (v->statements.empty()) {
        *error = path + ": no statements";
        return false;
    }
    return true;
}

// Sections of a configuration text, in order: name and whole text.
bool readSections(const std::string& path, bool required, std::vector<std::pair<std::string, std::string>>* out,
                  std::string* error) {
    Lines f;
    if (!readLines(path, &f, error)) {
        // A missing optional file gives no sections and a cleared error, and the read succeeds.
        if (!required) error->clear();
        return !required;
    }
    std::string open, text;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        const std::string& l = f.lines[i];
        std::vector<std::string> w = words(l);
        if (!w.empty() && w[0] == "[START") {
            // A START inside an open section, or one without exactly one name word, fails. The END
            // line's name is not compared.
            if (!open.empty() || w.size() != 2) return fail(f, i, "bad section start", error);
            open = w[1];
            if (!open.empty() && open.back() == ']') open.pop_back();
            text = l + "\n";
        } else if (!w.empty() && w[0] == "[END") {
            if (open.empty()) return fail(f, i, "END without START", error);
            text += l + "\n";
            out->emplace_back(open, text);
            open.clear();
        } else if (!open.empty()) {
            std::string line;
            for (size_t k = 0; k < l.size(); ++k) {
                if (l[k] == '\\' && k + 3 < l.size() && l[k + 1] == 'x' && std::isxdigit(uint8_t(l[k + 2])) &&
                    std::isxdigit(uint8_t(l[k + 3]))) {
                    line += char(std::stoi(l.substr(k + 2, 2), nullptr, 16));
                    k += 3;
                } else {
                    line += l[k];
                }
            }
            text += line + "\n";
        }
    }
    if (!open.empty()) {
        *error = path + ": section " + open + " has no END";
        return false;
    }
    return true;
}

}  // namespace

// The order matters. voice.txt sets transcription and source kind, which the phone and corpus
// checks read. The phones must come before pairs.txt. A non-empty corpus path replaces the voice's
// own corpus.txt.
bool ReadVoiceSources(const std::string& voiceDir, const std::string& corpus, VoiceSources* out, std::string* error) {
    *out = VoiceSources();
    if (!readVoice(voiceDir + "/voice.txt", out, error) || !readPhones(voiceDir + "/phones.txt", out, error) ||
        !readCorpus(corpus.empty() ? voiceDir + "/corpus.txt" : corpus, out, error) ||
        !readPairs(voiceDir + "/pairs.txt", out, error))
        return false;
    // The dummy byte must not be any phone's byte.
    for (const PhoneDef& p : out->phones)
        if (p.byte == out->dummy) {
            *error = voiceDir + "/voice.txt: the dummy phoneme is a phone";
            return false;
        }
    std::vector<std::pair<std::string, std::string>> shared, own;
    if (!readSections(voiceDir + "/../model.txt", true, &shared, error) ||
        !readSections(voiceDir + "/model.txt", false, &own, error))
        return false;
    // The shared sections keep their order, but a same-named section of the voice's own replaces
    // each one's text, and the last such match wins.
    for (auto& [name, text] : shared) {
        for (const auto& o : own)
            if (o.first == name) text = o.second;
        out->modelText += text;
    }
    // The voice's own sections that have no shared counterpart are appended in file order, each
    // one, duplicates included.
    for (const auto& o : own)
        if (std::none_of(shared.begin(), shared.end(), [&](const auto& s) { return s.first == o.first; }))
            out->modelText += o.second;
    return true;
}

}  // namespace voicebuild
