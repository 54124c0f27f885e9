// festival as the speaking source: one process for the whole build, fed
// Scheme through its standard input. Labels and waves go to files; its
// standard error carries the end mark of each batch (its standard output is
// buffered and would hold the mark back).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "voicebuild/voice_builder.h"
#include "voicefont/file_bytes.h"

namespace voicebuild {
namespace {

// The caller must keep at+3 inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A RIFF file of 16-bit mono PCM.
bool readWave(const std::string& path, Rendering* r) {
    std::vector<uint8_t> b;
    // A file needs at least the 12-byte header with RIFF at 0 and WAVE at 8.
    if (!voicefont::ReadFileBytes(path, &b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    bool fmt = false;
    // Each chunk has a 4-byte tag and a 4-byte size; the loop guard keeps b.size()-at-8 from
    // underflowing in the size check.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = le32(b, at + 4);
        if (size > b.size() - at - 8) return false;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
            // Requires format 1 (PCM), one channel and 16 bits per sample; the rate is at byte 12
            // of the chunk.
            if (le16(b, at + 8) != 1 || le16(b, at + 10) != 1 || le16(b, at + 22) != 16) return false;
            r->rate = le32(b, at + 12);
            fmt = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && fmt) {
            // An odd byte count loses its last byte: a size of 7 gives 3 samples. A data chunk
            // that comes before fmt is skipped.
            r->samples.resize(size / 2);
            for (size_t i = 0; i < r->samples.size(); ++i) r->samples[i] = int16_t(le16(b, at + 8 + 2 * i));
            return r->rate > 0;
        }
        // Chunks are padded to even length: a 7-byte chunk advances 8+7+1 = 16 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Label lines: "NAME END STRESS ACCENTED WORD WORDID".
bool readLabels(const std::string& path, Rendering* r) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        SourcePhone p;
        // One line without six readable fields fails the whole file; a missing or empty file fails
        // because it has no phones.
        if (!(w >> p.name >> p.end >> p.stress >> p.accented >> p.word >> p.wordId)) return false;
        // A word id of "0" clears both the word and its id.
        if (p.wordId == "0") p.word.clear(), p.wordId.clear();
        r->phones.push_back(p);
    }
    return !r->phones.empty();
}

// Makes a Scheme string literal by escaping quotes and backslashes: a"b becomes "a\"b".
std::string quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// One festival child per object, written to through in_; its complaints and end marks are read
// from err_. Utterance numbers keep rising across batches, so no batch reuses another's files.
class Festival : public Source {
public:
    ~Festival() override { stop(); }

    bool start(const std::string& program, const std::string& voice, const std::string& workDir, std::string* error) {
        dir_ = workDir;
        // The folder is pasted into Scheme string literals and format strings in the setup, where
        // these characters would end or escape the string or act as directives.
        if (workDir.find_first_of("\"\\%~") != std::string::npos) {
            *error = "the work folder's name must not hold '\"', '\\', '%' or '~'";
            return false;
        }
        // The pipes are close-on-exec; the copies dup2 makes at 0 and 2 lose that flag and survive
        // the exec.
        int in[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            *error = "cannot make pipes";
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) {
            *error = "cannot start " + program;
            return false;
        }
        // In the child, standard input comes from the pipe, standard output is discarded and
        // standard error goes to the error pipe. If the exec fails, a line is written where sync
        // collects complaints.
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(in[0], 0);
            dup2(null, 1);
            dup2(err[1], 2);
            execlp(program.c_str(), program.c_str(), "--pipe", static_cast<char*>(nullptr));
            const char msg[] = "VCFAIL cannot run the source\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(127);
        }
        // The parent must close the child's ends, or reading err_ would never see end of file
        // after the child exits.
        close(in[0]);
        close(err[1]);
        in_ = in[1];
        err_ = err[0];
        // A source that died must be an error of the build, not its end.
        signal(SIGPIPE, SIG_IGN);
        // Selects the voice by calling it as a Scheme function, then defines vc_say, which saves
        // u<n>.wav as RIFF and writes one label line per Segment in the field order readLabels
        // expects.
        const std::string setup =
            "(" + voice + ")\n"
            "(define (vc_say n text)\n"
            "  (let ((u (SynthText text)) (fd (fopen (format nil \"" + dir_ + "/u%d.lab\" n) \"w\")))\n"
            "    (utt.save.wave u (format nil \"" + dir_ + "/u%d.wav\" n) 'riff)\n"
            "    (mapcar (lambda (s) (format fd \"%s %f %s %s %s %s\\n\" (item.name s) (item.feat s \"end\")\n"
            "      (item.feat s \"R:SylStructure.parent.stress\") (item.feat s \"R:SylStructure.parent.accented\")\n"
            "      (item.feat s \"R:SylStructure.parent.parent.name\") (item.feat s \"R:SylStructure.parent.parent.id\")))\n"
            "      (utt.relation.items u 'Segment))\n"
            "    (fclose fd) t))\n";
        // Waiting here confirms the setup was read before any batch is sent.
        return send(setup, error) && sync(error);
    }

    // Adds each lexicon word as an entry of the form (name nil (((phones) stress) ...)), then adds
    // one vc_say call per text, and loads it all as a single file. A first batch of three texts
    // writes batch1.scm and u1 to u3; the next batch starts at u4.
    bool Render(const std::vector<std::string>& texts, const std::vector<LexWord>& words, std::vector<Rendering>* out,
                std::string* error) override {
        std::string script;
        for (const LexWord& w : words) {
            script += "(lex.add.entry '(" + quote(w.name) + " nil (";
            for (const auto& [phones, stress] : w.syllables) {
                script += "((";
                for (size_t i = 0; i < phones.size(); ++i) script += (i ? " " : "") + phones[i];
                script += ") " + std::to_string(stress) + ")";
            }
            script += ")))\n";
        }
        const size_t first = next_;
        for (const std::string& t : texts) script += "(vc_say " + std::to_string(next_++) + " " + quote(t) + ")\n";
        const std::string path = dir_ + "/batch" + std::to_string(first) + ".scm";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << script;
            if (!f) {
                *error = "cannot write " + path;
                return false;
            }
        }
        // The sync after the load ensures every wave and label file is complete before it is read.
        if (!send("(load " + quote(path) + ")\n", error) || !sync(error)) return false;
        out->clear();
        for (size_t n = first; n < next_; ++n) {
            Rendering r;
            const std::string stem = dir_ + "/u" + std::to_string(n);
            if (!readWave(stem + ".wav", &r) || !readLabels(stem + ".lab", &r)) {
                *error = "the source gave no wave or labels for \"" + texts[n - first] + "\"";
                return false;
            }
            out->push_back(std::move(r));
        }
        return true;
    }

private:
    // Repeats partial writes; because SIGPIPE is ignored, a dead source shows as a failed write,
    // not a signal.
    bool send(const std::string& text, std::string* error) {
        for (size_t at = 0; at < text.size();) {
            ssize_t n = write(in_, text.data() + at, text.size() - at);
            if (n <= 0) {
                *error = "the source stopped";
                return false;
            }
            at += size_t(n);
        }
        return true;
    }

    // Waits for the end mark, keeping the source's complaints for the error.
    bool sync(std::string* error) {
        // Each call waits for its own numbered mark.
        const std::string mark = "VCDONE" + std::to_string(++marks_);
        if (!send("(format stderr \"" + mark + "\\n\")\n", error)) return false;
        std::string said, line;
        char c;
        // Reads byte by byte; lines other than the mark are kept, about 2000 characters at most.
        // End of file or a read error ends the wait with those lines.
        while (read(err_, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == mark) return true;
            if (said.size() < 2000) said += line + "; ";
            line.clear();
        }
        *error = "the source ended: " + said;
        return false;
    }

    // Closing the input comes before the wait, so the source reaches end of input before it is
    // reaped.
    void stop() {
        if (in_ >= 0) close(in_);
        if (err_ >= 0) close(err_);
        if (pid_ > 0) {
            int status;
            waitpid(pid_, &status, 0);
        }
        in_ = err_ = -1;
        pid_ = -1;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int in_ = -1, err_ = -1;
    size_t next_ = 1;
    int marks_ = 0;
};

}  // namespace

// The voice name is pasted bare as "(voice)" into Scheme, so only letters, digits and '_' are let
// through.
std::unique_ptr<Source> OpenFestival(const std::string& program, const std::string& voice, const std::string& workDir,
                                     std::string* error) {
    for (char c : voice)
        if (!std::isalnum(uint8_t(c)) && c != '_') {
            *error = "bad source voice name " + voice;
            return nullptr;
        }
    auto f = std::make_unique<Festival>();
    if (!f->start(program, voice, workDir, error)) return nullptr;
    return f;
}

}  // namespace voicebuild
