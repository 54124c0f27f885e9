#include "judged.h"

#include <sstream>

namespace vcg2peval {
namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::string part;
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
            inside = line == "```phonemizer-wrong";
            continue;
        }
        if (line.rfind("```", 0) == 0) {
            inside = false;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = Fields(line);
        if (f.size() != 3 || f[0].empty() || f[1].empty()) {
            out.bad.push_back(line);
            continue;
        }
        out.lines.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
    }
    return out;
}

}  // namespace vcg2peval
