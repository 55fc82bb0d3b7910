// The keys the record-access library creates its dictionary files with (field.ddf:
// five keys over eight segments; index.ddf: three), made from the create form it
// sends; every key read back in order and every get against a std::multimap model,
// with all segments ascending and all descending.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/vcde/store/record_file.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::store {
namespace {

using Bytes = std::vector<uint8_t>;

// One column as the dictionary definitions give it: offset, width, type (0 text,
// 14 unsigned).
struct Column {
  uint16_t offset;
  uint16_t width;
  uint8_t type;
};

struct Segment {
  Column column;
  uint16_t flags;  // as the definition's key list gives them
};

struct DictionaryFile {
  const char* name;
  uint16_t recordLength;
  std::vector<std::vector<Segment>> keys;
};

constexpr Column kXeId{0, 2, 14}, kXeFile{2, 2, 14}, kXeName{4, 20, 0}, kXeOffset{25, 2, 14}, kXeDec{29, 1, 14};
constexpr Column kXiFile{0, 2, 14}, kXiField{2, 2, 14}, kXiNumber{4, 2, 14}, kXiPart{6, 2, 14};

const DictionaryFile kField{"field.ddf",
                            32,
                            {{{kXeId, 0x0000}},
                             {{kXeFile, 0x0001}},
                             {{kXeName, 0x0403}},
                             {{kXeFile, 0x0012}, {kXeName, 0x0402}},
                             {{kXeFile, 0x0013}, {kXeOffset, 0x0013}, {kXeDec, 0x0003}}}};
const DictionaryFile kIndex{"index.ddf",
                            10,
                            {{{kXiFile, 0x0001}},
                             {{kXiField, 0x0001}},
                             {{kXiFile, 0x0012}, {kXiNumber, 0x0012}, {kXiPart, 0x0002}}}};

// The create request as the library builds it: 0x0100 and the column's type on
// every segment but one over an unsigned field of width 1, which gets type 0.
Bytes createForm(const DictionaryFile& file, uint16_t extraFlags) {
  size_t segments = 0;
  for (const auto& key : file.keys) segments += key.size();
  Bytes form(FileSpec::kCreateFormBytes, 0);
  wire::putU16(form.data(), file.recordLength);
  wire::putU16(form.data() + 2, 512);
  form[4] = uint8_t(file.keys.size());
  uint8_t* s = form.data() + FileSpec::kHeaderBytes;
  for (const auto& key : file.keys) {
    for (const Segment& segment : key) {
      bool byteWide = segment.column.type == 14 && segment.column.width == 1;
      wire::putU16(s, uint16_t(segment.column.offset + 1));
      wire::putU16(s + 2, segment.column.width);
      wire::putU16(s + 4, uint16_t(segment.flags | extraFlags | (byteWide ? 0 : kSegmentExtendedType)));
      s[10] = byteWide ? 0 : segment.column.type;
      s += FileSpec::kSegmentBytes;
    }
  }
  EXPECT_LE(size_t(s - form.data()), form.size()) << segments;
  return form;
}

// The model's image of a key: each segment as bytes whose plain byte order is the
// segment's order (unsigned values big-endian, text folded to lower case), turned
// over for a descending segment. Written without the key library.
std::string modelKey(const std::vector<Segment>& key, const Bytes& keyBytes, bool descending) {
  std::string out;
  size_t at = 0;
  for (const Segment& segment : key) {
    std::string part;
    for (uint16_t i = 0; i < segment.column.width; ++i) {
      uint8_t b = keyBytes[at + (segment.column.type == 14 ? segment.column.width - 1 - i : i)];
      if (segment.flags & kSegmentCaseInsensitive) b = uint8_t(std::tolower(b));
      part.push_back(char(descending ? 255 - b : b));
    }
    out += part;
    at += segment.column.width;
  }
  return out;
}

Bytes keyOf(const std::vector<Segment>& key, const Bytes& record) {
  Bytes out;
  for (const Segment& segment : key) {
    out.insert(out.end(), record.begin() + segment.column.offset,
               record.begin() + segment.column.offset + segment.column.width);
  }
  return out;
}

// 200 rows; the unique keys (field.ddf 0 and 3, index.ddf 2) get distinct values
// (their fields have room for several times as many).
std::vector<Bytes> rowsFor(const DictionaryFile& file, std::mt19937& random) {
  std::vector<Bytes> rows;
  std::set<std::string> taken;
  const char* names[] = {"Xe_Id", "xe_id", "XE_FILE", "name", "Name", "offset", "a", "B", "zz", "Zy"};
  uint16_t id = 0;
  while (rows.size() < 200) {
    Bytes r(file.recordLength, 0);
    auto put = [&](Column c, uint32_t v) {
      for (uint16_t i = 0; i < c.width; ++i) r[c.offset + i] = uint8_t(v >> (8 * i));
    };
    if (&file == &kField) {
      put(kXeId, uint16_t(id * 37 % 1000));
      put(kXeFile, random() % 5);
      testing::putText(r, kXeName.offset, kXeName.width, std::string(names[random() % 10]) + std::to_string(random() % 8));
      put(kXeOffset, random() % 6);
      put(kXeDec, random() % 3);
    } else {
      put(kXiFile, random() % 6);
      put(kXiField, random() % 40);
      put(kXiNumber, random() % 6);
      put(kXiPart, random() % 10);
    }
    ++id;
    bool fresh = true;
    for (size_t k = 0; k < file.keys.size(); ++k) {
      if (file.keys[k][0].flags & kSegmentDuplicates) continue;
      fresh &= !taken.count(std::to_string(k) + ":" + modelKey(file.keys[k], keyOf(file.keys[k], r), false));
    }
    if (!fresh) continue;
    for (size_t k = 0; k < file.keys.size(); ++k) {
      if (!(file.keys[k][0].flags & kSegmentDuplicates)) {
        taken.insert(std::to_string(k) + ":" + modelKey(file.keys[k], keyOf(file.keys[k], r), false));
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

class DictionaryKeysTest : public ::testing::TestWithParam<std::tuple<const DictionaryFile*, bool>> {};

TEST_P(DictionaryKeysTest, EveryKeyReadsBackInOrderAndAgreesWithAModel) {
  const DictionaryFile& file = *std::get<0>(GetParam());
  bool descending = std::get<1>(GetParam());
  vqwin::testing::TempRoot root;
  FileSpec spec;
  ASSERT_EQ(FileSpec::fromCreateForm(createForm(file, descending ? kSegmentDescending : 0), &spec), kStatusSuccess);
  std::string path = root.path() + "/" + file.name;
  ASSERT_EQ(RecordFile::create(path, spec, CreateMode::kKeepExisting), kStatusSuccess);
  std::unique_ptr<RecordFile> opened;
  ASSERT_EQ(RecordFile::open(path, &opened), kStatusSuccess);
  ASSERT_EQ(opened->keyCount(), file.keys.size());
  std::mt19937 random(2026);
  std::vector<Bytes> rows = rowsFor(file, random);
  for (const Bytes& row : rows) ASSERT_EQ(opened->insert(row, -1, nullptr), kStatusSuccess);

  Bytes buffer(file.recordLength);
  GetResult result;
  for (int32_t k = 0; k < int32_t(file.keys.size()); ++k) {
    SCOPED_TRACE(k);
    const std::vector<Segment>& key = file.keys[size_t(k)];
    std::multimap<std::string, size_t> model;  // equal keys in insertion = slot order
    for (size_t i = 0; i < rows.size(); ++i) model.emplace(modelKey(key, keyOf(key, rows[i]), descending), i);
    std::vector<size_t> walked;
    for (Status s = opened->get(KeyOp::kFirst, k, {}, nullptr, buffer, &result); s == kStatusSuccess;
         s = opened->get(KeyOp::kNext, k, {}, &result.position, buffer, &result)) {
      walked.push_back(result.position.address);
    }
    std::vector<size_t> expected;
    for (const auto& [image, slot] : model) expected.push_back(slot);
    ASSERT_EQ(walked, expected);

    auto answer = [&](KeyOp op, const Bytes& probe) -> long {
      Status s = opened->get(op, k, probe, nullptr, buffer, &result);
      if (s != kStatusSuccess) return -long(s);
      return long(result.position.address);
    };
    // Probes: every row's key, and the same with the last byte one higher or lower.
    for (size_t i = 0; i < rows.size(); i += 3) {
      for (int delta : {0, 1, -1}) {
        Bytes probe = keyOf(key, rows[i]);
        probe.back() = uint8_t(probe.back() + delta);
        std::string image = modelKey(key, probe, descending);
        auto lo = model.lower_bound(image);
        auto hi = model.upper_bound(image);
        long none = -long(kStatusEndOfFile);
        EXPECT_EQ(answer(KeyOp::kEqual, probe), lo != hi ? long(lo->second) : -long(kStatusKeyNotFound));
        EXPECT_EQ(answer(KeyOp::kGreaterOrEqual, probe), lo != model.end() ? long(lo->second) : none);
        EXPECT_EQ(answer(KeyOp::kGreater, probe), hi != model.end() ? long(hi->second) : none);
        EXPECT_EQ(answer(KeyOp::kLess, probe), lo != model.begin() ? long(std::prev(lo)->second) : none);
        EXPECT_EQ(answer(KeyOp::kLessOrEqual, probe), hi != model.begin() ? long(std::prev(hi)->second) : none);
      }
    }
    EXPECT_EQ(answer(KeyOp::kFirst, {}), long(model.begin()->second));
    EXPECT_EQ(answer(KeyOp::kLast, {}), long(std::prev(model.end())->second));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DictionaryKeysTest,
                         ::testing::Combine(::testing::Values(&kField, &kIndex), ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param)->name;
                           name.erase(name.find('.'));
                           return name + (std::get<1>(info.param) ? "Descending" : "Ascending");
                         });

}  // namespace
}  // namespace vcde::store
