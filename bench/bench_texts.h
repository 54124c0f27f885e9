#pragma once
// Texts of a given size for the benchmarks: random bytes, and prose with
// titles, paragraphs and sentences of about a dozen words.
#include <cstddef>
#include <cstdint>
#include <string>

namespace benchtext {

inline uint32_t next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

inline std::string randomBytes(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) c = static_cast<char>(next(x) >> 24);
    return s;
}

inline std::string prose(size_t n) {
    static const char* const kWords[] = {"the", "report", "was", "ready", "on", "Monday", "and", "Dr.", "Smith",
                                         "said", "it", "would", "come", "in", "March", "with", "three", "pages"};
    std::string s = "The ";
    uint32_t x = 88172645u;
    for (int w = 0; s.size() < n; ++w) {
        s += kWords[next(x) % (sizeof kWords / sizeof kWords[0])];
        s += (w % 12 == 11) ? (x % 5 == 0 ? "?\n\nThe " : ". The ") : " ";
    }
    s.resize(n);
    return s;
}

}  // namespace benchtext
