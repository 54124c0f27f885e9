// vcvoice: writes the voice data files of a voice font.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "voicebuild/voice_write.h"
#include "voicebuild/wl147_encode.h"
#include "voicebuild/voice_builder.h"
#include "voicefont/file_bytes.h"

namespace {

// Printed to stdout for -h or --help and to stderr on any misuse.
const char kUsage[] =
    "usage: vcvoice ini pack SOURCE OUT   scrambles a readable voice configuration text\n"
    "       vcvoice ini dump FILE         prints a voice configuration file as text\n"
    "       vcvoice build VOICEDIR OUTDIR [--corpus FILE] [--scrambled | --coding TYPE]\n"
    "                                     builds a voice from its sources (voicefont/data/enu):\n"
    "                                     OUTDIR/ini/<config> and OUTDIR/<voice>/; TYPE is\n"
    "                                     LINEAR_PCM_16BIT, HT_CODER (coded speech) or\n"
    "                                     ENCRYPTED_LINEAR_PCM_16BIT (the same as --scrambled)\n"
    "       vcvoice pairs VOICEDIR [FILE...]  prints the phone pairs of synthesis strings (one a\n"
    "                                     line, standard input without FILE) as pairs.txt lines\n"
    "       vcvoice codebook OUT SPEECHFILE...  trains the speech codec's line-spectral codebook on\n"
    "                                     plain speech files and writes it as C++ source\n"
    "       vcvoice voice build MANIFEST DATADIR INIDIR INIFILE"
    "                                     builds a voice's database files and configuration\n"
    "\n"
    "Manifest lines (';' starts a comment line):\n"
    "  rate HZ                            sample rate (11025)\n"
    "  voice WORD                         voice description\n"
    "  vq FILE DIR                        VQ table file and its directory (test_v_11.tab vq)\n"
    "  table SLOT ROWS COLUMNS            a VQ table (values SLOT + i/8)\n"
    "  dummy S                            the dummy phoneme\n"
    "  borders SYMBOLS                    chunk-border symbols\n"
    "  optional TONES | optional DIFFERENTIATOR CHARS\n"
    "  phone S VOICING KIND SU PX CLASS tone HZ|noise|silence\n"
    "  database CODING [SENTENCE]         starts a FLAB database\n"
    "  pl CODING                          starts the PL database (one record per utterance)\n"
    "  utt S:MS[:FI] ...                  an utterance of the database above; F, I: syllable\n"
    "                                     final, initial\n";

// Exit status 2 marks a usage error, while failures during a command return 1.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Reads the whole file in binary mode into text; if the file cannot be opened, it reports the path
// and returns false.
bool readText(const std::string& path, std::stringstream* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vcvoice: cannot read %s\n", path.c_str());
        return false;
    }
    *text << in.rdbuf();
    return true;
}

// The output file is opened, and truncated, only after the source packs without error. The stream
// is checked after close, so a failed write or close returns 1.
int pack(const std::string& source, const std::string& output) {
    std::stringstream text;
    if (!readText(source, &text)) return 1;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vcvoice::PackVoiceIni(text.str(), &bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vcvoice: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int dump(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string text;
    // A file that cannot be read and one that does not parse give the same message.
    if (!voicefont::ReadFileBytes(file, &bytes) || !vcvoice::DumpVoiceIni(bytes, &text)) {
        std::fprintf(stderr, "vcvoice: cannot read %s as a voice configuration file\n", file.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing before returning turns a failed write to stdout into exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int build(const std::string& manifest, const std::string& dataDir, const std::string& iniDir,
          const std::string& iniName) {
    std::stringstream text;
    if (!readText(manifest, &text)) return 1;
    vcvoice::VoiceBuild voice;
    std::string error;
    // WriteVoice runs only if BuildVoice succeeded; both report through error, which is printed
    // after the manifest path.
    if (!vcvoice::BuildVoice(text.str(), &voice, &error) || !vcvoice::WriteVoice(voice, dataDir, iniDir, iniName, &error)) {
        std::fprintf(stderr, "%s: %s\n", manifest.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// The samples of a plain (coding type 0) speech file, all entries in a row.
bool readPlainSpeech(const std::string& path, std::vector<int16_t>* samples) {
    // The layout read here is: entry count at byte 0, sample count at byte 4, a 12-byte header, 4
    // bytes per entry, then the 16-bit little-endian samples. Example: 2 entries and 100 samples
    // put the samples at byte 20 and need 200 bytes from there.
    std::vector<uint8_t> b;
    if (!voicefont::ReadFileBytes(path, &b) || b.size() < 12) return false;
    // The top byte is widened to uint32_t before shifting, so a byte of 128 or more does not shift
    // into int's sign bit.
    auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    const uint64_t entries = u32(0), total = u32(4);
    const uint64_t area = 12 + 4 * entries;
    // Sizes are held in 64 bits, and the sample check divides rather than multiplies, so a huge
    // count in the header cannot overflow the test.
    if (area > b.size() || (b.size() - area) / 2 < total) return false;
    for (uint64_t i = 0; i < total; ++i)
        samples->push_back(int16_t(uint16_t(b[size_t(area + 2 * i)] | b[size_t(area + 2 * i + 1)] << 8)));
    return true;
}

int codebook(int argc, char** argv) {
    std::vector<vcvoice::LsfVector> vectors;
    // argv[2] is the output path, and the speech files start at argv[3].
    for (int i = 3; i < argc; ++i) {
        std::vector<int16_t> samples;
        if (!readPlainSpeech(argv[i], &samples)) {
            std::fprintf(stderr, "vcvoice: %s is not a plain speech file\n", argv[i]);
            return 1;
        }
        const auto v = vcvoice::Wl147AnalyseFrames(samples, 100.0);
        vectors.insert(vectors.end(), v.begin(), v.end());
    }
    // Training needs at least 256 frames across all files together, and the output is written only
    // after that check passes.
    if (vectors.size() < 256) {
        std::fprintf(stderr, "vcvoice: too little speech to train on (%zu frames)\n", vectors.size());
        return 1;
    }
    const std::string source = vcvoice::Wl147CodebookSource(vcvoice::Wl147TrainCodebook(vectors), vectors.size());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vcvoice: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu frames trained on\n", vectors.size());
    return 0;
}

int buildSources(int argc, char** argv) {
    voicebuild::BuildOptions options;
    // Options start after VOICEDIR and OUTDIR. An unknown option, a missing value or an unknown
    // coding name returns the usage, and a later coding option replaces an earlier one.
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpus" && i + 1 < argc) options.corpus = argv[++i];
        else if (a == "--scrambled") options.coding = kCodingScrambledPcm;
        else if (a == "--coding" && i + 1 < argc && CodingTypeFromName(argv[i + 1]) != kCodingInvalid)
            options.coding = CodingTypeFromName(argv[++i]);
        else return usage();
    }
    // The time measured covers BuildVoiceData only.
    const auto start = std::chrono::steady_clock::now();
    voicebuild::BuildReport report;
    std::string error;
    if (!voicebuild::BuildVoiceData(argv[2], argv[3], options, &report, &error)) {
        std::fprintf(stderr, "vcvoice: %s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu utterances, %.2f minutes of speech\n", report.utterances, report.minutes);
    std::printf("phone pairs covered: %.1f%% (%zu missing)\n", report.coverage, report.pairsMissing);
    // This line is printed only when the report gives a non-negative agreement.
    if (report.wordAgreement >= 0)
        std::printf("words transcribed as recorded: %.1f%% (the others are in the voice's report.txt)\n",
                    report.wordAgreement);
    std::printf("built in %.1f s\n", seconds);
    return 0;
}

int pairs(int argc, char** argv) {
    voicebuild::VoiceSources v;
    std::string error;
    if (!voicebuild::ReadVoiceSources(argv[2], "", &v, &error)) {
        std::fprintf(stderr, "vcvoice: %s\n", error.c_str());
        return 1;
    }
    // Counts of each phone pair over all inputs, printed in the map's order at the end.
    std::map<std::pair<uint8_t, uint8_t>, size_t> found;
    auto read = [&](std::istream& in, const std::string& name) {
        std::string line;
        // Blank lines are skipped; the first line that fails stops the whole run and is reported
        // with its file and line number.
        for (size_t n = 1; std::getline(in, line); ++n)
            if (!line.empty() && !voicebuild::SynthesisPairs(v, line, &found, &error)) {
                std::fprintf(stderr, "vcvoice: %s:%zu: %s\n", name.c_str(), n, error.c_str());
                return false;
            }
        return true;
    };
    // Standard input is read only when no files are named.
    if (argc == 3 && !read(std::cin, "-")) return 1;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vcvoice: cannot read %s\n", argv[i]);
            return 1;
        }
        if (!read(in, argv[i])) return 1;
    }
    for (const auto& [p, n] : found) std::printf("pair %s %zu\n", voicebuild::PairName(v, p).c_str(), n);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Commands are matched by name and by exact or minimum argument counts; anything unmatched
    // falls through to the ini commands and then to the usage.
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "build") return buildSources(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "pairs") return pairs(argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "codebook") return codebook(argc, argv);
    if (argc == 7 && std::string(argv[1]) == "voice" && std::string(argv[2]) == "build")
        return build(argv[3], argv[4], argv[5], argv[6]);
    if (argc < 3 || std::string(argv[1]) != "ini") return usage();
    const std::string verb = argv[2];
    if (verb == "pack" && argc == 5) return pack(argv[3], argv[4]);
    if (verb == "dump" && argc == 4) return dump(argv[3]);
    return usage();
}
