// vclexpack: packs a readable lexicon list into its lexicon file.
#include "lexpack.h"

int main(int argc, char** argv) {
    return vclexpack::packerMain(argc, argv, "vclexpack", ".vclx", "lexicon file", vclexpack::formatHelp(),
                                 &vclexpack::pack);
}
