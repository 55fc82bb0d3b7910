// CLocaleManager: finds a program's resource module for the user's language, loads it
// and keeps it loaded while the object lives.
//
// The folder of the resource modules is the text value `valueName` of `registryKey`,
// read under the current user (root code 2), else under the local machine (root code
// 4), in Windows form. The language is 1041 (Japanese) when the locale of messages
// (VQGetDefaultLocale) begins with "ja", else the default the program gives. The module
// is "<folder>\<language>\<program>res.dll", <program> being the file name of the
// instance's module without its extension; when the language's folder has none, the
// default language's is tried. The flag of the constructor is kept and has no effect.
//
// The object owns the module it loaded (freed by the destructor). Not thread-safe: one
// thread makes, asks and deletes it. The constructor reads the registry and loads a
// library, so it may block on both.
#pragma once

#include "platform/win32/win_types.h"

#define LANGMGR_API __attribute__((visibility("default")))

using LANGID = WORD;

class LANGMGR_API CLocaleManager {
 public:
  CLocaleManager(LPCSTR registryKey, LPCSTR valueName, BOOL flag, HINSTANCE instance, LANGID defaultLanguage);
  ~CLocaleManager();
  CLocaleManager(const CLocaleManager&) = delete;
  CLocaleManager& operator=(const CLocaleManager&) = delete;

  // With a null name, the resource module found (null when none was). Any other name
  // answers null: the object holds no other module.
  HINSTANCE GetModuleHandleA(LPCSTR name) const;

 private:
  HINSTANCE m_module = nullptr;
  BOOL m_flag;  // kept as given; nothing in the system reads it
};
