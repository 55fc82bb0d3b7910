// The console program vlbackup64 from start to exit code, with the parts main hands in
// (the backup API's entries, the makers of the output writer and of the message set),
// so that tests run the whole program in their own process.
//
// Output: every message is one println of a print writer that flushes after each line;
// the usage is one print and a flush (it ends with four blanks and no line feed). Only
// the two start-up failures, before a writer and a message set exist, are printed with
// the C runtime's printf. Exit code 1 for an invalid command line, a failed command
// or an exception, else 0 (also for help, busy and on with errors).
//
// One run per call, on the calling thread; it blocks while the API talks to the engine.
#pragma once

#include "backup/cli/backup_api_entries.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/io/print_writer.h"
#include "classlib/reference.h"

inline constexpr char16_t kProgramVersion[] = u"3.20.006.000";

struct BackupProgramParts {
  BackupApiEntries api;
  // Each throws when it cannot make its object.
  vq::Reference<vq::io::PrintWriter> (*makeWriter)();
  vq::Reference<vq::i18n::StringBundle> (*makeMessages)();
};

// The standard output as the program writes it: a print writer with auto-flush over
// an output-stream writer (default encoding, 2048 bytes) over the C runtime's stdout,
// which it does not own. A write that fails throws vq::io::IoException.
vq::Reference<vq::io::PrintWriter> makeConsoleWriter();
// The message set "VlBackupMsg" for the default locale of messages.
vq::Reference<vq::i18n::StringBundle> makeBackupMessages();

// Starts the class library, makes the writer and the message set, runs the program
// and stops the class library again: the exit code.
int startBackupProgram(int argc, const char* const* argv, const BackupProgramParts& parts);

// The program once its writer and message set exist: parse, banner, validate, run,
// and the report of an exception that reaches it. The exit code.
int runBackupProgram(int argc, const char* const* argv, vq::io::PrintWriter* writer, vq::i18n::StringBundle* messages,
                     const BackupApiEntries& api);
