/*
 * Turns an argument vector or a ready line into numbered elements. parse only builds the quoted
 * line; parseLine pulls its tokens one by one, looks up each option's definition and picks the
 * option's values from its "=" part, its defaults or the words that follow. Definitions and option
 * positions each live in an exact and a case-blind map, so setIgnoreCase can switch look-ups
 * without a new parse. An option must be defined before the parse that is to give it arguments or
 * defaults.
 */
#include "backup/cli/vq_cmd_line_parser.h"

#include <string>

#include "backup/cli/cmd_line_tokenizer.h"
#include "classlib/exception.h"
#include "core/vq_string.h"

namespace {

constexpr char16_t kBlank[] = u" ";

bool isOptionPrefix(char16_t character) { return character == u'-' || character == u'/'; }

// getCharAt(0) of an empty token is its terminator.
bool isOptionText(const vq::String& token) { return isOptionPrefix(token.getCharAt(0)); }

// The token up to its first "=", less every leading "-" and "/".
vq::String optionName(const vq::String& token, int32_t equals) {
  // For "-name=a,b" `equals` is 5, so the result is characters 1 to 4, "name"; "-" alone gives an
  // empty name.
  const int32_t end = equals < 0 ? token.getLength() : equals;
  int32_t start = 0;
  while (start < end && isOptionPrefix(token.getCharAt(start))) ++start;
  return token.substring(start, end);
}

}  // namespace

CVQCmdLineParser::CVQCmdLineParser() = default;

CVQCmdLineParser::~CVQCmdLineParser() = default;

void CVQCmdLineParser::defineOption(const vq::String& name, int32_t argumentCount, const char16_t* defaultText) {
  vq::Reference<COptionDefinition> definition(new COptionDefinition(name, argumentCount, defaultText != nullptr));
  if (defaultText) {
    // The splitter needs a mutable buffer, so it works on a copy of the caller's constant text.
    std::u16string pieces(defaultText);
    char16_t* cursor = pieces.data();
    while (const char16_t* piece = VQStrTokW(&cursor, u", ")) definition->addValue(vq::String(piece));
  }
  // Names differing only in case stay apart here but share one entry in the case-blind map, where
  // the latest definition wins.
  m_definitions.insert_or_assign(name, definition);
  m_definitionsIgnoreCase.insert_or_assign(name, definition);
}

void CVQCmdLineParser::setIgnoreCase(bool ignoreCase) { m_ignoreCase = ignoreCase; }

void CVQCmdLineParser::parse(int argc, const char* const* argv) {
  vq::String line;
  for (int i = 0; i < argc; ++i) {
    const vq::String argument(argv[i], -1, nullptr);
    const bool quoted = argument.indexOf(u' ') >= 0;
    if (quoted) line.append(u"\"");
    line.append(argument);
    if (quoted) line.append(u"\"");
    line.append(kBlank);
  }
  parseLine(line);
}

void CVQCmdLineParser::parseLine(const vq::String& line) {
  m_commandLine = line;
  m_optionIndex.clear();
  m_optionIndexIgnoreCase.clear();
  m_elements.clear();

  CmdLineTokenizer tokens(line, kBlank);
  vq::String token;
  // `index` advances once per element, not per token: words taken as values inside the loop leave
  // it alone, so it matches the element's place in m_elements.
  for (int32_t index = 0; tokens.next(&token); ++index) {
    if (index == 0 || !isOptionText(token)) {
      vq::Reference<CVQCmdLineElement> positional(new CVQCmdLineElement(vq::String(), index));
      positional->addValue(token);
      m_elements.push_back(positional);
      continue;
    }
    const int32_t equals = token.indexOf(u'=');
    const vq::String name = optionName(token, equals);
    vq::Reference<CVQCmdLineElement> option(new CVQCmdLineElement(name, index));
    const vq::Reference<COptionDefinition> definition = findDefinition(name);
    vq::String value;
    if (equals >= 0) {
      // The definition plays no part here: "-dflt=" ends up with no values rather than its
      // defaults.
      CmdLineTokenizer values(token.substring(equals + 1), u",");
      while (values.next(&value)) option->addValue(value);
    } else {
      // Looks one token ahead and puts it back, so the choice below consumes nothing.
      const bool more = tokens.next(&value);
      if (more) tokens.putBack(value);
      if (definition && (!more || isOptionText(value))) {
        for (const vq::String& fallback : definition->getValues()) option->addValue(fallback);
      } else {
        const int32_t count = definition ? definition->getArgumentCount() : 0;
        // The count is tested before next, so no token is pulled and lost once the option has all
        // its arguments.
        for (int32_t taken = 0; taken < count && tokens.next(&value); ++taken) {
          if (isOptionText(value)) {
            tokens.putBack(value);
            break;
          }
          option->addValue(value);
        }
      }
    }
    m_elements.push_back(option);
    // A repeated option keeps its last position.
    m_optionIndex.insert_or_assign(name, index);
    m_optionIndexIgnoreCase.insert_or_assign(name, index);
  }
}

bool CVQCmdLineParser::isSet(const vq::String& name) const {
  return m_ignoreCase ? m_optionIndexIgnoreCase.contains(name) : m_optionIndex.contains(name);
}

vq::Reference<COptionDefinition> CVQCmdLineParser::findDefinition(const vq::String& name) const {
  if (m_ignoreCase) {
    auto found = m_definitionsIgnoreCase.find(name);
    return found == m_definitionsIgnoreCase.end() ? nullptr : found->second;
  }
  auto found = m_definitions.find(name);
  return found == m_definitions.end() ? nullptr : found->second;
}

int32_t CVQCmdLineParser::getElementCount() const { return static_cast<int32_t>(m_elements.size()); }

vq::Reference<CVQCmdLineElement> CVQCmdLineParser::getElement(int32_t index) const {
  // Checked while still signed; the cast below would turn -1 into a huge index.
  if (index < 0 || index >= getElementCount()) throw vq::Exception(vq::String(u"Invalid vector index"));
  return m_elements[static_cast<size_t>(index)];
}
