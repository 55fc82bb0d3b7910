/*
 * Exercises the kind and count checks on zeroed pages that carry just an identity and, where
 * needed, a count. The count tests set the largest value that fits and then one more, working out
 * the limit from the format's own header size, so they hold for each layout tried.
 */
#include "clcache/pages/access/page_validate.h"

#include <gtest/gtest.h>

#include <vector>

#include "clcache/files/format/page_format.h"

namespace {

namespace fmt = clcache::format;

std::vector<uint8_t> Page(uint16_t format, uint16_t kind, uint32_t size = 512) {
  std::vector<uint8_t> page(size, 0);
  fmt::putIdentity(page.data(), format, 7, kind);
  return page;
}

TEST(PageValidate, KindsInOneFormAcrossLayouts) {
  struct Case {
    uint16_t format, stored, asked;
    bool accepted;
  };
  // The 0x700 rows store index 1 as the byte 0x81, the 0x900 row as 0x8001, and both answer to
  // 0x8001. The 0x500 row is accepted despite its mismatch because that format carries no kinds.
  const Case cases[] = {
      {0x700, 0x81, 0x8001, true},  {0x700, 0x44, 0x8001, false}, {0x900, 0x8001, 0x8001, true},
      {0x900, 0x44, 0x8001, false}, {0x700, 0x44, 0, true},       {0x700, 0x44, 254, true},
      {0x500, 0x44, 0x8001, true},  {0x950, 0x56, 0x56, true},    {0x620, 0x50, 0x44, false},
  };
  for (const Case& c : cases) {
    auto page = Page(c.format, c.stored);
    EXPECT_EQ(PageKindAccepted(c.format, page.data(), c.asked), c.accepted) << std::hex << c.format << " " << c.stored;
  }
}

TEST(PageValidate, AnIndexPageClaimingMoreEntriesThanFitFails) {
  for (uint16_t format : {uint16_t(0x700), uint16_t(0x950)}) {
    auto page = Page(format, fmt::indexKind(format, 1));
    const uint32_t room = 512 - fmt::indexHeaderBytes(format);
    // Entries are 20 bytes, so room / 20 is the last count that fits, and one more must fail
    // whatever remainder the division leaves.
    fmt::putU16(page.data() + fmt::indexCountOffset(format), uint16_t(room / 20));
    EXPECT_TRUE(PageCountsFit(format, page.data(), 512, 20u)) << format;
    EXPECT_FALSE(PageCountsFit(format, page.data(), 512, std::nullopt)) << format;  // no descriptor
    fmt::putU16(page.data() + fmt::indexCountOffset(format), uint16_t(room / 20 + 1));
    EXPECT_FALSE(PageCountsFit(format, page.data(), 512, 20u)) << format;
    // The largest count claims 65535 * 20 = 1310700 bytes; a product cut to 16 bits would be wrong
    // here.
    fmt::putU16(page.data() + fmt::indexCountOffset(format), 0xFFFF);
    EXPECT_FALSE(PageCountsFit(format, page.data(), 512, 20u)) << format;
  }
}

TEST(PageValidate, AVariablePageFragmentTableMustFit) {
  const uint16_t format = 0x900;
  auto page = Page(format, fmt::kKindVariable);
  const uint32_t header = fmt::variableHeaderBytes(format);
  // Each fragment takes 2 bytes of table, counted together with the header.
  fmt::putU16(page.data() + fmt::variableCountOffset(format), uint16_t((512 - header) / 2));
  EXPECT_TRUE(PageCountsFit(format, page.data(), 512, std::nullopt));
  fmt::putU16(page.data() + fmt::variableCountOffset(format), uint16_t((512 - header) / 2 + 1));
  EXPECT_FALSE(PageCountsFit(format, page.data(), 512, std::nullopt));
  auto data = Page(format, fmt::kKindData);
  // Every byte from 8 on is 0xFF, so any count read there would be huge; a data page still passes
  // because its kind has no count check.
  std::fill(data.begin() + 8, data.end(), 0xFF);
  EXPECT_TRUE(PageCountsFit(format, data.data(), 512, std::nullopt));
}

}  // namespace
