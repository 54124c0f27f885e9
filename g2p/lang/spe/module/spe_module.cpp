// VCSPEG10: the Spanish grapheme-to-phoneme module on the shared frame.
#include "g2p/module_frame.h"
#include "g2pspe/spe.h"

const G2pLanguage& G2pModuleLanguage() { return kG2pSpeLanguage; }
