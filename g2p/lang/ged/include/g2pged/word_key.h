#pragma once
// The German word as the rule program sees it, from its letters in internal
// codes: the converter writes the sharp s (225) as "ss", after a single vowel
// letter as "hss" (the h marks the vowel long: "fuhss"); the program's first
// pass lowers the case of A..Z and of the capital umlauts and e acute. ""
// for a word with a letter the program does not read as a letter (other
// accents, signs). Header-only: the build-time tools use it too.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

inline std::string G2pGedWordKey(const std::string& key) {
    auto vowel = [](unsigned char c) {
        return std::string_view("aeiouAEIOU\x81\x84\x94\x8E\x99\x9A").find(char(c)) != std::string_view::npos;
    };
    std::string out;
    for (size_t k = 0; k < key.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(key[k]);
        if (c == 0xE1) {
            const bool single = k > 0 && vowel(static_cast<unsigned char>(key[k - 1])) &&
                                !(k > 1 && vowel(static_cast<unsigned char>(key[k - 2])));
            out += single ? "hss" : "ss";
        } else if (c >= 'A' && c <= 'Z') {
            out += char(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            out += char(c);
        } else {
            static const unsigned char kLetters[][2] = {
                {0x8E, 0x84}, {0x99, 0x94}, {0x9A, 0x81}, {0x90, 0x82},  // capitals
                {0x84, 0x84}, {0x94, 0x94}, {0x81, 0x81}, {0x82, 0x82},
            };
            const auto* hit = std::find_if(std::begin(kLetters), std::end(kLetters),
                                           [&](const unsigned char* l) { return l[0] == c; });
            if (hit == std::end(kLetters)) return "";
            out += char((*hit)[1]);
        }
    }
    return out;
}
