// Switches the whole C locale of the process to German, whose decimal separator is a
// comma, and back when it goes. Uses the installed de_DE locale when there is one,
// else compiles it with localedef into a folder of its own (LOCPATH), so tests do not
// depend on the machine's generated locales. Not thread-safe: use it in a test body.
#pragma once

#include <string>

namespace vq::testing {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale();
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // Empty when the locale is in force, else why it could not be had.
  std::string enter();

 private:
  std::string m_saved;
  std::string m_savedPath;  // LOCPATH before, empty when unset
  std::string m_folder;     // the compiled locale's folder, empty when none was made
};

}  // namespace vq::testing
