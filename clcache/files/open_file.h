// The open-file record: what the engine keeps of one open data file. This holds the
// geometry derived from the file control record; the file list adds the rest.
//
// Plain data: guarded by the file's mutex as its owner decides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct VcdeOpenFile {
  // Read from the FCR.
  uint16_t version = 0;     // format word, the owner sign removed
  uint32_t pageSize = 0;
  uint32_t unitLength = 0;  // 0x950: the FCR's unit; else the page size
  bool largeFile = false;
  uint32_t reservedBits = 0;
  bool ownerFlag = false;
  uint8_t ownerAccessMode = 0;
  uint8_t ownerCipherKind = 0;
  std::array<uint8_t, 27> ownerData{};
  uint32_t ownerDataLength = 0;  // 9 or 27

  // Derived (FileGeometry).
  uint32_t unitsPerPage = 0;
  uint32_t pageSizeClass = 0;
  uint32_t allocationPair = 0;    // pages per allocation pair
  uint32_t firstAllocation = 0;   // first allocation offset
  uint32_t secondAllocation = 0;  // second allocation offset
  uint64_t firstAllocationBytes = 0;  // 0x600-0x6FF only
  uint32_t ioRequestLimit = 0;

  // Derived (FileSizeLimits); the pages per segment come from the server.
  uint32_t pagesPerSegment = 1;
  uint64_t largestPageCount = 0;
  int64_t largestDataPage = 0;  // -1: no data page fits
  uint32_t segmentCount = 0;
  uint64_t largestFileKb = 0;

  // The control record as last loaded (FcrLoad).
  bool fcrApplied = false;
  std::vector<uint8_t> fcr;
  std::optional<uint32_t> fcrChecksum;  // CRC-32 of its first 512 bytes
  uint32_t fcrChanges = 0;
  uint32_t usageSlots[2] = {0, 0};      // the current FCR slot's usage count, the other's
  uint64_t stamp = 0;
  uint32_t lastPage = 0;
  uint32_t changeNumber = 0;  // the server's f
  uint32_t generation = 0;    // the server's g
};
