// Fuzz entry for the console program's command line: the bytes, cut at each zero
// byte, are the argument vector (outside input: whatever a shell or a script hands
// over), parsed by CBackupArgs and by a parser whose options take arguments and
// defaults. Token 0 must always be the program, the elements must be numbered in
// order, and only the class library's exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/cli/backup_args.h"
#include "backup/cli/vq_cmd_line_parser.h"
#include "classlib/exception.h"
#include "classlib/vqcl_init.h"

namespace {

// At most this many arguments, so that one input stays quick.
constexpr size_t kMaxArguments = 64;

void checkElements(const CVQCmdLineParser& parser) {
  const int32_t count = parser.getElementCount();
  for (int32_t i = 0; i < count; ++i) {
    vq::Reference<CVQCmdLineElement> element = parser.getElement(i);
    if (element->getIndex() != i) std::abort();
    if (i == 0 && (element->getName().getLength() != 0 || element->getValues().size() != 1)) std::abort();
  }
  try {
    parser.getElement(count);
    std::abort();  // one past the end must be refused
  } catch (const vq::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = VQCLLibInit() == 0;
  if (!started) return 0;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= kMaxArguments; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  try {
    CBackupArgs arguments;
    arguments.parse(static_cast<int>(argv.size()), argv.data());
    checkElements(arguments);

    CVQCmdLineParser parser;
    parser.defineOption(vq::String(u"one"), 1, nullptr);
    parser.defineOption(vq::String(u"two"), 2, u"a, b,,c");
    parser.parse(static_cast<int>(argv.size()), argv.data());
    checkElements(parser);
    // The line again, as a line: token 0 stays the program.
    const vq::String line = parser.getCommandLine();
    parser.parseLine(line);
    checkElements(parser);
  } catch (const vq::Exception&) {
    // Text that cannot be decoded is refused by exception; that is the contract.
  }
  return 0;
}
