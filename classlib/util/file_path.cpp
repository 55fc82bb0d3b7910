/*
 * Splits a path into a checked prefix and a remainder, and normalises only the remainder. The
 * constructor looks for a drive first and for a network prefix only when there is none, then
 * counts one root separator. The other methods read the stored text and prefix length, which no
 * longer change.
 */
#include "classlib/util/file_path.h"

#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/util/path_normalizer.h"
#include "core/vq_environment.h"

namespace vq::util {

namespace {

// Room for an expanded path: MAX_PATH and the terminator.
constexpr uint32_t kExpandCapacity = 261;

[[noreturn]] void invalid(const char16_t* reason) { throw InvalidPathException(String(reason)); }

}  // namespace

FilePath::FilePath(const String& path) : m_path(path) {
  m_path.translate(u'/', dirDelim);
  const int32_t length = m_path.getLength();

  // Only the first ":" counts, and only as a drive.
  int32_t colon = m_path.indexOf(u':');
  // A colon at index 0 passes both branches, so ":x" is an ordinary relative path.
  if (colon == 1) {
    m_prefixLength = 2;
  } else if (colon > 1) {
    invalid(u"invalid drive");
  }

  // Two separators alone are too short for a network prefix and collapse to the root "\".
  if (m_prefixLength == 0 && length > 2 && m_path.getCharAt(0) == dirDelim && m_path.getCharAt(1) == dirDelim) {
    int32_t serverEnd = m_path.indexOf(dirDelim, 2);
    if (serverEnd < 0) serverEnd = length;
    if (serverEnd == 2) invalid(u"no server name");
    if (serverEnd + 1 >= length) invalid(u"no share name");
    int32_t shareEnd = m_path.indexOf(dirDelim, serverEnd + 1);
    if (shareEnd < 0) shareEnd = length;
    // An empty share, as in "\\srv\\x": serverEnd is 5 and shareEnd 6.
    if (shareEnd == serverEnd + 1) invalid(u"no share name");
    m_prefixLength = shareEnd;
  }

  const int32_t start = m_prefixLength;
  if (start < length && m_path.getCharAt(start) == dirDelim) ++m_prefixLength;
  // The root separator goes through the normaliser too, which keeps it.
  PathNormalizer normalizer(0);
  m_path.replace(start, -1, normalizer.normalize(m_path.substring(start)));
}

FilePath::~FilePath() = default;

bool FilePath::isUNC() const {
  return m_path.getLength() >= 2 && m_path.getCharAt(0) == dirDelim && m_path.getCharAt(1) == dirDelim;
}

bool FilePath::hasPrefix() const { return m_prefixLength > 0; }

String FilePath::getAbsolute() const {
  if (isUNC()) return m_path;
  char16_t expanded[kExpandCapacity];
  // Must come before expanded is read, as a failed expansion leaves no result to return.
  check(VQPathExpand(m_path.getData(), expanded, kExpandCapacity));
  return String(expanded);
}

String FilePath::toString() const { return m_path; }

}  // namespace vq::util
