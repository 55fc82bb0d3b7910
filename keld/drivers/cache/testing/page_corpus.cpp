/*
 * Builds 4096-byte pages of graded compressibility, each fixed by its arguments, so a failing test
 * can be repeated from the seed alone. Text, record and mixed pages are appended piece by piece
 * until they reach kPage and are then cut to size; the others fill a page of the final size.
 * MixedPage draws the seeds for the other generators from its own engine, and CompressibleCorpus
 * gathers named samples, leaving out the purely random pages.
 */
#include "keld/drivers/cache/testing/page_corpus.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace keld::testing {
namespace {

constexpr size_t kPage = 4096;

const char* const kWords[] = {"the",   "cache", "keeps", "pages",  "of",     "every", "disk",  "in",
                              "blocks", "and",  "writes", "them",  "back",   "when",  "dirty", "record",
                              "order", "customer", "invoice", "amount", "status", "open", "closed", "total"};

}  // namespace

Page ZeroPage() { return Page(kPage, 0); }

Page TextPage(uint64_t seed) {
  std::mt19937_64 random(seed);
  Page page;
  while (page.size() < kPage) {
    const char* word = kWords[random() % std::size(kWords)];
    page.insert(page.end(), word, word + std::char_traits<char>::length(word));
    page.push_back(random() % 12 == 0 ? '\n' : ' ');
  }
  page.resize(kPage);
  return page;
}

Page RecordPage(uint64_t seed) {
  std::mt19937_64 random(seed);
  Page page;
  for (unsigned record = 0; page.size() < kPage; ++record) {
    char text[65];
    std::snprintf(text, sizeof text, "%08u%-24s%10u%06u", static_cast<unsigned>(seed * 1000 + record),
                  kWords[random() % std::size(kWords)], static_cast<unsigned>(random() % 100000),
                  static_cast<unsigned>(random() % 1000));
    // The widths 8, 24, 10 and 6 make 48 characters, and with 16 zeros a record takes 64 bytes, 64
    // to a page. A key above 99999999, which MixedPage's 64-bit seeds can give, prints up to 10
    // digits; the fixed 48 then drops the last characters instead of shifting later records.
    page.insert(page.end(), text, text + 48);
    page.insert(page.end(), 16, 0);  // the record's unused tail
  }
  page.resize(kPage);
  return page;
}

// The period must be at least 1, since it divides the index. A period of 64 gives 64 whole
// repeats, while 7 ends inside one.
Page RepeatingPage(size_t period, uint64_t seed) {
  std::mt19937_64 random(seed);
  Page pattern(period);
  for (uint8_t& byte : pattern) byte = static_cast<uint8_t>(random());
  Page page(kPage);
  for (size_t i = 0; i < kPage; ++i) page[i] = pattern[i % period];
  return page;
}

Page MixedPage(uint64_t seed) {
  std::mt19937_64 random(seed);
  Page page;
  while (page.size() < kPage) {
    // Pieces run from 16 to 615 bytes, so at least seven of them make a page.
    const size_t length = 16 + random() % 600;
    Page piece;
    switch (random() % 4) {
      case 0: piece = TextPage(random()); break;
      case 1: piece = RecordPage(random()); break;
      case 2: piece = RepeatingPage(1 + random() % 9, random()); break;
      default: piece = RandomPage(random()); break;
    }
    page.insert(page.end(), piece.begin(), piece.begin() + std::min(length, piece.size()));
  }
  page.resize(kPage);
  return page;
}

Page RandomPage(uint64_t seed) {
  std::mt19937_64 random(seed);
  Page page(kPage);
  for (uint8_t& byte : page) byte = static_cast<uint8_t>(random());
  return page;
}

Page SevenBitRandomPage(uint64_t seed) {
  Page page = RandomPage(seed);
  for (uint8_t& byte : page) byte &= 0x7F;
  return page;
}

std::vector<NamedPage> CompressibleCorpus() {
  std::vector<NamedPage> corpus = {{"zeros", ZeroPage()}};
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    corpus.push_back({"text" + std::to_string(seed), TextPage(seed)});
    corpus.push_back({"records" + std::to_string(seed), RecordPage(seed)});
  }
  for (size_t period : {1, 2, 3, 4, 5, 7, 64}) {
    corpus.push_back({"period" + std::to_string(period), RepeatingPage(period, period)});
  }
  for (uint64_t seed = 1; seed <= 8; ++seed) corpus.push_back({"mixed" + std::to_string(seed), MixedPage(seed)});
  return corpus;
}

}  // namespace keld::testing
