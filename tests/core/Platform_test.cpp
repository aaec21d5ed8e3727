#include <windows.h>

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The test programs run as processes of the build's kind: a 32-bit build as
// a 32-bit process on 64-bit Windows (WoW64), as users run the product, with
// the 4 GiB of address space its large-address-aware header asks for (the
// 256 MiB bodies near the memory caps need it unfragmented). A loader of the
// wrong kind that ran nothing, or a 64-bit run of a 32-bit suite, fails here;
// scripts/run-tests.sh runs this test first and shows its line.
TEST(Platform, TheProcessIsOfTheBuildsKind)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
    const unsigned bits = sizeof(void*) * 8;
    std::printf("process: %u-bit%s, %llu MiB of address space\n", bits, wow64 ? " on 64-bit Windows (WoW64)" : "",
                memory.ullTotalVirtual >> 20);
#if defined(_WIN64)
    EXPECT_EQ(bits, 64u);
    EXPECT_FALSE(wow64);
#else
    EXPECT_EQ(bits, 32u);
    EXPECT_TRUE(wow64) << "the 32-bit product runs on 64-bit Windows";
    EXPECT_GT(memory.ullTotalVirtual, 3ull << 30) << "large-address-aware: 4 GiB under WoW64, not 2";
    // More than 2 GiB can be reserved in blocks of 256 MiB, the size of the
    // largest body the program unpacks (8 such blocks never fit in 2 GiB).
    std::vector<void*> blocks;
    while (void* block = ::VirtualAlloc(nullptr, size_t{256} << 20, MEM_RESERVE, PAGE_NOACCESS))
        blocks.push_back(block);
    for (void* block : blocks) ::VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_GT(blocks.size() * 256, 2048u) << "MiB reserved in blocks of 256 MiB";
#endif
}

}  // namespace
