/*
 * Checks how columns of many types turn values into their stored bytes and back, with literal
 * bytes as the expected results. Column builds a column from a shape, Store and Fetch run one
 * conversion into a buffer filled with 0xEE, and the tests compare the result code, the reported
 * length and the bytes. Most tests walk a table of cases, so a new case is one more row. Decimals
 * travel as the raw 38 bytes of a RecmgrDecimal and are compared through ValueText. Zone and the
 * session set up in the date test change state beyond one object, and their destructors put it
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/date_time_codec.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/multiword_decimal.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/session.h"
#include "recmgr/testing/recording_record_call.h"

namespace {

using Bytes = std::vector<uint8_t>;
using recmgr::testing::ColumnShape;
using recmgr::testing::MakeColumn;

std::unique_ptr<CColumnInfo> Column(uint8_t type, uint16_t size, uint8_t decimals = 0, uint16_t flags = 0,
                                    int32_t nullMode = -1) {
  ColumnShape shape;
  shape.type = type;
  shape.size = size;
  shape.decimals = decimals;
  shape.flags = flags;
  shape.nullMode = nullMode;
  return MakeColumn(nullptr, shape);
}

// Gives the raw bytes of the decimal, the form in which StoreValue takes it. The check is an
// EXPECT because an ASSERT needs a function that returns void; a literal that fails to parse is
// reported with its text and the test goes on.
Bytes Decimal(const char* text) {
  RecmgrDecimal d;
  EXPECT_EQ(DecFromText(text, &d, sizeof d, 80, 80), 0) << text;
  const auto* p = reinterpret_cast<const uint8_t*>(&d);
  return Bytes(p, p + sizeof d);
}

// The value of a decimal as a signed text with eight decimals, for comparing values.
std::string ValueText(const uint8_t* bytes) {
  // The bytes may come from the middle of a vector, so they are copied into an aligned object
  // instead of being cast.
  RecmgrDecimal d;
  std::memcpy(&d, bytes, sizeof d);
  // Forty digits with eight of them decimals leave the units digit at index 31. Leading zeros go,
  // but index 31 onward stays: -12.3 gives "-1230000000", -0.001 gives "-000100000", and zero
  // gives nine zeros. Two decimals of equal value but different scale thus give the same text.
  std::string digits(40, '?');
  if (DecToDigits(&d, 40, -8, digits.data()) == 0) return "overflow";
  const size_t first = digits.find_first_not_of('0');
  const std::string trimmed = first == std::string::npos || first > 31 ? digits.substr(31) : digits.substr(first);
  return (DecIsNegative(&d) ? "-" : "") + trimmed;
}

std::string ValueText(const char* text) {
  const Bytes d = Decimal(text);
  return ValueText(d.data());
}

// The result code together with the column's whole field, so that a refused store can be checked
// for what it left behind.
struct Stored {
  int32_t result;
  Bytes bytes;
};

// The target is exactly as long as the column, and its 0xEE filling shows up any byte that the
// store did not write.
Stored Store(const CColumnInfo& column, const Bytes& value, const CSession* session = nullptr) {
  Bytes target(column.size(), 0xEE);
  const int32_t result =
      column.StoreValue(session, value.data(), uint32_t(value.size()), target.data(), uint32_t(target.size()));
  return {result, target};
}

struct Fetched {
  int32_t result;
  uint32_t length;
  Bytes value;
};

// The length starts at 0xDEAD, so a fetch that never sets it fails the length checks. The default
// buffer of 64 bytes leaves room behind the 38 of a decimal to notice a write past the end.
Fetched Fetch(const CColumnInfo& column, const Bytes& stored, uint32_t buffer = 64, const CSession* session = nullptr) {
  Bytes out(buffer, 0xEE);
  uint32_t length = 0xDEAD;
  const int32_t result = column.FetchValue(session, stored.data(), out.data(), buffer, &length);
  return {result, length, out};
}

// The value is scaled to the column's decimals and then written in the form of its type. Packed
// type 5 turns -12.3 at two decimals into 1230 and the nibbles 0 1 2 3 0 D. Type 8 folds the sign
// into the last digit, K for -2 and } for -0; type 17 puts the sign in a last byte of its own, so
// its size 3 holds two digits, and type 18 turns a last 7 into w.
TEST(ColumnConversion, StoresDecimalValues) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    const char* value;
    int32_t result;
    Bytes bytes;
  };
  // A value too large for a digit form or a small integer gives -1506 and a zeroed field, while
  // leaving the range of an eight-byte integer gives -3098. The limit applies after scaling: 12.7
  // at one decimal is 127 and fits a signed byte, 12.8 is 128 and does not.
  const Case cases[] = {
      {5, 3, 2, "-12.3", 0, {0x01, 0x23, 0x0D}},
      {5, 3, 0, "99999", 0, {0x99, 0x99, 0x9F}},
      {5, 3, 0, "100000", -1506, {0, 0, 0}},
      {6, 2, 1, "1.25", 0, {0x01, 0x2F}},  // truncated to the column's decimals
      {8, 4, 0, "-42", 0, {'0', '0', '4', 'K'}},
      {8, 4, 0, "-40", 0, {'0', '0', '4', '}'}},
      {8, 4, 0, "12345", -1506, {0, 0, 0, 0}},
      {18, 3, 0, "-7", 0, {'0', '0', 'w'}},
      {18, 3, 0, "7", 0, {'0', '0', '7'}},
      {17, 5, 0, "12", 0, {'0', '0', '1', '2', '+'}},
      {17, 3, 1, "-1.5", 0, {'1', '5', '-'}},
      {17, 3, 0, "100", -1506, {0, 0, 0}},
      {1, 8, 0, "9223372036854775808", -3098, {}},
      {1, 8, 0, "-9223372036854775808", 0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {1, 8, 0, "9223372036854775807", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {14, 8, 0, "18446744073709551615", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {14, 8, 0, "18446744073709551616", -3098, {}},
      {14, 8, 0, "-1", -3098, {}},
      {19, 8, 4, "-1.5", 0, {0x68, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1, 8, 4, "1000000000000000", -3098, {}},  // 10^19 at four decimals
      {1, 1, 1, "12.8", -1506, {0}},
      {1, 1, 1, "12.7", 0, {0x7F}},
      {1, 1, 1, "-12.8", 0, {0x80}},
      {1, 2, 2, "-1.50", 0, {0x6A, 0xFF}},
      {14, 1, 1, "25.5", 0, {0xFF}},
      {14, 1, 1, "25.6", -1506, {0}},
      {14, 4, 2, "-0.01", -1506, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Types 1 and 14 differ in sign, so type 1 gets the signed flag here. CColumnInfo::FromRow
    // turns a one-byte type 1 without that flag into type 14.
    const auto column = Column(c.type, c.size, c.decimals, c.type == 1 ? kColumnSigned : 0);
    const Stored s = Store(*column, Decimal(c.value));
    EXPECT_EQ(s.result, c.result) << int(c.type) << " " << c.value;
    // Cases with no expected bytes, the -3098 ones, check the result code alone.
    if (!c.bytes.empty()) {
      EXPECT_EQ(s.bytes, c.bytes) << int(c.type) << " " << c.value;
    }
  }
}

// A decimal must be 38 bytes long, have a word count from 2 to 16, and end in a word that is pure
// sign, 0 or 0xFFFF. Each case breaks one of these, and the column must answer -1506 and clear its
// eight bytes, whatever its type.
TEST(ColumnConversion, RefusesWhatIsNoDecimal) {
  struct Case {
    uint32_t length;
    uint16_t count;
    uint16_t sign;
  };
  const Case cases[] = {{37, 2, 0}, {38, 1, 0}, {38, 17, 0}, {38, 0xFFFF, 0}, {38, 3, 0x00FF}, {38, 2, 0x8000}};
  for (const uint8_t type : {uint8_t(5), uint8_t(8), uint8_t(17), uint8_t(1)}) {
    const auto column = Column(type, 8, 2, kColumnSigned);
    for (const Case& c : cases) {
      Bytes value(64, 0x22);
      // The first three words are cleared and the third then takes the count; the digit words
      // behind them keep the filler 0x2222.
      std::memset(value.data(), 0, 6);
      value[4] = uint8_t(c.count);
      value[5] = uint8_t(c.count >> 8);
      // The last counted word sits at index 2 + count, so a count of 16 ends at byte 37, the last
      // of the 38. The range test keeps a count such as 0xFFFF from writing far outside the
      // vector.
      if (c.count >= 2 && c.count <= 16) {
        value[2 * (2 + c.count)] = uint8_t(c.sign);
        value[2 * (2 + c.count) + 1] = uint8_t(c.sign >> 8);
      }
      // Cutting to the case's length comes last, since the writes above rely on the full 64 bytes.
      value.resize(c.length);
      const Stored s = Store(*column, value);
      EXPECT_EQ(s.result, -1506) << int(type) << " " << c.length << " " << c.count;
      EXPECT_EQ(s.bytes, Bytes(8, 0)) << int(type);
    }
  }
}

// The reverse of StoresDecimalValues, plus stored bytes that a store would not produce, such as
// odd sign nibbles. Values are compared by ValueText because the fetched decimal carries the
// column's scale: 012} at one decimal is -12.0 and must equal the literal -12.
TEST(ColumnConversion, FetchesDecimalValues) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    Bytes stored;
    const char* value;
  };
  const Case cases[] = {
      {5, 3, 2, {0x01, 0x23, 0x0D}, "-12.3"},
      {5, 2, 0, {0x12, 0x3C}, "123"},  // any sign nibble but D is positive
      {5, 1, 0, {0xFD}, "-9"},         // nibbles above 9 read as 9
      {8, 4, 0, {'0', '0', '4', '{'}, "40"},
      {8, 4, 0, {'0', '0', '4', 'B'}, "42"},
      {8, 4, 0, {'0', '0', '4', 'K'}, "-42"},
      {8, 4, 1, {'0', '1', '2', '}'}, "-12"},
      {18, 3, 0, {'0', '0', 'w'}, "-7"},
      {18, 3, 0, {'0', '0', '{'}, "9"},  // not NUMERIC's zero here: the digit rule
      {17, 5, 0, {'0', '0', '1', '2', '-'}, "-12"},
      {17, 5, 0, {'0', '0', '1', '2', '+'}, "12"},
      {1, 8, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
      {14, 8, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
      {19, 8, 4, {0x68, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1.5"},
      {1, 2, 2, {0x6A, 0xFF}, "-1.5"},
      {14, 1, 1, {0xFF}, "25.5"},
      {1, 4, 3, {0xFF, 0xFF, 0xFF, 0xFF}, "-0.001"},
  };
  for (const Case& c : cases) {
    const auto column = Column(c.type, c.size, c.decimals, c.type == 1 ? kColumnSigned : 0);
    const Fetched f = Fetch(*column, c.stored);
    EXPECT_EQ(f.result, 0) << int(c.type) << " " << c.value;
    EXPECT_EQ(f.length, 38u);
    EXPECT_EQ(ValueText(f.value.data()), ValueText(c.value)) << int(c.type) << " " << c.value;
    // A decimal fills bytes 0 to 37, so byte 38 must still hold the filler.
    EXPECT_EQ(f.value[38], 0xEE) << "written past the decimal";
  }
  // The two words and scale as stored.
  const Fetched f = Fetch(*Column(1, 2, 2, kColumnSigned), {0x6A, 0xFF});
  // The stored 0xFF6A is -150, which at two decimals is -1.50. That makes a scale word of -2, a
  // count of two words, the low word 0xFF6A and a high word 0xFFFF that extends the sign.
  uint16_t words[5];
  std::memcpy(words, f.value.data(), sizeof words);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(int16_t(words[1]), -2);
  EXPECT_EQ(words[2], 2);
  EXPECT_EQ(words[3], 0xFF6A);
  EXPECT_EQ(words[4], 0xFFFF);
}

// Type 10 keeps a length byte in front, so size 6 holds five characters and a longer text is cut
// with 5203. Type 0 pads with spaces and type 11 with zeros, and both cut silently with result 0.
// A zero byte ends the given text, except in a binary type 0 column, which keeps it and pads with
// zeros.
TEST(ColumnConversion, StoresAndFetchesTexts) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint16_t flags;
    std::string value;
    int32_t result;
    Bytes bytes;
  };
  const Case cases[] = {
      {10, 6, 0, "ABCDEFG", 5203, {5, 'A', 'B', 'C', 'D', 'E'}},
      {10, 6, 0, std::string("AB\0CD", 5), 0, {2, 'A', 'B', 0, 0, 0}},
      {0, 5, 0, "AB", 0, {'A', 'B', ' ', ' ', ' '}},
      {0, 5, 0, std::string("A\0BCD", 5), 0, {'A', ' ', ' ', ' ', ' '}},
      {0, 5, kColumnBinary, std::string("A\0B", 3), 0, {'A', 0, 'B', 0, 0}},
      {0, 3, 0, "ABCDE", 0, {'A', 'B', 'C'}},
      {11, 5, 0, std::string("AB\0CD", 5), 0, {'A', 'B', 0, 0, 0}},
      {11, 3, 0, "ABCD", 0, {'A', 'B', 'C'}},
  };
  for (const Case& c : cases) {
    const auto column = Column(c.type, c.size, 0, c.flags);
    const Stored s = Store(*column, Bytes(c.value.begin(), c.value.end()));
    EXPECT_EQ(s.result, c.result) << int(c.type) << " " << c.value;
    EXPECT_EQ(s.bytes, c.bytes) << int(c.type) << " " << c.value;
  }
  const auto lstring = Column(10, 6);
  // A short buffer gets as many characters as fit and result 1006, while the length still reports
  // the full five, which tells the caller how much room to offer.
  const Fetched cut = Fetch(*lstring, {5, 'A', 'B', 'C', 'D', 'E'}, 3);
  EXPECT_EQ(cut.result, 1006);
  EXPECT_EQ(cut.length, 5u);
  EXPECT_EQ(cut.value, (Bytes{'A', 'B', 'C'}));
  // A length byte past the column reads only the column.
  const Fetched wild = Fetch(*lstring, {200, 'A', 'B', 'C', 'D', 'E'});
  EXPECT_EQ(wild.length, 5u);
  // With no zero byte in the field, type 11 reads up to the column's size, and the rest of the
  // buffer is filled with zeros.
  const Fetched z = Fetch(*Column(11, 4), {'A', 'B', 'C', 'D'}, 8);
  EXPECT_EQ(z.length, 4u);
  EXPECT_EQ(z.value, (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 0}));
}

// Unlike texts, these forms are not cut. With a buffer one byte short, the fetch gives 1006,
// reports the length it needs and leaves the buffer as it was.
TEST(ColumnConversion, FixedFormsIntoShortBuffersWriteNothing) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    uint32_t buffer;
    uint32_t length;
  };
  // The same four-byte type 1 needs 4 bytes without decimals and 38 with two, because decimals
  // turn its value into a RecmgrDecimal.
  const Case cases[] = {
      {2, 8, 0, 7, 8},  {1, 4, 0, 3, 4},  {1, 4, 2, 37, 38}, {5, 3, 0, 37, 38}, {3, 4, 0, 5, 6},
      {4, 4, 0, 5, 6},  {20, 8, 0, 15, 16}, {30, 8, 0, 15, 16}, {9, 4, 0, 3, 4}, {16, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const auto column = Column(c.type, c.size, c.decimals, kColumnSigned);
    const Fetched f = Fetch(*column, Bytes(c.size, 0x11), c.buffer);
    EXPECT_EQ(f.result, 1006) << int(c.type);
    EXPECT_EQ(f.length, c.length) << int(c.type);
    EXPECT_EQ(f.value, Bytes(c.buffer, 0xEE)) << int(c.type);
  }
}

// A date is stored as day, month and a two-byte year, so 1F 0C CF 07 is 31, 12 and 0x07CF = 1999.
// An all-zero date is null (1004, length 0) in a nullable column and six zero bytes with result 0
// in any other.
TEST(ColumnConversion, DatesAndTimes) {
  const Fetched nullDate = Fetch(*Column(3, 4, 0, kColumnNullable), {0, 0, 0, 0});
  EXPECT_EQ(nullDate.result, 1004);
  EXPECT_EQ(nullDate.length, 0u);
  const Fetched zeroDate = Fetch(*Column(3, 4), {0, 0, 0, 0});
  EXPECT_EQ(zeroDate.result, 0);
  EXPECT_EQ(zeroDate.length, 6u);
  EXPECT_EQ(Bytes(zeroDate.value.begin(), zeroDate.value.begin() + 6), Bytes(6, 0));
  const Fetched date = Fetch(*Column(3, 4), {0x1F, 0x0C, 0xCF, 0x07});
  const RecmgrDate expected{1999, 12, 31};
  EXPECT_EQ(std::memcmp(date.value.data(), &expected, 6), 0);

  recmgr::testing::RecordingRecordCall call;
  TvrnForgetCapabilities();
  TvrnDecideCapabilities([](uint8_t*, uint16_t) { return uint16_t(1); });
  CSession* made = nullptr;
  ASSERT_EQ(CSession::Create("u", "p", "", 4, &made, call), 0);
  // Runs on every way out, including the early return of a failed ASSERT below, so that neither
  // the session nor the decided capabilities reach the next test.
  struct End {
    CSession* s;
    ~End() {
      s->EndSession();
      TvrnForgetCapabilities();
    }
  } end{made};
  CSession& session = *made;
  // With access compatibility a type 4 column trades its value as the text HH:MM:SS; without it,
  // or without a session, as the six bytes of a RecmgrTime.
  session.setAccessCompatibility();
  const auto time = Column(4, 4);
  // Nine bytes are the least that work: eight characters and the closing zero. With eight the
  // fetch below gives 1006, yet the length it reports is still 8, without the zero.
  const Fetched text = Fetch(*time, {0x00, 0x09, 0x05, 0x07}, 9, &session);
  EXPECT_EQ(text.result, 0);
  EXPECT_EQ(text.length, 8u);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.value.data()), "07:05:09");
  const Fetched shortText = Fetch(*time, {0x00, 0x09, 0x05, 0x07}, 8, &session);
  EXPECT_EQ(shortText.result, 1006);
  EXPECT_EQ(shortText.length, 8u);
  // A value of length 0 stores 0xFF in the hour byte, which keeps an empty time apart from
  // midnight, four zero bytes.
  Bytes empty(4, 0xEE);
  const char none = 0;
  ASSERT_EQ(time->StoreValue(nullptr, &none, 0, empty.data(), 4), 0);
  EXPECT_EQ(empty, (Bytes{0, 0, 0, 0xFF}));
  const std::string given = "23:59:59.99";
  // The field runs from the smallest unit up: 0x63 is 99 hundredths, 0x3B twice is 59 seconds and
  // 59 minutes, 0x17 is hour 23.
  EXPECT_EQ(Store(*time, Bytes(given.begin(), given.end()), &session).bytes, (Bytes{0x63, 0x3B, 0x3B, 0x17}));
  const std::string bad = "24:00";
  const Stored refused = Store(*time, Bytes(bad.begin(), bad.end()), &session);
  EXPECT_EQ(refused.result, -1065);
  EXPECT_EQ(refused.bytes, Bytes(4, 0));
  const RecmgrTime plain{7, 5, 9};
  const auto* p = reinterpret_cast<const uint8_t*>(&plain);
  EXPECT_EQ(Store(*time, Bytes(p, p + 6)).bytes, (Bytes{0, 9, 5, 7}));
}

// Sets the time zone of the whole process for the life of the object and restores the old one
// afterwards. The tzset calls make the C library take up the changed variable.
struct Zone {
  explicit Zone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    // The old value is copied because setenv may invalidate the pointer that getenv returned. had_
    // keeps a variable that was unset apart from one that was empty, so the destructor can unset
    // it again.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

Bytes StampBytes(int16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                 uint32_t fraction) {
  const RecmgrTimeStamp s{year, month, day, hour, minute, second, fraction};
  const auto* p = reinterpret_cast<const uint8_t*>(&s);
  return Bytes(p, p + sizeof s);
}

// Type 20 holds a count of 100-nanosecond steps since year 1 in UTC, so the zone matters. At
// <-01>1, an hour behind UTC, local midnight of 0001-01-01 is 01:00 UTC, or 36000000000 steps,
// stored as 00 68 C4 61 08. Under UTC the same stamp is 0, the zero value, and reads back as
// sixteen zero bytes.
TEST(ColumnConversion, TimeStampsAndDateTimes) {
  struct Case {
    const char* zone;
    uint8_t type;
    Bytes stamp;
    int32_t result;
    Bytes bytes;
    Bytes readBack;  // empty: the stamp itself
  };
  // Type 30 keeps the time in its first four bytes and the days since 1900-01-01 in the last four.
  // The time is rounded: a fraction of 105 comes back as 107, and 999 at the end of 1999 carries
  // into day 36524 (0x8EAC), 2000-01-01. Dates before 1753, a fraction of 1000 and a carry past
  // the year 9999 give 6006 and the zero value, which reads as 1900-01-01.
  const Case cases[] = {
      {"UTC0", 20, StampBytes(1, 1, 1, 0, 0, 0, 0), 0, Bytes(8, 0), Bytes(16, 0)},  // the zero value
      {"UTC0", 20, StampBytes(1970, 1, 1, 0, 0, 0, 0), 0, {0x00, 0x80, 0xB5, 0xF7, 0xF5, 0x7F, 0x9F, 0x08}, {}},
      {"UTC0", 20, StampBytes(2024, 2, 29, 23, 59, 59, 9999999), 0, {}, {}},
      {"<-01>1", 20, StampBytes(1, 1, 1, 0, 0, 0, 0), 0, {0x00, 0x68, 0xC4, 0x61, 0x08, 0, 0, 0}, {}},
      {"<-01>1", 20, StampBytes(9999, 12, 31, 23, 59, 59, 1234567), 0, {}, {}},
      {"UTC0", 30, StampBytes(1900, 1, 1, 0, 0, 0, 105), 0, {0x6B, 0, 0, 0, 0, 0, 0, 0},
       StampBytes(1900, 1, 1, 0, 0, 0, 107)},
      {"UTC0", 30, StampBytes(1999, 12, 31, 23, 59, 59, 999), 0, {0, 0, 0, 0, 0xAC, 0x8E, 0, 0},
       StampBytes(2000, 1, 1, 0, 0, 0, 0)},
      {"UTC0", 30, StampBytes(1753, 1, 1, 12, 0, 0, 5000000), 0, {}, StampBytes(1753, 1, 1, 12, 0, 0, 501)},
      {"UTC0", 30, StampBytes(1752, 12, 31, 0, 0, 0, 0), 6006, Bytes(8, 0), StampBytes(1900, 1, 1, 0, 0, 0, 0)},
      {"UTC0", 30, StampBytes(2000, 1, 1, 0, 0, 0, 1000), 6006, Bytes(8, 0), StampBytes(1900, 1, 1, 0, 0, 0, 0)},
      {"UTC0", 30, StampBytes(9999, 12, 31, 23, 59, 59, 999), 6006, Bytes(8, 0), StampBytes(1900, 1, 1, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    // The zone has to cover both the store and the fetch, as each converts between local time and
    // UTC.
    Zone zone(c.zone);
    const auto column = Column(c.type, 8);
    const Stored s = Store(*column, c.stamp);
    EXPECT_EQ(s.result, c.result) << c.zone << " " << int(c.type);
    if (!c.bytes.empty()) {
      EXPECT_EQ(s.bytes, c.bytes) << c.zone;
    }
    const Fetched f = Fetch(*column, s.bytes);
    EXPECT_EQ(f.length, 16u);
    EXPECT_EQ(Bytes(f.value.begin(), f.value.begin() + 16), c.readBack.empty() ? c.stamp : c.readBack) << c.zone;
  }
  Zone utc("UTC0");
  const Fetched null = Fetch(*Column(20, 8, 0, kColumnNullable), Bytes(8, 0));
  EXPECT_EQ(null.result, 1004);
  EXPECT_EQ(null.length, 0u);
  // A wrong length stores the zero value.
  EXPECT_EQ(Store(*Column(20, 8), Bytes(15, 0x44)).bytes, Bytes(8, 0));
}

// Type 9 keeps its exponent in the last byte, two higher than the IEEE one: 1.0 has 127 there and
// is stored with 0x81, or 129. A stored exponent of 2 or less has no normal IEEE counterpart, and
// 2 reads as 0.0. Infinity would need 257, which a byte cannot hold, so it stores zeros with
// result 0.
TEST(ColumnConversion, BinaryFloatsAndBits) {
  const auto single = Column(9, 4);
  const Fetched read = Fetch(*single, {0, 0, 0, 0x81});
  EXPECT_EQ(read.length, 4u);
  EXPECT_EQ(Bytes(read.value.begin(), read.value.begin() + 4), (Bytes{0, 0, 0x80, 0x3F}));
  EXPECT_EQ(Fetch(*single, {0xFF, 0xFF, 0xFF, 0x02}).value[3], 0);  // exponent 2 reads 0.0
  const float one = 1.0f, infinity = __builtin_inff();
  const auto* p = reinterpret_cast<const uint8_t*>(&one);
  EXPECT_EQ(Store(*single, Bytes(p, p + 4)).bytes, (Bytes{0, 0, 0, 0x81}));
  p = reinterpret_cast<const uint8_t*>(&infinity);
  const Stored over = Store(*single, Bytes(p, p + 4));
  EXPECT_EQ(over.result, 0);
  EXPECT_EQ(over.bytes, Bytes(4, 0));

  // For type 16 the decimals field is the bit mask. A store changes that one bit and keeps the
  // others, since columns can share the byte: 0xF1 with mask 0x04 becomes 0xF5 and goes back to
  // 0xF1. Any nonzero value, here 7, sets the bit and reads back as 1.
  const auto bit = Column(16, 1, 0x04);
  Bytes shared{0xF1};
  const uint8_t on = 7, off = 0;
  ASSERT_EQ(bit->StoreValue(nullptr, &on, 1, shared.data(), 1), 0);
  EXPECT_EQ(shared[0], 0xF5);
  EXPECT_EQ(Fetch(*bit, shared).value[0], 1);
  ASSERT_EQ(bit->StoreValue(nullptr, &off, 1, shared.data(), 1), 0);
  EXPECT_EQ(shared[0], 0xF1);
  EXPECT_EQ(Fetch(*bit, shared).value[0], 0);
}

// FillLowest and FillHighest write the smallest and largest key bytes of a type. Some types have
// just a highest value, and types 16 and 12 have neither, in which case the field must stay
// untouched. For type 0 the null mode decides whether a lowest value is written.
TEST(ColumnConversion, KeyExtremes) {
  struct Case {
    uint8_t type;
    uint16_t size;
    int32_t nullMode;
    Bytes lowest;   // empty: nothing written
    Bytes highest;
  };
  const Bytes ff4(4, 0xFF);
  const Case cases[] = {
      {1, 4, 0, {0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {15, 2, 0, {0, 0x80}, {0xFF, 0x7F}},
      {2, 4, 0, {0xFF, 0xFF, 0x7F, 0xFF}, {0xFF, 0xFF, 0x7F, 0x7F}},
      {2, 8, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F}},
      {5, 3, 0, {0xFF, 0xFF, 0x0D}, {0xFF, 0xFF, 0x0F}},
      {8, 3, 0, {0xFF, 0xFF, 'R'}, {0xFF, 0xFF, 'I'}},
      {17, 3, 0, {0xFF, 0xFF, '-'}, {0xFF, 0xFF, '+'}},
      {18, 3, 0, {0xFF, 0xFF, 'y'}, {0xFF, 0xFF, 'Y'}},
      {9, 4, 0, ff4, {0xFF, 0xFF, 0x7F, 0xFF}},
      {9, 8, 0, Bytes(8, 0xFF), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}},
      {0, 3, 0, {}, {0xFF, 0xFF, 0xFF}},
      {0, 3, 2, {' ', ' ', ' '}, {0xFF, 0xFF, 0xFF}},
      {10, 3, 3, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
      {3, 4, 0, {}, ff4},
      {30, 4, 0, {}, ff4},
      {16, 1, 0, {}, {}},
      {12, 4, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const auto column = Column(c.type, c.size, 0, c.type == 1 ? kColumnSigned : 0, c.nullMode);
    Bytes low(c.size, 0xEE), high(c.size, 0xEE);
    column->FillLowest(low.data());
    column->FillHighest(high.data());
    EXPECT_EQ(low, c.lowest.empty() ? Bytes(c.size, 0xEE) : c.lowest) << int(c.type);
    EXPECT_EQ(high, c.highest.empty() ? Bytes(c.size, 0xEE) : c.highest) << int(c.type);
  }
  const auto nullable = Column(1, 2, 0, kColumnSigned, kNullIndicator);
  // WriteKeyExtreme stores the state in the indicator byte in front of the field, which is why the
  // call passes key.data() + 1. State and direction together choose the extreme: the lowest when
  // they differ, the highest when they are equal.
  struct Extreme {
    uint8_t state;
    uint8_t direction;
    Bytes bytes;
  };
  const Extreme extremes[] = {{1, 0, {1, 0, 0x80}}, {0, 1, {0, 0, 0x80}}, {1, 1, {1, 0xFF, 0x7F}}, {0, 0, {0, 0xFF, 0x7F}}};
  for (const Extreme& e : extremes) {
    Bytes key(3, 0xEE);
    nullable->WriteKeyExtreme(key.data() + 1, e.state, e.direction);
    EXPECT_EQ(key, e.bytes) << int(e.state) << int(e.direction);
  }
  // Without an indicator no byte may be written in front of the field, and this buffer has no room
  // for one.
  Bytes plain(2, 0xEE);
  Column(1, 2, 0, kColumnSigned, kNullNone)->WriteKeyExtreme(plain.data(), 1, 0);
  EXPECT_EQ(plain, (Bytes{0, 0x80}));
}

// StoreText writes a default given as text. A null text depends on the null mode: kNullIndicator
// sets the indicator and leaves the field, kNullLegacy writes the type's blank value, kNullNever
// writes zeros here, and kNullNone touches nothing. The result is 0 in every case, even for text
// that cannot be read, such as "x", or that is too long.
TEST(ColumnConversion, TextDefaults) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    int32_t nullMode;
    const char* text;
    Bytes bytes;  // with the indicator byte first
  };
  const Case cases[] = {
      {0, 4, 0, kNullIndicator, "AB", {0, 'A', 'B', ' ', ' '}},
      {0, 4, 0, kNullIndicator, nullptr, {1, 0xEE, 0xEE, 0xEE, 0xEE}},
      {0, 4, 0, kNullLegacy, nullptr, {0xEE, ' ', ' ', ' ', ' '}},
      {1, 4, 0, kNullNever, nullptr, {0xEE, 0, 0, 0, 0}},
      {1, 4, 0, kNullNone, nullptr, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {1, 2, 0, kNullNone, "-2", {0xEE, 0xFE, 0xFF}},
      {14, 1, 0, kNullNone, "200", {0xEE, 200}},
      {2, 4, 0, kNullNone, "1", {0xEE, 0, 0, 0x80, 0x3F}},
      {9, 4, 0, kNullNone, "1", {0xEE, 0, 0, 0, 0x81}},
      {3, 4, 0, kNullNone, "1999-12-31", {0xEE, 0x1F, 0x0C, 0xCF, 0x07}},
      {3, 4, 0, kNullNone, "1999-13-31", {0xEE, 0, 0, 0xCF, 0x07}},  // what was read
      {4, 4, 0, kNullNone, "07:05:09", {0xEE, 0, 9, 5, 7}},
      {5, 3, 2, kNullNone, "-12.3", {0xEE, 0x01, 0x23, 0x0D}},
      {8, 3, 0, kNullNone, "x", {0xEE, '0', '0', '0'}},
      {19, 8, 4, kNullNone, "2", {0xEE, 0x20, 0x4E, 0, 0, 0, 0, 0, 0}},
      {10, 4, 0, kNullNone, "ABCDE", {0xEE, 3, 'A', 'B', 'C'}},
      {11, 4, 0, kNullNone, "AB", {0xEE, 'A', 'B', 0, 0}},
      {30, 8, 0, kNullNone, "2000-01-01", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    const auto column = Column(c.type, c.size, c.decimals, c.type == 1 ? kColumnSigned : 0, c.nullMode);
    // One byte longer than the field, to show whether the indicator was written.
    Bytes record(c.size + 1u, 0xEE);
    EXPECT_EQ(column->StoreText(nullptr, c.text, record.data() + 1), 0);
    EXPECT_EQ(record, c.bytes) << int(c.type) << " " << (c.text ? c.text : "null");
  }
  Bytes bit{0x10};
  Column(16, 1, 0x02)->StoreText(nullptr, "1", bit.data());
  EXPECT_EQ(bit[0], 0x12);
}

// A value of each type stored and fetched comes back as given.
TEST(ColumnConversion, ValuesRoundTrip) {
  struct Case {
    uint8_t type;
    uint16_t size;
    uint8_t decimals;
    Bytes value;
    Bytes fetched;  // empty: the value itself
  };
  const float f = -2.5f;
  const double d = 1e-30;
  const auto* fp = reinterpret_cast<const uint8_t*>(&f);
  const auto* dp = reinterpret_cast<const uint8_t*>(&d);
  const RecmgrDate date{2024, 2, 29};
  const auto* datep = reinterpret_cast<const uint8_t*>(&date);
  const RecmgrTime time{23, 59, 58};
  const auto* timep = reinterpret_cast<const uint8_t*>(&time);
  // Each value fits its column exactly, or the round trip would lose something. The type 30 stamp
  // has a fraction of 0 because that type rounds fractions.
  const Case cases[] = {
      {0, 4, 0, {'A', 'B'}, {'A', 'B', ' ', ' '}},
      {1, 4, 0, {1, 2, 3, 0x84}, {}},
      {1, 8, 0, Decimal("-123456789012345678"), {}},
      {1, 4, 2, Decimal("-21474836.48"), {}},
      {2, 4, 0, Bytes(fp, fp + 4), {}},
      {2, 8, 0, Bytes(dp, dp + 8), {}},
      {3, 4, 0, Bytes(datep, datep + 6), {}},
      {4, 4, 0, Bytes(timep, timep + 6), {}},
      {5, 10, 3, Decimal("-1234567890123456.789"), {}},
      {6, 4, 2, Decimal("99999.99"), {}},
      {7, 2, 0, {1, 0}, {}},
      {8, 6, 1, Decimal("-12345.6"), {}},
      {9, 4, 0, Bytes(fp, fp + 4), {}},
      {9, 8, 0, Bytes(dp, dp + 8), {}},
      {10, 5, 0, {'A', 'B', 'C'}, {}},
      {11, 5, 0, {'A', 'B', 'C'}, {}},
      {14, 2, 0, {0xFF, 0xFF}, {}},
      {14, 8, 0, Decimal("18446744073709551615"), {}},
      {15, 4, 0, {1, 0, 0, 0}, {}},
      {16, 1, 0x20, {1}, {}},
      {17, 4, 2, Decimal("-9.99"), {}},
      {18, 4, 0, Decimal("-1234"), {}},
      {19, 8, 4, Decimal("-922337203685477.5808"), {}},
      {20, 8, 0, StampBytes(2024, 7, 15, 13, 14, 15, 1234567), {}},
      {30, 8, 0, StampBytes(2024, 7, 15, 13, 14, 15, 0), {}},
      {25, 3, 0, {1, 2, 3}, {}},
  };
  // The type 20 stamp lies in July, so summer time applies and both directions have to use the
  // same two-hour offset.
  Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (int nullMode = 0; nullMode <= 3; ++nullMode) {
    for (const Case& c : cases) {
      const auto column = Column(c.type, c.size, c.decimals, c.type == 1 ? kColumnSigned : 0, nullMode);
      const Stored s = Store(*column, c.value);
      ASSERT_EQ(s.result, 0) << int(c.type);
      const Fetched back = Fetch(*column, s.bytes);
      ASSERT_EQ(back.result, 0) << int(c.type);
      const Bytes& expected = c.fetched.empty() ? c.value : c.fetched;
      ASSERT_GE(back.value.size(), expected.size());
      // Size 38 marks a decimal. Those are compared by value, as the fetched scale is the column's
      // and may differ from the literal's.
      if (expected.size() == 38) {
        EXPECT_EQ(ValueText(back.value.data()), ValueText(expected.data())) << int(c.type);
      } else {
        EXPECT_EQ(back.length, c.type == 16 ? 1u : uint32_t(expected.size())) << int(c.type);
        EXPECT_EQ(Bytes(back.value.begin(), back.value.begin() + long(expected.size())), expected) << int(c.type);
      }
    }
  }
}

// Code page converters that log their calls. They are static because RecmgrSetCodePagePair takes
// plain function pointers, so the log is static too and has to be cleared before use.
struct Recorded {
  static inline std::vector<std::string> calls;
  static int ToAnsi(const char* s, char*, uint32_t n) {
    calls.push_back("ansi " + std::string(s, n));
    return 1;
  }
  static int ToOem(const char*, char*, uint32_t n) {
    calls.push_back("oem " + std::to_string(n));
    return 1;
  }
};

// Stores and fetches the three text types without a session while the recorders are installed.
// Neither may be called, so the characters pass unchanged.
TEST(ColumnConversion, ColumnsWithoutAnOemDatabaseKeepTheirCodePage) {
  Recorded::calls.clear();
  RecmgrSetCodePagePair(Recorded::ToAnsi, Recorded::ToOem);
  for (const uint8_t type : {uint8_t(0), uint8_t(10), uint8_t(11)}) {
    const auto column = Column(type, 4);
    Store(*column, {'A', 'B'});
    // The same four bytes can be read by all three types: as a length of 2 with its text, and as
    // plain characters.
    Fetch(*column, {2, 'A', 'B', 0});
  }
  // The pair outlives this test, so it is reset to keep later conversions from reaching the
  // recorders.
  RecmgrSetCodePagePair(nullptr, nullptr);
  EXPECT_TRUE(Recorded::calls.empty());
}

}  // namespace
