// CCommonFileList: one of the administrator's list files in the handler's data folder
// ("efl.txt", "ifl.txt"), in the default encoding and read up to its first empty
// line, each line an entry or several separated by ";". The content is every line
// followed by ";", cached until close; the file stays open without sharing until
// then, so that it cannot change under a command.
//
// Every operation takes the instance lock (re-entrant: they call each other). Errors
// are vq::ResultExceptions with a code and a text of "VlBackupCommonMsg" (empty when
// the text cannot be read); the resolved paths stay after an error and the next call
// tries again.
#pragma once

#include <cstdint>

#include "backup/eventhook/file_list.h"
#include "backup/eventhook/message_set.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/sync/mutex.h"
#include "core/vq_core.h"

class CCommonFileList : public vq::Object {
 public:
  ~CCommonFileList() override;

  // Whether the file is there (or already open). Raises the paths' errors and, for an
  // open that fails other than with file-not-found, its code.
  virtual bool exists();
  // The cached content, else the file read and cached; the empty text, not cached,
  // when there is no file.
  virtual vq::String getContent();

  // Closes the file and forgets the content: the next getContent reads it again.
  void close();
  // True when the content is not empty.
  bool hasContent();
  // The include list as a list text: each path entry (with a drive letter) expanded,
  // each pattern entry ("*" or "?") replaced by the plain files of its folder that it
  // matches; "" without content. The file list's path exceptions pass on.
  vq::String expand();

 protected:
  // `fileName` and `lockName` are literals.
  CCommonFileList(const char16_t* fileName, const char* lockName);

  // "DataPath" + "\" + the file name, and "InstallData".
  void resolvePaths();
  // The product's data folder (after resolvePaths).
  const vq::String& installData() const { return m_installData; }
  // The text that c_regex_matchw gave for a pattern it could not evaluate, as the
  // key's text with `name` as {0}, or the library's own text without the key.
  [[noreturn]] void raisePatternError(const char16_t* key, const vq::String& name, const char16_t* detail);

  vq::sync::Mutex m_lock;

 private:
  void openForReading();
  void closeStream();
  void collectDirectory(const vq::String& folder, CFileList* files);

  const char16_t* m_fileName;
  vq::String m_path;
  bool m_resolved = false;
  VQHANDLE m_handle = VQ_NO_HANDLE;
  vq::Reference<vq::io::FileInputStream> m_stream;
  vq::String m_content;
  bool m_cached = false;
  vq::String m_installData;
  bool m_installDataRead = false;
  MessageSet m_messages{u"VlBackupCommonMsg"};
};

// c_regex_matchw with the handler's conventions: true on a match; on an evaluation
// error `*failed` is set and `detail` (1024 units) holds the library's text.
bool matchPattern(const vq::String& context, const vq::String& pattern, const vq::String& text, char16_t* detail,
                  bool* failed);
