// VCSWSG10: the Swedish grapheme-to-phoneme module on the shared frame.
#include "g2p/module_frame.h"
#include "g2psws/sws.h"

const G2pLanguage& G2pModuleLanguage() { return kG2pSwsLanguage; }
