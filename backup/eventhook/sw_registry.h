// CSWRegistry: the backup components' reader of their installation settings in the
// machine registry.
//
// Holds no state: every operation reads the registry afresh, so a change is seen by
// the next call. Any thread may make and use an instance (usually one on the stack).
// Calls block while another process writes the registry. Operations raise the class
// library's exceptions as each one says.
//
// Only the 64-bit product exists: the engine is always the server engine, so the
// WorkGroup keys are never read.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "classlib/string.h"

// The machine keys it reads: the backup product's and the server engine's install key.
inline constexpr char16_t kInstallInfoKey[] = u"SOFTWARE\\Velqor Software\\Products\\Stashwell\\InstallInfo";
inline constexpr char16_t kServerInstallInfoKey[] =
    u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo";

class CSWRegistry : public vq::Object {
 public:
  CSWRegistry() = default;
  ~CSWRegistry() override;

  // "LogsPath" of the backup product's install key, read under root code 1 and, when
  // that read raises anything, under root code 4; the second read's exception
  // (vq::ResultException with the core's code, 0x80070002 for a missing value)
  // reaches the caller. The text is taken whole.
  virtual vq::String getLogsPath() const;
  // "DataPath" of the same key, where the handler keeps its list files; read and
  // raised as getLogsPath.
  virtual vq::String getDataPath() const;
  // True only for a "Logging" of exactly "YES" under the server engine's settings
  // key of the major version; read under root code 4 only, and a missing key or
  // value raises to the caller.
  virtual bool isArchivalLogging() const;
  // The server engine's "VersionLevel" (root code 1, then 4), cut before its first
  // "." unless `full` is non-zero; "11" ("11.12" in full) when no read succeeds.
  // `serverFlag` (optional) is always set to 1.
  virtual vq::String getVersionLevel(uint16_t* serverFlag, uint16_t full) const;
  // "InstallData" of the server engine's install key, read and raised as getLogsPath.
  virtual vq::String getInstallData() const;
};
