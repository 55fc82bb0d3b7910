// The file's geometry from its control record: FcrApply checks the record and sets the
// version, page size, unit length and large-file flag, FileGeometry the allocation
// counts, FileSizeLimits the largest page, file and segment figures.
//
// Functions of one open-file record: the caller holds the file's mutex.
#pragma once

#include <cstdint>
#include <span>

#include "clcache/files/open_file.h"

class VcdeEngineSettings;

namespace clcache::fcr {

// The engine values the geometry reads.
struct GeometrySettings {
  uint32_t diagnostics = 0;       // setting 1021 (bit 0x400: small pages get limit 400)
  uint64_t largestFileKb = 0;     // setting 1026, 0 for no cap
  bool largeSegments = true;      // setting 1029
  uint32_t ioRequestLimit = 2048; // setting 1430
  uint16_t engineFormat = 0x950;  // the engine's own format level
};
GeometrySettings GeometrySettingsOf(const VcdeEngineSettings& settings, uint16_t engineFormat);

// FcrCheck, then the FCR's fields and FileGeometry; 0 or 30 (also for a 0x950 unit
// length that is 0 or does not divide the page). The record is left as it was on 30.
uint16_t FcrApply(VcdeOpenFile& file, std::span<const uint8_t> fcr, const GeometrySettings& settings);

void FileGeometry(VcdeOpenFile& file, const GeometrySettings& settings);

// Uses the file's version, page size, unit length, reserved bits and pages per segment;
// a file without a unit length (no record applied) is left as it is.
void FileSizeLimits(VcdeOpenFile& file, const GeometrySettings& settings);

// The largest usable data page among `pages`, never below -1.
int64_t MaxDataPages(uint32_t pages, const VcdeOpenFile& file);

}  // namespace clcache::fcr
