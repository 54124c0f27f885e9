// The GED entry: none yet.
#include "lexgen.h"

namespace vclexgen {

const LexLanguage kLexGED = {nullptr, {}, {}, 0, 0};

}  // namespace vclexgen
