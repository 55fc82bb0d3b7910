// TextFile: a text file written line by line, as the framework's Text files.
//
//   TextFile f;
//   AssignFile(f, u"C:\\t\\VlAudit.xml");
//   Rewrite(f);                 // creates or truncates it
//   WriteLn(f, u"<line/>");     // the line in the ANSI code page, then CR LF
//   Flush(f);                   // what was written so far reaches the file
//   CloseFile(f);
//
// The name is a Windows path, opened through the Windows-API stand-in (so it maps as
// its paths do); other readers may read the file while it is open. WriteLn collects
// lines in a buffer, which Flush, CloseFile and a full buffer write out. Failures
// raise EInOutError with the Windows error code as ErrorCode, and 103 for a file that
// is not open. A TextFile that goes while still open is written out and closed,
// errors ignored. Not synchronised.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/rtl/types.h"
#include "platform/win32/win_types.h"

namespace vcl {

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

 private:
  friend void AssignFile(TextFile& file, std::u16string_view name);
  friend void Rewrite(TextFile& file);
  friend void WriteLn(TextFile& file, std::u16string_view text);
  friend void WriteLn(TextFile& file, std::string_view ansi_text);
  friend void Flush(TextFile& file);
  friend void CloseFile(TextFile& file);

  void CheckOpen() const;
  void WriteOut();

  String name_;
  HANDLE handle_ = nullptr;
  std::string buffer_;
};

// I/O error code of an operation on a file that is not open.
inline constexpr int32_t kFileNotOpen = 103;

void AssignFile(TextFile& file, std::u16string_view name);
void Rewrite(TextFile& file);
void WriteLn(TextFile& file, std::u16string_view text);
void WriteLn(TextFile& file, std::string_view ansi_text);
void Flush(TextFile& file);
void CloseFile(TextFile& file);

}  // namespace vcl
