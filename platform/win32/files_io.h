// The one seam through which the file functions reach the host's read, write and
// data-sync calls, so that tests can inject short writes, full disks and I/O errors
// (in the spirit of LevelDB's Env). Everything else (open, stat, rename) goes to the
// host directly: its failures are reachable with real files.
//
// Thread-safe to read; set_file_io is for tests and must not race calls in flight.
#pragma once

#include <sys/types.h>

namespace vqwin {

struct FileIo {
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fdatasync)(int fd);
};

// The calls in force (the host's unless a test replaced them).
const FileIo& file_io();

// Replaces the calls; null restores the host's. The object must outlive its use.
void set_file_io(const FileIo* io);

}  // namespace vqwin
