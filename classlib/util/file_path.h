// vq::util::FilePath: a file path in Windows form, checked and normalised once at
// construction.
//
// "/" becomes "\"; the prefix (a drive "X:", or a network prefix "\\server\share",
// and the root "\" that follows either or stands alone) is checked and kept; the rest
// is normalised by vq::util::PathNormalizer, which never removes the root, so the
// prefix always lies within the path. A path that cannot be built throws
// vq::InvalidPathException: "invalid drive" for a ":" beyond index 1, "no server
// name" and "no share name" for a network prefix without them.
//
// Immutable after construction; may be shared between threads. getAbsolute reads the
// environment; nothing here blocks.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API FilePath : public Object {
 public:
  // The directory delimiter.
  static constexpr char16_t dirDelim = u'\\';

  explicit FilePath(const String& path);
  ~FilePath() override;

  // The path starts with two backslashes.
  bool isUNC() const;
  // The prefix length is above 0 (a drive, a network prefix or a root).
  bool hasPrefix() const;
  // A network path as it is; any other with each %NAME% of a set variable expanded
  // (in 261 characters; a longer result throws vq::ResultException 0x80004009). The
  // path is not made absolute otherwise: "C:x" stays drive-relative.
  String getAbsolute() const;
  // Leading characters that form the drive or network prefix and the root; 0 for a
  // relative path.
  int32_t getPrefixLength() const { return m_prefixLength; }

  // The path.
  String toString() const override;

 private:
  String m_path;  // "\" the only separator
  int32_t m_prefixLength = 0;
};

}  // namespace vq::util
