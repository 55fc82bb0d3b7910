// Small helpers of the I/O layer over UTF-16 path names: conversion from and to UTF-8,
// the drive-letter and UNC forms, comparison and upper case. Pure functions.
#pragma once

#include <string>

namespace clcache::io {

// False for a name that is not well-formed UTF-8.
bool widen(const char* utf8, std::u16string* wide);
// The UTF-8 form of `wide`, cut before the first character whose bytes would pass
// `maxBytes`; empty for a text that does not convert.
std::string narrowName(const std::u16string& wide, size_t maxBytes);

inline bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// "X:" followed by anything.
inline bool isDriveForm(const std::u16string& path) { return path.size() >= 2 && isLetter(path[0]) && path[1] == u':'; }
// "\\server..." with a server name.
inline bool isUncForm(const std::u16string& path) {
  return path.size() > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
}
// The server of a UNC name.
std::u16string uncServer(const std::u16string& path);

bool sameNoCase(const std::u16string& a, const std::u16string& b);
// True when `text` begins with `prefix`, compared without case.
bool startsNoCase(const std::u16string& text, const std::u16string& prefix);
void upperCase(std::u16string& text);

}  // namespace clcache::io
