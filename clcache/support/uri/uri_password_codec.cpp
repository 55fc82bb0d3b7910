/*
 * Turns a password into text that can stand in a URI, and back. Encrypting takes the password's
 * UTF-8 bytes, pads them to whole cipher blocks, encrypts them in place and writes the result as
 * symbols of five bits each; decrypting runs the same steps in reverse. One pair of functions
 * works on vq::Str1 with fixed stack buffers and answers statuses, the other on vq::String with
 * buffers sized to the input and raises vq::Exception. Both pairs share the cipher, the alphabet
 * and the padding helpers, so a change to any of these affects both.
 */
#include "clcache/support/uri/uri_password_codec.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "classlib/exception.h"
#include "classlib/io/alpha_num_streams.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/io/byte_array_output_stream.h"
#include "classlib/io/byte_buffer.h"
#include "classlib/reference.h"
#include "clcache/support/uri/uri_password_key.h"
#include "clcache/support/uri/uri_helpers.h"

namespace {

constexpr HRESULT kBufferTooSmall = static_cast<HRESULT>(0x80004009);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
constexpr int32_t kBlock = vq::crypto::BlowFish::kBlockSize;
constexpr int32_t kMaxSymbols = 256;

// Wipes a block of memory when it goes out of scope.
class Wipe {
 public:
  // Keeps only the raw pointer: declare it after the buffer it covers, so that it runs before the
  // buffer is gone, and do not resize a covered vector.
  Wipe(void* memory, size_t size) : m_memory(memory), m_size(size) {}
  ~Wipe() {
    if (m_size > 0) explicit_bzero(m_memory, m_size);
  }
  Wipe(const Wipe&) = delete;
  Wipe& operator=(const Wipe&) = delete;

 private:
  void* m_memory;
  size_t m_size;
};

const vq::crypto::BlowFish& cipher() {
  const vq::crypto::BlowFish* shared = UriPasswordCipher();
  // StatusOf turns this into E_FAIL for the vq::Str1 pair; the vq::String pair lets it through to
  // the caller.
  if (!shared) throw vq::Exception();
  return *shared;
}

// Appends the pad bytes after `length` bytes of `bytes` and encrypts the whole; answers
// the new length. The room must hold length + 8.
int32_t padAndEncrypt(uint8_t* bytes, int32_t length) {
  // Always 1 to 8, never 0, so the last byte always tells how much to remove: 5 bytes get three
  // bytes of value 3, and 8 bytes get a whole block of 8s.
  const int32_t pad = kBlock - length % kBlock;
  std::fill(bytes + length, bytes + length + pad, static_cast<uint8_t>(pad));
  length += pad;
  cipher().encrypt(bytes, bytes, length);
  return length;
}

// Decrypts `count` bytes in place and answers the password's length: count less the
// pad length in the last byte. -1 for a pad length above 8 or no block at all.
int32_t decryptAndUnpad(uint8_t* bytes, int32_t count) {
  if (count == 0) return -1;
  cipher().decrypt(bytes, bytes, count);
  const int32_t pad = bytes[count - 1];
  // Callers pass whole blocks, so count is at least 8 here and the difference cannot go negative;
  // -1 stays free to mean failure.
  return pad > kBlock ? -1 : count - pad;
}

}  // namespace

HRESULT EncryptUriPassword(vq::Str1& out, const vq::Str1& password) {
  // Emptied before the password is read, so the two must be different objects.
  out.copy(nullptr, 0);
  if (password.isEmpty()) return 0;
  return DBURI::StatusOf([&]() -> HRESULT {
    // The conversion is limited to 257 bytes; the extra block is the room padAndEncrypt needs.
    uint8_t bytes[257 + kBlock];
    Wipe wipeBytes(bytes, sizeof bytes);
    int32_t length = 0;
    const HRESULT converted = password.convertToAZ(reinterpret_cast<char*>(bytes), 257, u"UTF-8", &length, nullptr);
    if (converted < 0) return converted;
    length = padAndEncrypt(bytes, length);

    char symbols[kMaxSymbols];
    vq::Reference<vq::io::ByteBuffer> buffer(new vq::io::ByteBuffer(symbols, kMaxSymbols, vq::io::ByteBuffer::kBigEndian, false));
    vq::Reference<vq::io::ByteBufferOutputStream> sink(new vq::io::ByteBufferOutputStream(buffer.get()));
    vq::Reference<vq::io::AlphaNumOutputStream> writer(new vq::io::AlphaNumOutputStream(sink.get(), kUriPasswordAlphabet));
    writer->write(bytes, length);
    // Eight bytes are 64 bits, so their 13th symbol is only partly filled; flush before looking at
    // the overflow flag or the position.
    writer->flush();
    // 256 symbols carry 160 bytes, so a padded length of 168 ends here.
    if (sink->isOverflow()) return kBufferTooSmall;
    char16_t wide[kMaxSymbols];
    const int32_t count = buffer->getPosition();
    std::copy(symbols, symbols + count, wide);
    out.copy(wide, count);
    return 0;
  });
}

HRESULT DecryptUriPassword(vq::Str1& out, const vq::Str1& text) {
  out.copy(nullptr, 0);
  if (text.isEmpty()) return 0;
  return DBURI::StatusOf([&]() -> HRESULT {
    char symbols[kMaxSymbols + 1];
    int32_t count = 0;
    const HRESULT converted = text.convertToAZ(symbols, sizeof symbols, u"US-ASCII", &count, nullptr);
    if (converted < 0) return converted;

    // At five bits each, 257 symbols make at most 160 whole bytes, so this is ample.
    uint8_t bytes[260];
    Wipe wipeBytes(bytes, sizeof bytes);
    vq::Reference<vq::io::ByteArrayInputStream> source(new vq::io::ByteArrayInputStream(symbols, count));
    vq::Reference<vq::io::AlphaNumInputStream> reader(new vq::io::AlphaNumInputStream(source.get(), kUriPasswordAlphabet));
    vq::Reference<vq::io::ByteBuffer> buffer(new vq::io::ByteBuffer(bytes, sizeof bytes, vq::io::ByteBuffer::kBigEndian, false));
    int32_t c = buffer->readFully(*reader);
    if (c % kBlock != 0) {
      // Thirteen symbols carry 65 bits for 8 bytes; the spare bits may come out as one more byte,
      // which is accepted only when zero and then dropped.
      if (c % kBlock != 1 || bytes[c - 1] != 0) return kFail;
      --c;
    }
    const int32_t length = decryptAndUnpad(bytes, c);
    if (length < 0) return kFail;
    return out.appendA(reinterpret_cast<const char*>(bytes), length, u"UTF-8");
  });
}

vq::String EncryptUriPasswordText(const vq::String& password) {
  if (password.getLength() == 0) return vq::String();
  // UTF-8 takes at most 3 bytes per UTF-16 unit; room for the pad and a terminator.
  std::vector<uint8_t> bytes(static_cast<size_t>(password.getLength()) * 3 + kBlock + 1);
  Wipe wipeBytes(bytes.data(), bytes.size());
  int32_t length = password.toBytes(reinterpret_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()) - kBlock, u"UTF-8");
  // Keeps a terminator counted by toBytes out of the encrypted bytes.
  if (length > 0 && bytes[static_cast<size_t>(length) - 1] == 0) --length;
  length = padAndEncrypt(bytes.data(), length);

  // Symbols needed, rounded up: 8 bytes give 68 / 5 = 13.
  vq::Reference<vq::io::ByteArrayOutputStream> sink(new vq::io::ByteArrayOutputStream((length * 8 + 4) / 5));
  vq::Reference<vq::io::AlphaNumOutputStream> writer(new vq::io::AlphaNumOutputStream(sink.get(), kUriPasswordAlphabet));
  writer->write(bytes.data(), length);
  writer->flush();
  return vq::String(sink->getBytes(), sink->getCount(), u"US-ASCII");
}

vq::String DecryptUriPasswordText(const vq::String& text) {
  if (text.getLength() == 0) return vq::String();
  const char* symbols = text.getBytes(u"US-ASCII");
  const int32_t symbolCount = static_cast<int32_t>(strlen(symbols));
  // Rounds down, so spare bits are never read: 13 symbols give 8 bytes, while 12 give 7 and are
  // refused. The product is 64-bit so that a long text cannot overflow it.
  const int32_t count = static_cast<int32_t>(int64_t{5} * symbolCount / 8);
  if (count % kBlock != 0) throw vq::Exception();
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  Wipe wipeBytes(bytes.data(), bytes.size());
  vq::Reference<vq::io::ByteArrayInputStream> source(new vq::io::ByteArrayInputStream(symbols, symbolCount));
  vq::Reference<vq::io::AlphaNumInputStream> reader(new vq::io::AlphaNumInputStream(source.get(), kUriPasswordAlphabet));
  int32_t got = 0;
  // A read may deliver less than asked; ending before count bytes is an error. With count 0 the
  // loop is skipped and decryptAndUnpad answers -1.
  while (got < count) {
    const int32_t n = reader->read(bytes.data() + got, count - got);
    if (n <= 0) throw vq::Exception();
    got += n;
  }
  const int32_t length = decryptAndUnpad(bytes.data(), count);
  if (length < 0) throw vq::Exception();
  return vq::String(bytes.data(), length, u"UTF-8");
}
