// The scripted twin of the SAX XML reader component (libcopybook_scripted_sax_reader.so):
// the same class identifier, registered in a test's own root in place of the real
// one, and driven by a script that the test sets before creating a reader. Texts of
// the script are one command a line:
//   create <hex>              creation answers this failure
//   no-lexical                the object has no lexical interface
//   fail <slot> <hex>         the operation at that table position (3 to 17) answers it
//   at <line> <column>        the locator's position for the events that follow
//   start <qName> [name=value ...]
//   end <qName>
//   chars <text>              (the rest of the line)
//   warning|error|fatal <line> <column> <message>
// A parse replays the events in order to the content and error handlers (a fatal
// error ends it); it answers a handler's failure at once, else E_FAIL after an error
// or fatal error, else 0. Features answer what was set (an unset name is not
// recognised); the schema location property is kept as text. Thread-safe only for
// one reader at a time.
#pragma once

namespace copybook::testing {

inline constexpr char kScriptedSaxReaderLibrary[] = "libcopybook_scripted_sax_reader.so";
// The export that sets the script of the readers made after it:
// void VQScriptedSaxReaderSetScript(const char16_t* script).
inline constexpr char kScriptedSaxReaderSetScript[] = "VQScriptedSaxReaderSetScript";

// Sets the script through the loaded twin library (loading it when needed).
void setSaxReaderScript(const char16_t* script);

}  // namespace copybook::testing
