// Text to PCM through the whole kit (manager library, server, engine, voice
// font) beside two synthesizers run in this process with their synthesis
// callbacks, on the same English texts (bench/texts): the real-time factor
// (synthesis time / audio time) and the time to the first audio, warm (all
// loaded: the kit's server runs and its instance is ready) and cold (the
// kit: TtsInitialize starting the server, engine selection and the first
// 4000 bytes; the others: initialisation, voice and the first callback, in
// a process of its own each time).
// With --clients N it times instead N client processes generating the
// passage at once against one client alone: the throughput of N clients in
// times that of one.
// With --only NAME (kit, flite or espeak) it times that one alone, for a
// profiler. With --resident N it reports instead the server's resident
// memory with 1 and with N instances of this process, each having spoken
// the first sentence (with --words W, the first W words of the text that
// bench/oneshot.sh speaks).
// The kit's engine is chosen by its language, American English; the run
// fails when the engine selected reports another language. Every engine is
// named by what it runs (the kit's language and voice, flite's voice,
// espeak-ng's voice).
//   chain_bench [--runs N] [--cold N] [--clients N] [--only NAME] [--resident N [--words W]]
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>
#include <glob.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "vctts.h"

extern "C" cst_voice* register_cmu_us_kal16(const char* voxdir);

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string readText(const std::string& name) {
    std::ifstream in(std::string(VC_BENCH_TEXTS) + "/" + name, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// One synthesis of a whole text: its audio and how long it took.
struct Whole {
    double synthMs = 0;
    double audioSec = 0;
};

// A synthesizer under test. Each call returns false with a reason.
struct Synth {
    virtual ~Synth() = default;
    virtual std::string name() const = 0;
    virtual bool start(std::string* why) = 0;  // load everything
    virtual bool whole(const std::string& text, Whole* out, std::string* why) = 0;
    virtual bool firstAudio(const std::string& text, double* ms, std::string* why) = 0;  // after start
};

// ---- flite and espeak-ng: audio through a synthesis callback ----------------

struct CallbackRun {
    Clock::time_point t0;
    double firstMs = -1;
    long samples = 0;
    int rate = 0;
    bool stopAtFirst = false;
};

// A synthesizer that hands its audio to a callback, which fills a CallbackRun.
struct CallbackSynth : Synth {
    virtual bool speak(const std::string& text, bool stopAtFirst) = 0;
    virtual const CallbackRun& record() const = 0;
    bool whole(const std::string& text, Whole* out, std::string* why) override {
        if (!speak(text, false)) return *why = "no audio", false;
        out->synthMs = msSince(record().t0);
        out->audioSec = double(record().samples) / record().rate;
        return true;
    }
    bool firstAudio(const std::string& text, double* ms, std::string* why) override {
        if (!speak(text, true)) return *why = "no audio", false;
        *ms = record().firstMs;
        return true;
    }
};

int fliteChunk(const cst_wave* w, int, int size, int, cst_audio_streaming_info* asi) {
    auto* run = static_cast<CallbackRun*>(asi->userdata);
    if (run->firstMs < 0 && size > 0) run->firstMs = msSince(run->t0);
    run->samples += size;
    run->rate = w->sample_rate;
    return run->stopAtFirst ? CST_AUDIO_STREAM_STOP : CST_AUDIO_STREAM_CONT;
}

// flite with its 16 kHz diphone voice.
struct Flite : CallbackSynth {
    cst_voice* voice = nullptr;
    CallbackRun run;
    std::string name() const override { return std::string("flite ") + (voice ? voice->name : "cmu_us_kal16"); }
    bool start(std::string* why) override {
        flite_init();
        voice = register_cmu_us_kal16(nullptr);
        if (!voice) {
            *why = "the voice cannot be loaded";
            return false;
        }
        cst_audio_streaming_info* asi = new_audio_streaming_info();
        asi->asc = fliteChunk;
        asi->userdata = &run;
        feat_set(voice->features, "streaming_info", audio_streaming_info_val(asi));
        return true;
    }
    bool speak(const std::string& text, bool stopAtFirst) override {
        run = CallbackRun{};
        run.stopAtFirst = stopAtFirst;
        run.t0 = Clock::now();
        cst_wave* w = flite_text_to_wave(text.c_str(), voice);
        if (w) delete_wave(w);
        return run.samples > 0;
    }
    const CallbackRun& record() const override { return run; }
};

// libespeak-ng, American English.
CallbackRun g_espeak;  // its callback has no user pointer of its own

int espeakChunk(short*, int samples, espeak_EVENT*) {
    if (samples > 0 && g_espeak.firstMs < 0) g_espeak.firstMs = msSince(g_espeak.t0);
    g_espeak.samples += std::max(samples, 0);
    return samples > 0 && g_espeak.stopAtFirst ? 1 : 0;
}

struct Espeak : CallbackSynth {
    std::string voiceName = "en-us";
    std::string name() const override { return "espeak-ng " + voiceName; }
    bool start(std::string* why) override {
        espeak_ng_InitializePath(nullptr);
        if (espeak_ng_Initialize(nullptr) != ENS_OK ||
            espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK ||
            espeak_ng_SetVoiceByName("en-us") != ENS_OK) {
            *why = "libespeak-ng cannot be initialised";
            return false;
        }
        espeak_SetSynthCallback(espeakChunk);
        if (const espeak_VOICE* v = espeak_GetCurrentVoice(); v && v->name) voiceName = v->name;
        return true;
    }
    bool speak(const std::string& text, bool stopAtFirst) override {
        g_espeak = CallbackRun{};
        g_espeak.stopAtFirst = stopAtFirst;
        g_espeak.rate = espeak_ng_GetSampleRate();
        g_espeak.t0 = Clock::now();
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        return g_espeak.samples > 0;
    }
    const CallbackRun& record() const override { return g_espeak; }
};

// ---- the kit ------------------------------------------------------------------

constexpr int32_t kChunk = 4000;

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string kitError(int32_t instance, const char* what, int32_t rc) {
    TtsErrInfo e{};
    std::string s = std::string(what) + " failed (" + std::to_string(rc);
    if (instance && TtsGetLastErrMsg(instance, &e) == 0 && e.code == rc) s += ": " + std::string(e.message);
    return s + ")";
}

constexpr const char* kKitLanguage = "American English";

std::string field(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

struct Kit : Synth {
    int32_t instance = 0;
    std::string running = std::string("kit ") + kKitLanguage;  // what the instance runs, once started
    std::vector<char> buffer = std::vector<char>(kChunk);
    std::string name() const override { return running; }
    bool start(std::string* why) override {
        TtsSysInfo sys{};
        int32_t rc = TtsInitialize(&instance, 0, &sys);
        if (rc != 0) return *why = kitError(0, "TtsInitialize", rc), false;
        // By language, never by position: the engines' order follows the
        // registry.
        int32_t engine = 0;
        for (int32_t e = 0; e < std::min<int32_t>(sys.engineCount, TTS_SYSINFO_ENGINE_ROWS) && !engine; ++e)
            if (field(sys.engines[e].language, sizeof sys.engines[e].language) == kKitLanguage)
                engine = sys.engines[e].index;
        if (!engine) return *why = std::string("no ") + kKitLanguage + " engine is installed", false;
        if ((rc = TtsSelectEngine(instance, engine, 1)) != 0) return *why = kitError(instance, "TtsSelectEngine", rc), false;
        if ((rc = TtsSetFreq(instance, 11)) != 0) return *why = kitError(instance, "TtsSetFreq", rc), false;
        // What the instance now runs, as it reports it.
        TtsEngineInfo info{};
        TtsVoiceEntry voice{};
        if ((rc = TtsGetCurrentEngineInfo(instance, &info)) != 0)
            return *why = kitError(instance, "TtsGetCurrentEngineInfo", rc), false;
        const std::string language = field(info.language, sizeof info.language);
        if (language != kKitLanguage)
            return *why = "the engine selected speaks " + language + ", not " + kKitLanguage, false;
        if ((rc = TtsGetCurrentVoiceInfo(instance, &voice)) != 0)
            return *why = kitError(instance, "TtsGetCurrentVoiceInfo", rc), false;
        running = "kit " + language + ", " + field(voice.name, sizeof voice.name);
        return true;
    }
    // The first buffer; the rest of the speech when `all`.
    bool generate(const std::u16string& t, bool all, long* bytes, std::string* why) {
        int32_t n = 0, flag = 0;
        int32_t rc = TtsGenPcmBuf(instance, t.data(), int32_t(t.size() * 2), 0, 2, kChunk, buffer.data(), &n, &flag);
        if (rc != 0) return *why = kitError(instance, "TtsGenPcmBuf", rc), false;
        *bytes = n;
        // The rest is always drained, so that the next text starts afresh.
        while ((rc = TtsGenNextPcmBuf(instance, kChunk, buffer.data(), 0, &n, &flag)) == 0)
            if (all) *bytes += n;
        if (rc != TTS_ERR_END_OF_PCM) return *why = kitError(instance, "TtsGenNextPcmBuf", rc), false;
        return true;
    }
    bool whole(const std::string& text, Whole* out, std::string* why) override {
        const std::u16string t = utf16(text);
        const Clock::time_point t0 = Clock::now();
        long bytes = 0;
        if (!generate(t, true, &bytes, why)) return false;
        out->synthMs = msSince(t0);
        out->audioSec = double(bytes) / 2 / 11025;
        return true;
    }
    bool firstAudio(const std::string& text, double* ms, std::string* why) override {
        const std::u16string t = utf16(text);
        int32_t n = 0, flag = 0;
        const Clock::time_point t0 = Clock::now();
        int32_t rc = TtsGenPcmBuf(instance, t.data(), int32_t(t.size() * 2), 0, 2, kChunk, buffer.data(), &n, &flag);
        *ms = msSince(t0);
        if (rc != 0) return *why = kitError(instance, "TtsGenPcmBuf", rc), false;
        while ((rc = TtsGenNextPcmBuf(instance, kChunk, buffer.data(), 0, &n, &flag)) == 0) {
        }
        return true;
    }
};

// The kit's modules registered into a registry of the benchmark's own, with
// a runtime folder of its own, so that no other server is met.
std::string g_kitDir;  // removed before the program ends

bool registerKit(std::string* why) {
    char dir[] = "/tmp/chainbench-XXXXXX";
    if (!mkdtemp(dir)) return *why = "no temporary folder", false;
    g_kitDir = dir;
    setenv("VC_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
    setenv("VC_RUNTIME_DIR", (std::string(dir) + "/run").c_str(), 1);
    std::string line = std::string("'") + VC_BIN_DIR + "/vcregsvr'";
    glob_t g{};
    if (glob(VC_BIN_DIR "/*.so", 0, nullptr, &g) != 0) return *why = "no modules in " VC_BIN_DIR, false;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const std::string p = g.gl_pathv[i], base = p.substr(p.rfind('/') + 1);
        if (base != "VCSAPI10.so" && base.rfind("lib", 0) != 0) line += " '" + p + "'";
    }
    globfree(&g);
    line += " >/dev/null && '" VC_BIN_DIR "/VCSVR10' --register";
    if (std::system(line.c_str()) != 0) return *why = "the modules cannot be registered", false;
    return true;
}

void waitForNoServer() {
    for (int i = 0; i < 100 && plat::findProcess("VCSVR10") > 0; ++i) usleep(50000);
    if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 40 && plat::findProcess("VCSVR10") > 0; ++i) usleep(50000);
    }
}

// The time to the first audio of a fresh start, in a process of its own.
double coldFirstAudio(const std::function<std::unique_ptr<Synth>()>& make, const std::string& text, std::string* why) {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const Clock::time_point t0 = Clock::now();
        std::unique_ptr<Synth> s = make();
        std::string w;
        double first = 0, ms = -1;
        if (s->start(&w) && s->firstAudio(text, &first, &w)) ms = msSince(t0);
        if (write(p[1], &ms, sizeof ms) != sizeof ms) _exit(1);
        _exit(0);  // the kit's instance goes with the process, as a crashed client's does
    }
    close(p[1]);
    double ms = -1;
    if (read(p[0], &ms, sizeof ms) != sizeof ms) ms = -1;
    close(p[0]);
    waitpid(pid, nullptr, 0);
    if (ms < 0) *why = "the cold start failed";
    return ms;
}

// N client processes, each with its own kit instance, generate the passage
// `rounds` times, all starting together: milliseconds from the start until
// the last one is done, or -1.
double clientsAtOnce(int n, int rounds, const std::string& passage, double* audioSec) {
    std::vector<pid_t> pids;
    std::vector<int> ready, go, done;
    for (int i = 0; i < n; ++i) {
        int r[2], g[2], d[2];
        if (pipe(r) != 0 || pipe(g) != 0 || pipe(d) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(r[0]);
            close(g[1]);
            close(d[0]);
            Kit kit;
            std::string why;
            char ok = kit.start(&why) ? 'y' : 'n';
            if (write(r[1], &ok, 1) != 1 || ok != 'y') _exit(1);
            char start = 0;
            if (read(g[0], &start, 1) != 1) _exit(1);
            double sec = 0;
            for (int k = 0; k < rounds; ++k) {
                Whole w;
                if (!kit.whole(passage, &w, &why)) {
                    sec = -1;
                    break;
                }
                sec += w.audioSec;
            }
            TtsUninitialize(kit.instance);
            if (write(d[1], &sec, sizeof sec) != sizeof sec) _exit(1);
            _exit(0);
        }
        close(r[1]);
        close(g[0]);
        close(d[1]);
        pids.push_back(pid);
        ready.push_back(r[0]);
        go.push_back(g[1]);
        done.push_back(d[0]);
    }
    bool ok = true;
    for (int fd : ready) {
        char c = 0;
        ok = ok && read(fd, &c, 1) == 1 && c == 'y';
    }
    const Clock::time_point t0 = Clock::now();
    for (int fd : go) ok = ok && write(fd, "g", 1) == 1;
    *audioSec = 0;
    for (int fd : done) {
        double sec = -1;
        ok = ok && read(fd, &sec, sizeof sec) == sizeof sec && sec > 0;
        *audioSec += sec;
    }
    const double ms = msSince(t0);
    for (size_t i = 0; i < pids.size(); ++i) {
        close(ready[i]);
        close(go[i]);
        close(done[i]);
        waitpid(pids[i], nullptr, 0);
    }
    return ok ? ms : -1;
}

// A field of /proc/PID/FILE in kB ("VmRSS:", "Pss:"), in MiB; -1 when absent.
double procMiB(pid_t pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return -1;
}

// The first `n` words of the text that bench/oneshot.sh speaks (the GPL-3
// text of the system), on one line; empty when it cannot be read.
std::string licenceWords(int n) {
    std::ifstream in("/usr/share/common-licenses/GPL-3");
    std::string text, word;
    for (int i = 0; i < n && in >> word; ++i) text += (i ? " " : "") + word;
    return text;
}

// The server's resident memory with 1 and then `n` instances, each having
// spoken `what`; 0, or 1 when an instance could not be made or speak.
int residentMemory(int n, const std::string& sentence, const std::string& what) {
    std::vector<std::unique_ptr<Kit>> kits;
    std::string why;
    pid_t server = 0;
    std::printf("server resident memory, %s instances each having spoken %s\n", kKitLanguage, what.c_str());
    std::printf("%10s %10s %10s\n", "instances", "RSS MiB", "PSS MiB");
    for (int i = 1; i <= n; ++i) {
        auto kit = std::make_unique<Kit>();
        Whole w;
        if (!kit->start(&why) || !kit->whole(sentence, &w, &why)) {
            std::fprintf(stderr, "chain_bench: instance %d: %s\n", i, why.c_str());
            return 1;
        }
        kits.push_back(std::move(kit));
        if (!server) server = plat::findProcess("VCSVR10");
        if (i != 1 && i != n) continue;
        // The server reports an instance idle once the memory its text
        // left behind has gone back.
        if (TtsGetInstanceStatus(kits.back()->instance) < 0) {
            std::fprintf(stderr, "chain_bench: instance %d: its status cannot be read\n", i);
            return 1;
        }
        std::printf("%10d %10.1f %10.1f\n", i, procMiB(server, "status", "VmRSS:"),
                    procMiB(server, "smaps_rollup", "Pss:"));
    }
    std::printf("instances: %s\n", kits.empty() ? "-" : kits.front()->name().c_str());
    for (auto& kit : kits) TtsUninitialize(kit->instance);
    return 0;
}

struct Row {
    std::string engine, text;
    Whole whole;
    double warmMs = -1, coldMs = -1;
    std::string why;
};

void printRow(const Row& r) {
    if (!r.why.empty()) {
        std::printf("%-34s %-15s %s\n", r.engine.c_str(), r.text.c_str(), r.why.c_str());
        return;
    }
    std::printf("%-34s %-15s %8.2f %9.1f %8.4f", r.engine.c_str(), r.text.c_str(), r.whole.audioSec,
                r.whole.synthMs, r.whole.synthMs / 1000 / r.whole.audioSec);
    if (r.warmMs >= 0) std::printf(" %10.2f %10.1f", r.warmMs, r.coldMs);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, coldRuns = 5, clients = 0, resident = 0, words = 0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--cold") == 0) coldRuns = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--clients") == 0) clients = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--resident") == 0) resident = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--words") == 0) words = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string passage = readText("passage_en.txt"), first = readText("first_sentence_en.txt");
    if (passage.empty() || first.empty()) {
        std::fprintf(stderr, "chain_bench: the texts of %s cannot be read\n", VC_BENCH_TEXTS);
        return 1;
    }
    std::string why;
    const bool kitReady = registerKit(&why);
    // The folder of the registry and the runtime goes with the program, once
    // the server that runs from it has ended.
    struct RemoveKitDir {
        ~RemoveKitDir() {
            if (g_kitDir.empty()) return;
            waitForNoServer();
            std::error_code ec;
            std::filesystem::remove_all(g_kitDir, ec);
        }
    } removeKitDir;
    if (!kitReady) std::fprintf(stderr, "chain_bench: %s\n", why.c_str());
    if (resident > 0 && words > 0) {
        const std::string text = licenceWords(words);
        if (text.empty()) {
            std::fprintf(stderr, "chain_bench: /usr/share/common-licenses/GPL-3 cannot be read\n");
            return 1;
        }
        const std::string what = "the first " + std::to_string(words) + " words of the GPL-3 text";
        return kitReady ? residentMemory(resident, text, what) : 1;
    }
    if (resident > 0) return kitReady ? residentMemory(resident, first, "the first sentence") : 1;
    if (clients > 0) {
        if (!kitReady) return 1;
        // A client that keeps the server up across the runs, in a process of
        // its own: the clients are forked from this one, which never binds.
        int keep[2], up[2];
        if (pipe(keep) != 0 || pipe(up) != 0) return 1;
        const pid_t keeper = fork();
        if (keeper == 0) {
            close(keep[1]);
            close(up[0]);
            Kit kit;
            char ok = kit.start(&why) ? 'y' : 'n';
            if (write(up[1], &ok, 1) != 1 || ok != 'y') _exit(1);
            char c;
            while (read(keep[0], &c, 1) > 0) {
            }
            TtsUninitialize(kit.instance);
            _exit(0);
        }
        close(keep[0]);
        close(up[1]);
        char c = 0;
        if (read(up[0], &c, 1) != 1 || c != 'y') {
            std::fprintf(stderr, "chain_bench: the kit cannot start\n");
            return 1;
        }
        std::printf("clients at once, the passage 2 times each: throughput in seconds of audio per second\n");
        std::vector<double> one, many;
        for (int i = 0; i < runs; ++i) {
            double audio = 0;
            const double ms1 = clientsAtOnce(1, 2, passage, &audio);
            if (ms1 > 0) one.push_back(audio / ms1 * 1000);
            const double msN = clientsAtOnce(clients, 2, passage, &audio);
            if (msN > 0) many.push_back(audio / msN * 1000);
            std::printf("  run %d: 1 client %.1f, %d clients %.1f\n", i + 1, one.empty() ? -1 : one.back(), clients,
                        many.empty() ? -1 : many.back());
        }
        auto range = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? std::string("-") : std::to_string(v[v.size() / 2]) + " (" + std::to_string(v.front()) +
                                                       "-" + std::to_string(v.back()) + ")";
        };
        std::printf("1 client: median %s\n%d clients: median %s\nratio of the medians: %.2f\n", range(one).c_str(),
                    clients, range(many).c_str(), one.empty() || many.empty() ? -1.0 : median(many) / median(one));
        close(keep[1]);
        waitpid(keeper, nullptr, 0);
        return 0;
    }

    const std::vector<std::pair<std::string, std::function<std::unique_ptr<Synth>()>>> synths = {
        {"kit", [] { return std::make_unique<Kit>(); }},
        {"flite", [] { return std::make_unique<Flite>(); }},
        {"espeak", [] { return std::make_unique<Espeak>(); }},
    };
    std::printf("chain benchmark: median of %d runs, cold start median of %d; first audio of the first sentence\n",
                runs, coldRuns);
    std::printf("%-34s %-15s %8s %9s %8s %10s %10s\n", "engine", "text", "audio s", "synth ms", "RTF", "warm ms",
                "cold ms");
    std::vector<Row> rows;
    for (const auto& [key, make] : synths) {
        if (!only.empty() && key != only) continue;
        Row firstRow{"", "first sentence", {}, -1, -1, ""}, passageRow{"", "passage", {}, -1, -1, ""};
        std::unique_ptr<Synth> s = make();
        firstRow.engine = passageRow.engine = s->name();
        if (key == "kit" && !kitReady) {
            firstRow.why = passageRow.why = why;
        } else {
            std::vector<double> cold;
            for (int i = 0; i < coldRuns; ++i) {
                if (key == "kit") waitForNoServer();
                const double ms = coldFirstAudio(make, first, &firstRow.why);
                if (ms < 0) break;
                cold.push_back(ms);
            }
            firstRow.coldMs = median(cold);
            if (firstRow.why.empty() && !s->start(&firstRow.why)) passageRow.why = firstRow.why;
            firstRow.engine = passageRow.engine = s->name();  // as it reports itself once started
            std::vector<double> warm;
            std::vector<Whole> w1, w2;
            for (int i = 0; i < runs && firstRow.why.empty() && passageRow.why.empty(); ++i) {
                double ms = 0;
                Whole a, b;
                if (!s->firstAudio(first, &ms, &firstRow.why) || !s->whole(first, &a, &firstRow.why) ||
                    !s->whole(passage, &b, &passageRow.why))
                    break;
                warm.push_back(ms);
                w1.push_back(a);
                w2.push_back(b);
            }
            firstRow.warmMs = median(warm);
            auto mid = [](std::vector<Whole> v) {
                std::sort(v.begin(), v.end(), [](const Whole& x, const Whole& y) { return x.synthMs < y.synthMs; });
                return v.empty() ? Whole{} : v[v.size() / 2];
            };
            firstRow.whole = mid(w1);
            passageRow.whole = mid(w2);
            if (!passageRow.why.empty() && firstRow.why.empty()) firstRow.why = passageRow.why;
        }
        printRow(passageRow);
        printRow(firstRow);
        rows.push_back(passageRow);
        rows.push_back(firstRow);
        if (key == "kit" && kitReady) {
            if (auto* kit = dynamic_cast<Kit*>(s.get()); kit && kit->instance) TtsUninitialize(kit->instance);
        }
    }
    // The targets: the kit's factor at most half of flite's on the same
    // text; first audio within 2 ms warm and 100 ms cold.
    auto rtf = [](const Row& r) { return r.why.empty() ? r.whole.synthMs / 1000 / r.whole.audioSec : -1; };
    // A kit that could not run what it names fails the run.
    const bool kitFailed = (only.empty() || only == "kit") && (rows.empty() || !rows[0].why.empty());
    if (rows.size() < 6) return kitFailed ? 1 : 0;
    std::printf("targets:\n");
    for (int t = 0; t < 2; ++t) {
        const Row& kit = rows[size_t(t)];
        const Row& fl = rows[size_t(2 + t)];
        if (rtf(kit) < 0 || rtf(fl) < 0) continue;
        std::printf("  RTF on the %s %.4f, flite's %.4f: %s (at most %.4f)\n", kit.text.c_str(), rtf(kit), rtf(fl),
                    rtf(kit) <= rtf(fl) / 2 ? "met" : "NOT met", rtf(fl) / 2);
    }
    if (rows[1].why.empty()) {
        std::printf("  first audio warm %.2f ms: %s (2 ms)\n", rows[1].warmMs, rows[1].warmMs <= 2 ? "met" : "NOT met");
        std::printf("  first audio cold %.1f ms: %s (100 ms)\n", rows[1].coldMs,
                    rows[1].coldMs >= 0 && rows[1].coldMs <= 100 ? "met" : "NOT met");
    }
    return kitFailed ? 1 : 0;
}
