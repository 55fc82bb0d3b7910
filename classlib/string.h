// vq::String: the library's text, UTF-16 characters in a shared, reference-counted
// character buffer that is copied on the first write by a string that does not hold
// it alone. A string is itself a character buffer: it answers IVQCharBuffer, so code
// that fills or reads a buffer works directly on a string.
//
// Ownership: a string holds one reference to its buffer (never null). Copies share the
// buffer; literals are wrapped read-only without copying; empty strings share one
// static read-only buffer. The buffer's length counts the terminating zero, so the
// text is always zero-terminated: getData() of any string is a C text. The byte forms
// (8-bit text in a named encoding) go through the character-set converters; the
// string keeps the last one getBytes made until it changes.
//
// Thread safety: one string object is used by one thread at a time. Distinct strings
// that share a buffer may be used from different threads: the buffer's count is
// atomic and every writer first makes its own copy. Nothing here blocks.
//
// Errors: the buffer class methods throw vq::ResultException with the code of the
// IVQCharBuffer operation; getCharAt/setCharAt throw vq::RangeErrorException for an
// index outside the text; compareTo throws vq::CastFailedException for a non-string;
// edits throw the standard allocation failure when storage cannot grow (also for a
// text beyond 2^31 - 17 characters). The IVQCharBuffer operations never throw: they
// answer result codes.
//
// Include order: classlib/exception.h includes this header, so it includes no
// exception header itself.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/str_lit_info.h"
#include "classlib/util/abstract_char_buffer.h"
#include "classlib/util/rw_byte_buffer.h"
#include "classlib/vqcl_api.h"

namespace vq {

namespace text::charset {
class CharToByteConverter;
}

class VQCL_API String : public util::AbstractCharBuffer {
 public:
  class AnsiBytes;

  // Bits of the trim type.
  static constexpr int32_t kTrimLeading = 1;
  static constexpr int32_t kTrimTrailing = 2;
  static constexpr int32_t kTrimBoth = 3;

  // The empty text, sharing the static empty buffer.
  String();
  // Shares the other's buffer.
  String(const String& other);
  // A copy of `length` characters of `text` (-1: up to its first zero; a null text is
  // empty) with room for at least `capacity` characters. Empty text with capacity 0
  // shares the empty buffer.
  String(const char16_t* text, int32_t length = -1, int32_t capacity = 0);
  // The literal wrapped read-only, not copied.
  String(const STRUCT_VQ_STR_LIT_INFO& literal);
  // `count` copies of `character`, with room for at least `capacity` characters.
  String(char16_t character, int32_t count, int32_t capacity = 0);
  // The empty text with room for `capacity` characters (below 1: the empty buffer).
  explicit String(int32_t capacity);
  // `length` bytes (negative: up to the first zero byte) of 8-bit text in `encoding`
  // (null: the default encoding), decoded, with room for at least `capacity`
  // characters: as setTo from bytes.
  String(const uint8_t* bytes, int32_t length, const char16_t* encoding, int32_t capacity = 0);
  String(const char* bytes, int32_t length, const char16_t* encoding, int32_t capacity = 0);
  ~String() override;

  // Shares the other's buffer, as the copy constructor does.
  String& operator=(const String& other);

  // vq::Object.
  // A new string sharing the buffer; vq::CloneNotSupportedException for a subclass.
  Object* clone() const override;
  // 0 for the same object, else compare(other, false); vq::CastFailedException when
  // `other` is not a string (null included).
  int32_t compareTo(const Object* other) const override;
  // True for the same object, false for a non-string, else equals(other, false).
  bool equals(const Object* other) const override;
  // The sampled hash, case-sensitive (see hashCode(bool)).
  uint32_t hashCode() const override;
  // A copy sharing the buffer.
  String toString() const override;

  // The buffer class methods: each calls this string's IVQCharBuffer operation of the
  // same name and throws vq::ResultException for a negative code. getReadLock,
  // getWriteLock and ensureCapacity answer the characters; isWritable is always true
  // (a read-only buffer is replaced by a private copy on the first write).
  int32_t getLength() const override;
  char16_t* getData() const override;
  char16_t* getReadLock() const override;
  void releaseReadLock() const override;
  bool isWritable() const override;
  char16_t* getWriteLock(int32_t capacity) override;
  char16_t* ensureCapacity(int32_t capacity) override;
  void releaseWriteLock(int32_t length) override;
  void freeExtra() override;

  // IVQCharBuffer over the held buffer. Lengths and capacities here count characters
  // of the text; the terminator is added for the buffer.
  // GetLength: the text's length. GetData, GetReadLock, ReleaseReadLock: the buffer's.
  // IsWritable: 1. GetWriteLock(n): a private buffer with room for n characters and
  // the terminator. EnsureCapacity(n): the same room, also made private first, since
  // growing may move storage that other strings are reading. ReleaseWriteLock(n): the
  // text ends after n characters (-1: before the first zero within the storage;
  // E_INVALIDARG when there is none). FreeExtra: gives back room only of a buffer
  // this string holds alone.
  int32_t GetLength() override;
  char16_t* GetData() override;
  HRESULT GetReadLock(char16_t** data) override;
  HRESULT ReleaseReadLock() override;
  int16_t IsWritable() override;
  HRESULT GetWriteLock(int32_t capacity, char16_t** data) override;
  HRESULT EnsureCapacity(int32_t capacity, char16_t** data) override;
  HRESULT ReleaseWriteLock(int32_t length) override;
  HRESULT FreeExtra() override;

  // Reading. Indices count characters from 0.

  // The character at `index`; the terminator (0) at index getLength().
  // vq::RangeErrorException for any other index outside the text.
  char16_t getCharAt(int32_t index) const;
  // The first index at or after `start` (below 0: 0) holding `character`, or -1.
  // Ignoring case compares the characters lowered by VQToLowerW.
  int32_t indexOf(char16_t character, int32_t start = 0, bool ignoreCase = false) const;
  // The first index at or after `start` (below 0: 0) where `count` characters of
  // `text` (-1: up to its first zero) match, or -1; a count of 0 or less gives -1.
  int32_t indexOf(const char16_t* text, int32_t count = -1, int32_t start = 0, bool ignoreCase = false) const;
  int32_t indexOf(const String& text, int32_t start = 0, bool ignoreCase = false) const;
  // The last index at or before `start` (negative, or at or past the length: the last
  // character) holding `character`, or -1.
  int32_t lastIndexOf(char16_t character, int32_t start = -1, bool ignoreCase = false) const;
  // The characters [begin, end): end -1 or beyond the length is the length, begin
  // below 0 is 0, begin above end is end.
  String substring(int32_t begin, int32_t end = -1) const;

  // The region of this string from `start` (negative or beyond the length: the
  // length) of `count` characters (negative or beyond the rest: the rest) against
  // `text` from `textOffset` (cut to the text's length) to its end (`textLength` -1:
  // up to its first zero). It matches when both have the same length and the same
  // characters (ignoring case through VQStrNICmpW when asked).
  bool regionMatches(int32_t start, int32_t count, const char16_t* text, int32_t textLength = -1,
                     int32_t textOffset = 0, bool ignoreCase = false) const;
  // The same region, ordered: the first difference of the shorter of the two (as
  // unsigned 16-bit values: -1 or +1; ignoring case: VQStrNICmpW's answer), else the
  // region's length minus the text's (so "abc" against "abcd" is -1).
  int32_t compare(int32_t start, int32_t count, const char16_t* text, int32_t textLength = -1,
                  int32_t textOffset = 0, bool ignoreCase = false) const;
  int32_t compare(const String& other, bool ignoreCase = false) const;
  bool equals(const String& other, bool ignoreCase = false) const;
  // Over the characters at indices 0, step, 2 step, ... with step (n - 32) / 32 + 1
  // (1 below 64 characters, 2 from 64, 3 from 96, ...): h = h * 37 + character, in
  // unsigned 32 bits. Ignoring case lowers each sampled character with VQToLowerW.
  uint32_t hashCode(bool ignoreCase) const;

  // Editing. Every edit first makes the buffer private, so no string that shared the
  // old buffer changes. Each returns this string.

  // Replaces `count` characters from `start` by `text` from `textOffset` to its end
  // (`textLength` -1: up to its first zero). Start negative or beyond the length
  // means the end (append); count negative or beyond the rest means the rest.
  String& replace(int32_t start, int32_t count, const char16_t* text, int32_t textLength = -1,
                  int32_t textOffset = 0);
  // The other string's characters from `offset`.
  String& replace(int32_t start, int32_t count, const String& other, int32_t offset = 0);
  // `character` repeated `repeat` times.
  String& replace(int32_t start, int32_t count, char16_t character, int32_t repeat = 1);
  String& setTo(const String& other);    // replace(0, -1, other, 0)
  // Byte forms. The text of `length` bytes (negative: up to the first zero byte)
  // decoded from `encoding` (null: the default encoding; names are matched in any
  // case of a to z), with room for at least `capacity` characters. Nothing and no
  // capacity give the shared empty buffer. A sequence that the end of the bytes cuts
  // short becomes one substitution of the decoder. The converter exceptions
  // (vq::text::charset::UnknownEncodingException, InvalidCharacterException,
  // UnmappableCharacterException) propagate and leave the text as it was;
  // vq::ResultException E_POINTER for null bytes with a positive length.
  String& setTo(const uint8_t* bytes, int32_t length, const char16_t* encoding, int32_t capacity = 0);
  String& setTo(const char* bytes, int32_t length, const char16_t* encoding, int32_t capacity = 0);
  String& append(const String& other);   // replace(-1, 0, other, 0)
  String& operator+=(const String& other);
  String& prepend(const String& other);  // replace(0, 0, other, 0)
  // A longer length fills the new characters with `fill`; a shorter one truncates.
  String& resize(int32_t length, char16_t fill);
  // vq::RangeErrorException for an index outside 0 to length-1.
  void setCharAt(int32_t index, char16_t character);
  // Every `from` becomes `to`.
  String& translate(char16_t from, char16_t to);
  // VQStrToLowerW / VQStrToUpperW over the whole text, in place.
  String& toLower();
  String& toUpper();
  // Strips the characters of `set` (read as zero-terminated text; `setLength` is not
  // used) from the start (type bit 1) and the end (bit 2).
  String& trim(const char16_t* set, int32_t setLength = -1, int32_t type = kTrimBoth);

  // Sets this string to the format text with "{0}", "{1}", ... replaced by the
  // arguments (zero-terminated texts; null counts as empty). Numbering goes from 0
  // and stops at the first number the text lacks or when the arguments run out; a
  // placeholder without an argument stays as it is, an argument's own text is never
  // searched, and "{"/"}" that form no placeholder stay. Only the arguments passed
  // are read.
  String& format(String formatText, std::initializer_list<const char16_t*> arguments);
  // The format text as `length` characters (-1: up to its first zero).
  String& format(const char16_t* formatText, int32_t length, std::initializer_list<const char16_t*> arguments);

  template <class... Arguments>
    requires(std::convertible_to<const Arguments&, const char16_t*> && ...)
  String& format(String formatText, const Arguments&... arguments) {
    return format(formatText, {static_cast<const char16_t*>(arguments)...});
  }
  template <class... Arguments>
    requires(std::convertible_to<const Arguments&, const char16_t*> && ...)
  String& format(const char16_t* formatText, int32_t length, const Arguments&... arguments) {
    return format(formatText, length, {static_cast<const char16_t*>(arguments)...});
  }

  // The text encoded into `output` (at most `size` bytes) in `encoding` (null: the
  // default encoding), followed by a zero byte when there is room for it; answers the
  // bytes written, the zero included. Text beyond the room is not written. The
  // converter exceptions propagate; vq::RangeErrorException for a negative size,
  // vq::ResultException E_POINTER for a null output with a positive size.
  int32_t toBytes(char* output, int32_t size, const char16_t* encoding) const;
  // The text as zero-terminated bytes in `encoding` (null: the default encoding),
  // cached by the string: a second call with the same name (in any case of a to z)
  // converts nothing. The bytes stay valid until the string changes or is asked for
  // another encoding. The converter exceptions propagate.
  const char* getBytes(const char16_t* encoding = nullptr) const;

  // Text of a value, always in the "C" locale: "true"/"false" (literals, not copied),
  // decimal integers, and floating point as printf's "%g".
  static String valueOf(bool value);
  static String valueOf(int32_t value);
  static String valueOf(uint32_t value);
  static String valueOf(float value);
  static String valueOf(double value);

 private:
  // A buffer's text between its read lock and its release: the characters and the
  // length without the terminator.
  // The private helpers are internal to the library: hidden, so calls to them are
  // direct.
  class [[gnu::visibility("hidden")]] ReadLock {
   public:
    explicit ReadLock(const util::AbstractCharBuffer* buffer)
        : m_buffer(buffer), m_data(buffer->getReadLock()), m_length(buffer->getLength() - 1) {
      if (!m_data) m_data = u"";
      if (m_length < 0) m_length = 0;
    }
    ~ReadLock() noexcept(false) { m_buffer->releaseReadLock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    const char16_t* data() const { return m_data; }
    int32_t length() const { return m_length; }

   private:
    const util::AbstractCharBuffer* m_buffer;
    const char16_t* m_data;
    int32_t m_length;
  };

  // This string's buffer made private with room for `length` characters and the
  // terminator, between its write lock and its release. finish() terminates the text
  // after `length` characters and ends the write; leaving without finish() ends it
  // with the length the buffer had.
  class [[gnu::visibility("hidden")]] WriteLock {
   public:
    // `present`: the text's length now, as the caller has read it.
    WriteLock(String& string, int32_t length, int32_t present);
    ~WriteLock() noexcept(false);
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    char16_t* data() const { return m_data; }
    void finish(int32_t length);

   private:
    util::AbstractCharBuffer* m_buffer;
    char16_t* m_data;
    int32_t m_storedLength;  // the buffer's length before the write
    bool m_held = true;
  };

  // The text's length (the buffer's length less the terminator).
  int32_t currentLength() const {
    int32_t stored = m_buffer->getLength();
    return stored > 0 ? stored - 1 : 0;
  }
  // Copy on write: keeps the buffer when this string holds it alone and it can be
  // written, else switches to a private writable copy with room for `capacity`.
  [[gnu::visibility("hidden")]] void makePrivate(int32_t capacity);
  void dropCachedBytes() { m_cachedBytes.reset(); }
  // toBytes with the encoder given.
  [[gnu::visibility("hidden")]] int32_t encodeInto(text::charset::CharToByteConverter& encoder, uint8_t* output,
                                                   int32_t size) const;
  [[gnu::visibility("hidden")]] String& formatChecked(const char16_t* formatText, int32_t length,
                                                      const char16_t* const* arguments, size_t count);

  // Only buffers that strings make themselves (read-write or read-only) are held, so
  // the buffer is kept as the object; its IVQCharBuffer is the same object.
  Reference<util::AbstractCharBuffer> m_buffer;  // never null
  // The cached byte form, or null; a cache, so getBytes of a const string fills it.
  mutable Reference<AnsiBytes> m_cachedBytes;
};

// The cached byte form of a string, kept until the string changes: the bytes with
// their terminator, and a copy of the encoding name they were made for (null: the
// default encoding). Owned by its string; not thread-safe; nothing blocks.
class VQCL_API String::AnsiBytes : public util::RWByteBuffer {
 public:
  AnsiBytes() = default;
  // `encoding` is copied; null stays null.
  explicit AnsiBytes(const char16_t* encoding);
  ~AnsiBytes() override;

  // The same encoding name ignoring the case of a to z; two nulls are the same.
  bool isFor(const char16_t* encoding) const;

 private:
  String m_encoding;
  bool m_hasEncoding = false;
};

// New strings of both parts: a copy of the first part with room for both, then the
// second appended.
VQCL_API String operator+(char16_t first, const String& second);
VQCL_API String operator+(const char16_t* first, const String& second);
VQCL_API String operator+(const String& first, const String& second);
VQCL_API String operator+(const String& first, const char16_t* second);
VQCL_API String operator+(const String& first, char16_t second);

}  // namespace vq
