// The block kernels against the plain loops, with texts that end at a page whose
// successor is not mapped: a kernel that read past the page would fault here.
#include "core/string_scan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vq::core::wide_compare_blocks;
using vq::core::wide_compare_plain;
using vq::core::wide_length_blocks;
using vq::core::wide_length_plain;

int sign_of(int v) { return (v > 0) - (v < 0); }

// One readable page followed by one that is not mapped for reading.
class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    mprotect(base_ + size_, size_, PROT_NONE);
  }
  ~GuardedPage() {
    if (base_) munmap(base_, 2 * size_);
  }
  bool ok() const { return base_ != nullptr; }

  // Places the text with its terminator so that the terminator is the page's last unit.
  char16_t* place_at_end(std::u16string_view text) {
    auto* end = reinterpret_cast<char16_t*>(base_ + size_);
    char16_t* start = end - (text.size() + 1);
    text.copy(start, text.size());
    start[text.size()] = 0;
    return start;
  }

 private:
  size_t size_;
  char* base_ = nullptr;
};

std::u16string units_of(size_t n, char16_t first) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(first + i % 50);
  return s;
}

TEST(StringScanTest, LengthNeverReadsIntoTheNextPage) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  for (size_t n = 0; n <= 40; ++n) {
    char16_t* text = page.place_at_end(units_of(n, u'a'));
    EXPECT_EQ(wide_length_blocks(text), n);
    EXPECT_EQ(wide_length_plain(text), n);
  }
}

TEST(StringScanTest, LengthFromEveryStartInABlock) {
  alignas(16) char16_t buffer[64];
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; n + start < 63; ++n) {
      std::fill(std::begin(buffer), std::end(buffer), u'x');
      buffer[start + n] = 0;
      // A zero before the text must not count.
      if (start > 0) buffer[start - 1] = 0;
      EXPECT_EQ(wide_length_blocks(buffer + start), n) << start << " " << n;
    }
  }
}

TEST(StringScanTest, CompareNeverReadsIntoTheNextPage) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  for (size_t n = 0; n <= 40; ++n) {
    std::u16string base = units_of(n, u'a');
    // Texts equal to base, differing at each position (above and below), and cut short.
    std::vector<std::u16string> others{base, base + u"z"};
    for (size_t i = 0; i < n; ++i) {
      std::u16string up = base;
      up[i] = static_cast<char16_t>(up[i] + 1);
      std::u16string down = base;
      down[i] = u'\xffff';
      others.push_back(up);
      others.push_back(down);
      others.push_back(base.substr(0, i));
    }
    for (const std::u16string& other : others) {
      int expected = sign_of(std::u16string_view(base).compare(other));
      char16_t* guarded = page.place_at_end(base);
      EXPECT_EQ(wide_compare_blocks(guarded, other.c_str()), expected);
      EXPECT_EQ(wide_compare_blocks(other.c_str(), guarded), -expected);
      EXPECT_EQ(wide_compare_plain(guarded, other.c_str()), expected);
      guarded = page.place_at_end(other);
      EXPECT_EQ(wide_compare_blocks(base.c_str(), guarded), expected);
    }
  }
}

TEST(StringScanTest, CompareAgreesWithThePlainLoopOnRandomTexts) {
  // Units where signed and unsigned order differ, and the terminator, are frequent.
  const char16_t alphabet[] = {u'a', u'b', 0x7FFF, 0x8000, 0xFFFF, 0xD800, 0};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<size_t> offset(0, 7);
  for (int round = 0; round < 20000; ++round) {
    char16_t a[48];
    char16_t b[48];
    size_t oa = offset(random);
    size_t ob = offset(random);
    for (size_t i = 0; i < 48; ++i) {
      a[i] = alphabet[pick(random)];
      b[i] = round % 2 ? a[i] : alphabet[pick(random)];  // half the rounds share a prefix
    }
    if (round % 2) b[(oa + round) % 40 + ob] = alphabet[pick(random)];
    a[47] = 0;
    b[47] = 0;
    ASSERT_EQ(wide_compare_blocks(a + oa, b + ob), wide_compare_plain(a + oa, b + ob)) << round;
    ASSERT_EQ(wide_length_blocks(a + oa), wide_length_plain(a + oa)) << round;
  }
}

}  // namespace
