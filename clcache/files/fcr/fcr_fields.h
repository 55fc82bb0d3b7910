// Reading the file control record: the format check, the usage count, the field readers
// by format version, and the owner data. `fcr` is the record's image, at least
// kFcrMinimumBytes long for anything but FcrCheck (which answers 30 for a shorter one).
//
// Pure functions: thread-safe, never block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace clcache::fcr {

// Every field read here lies in the first 512 bytes.
inline constexpr size_t kFcrMinimumBytes = 512;

// 1 when `pageSize` is in the page-size table of `version` and not above `limit`.
int PageSizeAllowed(uint16_t version, uint32_t pageSize, uint32_t limit);

// 0 with the version (owner sign removed) and page size, or 30 for an unknown version,
// page size or 0x950 revision. `ownerFlag`, when given, gets the version's sign.
uint16_t FcrCheck(std::span<const uint8_t> fcr, uint16_t* version, uint32_t* pageSize, bool* ownerFlag = nullptr);

uint32_t FcrUsageCount(uint16_t version, const uint8_t* fcr);

// Field readers, by the file's format version.
uint32_t FcrPageCount(const uint8_t* fcr, uint16_t version);
uint32_t FcrRecordCount(const uint8_t* fcr, uint16_t version);
uint32_t FcrUnitLength(const uint8_t* fcr, uint16_t version, uint32_t pageSize);
uint32_t FcrLastPatIndex(const uint8_t* fcr, uint16_t version);
uint8_t FcrOwnerAccessMode(const uint8_t* fcr, uint16_t version);
uint8_t FcrOwnerCipherKind(const uint8_t* fcr, uint16_t version);
uint8_t FcrKeyFieldA(const uint8_t* fcr, uint16_t version);
uint8_t FcrKeyFieldB(const uint8_t* fcr, uint16_t version);
uint64_t FcrStamp(const uint8_t* fcr, uint16_t version);
uint32_t FcrReservedBits(const uint8_t* fcr, uint16_t version);
uint32_t FcrKeyNumber(const uint8_t* fcr, uint16_t version);
bool FcrLargeFile(const uint8_t* fcr, uint16_t version);
// The stored-data reference: the page (0 for none) and, from 0x800, the fragment.
struct FcrStoredData {
  uint32_t page;
  uint16_t fragment;
};
FcrStoredData FcrStoredDataRef(const uint8_t* fcr, uint16_t version);

// The key-segment limit of a page size for a version (a size missing from the table
// takes its last column).
uint32_t KeySegmentLimit(uint16_t version, uint32_t pageSize);

// Allocation-table entries per page and the usable ones (both 0 below 0x600).
struct TableEntries {
  uint32_t entries;
  uint32_t usable;
};
TableEntries TableEntriesPerPage(uint16_t version, uint32_t pageSize);

// The owner data: 27 bytes for 0x950 with the owner flag and bit 0 of byte 14, else 9.
// 0, or 22 when `*length` is below that (then `*length` is set to the size needed).
uint16_t FcrOwnerInfo(const uint8_t* fcr, uint8_t* out, uint32_t* length, uint16_t version, bool ownerFlag);

// Standard CRC-32 (reflected, polynomial 0xEDB88320, all-ones start and final XOR).
uint32_t Crc32(const uint8_t* bytes, size_t length);

}  // namespace clcache::fcr
