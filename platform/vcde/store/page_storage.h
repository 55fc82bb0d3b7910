// PageStorage: positional byte I/O on one host file, the store's only way to the OS.
//
// The page layer reads and writes whole pages through it; tests put a fault-injecting
// twin in its place (failed or short writes, torn pages). Implementations are not
// thread-safe: the owning PageFile's user serialises calls. Calls block on disk I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/vcde/store/store_status.h"

namespace vcde::store {

class PageStorage {
 public:
  virtual ~PageStorage() = default;

  // Reads exactly out.size() bytes at `offset`; kStatusIoError on failure or when the
  // file ends first.
  virtual Status readAt(uint64_t offset, std::span<uint8_t> out) = 0;
  // Writes all of `bytes` at `offset` (the data reaches the OS before the call
  // returns); kStatusDiskFull or kStatusIoError on failure.
  virtual Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // Size of the host file in bytes.
  virtual Status size(uint64_t* bytes) = 0;
  virtual Status truncate(uint64_t bytes) = 0;
  // Allocates disk space for `bytes` bytes at `offset` without changing the file's
  // size, so later appends there need no allocation; a hint: failure changes nothing.
  virtual void reserve(uint64_t offset, uint64_t bytes) = 0;
  // Makes what was written durable (fsync); kStatusIoError on failure.
  virtual Status sync() = 0;
  // Removes the host file (the open descriptor stays usable until it goes);
  // kStatusIoError on failure.
  virtual Status remove() = 0;
  // Creates an empty file beside this one, under a temporary name (a leftover of that
  // name is emptied), that install() later puts in this file's place: a rewrite that
  // a crash at any point leaves either undone or done, never half.
  virtual Status createReplacement(std::unique_ptr<PageStorage>* out) = 0;
  // Called on a replacement (after its sync): renames it over the file it replaces,
  // so from then on it is that file (remove() removes it there). Failure means the
  // rename did not happen and the old file stands.
  virtual Status install() = 0;
  // Syncs the folder that holds the file, so a rename into it survives a power loss.
  // The one call that may run on another thread while this storage serves the others
  // (it reads nothing that they change).
  virtual void syncFolder() const = 0;
};

}  // namespace vcde::store
