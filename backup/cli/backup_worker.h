// CBackupWorker: runs the one command of a valid command line through the backup API
// and prints its result as a text of "VlBackupMsg".
//
// Holds a reference to the program's writer and message set until it goes. A missing
// text costs only its own line (kMessagesUnavailable); a failed write, and whatever an
// API entry throws, pass to the caller. One thread; run blocks until the API has
// answered (two engine requests per call).
#pragma once

#include "backup/cli/backup_api_entries.h"
#include "backup/cli/backup_args.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/io/print_writer.h"
#include "classlib/reference.h"

class CBackupWorker {
 public:
  CBackupWorker(vq::io::PrintWriter* writer, vq::i18n::StringBundle* messages, const BackupApiEntries& api);
  virtual ~CBackupWorker();
  CBackupWorker(const CBackupWorker&) = delete;
  CBackupWorker& operator=(const CBackupWorker&) = delete;

  // Copies "on" and "off"; neither means the status request.
  void takeArguments(const CBackupArgs& arguments);
  // Turns backup mode on or off, or asks its state, and prints the result. Turning
  // off while the state is on with errors first prints that state's line.
  void run();
  // Set by run for results 3, 5, 6 and any value outside 0 to 6.
  bool failed() const { return m_failed; }

 private:
  void printResult(int32_t result);

  vq::Reference<vq::io::PrintWriter> m_writer;
  vq::Reference<vq::i18n::StringBundle> m_messages;
  BackupApiEntries m_api;
  bool m_turnOn = false;
  bool m_turnOff = false;
  bool m_failed = false;
};
