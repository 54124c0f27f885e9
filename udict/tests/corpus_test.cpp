// Inputs the fuzz targets found worth keeping (tests/corpus), each run
// through the text-source compiler and the compiled-file loader. The files
// are written with escapes so that they stay readable: "\xHH" is a byte,
// "\n", "\r", "\t" and "\\" as in C; a real line end in the file is only
// there for reading and stands for nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "parse_inputs.h"
#include "udct_test_base.h"

namespace {

using UDctCorpusTest = UDctTest;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes a corpus file stands for; false for an escape it does not know.
bool unescape(const std::string& text, std::string* out) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') continue;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case '\\': *out += '\\'; break;
            case 'x': {
                if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) return false;
                *out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

TEST_F(UDctCorpusTest, EveryInputThroughBothReaders) {
    const std::filesystem::path folder = std::filesystem::path(VC_SOURCE_DIR) / "udict" / "tests" / "corpus";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string bytes;
        ASSERT_TRUE(unescape(vctest::readFile(file.string()), &bytes));
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(UDctRunSourceInput(env_.dir(), data, bytes.size()), "");
        EXPECT_EQ(UDctRunCompiledInput(env_.dir(), data, bytes.size()), "");
    }
}

}  // namespace
