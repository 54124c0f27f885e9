// VCITIG10: the Italian grapheme-to-phoneme module on the shared frame.
#include "g2p/italian.h"
#include "g2p/module_frame.h"

namespace {

// Created by load and deleted by unload.
G2pItalianData* gData = nullptr;

// Builds the data before publishing it to the rule code and the program.
void load(const std::string& moduleDir) {
    gData = new G2pItalianData;
    gData->loadForModule(moduleDir);
    G2pItalianUse(gData);
    G2pSetProgram(&gData->program);
}

// Unpublishes the data before deleting it.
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
