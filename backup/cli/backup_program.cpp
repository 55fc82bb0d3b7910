/*
 * Runs the console program from library start to exit code. startBackupProgram starts the class
 * library, has the writer and then the message set made, and passes both to runBackupProgram,
 * which parses, prints the banner, validates and hands a valid command to the worker. An exception
 * that gets out of these steps is reported through the same writer and gives exit code 1, while a
 * failing banner is passed over.
 */
#include "backup/cli/backup_program.h"

#include <cstdio>

#include "backup/cli/backup_args.h"
#include "backup/cli/backup_messages.h"
#include "backup/cli/backup_worker.h"
#include "classlib/exception.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/io/stdio_file_output_stream.h"
#include "classlib/vqcl_init.h"

namespace {

constexpr char kNoOutputStream[] = "Basic initialization failed; will not proceed (unable to create output stream.)";
constexpr char kNoMessageSet[] =
    "Basic initialization failed; will not proceed (unable to initialize resource bundle. try registering the "
    "resource bundle vlbackuprb.dll.)";
constexpr int32_t kOutputBufferSize = 2048;

// An empty line, the application's name and version, an empty line. The run goes on
// without it, whatever fails.
void printBanner(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages) {
  try {
    writer.println();
    vq::String name;
    name.format(messages.getString(vq::String(u"STR_APPNAME")), {kProgramVersion});
    writer.println(name);
    writer.println();
  } catch (...) {
  }
}

// The result code as upper-case hexadecimal without prefix ("%X").
vq::String hexCode(HRESULT result) {
  // Room for the eight digits of 32 bits and the terminator: 0x80070005 becomes "80070005", and 5
  // becomes "5", since nothing is padded.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<uint32_t>(result));
  return vq::String(digits, -1, u"ASCII");
}

// The line of an exception that reached the program. When the output itself is what
// failed, nothing more can be shown: the exit code tells.
void reportException(vq::io::PrintWriter& writer, const vq::i18n::StringBundle& messages, const BackupApiEntries& api,
                     const vq::Exception* exception) {
  try {
    if (exception) {
      // The two strings stay named because the message gets bare pointers into them.
      const vq::String code = hexCode(exception->getResult());
      const vq::String description = exception->getDescription();
      writer.println(
          messageWithLogDirectory(messages, api, u"STR_MAIN_EXCEPTION", code.getData(), description.getData()));
    } else {
      writer.println(messageWithLogDirectory(messages, api, u"STR_MAIN_UNKNOWN_EXCEPTION"));
    }
  } catch (...) {
  }
}

}  // namespace

vq::Reference<vq::io::PrintWriter> makeConsoleWriter() {
  vq::Reference<vq::io::StdioFileOutputStream> out(new vq::io::StdioFileOutputStream(stdout, false));
  vq::Reference<vq::io::OutputStreamWriter> encoder(
      new vq::io::OutputStreamWriter(out.get(), nullptr, kOutputBufferSize));
  return vq::Reference<vq::io::PrintWriter>(new vq::io::PrintWriter(encoder.get(), true));
}

vq::Reference<vq::i18n::StringBundle> makeBackupMessages() {
  return vq::i18n::StringBundle::getBundle(vq::String(u"VlBackupMsg"));
}

int startBackupProgram(int argc, const char* const* argv, const BackupProgramParts& parts) {
  VQCLLibInit();
  // Stays 1 when either maker throws, since the run that would replace it is then skipped.
  int exitCode = 1;
  {
    // The inner block ends before VQCLLibUninit, so both references let go of their objects while
    // the class library is still up.
    vq::Reference<vq::io::PrintWriter> writer;
    vq::Reference<vq::i18n::StringBundle> messages;
    try {
      writer = parts.makeWriter();
    } catch (...) {
      std::printf("%s\n", kNoOutputStream);
    }
    // Without a writer the message set is not asked for, so one start prints at most one of the
    // two failure lines.
    if (writer) {
      try {
        messages = parts.makeMessages();
      } catch (...) {
        std::printf("%s\n", kNoMessageSet);
      }
    }
    if (messages) exitCode = runBackupProgram(argc, argv, writer.get(), messages.get(), parts.api);
  }
  VQCLLibUninit();
  return exitCode;
}

int runBackupProgram(int argc, const char* const* argv, vq::io::PrintWriter* writer, vq::i18n::StringBundle* messages,
                     const BackupApiEntries& api) {
  try {
    CBackupArgs arguments;
    arguments.parse(argc, argv);
    printBanner(*writer, *messages);
    // Comes before the help check, so "-h -on" counts three elements and ends with the usage and
    // 1, not 0.
    if (!arguments.validate(*writer, *messages)) {
      arguments.printUsage(*writer, *messages);
      return 1;
    }
    if (arguments.help()) {
      arguments.printUsage(*writer, *messages);
      return 0;
    }
    CBackupWorker worker(writer, messages, api);
    worker.takeArguments(arguments);
    worker.run();
    return worker.failed() ? 1 : 0;
  } catch (const vq::Exception& exception) {
    reportException(*writer, *messages, api, &exception);
  } catch (...) {
    reportException(*writer, *messages, api, nullptr);
  }
  // Reached from both handlers, whether or not the report could be written.
  return 1;
}
