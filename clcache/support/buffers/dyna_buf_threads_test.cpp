// Eight threads getting and putting buffers of every class at once through one table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "clcache/support/buffers/dyna_buf.h"

namespace {

TEST(DynaBufThreads, EightThreadsGetAndPutAtOnce) {
  VcdeDynaBufTable table{};
  VcdeDynaBufInit(&table);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < 2000; ++i) {
        uint32_t size = uint32_t(100u << ((i + t) % 12));  // 100 B to 200 KB
        uint8_t* buffer = VcdeDynaBufGet(&table, &size);
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, t, 64);
        for (int b = 0; b < 64; ++b) ASSERT_EQ(buffer[b], t);  // no one else holds it
        VcdeDynaBufPut(&table, buffer, size);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  VcdeDynaBufDestroy(&table);
}

}  // namespace
