// VCITIG10: the Italian grapheme-to-phoneme module on the shared frame.
#include <cstdio>
#include <sstream>

#include "g2p/italian.h"
#include "g2p/module_frame.h"

namespace {

G2pItalianData* gData = nullptr;

void load(const std::string& moduleDir) {
    gData = new G2pItalianData;
    if (!gData->load(moduleDir + "VCITIG10")) {
        // Without its rule modules the module hands units back as they came.
        std::istringstream lines(gData->report);
        for (std::string line; std::getline(lines, line);)
            if (line.find("lex") != 0) std::printf("VCITIG10: %s\n", line.c_str());
    }
    G2pItalianUse(gData);
    G2pSetProgram(&gData->program);
}

void unload() {
    G2pSetProgram(nullptr);
    G2pItalianUse(nullptr);
    delete gData;
    gData = nullptr;
}

const G2pLanguage kItalian = {
    "it", "ITA", "ITI", "Italian", "VCITIG10", 4, 0, 1, "4.0", &load, &unload, nullptr, nullptr, nullptr,
};

}  // namespace

const G2pLanguage& G2pModuleLanguage() { return kItalian; }
