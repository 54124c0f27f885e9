// VCGEDG10: the German grapheme-to-phoneme module on the shared frame.
#include "g2p/module_frame.h"
#include "g2pged/ged.h"

const G2pLanguage& G2pModuleLanguage() { return kG2pGedLanguage; }
