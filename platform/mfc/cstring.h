// CString: the framework's 8-bit text (UTF-8, the ANSI code page here), with the
// resource-string load and printf-style Format.
//
// A value type; thread-compatible. Format takes CString arguments as their text, so a
// CString may be passed where "%s" expects one, as in MFC.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "platform/mfc/afx_types.h"

class CString {
 public:
  CString() = default;
  CString(LPCTSTR text) : text_(text ? text : "") {}
  CString(std::string text) : text_(std::move(text)) {}

  // The string `id` of the resource module; FALSE (and empty) when it has none.
  BOOL LoadString(UINT id);

  template <class... Args>
  void Format(LPCTSTR format, const Args&... args) {
    FormatArgs(format, vararg(args)...);
  }

  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  LPCTSTR GetString() const { return text_.c_str(); }
  operator LPCTSTR() const { return text_.c_str(); }
  const std::string& str() const { return text_; }

  CString& operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }

 private:
  template <class T>
  static const T& vararg(const T& v) {
    return v;
  }
  static LPCTSTR vararg(const CString& v) { return v.GetString(); }
  void FormatArgs(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));

  std::string text_;
};
