/*
 * Fetches the control record from the server on request or when none is kept, then derives the
 * open file's fields from the kept image. The reply supplies the image, last page and pages per
 * segment, and the image supplies the usage count, owner data and reserved bits. Those feed the
 * size limits, whose page count in turn bounds the page map, so the steps cannot be reordered.
 */
#include "clcache/files/fcr/fcr_load.h"

#include <algorithm>

#include "clcache/files/fcr/fcr_fields.h"

namespace clcache::fcr {
namespace {

// Dropping the image makes the next load fetch again even without `reread`, and dropping the
// checksum makes it parse the keys again.
uint16_t fail(VcdeOpenFile& file, uint16_t status) {
  file.fcr.clear();
  file.fcrChecksum.reset();
  return status;
}

}  // namespace

uint16_t FcrLoad(FcrLoadContext& c, bool reread) {
  VcdeOpenFile& file = *c.file;
  // Step 1: every file of this engine is server-routed; its last page and pages per
  // segment come from the server's reply, never from a local length.
  if (reread || file.fcr.empty()) {
    server::FileInformation info;
    if (uint16_t rc = c.port->fileInformation(c.server, c.fileId, &info)) return fail(file, rc);
    // Runs until it first succeeds, and before the image is moved out of `info`. Later loads keep
    // the version and page size set here.
    if (!file.fcrApplied) {
      if (uint16_t rc = FcrApply(file, info.fcr, c.settings)) return fail(file, rc);
      file.fcrApplied = true;
    }
    file.fcr = std::move(info.fcr);
    file.lastPage = info.lastPage;
    file.pagesPerSegment = info.pagesPerSegment;
    file.changeNumber = info.changeNumber;
    file.generation = info.generation;
  }
  uint16_t version;
  uint32_t pageSize;
  bool owner;
  if (uint16_t rc = FcrCheck(file.fcr, &version, &pageSize, &owner)) return fail(file, rc);
  const uint8_t* f = file.fcr.data();

  // Step 3.
  file.stamp = FcrStamp(f, version);
  const uint32_t usage = FcrUsageCount(version, f);

  // Step 4.
  const uint32_t checksum = Crc32(f, kFcrMinimumBytes);
  if (!file.fcrChecksum || *file.fcrChecksum != checksum) {
    ++file.fcrChanges;
    file.usageSlots[0] = file.usageSlots[1] = 0;
    if (c.parseKeys)
      if (uint16_t rc = c.parseKeys(file)) return fail(file, rc);
    file.fcrChecksum = checksum;
  }

  // Step 5.
  file.usageSlots[0] = usage;
  file.usageSlots[1] = usage + 1;
  file.ownerFlag = owner;
  file.ownerAccessMode = owner ? FcrOwnerAccessMode(f, version) : 0;
  file.ownerCipherKind = owner ? FcrOwnerCipherKind(f, version) : 0;
  file.ownerDataLength = uint32_t(file.ownerData.size());
  if (uint16_t rc = FcrOwnerInfo(f, file.ownerData.data(), &file.ownerDataLength, version, owner))
    return fail(file, rc);
  // Must precede FileSizeLimits, which reads the reserved bits.
  file.reservedBits = FcrReservedBits(f, version);
  FileSizeLimits(file, c.settings);
  if (c.map) {
    // The count is 64-bit; a bare cast would turn 2^32 into 0.
    const uint32_t largest = uint32_t(std::min<uint64_t>(file.largestPageCount, 0xFFFFFFFFu));
    page_map::PageMapSetUp(*c.map, file.lastPage + 1, FcrPageCount(f, version), largest, FcrLastPatIndex(f, version));
  }
  return 0;
}

}  // namespace clcache::fcr
