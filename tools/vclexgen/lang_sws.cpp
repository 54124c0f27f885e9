// The SWS entry: none yet.
#include "lexgen.h"

namespace vclexgen {

const LexLanguage kLexSWS = {nullptr, {}, {}, 0, 0};

}  // namespace vclexgen
