// The DUB entry: none yet.
#include "lexgen.h"

namespace vclexgen {

const LexLanguage kLexDUB = {nullptr, {}, {}, 0, 0};

}  // namespace vclexgen
