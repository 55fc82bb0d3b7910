/*
 * Checks how each segment type orders its values, from a table of values written in ascending
 * order. TypeRows builds the table, OneSegment turns a row's segment into a one-segment key, and
 * Compare runs two values through the key comparison. Three tests walk the table: one compares the
 * values pair by pair, one sets the descending flag, and one mixes random values from each row to
 * see that the order is consistent. A last test goes through all 256 type codes for those without
 * a comparison.
 */
#include "clcache/records/keyseg/segment_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "clcache/records/keyseg/compare_keys.h"
#include "clcache/records/keyseg/testing/key_bytes.h"

namespace clcache::keyseg {
namespace {

using testing::Bytes;
using testing::LittleEndian;
using testing::Text;
using testing::Typed;
using testing::Wide;
using namespace std::string_view_literals;

// One type row: values in ascending order, each group holding values that are equal.
struct TypeRow {
  std::string name;
  KeySegment segment;
  // A group's index is its rank, so moving a group changes what the tests expect. Each value must
  // be exactly segment.length bytes.
  std::vector<std::vector<Bytes>> groups;
};

// The conversion to unsigned keeps the two's complement bits, so a negative value's low bytes are
// its stored form: -256 at 2 bytes is 00 FF.
Bytes I(int64_t value, size_t width) { return LittleEndian(uint64_t(value), width); }
Bytes U(uint64_t value, size_t width) { return LittleEndian(value, width); }

// The bits are copied, not converted, so -0.0f and 0.0f stay distinct: 00 00 00 80 against four
// zero bytes. The comparison looks at the sign bit first and puts the former before the latter.
Bytes F(float value) {
  Bytes b(4);
  std::memcpy(b.data(), &value, 4);
  return b;
}

Bytes D(double value) {
  Bytes b(8);
  std::memcpy(b.data(), &value, 8);
  return b;
}

// The stored form of an identifier from its text form: the 32-bit and the two 16-bit
// fields little-endian, then the eight bytes as written.
Bytes Guid(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c != '-') hex += c;
  }
  Bytes b(16);
  for (size_t i = 0; i < 16; ++i) b[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // Reverses the first three fields into little-endian: 00000100 is parsed as 00 00 01 00 and
  // stored as 00 01 00 00, which a 32-bit load gives back as 256. Without the swaps 000000FF would
  // sort after 00000100.
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[5]);
  std::swap(b[6], b[7]);
  return b;
}

// A test sequence that puts each capital just before its small letter: A a B b ... Z z,
// all above the digits; other bytes weigh themselves.
std::vector<uint8_t> InterleavedSequenceRecord() {
  std::vector<uint8_t> record(kCollatingSequenceBytes, 0);
  record[0] = kCollatingTableForm;
  std::memcpy(record.data() + 1, "AaBbCc  ", 8);
  for (int c = 0; c < 256; ++c) record[kCollatingTableOffset + c] = uint8_t(c);
  for (int k = 0; k < 26; ++k) {
    // With k = 1, B weighs 0x43 and b 0x44; with k = 25, Z weighs 0x73 and z 0x74. Letters thus
    // share weights with other bytes: N (k = 13) weighs 0x5B, as [ does, so those two compare
    // equal.
    record[kCollatingTableOffset + 'A' + k] = uint8_t(0x41 + 2 * k);
    record[kCollatingTableOffset + 'a' + k] = uint8_t(0x42 + 2 * k);
  }
  return record;
}

KeySpec OneSegment(const KeySegment& segment) {
  KeySpec spec;
  spec.segments = {segment};
  // CompareString weighs bytes only when the segment has the flag and a table is given, so the
  // other rows need no sequence.
  if (segment.flags & kSegmentAlternateSequence) spec.sequence = ResolveCollatingSequence(InterleavedSequenceRecord());
  return spec;
}

// Unless `flags` has kSegmentExtendedType, comparedType() ignores the type field and answers
// unsigned binary with kSegmentBinary, else string.
KeySegment Untyped(uint16_t length, uint16_t flags) {
  KeySegment s;
  s.length = length;
  s.flags = flags;
  return s;
}

// One value per group states a strict order: no two of the values may compare equal.
std::vector<std::vector<Bytes>> Singles(std::vector<Bytes> values) {
  std::vector<std::vector<Bytes>> groups;
  for (Bytes& v : values) groups.push_back({std::move(v)});
  return groups;
}

// The first differing weight decides: in hex, ABC weighs 41 43 45, Abc 41 44 46, aBc 42 43 46 and
// abc 42 44 46, hence that order. Raw bytes would put B00 before aBc, and folding would make those
// four equal.
const std::vector<std::vector<Bytes>> kSequenceOrder = Singles(
    {Text("000", 3), Text("ABC", 3), Text("Abc", 3), Text("aBc", 3), Text("abc", 3), Text("abD", 3), Text("abd", 3),
     Text("B00", 3), Text("b00", 3), Text("zzz", 3)});

// NibbleSign turns sign nibble E into D and F into C, so the values sharing a group have the same
// code. A becomes 9, also negative: 12 34 4A is -12344 and follows -12345, because code 0x49 is
// below 0x5D and the negative sign reverses that. Zero with D counts as negative and sorts before
// zero with C.
const std::vector<std::vector<Bytes>> kPackedOrder = {
    {{0x99, 0x99, 0x9D}},
    {{0x12, 0x34, 0x5D}, {0x12, 0x34, 0x5E}},
    {{0x12, 0x34, 0x4A}},
    {{0x00, 0x00, 0x1D}},
    {{0x00, 0x00, 0x0D}},
    {{0x00, 0x00, 0x0C}, {0x00, 0x00, 0x0F}},
    {{0x00, 0x00, 0x1C}, {0x00, 0x00, 0x1F}},
    {{0x12, 0x34, 0x5C}, {0x12, 0x34, 0x5F}},
    {{0x99, 0x99, 0x9C}}};

// CharacterSign reads p to y, and @ to I, as the negative digits 0 to 9, so 12q and 12A are both
// -121 and come before 12p, which is -120. 0 and { both reach its last return, a positive zero.
const std::vector<std::vector<Bytes>> kTrailingCharacterSignOrder = {
    {Text("99y", 3)},
    {Text("12q", 3), Text("12A", 3)},
    {Text("12p", 3), Text("12@", 3)},
    {Text("00q", 3), Text("00A", 3)},
    {Text("00p", 3)},
    {Text("000", 3), Text("00{", 3)},
    {Text("001", 3)},
    {Text("121", 3)},
    {Text("999", 3)}};

// Many integer rows hold neighbours on both sides of a byte boundary, where a bytewise comparison
// would err: 255 and 256 at 2 bytes are FF 00 and 00 01, and only reading from the top byte down
// puts 255 first.
std::vector<TypeRow> TypeRows() {
  const int64_t kMin64 = std::numeric_limits<int64_t>::min();
  const int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const int64_t kMin32 = std::numeric_limits<int32_t>::min();
  const int64_t kMax32 = std::numeric_limits<int32_t>::max();
  const float kInf = std::numeric_limits<float>::infinity();
  // Type 10 caps its length byte: 0xFF in a 6-byte segment counts as 5, so it equals a stored 5.
  // Type 15 orders by absolute value, so -128 at 1 byte has magnitude 0x80 and needs its own group
  // after 127. Type 9 has its exponent in the last byte, which is compared first, so {0, 0, 0x40,
  // 0x81} comes before {0, 0, 0, 0x82}. A type without comparison, such as 30, can have one group
  // only, as its values all compare equal.
  std::vector<TypeRow> rows = {
      {"0 raw", Typed(0, 4),
       Singles({Text("", 4), Text("!", 4), Text("0999", 4), Text("1", 4), Text("ABC", 4), Text("ABCD", 4),
                Text("B", 4), Text("[", 4), Text("a", 4), Bytes{0x80, 0, 0, 0}, Bytes{0xFF, 0, 0, 0}})},
      // Folding to small letters puts [ \ ] ^ _ before the letters, folding to
      // capitals after them.
      {"0 folded", Typed(0, 4, kSegmentCaseInsensitive),
       {{Text("", 4)},
        {Text("123", 4)},
        {Text("[abc", 4)},
        {Text("_abc", 4)},
        {Text("abc", 4), Text("ABC", 4), Text("aBc", 4)},
        {Text("abcd", 4), Text("ABCD", 4)},
        {Text("abd", 4), Text("ABD", 4)},
        {Text("b", 4), Text("B", 4)},
        {Text("zzzz", 4), Text("ZZZZ", 4)},
        {Text("{", 4)}}},
      // Long enough for equal words to be passed over.
      {"0 folded at 16 bytes", Typed(0, 16, kSegmentCaseInsensitive),
       {{Text("custard", 16), Text("CUSTARD", 16)},
        {Text("customer", 16)},
        {Text("customer number", 16), Text("CUSTOMER NUMBER", 16)},
        {Text("Customer Number_", 16)},
        {Text("customer numbers", 16), Text("Customer NumberS", 16)},
        {Text("customer_number", 16)},
        {Text("customers", 16)},
        {Text("customerXnumber", 16), Text("CUSTOMERxNUMBER", 16)},
        {Text("customerZ", 16), Text("customerz", 16)},
        {Text("cus\xC1", 16)},
        {Text("cus\xE1", 16)}}},
      {"0 by sequence at 12 bytes", Typed(0, 12, kSegmentAlternateSequence),
       Singles({Text("sequencE abc", 12), Text("sequence ABC", 12), Text("sequence Abc", 12), Text("sequence aBc", 12),
                Text("sequence abc", 12), Text("sequence B00", 12), Text("sequence000", 12)})},
      {"0 by sequence", Typed(0, 3, kSegmentAlternateSequence), kSequenceOrder},
      {"0 by sequence, which wins over folding", Typed(0, 3, kSegmentAlternateSequence | kSegmentCaseInsensitive),
       kSequenceOrder},
      {"0 without extended type", Untyped(3, 0), Singles({Text("", 3), Text("A", 3), Text("AB", 3), Text("a", 3)})},
      {"7 bytewise", Typed(7, 2), Singles({{0, 0}, {0, 1}, {1, 0}, {1, 1}})},
      {"1 at 1 byte", Typed(1, 1), Singles({I(-128, 1), I(-127, 1), I(-1, 1), I(0, 1), I(1, 1), I(127, 1)})},
      {"1 at 2 bytes", Typed(1, 2),
       Singles({I(-32768, 2), I(-256, 2), I(-255, 2), I(-1, 2), I(0, 2), I(1, 2), I(255, 2), I(256, 2),
                I(32767, 2)})},
      {"1 at 3 bytes", Typed(1, 3),
       Singles({I(-8388608, 3), I(-65536, 3), I(-1, 3), I(0, 3), I(255, 3), I(256, 3), I(65535, 3), I(65536, 3),
                I(8388607, 3)})},
      {"1 at 4 bytes", Typed(1, 4),
       Singles({I(kMin32, 4), I(-65536, 4), I(-1, 4), I(0, 4), I(1, 4), I(0xFFFF, 4), I(0x10000, 4), I(kMax32, 4)})},
      {"1 at 8 bytes", Typed(1, 8),
       Singles({I(kMin64, 8), I(-4294967297, 8), I(-4294967296, 8), I(-1, 8), I(0, 8), I(1, 8), I(0x7FFFFFFF, 8),
                I(0x80000000, 8), I(0xFFFFFFFF, 8), I(0x100000000, 8), I(kMax64, 8)})},
      {"19", Typed(19, 8), Singles({I(kMin64, 8), I(-10000, 8), I(-1, 8), I(0, 8), I(10000, 8), I(kMax64, 8)})},
      {"14 at 1 byte", Typed(14, 1), Singles({U(0, 1), U(1, 1), U(0x7F, 1), U(0x80, 1), U(0xFF, 1)})},
      {"14 at 2 bytes", Typed(14, 2),
       Singles({U(0, 2), U(1, 2), U(0xFF, 2), U(0x100, 2), U(0x7FFF, 2), U(0x8000, 2), U(0xFFFF, 2)})},
      {"14 at 3 bytes", Typed(14, 3),
       Singles({U(0, 3), U(0xFF, 3), U(0x100, 3), U(0xFFFF, 3), U(0x10000, 3), U(0x800000, 3), U(0xFFFFFF, 3)})},
      {"14 at 4 bytes", Typed(14, 4),
       Singles({U(0, 4), U(1, 4), U(0xFFFF, 4), U(0x10000, 4), U(0x7FFFFFFF, 4), U(0x80000000, 4), U(0xFFFFFFFF, 4)})},
      {"14 at 8 bytes", Typed(14, 8),
       Singles({U(0, 8), U(1, 8), U(0xFFFFFFFF, 8), U(0x100000000, 8), U(uint64_t(kMax64), 8),
                U(0x8000000000000000, 8), U(UINT64_MAX, 8)})},
      {"binary flag without extended type", Untyped(2, kSegmentBinary),
       Singles({U(0, 2), U(1, 2), U(0xFF, 2), U(0x100, 2), U(0x8000, 2), U(0xFFFF, 2)})},
      // Day, month, year (16 bits).
      {"3", Typed(3, 4),
       Singles({{31, 12, 0x6B, 0x07}, {1, 1, 0x6C, 0x07}, {2, 1, 0x6C, 0x07}, {1, 2, 0x6C, 0x07}, {31, 12, 0xCF, 0x07},
                {1, 1, 0xD0, 0x07}, {29, 2, 0xD0, 0x07}, {1, 1, 0xD0, 0x08}, {1, 1, 0x0F, 0x27}})},
      // Hundredths, second, minute, hour.
      {"4", Typed(4, 4),
       Singles({{0, 0, 0, 0}, {99, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 59, 59, 0}, {0, 0, 0, 1},
                {99, 59, 59, 23}})},
      {"20", Typed(20, 8),
       Singles({U(0, 8), U(1, 8), U(0xFFFFFFFF, 8), U(0x100000000, 8), U(0x08D5F0E7A0C3C000, 8), U(UINT64_MAX, 8)})},
      {"2 at 4 bytes", Typed(2, 4),
       Singles({F(-kInf), F(-1e30f), F(-2.5f), F(-1.0f), F(-1e-30f), F(-0.0f), F(0.0f), F(1e-30f), F(1.0f), F(2.5f),
                F(1e30f), F(kInf)})},
      {"2 at 8 bytes", Typed(2, 8),
       Singles({D(-1e300), D(-2.5), D(-1.0), D(-0.0), D(0.0), D(5e-324), D(1.0), D(1e300)})},
      // Microsoft binary format: mantissa, then sign and top mantissa bits, then exponent.
      {"9 at 4 bytes", Typed(9, 4),
       Singles({{0, 0, 0x80, 0x82}, {0, 0, 0xC0, 0x81}, {0, 0, 0x80, 0x81}, {0, 0, 0x80, 0x80}, {0, 0, 0x80, 0},
                {0, 0, 0, 0}, {0, 0, 0, 0x80}, {0, 0, 0, 0x81}, {0, 0, 0x40, 0x81}, {0, 0, 0, 0x82}})},
      {"9 at 8 bytes", Typed(9, 8),
       Singles({{0, 0, 0, 0, 0, 0, 0x80, 0x82}, {0, 0, 0, 0, 0, 0, 0x80, 0x81}, {0, 0, 0, 0, 0, 0, 0x80, 0},
                {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x81}, {0, 0, 0, 0, 0, 0, 0x40, 0x81},
                {0, 0, 0, 0, 0, 0, 0, 0x82}})},
      // Sign nibbles: C and F positive, D, A and E negative.
      {"5", Typed(5, 3), kPackedOrder},
      {"6", Typed(6, 3), kPackedOrder},
      {"8", Typed(8, 3),
       {{Text("99R", 3)},
        {Text("12J", 3)},
        {Text("12}", 3), Text("12-", 3)},
        {Text("00J", 3)},
        {Text("00}", 3), Text("00-", 3)},
        {Text("000", 3), Text("00{", 3)},
        {Text("001", 3), Text("00A", 3)},
        {Text("120", 3)},
        {Text("121", 3), Text("12A", 3)},
        {Text("999", 3), Text("99I", 3)}}},
      {"17", Typed(17, 4),
       Singles({Text("999-", 4), Text("123-", 4), Text("001-", 4), Text("000-", 4), Text("000+", 4), Text("001+", 4),
                Text("123+", 4), Text("999+", 4)})},
      {"18", Typed(18, 3), kTrailingCharacterSignOrder},
      {"31", Typed(31, 3), kTrailingCharacterSignOrder},
      {"28", Typed(28, 3),
       {{Text("y99", 3)},
        {Text("q21", 3), Text("A21", 3)},
        {Text("q20", 3)},
        {Text("p01", 3), Text("@01", 3)},
        {Text("p00", 3), Text("@00", 3)},
        {Text("000", 3), Text("{00", 3)},
        {Text("001", 3)},
        {Text("100", 3)},
        {Text("121", 3)},
        {Text("999", 3)}}},
      {"29", Typed(29, 4),
       Singles({Text("-999", 4), Text("-121", 4), Text("-001", 4), Text("-000", 4), Text("+000", 4), Text("+001", 4),
                Text("+121", 4), Text("+999", 4)})},
      // Length byte, then the characters; what follows the length does not count.
      {"10", Typed(10, 6),
       {{{0, 'z', 'z', 'z', 'z', 'z'}, {0, 0, 0, 0, 0, 0}},
        {{1, 'A', 'z', 'z', 'z', 'z'}},
        {{2, 'A', 'B', 'z', 'z', 'z'}, {2, 'A', 'B', 0, 0, 0}},
        {{3, 'A', 'B', 'C', 0, 0}},
        {{5, 'A', 'B', 'C', 'D', 'E'}, {0xFF, 'A', 'B', 'C', 'D', 'E'}},
        {{1, 'B', 0, 0, 0, 0}},
        {{1, 'a', 0, 0, 0, 0}}}},
      {"11", Typed(11, 5),
       {{Bytes{0, 'z', 'z', 'z', 'z'}, Text("", 5, 0)},
        {Bytes{'A', 0, 'z', 'z', 'z'}},
        {Bytes{'A', 'B', 0, 'x', 'y'}, Bytes{'A', 'B', 0, 'z', 'z'}},
        {Text("ABC", 5, 0)},
        {Text("ABCD", 5, 0)},
        {Text("ABCDE", 5)},
        {Text("B", 5, 0)}}},
      {"25", Typed(25, 8),
       Singles({Wide(u"", 4), Wide(u"AAAA", 4), Wide(u"AB", 4), Wide(u"ABC", 4), Wide(u"B", 4), Wide(u"a", 4),
                Wide(u"\u00FF", 4), Wide(u"\u0100", 4), Wide(u"\uFFFF", 4)})},
      {"25 folded", Typed(25, 6, kSegmentCaseInsensitive),
       {{Wide(u"[ab", 3)},
        {Wide(u"_ab", 3)},
        {Wide(u"abc", 3), Wide(u"ABC", 3), Wide(u"aBc", 3)},
        {Wide(u"abd", 3)},
        {Wide(u"\u00C0bc", 3)},
        {Wide(u"\u00E0bc", 3)}}},
      {"26", Typed(26, 8),
       {{Wide(u"\0zzz"sv, 4), Wide(u"", 4)},
        {Wide(u"A\0zz"sv, 4)},
        {Wide(u"AB\0z"sv, 4), Wide(u"AB", 4)},
        {Wide(u"ABC", 4)},
        {Wide(u"ABCD", 4)},
        {Wide(u"B", 4)},
        {Wide(u"\u0100", 4)}}},
      {"27", Typed(27, 16),
       Singles({Guid("00000000-0000-0000-0000-000000000000"), Guid("00000001-0000-0000-0000-000000000000"),
                Guid("000000FF-0000-0000-0000-000000000000"), Guid("00000100-0000-0000-0000-000000000000"),
                Guid("00000100-00FF-0000-0000-000000000000"), Guid("00000100-0100-0000-0000-000000000000"),
                Guid("00000100-0100-00FF-0000-000000000000"), Guid("00000100-0100-0100-0000-000000000000"),
                Guid("00000100-0100-0100-0001-000000000000"), Guid("00000100-0100-0100-0100-000000000000"),
                Guid("00000100-0100-0100-0100-000000000001"), Guid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")})},
      // By absolute value: -5 after 3.
      {"15 at 1 byte", Typed(15, 1),
       {{I(0, 1)}, {I(1, 1), I(-1, 1)}, {I(3, 1)}, {I(-5, 1), I(5, 1)}, {I(127, 1), I(-127, 1)}, {I(-128, 1)}}},
      {"15 at 2 bytes", Typed(15, 2),
       {{I(0, 2)},
        {I(1, 2), I(-1, 2)},
        {I(3, 2)},
        {I(5, 2), I(-5, 2)},
        {I(255, 2), I(-255, 2)},
        {I(256, 2), I(-256, 2)},
        {I(32767, 2), I(-32767, 2)},
        {I(-32768, 2)}}},
      {"15 at 4 bytes", Typed(15, 4),
       {{I(0, 4)},
        {I(-1, 4), I(1, 4)},
        {I(3, 4)},
        {I(-5, 4), I(5, 4)},
        {I(65536, 4), I(-65536, 4)},
        {I(kMax32, 4), I(-kMax32, 4)},
        {I(kMin32, 4)}}},
      {"15 at 8 bytes", Typed(15, 8),
       {{I(0, 8)},
        {I(1, 8), I(-1, 8)},
        {I(-5, 8), I(5, 8)},
        {I(0x100000000, 8), I(-0x100000000, 8)},
        {I(kMax64, 8), I(-kMax64, 8)},
        {I(kMin64, 8)}}},
      // No comparison here: the engine stand-in orders its date-time keys itself.
      {"30", Typed(30, 8), {{U(0, 8), U(1, 8), U(0x0000000100000000, 8), U(UINT64_MAX, 8)}}},
  };
  return rows;
}

// Goes through CompareKeys rather than CompareSegmentValues, which ignores kSegmentDescending and
// leaves the inversion to its caller.
int Compare(const KeySpec& spec, const Bytes& a, const Bytes& b) { return CompareKeys(spec, {a}, {b}, 0); }

// Compares each value with each value of its row, itself included and in both orders, so ties
// within a group must give 0 both ways.
TEST(SegmentTypesTest, EveryTypeRowSortsAsWrittenAndEqualValuesCompareEqual) {
  for (const TypeRow& row : TypeRows()) {
    const KeySpec spec = OneSegment(row.segment);
    for (const auto& group : row.groups) {
      // Checked before anything is compared: the type comparison gets bare pointers and takes
      // segment.length bytes for granted.
      for (const Bytes& value : group) ASSERT_EQ(value.size(), row.segment.length) << row.name;
    }
    for (size_t g = 0; g < row.groups.size(); ++g) {
      for (size_t h = 0; h < row.groups.size(); ++h) {
        const int expected = g < h ? -1 : (g > h ? 1 : 0);
        for (size_t i = 0; i < row.groups[g].size(); ++i) {
          for (size_t j = 0; j < row.groups[h].size(); ++j) {
            ASSERT_EQ(Compare(spec, row.groups[g][i], row.groups[h][j]), expected)
                << row.name << ": group " << g << " value " << i << " against group " << h << " value " << j;
          }
        }
      }
    }
  }
}

TEST(SegmentTypesTest, DescendingSegmentsReverseEveryTypeRow) {
  for (TypeRow row : TypeRows()) {
    // Added to the flags the row already has, so folding and the collating sequence are checked in
    // descending order too.
    row.segment.flags |= kSegmentDescending;
    const KeySpec spec = OneSegment(row.segment);
    // Adding 1 to g avoids subtracting from the unsigned size, which would wrap at 0. A row with a
    // single group, such as type 30, has no neighbours and compares nothing here.
    for (size_t g = 0; g + 1 < row.groups.size(); ++g) {
      EXPECT_EQ(Compare(spec, row.groups[g].front(), row.groups[g + 1].back()), 1) << row.name << " group " << g;
    }
  }
}

// Random values of a row's segment: each byte, mostly, is the byte at the same place
// of one of the row's own values, so that signs, lengths and ties come up often.
Bytes RandomValue(const TypeRow& row, std::mt19937& random) {
  // The pointers lead into row.groups. The row must hold at least one value, or the modulo below
  // divides by zero.
  std::vector<const Bytes*> values;
  for (const auto& group : row.groups) {
    for (const Bytes& v : group) values.push_back(&v);
  }
  Bytes value(row.segment.length);
  for (size_t i = 0; i < value.size(); ++i) {
    const uint32_t pick = random();
    // The two low bits choose the source: in one case of four the byte is bits 8 to 15 of the
    // pick, else the bits above the low two choose a value, whose byte i is taken. A pick of
    // 0x1204 gives 0x12; a pick of 7 gives 7 >> 2 = 1, the second value.
    value[i] = pick % 4 == 0 ? uint8_t(pick >> 8) : (*values[(pick >> 2) % values.size()])[i];
  }
  return value;
}

TEST(SegmentTypesTest, RandomTriplesOfEveryTypeAreAntisymmetricAndTransitive) {
  // The fixed seed and mt19937's standardised output give the same triples on each run. The
  // generator runs on from row to row, so a row added in the middle changes the values drawn for
  // the rows after it.
  std::mt19937 random(20240);
  for (const TypeRow& row : TypeRows()) {
    const KeySpec spec = OneSegment(row.segment);
    for (int n = 0; n < 10000; ++n) {
      // Mixed bytes need not form a proper value of the type; a float may come out as a NaN
      // pattern. It still has a place in the order, since floats are compared as sign and
      // magnitude integers.
      const Bytes a = RandomValue(row, random);
      const Bytes b = RandomValue(row, random);
      const Bytes c = RandomValue(row, random);
      const int ab = Compare(spec, a, b);
      const int bc = Compare(spec, b, c);
      const int ac = Compare(spec, a, c);
      ASSERT_EQ(Compare(spec, a, a), 0) << row.name;
      ASSERT_EQ(Compare(spec, b, a), -ab) << row.name;
      // Ties are part of the premise: a = b and b < c must not give a > c. A sorted index relies
      // on this, since a search drops whole ranges after one comparison.
      if (ab <= 0 && bc <= 0) {
        ASSERT_LE(ac, 0) << row.name;
      }
      if (ab >= 0 && bc >= 0) {
        ASSERT_GE(ac, 0) << row.name;
      }
      if (ab == 0 && bc == 0) {
        ASSERT_EQ(ac, 0) << row.name;
      }
    }
  }
}

TEST(SegmentTypesTest, TypesWithoutComparisonAreRefusedAndCompareEqual) {
  // All bits clear against all bits set: as numbers or as bytes these differ, so an answer of 0
  // shows that nothing was compared.
  const Bytes low = U(0, 4);
  const Bytes high = U(UINT32_MAX, 4);
  // An int, since a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int type = 0; type < 256; ++type) {
    // Written out by number, so a kType constant of these types that changes its value shows up
    // here. 255 is left out: a null indicator may be in a key, and the key comparison orders it.
    const bool none = type == 12 || type == 13 || type == 16 || (type >= 21 && type <= 24) || type == 30 ||
                      (type >= 32 && type <= 254);
    EXPECT_EQ(TypeIsComparable(uint8_t(type)), !none) << type;
    if (none) {
      EXPECT_EQ(CompareSegmentValues(Typed(uint8_t(type), 4), low.data(), high.data(), nullptr), 0) << type;
    }
  }
}

}  // namespace
}  // namespace clcache::keyseg
