// The table-information interface, as the open tables and the database hand a table's
// definition out: pure virtual, slot order is declaration order, no virtual destructor
// (the table entry owns the object). Results are record-access status codes unless
// said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

// The 18-byte file specification record, little-endian: record length at 0, page size
// at 2, file-version byte at 6, record count at 8 (written by FileSpecification only),
// engine file flags at 12, reserved duplicate pointers at 14, preallocated pages at 16.
inline constexpr size_t kFileSpecificationSize = 18;

// Engine file flags of a table's data file.
inline constexpr uint32_t kFileVariableLength = 0x01;
inline constexpr uint32_t kFileBlankTruncation = 0x02;
inline constexpr uint32_t kFilePreallocation = 0x04;
inline constexpr uint32_t kFileCompression = 0x08;
inline constexpr uint32_t kFileThresholdLow = 0x40;
inline constexpr uint32_t kFileThresholdHigh = 0x80;

struct IRecmgrTableInfo {
  // Referential constraints come with their catalogue; -1001 until then.
  virtual int32_t CreateForeignKey(const void* definition) = 0;
  // A new index `name` over the column list (as CIndexes::CreateIndex takes it).
  virtual int32_t CreateIndex(const char* name, uint32_t createFlags, const char* columnList) = 0;
  // Operations 0 (tidy), 1 and 2 (add to a count) and 3 to 6 (set or clear a
  // trigger-event flag) on the data file's binding record.
  virtual int32_t UpdateBindingRecord(int32_t operation, int16_t value) = 0;
  // The address of the 16-bit table id.
  virtual uint16_t* TableId() = 0;
  // The record length under construction, at least 4 unless a column is variable.
  virtual uint32_t RecordLength() = 0;
  // A new location pending (bit 0 of `keep`: keep it when the file cannot be made).
  virtual int32_t SetLocation(const char* name, int32_t keep) = 0;
  // The data file's path into `buffer` (room for the dictionary path, "\" and 64).
  virtual int32_t FullPath(char* buffer) = 0;
  virtual int32_t SetPreallocatedPages(int16_t pages) = 0;
  virtual int32_t PreallocatedPages(int16_t* pages) = 0;
  virtual int32_t SetFreeSpaceThreshold(int16_t threshold) = 0;
  virtual int32_t FreeSpaceThreshold(int16_t* threshold) = 0;
  virtual int32_t SetPageSize(uint16_t size) = 0;
  virtual int32_t PageSize(uint16_t* size) = 0;
  virtual int32_t NoOperation() = 0;
  virtual int32_t BlankTruncation(uint8_t* on) = 0;
  virtual int32_t SetBlankTruncation(uint8_t on) = 0;
  virtual int32_t DataCompression(uint8_t* on) = 0;
  virtual int32_t SetDataCompression(uint8_t on) = 0;
  virtual int32_t VariableLength(uint8_t* on) = 0;
  virtual int32_t SetVariableLength(uint8_t on) = 0;
  virtual int32_t FileVersion(uint8_t* version) = 0;
  virtual int32_t SetFileVersion(uint8_t version) = 0;
  virtual int32_t SetFileFlags(uint32_t flags) = 0;
  virtual int32_t FileFlags(uint32_t* flags) = 0;
  virtual int32_t SetFileSpecification(const uint8_t* record) = 0;
  virtual int32_t FileSpecification(uint8_t* record) = 0;

 protected:
  ~IRecmgrTableInfo() = default;
};
