// CVQCmdLineParser: argument vectors and the elements they parse into, look-ups with
// and without case, and the parser's state across parses.
#include "backup/cli/vq_cmd_line_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"

namespace {

// Registered during static initialisation, so that GoogleTest, which takes ownership, sets the
// environment up before the first test and tears it down after the last.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::messageOf;
using vq::testing::text;

// A plain copy of one parsed element, so that a whole result can be written as a brace list and
// compared with a single ==.
struct Element {
  int32_t index;
  std::u16string name;
  std::vector<std::u16string> values;

  bool operator==(const Element&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and calls it for failure messages. Each
// UTF-16 unit is cut to one char there, so only ASCII text prints as it is; the comparison itself
// uses the full text.
void PrintTo(const Element& element, std::ostream* out) {
  *out << element.index << " \"" << std::string(element.name.begin(), element.name.end()) << "\" [";
  for (const std::u16string& value : element.values) *out << " \"" << std::string(value.begin(), value.end()) << '"';
  *out << " ]";
}

// Takes the index from the element rather than from the loop, so wrong numbering shows up as a
// mismatch in the comparison.
std::vector<Element> elementsOf(const CVQCmdLineParser& parser) {
  std::vector<Element> elements;
  for (int32_t i = 0; i < parser.getElementCount(); ++i) {
    vq::Reference<CVQCmdLineElement> element = parser.getElement(i);
    Element e{element->getIndex(), text(element->getName()), {}};
    for (const vq::String& value : element->getValues()) e.values.push_back(text(value));
    elements.push_back(e);
  }
  return elements;
}

// The options the table's parser knows: none of the console program's own, so the
// table shows the parser alone.
void defineTableOptions(CVQCmdLineParser& parser) {
  parser.defineOption(vq::String(u"on"), 0, nullptr);
  parser.defineOption(vq::String(u"one"), 1, nullptr);
  parser.defineOption(vq::String(u"two"), 2, nullptr);
  // Three defaults against an argument count of 1: the count limits the words taken from the line,
  // not the defaults, so a bare "-dflt" yields a, b and c.
  parser.defineOption(vq::String(u"dflt"), 1, u"a, b,,c");
  // With a count of 0, values can reach this option only through an "=" part.
  parser.defineOption(vq::String(u"name"), 0, nullptr);
}

// `argv` includes the program as its first entry, as main receives it, so the expected elements
// start with index 0 for the program.
struct Case {
  const char* title;
  std::vector<const char*> argv;
  std::vector<Element> expected;
};

// Each row states the full element list, so a surplus or misnumbered element fails too. For
// example, "prog", "-two", "a", "b", "c" becomes the line "prog -two a b c "; two has a count of 2
// and takes a and b, and c is left as a positional element. Its index is 2, not 4, because the
// taken words are not elements of their own.
TEST(CmdLineParserTest, ArgumentsParseIntoTheirElements) {
  const Case cases[] = {
      {"an option", {"prog", "-on"}, {{0, u"", {u"prog"}}, {1, u"on", {}}}},
      {"the slash prefix", {"prog", "/on"}, {{0, u"", {u"prog"}}, {1, u"on", {}}}},
      {"every leading prefix goes", {"prog", "--on"}, {{0, u"", {u"prog"}}, {1, u"on", {}}}},
      {"mixed prefixes", {"prog", "-/-on"}, {{0, u"", {u"prog"}}, {1, u"on", {}}}},
      {"a word without prefix", {"prog", "on"}, {{0, u"", {u"prog"}}, {1, u"", {u"on"}}}},
      {"the program's path that begins with a slash",
       {"/usr/bin/vlbackup64", "-on"},
       {{0, u"", {u"/usr/bin/vlbackup64"}}, {1, u"on", {}}}},
      {"the program's path with a blank", {"/opt/my apps/vlbackup64"}, {{0, u"", {u"/opt/my apps/vlbackup64"}}}},
      {"the program's path that looks like an option", {"-on"}, {{0, u"", {u"-on"}}}},
      {"values after an equals sign, whatever the argument count",
       {"prog", "-name=a,b"},
       {{0, u"", {u"prog"}}, {1, u"name", {u"a", u"b"}}}},
      {"an equals sign takes no following word",
       {"prog", "-one=a", "word"},
       {{0, u"", {u"prog"}}, {1, u"one", {u"a"}}, {2, u"", {u"word"}}}},
      {"empty pieces after an equals sign vanish",
       {"prog", "-name=,a,,b,"},
       {{0, u"", {u"prog"}}, {1, u"name", {u"a", u"b"}}}},
      {"a quoted piece after an equals sign keeps its comma",
       {"prog", "-name=\"a,b\",c"},
       {{0, u"", {u"prog"}}, {1, u"name", {u"a,b", u"c"}}}},
      {"an equals sign with nothing after it", {"prog", "-dflt="}, {{0, u"", {u"prog"}}, {1, u"dflt", {}}}},
      {"an equals sign gives values to an option of no arguments",
       {"prog", "-on=x"},
       {{0, u"", {u"prog"}}, {1, u"on", {u"x"}}}},
      {"an argument with a blank is one value",
       {"prog", "-one", "two words"},
       {{0, u"", {u"prog"}}, {1, u"one", {u"two words"}}}},
      {"an option in one argument with a blank", {"prog", "-on x"}, {{0, u"", {u"prog"}}, {1, u"on x", {}}}},
      {"two double quotes are an empty value", {"prog", "-one", "\"\""}, {{0, u"", {u"prog"}}, {1, u"one", {u""}}}},
      {"two double quotes are an empty positional", {"prog", "\"\""}, {{0, u"", {u"prog"}}, {1, u"", {u""}}}},
      {"an empty argument vanishes", {"prog", "", "-on"}, {{0, u"", {u"prog"}}, {1, u"on", {}}}},
      {"a quoted argument after an empty one stays whole",
       {"prog", "", "a b"},
       {{0, u"", {u"prog"}}, {1, u"", {u"a b"}}}},
      {"defaults before another option",
       {"prog", "-dflt", "-on"},
       {{0, u"", {u"prog"}}, {1, u"dflt", {u"a", u"b", u"c"}}, {2, u"on", {}}}},
      {"defaults at the end", {"prog", "-dflt"}, {{0, u"", {u"prog"}}, {1, u"dflt", {u"a", u"b", u"c"}}}},
      {"a word instead of the defaults", {"prog", "-dflt", "word"}, {{0, u"", {u"prog"}}, {1, u"dflt", {u"word"}}}},
      {"an option ends the arguments",
       {"prog", "-two", "a", "-y"},
       {{0, u"", {u"prog"}}, {1, u"two", {u"a"}}, {2, u"y", {}}}},
      {"no more arguments than the count",
       {"prog", "-two", "a", "b", "c"},
       {{0, u"", {u"prog"}}, {1, u"two", {u"a", u"b"}}, {2, u"", {u"c"}}}},
      {"an undefined option takes no values",
       {"prog", "-x", "word"},
       {{0, u"", {u"prog"}}, {1, u"x", {}}, {2, u"", {u"word"}}}},
      {"a prefix alone is an option without a name", {"prog", "-"}, {{0, u"", {u"prog"}}, {1, u"", {}}}},
      {"text outside ASCII", {"prog", "-\xe3\x82\xaa\xe3\x83\xb3"}, {{0, u"", {u"prog"}}, {1, u"\u30aa\u30f3", {}}}},
      {"no arguments at all", {}, {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the one expectation below.
    SCOPED_TRACE(c.title);
    // A fresh parser for each row keeps elements and definitions from leaking into the next.
    CVQCmdLineParser parser;
    defineTableOptions(parser);
    // In the row without arguments data() may be null; parse does not read it, because its loop
    // runs zero times for an `argc` of 0.
    parser.parse(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(elementsOf(parser), c.expected);
  }
}

TEST(CmdLineParserTest, TheCommandLineQuotesOnlyArgumentsWithABlank) {
  CVQCmdLineParser parser;
  const char* argv[] = {"/opt/my apps/vlbackup64", "-on", "", "a b"};
  parser.parse(4, argv);
  // The empty third argument adds nothing but its closing blank, hence two blanks after -on. The
  // line ends in a blank because parse puts one after every argument, the last included.
  EXPECT_EQ(text(parser.getCommandLine()), u"\"/opt/my apps/vlbackup64\" -on  \"a b\" ");
}

TEST(CmdLineParserTest, ALineStartsWithTheProgramWhateverItLooksLike) {
  CVQCmdLineParser parser;
  defineTableOptions(parser);
  // Runs of blanks make no empty tokens. The blanks after -dflt therefore count as the end of the
  // line, and the option gets its defaults.
  parser.parseLine(vq::String(u"/usr/bin/vlbackup64 -one   \"two words\"   -dflt   "));
  const std::vector<Element> expected = {
      {0, u"", {u"/usr/bin/vlbackup64"}}, {1, u"one", {u"two words"}}, {2, u"dflt", {u"a", u"b", u"c"}}};
  EXPECT_EQ(elementsOf(parser), expected);
  // This is the name the path would have if its leading slash were stripped as an option prefix.
  // Token 0 goes in as positional and never enters the option maps.
  EXPECT_FALSE(parser.isSet(vq::String(u"usr/bin/vlbackup64")));
}

// hasDefaults tells whether a default text was passed, not whether it held values: u"" gives true
// with an empty list, and nullptr gives false.
TEST(CmdLineParserTest, DefinitionsKeepTheirDefaults) {
  CVQCmdLineParser parser;
  parser.defineOption(vq::String(u"dflt"), 1, u"a, b,,c");
  parser.defineOption(vq::String(u"blank"), 1, u"");
  parser.defineOption(vq::String(u"none"), 3, nullptr);

  vq::Reference<COptionDefinition> dflt = parser.findDefinition(vq::String(u"dflt"));
  // ASSERT rather than EXPECT: the next lines dereference the result, so a null must end the test
  // here. The size check further down guards the access to element 2 in the same way.
  ASSERT_TRUE(dflt);
  EXPECT_EQ(dflt->getIndex(), -1);
  EXPECT_EQ(dflt->getArgumentCount(), 1);
  EXPECT_TRUE(dflt->hasDefaults());
  ASSERT_EQ(dflt->getValues().size(), 3u);
  EXPECT_EQ(text(dflt->getValues()[2]), u"c");

  vq::Reference<COptionDefinition> blank = parser.findDefinition(vq::String(u"blank"));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->hasDefaults());
  EXPECT_TRUE(blank->getValues().empty());

  vq::Reference<COptionDefinition> none = parser.findDefinition(vq::String(u"none"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->hasDefaults());
  EXPECT_EQ(none->getArgumentCount(), 3);
  EXPECT_FALSE(parser.findDefinition(vq::String(u"other")));
}

// The setting changes look-ups at once, but the elements, and which option took which word, stay
// as they were until the next parse.
TEST(CmdLineParserTest, CaseCountsUntilIgnoreCaseIsSet) {
  CVQCmdLineParser parser;
  parser.defineOption(vq::String(u"one"), 1, nullptr);
  const char* argv[] = {"prog", "-ON", "-One", "value"};
  parser.parse(4, argv);
  EXPECT_TRUE(parser.isSet(vq::String(u"ON")));
  EXPECT_FALSE(parser.isSet(vq::String(u"on")));
  // Not defined under that case: "-One" took no value.
  EXPECT_FALSE(parser.findDefinition(vq::String(u"ONE")));
  // The exact look-up finds no definition for "One", so "value" stays a positional element of its
  // own: prog, ON, One and value.
  EXPECT_EQ(parser.getElementCount(), 4);

  parser.setIgnoreCase(true);
  // Nothing has been parsed again: the first parse filled both option maps, and the case-blind one
  // finds "ON" under "on".
  EXPECT_TRUE(parser.isSet(vq::String(u"on")));
  EXPECT_TRUE(parser.findDefinition(vq::String(u"ONE")));
  parser.parse(4, argv);
  // Names keep the spelling of the command line, not that of the definition. "One" now matches
  // "one" and takes "value", which leaves three elements.
  const std::vector<Element> expected = {{0, u"", {u"prog"}}, {1, u"ON", {}}, {2, u"One", {u"value"}}};
  EXPECT_EQ(elementsOf(parser), expected);
}

// Only options enter the maps that isSet reads; a word becomes the value of a nameless element.
// Even the wider, case-blind look-up must miss it.
TEST(CmdLineParserTest, AWordIsNotAnOptionOfItsName) {
  CVQCmdLineParser parser;
  parser.setIgnoreCase(true);
  const char* argv[] = {"prog", "on"};
  parser.parse(2, argv);
  EXPECT_FALSE(parser.isSet(vq::String(u"on")));
}

TEST(CmdLineParserTest, ASecondParseReplacesTheFirstAndKeepsTheDefinitions) {
  CVQCmdLineParser parser;
  parser.defineOption(vq::String(u"one"), 1, nullptr);
  const char* first[] = {"prog", "-one", "a", "-x", "word"};
  parser.parse(5, first);
  // Five arguments make four elements, as "a" belongs to one; x is undefined and leaves "word"
  // positional.
  ASSERT_EQ(parser.getElementCount(), 4);

  const char* second[] = {"other", "-one", "b"};
  parser.parse(3, second);
  const std::vector<Element> expected = {{0, u"", {u"other"}}, {1, u"one", {u"b"}}};
  EXPECT_EQ(elementsOf(parser), expected);
  // Holds because parseLine clears both option maps together with the elements. If one were left
  // out, options of an earlier line would still be reported as set.
  EXPECT_FALSE(parser.isSet(vq::String(u"x")));
  EXPECT_TRUE(parser.isSet(vq::String(u"one")));
  EXPECT_TRUE(parser.findDefinition(vq::String(u"one")));
}

TEST(CmdLineParserTest, AnIndexOutsideTheElementsIsRefused) {
  CVQCmdLineParser parser;
  const char* argv[] = {"prog", "-on"};
  parser.parse(2, argv);
  ASSERT_EQ(parser.getElementCount(), 2);
  // With two elements, 2 is the first index past the end and 1 the last valid one, for which an
  // empty message is expected.
  EXPECT_EQ(messageOf([&] { parser.getElement(2); }), u"Invalid vector index");
  EXPECT_EQ(messageOf([&] { parser.getElement(-1); }), u"Invalid vector index");
  EXPECT_EQ(messageOf([&] { parser.getElement(1); }), u"");
}

}  // namespace
