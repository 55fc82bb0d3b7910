/*
 * Turns file names into one quoted text and hands that text out as bytes. Names enter through
 * addFile or addList, which put them into quoted form and pass them to appendEntry; every change
 * to the text or the status room clears m_built. The byte getters and createIterator call build()
 * first, so encoding waits until bytes are needed. The filters walk the default-encoding bytes,
 * collect the accepted names in a second list and assign its text back. Byte pointers and
 * iterators taken earlier must not be used after a change followed by a rebuild.
 */
#include "backup/eventhook/file_list.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "classlib/exceptions.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/util/file_path.h"

namespace {

using vq::text::charset::CharToByteConverter;

// The most digits of a status that are read: five hold every 16-bit value.
constexpr int kStatusDigits = 5;

bool isDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// An entry's name as upper-cased text, the form in which lists compare entries.
std::u16string upperName(const CFileList::CBytesIter& entry) {
  vq::String name(entry.getName(), entry.getNameLength(), nullptr);
  name.toUpper();
  return std::u16string(name.getData(), static_cast<size_t>(name.getLength()));
}

// Rebuilds `list` from its own entries, upper-cased, that `keep` accepts.
template <class Keep>
void keepUpperCased(CFileList* list, Keep keep) {
  // The result grows in a separate list because the iterator reads the bytes of `list`; an
  // exception on the way leaves `list` as it was.
  vq::Reference<CFileList> kept(new CFileList());
  vq::Reference<CFileList::CBytesIter> entries = list->createIterator();
  while (entries->next()) {
    std::u16string name = upperName(*entries);
    if (!keep(name)) continue;
    vq::String text(name.c_str(), static_cast<int32_t>(name.size()));
    // Going through addFile parses each name again, so an accepted name without a drive letter is
    // dropped, and statuses are lost: "c:\a"12 becomes "C:\A".
    kept->addFile(text.getBytes());
  }
  list->assign(kept.get());
}

}  // namespace

CFileList::CBytesIter::~CBytesIter() = default;

bool CFileList::CBytesIter::next() {
  // m_close starts at -1, so the first search begins at byte 0.
  int32_t from = m_close + 1;
  for (;;) {
    if (from >= m_length) return false;
    const void* open = std::memchr(m_bytes + from, '"', static_cast<size_t>(m_length - from));
    if (!open) return false;
    const int32_t openAt = static_cast<int32_t>(static_cast<const uint8_t*>(open) - m_bytes);
    if (openAt + 1 >= m_length) return false;
    const void* close = std::memchr(m_bytes + openAt + 1, '"', static_cast<size_t>(m_length - openAt - 1));
    if (!close) return false;
    const int32_t closeAt = static_cast<int32_t>(static_cast<const uint8_t*>(close) - m_bytes);
    // The search resumes after the closing quote even for a skipped pair, so opening and closing
    // quotes stay matched. In "","a","bc" the first two pairs are passed over and bc is found.
    from = closeAt + 1;
    if (closeAt - openAt - 1 < 2) continue;
    // The position is stored only for an accepted entry, so after a false return the getters still
    // describe the last one.
    m_open = openAt;
    m_close = closeAt;
    m_status = 0;
    int32_t at = closeAt + 1;
    while (at < m_length && !isDigit(m_bytes[at]) && m_bytes[at] != '"' && m_bytes[at] != 0) ++at;
    uint32_t status = 0;
    // Five digits give at most 99999, which fits 32 bits; the cut to 65535 follows below. The
    // digits of 12345678901234567890 after the fifth are ignored.
    for (int digits = 0; digits < kStatusDigits && at < m_length && isDigit(m_bytes[at]); ++digits, ++at) {
      status = status * 10 + (m_bytes[at] - '0');
    }
    m_status = static_cast<uint16_t>(status > 0xFFFF ? 0xFFFF : status);
    return true;
  }
}

const char* CFileList::CBytesIter::getName() const {
  return m_open < 0 ? nullptr : reinterpret_cast<const char*>(m_bytes + m_open + 1);
}

int32_t CFileList::CBytesIter::getNameLength() const { return m_open < 0 ? 0 : m_close - m_open - 1; }

CFileList::CFileList() = default;

CFileList::~CFileList() = default;

const uint8_t* CFileList::getData() {
  build();
  return m_data->getData();
}

int32_t CFileList::getDataLength() {
  build();
  return m_dataLength;
}

const uint8_t* CFileList::getUtf8Data() {
  build();
  return m_utf8->getData();
}

int32_t CFileList::getUtf8Length() {
  build();
  return m_utf8Length;
}

void CFileList::setStatusRoom(int32_t room) {
  // Clears the built forms even when the room is the same as before.
  m_statusRoom = room;
  changed();
}

bool CFileList::isEmpty() const { return m_text.getLength() < 2; }

void CFileList::addList(const char* text, int32_t length) {
  vq::String names(text, text ? length : 0, nullptr);
  if (names.getLength() > 0 && names.getCharAt(0) == u'"') {
    appendEntry(names);
    return;
  }
  vq::String quoted(u"\"");
  int32_t start = 0;
  // For a,b the loop appends a and "," to the opening quote, then the rest b and a closing quote
  // follow, giving "a","b". An empty name becomes "", which the iterator skips.
  for (int32_t comma; (comma = names.indexOf(u',', start)) >= 0; start = comma + 1) {
    quoted.append(names.substring(start, comma)).append(vq::String(u"\",\""));
  }
  quoted.append(names.substring(start)).append(vq::String(u"\""));
  appendEntry(quoted);
}

void CFileList::addFile(const char* path) { addFile(vq::String(path, -1, nullptr)); }

void CFileList::addFile(const vq::String& path) {
  vq::String unquoted;
  int32_t start = 0;
  // A quote left inside the path would end the entry early when the list is walked.
  for (int32_t quote; (quote = path.indexOf(u'"', start)) >= 0; start = quote + 1) {
    unquoted.append(path.substring(start, quote));
  }
  unquoted.append(path.substring(start));
  const vq::util::FilePath parsed(unquoted);
  // The handler's paths keep Windows rules: only a drive letter makes one usable.
  const vq::String normal = parsed.toString();
  // The prefix length is tested before character 1 is read, so an empty path returns without that
  // access.
  if (parsed.isUNC() || parsed.getPrefixLength() < 2 || normal.getCharAt(1) != u':') return;
  vq::String entry(u"\"");
  // getAbsolute may throw; only the local entry has been touched by then, and m_text changes in
  // appendEntry alone.
  entry.append(parsed.getAbsolute()).append(vq::String(u"\""));
  appendEntry(entry);
}

void CFileList::appendEntry(const vq::String& entry) {
  if (!isEmpty()) m_text.append(vq::String(u","));
  m_text.append(entry);
  changed();
}

void CFileList::removeAll(CFileList* other) {
  std::unordered_set<std::u16string> theirs;
  vq::Reference<CBytesIter> entries = other->createIterator();
  while (entries->next()) theirs.insert(upperName(*entries));
  // The names in `theirs` are copies collected beforehand, so a list may be removed from itself
  // and ends up empty.
  keepUpperCased(this, [&](const std::u16string& name) { return theirs.count(name) == 0; });
}

void CFileList::removeDuplicates() {
  std::unordered_set<std::u16string> seen;
  // insert reports true only for the first occurrence of a name, which keeps that one and the
  // original order.
  keepUpperCased(this, [&](const std::u16string& name) { return seen.insert(name).second; });
}

void CFileList::assign(const CFileList* other) {
  m_text = other->m_text;
  changed();
}

vq::Reference<CFileList::CBytesIter> CFileList::createIterator() {
  build();
  return vq::Reference<CBytesIter>(new CBytesIter(m_data->getData(), m_dataLength));
}

void CFileList::build() {
  if (m_built) return;
  // Both forms are made in local buffers and stored at the end, so an exception leaves m_built
  // false and the next call tries again.
  vq::Reference<vq::util::RWByteBuffer> utf8(new vq::util::RWByteBuffer());
  vq::Reference<vq::util::RWByteBuffer> data(new vq::util::RWByteBuffer());
  int32_t utf8Length = 0;
  int32_t dataLength = 0;
  encode(utf8.get(), &utf8Length, u"UTF-8");
  encode(data.get(), &dataLength, nullptr);
  if (m_statusRoom > 0) {
    int64_t entries = 0;
    // Entries are counted with the iterator, so pairs it skips get no room. Three entries with
    // room 9 add 27 bytes.
    CBytesIter walk(data->getData(), dataLength);
    while (walk.next()) ++entries;
    const int64_t total = utf8Length + entries * m_statusRoom;
    if (total > INT32_MAX) throw vq::RangeErrorException();
    uint8_t* bytes = utf8->ensureCapacity(static_cast<int32_t>(total));
    // Only the tail is cleared; the encoded text in front must have survived ensureCapacity.
    std::memset(bytes + utf8Length, 0, static_cast<size_t>(total - utf8Length));
    utf8Length = static_cast<int32_t>(total);
    utf8->releaseWriteLock(utf8Length);
  }
  m_utf8 = utf8;
  m_utf8Length = utf8Length;
  m_data = data;
  m_dataLength = dataLength;
  m_built = true;
}

void CFileList::encode(vq::util::RWByteBuffer* buffer, int32_t* length, const char16_t* encoding) const {
  vq::Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(encoding));
  const int32_t characters = m_text.getLength();
  // Computed in 64 bits so that a long text is refused rather than overflowing. The extra 1 keeps
  // the size above zero for an empty text.
  const int64_t size = int64_t(characters) * encoder->getMaxBytesPerChar() + 1;
  if (size > INT32_MAX) throw vq::RangeErrorException();
  uint8_t* bytes = buffer->ensureCapacity(static_cast<int32_t>(size));
  int32_t in = 0;
  int32_t out = 0;
  if (characters > 0) encoder->convert(m_text.getData(), in, characters, bytes, out, static_cast<int32_t>(size));
  // Runs for an empty text too; `out` then holds the bytes written by convert and flush together.
  encoder->flush(bytes, out, static_cast<int32_t>(size));
  buffer->releaseWriteLock(out);
  *length = out;
}

vq::String CFileList::toDisplayString() {
  // Built in one growing text: appending to the string would copy it whole for
  // every entry, and a list may name many thousands of files.
  std::u16string shown;
  vq::Reference<CBytesIter> entries = createIterator();
  while (entries->next()) {
    if (!shown.empty()) shown += u',';
    const vq::String name(entries->getName(), entries->getNameLength(), nullptr);
    shown.append(u"\r\n\"").append(name.getData(), size_t(name.getLength())).append(u"\"");
    if (entries->getStatus() == 0) continue;
    shown += u" (";
    // An empty label leaves just the number in the parentheses.
    const vq::String label = m_messages.text(u"STR_STATUS");
    if (label.getLength() > 0) shown.append(label.getData(), size_t(label.getLength())).append(u" ");
    const vq::String number = vq::String::valueOf(uint32_t(entries->getStatus()));
    shown.append(number.getData(), size_t(number.getLength())).append(u")");
  }
  if (shown.size() > size_t(INT32_MAX)) throw vq::RangeErrorException();
  return vq::String(shown.data(), int32_t(shown.size()));
}
