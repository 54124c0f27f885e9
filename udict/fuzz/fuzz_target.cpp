// libFuzzer target: any bytes as a dictionary's text source, or (built with
// UDCT_FUZZ_COMPILED) as a compiled dictionary file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parse_inputs.h"

namespace {
const std::string& folder() {
    static const std::string dir = [] {
        // Under TMPDIR (best a tmpfs: saves flush what they replace).
        const char* tmp = getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/udfz-XXXXXX";
        if (!mkdtemp(name.data())) abort();
        return name;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef UDCT_FUZZ_COMPILED
    const std::string broke = UDctRunCompiledInput(folder(), data, size);
#else
    const std::string broke = UDctRunSourceInput(folder(), data, size);
#endif
    if (!broke.empty()) {
        fprintf(stderr, "%s\n", broke.c_str());
        abort();
    }
    return 0;
}
