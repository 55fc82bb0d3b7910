// The store's side of the projector: a RecordFile read into a LogicalFile (its
// specification, keys with their sequences, owner, security record and records by
// slot) under the file's lock, and the same header mapping for a header the file
// hands its observers.
//
// Functions over values; readStoreFile takes the file's lock for the reading.
#pragma once

#include "platform/vcde/projector/logical_file.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::projector {

LogicalFile readStoreFile(const store::RecordFile& file);
// The same over a walk the file hands out under its lock (RecordFile::addObserver).
LogicalFile readStoreFile(const store::RecordFile::RecordWalk& walk, uint32_t slotLength);
// Sets everything but the records of `out` from `header`; `slotLength` is the file's
// (RecordGeometry), which fixes the duplicate-pointer pairs per slot.
void applyStoreHeader(const store::FileHeader& header, uint32_t slotLength, LogicalFile* out);

}  // namespace vcde::projector
