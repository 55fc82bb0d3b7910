// Eight threads translate and describe on kind-2 maps: four share one file's map under
// its file mutex, four more each use a file of their own, all through the one
// descriptor hash.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "clcache/files/format/pat_format.h"
#include "clcache/files/format/pointer_codecs.h"
#include "clcache/files/page_map/pat_descriptors.h"
#include "clcache/files/page_map/testing/pat_pages_reader.h"
#include "clcache/support/messages/memory_tags.h"

namespace clcache::page_map {
namespace {

constexpr uint16_t kVersion = 0x950;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPatPages = 6;

// Rendered PAT pages, read-only once made: any thread may read them.
class SharedReader : public testing::PatPagesReader {
 public:
  // Entry `slot` of PAT page `h` holds its own logical number, h * entries + slot + 1, as the
  // physical one. The map is an identity, so a reader thread needs no table to check a
  // translation.
  SharedReader() {
    const uint32_t entries = clcache::format::patEntriesPerPage(kVersion, kPageSize);
    for (uint32_t h = 0; h < kPatPages; ++h) {
      std::vector<uint8_t> page(clcache::format::patPageBytes(kVersion, kPageSize));
      for (uint32_t slot = 0; slot < entries; ++slot) {
        // Only the offset is taken from PatEntryAddress; adding it to `page.data()` again gives a
        // pointer that can be written through.
        uint8_t* entry = page.data() + (PatEntryAddress(page.data(), slot, kVersion) - page.data());
        clcache::format::putPatEntry(entry, kVersion, h * entries + slot + 1, 0x44, 1);
      }
      // Every other bitmap word free.
      for (uint32_t w = 0; w < 16; w += 2) clcache::format::putU32(page.data() + 32 + entries * 8 + 4 * w, 0xFFFFFFFF);
      pages[clcache::format::patPageNumber(kVersion, h)] = std::move(page);
    }
  }
};

TEST(PatDescriptorsThreads, EightThreadsOnSharedAndOwnMaps) {
  VcdeMemoryTags tags;
  VcdePageMaps maps;
  ASSERT_EQ(PageMapsStart(maps, &tags), 0);
  SharedReader reader;
  struct File {
    VcdePageMap* map;
    std::mutex mutex;  // the file's mutex
  };
  // Sized once and never grown: a File holds a mutex and cannot be moved, and the threads keep
  // references to the elements.
  std::vector<File> files(5);
  for (uint32_t i = 0; i < files.size(); ++i) {
    VcdePageMap* map = PageMapAlloc(maps);
    ASSERT_NE(map, nullptr);
    map->kind = VcdePageMapKind::kDescribed;
    map->version = kVersion;
    map->fileHandle = i + 1;
    map->entriesPerPatPage = clcache::format::patEntriesPerPage(kVersion, kPageSize);
    map->pagesPerPatPage = 512;
    map->patPairCount = 1;
    map->firstPatLocation = 1;
    map->bitmapLength = 64;
    PageMapSetUp(*map, 4000, 4000, 1u << 20, kPatPages);
    files[i].map = map;
  }

  std::vector<std::thread> threads;
  // Each thread writes only its own int, so no lock is needed, and the main thread reads them
  // after the joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 to 3 take file 0; threads 4 to 7 take files 1 to 4.
      File& file = files[t < 4 ? 0 : t - 3];
      PatContext context{&reader};
      for (uint32_t round = 0; round < 300; ++round) {
        // Held for the whole round: on file 0 another thread's PatDescribe could otherwise replace
        // `cachedDescriptor` before it is compared below.
        std::lock_guard<std::mutex> held(file.mutex);
        // Logical pages start at 1, hence the final + 1: round 0 of thread 3 asks for page 4.
        const uint32_t logical = (round * 37 + uint32_t(t)) % (kPatPages * file.map->entriesPerPatPage) + 1;
        uint32_t physical = 0, units = 0;
        uint16_t flags = 0;
        if (PatTranslate(*file.map, logical, &physical, &flags, &units, context) != 0 || physical != logical) {
          ++failures[t];
        }
        // 300 rounds over 6 PAT pages describe each page 50 times per thread, so nearly all calls
        // must find a descriptor that exists already.
        const uint32_t n = clcache::format::patPageNumber(kVersion, (round + uint32_t(t)) % kPatPages);
        const uint8_t* image = nullptr;
        // The order matters: `image` is set only when the read answers 0, and `cachedDescriptor`
        // is looked at only after PatDescribe succeeds.
        if (reader.readPatPage(n, &image) != 0 || PatDescribe(maps, *file.map, n, image) != 0 ||
            file.map->cachedDescriptor->patNumber != n) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;

  // Each file built each PAT page's descriptor once.
  EXPECT_EQ(tags.count(maps.descriptorTag), files.size() * kPatPages);
  for (File& file : files) {
    uint32_t described = 0;
    for (const VcdePatDescriptor* d = file.map->descriptors; d; d = d->next) ++described;
    EXPECT_EQ(described, kPatPages);
    // Eight free bitmap words of 32 bits on each of 6 PAT pages make 1536; a page counted twice
    // would exceed it.
    EXPECT_EQ(file.map->freePages, kPatPages * 8 * 32);
    // Freeing the map has to give back its descriptors too, as the tag count must be 0 before
    // PageMapsStop.
    PageMapFree(maps, &file.map);
  }
  EXPECT_EQ(tags.count(maps.descriptorTag), 0u);
  PageMapsStop(maps);
}

}  // namespace
}  // namespace clcache::page_map
