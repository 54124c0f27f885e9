// vctreepack: packs a readable word list into its tree lexicon file.
#include "treepack.h"

int main(int argc, char** argv) {
    return vclexpack::packerMain(argc, argv, "vctreepack", ".vctl", "tree lexicon file", vctreepack::formatHelp(),
                                 &vctreepack::pack);
}
