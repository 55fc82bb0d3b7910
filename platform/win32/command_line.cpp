#include "platform/win32/command_line.h"

namespace vqwin {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  if (line.empty()) return args;
  size_t i = 0;
  // The program name: a quoted part runs to the next quote, backslashes are plain.
  std::u16string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program += c;
    }
  }
  args.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    quoted = false;
    while (i < line.size()) {
      char16_t c = line[i];
      if (c == u'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2 == 1) {
            arg += u'"';
            ++i;
          }
          // An even count leaves the quote to be read as a delimiter below.
        } else {
          arg.append(n, u'\\');
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes: one literal quote, still quoted
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string quote_argument(std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay plain.
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes precede the closing quote, so they are doubled too.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::optional<std::u16string> join_command_line(const std::vector<std::u16string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::u16string& program = arguments.front();
  if (program.find(u'"') != std::u16string::npos) return std::nullopt;
  std::u16string line;
  if (program.empty() || program.find_first_of(u" \t") != std::u16string::npos) {
    line = u"\"" + program + u"\"";
  } else {
    line = program;
  }
  for (size_t i = 1; i < arguments.size(); ++i) {
    line += u' ';
    line += quote_argument(arguments[i]);
  }
  return line;
}

}  // namespace vqwin
