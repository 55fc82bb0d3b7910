/*
 * Gathers text lines in memory and hands them to the Win32 file calls in blocks. AssignFile only
 * stores a name; Rewrite opens it, WriteLn appends to the buffer, and CloseFile or the destructor
 * writes the rest and releases the handle. A null handle marks a closed file, which CheckOpen
 * tests before a write, flush or close.
 */
#include "platform/vcl/classes/text_file.h"

#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"

namespace vcl {
namespace {

// Lines gather up to this many bytes before they are written.
constexpr size_t kBufferSize = 4096;

[[noreturn]] void InOutError(int32_t code) {
  EInOutError error = code == kFileNotOpen ? EInOutError(SFileNotOpen) : EInOutError(SInOutError, {code});
  error.SetErrorCode(code);
  throw error;
}

[[noreturn]] void LastInOutError() { InOutError(static_cast<int32_t>(GetLastError())); }

}  // namespace

TextFile::~TextFile() {
  if (handle_ == nullptr) return;
  try {
    WriteOut();
  } catch (const EInOutError&) {
    // Nothing can report it from here.
  }
  CloseHandle(handle_);
}

void TextFile::CheckOpen() const {
  if (handle_ == nullptr) InOutError(kFileNotOpen);
}

void TextFile::WriteOut() {
  if (buffer_.empty()) return;
  DWORD written = 0;
  const BOOL ok = WriteFile(handle_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written, nullptr);
  // Drops just the bytes the system took, ahead of the error check, so a retry after a failed
  // write does not repeat them.
  buffer_.erase(0, written);
  if (!ok) LastInOutError();
}

void AssignFile(TextFile& file, std::u16string_view name) { file.name_ = String(name); }

void Rewrite(TextFile& file) {
  if (file.handle_ != nullptr) CloseFile(file);
  const String name = file.name_;  // NUL-ended for the call
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) LastInOutError();
  file.handle_ = handle;
}

void WriteLn(TextFile& file, std::string_view ansi_text) {
  file.CheckOpen();
  file.buffer_.append(ansi_text);
  file.buffer_.append("\r\n");
  // A block may pass the limit: 4090 bytes held plus a 10-byte line and CR LF go out as 4102.
  if (file.buffer_.size() >= kBufferSize) file.WriteOut();
}

void WriteLn(TextFile& file, std::u16string_view text) { WriteLn(file, std::string_view(ToAnsi(text))); }

void Flush(TextFile& file) {
  file.CheckOpen();
  file.WriteOut();
}

void CloseFile(TextFile& file) {
  file.CheckOpen();
  try {
    file.WriteOut();
  } catch (...) {
    // Unwritten lines must not turn up in the file a later Rewrite opens.
    file.buffer_.clear();
    CloseHandle(file.handle_);
    file.handle_ = nullptr;
    throw;
  }
  CloseHandle(file.handle_);
  file.handle_ = nullptr;
}

}  // namespace vcl
