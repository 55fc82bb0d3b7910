// vcdectl: the engine stand-in's control tool for operators and tests. Starts and
// stops the engine on the root of KORDB_ROOT (socket VCDE_SOCKET), sends raw record
// requests through the client interface, makes, fills, changes and reads record
// files, holds a file open, starts and ends continuous operation of files, forwards
// fault settings, continuous-operation settings and the version records, switches and
// prints the request trace, lists the files in continuous operation, and installs the
// client library.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vcde/ctl/cache_dump_command.h"
#include "platform/vcde/ctl/continuous_operation_commands.h"
#include "platform/vcde/ctl/engine_control.h"
#include "platform/vcde/ctl/engine_start.h"
#include "platform/vcde/ctl/install_command.h"
#include "platform/vcde/ctl/record_commands.h"
#include "platform/win32/path_map.h"

namespace {

constexpr int kOk = 0;
// Also the exit status when the engine was reached but answered a control request with a non-zero
// status, so a script can test the exit status without parsing the output.
constexpr int kFailed = 1;
// Kept apart from kFailed so that a caller can tell a mistyped command line from a request that
// was made and did not succeed.
constexpr int kUsage = 2;

// Written by hand and not derived from the dispatch in run: a command added, renamed or given a
// new option there has to be changed here as well. The adjacent literals join into one string, so
// each line carries its own newline.
constexpr char kUsageText[] =
    "usage: vcdectl <command> ...\n"
    "Commands reach the engine of the root KORDB_ROOT on its socket VCDE_SOCKET (default\n"
    "KORDB_ROOT/vcde/engine.sock). Statuses print as status=N with their meaning.\n"
    "  start            start the engine in the background (its output goes to engine.log\n"
    "                   beside the socket). Prints \"started pid=N\" once it answers, or\n"
    "                   \"already serving pid=N\" when an engine serves the root already;\n"
    "                   what the engine reported while starting (a hook module or a\n"
    "                   registry store it refused, and why) goes to standard error.\n"
    "                   Exits 1 with the engine's reason when it could not start.\n"
    "  shutdown         stop the engine; prints \"stopped pid=N\" once its process has\n"
    "                   ended, exits 1 when it has not ended in time\n"
    "  raw <op> <key> [--text T|--hex H] [--datalen N] [--bufsize N] [--keytext K] [--id HEX32]\n"
    "                   one record request; prints status=N datalen=N data=HEX\n"
    "  create <path> --reclen N --keylen K | create <path> --spec HEX\n"
    "                   --spec sends HEX as the create form (the data of op 14, key 255)\n"
    "  insert <path> <n> [--seed S] | update <path> <n> [--seed S]\n"
    "  read <path> [--show N]\n"
    "                   prints records=N sha256=HEX, then the first N records as\n"
    "                   key=TEXT data=HEX\n"
    "  hold <path>      keep the file open until standard input closes\n"
    "  dump <path> [--records N]\n"
    "                   the file as the engine sees it: its stat form, figures, keys,\n"
    "                   whether an owner name is set (never the name), the security\n"
    "                   record and the first N records in slot order, in hex\n"
    "  cache-dump <path> [--page N | --all]\n"
    "                   the file's pages as the client cache is served them, with the\n"
    "                   format lint's reading of each; the page (or every page) in hex\n"
    "  co-start FILE... | co-end FILE...\n"
    "                   start or end continuous operation of the files; prints the status\n"
    "                   and each file that failed with its own status\n"
    "  co-list          the files in continuous operation, with their delta files\n"
    "  fault start|end <pattern> <status> [times] | fault co-request-status <status> [times]\n"
    "  fault op <op> [--key K] [--path GLOB] <status> [times]\n"
    "                   record requests of that base operation (and key number, and a file\n"
    "                   matching the pattern) answer the status before any work, for that\n"
    "                   many requests or until cleared; prints what was set\n"
    "  fault clear | zmi-fault <Entry> <status> [times] | zmi-fault clear\n"
    "  zmi-server add <name> [--user U --password P] [--engine-type N] [--platform N]\n"
    "  zmi-server remove <name>\n"
    "                   a server that the management interface simulates, with its own\n"
    "                   database names and data sources (kept until the engine stops)\n"
    "  set rollin-delay-ms N | set co-support on|off\n"
    "  set engine-type N | set platform-code N\n"
    "                   what the management interface reports for this computer's engine\n"
    "  set lock-wait-ms N\n"
    "                   how long a record-lock conflict waits before it answers 84\n"
    "                   (default 0: at once)\n"
    "  set version v.r.L v.r.L v.r.L\n"
    "                   the three records the version request (op 26) answers; 0 or 0.0.0\n"
    "                   is a zero record; prints the records as set\n"
    "  set reject-max N\n"
    "                   the records an extended read (ops 36-39) may reject when its\n"
    "                   descriptor gives 0 (1-65535, default 4095)\n"
    "  trace on|off|dump\n"
    "                   on starts a new trace of the record requests (the last 10,000:\n"
    "                   lengths, session, file, status, never data or key bytes), off stops\n"
    "                   it, dump prints its lines\n"
    "  cache-sessions   one line per cache session: handle, pid, server name, files opened,\n"
    "                   server clients, poll-queue length, notify connection yes/no\n"
    "  cache-log on|off|dump\n"
    "                   one line per block a cache session transacts (class, sub-code, file,\n"
    "                   page, flags, status), never data, key or owner bytes\n"
    "  cache-fault sub <n> <status> [times]\n"
    "                   server requests of sub-code n answer the status before any work\n"
    "                   (0 times clears it)\n"
    "  cache-push <path> <page> <kind>\n"
    "                   hands the entry to every cache session that opened the file\n"
    "  set cache-version A B | set nl-version-length N | set page-compress on|off\n"
    "                   what sub-code 8 answers (default 1 1), the length of the engine\n"
    "                   version reply (0-8, default 8), compressed page replies (default off)\n"
    "  install <InstallDir>\n"
    "  -h | --help      this text\n"
    "Exit status: 0 success, 1 the engine or the command failed, 2 a usage error.\n";

// The caller picks the stream: requested help goes to standard output with exit status 0, and help
// after a mistake goes to standard error with exit status 2. That keeps usage text out of output
// that a script captures.
void printUsage(FILE* to) { std::fputs(kUsageText, to); }

// Asks the system for the running program's path, since argv[0] may hold just a bare command name.
// readlink adds no terminating null, so the string is built from the returned length. If the link
// cannot be read, the answer is ".", the current folder.
std::string programFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? vqwin::host_parent(std::string(buffer.data(), size_t(n))) : std::string(".");
}

int start() {
  // The engine is the vcde that lies beside this program, not one found through PATH, so the two
  // come from the same folder.
  vcde::ctl::EngineStart start = vcde::ctl::startEngine(programFolder() + "/vcde");
  // Printed before the outcome is looked at, because a started engine can have something to report
  // too. The lines go to standard error, which leaves just the "started" or "already serving" line
  // on standard output. An engine that was serving already brings no lines, as startEngine fills
  // the report only for a child of its own.
  for (const std::string& line : start.report) std::fprintf(stderr, "%s\n", line.c_str());
  switch (start.outcome) {
    case vcde::ctl::EngineStart::Outcome::kStarted:
      std::printf("started pid=%d\n", int(start.pid));
      return kOk;
    case vcde::ctl::EngineStart::Outcome::kAlreadyServing:
      std::printf("already serving pid=%d\n", int(start.pid));
      return kOk;
    // Leaves the switch for the shared failure path below, where the message explains what the
    // report lines above it led to.
    case vcde::ctl::EngineStart::Outcome::kFailed:
      break;
  }
  std::fprintf(stderr, "vcdectl: %s\n", start.message.c_str());
  return kFailed;
}

int shutdown() {
  std::string message;
  pid_t pid = 0;
  // The pid and the message are out parameters for opposite cases: the message is printed on
  // failure, the pid on success.
  if (!vcde::ctl::shutdownEngine(&pid, &message)) {
    std::fprintf(stderr, "vcdectl: %s\n", message.c_str());
    return kFailed;
  }
  std::printf("stopped pid=%d\n", int(pid));
  return kOk;
}

// A listing (co-list, trace dump) prints the engine's lines as they come when it
// succeeds. Control statuses are the control surface's own (1 refused), not record
// statuses.
int control(const std::vector<std::string>& arguments, bool listing = false) {
  uint16_t status = 0;
  std::string text;
  // False here means that no status was received at all. A request that the engine refuses still
  // comes back as true with a non-zero status, and is printed below.
  if (!vcde::ctl::sendControl(arguments, &status, &text)) {
    std::fputs("vcdectl: no engine answers\n", stderr);
    return kFailed;
  }
  // A refused listing takes the ordinary path, so its status is shown and the exit status is 1. On
  // success the text is written as it is, with no status line before it and no newline added.
  if (listing && status == 0) {
    std::fputs(text.c_str(), stdout);
    return kOk;
  }
  // The space appears only when there is text to follow: status 0 with no text prints "status=0",
  // and status 1 with the text "no such file" prints "status=1 no such file".
  std::printf("status=%u%s%s\n", unsigned(status), text.empty() ? "" : " ", text.c_str());
  return status == 0 ? kOk : kFailed;
}

int install(const std::vector<std::string>& a) {
  // Exactly one argument is taken. A folder with a space in its name must be quoted in the shell,
  // or it arrives as two arguments and ends here.
  if (a.size() != 1) {
    printUsage(stderr);
    return kUsage;
  }
  std::string installed, message;
  if (!vcde::ctl::installClientLibrary(a[0], &installed, &message)) {
    std::fprintf(stderr, "vcdectl: %s\n", message.c_str());
    return kFailed;
  }
  std::printf("installed %s\n", installed.c_str());
  return kOk;
}

int run(const std::vector<std::string>& all) {
  if (all.empty()) {
    printUsage(stderr);
    return kUsage;
  }
  // `all` still holds the command word and `rest` does not. The functions for single commands get
  // `rest`; control gets `all`, since the engine needs the word to know which request it is.
  const std::string& command = all[0];
  std::vector<std::string> rest(all.begin() + 1, all.end());
  if ((command == "-h" || command == "--help") && rest.empty()) {
    printUsage(stdout);
    return kOk;
  }
  // Commands without arguments match only when `rest` is empty. With extra words they fall through
  // every test to the end of the function, so "shutdown now" prints the usage and does not stop
  // the engine.
  if (command == "start" && rest.empty()) return start();
  if (command == "shutdown" && rest.empty()) return shutdown();
  if (command == "raw") return vcde::ctl::rawCommand(rest);
  if (command == "create") return vcde::ctl::createCommand(rest);
  if (command == "insert") return vcde::ctl::insertCommand(rest);
  if (command == "update") return vcde::ctl::updateCommand(rest);
  if (command == "read") return vcde::ctl::readCommand(rest);
  if (command == "hold") return vcde::ctl::holdCommand(rest);
  if (command == "dump") return vcde::ctl::dumpCommand(rest);
  if (command == "cache-dump") return vcde::ctl::cacheDumpCommand(rest);
  if (command == "co-start") return vcde::ctl::coStartCommand(rest);
  if (command == "co-end") return vcde::ctl::coEndCommand(rest);
  // The arguments are not examined here. The engine judges them, so a bad value comes back as a
  // control status with exit status 1, not as a usage error with 2.
  if (command == "fault" || command == "zmi-fault" || command == "zmi-server" || command == "set") return control(all);
  if (command == "co-list" && rest.empty()) return control(all, true);
  if (command == "cache-sessions" && rest.empty()) return control(all, true);
  // Only the exact form "cache-log dump" is a listing. "cache-log on" prints a status line, and so
  // does "cache-log dump x", which is passed on for the engine to answer. The trace command below
  // follows the same rule.
  if (command == "cache-log") return control(all, rest.size() == 1 && rest[0] == "dump");
  if (command == "cache-fault" || command == "cache-push") return control(all);
  if (command == "trace") return control(all, rest.size() == 1 && rest[0] == "dump");
  if (command == "install") return install(rest);
  // A known command given arguments it does not take is a usage error, not an unknown one.
  bool takesNoArguments = command == "start" || command == "shutdown" || command == "co-list" ||
                          command == "cache-sessions" || command == "-h" || command == "--help";
  // "strat" is reported as unknown before the usage text, while "start now" gets the usage text
  // alone. Both end with exit status 2. A new command that takes no arguments has to be added to
  // the condition above, or its misuse is reported as an unknown command.
  if (!takesNoArguments) std::fprintf(stderr, "unknown command: %s\n", command.c_str());
  printUsage(stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The last stop for exceptions. The file system calls in installClientLibrary that are given no
  // error code throw when they fail, and so does a failed allocation; without the handlers such a
  // failure would end the process through std::terminate instead of with a message and exit status
  // 1.
  try {
    // Starts at argv + 1 to leave out the program name, so all[0] in run is the command.
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vcdectl: %s\n", e.what());
  } catch (...) {
    std::fputs("vcdectl: unexpected failure\n", stderr);
  }
  // Reached only from the two handlers, as the try block returns run's result directly.
  return kFailed;
}
