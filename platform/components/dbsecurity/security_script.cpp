/*
 * Turns the text of script.ini into a SecurityScript, whose set and map then answer lookups.
 * readSecurityScript loads the file and passes its text to parseSecurityScript, which touches no
 * file and so takes text from elsewhere just as well. Database names are lower-cased both when a
 * login is stored and when grants looks it up; the two must stay alike, or listed logins stop
 * matching.
 */
#include "platform/components/dbsecurity/security_script.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win32/kordb_root.h"
#include "platform/win32/utf.h"

namespace velqor::dbsecurity {
namespace {

template <class Number>
bool number(const std::string& word, Number* out) {
  std::string_view text = word;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // The whole word must be used up, so "12ab" fails, and so does "0x" alone, which is read as
  // decimal and stops at the x. Range follows Number: 0xFFFFFFFF fits a uint32_t result but not an
  // int32_t object.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool SecurityScript::grants(const std::string& database, const std::string& user, const std::string& password) const {
  return logins.count({vqwin::lower_ascii(database), user, password}) > 0;
}

SecurityScript parseSecurityScript(std::string_view text) {
  SecurityScript script;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Extraction by words counts a carriage return as a blank, so lines ending in CR LF parse the
    // same although the file is opened as binary.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    // The word count must match exactly: a remark after the password makes five words, and the
    // line is ignored.
    if (w.size() == 4 && w[0] == "user") {
      script.logins.insert({vqwin::lower_ascii(w[1]), w[2], w[3]});
    } else if (w.size() == 5 && w[0] == "refuse") {
      int32_t object = 0, item = 0;
      uint32_t mode = 0, result = 0;
      // A result of 0 would make the refusal read as success, so such a line is dropped whole.
      if (number(w[1], &object) && number(w[2], &item) && number(w[3], &mode) && number(w[4], &result) && result) {
        // Assignment lets a later line for the same object, item and mode replace an earlier one.
        script.refusals[{object, item, mode}] = result;
      }
    } else if (w.size() == 1 && w[0] == "no-second-interface") {
      script.noSecondInterface = true;
    } else if (w.size() == 1 && w[0] == "creation-fails") {
      script.creationFails = true;
    }
  }
  return script;
}

SecurityScript readSecurityScript() {
  std::ifstream file(vqwin::kordb_root() + "/csi/script.ini", std::ios::binary);
  std::stringstream text;
  if (file) text << file.rdbuf();
  return parseSecurityScript(text.str());
}

}  // namespace velqor::dbsecurity
