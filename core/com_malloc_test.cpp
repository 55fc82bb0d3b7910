// VQComMalloc over the task allocator: the block is the caller's to free with
// CoTaskMemFree; a null address and a heap without room are answered, not crashed on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/vq_com.h"
#include "platform/win32/task_allocator.h"

// The heap-exhaustion row needs malloc to answer null rather than abort.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(VQComMallocTest, AnswersAsDocumented) {
  struct Case {
    uint32_t size;
    bool nullAddress;
    VQRESULT result;
    bool block;
  };
  const Case cases[] = {
      {0, false, S_OK, true},
      {1, false, S_OK, true},
      {4096, false, S_OK, true},
      {16, true, E_POINTER, false},
  };
  for (const Case& c : cases) {
    void* block = reinterpret_cast<void*>(0x1);
    VQRESULT r = VQComMalloc(c.size, c.nullAddress ? nullptr : &block);
    EXPECT_EQ(r, c.result) << c.size;
    if (c.nullAddress) {
      EXPECT_EQ(block, reinterpret_cast<void*>(0x1));
      continue;
    }
    ASSERT_EQ(block != nullptr, c.block);
    std::memset(block, 0xAB, c.size);  // the whole block is usable
    CoTaskMemFree(block);
  }
}

// The process's mapped address space in bytes (VmSize).
rlim_t addressSpaceInUse() {
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  unsigned long long kib = 0;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
  }
  if (status) std::fclose(status);
  return static_cast<rlim_t>(kib) * 1024;
}

// With no address space left, the largest request fails: E_OUTOFMEMORY and null.
TEST(VQComMallocTest, HeapWithoutRoomAnswersOutOfMemory) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the small mappings the runtime still makes, never for 4 GiB more.
    rlimit limit{0, 0};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = addressSpaceInUse() + (256u << 20);
    setrlimit(RLIMIT_AS, &limit);
    void* block = reinterpret_cast<void*>(0x1);
    VQRESULT r = VQComMalloc(0xFFFFFFFFu, &block);
    _exit(r == E_OUTOFMEMORY && block == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
