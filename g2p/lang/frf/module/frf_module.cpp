// VCFRFG10: the French grapheme-to-phoneme module on the shared frame.
#include "g2p/module_frame.h"
#include "g2pfrf/frf.h"

const G2pLanguage& G2pModuleLanguage() { return kG2pFrfLanguage; }
