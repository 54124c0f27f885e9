// vcspeak -v MODULE (-p PHONEMES | -s STRING | TEXT) -o OUT.wav
//   -p  a phoneme column in the engine's code, through the module's exports
//   -s  a synthesis string, straight to a synthesis session on the voice's data
//   TEXT  a text, through the language's engine as vctext runs it
// The module is a voice-font module (VCENU1F1.so); its voice's data folder
// comes from the registry, as the module finds it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "vctext.h"
#include "vfmodule/vf_module.h"
#include "voicefont/segment_db.h"
#include "voicefont/vf_session.h"
#include "wav_file.h"

namespace {

int usage() {
    fprintf(stderr,
            "usage: vcspeak -v MODULE (-p PHONEMES | -s STRING | TEXT) -o OUT.wav\n"
            "  -v MODULE    the voice-font module (such as build/bin/VCENU1F1.so)\n"
            "  -p PHONEMES  a phoneme column in the engine's code (\"#h$-'lo#\"), through the exports\n"
            "  -s STRING    a synthesis string (\"#h$-\\\"lo#<\"), straight to a synthesis session\n"
            "  TEXT         a text, through the language's engine (as vctext)\n"
            "  -o OUT.wav   where the speech goes (16-bit mono, 11025 Hz)\n");
    return 2;
}

// The voice of a module file name such as ".../VCENU1F1.so".
const VfLanguage* languageOf(const std::string& module) {
    // Takes the base name after the last slash and looks up its three characters at offsets 2 to 4
    // as a language code; for "build/bin/VCENU1F1.so" the base is "VCENU1F1.so" and the code is
    // "ENU". A base shorter than five characters gives no language.
    const size_t slash = module.rfind('/');
    const std::string base = module.substr(slash == std::string::npos ? 0 : slash + 1);
    return base.size() >= 5 ? VfFindLanguage(base.substr(2, 3).c_str()) : nullptr;
}

// Fn is deduced from the pointer passed in, so each export is cast to the function type of the
// variable it fills, and a missing one is reported by name.
template <class Fn>
bool bind(plat::ModuleHandle m, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(plat::moduleSymbol(m, name));
    if (!*out) fprintf(stderr, "vcspeak: the module has no %s\n", name);
    return *out != nullptr;
}

int speakPhonemes(const std::string& module, const std::string& phonemes, vctext::WavFile* wav) {
    // The columns below are kMrkColumnSize bytes and zero-filled, so this limit keeps at least two
    // zero bytes after the phonemes in every column.
    if (phonemes.empty() || phonemes.size() > size_t(lce::kMrkColumnSize) - 2) {
        fprintf(stderr, "vcspeak: the phonemes must hold 1 to %d positions\n", lce::kMrkColumnSize - 2);
        return 1;
    }
    // Modules load by absolute path only: the one named here, found from the
    // working folder.
    char full[PATH_MAX];
    if (!realpath(module.c_str(), full)) {
        fprintf(stderr, "vcspeak: cannot find %s: %s\n", module.c_str(), strerror(errno));
        return 1;
    }
    plat::ModuleHandle m = plat::moduleLoad(full);
    if (!m) {
        fprintf(stderr, "vcspeak: cannot load %s: %s\n", module.c_str(), plat::moduleError().c_str());
        return 1;
    }
    VfOpenFn open;
    VfCloseFn close;
    VfP2TicFn p2tic;
    VfGenPcmFn gen;
    // Stays 1 on every failure path and becomes 0 only when generation ends with a call that
    // writes no samples.
    int rc = 1;
    // The && chain stops at the first missing export, so only that one is reported, and no handle
    // is opened.
    if (bind(m, "vfOpen", &open) && bind(m, "vfClose", &close) && bind(m, "vfP2Tic", &p2tic) &&
        bind(m, "vfGenPcm", &gen)) {
        const int32_t h = open();
        if (h <= 0) {
            fprintf(stderr, "vcspeak: vfOpen failed (%d): is the voice registered?\n", h);
        } else {
            // Six zeroed columns: column 0 stays all zero, columns 1 and 2 both hold the phonemes,
            // 3 and 4 a '~' and 5 a blank at each phoneme position, and every byte past the
            // phonemes stays zero.
            std::vector<std::vector<char>> cols(6, std::vector<char>(size_t(lce::kMrkColumnSize), 0));
            std::memcpy(cols[1].data(), phonemes.data(), phonemes.size());
            std::memcpy(cols[2].data(), phonemes.data(), phonemes.size());
            for (size_t i = 0; i < phonemes.size(); ++i) {
                cols[3][i] = '~';
                cols[4][i] = '~';
                cols[5][i] = ' ';
            }
            lce::VfPhonInput in{1, int32_t(phonemes.size()), cols[0].data(), cols[1].data(), cols[2].data(),
                                cols[3].data(), cols[4].data(), cols[5].data(), nullptr};
            lce::TtsMrkList list;
            lce::TtsMrkListInit(&list);
            // vfGenPcm is only called once vfP2Tic has returned 0; on failure the list is still
            // freed and the handle closed below.
            if (int32_t r = p2tic(h, &in, &list); r != 0) {
                fprintf(stderr, "vcspeak: vfP2Tic failed (%d)\n", r);
            } else {
                std::vector<int16_t> pcm(4096);
                // Pulls up to 4096 samples per call until a call writes none; a nonzero return
                // stops the loop with rc still 1, keeping the samples already added.
                for (;;) {
                    int32_t written = 0;
                    if (int32_t r = gen(h, pcm.data(), int32_t(pcm.size()), &written); r != 0) {
                        fprintf(stderr, "vcspeak: vfGenPcm failed (%d)\n", r);
                        break;
                    }
                    if (written <= 0) {
                        rc = 0;
                        break;
                    }
                    wav->add(pcm.data(), size_t(written));
                }
            }
            // Runs after success and failure alike once vfOpen gave a handle; the module is freed
            // only after close, and on every path.
            lce::TtsMrkListFreeBlocks(&list);
            close(h);
        }
    }
    plat::moduleFree(m);
    return rc;
}

// The voice's data folder as its registration gives it.
std::string dataFolder(const VfLanguage& lang) {
    plat::RegKey k = 0;
    std::string dir;
    // A missing key gives an empty folder, which speakString reports as an unregistered voice.
    if (plat::regOpenKey(plat::kRegLocalMachine, std::string("SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Data\\") + lang.code,
                         &k) != plat::kRegOk)
        return dir;
    plat::regGetString(k, lang.voice, &dir);
    plat::regCloseKey(k);
    // The slash lets callers append names directly, as speakString does with "ini/".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

int speakString(const VfLanguage& lang, const std::string& synthesis, vctext::WavFile* wav) {
    const std::string dir = dataFolder(lang);
    if (dir.empty()) {
        fprintf(stderr, "vcspeak: the voice %s is not registered\n", lang.voice);
        return 1;
    }
    // The deleter closes the data on every return below; session is declared after db, so it is
    // destroyed first, before the context it was created on.
    std::unique_ptr<DbMRecord, void (*)(DbMRecord*)> db(
        DbMOpen((dir + "ini/").c_str(), 1, dir.c_str(), lang.iniFile, lang.tabFile), DbMClose);
    if (!db) {
        fprintf(stderr, "vcspeak: the voice data in %s does not open\n", dir.c_str());
        return 1;
    }
    std::unique_ptr<CVfSession, void (*)(CVfSession*)> session(
        VfSessionCreate(db->context, lang.secondBuild ? kSecondBuild : kFirstBuild), VfSessionFree);
    if (!session || VfSessionSetInput(session.get(), synthesis) != 1) {
        fprintf(stderr, "vcspeak: the session takes no such string\n");
        return 1;
    }
    lce::TtsMrkList list;
    lce::TtsMrkListInit(&list);
    std::vector<int16_t> pcm(4096);
    // Capped at a million rounds. The size passed and the count returned are in bytes: 4096
    // samples go in as 8192, and written 8192 adds 4096 samples. Samples from a call that returns
    // an error are still kept.
    for (int32_t round = 0; round < 1000000; ++round) {
        int32_t written = 0;
        const int32_t r = VfSessionGenerate(session.get(), pcm.data(), int32_t(pcm.size() * 2), &written, &list);
        if (written > 0) wav->add(pcm.data(), size_t(written / 2));
        if (r < 0 || written <= 0) break;
    }
    lce::TtsMrkListFreeBlocks(&list);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module, phonemes, synthesis, text, out;
    bool havePhonemes = false, haveString = false, haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option is only taken with a following argument; "-v" as the last argument falls
        // through to the usage branch.
        if ((a == "-v" || a == "-p" || a == "-s" || a == "-o") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "-v") module = v;
            else if (a == "-p") phonemes = v, havePhonemes = true;
            else if (a == "-s") synthesis = v, haveString = true;
            else out = v;
        } else if (!a.empty() && a[0] != '-') {
            // Bare words are joined with single blanks into one text; an empty argument or any
            // other dash word ends in usage.
            text += (haveText ? " " : "") + a;
            haveText = true;
        } else {
            return usage();
        }
    }
    // Exactly one of the phonemes, the string or the text must be given, along with a module and
    // an output path.
    if (module.empty() || out.empty() || int(havePhonemes) + int(haveString) + int(haveText) != 1) return usage();
    // The language is checked for every mode, -p included, so a module name without a known code
    // is refused before anything loads.
    const VfLanguage* lang = languageOf(module);
    if (!lang) {
        fprintf(stderr, "vcspeak: %s is not a voice-font module of the kit\n", module.c_str());
        return 1;
    }
    // The WAV file is opened before any synthesis, so an unwritable path fails without loading the
    // voice.
    vctext::WavFile wav;
    if (!wav.open(out)) {
        fprintf(stderr, "vcspeak: cannot write %s\n", out.c_str());
        return 1;
    }
    int rc = 0;
    if (havePhonemes) {
        rc = speakPhonemes(module, phonemes, &wav);
    } else if (haveString) {
        rc = speakString(*lang, synthesis, &wav);
    } else {
        vctext::Options options;
        options.language = lang->code;
        options.utf8 = true;
        // The unit lines the engine prints are dropped and its diagnostics go to stderr; only the
        // speech reaches the WAV file.
        vctext::Output output{[](const std::string&) {}, [](const std::string& s) { fputs(s.c_str(), stderr); }};
        output.pcm = [&wav](const int16_t* s, size_t n) { wav.add(s, n); };
        rc = vctext::Run(options, text, output);
    }
    // A failed close makes the run fail even when synthesis succeeded.
    if (!wav.close()) {
        fprintf(stderr, "vcspeak: cannot write %s\n", out.c_str());
        rc = 1;
    }
    return rc;
}
