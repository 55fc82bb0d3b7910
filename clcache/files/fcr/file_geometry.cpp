/*
 * Turns a checked control record into the figures that bound an open file, all kept in the
 * VcdeOpenFile passed in. FcrApply comes first, because it stores the version, page size and unit
 * length and has FileGeometry derive the allocation counts. FileSizeLimits builds on those and on
 * the reserved bits and pages per segment, which the caller sets in between, and gets the last
 * data page from MaxDataPages. Almost every step branches on the format version.
 */
#include "clcache/files/fcr/file_geometry.h"

#include <algorithm>

#include "clcache/files/fcr/fcr_fields.h"
#include "clcache/files/format/fcr_format.h"
#include "clcache/files/format/format_accessors.h"
#include "clcache/request/status.h"
#include "clcache/settings/engine_settings.h"

namespace clcache::fcr {
namespace {

using namespace clcache::format;

// `b` must not be zero; FileSizeLimits ensures this by raising the pages per segment to at least
// 1.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// 2^(32 - R); the reserved bits come from the file, so they are held to 0-32.
uint64_t addressablePages(uint32_t reservedBits) { return uint64_t(1) << (32 - std::min<uint32_t>(reservedBits, 32)); }

uint64_t kbOf(uint64_t count, uint32_t unit) { return count >= 0x400000 ? unit * (count / 1024) : count * unit / 1024; }

// Lowers all three figures together so they stay consistent: a cap of 40000 KB with 4096-byte
// units gives 10000 pages, or 10 segments of 1000.
void capStep(VcdeOpenFile& f, const GeometrySettings& s, uint64_t& count, uint64_t& kb, uint64_t& segments) {
  if (s.largestFileKb != 0 && s.largestFileKb < kb) {
    kb = s.largestFileKb;
    count = s.largestFileKb * 1024 / f.unitLength;
    segments = ceilDiv(count, f.pagesPerSegment);
  }
}

}  // namespace

GeometrySettings GeometrySettingsOf(const VcdeEngineSettings& settings, uint16_t engineFormat) {
  // Filled by position, so the order must match the fields of GeometrySettings.
  return {settings.get(1021), settings.get(1026), settings.on(1029), settings.get(1430), engineFormat};
}

uint16_t FcrApply(VcdeOpenFile& file, std::span<const uint8_t> fcr, const GeometrySettings& settings) {
  uint16_t version;
  uint32_t pageSize;
  bool owner;
  if (uint16_t rc = FcrCheck(fcr, &version, &pageSize, &owner)) return rc;
  const uint32_t unit = FcrUnitLength(fcr.data(), version, pageSize);
  // The zero test has to come before the remainder. No field is written until all checks pass,
  // which leaves the file untouched on an error.
  if (unit == 0 || unit > pageSize || pageSize % unit != 0) return VcdeStatusValue(VcdeStatus::kZeroRecordLength);
  file.version = version;
  file.pageSize = pageSize;
  file.unitLength = unit;
  file.largeFile = FcrLargeFile(fcr.data(), version);
  FileGeometry(file, settings);
  return 0;
}

void FileGeometry(VcdeOpenFile& file, const GeometrySettings& settings) {
  const uint16_t v = file.version;
  file.pageSizeClass = VcdePageSizeIndex(file.pageSize);
  if (!newLayout(v)) {
    file.allocationPair = 1;
    file.firstAllocation = 0;
    file.secondAllocation = v >= kFormat600 ? 1 : 0;
  } else {
    // The three allocation rows of the table are equal.
    const uint32_t pages = pageSizeConstants(v, file.pageSize).allocationSize / file.unitLength;
    file.allocationPair = file.firstAllocation = file.secondAllocation = pages;
  }
  file.unitsPerPage = file.pageSize / file.unitLength;
  file.firstAllocationBytes = 0;
  if (v >= kFormat600 && v < kFormat700)
    file.firstAllocationBytes = ((uint64_t((file.pageSize - 8) / 4) * 15 * 2) + 62) * file.pageSize;
  file.ioRequestLimit = settings.ioRequestLimit;
  if ((settings.diagnostics & 0x400) && file.pageSize < 4096 && settings.ioRequestLimit > 400) file.ioRequestLimit = 400;
}

int64_t MaxDataPages(uint32_t pages, const VcdeOpenFile& file) {
  const TableEntries t = TableEntriesPerPage(file.version, file.pageSize);
  const int64_t e = t.entries, u = t.usable;
  if (e == 0) return int64_t(pages) - 1;
  // Leaves out twice both allocations and one more page. For 0x600 at 4096 bytes that is 3, so
  // 1027 pages leave n = 1024, m = 1022 * 2 + 0 - 1024 + 1 = 1021, and a last data page of 1020.
  const int64_t n = int64_t(pages) - (2 * (int64_t(file.firstAllocation) + file.secondAllocation) + 1);
  int64_t m = u * (n / e + 1) + n % e - e + 1;
  if (newLayout(file.version)) m = std::min<int64_t>(m, int64_t(addressablePages(file.reservedBits)));
  // Too few pages for one data page: none fits.
  return std::max<int64_t>(m, 0) - 1;
}

void FileSizeLimits(VcdeOpenFile& file, const GeometrySettings& s) {
  const uint16_t v = file.version;
  if (file.unitLength == 0) return;  // no record applied yet
  file.pagesPerSegment = std::max<uint32_t>(file.pagesPerSegment, 1);
  const uint64_t p = file.pagesPerSegment;
  const uint32_t l = file.unitLength;
  uint64_t count = 0, segments = 1, kb = 0;
  const bool oldEngine800 = v >= kFormat800 && v < kFormat900 && s.engineFormat < kFormat900;
  if (v < kFormat700) {
    count = p;
    kb = kbOf(count, l);
  } else if (v < kFormat800) {
    // Up to 0x200000 KB per segment allows 32 segments: 65536 pages of 4096 bytes are 262144 KB.
    // Larger segments halve the number to 16.
    segments = p * l / 1024 <= 0x200000 ? 32 : 16;
    count = p * segments;
    kb = kbOf(count, l);
  } else if (oldEngine800) {
    count = addressablePages(file.reservedBits);
    // Adds one even when the division is exact, so 2^24 pages in segments of 0x800000 give 3.
    segments = count / p + 1;
    if (segments > 32) {
      segments = 32;
      count = 32 * p;
    }
    if (count > 0x1000000) {
      count = 0x1000000;
      segments = ceilDiv(count, p);
    }
    kb = kbOf(count, l);
    capStep(file, s, count, kb, segments);
  } else {
    // The size limit in KB, hence the factor 1024 after dividing by the unit length.
    const uint64_t b = v < kFormat950 ? 0x8000000 : 0x10000000;
    if (l == file.pageSize)
      count = file.reservedBits == 1 ? 0xFFFFFFFFu : addressablePages(file.reservedBits);
    else
      count = b / l * 1024;
    segments = ceilDiv(count, p);
    if (segments > 256) {
      segments = 256;
      count = 256 * p;
    }
    kb = kbOf(count, l);
    // Applies only without a configured cap; otherwise capStep alone limits the size.
    if (s.largestFileKb == 0 && kb > b) {
      kb = b;
      count = b / l * 1024;
      segments = ceilDiv(count, p);
    }
    capStep(file, s, count, kb, segments);
    // Overwrites the caller's value, so a later call starts from the smaller one. `p` keeps the
    // old value for the rest of this call.
    if (!s.largeSegments && count < p && count > 0) file.pagesPerSegment = uint32_t(count);
  }
  file.largestPageCount = count;
  file.segmentCount = uint32_t(segments);
  file.largestFileKb = kb;
  // Page numbers are 32-bit: the data-page figure reads at most 2^32 - 1 pages.
  const uint32_t pages = uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFu));
  if (v < kFormat600) {
    file.largestDataPage = int64_t(p);
  } else if (v >= kFormat800 && v < kFormat900 && !oldEngine800) {
    // Without large segments the basis is 0x200000 KB, which is 524288 pages of 4096 bytes,
    // instead of the computed count.
    const uint64_t basis = s.largeSegments ? count : uint64_t(0x200000) / l * 1024;
    file.largestDataPage = MaxDataPages(uint32_t(std::min<uint64_t>({basis, 32 * p, 0xFFFFFFFFu})), file);
  } else {
    file.largestDataPage = MaxDataPages(pages, file);
  }
}

}  // namespace clcache::fcr
