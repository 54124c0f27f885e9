// The language data the module's exports work with.
#include "sws_tpp.h"

extern const TppLanguage kTppModuleLanguage;
const TppLanguage kTppModuleLanguage = sws::SwsLanguage();
