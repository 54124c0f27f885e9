#pragma once
// Tree lexicon packer: turns a readable list of keys and fields into the tree
// lexicon file that the tree lookups load (see g2p/tree_lexicon.h).
#include <cstdint>
#include <string>
#include <vector>

#include "lexpack.h"

namespace vctreepack {

using Result = vclexpack::Result;

Result pack(const std::string& text);

const char* formatHelp();

}  // namespace vctreepack
