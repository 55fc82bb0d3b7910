// HostPageStorage: PageStorage over a host file descriptor (pread/pwrite).
//
// Owns the descriptor and closes it; remembers the path for remove(). New files are
// created with mode 0600. Not thread-safe (see PageStorage); calls block on disk I/O.
#pragma once

#include <memory>
#include <string>

#include "platform/vcde/store/page_storage.h"

namespace vcde::store {

class HostPageStorage final : public PageStorage {
 public:
  // Opens an existing file for reading and writing: kStatusFileNotFound when it does
  // not exist (or is not a regular file), kStatusPermissionDenied, kStatusIoError.
  static Status open(const std::string& hostPath, std::unique_ptr<PageStorage>* out);
  // Creates a file, mode 0600. With `exclusive` an existing file answers
  // kStatusFileExists; otherwise it is truncated. A missing folder answers
  // kStatusDirectoryError.
  static Status create(const std::string& hostPath, bool exclusive,
                       std::unique_ptr<PageStorage>* out);

  ~HostPageStorage() override;
  HostPageStorage(const HostPageStorage&) = delete;
  HostPageStorage& operator=(const HostPageStorage&) = delete;

  Status readAt(uint64_t offset, std::span<uint8_t> out) override;
  Status writeAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  Status size(uint64_t* bytes) override;
  Status truncate(uint64_t bytes) override;
  void reserve(uint64_t offset, uint64_t bytes) override;
  Status sync() override;
  Status remove() override;

 private:
  HostPageStorage(int fd, std::string hostPath) : fd_(fd), hostPath_(std::move(hostPath)) {}
  int fd_;
  const std::string hostPath_;
};

}  // namespace vcde::store
