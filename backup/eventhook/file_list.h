// CFileList: a set of data files as one text of quoted, comma-separated absolute
// paths, "C:\DATA\A.DAT","C:\DATA\B.DAT", which is also the data buffer of the
// engine's continuous-operation requests; in a list the engine returns, an entry may
// be followed by its decimal status. The text is the master copy; its two byte forms
// (the default encoding for walking, UTF-8 with `status room` zero bytes per entry for
// the engine) are built on demand, once per change.
//
// CFileList::CBytesIter walks the entries of a byte form and reads each one's status.
//
// No lock: one thread uses a list at a time. Errors are the class library's
// exceptions, as each operation says.
#pragma once

#include <cstdint>

#include "backup/eventhook/message_set.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/util/rw_byte_buffer.h"

class CFileList : public vq::Object {
 public:
  // The entries of `length` bytes of a list (not owned: the bytes must outlive the
  // iterator). Quote pairs with fewer than two bytes between them are skipped.
  class CBytesIter : public vq::Object {
   public:
    CBytesIter(const uint8_t* bytes, int32_t length) : m_bytes(bytes), m_length(length) {}
    ~CBytesIter() override;

    // Steps to the next entry; false when there is none.
    virtual bool next();
    // The first byte after the opening quote (null before the first step) and the
    // bytes up to the closing quote (0 before the first step).
    virtual const char* getName() const;
    virtual int32_t getNameLength() const;
    // The digits after the entry's closing quote, at most five of them, saturated at
    // 65535 so that a long run cannot overflow; 0 when none.
    virtual uint16_t getStatus() const { return m_status; }

   private:
    const uint8_t* m_bytes;
    int32_t m_length;
    int32_t m_open = -1;
    int32_t m_close = -1;
    uint16_t m_status = 0;
  };

  CFileList();
  ~CFileList() override;

  // The default-encoding bytes and their length (built if needed).
  virtual const uint8_t* getData();
  virtual int32_t getDataLength();
  // The UTF-8 bytes and their length including the status room (built if needed).
  virtual const uint8_t* getUtf8Data();
  virtual int32_t getUtf8Length();
  // Zero bytes reserved per entry at the end of the UTF-8 form.
  virtual void setStatusRoom(int32_t room);
  // True when the text has fewer than 2 characters.
  virtual bool isEmpty() const;
  // Appends comma-separated names in the default encoding (`length` bytes, -1: up to
  // the first zero), after a comma when the list is not empty. Text that does not
  // begin with a quote is quoted around and on both sides of each comma; text that
  // does (a returned list) is appended unchanged. Blanks stay. The decoder's
  // exceptions pass on.
  virtual void addList(const char* text, int32_t length = -1);
  // Appends one path given in the default encoding, its quotes removed, as its
  // expanded form (vq::util::FilePath::getAbsolute) between quotes. A path without a
  // drive letter (relative, rooted or UNC) is dropped silently. The path parser's
  // vq::InvalidPathException and the expansion's vq::ResultException (0x80004009 for
  // an expansion beyond 261 characters) pass on with the list unchanged.
  virtual void addFile(const char* path);
  // Keeps, upper-cased, the entries that `other` does not hold (compared upper-cased).
  virtual void removeAll(CFileList* other);
  // Keeps the first of entries that are equal upper-cased, upper-cased, in order.
  virtual void removeDuplicates();
  // Shares `other`'s text.
  virtual void assign(const CFileList* other);
  // A new iterator over the default-encoding bytes; the list must outlive it and
  // stay unchanged meanwhile.
  virtual vq::Reference<CBytesIter> createIterator();
  // Rebuilds both byte forms when the text or the status room changed.
  virtual void build();
  // The text encoded into `buffer` in `encoding` (null: the default encoding); the
  // bytes produced in `*length`. vq::text::charset::UnknownEncodingException for a
  // name without a converter.
  virtual void encode(vq::util::RWByteBuffer* buffer, int32_t* length, const char16_t* encoding) const;

  // The list for the log: each entry on a line of its own (CR LF before it, a comma
  // between), quoted, with " (Status n)" after one whose status is not 0 (" (n)" when
  // the label cannot be read).
  vq::String toDisplayString();
  // The list text.
  const vq::String& getText() const { return m_text; }

 private:
  void addFile(const vq::String& path);
  // Appends an already quoted entry or list, after a comma when not empty.
  void appendEntry(const vq::String& entry);
  void changed() { m_built = false; }

  vq::String m_text;
  vq::Reference<vq::util::RWByteBuffer> m_data;
  int32_t m_dataLength = 0;
  vq::Reference<vq::util::RWByteBuffer> m_utf8;
  int32_t m_utf8Length = 0;
  int32_t m_statusRoom = 0;
  bool m_built = false;
  MessageSet m_messages{u"VlBackupCommonMsg"};
};
