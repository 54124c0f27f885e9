/*
 * Loads a language's rule program, and optionally its lexicons, into language data, makes the
 * process-wide transcription procedures use that data, and starts a transcription instance on it.
 * The constructor picks the data type and lexicon hook by language code, loads modules A and B
 * (plus one tree or template lexicon when asked), and only when both modules are present installs
 * the program, records its Impl in gCurrent and starts the instance. transcribe reinstalls this
 * object's program and lexicons whenever gCurrent names another object, wraps the text in a unit
 * under a TTS header and strips the header from the answer. The destructor releases the instance
 * before unhooking the program and lexicons.
 */
#include "rules_only.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "g2p/instance.h"
#include "g2p/italian.h"
#include "g2pdub/dub.h"
#include "g2pfrf/frf.h"
#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2pspe/spe.h"
#include "g2psws/sws.h"
#include "lce/cp437.h"

namespace vcg2peval {
namespace {

// An unreadable or absent file gives an empty vector, which the callers take as missing.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Allocation callback handed to the instance; its second argument is not used.
void* allocate(uint32_t size, void*) { return std::malloc(size); }

}  // namespace

// The instance whose program and lexicons the process's procedures use.
static const void* gCurrent = nullptr;

struct RulesOnly::Impl {
    std::unique_ptr<G2pLanguageData> data;
    G2pLanguage language{};
    std::unique_ptr<CG2pInstance> instance;
    // Italian installs its data through G2pItalianUse, so useLexicons stays null for it.
    bool italian = false;
    // Where the language's lexicon procedures look: the loaded data, which
    // holds no lexicon here.
    void (*useLexicons)(const G2pLanguageData*) = nullptr;
    // True only when both modules loaded and the instance reported ready; transcribe refuses
    // everything otherwise.
    bool ok = false;
    // Collects missing files, the data's own load messages and a failed instance start, in that
    // order.
    std::string report;
};

RulesOnly::RulesOnly(const std::string& code, const std::string& dataDir, bool withLexicons, int tree)
    : impl_(new Impl) {
    Impl& m = *impl_;
    m.italian = code == "ITI";
    if (m.italian) {
        m.data.reset(new G2pItalianData);
        // No shared descriptor constant is used for Italian, so its descriptor is built here field
        // by field.
        m.language = {"it", "ITA", "ITI", "Italian", "VCITIG10", 4, 0, 1, "4.0", nullptr, nullptr, nullptr};
    } else if (code == "SWS") {
        m.data.reset(new G2pSwsData);
        m.language = kG2pSwsLanguage;
        m.useLexicons = &G2pSwsUseLexicons;
    } else if (code == "FRF") {
        m.data.reset(new G2pLanguageData(kG2pFrfSpec));
        m.language = kG2pFrfLanguage;
        m.useLexicons = [](const G2pLanguageData* d) { gG2pFrfLexData = d; };
    } else if (code == "GED") {
        m.data.reset(new G2pLanguageData(kG2pGedSpec));
        m.language = kG2pGedLanguage;
        m.useLexicons = [](const G2pLanguageData* d) { gG2pGedLexData = d; };
    } else if (code == "SPE") {
        m.data.reset(new G2pSpeData);
        m.language = kG2pSpeLanguage;
        m.useLexicons = &G2pSpeUseLexicons;
    } else if (code == "DUB") {
        m.data.reset(new G2pLanguageData(kG2pDubSpec));
        m.language = kG2pDubLanguage;
        m.useLexicons = [](const G2pLanguageData* d) { gG2pDubLexData = d; };
    } else {
        m.report = "no rule program for the language " + code + "\n";
        return;
    }
    // Appends '/' when missing, so "bin/VCFRFG10" becomes "bin/VCFRFG10/"; an empty dataDir stays
    // empty and file names are then taken as they are.
    const std::string dir = dataDir.empty() || dataDir.back() == '/' ? dataDir : dataDir + "/";
    if (withLexicons) {
        m.data->load(dir);
    } else {
        // Reads module A, then module B; a missing one is reported and the loop goes on, so the
        // report names both when both are absent.
        for (bool a : {true, false}) {
            const std::string name = a ? kG2pModuleAFile : kG2pModuleBFile;
            const std::vector<uint8_t> bytes = readFile(dir + name);
            if (bytes.empty()) m.report += dir + name + ": missing\n";
            else m.data->loadModule(a, bytes.data(), bytes.size());
        }
        // The tree file is preferred; the template is read only when the tree file gave no bytes,
        // and when both are missing only the tree file's name is reported.
        if (tree > 0) {
            // A tree lexicon, or else a template lexicon of that number.
            const std::string name = G2pTreeLexiconFileName(tree), other = G2pLexiconFileName(tree);
            const std::vector<uint8_t> bytes = readFile(dir + name);
            const std::vector<uint8_t> template_ = bytes.empty() ? readFile(dir + other) : std::vector<uint8_t>{};
            if (!bytes.empty()) m.data->loadTree(tree, bytes.data(), bytes.size());
            else if (!template_.empty()) m.data->loadLexicon(tree, template_.data(), template_.size());
            else m.report += dir + name + ": missing\n";
        }
        m.data->finish();
    }
    m.report += m.data->report;
    // Without both modules nothing is installed and ok stays false; the destructor tests the same
    // condition before unhooking.
    if (!m.data->haveA || !m.data->haveB) return;
    // The data is already loaded above, so the descriptor's load and unload hooks are cleared.
    m.language.load = nullptr;
    m.language.unload = nullptr;
    if (m.italian) G2pItalianUse(static_cast<G2pItalianData*>(m.data.get()));
    else m.useLexicons(m.data.get());
    G2pSetProgram(&m.data->program);
    gCurrent = &m;
    // Created only after the lexicons and program are installed, since both are in place when it
    // starts.
    m.instance.reset(new CG2pInstance(m.language, 0, 3, 3, "T=\"Pm(H&T+)\"", &allocate, nullptr));
    m.ok = m.instance->ready();
    if (!m.ok) m.report += "the transcription instance did not start\n";
}

RulesOnly::~RulesOnly() {
    Impl& m = *impl_;
    // The instance goes first, while the program and lexicons it reads are still installed.
    m.instance.reset();
    if (m.data && m.data->haveA && m.data->haveB) {
        G2pSetProgram(nullptr);
        if (m.italian) G2pItalianUse(nullptr);
        else m.useLexicons(nullptr);
        gCurrent = nullptr;
    }
}

bool RulesOnly::ready() const { return impl_->ok; }
const std::string& RulesOnly::report() const { return impl_->report; }

bool RulesOnly::transcribe(const std::string& text, std::string* out, int* code) {
    out->clear();
    if (!impl_->ok) return false;
    // The program and lexicons the procedures use are the process's: another
    // instance may have set its own since (the generator reads words with and
    // without a split lexicon).
    if (gCurrent != impl_.get()) {
        Impl& m = *impl_;
        if (m.italian) G2pItalianUse(static_cast<G2pItalianData*>(m.data.get()));
        else m.useLexicons(m.data.get());
        G2pSetProgram(&m.data->program);
        gCurrent = impl_.get();
    }
    std::string letters = text;
    if (impl_->language.ansiText) {
        // Such a module takes Windows-1252 letters and reads them itself.
        std::string ansi(text.size() + 1, '\0');
        lce::Cp437ToAnsiStr(text.c_str(), ansi.data());
        letters = ansi.substr(0, text.size());
    }
    // The letters sit between two \x05 marks inside a unit whose header asks for the TTS track.
    const std::string unit = "([T=\"Pm(TTS)\"](\x05" + letters + "\x05))";
    char* answer = nullptr;
    int32_t length = 0;
    const int32_t rc = impl_->instance->getTranscription(unit.c_str(), &answer, &length);
    // The result code is handed back even when the call fails, so callers can tell a refusal from
    // an answer.
    if (code) *code = rc;
    if (rc != 0 || !answer) return false;
    const std::string whole(answer, size_t(length));
    std::free(answer);
    // "([header]TEXT)": the header ends at the first ']'.
    const size_t open = whole.find(']');
    if (whole.size() < 3 || open == std::string::npos || whole.back() != ')') return false;
    *out = whole.substr(open + 1, whole.size() - open - 2);
    return true;
}

}  // namespace vcg2peval
