// The operation table of the client cache engine: one flag word and one allowed-bias
// mask per operation (code % 100), the bias coding of operation codes and the flag
// tests that the session layouts, the request router and the trace apply. Data and
// pure functions only: no state, usable in constant expressions and from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace clcache::request {

// Flag bits of an operation word.
// 0x01, 0x02, 0x08, 0x10 and 0x1000 say which buffers a request carries each way; the
// session layouts read them through the flag tests below.
inline constexpr uint32_t kOpWritesPosition = 0x00000004;  // the cursor goes back into the position block
inline constexpr uint32_t kOpOnCursor = 0x00000020;
inline constexpr uint32_t kOpPositioning = 0x00000040;
inline constexpr uint32_t kOpExclusive = 0x00000080;
inline constexpr uint32_t kOpStateMinus9 = 0x00000200;
inline constexpr uint32_t kOpSecondSaveBuffer = 0x00000400;
inline constexpr uint32_t kOpRecordsLast = 0x00000800;
inline constexpr uint32_t kOpClearsPendingChange = 0x00010000;
inline constexpr uint32_t kOpServed = 0x00020000;
inline constexpr uint32_t kOpKeyOnly = 0x00040000;
inline constexpr uint32_t kOpRetrieval = 0x00080000;
inline constexpr uint32_t kOpTransaction = 0x00100000;
inline constexpr uint32_t kOpChangesFile = 0x00200000;

// Bias bits that VcdeDecodeBias gives.
inline constexpr uint32_t kBiasNoWait = 0x001;
inline constexpr uint32_t kBiasPlus500 = 0x002;
inline constexpr uint32_t kBiasSingleLock = 0x004;
inline constexpr uint32_t kBiasMultipleLock = 0x008;
inline constexpr uint32_t kBiasThousandsMask = 0x0F0;
inline constexpr uint32_t kBias16000 = 0x100;
inline constexpr uint32_t kBias17000 = 0x200;

namespace detail {

struct OperationRow {
  uint32_t flags;
  uint32_t allowedBias;
};

constexpr std::array<OperationRow, 100> makeOperationTable() {
  std::array<OperationRow, 100> t{};
  auto set = [&t](int first, int last, uint32_t flags, uint32_t bias) {
    for (int op = first; op <= last; ++op) t[op] = {flags, bias};
  };
  set(0, 0, 0x02081C, 0x10D);
  set(1, 1, 0x020024, 0);
  set(2, 2, 0x237BEE, 0x002);
  set(3, 3, 0x227BFE, 0x002);
  set(4, 4, 0x223AE4, 0x002);
  set(5, 11, 0x0B0977, 0x00D);
  set(12, 13, 0x0B0967, 0x00D);
  set(14, 14, 0x221018, 0);
  set(15, 15, 0x021023, 0);
  set(16, 16, 0x028034, 0);
  set(17, 18, 0x020000, 0);
  set(19, 19, 0x121008, 0x0FF);
  set(20, 21, 0x121008, 0x020);
  set(22, 22, 0x020025, 0);
  set(23, 23, 0x0B096F, 0x00D);
  set(24, 24, 0x0B0925, 0x00D);
  set(25, 25, 0x020000, 0);
  set(26, 26, 0x021009, 0);
  set(27, 27, 0x021028, 0);
  set(28, 28, 0x020018, 0);
  set(29, 29, 0x22D0BC, 0x200);
  set(30, 30, 0x2210A4, 0);
  set(31, 31, 0x2250A8, 0);
  set(32, 32, 0x2210A0, 0);
  set(33, 35, 0x0B0925, 0x00D);
  set(36, 37, 0x0B0D7F, 0x00D);
  set(38, 39, 0x0B0D2D, 0x00D);
  set(40, 40, 0x235AEF, 0);
  set(41, 41, 0x2240A0, 0);
  set(42, 42, 0x22101B, 0);
  set(43, 43, 0x020000, 0);
  set(44, 44, 0x0B096F, 0x00D);
  set(45, 45, 0x0A003F, 0);
  set(47, 47, 0x020010, 0);
  set(48, 48, 0x020028, 0);
  set(49, 49, 0x020000, 0);
  set(51, 51, 0x021024, 0);
  set(52, 52, 0x237BEE, 0x002);
  set(53, 53, 0x227BFE, 0x002);
  set(54, 54, 0x227AEC, 0x002);
  set(55, 63, 0x0F0876, 0);
  set(64, 64, 0x22081C, 0);
  set(65, 65, 0x021029, 0);
  set(78, 78, 0x021019, 0);
  set(92, 92, 0x221019, 0x200);
  set(94, 94, 0x0F086E, 0);
  return t;
}

inline constexpr std::array<OperationRow, 100> kOperationTable = makeOperationTable();

// Bias bits of the hundreds digit.
inline constexpr std::array<uint32_t, 10> kHundredsBits = {0x0, 0x4, 0x5, 0x8, 0x9, 0x2, 0x6, 0x7, 0xA, 0xB};

constexpr bool isTransactionOp(uint32_t op) { return op >= 19 && op <= 21; }

}  // namespace detail

// The flag word of operation `op` (0-99; 0 past the table).
constexpr uint32_t VcdeOpFlags(uint32_t op) { return op < 100 ? detail::kOperationTable[op].flags : 0; }
// The bias bits operation `op` allows; any other bit answers status 1.
constexpr uint32_t VcdeAllowedBias(uint32_t op) { return op < 100 ? detail::kOperationTable[op].allowedBias : 0; }

// Splits `code` into its bias bits: 0 and *bits set, or 1 for a code whose bias is not
// valid (bit 15 set, a thousands value that is not coded) with *bits untouched.
constexpr int VcdeDecodeBias(uint32_t code, uint32_t* bits) {
  if (code & 0x8000) return 1;
  uint32_t op = code % 100;
  uint32_t hundreds = code / 100 % 10;
  uint32_t thousands = code / 1000;
  uint32_t out = detail::kHundredsBits[hundreds];
  switch (thousands) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 9: case 11: case 15:
      out |= thousands << 4;
      break;
    case 16:
      if (op != 0) return 1;
      out |= kBias16000;
      break;
    case 17:
      if (op != 29 && op != 92) return 1;
      out |= kBias17000;
      break;
    default:
      return 1;
  }
  *bits = out;
  return 0;
}

// The code bias (a multiple of 100) of hundreds and thousands bias bits: the inverse of
// VcdeDecodeBias for every valid hundreds and thousands digit.
constexpr uint32_t VcdeBiasFromBits(uint32_t bits) {
  uint32_t noWait = (bits & kBiasNoWait) ? 1 : 0;
  uint32_t digits = 10 * ((bits & kBiasThousandsMask) >> 4);
  if (bits & kBiasSingleLock) digits += 1 + noWait;
  if (bits & kBiasMultipleLock) digits += 3 + noWait;
  if (bits & kBiasPlus500) digits += 5;
  return digits * 100;
}

// The flag tests, on an operation code (operation = code % 100). Begin, end and abort
// (19-21) carry their form in the bias, so their tests read the code instead.
constexpr bool VcdeOpFlag20(uint32_t code) {
  uint32_t op = code % 100;
  return detail::isTransactionOp(op) ? code > 3999 : (VcdeOpFlags(op) & 0x20) != 0;
}
constexpr bool VcdeOpFlag04(uint32_t code) {
  uint32_t op = code % 100;
  return detail::isTransactionOp(op) ? code > 3999 : (VcdeOpFlags(op) & 0x04) != 0;
}
constexpr bool VcdeOpFlag02(uint32_t code) {
  uint32_t op = code % 100;
  return detail::isTransactionOp(op) ? code > 1999 : (VcdeOpFlags(op) & 0x02) != 0;
}
constexpr bool VcdeOpFlag10(uint32_t code) {
  uint32_t op = code % 100;
  return detail::isTransactionOp(op) ? code > 1999 : (VcdeOpFlags(op) & 0x10) != 0;
}
// `keyNumber` is the request's; `argument` is operation 41's second argument.
constexpr bool VcdeOpFlag01(uint32_t code, int32_t keyNumber, uint32_t argument = 0) {
  uint32_t op = code % 100;
  if (code == 16000) return true;
  if (op == 14 && (keyNumber == -126 || keyNumber == -123)) return true;
  if (op == 41 && argument != 0) return true;
  return (VcdeOpFlags(op) & 0x01) != 0;
}
constexpr bool VcdeOpFlag08(uint32_t code, uint32_t argument = 0) {
  uint32_t op = code % 100;
  if (op == 41 && argument == 0) return true;
  return (VcdeOpFlags(op) & 0x08) != 0;
}

// Client flag that passes the 32-bit key number as it is.
inline constexpr uint32_t kClientFlagWideKeyNumber = 0x1000;

// The key number a request carries: with client-flag bit 12 the whole value; else its
// low byte, which for operations 31 and 32 with bit 7 set names a key of the 0x8000
// range (125 there is 0xFF7D) and otherwise is signed (125 is 0x7F7D).
constexpr int32_t VcdeNormaliseKeyNumber(int32_t keyNumber, uint32_t operation, uint32_t clientFlags) {
  if (clientFlags & kClientFlagWideKeyNumber) return keyNumber;
  uint8_t low = uint8_t(keyNumber);
  if ((low & 0x80) && (operation == 31 || operation == 32)) {
    uint32_t seven = low & 0x7F;
    return seven == 125 ? 0xFF7D : int32_t(0x8000 | seven);
  }
  if (low == 125) return 0x7F7D;
  return int8_t(low);
}

}  // namespace clcache::request
