/*
 * Checks rendered files byte by byte and as a whole. A FileBuilder describes a small file and
 * renders it; the tests then compare fields with fixed bytes, or pass the pages as served, with
 * patPages beside them, to the lint, which reads the records back for comparison with the input.
 * Other cases check that impossible files are refused, and that the lint itself notices damage,
 * since the remaining tests lean on its verdict.
 */
#include "platform/vcde/projector/projector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcde/projector/testing/file_builder.h"
#include "platform/vcde/projector/testing/format_lint.h"
#include "platform/vcde/store/record_geometry.h"

namespace vcde::projector {
namespace {

using testing::FileBuilder;
using testing::LintFile;
using testing::LintReport;

// Two hex digits make a byte; blanks and bars only group them and may stand between bytes, not
// inside one.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '|') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::vector<uint8_t> at(const std::vector<uint8_t>& page, size_t offset, size_t n) {
  return std::vector<uint8_t>(page.begin() + offset, page.begin() + offset + n);
}

// servedImage, not r.pages, is what goes to the lint: with an owner mode that encodes pages the
// two differ.
std::vector<std::vector<uint8_t>> served(const Rendering& r) {
  std::vector<std::vector<uint8_t>> pages;
  for (uint32_t p = 0; p < r.pageCount(); ++p) pages.push_back(servedImage(r, p));
  return pages;
}

LintReport lint(const Rendering& r) { return LintFile(served(r), r.patPages); }

std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// G1: format 0x700, P 512, ids 1..10 in slots 0-9 with "AAAA" for odd and "BBBB" for
// even ids, key 0 the u32 id.
FileBuilder g1() {
  FileBuilder b;
  // A slot is 10 bytes, a usage word of 2 and the record of 8, so all ten fit on page 1 and the
  // index on page 2, three pages in all.
  b.version(0x70).pageSize(512).recordLength(8).exactDataRegion().key(0, {{1, 4, 0x0100, 1, 0}});
  for (uint32_t id = 1; id <= 10; ++id) {
    std::vector<uint8_t> r = u32(id);
    r.resize(8, id % 2 ? 'A' : 'B');
    b.record(id - 1, r);
  }
  return b;
}

TEST(ProjectorTest, G1BytesAsTheFormatFixesThem) {
  RenderResult result = g1().render();
  ASSERT_EQ(result.status, 0) << result.reason;
  const Rendering& r = result.rendering;
  ASSERT_EQ(r.pageCount(), 3u);
  const std::vector<uint8_t>& fcr = r.pages[0];
  struct Field {
    size_t offset;
    std::string bytes;
  };
  // Words are stored low byte first, and the 32-bit record count puts its high word first: ten
  // records read 00 00 0A 00, not 0A 00 00 00.
  for (const Field& f : {Field{0, "46 43 00 00"}, Field{4, "01 00 00 00"}, Field{8, "00 02"}, Field{20, "01 00"},
                         Field{22, "08 00"}, Field{24, "0A 00"}, Field{26, "00 00 0A 00"}, Field{36, "01 00"},
                         Field{38, "00 00 03 00"}, Field{74, "00 07"},
                         Field{272, "00 00 02 00 | 00 00 0A 00 | 00 01 04 00 0C 00 00 00 00 00 00 00 01 00 04 00 80 00 "
                                    "00 00 01 00"},
                         // Key-number map: one key number, its map after the descriptor.
                         Field{118, "01"}, Field{120, "2E 01"}, Field{302, "10 01"},
                         Field{148, "00 00 00 00"}, Field{266, "FF FF FF FF"}}) {
    std::vector<uint8_t> want = hex(f.bytes);
    EXPECT_EQ(at(fcr, f.offset, want.size()), want) << "FCR @" << f.offset;
  }
  EXPECT_EQ(at(r.pages[1], 0, 16), hex("00 44 01 00 01 80 01 00 01 00 00 00 41 41 41 41"));
  EXPECT_EQ(at(r.pages[2], 0, 24), hex("00 80 02 00 01 00 0A 00 FF FF FF FF FF FF FF FF 01 00 00 00 00 00 06 02"));
  // Entries of 12 bytes (child, key, address) follow a 12-byte header. The first address is 1 *
  // 512 + 6 = 518, 0x0206; the tenth entry's is nine slots of 10 bytes further, 608, 0x0260.
  EXPECT_EQ(at(r.pages[2], 12 + 9 * 12 + 8, 4), hex("00 00 60 02"));
  EXPECT_EQ(r.fingerprints.at(0), 0x09C4E070u);
  LintReport report = lint(r);
  ASSERT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.fingerprints.at(0), 0x09C4E070u);
  EXPECT_EQ(report.records.size(), 10u);
}

// A key of the named sequence CASEFOLD: its 0xAE page as stored, its index in the
// sequence's order (the lint orders by it too).
TEST(ProjectorTest, ANamedSequenceKeyRendersItsPageAndOrder) {
  // One form byte, then a name padded with blanks to 16 bytes; the bytes after it stay zero.
  SequenceRecord casefold{};
  casefold[0] = 0xAE;
  std::string name = "CASEFOLD        ";
  std::copy(name.begin(), name.end(), casefold.begin() + 1);
  FileBuilder b;
  b.version(0x70).pageSize(512).recordLength(8).exactDataRegion().key(0, {{5, 4, 0x0020, 0, 0}}, casefold);
  // Texts equal but for case come out with the upper case first: ABC of id 4 stands before abc of
  // id 0, so the expected order isn't slot order.
  const char* texts[] = {"abc ", "ABD ", "ABB ", "ABCD", "ABC ", "abd "};
  for (uint32_t id = 0; id < 6; ++id) {
    std::vector<uint8_t> r = u32(id);
    r.insert(r.end(), texts[id], texts[id] + 4);
    b.record(id, r);
  }
  RenderResult result = b.render();
  ASSERT_EQ(result.status, 0) << result.reason;
  const Rendering& r = result.rendering;
  auto page = std::find(r.kinds.begin(), r.kinds.end(), uint16_t(0x41));
  ASSERT_NE(page, r.kinds.end()) << "a sequence page";
  const std::vector<uint8_t>& sequence = r.pages[size_t(page - r.kinds.begin())];
  EXPECT_NE(std::search(sequence.begin(), sequence.end(), casefold.begin(), casefold.begin() + 17), sequence.end())
      << "the form byte and the name as stored";
  auto index = std::find(r.kinds.begin(), r.kinds.end(), uint16_t(0x80));  // key 0's index page
  ASSERT_NE(index, r.kinds.end());
  const std::vector<uint8_t>& leaf = r.pages[size_t(index - r.kinds.begin())];
  std::vector<std::string> order;
  for (size_t i = 0; i < 6; ++i) order.emplace_back(leaf.begin() + 16 + 12 * i, leaf.begin() + 20 + 12 * i);
  EXPECT_EQ(order, (std::vector<std::string>{"ABB ", "ABC ", "abc ", "ABCD", "ABD ", "abd "}));
  LintReport report = lint(r);
  ASSERT_TRUE(report.ok()) << report.fault;
}

TEST(ProjectorTest, SlotAddressesAreTheStoresPositions) {
  // P 512, version 0x60, record length 97, no keys: L 99, R 5.
  FileBuilder b;
  b.version(0x60).pageSize(512).recordLength(97);
  // Slots 0 and 4 are the first and last of the first data page and 5 opens the next, so the step
  // between pages is covered; 11 leaves free slots before it.
  for (uint32_t slot : {0u, 4u, 5u, 11u}) b.record(slot, std::vector<uint8_t>(97, uint8_t(slot + 1)));
  RenderResult result = b.render();
  ASSERT_EQ(result.status, 0) << result.reason;
  EXPECT_EQ(at(result.rendering.pages[0], 24, 2), hex("63 00"));
  LintReport report = lint(result.rendering);
  ASSERT_TRUE(report.ok()) << report.fault;
  store::FileSpec spec;
  spec.recordLength = 97;
  spec.pageSize = 512;
  spec.version = 0x60;
  store::RecordGeometry geometry(spec);
  std::vector<uint32_t> addresses;
  for (const auto& [address, record] : report.records) addresses.push_back(address);
  std::vector<uint32_t> expected;
  for (uint32_t slot : {0u, 4u, 5u, 11u}) {
    store::RecordGeometry::Position p;
    ASSERT_TRUE(geometry.positionOf(slot, &p));
    // The store's position is four bytes, high word first, each word low byte first: 00 00 06 02
    // becomes 518.
    expected.push_back((uint32_t(p[0] | (p[1] << 8)) << 16) | uint32_t(p[2] | (p[3] << 8)));
  }
  EXPECT_EQ(addresses, expected);
  EXPECT_EQ(expected[0], 518u);
  // Five slots of 99 bytes end at 6 + 495 = 501 of page 1's 512 bytes, so slot 5 starts page 2 at
  // 2 * 512 + 6.
  EXPECT_EQ(expected[2], 1030u);
}

TEST(ProjectorTest, RenderingTwiceGivesTheSameBytes) {
  RenderResult a = g1().render();
  RenderResult b = g1().render();
  EXPECT_EQ(a.rendering.pages, b.rendering.pages);
  EXPECT_EQ(a.rendering.patPages, b.rendering.patPages);
}

// A refusal is status 30 and a reason in words. Among the cases, key 0's single segment plus eight
// more make nine; segments of 200 and 60 bytes make a key of 260; position 5 with length 8 ends at
// byte 12 of an 8-byte record.
TEST(ProjectorTest, FilesItCannotRenderAreRefusedWithAReason) {
  struct Case {
    const char* name;
    FileBuilder file;
  };
  std::vector<Case> cases;
  cases.push_back({"version 0x5F", g1().version(0x5F)});
  {
    FileBuilder b = g1();
    for (uint8_t n = 1; n <= 8; ++n) b.key(n, {{1, 1, 0x0101, 0, 0}});  // 9 segments at P 512
    cases.push_back({"segment limit", b});
  }
  cases.push_back({"key over 255 bytes", FileBuilder().recordLength(300).pageSize(4096).key(
                                             0, {{1, 200, 0x0010, 0, 0}, {201, 60, 0, 0, 0}})});
  cases.push_back({"segment past the record", FileBuilder().recordLength(8).key(0, {{5, 8, 0, 0, 0}})});
  cases.push_back({"short record", FileBuilder().recordLength(8).record(0, std::vector<uint8_t>(6, 1))});
  cases.push_back({"linked key, compressed", FileBuilder().recordLength(8).fileFlags(0x08).key(0, {{1, 2, 0x0001, 0, 0}})});
  for (const Case& c : cases) {
    RenderResult r = c.file.render();
    EXPECT_EQ(r.status, 30) << c.name;
    EXPECT_FALSE(r.reason.empty()) << c.name;
  }
}

// Record forms and key kinds over the versions and page sizes the format tables allow.
struct KeyKind {
  const char* name;
  std::vector<LogicalSegment> segments;
  bool sequence;
};

// The table starts at byte 9, past the form byte and an 8-byte name, and maps byte b to 255 - b,
// so text keys sort backwards: A, 65, becomes 190.
SequenceRecord reversedSequence() {
  SequenceRecord s{};
  s[0] = 0xAC;
  std::memcpy(s.data() + 1, "REVERSED", 8);
  for (int i = 0; i < 256; ++i) s[9 + i] = uint8_t(255 - i);
  return s;
}

// Ids are distinct, while the names repeat every 7 records and the groups every 4, so a file has
// both unique keys and duplicates. The blank name serves the kind whose null value is a blank.
std::vector<uint8_t> recordOf(uint32_t i) {
  // u32 id @0, a name of 8 @4, a u16 group @12, 2 bytes.
  std::vector<uint8_t> r = u32(i * 7 + 3);
  static const char* names[] = {"        ", "alpha   ", "ALPHA   ", "Beta    ", "beta    ", "gamma   ", "Delta   "};
  const char* name = names[i % 7];
  r.insert(r.end(), name, name + 8);
  r.push_back(uint8_t(i % 4));
  r.push_back(0);
  r.push_back(uint8_t(i));
  r.push_back(0);
  return r;
}

// Lengths reach past a 512-byte page: i = 8 gives 563 bytes plus a run of 12. Record 10 has no
// variable part at all. Trailing blanks give the truncated form work, and the inserted run the
// compressed one, being over the 4 equal bytes that make a repeat.
std::vector<uint8_t> variableOf(uint32_t i) {
  std::vector<uint8_t> v(size_t(i % 5 == 0 ? 0 : (i % 9) * 70 + 3), uint8_t('a' + i % 26));
  if (i % 3 == 0) v.resize(v.size() + 5, ' ');
  if (i % 4 == 0) v.insert(v.begin() + v.size() / 2, 12, 'x');
  return v;
}

TEST(ProjectorTest, EveryServedShapePassesTheLint) {
  // A segment lists position, length, flags, type and null value. Positions count from 1, so {13,
  // 2} is the group at byte 12 of recordOf.
  const std::vector<KeyKind> kinds = {
      {"unique", {{1, 4, 0x0100, 1, 0}}, false},
      {"linked", {{13, 2, 0x0101, 14, 0}}, false},
      {"repeating", {{13, 2, 0x0181, 14, 0}}, false},
      {"descending", {{1, 4, 0x0140, 1, 0}}, false},
      {"caseless", {{5, 8, 0x0501, 0, 0}, }, false},
      {"sequence", {{5, 8, 0x0121, 0, 0}}, true},
      {"null", {{5, 8, 0x0109, 0, ' '}}, false},
      {"two segments", {{13, 2, 0x0111, 14, 0}, {5, 8, 0x0100, 0, 0}}, false},
      {"datetime", {{9, 8, 0x0101, 30, 0}}, false},
  };
  struct Form {
    const char* name;
    uint16_t flags;
  };
  const std::vector<Form> forms = {{"fixed", 0}, {"variable", 0x01}, {"truncated", 0x03}, {"compressed", 0x08}};
  for (uint8_t v : {0x60, 0x61, 0x62, 0x70, 0x80, 0x90, 0x95}) {
    for (uint16_t p : {512, 1024, 4096}) {
      if (v == 0x95 && p == 512) continue;  // not in 0x950's table
      for (const Form& form : forms) {
        for (const KeyKind& kind : kinds) {
          SCOPED_TRACE(std::to_string(v) + "/" + std::to_string(p) + "/" + form.name + "/" + kind.name);
          // Flag 0x0001 without 0x0080 makes a linked key, which chains duplicates through a
          // pointer pair in the slot; with 0x0080 it is the repeating kind, which stays in the
          // compressed runs.
          bool linkedKey = (kind.segments[0].flags & 0x0001) && !(kind.segments[0].flags & 0x0080);
          if (form.flags == 0x08 && linkedKey) continue;  // refused: no pointer pair in a compressed slot
          FileBuilder b;
          b.version(v).pageSize(p).recordLength(16).fileFlags(form.flags);
          b.key(0, kind.segments, kind.sequence ? std::optional(reversedSequence()) : std::nullopt);
          b.key(2, {{1, 4, 0x0100, 1, 0}});
          b.security({1, 2, 3, 4, 5});
          for (uint32_t i = 0; i < 90; ++i) {
            if (i % 11 == 5) continue;  // free slots between
            b.record(i, recordOf(i), form.flags ? variableOf(i) : std::vector<uint8_t>{});
          }
          // At most 4 entries a page, so the 82 records written need an index of several levels.
          b.fanOut(4);
          RenderResult r = b.render();
          ASSERT_EQ(r.status, 0) << r.reason;
          LintReport report = lint(r.rendering);
          ASSERT_TRUE(report.ok()) << report.fault;
          // The records read back from the pages are the file's.
          LogicalFile file = b.file();
          // Stops the test on a mismatch, as the walk below advances the lint's iterator once for
          // each record of the file.
          ASSERT_EQ(report.records.size(), file.records.size());
          auto it = report.records.begin();
          for (const auto& [slot, record] : file.records) {
            EXPECT_EQ(it->second.fixed, record.fixed) << slot;
            EXPECT_EQ(it->second.variable, record.variable) << slot;
            ++it;
          }
          EXPECT_EQ(report.fingerprints, r.rendering.fingerprints);
          EXPECT_EQ(report.storedData, file.securityRecord);
        }
      }
    }
  }
}

TEST(ProjectorTest, G3ForcedFanOutGivesDepthEightAndNine) {
  // With one entry and two children a page the index is a binary tree: 255 entries fill 2^8 - 1
  // pages at depth 8, and 511 fill 2^9 - 1 at depth 9. One level less couldn't hold them.
  for (auto [keys, depth] : {std::pair{255u, 8u}, std::pair{511u, 9u}}) {
    FileBuilder b;
    b.version(0x70).pageSize(4096).recordLength(8).key(0, {{1, 4, 0x0100, 1, 0}}).fanOut(1);
    for (uint32_t i = 0; i < keys; ++i) b.record(i, [&] {
      std::vector<uint8_t> r = u32(i);
      r.resize(8, 0);
      return r;
    }());
    RenderResult r = b.render();
    ASSERT_EQ(r.status, 0) << r.reason;
    EXPECT_EQ(r.rendering.indexDepths.at(0), depth);
    LintReport report = lint(r.rendering);
    ASSERT_TRUE(report.ok()) << report.fault;
    EXPECT_EQ(report.depths.at(0), depth);
    EXPECT_EQ(report.indexed.at(0).size(), keys);
  }
}

TEST(ProjectorTest, OwnerModeTwoServesPagesXorEncoded) {
  FileBuilder b = g1();
  b.owner("OWNER", 0x02);
  RenderResult r = b.render();
  ASSERT_EQ(r.status, 0) << r.reason;
  const Rendering& g = r.rendering;
  std::vector<uint8_t> plain = g.pages[1];
  std::vector<uint8_t> encoded = servedImage(g, 1);
  EXPECT_NE(at(encoded, 0, 4), at(plain, 0, 4));
  std::vector<uint8_t> decoded = encoded;
  // XOR with the same key undoes itself. The key starts at FCR offset 46 and the flag is the low
  // bit of byte 54, so decoding needs only the plain FCR.
  xorPage(&decoded, g.pages[0].data() + 46, (g.pages[0][54] & 1) != 0);
  EXPECT_EQ(decoded, plain);
  EXPECT_EQ(servedImage(g, 0), g.pages[0]);  // the FCR stays plain
  // The version field that reads 00 07 in G1 is stored negated with this owner set: 00 F9.
  EXPECT_EQ(int16_t(g.pages[0][74] | (g.pages[0][75] << 8)), -0x700);
  LintReport report = lint(g);
  ASSERT_TRUE(report.ok()) << report.fault;
  EXPECT_EQ(report.records.size(), 10u);
}

// Faults made by hand on a rendered G1-like file, each with the reason the lint names.
TEST(ProjectorTest, TheLintNamesHandMadeFaults) {
  FileBuilder linked;
  linked.version(0x70).pageSize(512).recordLength(8).key(0, {{5, 2, 0x0101, 14, 0}}).fanOut(2);
  for (uint32_t i = 0; i < 12; ++i) {
    std::vector<uint8_t> r = u32(i);
    // Twelve records share five values, so slots 0, 5 and 10 form a chain and slot 0 has a next
    // pointer to damage. Five entries at two a page also force an internal root.
    r.push_back(uint8_t(i % 5));
    r.resize(8, 0);
    linked.record(i, r);
  }
  FileBuilder variable;
  variable.version(0x70).pageSize(512).recordLength(8).fileFlags(0x01);
  for (uint32_t i = 0; i < 4; ++i) variable.record(i, std::vector<uint8_t>(8, uint8_t(i)), std::vector<uint8_t>(30, 'v'));
  // damage alters one spot of a good rendering. A count of 60, for example, claims 12 + 60 * 12 =
  // 732 bytes of a 512-byte page, and the swap trades the first two 12-byte entries.
  struct Case {
    const char* name;
    const FileBuilder* file;
    std::function<void(Rendering*)> damage;
    std::string fault;
  };
  FileBuilder plain = g1();
  // The root of the linked file is page Dr + 1 and internal (fan-out 2).
  const std::vector<Case> cases = {
      {"count", &plain, [](Rendering* r) { r->pages[2][6] = 60; }, "entry count past the page"},
      {"order", &plain,
       [](Rendering* r) { std::swap_ranges(r->pages[2].begin() + 12, r->pages[2].begin() + 24, r->pages[2].begin() + 24); },
       "unsorted index entries"},
      {"marker", &plain, [](Rendering* r) { r->pages[2][1] = 0x81; }, "wrong index marker"},
      {"child", &linked,
       [](Rendering* r) {
         uint32_t root = r->dataRegion + 1;
         // FF FF FF FF as an entry's child means none, which G1's leaf entries carry but an
         // internal page can't.
         std::memset(r->pages[root].data() + 12, 0xFF, 4);
       },
       "a child of none in an internal page"},
      {"chain", &linked,
       [](Rendering* r) {
         // Slot 0's next pointer (after usage word and 8 record bytes, then previous).
         std::memset(r->pages[1].data() + 6 + 2 + 8 + 4, 0, 4);
       },
       "duplicate chain pointer of 0"},
      {"fragment", &variable,
       [](Rendering* r) {
         // Slot 0's variable-part pointer: fragment 200 of its page.
         r->pages[1][6 + 2 + 8 + 3] = 200;
       },
       "fragment pointer out of its page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderResult r = c.file->render();
    ASSERT_EQ(r.status, 0) << r.reason;
    // The file has to pass before it is damaged, or the fault seen might not come from the damage.
    ASSERT_TRUE(lint(r.rendering).ok()) << lint(r.rendering).fault;
    c.damage(&r.rendering);
    LintReport report = lint(r.rendering);
    EXPECT_EQ(report.fault.substr(0, c.fault.size()), c.fault);
  }
}

}  // namespace
}  // namespace vcde::projector
