// VcdePositionBlock: the caller's 128-byte position block, the one layout of this folder
// that callers keep between requests. Every read and write goes through these accessors:
// the fixed ones check their offset and width at compile time, `readChecked` and
// `writeChecked` at run time (offsets that come from a request). Values are little-endian
// and unaligned. Not thread-safe: the block belongs to the request that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class VcdePositionBlock {
 public:
  static constexpr size_t kSize = 128;
  static constexpr uint8_t kOpenMarker = 0xCB;

  // Offsets of the bytes this engine reads or writes. Bytes 38-127 mirror the leading
  // part of the cursor record, so that an unbound request works on the block itself.
  static constexpr size_t kServerWord = 0;          // u32, recorded for client kind 8
  static constexpr size_t kSystemData1 = 26;        // u32
  static constexpr size_t kSystemData2 = 30;        // u32
  static constexpr size_t kSystemDataValid = 34;    // u8: 1 when 26-33 are valid
  static constexpr size_t kMarker = 38;             // u8: 0xCB while a cursor is open
  static constexpr size_t kLastOperation = 39;      // u16
  static constexpr size_t kCurrentRecord = 41;      // u32
  static constexpr size_t kPreviousDuplicate = 45;  // u32
  static constexpr size_t kNextDuplicate = 49;      // u32
  static constexpr size_t kKeyNumber = 53;          // i16
  static constexpr size_t kPathDepth = 55;          // i16: -1 when there is no path
  static constexpr size_t kIndexPath = 57;          // 8 x u32 page numbers, 57-88
  static constexpr size_t kIndexPathLength = 8;
  static constexpr size_t kCursorHandle = 90;       // u32: -1 after a close
  static constexpr size_t kPhysicalPosition = 94;   // u32
  static constexpr size_t kRecordWord = 100;        // u16
  static constexpr size_t kReturnedKeyLength = 121; // u8
  static constexpr size_t kTransactionCode = 122;   // u16, older-layout session clients
  static constexpr size_t kCleared = 124;           // u16, cleared at every write-back

  explicit VcdePositionBlock(uint8_t* bytes) : bytes_(bytes) {}

  uint8_t* data() const { return bytes_; }

  template <size_t Offset, class T>
    requires(std::is_trivially_copyable_v<T> && Offset + sizeof(T) <= kSize)
  T get() const {
    T value;
    std::memcpy(&value, bytes_ + Offset, sizeof(T));
    return value;
  }
  template <size_t Offset, class T>
    requires(std::is_trivially_copyable_v<T> && Offset + sizeof(T) <= kSize)
  void set(T value) {
    std::memcpy(bytes_ + Offset, &value, sizeof(T));
  }

  // Run-time offsets: false, and nothing read or written, when [offset, offset + width)
  // leaves the block.
  bool readChecked(size_t offset, void* out, size_t width) const {
    if (offset > kSize || width > kSize - offset) return false;
    std::memcpy(out, bytes_ + offset, width);
    return true;
  }
  bool writeChecked(size_t offset, const void* in, size_t width) {
    if (offset > kSize || width > kSize - offset) return false;
    std::memcpy(bytes_ + offset, in, width);
    return true;
  }

  uint32_t serverWord() const { return get<kServerWord, uint32_t>(); }
  void setServerWord(uint32_t v) { set<kServerWord>(v); }
  uint32_t systemData1() const { return get<kSystemData1, uint32_t>(); }
  void setSystemData1(uint32_t v) { set<kSystemData1>(v); }
  uint32_t systemData2() const { return get<kSystemData2, uint32_t>(); }
  void setSystemData2(uint32_t v) { set<kSystemData2>(v); }
  uint8_t systemDataValid() const { return get<kSystemDataValid, uint8_t>(); }
  void setSystemDataValid(uint8_t v) { set<kSystemDataValid>(v); }
  uint8_t marker() const { return get<kMarker, uint8_t>(); }
  void setMarker(uint8_t v) { set<kMarker>(v); }
  bool isOpen() const { return marker() == kOpenMarker; }
  uint16_t lastOperation() const { return get<kLastOperation, uint16_t>(); }
  void setLastOperation(uint16_t v) { set<kLastOperation>(v); }
  uint32_t currentRecord() const { return get<kCurrentRecord, uint32_t>(); }
  void setCurrentRecord(uint32_t v) { set<kCurrentRecord>(v); }
  uint32_t previousDuplicate() const { return get<kPreviousDuplicate, uint32_t>(); }
  void setPreviousDuplicate(uint32_t v) { set<kPreviousDuplicate>(v); }
  uint32_t nextDuplicate() const { return get<kNextDuplicate, uint32_t>(); }
  void setNextDuplicate(uint32_t v) { set<kNextDuplicate>(v); }
  int16_t keyNumber() const { return get<kKeyNumber, int16_t>(); }
  void setKeyNumber(int16_t v) { set<kKeyNumber>(v); }
  int16_t pathDepth() const { return get<kPathDepth, int16_t>(); }
  void setPathDepth(int16_t v) { set<kPathDepth>(v); }
  // Index path entries 0-7; an index past the path is refused (0 read, nothing written).
  uint32_t pathPage(size_t i) const {
    uint32_t page = 0;
    if (i < kIndexPathLength) readChecked(kIndexPath + 4 * i, &page, 4);
    return page;
  }
  bool setPathPage(size_t i, uint32_t page) {
    return i < kIndexPathLength && writeChecked(kIndexPath + 4 * i, &page, 4);
  }
  uint32_t cursorHandle() const { return get<kCursorHandle, uint32_t>(); }
  void setCursorHandle(uint32_t v) { set<kCursorHandle>(v); }
  uint32_t physicalPosition() const { return get<kPhysicalPosition, uint32_t>(); }
  void setPhysicalPosition(uint32_t v) { set<kPhysicalPosition>(v); }
  uint16_t recordWord() const { return get<kRecordWord, uint16_t>(); }
  void setRecordWord(uint16_t v) { set<kRecordWord>(v); }
  uint8_t returnedKeyLength() const { return get<kReturnedKeyLength, uint8_t>(); }
  void setReturnedKeyLength(uint8_t v) { set<kReturnedKeyLength>(v); }
  uint16_t transactionCode() const { return get<kTransactionCode, uint16_t>(); }
  void setTransactionCode(uint16_t v) { set<kTransactionCode>(v); }
  uint16_t clearedWord() const { return get<kCleared, uint16_t>(); }
  void setClearedWord(uint16_t v) { set<kCleared>(v); }

 private:
  uint8_t* bytes_;
};
