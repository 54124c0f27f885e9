// Free memory given back on the releasing thread: a wait returns once the
// releases asked for before it have run, from any number of threads, and
// memory freed inside the heap is then back with the system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "server/memory_release.h"

namespace {

long residentPages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident;
}

TEST(MemoryRelease, EveryWaitReturnsOnceTheReleasesAskedBeforeItHaveRun) {
    AwaitMemoryRelease();  // none asked
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ReleaseFreeMemorySoon();
                AwaitMemoryRelease();
            }
        });
    for (std::thread& t : threads) t.join();
}

TEST(MemoryRelease, MemoryFreedInsideTheHeapIsBackOnceTheWaitReturns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
    // 32 MiB in blocks the heap serves, all freed but the last, which
    // keeps the heap's top from shrinking on its own.
    constexpr size_t kBlock = 4096, kBlocks = 8192;
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = std::malloc(kBlock);
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, kBlock);
    }
    const long full = residentPages();
    for (size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
    ReleaseFreeMemorySoon();
    AwaitMemoryRelease();
    const long after = residentPages();
    std::free(blocks.back());
    const long page = sysconf(_SC_PAGESIZE);
    EXPECT_LT(after, full - long(kBlock * kBlocks / 2) / page) << "pages: " << full << " before, " << after << " after";
}

}  // namespace
