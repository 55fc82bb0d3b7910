// Windows command-line quoting: splitting a command line into its argument vector and
// joining an argument vector into a command line that splits back into it.
//
// The rules are those of CommandLineToArgvW and the C runtime's start-up since 2008:
// the first argument (the program) ends at the first blank unless quoted and knows no
// escapes; the others treat 2n backslashes before a quote as n backslashes and a
// delimiter, 2n+1 as n backslashes and a literal quote, and "" inside quotes as one
// literal quote. Pure functions; thread-safe; nothing blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqwin {

// The argument vector of `command_line`; empty for an empty command line.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// `argument` quoted (when needed) so that it splits back into itself as an argument
// after the first.
std::u16string quote_argument(std::u16string_view argument);

// The command line of `arguments`, first the program, then each argument quoted.
// Nullopt when there is no argument or the program holds a quote: the first argument
// cannot carry one.
std::optional<std::u16string> join_command_line(const std::vector<std::u16string>& arguments);

}  // namespace vqwin
