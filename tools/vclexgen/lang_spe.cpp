// The SPE entry: none yet.
#include "lexgen.h"

namespace vclexgen {

const LexLanguage kLexSPE = {nullptr, {}, {}, 0, 0};

}  // namespace vclexgen
