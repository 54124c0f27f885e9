// The FRF entry: none yet.
#include "lexgen.h"

namespace vclexgen {

const LexLanguage kLexFRF = {nullptr, {}, {}, 0, 0};

}  // namespace vclexgen
