// HostPageStorage: PageStorage over a host file descriptor (pread/pwrite).
//
// Owns the descriptor and closes it; remembers the path for remove() and install().
// New files are created with mode 0600. Not thread-safe (see PageStorage; syncFolder
// excepted); calls block on disk I/O.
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
  Status createReplacement(std::unique_ptr<PageStorage>* out) override;
  Status install() override;
  void syncFolder() const override;

  // The temporary name of a replacement of the file at `hostPath`; a crash can leave
  // one behind, which its owner removes.
  static std::string replacementPathFor(const std::string& hostPath) { return hostPath + ".new"; }

 private:
  HostPageStorage(int fd, std::string hostPath, std::string replaces = {})
      : fd_(fd), hostPath_(std::move(hostPath)), replaces_(std::move(replaces)) {}
  int fd_;
  std::string hostPath_;
  std::string replaces_;  // for a replacement not yet installed: the file it replaces
};

}  // namespace vcde::store
