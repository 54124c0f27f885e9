// VCDUBG10: the Belgian Dutch grapheme-to-phoneme module on the shared frame.
#include "g2p/module_frame.h"
#include "g2pdub/dub.h"

const G2pLanguage& G2pModuleLanguage() { return kG2pDubLanguage; }
