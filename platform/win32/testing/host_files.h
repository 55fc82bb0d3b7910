// Host files as the stand-in's tests look at them behind its back: read, written,
// checked for existence and mode by their host paths. Thread-safe (each call stands
// alone); calls block on the disk only.
#pragma once

#include <sys/types.h>

#include <string>

namespace vqwin::testing {

// The whole content of a host file; "" when it cannot be read.
std::string read_file(const std::string& path);

// Makes or empties the file and writes `content` into it.
void write_file(const std::string& path, const std::string& content);

// Whether the path names anything, a dangling symbolic link too.
bool host_exists(const std::string& path);

// The permission bits (07777) of what the path leads to; 0 when it leads nowhere.
mode_t host_mode(const std::string& path);

}  // namespace vqwin::testing
