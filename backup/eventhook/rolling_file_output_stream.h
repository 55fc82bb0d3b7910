// vlqr::backup::RollingFileOutputStream: the byte stream under the handler log. It
// appends to one current file and, before a write that could take the file to its
// size limit, rolls it over: the oldest generation goes, the others move up by one
// and the current file becomes generation 1 of a fresh current file.
//
// Generations are named by the current file's path without its last character
// followed by the generation number ("swevent.log" -> "swevent.lo1" ... ".lo5").
// A delete or rename that fails because the file is missing or not accessible is
// skipped; any other failure raises vq::ResultException (0x80004005 for a rename) and
// leaves no file open, so the next write opens and checks again.
//
// Owns its current vq::io::FileOutputStream; the destructor flushes and closes it and
// swallows failures. One thread at a time (the handler's logger serialises calls).
// Writes, flushes and rolls block on the disk.
#pragma once

#include <cstdint>

#include "classlib/io/file_output_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/reference.h"
#include "classlib/string.h"

namespace vlqr::backup {

class RollingFileOutputStream : public vq::io::OutputStream {
 public:
  // Opens `path` (a Windows path) for appending and rolls it at once when it is
  // already full. The opening's and the roll's exceptions pass out.
  RollingFileOutputStream(const vq::String& path, int64_t sizeLimit, int32_t generations);
  ~RollingFileOutputStream() override;

  using OutputStream::write;
  // Roll check, then the bytes go to the current file.
  void write(const signed char* data, int32_t count) override;
  // The current file's data reaches the disk.
  void flush() override;

 private:
  // Opens the current file when none is open, then rolls when the room left is below
  // one line's worth (100 bytes).
  void rollIfFull();
  // The current file in append mode, its size taken from its end.
  void open();
  void closeCurrent();
  vq::String generationPath(int32_t generation) const;

  vq::String m_path;
  vq::String m_generationPattern;  // the path without its last character, then "{0}"
  int64_t m_sizeLimit;
  int64_t m_size = 0;
  int32_t m_generations;
  vq::Reference<vq::io::FileOutputStream> m_current;  // null between a close and the next open
};

}  // namespace vlqr::backup
