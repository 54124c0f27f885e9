/*
 * Pulls the "```phonemizer-wrong" blocks out of README text as word, reading and reason lines,
 * then groups the readings under each lowered word. JudgedVerdict parses each listed H&T reading
 * with ReadingOfHtp and compares it to ours with SameReading. A word listed on several lines keeps
 * all its readings.
 */
#include "judged.h"

#include <sstream>
#include <utility>

namespace vcg2peval {
namespace {

// Lower case of ASCII and of Latin-1 letters written in UTF-8.
std::string LowerUtf8(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') out[i] = char(c + 32);
        // A 0xC3 lead byte followed by 0x80–0x9E is a Latin-1 capital, lowered by the same 32
        // step; 0x97 is the multiplication sign and is left alone.
        if (c == 0xC3 && i + 1 < out.size()) {
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = char(d + 32);
            // Skips the continuation byte so it is never taken as a lead byte.
            ++i;
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::string part;
    // The added tab flushes the last field: "a\tb\tc" gives three fields, and a trailing tab gives
    // an empty fourth.
    for (char ch : line + '\t') {
        if (ch != '\t') {
            part += ch;
        } else {
            out.push_back(part);
            part.clear();
        }
    }
    return out;
}

}  // namespace

JudgedBlock ParseJudgedBlock(const std::string& text) {
    JudgedBlock out;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inside) {
            // Only this exact line opens a block; any line starting with ``` closes it.
            inside = line == "```phonemizer-wrong";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            inside = false;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = Fields(line);
        // The reason may be empty, but there must be exactly three fields.
        if (f.size() != 3 || f[0].empty() || f[1].empty()) {
            out.bad.push_back(line);
            continue;
        }
        out.lines.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
    }
    return out;
}

Judged ReadJudged(const std::string& text) {
    JudgedBlock block = ParseJudgedBlock(text);
    Judged out;
    for (const JudgedLine& l : block.lines) out.readings[LowerUtf8(l.word)].push_back(l.reading);
    out.bad = std::move(block.bad);
    return out;
}

std::optional<bool> JudgedVerdict(const Language& lang, const Judged& judged, const std::string& word,
                                  const Reading& ours) {
    // An empty word is never looked up and gets no verdict.
    const auto hit = word.empty() ? judged.readings.end() : judged.readings.find(LowerUtf8(word));
    if (hit == judged.readings.end()) return std::nullopt;
    for (const std::string& r : hit->second)
        if (SameReading(lang, ours, ReadingOfHtp(lang, r))) return true;
    return false;
}

}  // namespace vcg2peval
