// Test modules that register themselves. The bad variant has a key that
// cannot be created in the middle of its table.
#include "common/selfreg.h"

namespace {

const RegValueEntry kFirst[] = {{"File", "<curfile>"}, {"Dir", "<CURDIR>ignored"}, {"Win", "<WinDir>/speech"}};
const RegValueEntry kSecond[] = {{"Plain", "as it stands"}};
const RegValueEntry kThird[] = {{"Late", "never written"}};

#ifdef REGMOD_BAD
constexpr plat::RegKey kSecondRoot = 0;  // no such root
#else
constexpr plat::RegKey kSecondRoot = plat::kRegLocalMachine;
#endif

const RegKeyEntry kTable[] = {
    {plat::kRegLocalMachine, "SOFTWARE\\Test\\" REGMOD_NAME "\\First", 3, kFirst},
    {kSecondRoot, "SOFTWARE\\Test\\" REGMOD_NAME "\\Second", 1, kSecond},
    {plat::kRegLocalMachine, "SOFTWARE\\Test\\" REGMOD_NAME "\\Third", 1, kThird},
};

}  // namespace

VC_SELFREG_EXPORTS(kTable, 3)
