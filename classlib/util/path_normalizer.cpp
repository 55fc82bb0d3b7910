#include "classlib/util/path_normalizer.h"

#include "classlib/exception.h"

namespace vq::util {

namespace {

// The states of the machine.
enum State : int32_t {
  kStart = 0,
  kName = 1,
  kAfterSeparator = 2,
  kSeparatorDot = 3,
  kSeparatorDotDot = 4,
  kLeadingDot = 5,
  kLeadingDotSeparator = 6,
  kLeadingDotDot = 7,
  kLeadingDotDotSeparator = 8,
  kEnd = 9,
};

// Next state by state and input (".", separator, other, end).
constexpr int32_t kNext[9][4] = {
    {kLeadingDot, kAfterSeparator, kName, kEnd},                  // start
    {kName, kAfterSeparator, kName, kEnd},                        // inside a name
    {kSeparatorDot, kAfterSeparator, kName, kEnd},                // after a separator
    {kSeparatorDotDot, kAfterSeparator, kName, kEnd},             // separator and "."
    {kName, kAfterSeparator, kName, kEnd},                        // separator and ".."
    {kLeadingDotDot, kLeadingDotSeparator, kName, kEnd},          // "." at the start
    {kLeadingDot, kLeadingDotSeparator, kName, kEnd},             // "." and a separator
    {kName, kLeadingDotDotSeparator, kName, kEnd},                // ".." at the start
    {kLeadingDot, kLeadingDotDotSeparator, kName, kEnd},          // ".." and a separator
};

}  // namespace

PathNormalizer::PathNormalizer(int32_t slashType) {
  switch (slashType) {
    case 0:
    case 2:
      m_separator = u'\\';
      break;
    case 1:
      m_separator = u'/';
      break;
    default:
      throw Exception(String(u"Invalid slash type specified."));
  }
}

PathNormalizer::~PathNormalizer() = default;

String PathNormalizer::normalize(const String& text) {
  const char16_t* data = text.getData();
  const int32_t length = text.getLength();
  m_state = kStart;
  m_index = 0;
  m_rooted = false;
  m_output.clear();
  m_output.reserve(static_cast<size_t>(length) + 2);
  // Separators of the other kind need no replacing first: a separator is never
  // copied from the input, only written as m_separator.
  while (m_state != kEnd) {
    // A zero inside the text ends it, as the core, which reads C texts, would.
    char16_t c = m_index < length ? data[m_index] : u'\0';
    advance(classify(c), c);
    ++m_index;
  }
  return String(m_output.data(), static_cast<int32_t>(m_output.size()));
}

PathNormalizer::Input PathNormalizer::classify(char16_t character) {
  switch (character) {
    case u'.':
      return kInDot;
    case u'\\':
    case u'/':
      return kInSeparator;
    case u'\0':
      return kInEnd;
    default:
      return kInOther;
  }
}

void PathNormalizer::advance(Input input, char16_t character) {
  const int32_t from = m_state;
  int32_t to = kNext[from][input];
  if (from == kStart && input == kInSeparator) m_rooted = true;

  if (to == kName) {
    switch (from) {
      case kAfterSeparator:
        emit(m_separator);
        break;
      case kSeparatorDot:
        emit(m_separator);
        emit(u'.');
        break;
      case kSeparatorDotDot:
        emit(m_separator);
        emitDotDot();
        break;
      case kLeadingDot:
        emit(u'.');
        break;
      case kLeadingDotDot:
        emitDotDot();
        break;
      default:
        break;
    }
  } else if (from == kSeparatorDotDot && input == kInSeparator) {
    to = popComponent();
  } else if (from == kLeadingDotDot && to == kLeadingDotDotSeparator) {
    emitDotDot();
    emit(m_separator);
  } else if (to == kEnd) {
    switch (from) {
      case kAfterSeparator:
      case kSeparatorDot:
        emit(m_separator);  // a trailing separator stays, a trailing "." goes
        break;
      case kSeparatorDotDot:
        popComponentAtEnd();
        break;
      case kLeadingDot:
        if (m_index == 1) {
          emit(u'.');
        } else if (m_output.empty()) {
          emit(u'.');
          emit(m_separator);
        }
        break;
      case kLeadingDotSeparator:
        emit(u'.');
        emit(m_separator);
        break;
      case kLeadingDotDot:
        emitDotDot();
        break;
      default:
        break;
    }
  }

  m_state = to;
  if (to == kName) emit(character);
}

bool PathNormalizer::lastComponentIsDotDot() const {
  size_t separator = m_output.rfind(m_separator);
  size_t start = separator == std::u16string::npos ? 0 : separator + 1;
  return m_output.compare(start, std::u16string::npos, u"..") == 0;
}

int32_t PathNormalizer::popComponent() {
  // At the root there is nothing to remove: the ".." is dropped and the root
  // separator, not yet written, stays pending.
  if (m_output.empty()) return m_rooted ? kAfterSeparator : kStart;
  // Only kept ".." components precede: this one is kept too.
  if (lastComponentIsDotDot()) {
    emit(m_separator);
    emitDotDot();
    return kAfterSeparator;
  }
  size_t separator = m_output.rfind(m_separator);
  m_output.resize(separator == std::u16string::npos ? 0 : separator);
  // A rooted text keeps its root pending; a relative one starts again.
  if (m_output.empty() && !m_rooted) return kStart;
  return kAfterSeparator;
}

void PathNormalizer::popComponentAtEnd() {
  if (m_output.empty()) {
    if (m_rooted) emit(m_separator);  // "\.." is the root
    return;
  }
  if (lastComponentIsDotDot()) {
    emit(m_separator);
    emitDotDot();
    return;
  }
  // The separator before the removed name stays: "a\b\.." gives "a\", "\a\.." "\".
  size_t separator = m_output.rfind(m_separator);
  m_output.resize(separator == std::u16string::npos ? 0 : separator + 1);
}

}  // namespace vq::util
