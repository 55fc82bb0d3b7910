/*
 * Parses the text of a mock script into a Script and matches statements against it. Each line is
 * split into tokens, and its first token picks the branch that fills the Script. Two pointers
 * carry context from line to line: the answer that takes the next "diag" and the result that takes
 * the next "column" or "row". Errors in directives are thrown with their line number. The results
 * are later searched in script order.
 */
#include "components/sql/testing/mock_driver/script.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace vqmock {
namespace {

// The quoted flag has to survive parsing, because a bare NULL is the null value while "NULL" in
// quotes is a text of four letters.
struct Token {
  bool quoted = false;
  std::string key;  // before "=" of key=value
  std::string text;
};

// Being noreturn lets Unquote and Number end in a call to it without returning a value.
[[noreturn]] void Fail(int line_number, const std::string& why) {
  throw std::runtime_error("mock script line " + std::to_string(line_number) + ": " + why);
}

// Expects i on the opening quote and leaves it just past the closing one, so Tokens can go on from
// there. Running out of line before the closing quote is an error.
std::string Unquote(const std::string& line, size_t& i, int line_number) {
  std::string out;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= line.size()) break;
    switch (line[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // Two hex digits must follow the x: in \x41 they give the letter A, and i then moves to
        // the last digit, which the loop steps over.
        if (i + 2 >= line.size()) Fail(line_number, "short \\x escape");
        out += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      }
      default: out += line[i];
    }
  }
  Fail(line_number, "unended text");
}

// Splits a line at blanks outside quotes. For example, nototal="a b" is one token with the key
// nototal, while "PWD=bad" in quotes has no key, since the "=" lies inside the text.
std::vector<Token> Tokens(const std::string& line, int line_number) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token token;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"' && line[i] != '=') ++i;
    std::string word = line.substr(start, i - start);
    if (i < line.size() && line[i] == '=') {
      token.key = word;
      ++i;
      start = i;
      if (i < line.size() && line[i] == '"') {
        token.quoted = true;
        token.text = Unquote(line, i, line_number);
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        token.text = line.substr(start, i - start);
      }
    } else if (word.empty() && i < line.size() && line[i] == '"') {
      token.quoted = true;
      token.text = Unquote(line, i, line_number);
    } else {
      token.text = word;
    }
    tokens.push_back(token);
  }
  return tokens;
}

// The whole token must be a decimal number: for "12x" only 2 of 3 characters are used, so it
// fails. The catch handles what std::stoll throws for bad or overflowing input; Fail throws a
// runtime_error, which passes through it.
int64_t Number(const Token& token, int line_number) {
  try {
    size_t used = 0;
    int64_t value = std::stoll(token.text, &used, 10);
    if (used != token.text.size()) Fail(line_number, "not a number: " + token.text);
    return value;
  } catch (const std::logic_error&) {
    Fail(line_number, "not a number: " + token.text);
  }
}

Value ValueOf(const Token& token) {
  Value value;
  if (!token.quoted && token.text == "NULL") {
    value.null = true;
  } else {
    value.no_total = token.key == "nototal";
    value.bytes = token.text;
  }
  return value;
}

}  // namespace

// A plain match compares the whole text, while a regular expression may match anywhere in the
// subject. The pattern is compiled here, so an invalid one throws when first compared, not when
// the script is parsed.
bool TextMatch::matches(const std::string& subject) const {
  if (!regex) return subject == text;
  return std::regex_search(subject, std::regex(text, std::regex::ECMAScript));
}

// The first matching result wins, so a specific pattern has to stand before a general one. Null
// means that the script has nothing for this text.
const Result* Script::result_for(const std::string& sql) const {
  for (const Result& result : results) {
    if (result.sql.matches(sql)) return &result;
  }
  return nullptr;
}

// One directive a line; "diag" lines join the answer above them, the result lines
// ("column", "row", "fetch", "rowcount", "param", "output", "execute") the result above.
Script parse_script(const std::string& text) {
  Script script;
  std::istringstream in(text);
  std::string line;
  int line_number = 0;
  // Both point into the Script being built. Adding to its lists may move their elements, so each
  // branch that adds a connect or a result sets the affected pointers anew.
  Answer* last_answer = nullptr;
  Result* result = nullptr;
  while (std::getline(in, line)) {
    ++line_number;
    std::vector<Token> t = Tokens(line, line_number);
    if (t.empty() || t[0].text[0] == '#') continue;
    const std::string& verb = t[0].text;
    // The count includes the directive itself, so need(4) reports "needs 3 values".
    auto need = [&](size_t count) {
      if (t.size() < count) Fail(line_number, verb + " needs " + std::to_string(count - 1) + " values");
    };
    auto need_result = [&] {
      if (result == nullptr) Fail(line_number, verb + " outside a result");
    };
    if (verb == "answer") {  // answer <Function> <n|*> <rc>
      need(4);
      // The "*" is stored under number 0, beside the numbered answers of the same function.
      int n = t[2].text == "*" ? 0 : int(Number(t[2], line_number));
      last_answer = &script.answers[t[1].text][n];
      *last_answer = Answer{int16_t(Number(t[3], line_number)), {}};
    } else if (verb == "diag") {  // diag <state> <native> "<text>"
      need(4);
      if (last_answer == nullptr) Fail(line_number, "diag without an answer");
      last_answer->diags.push_back({t[1].text, int32_t(Number(t[2], line_number)), t[3].text});
    } else if (verb == "connect") {  // connect text|regex "<pattern>" <rc>
      need(4);
      script.connects.push_back({{t[1].text == "regex", t[2].text}, {int16_t(Number(t[3], line_number)), {}}});
      last_answer = &script.connects.back().second;
    } else if (verb == "info") {  // info <code> "<text>"
      need(3);
      script.infos[int(Number(t[1], line_number))] = t[2].text;
    } else if (verb == "result") {  // result text|regex "<sql>"
      need(3);
      script.results.push_back({});
      result = &script.results.back();
      result->sql = {t[1].text == "regex", t[2].text};
      // Cleared because last_answer may point into an earlier result, which the push_back can have
      // moved. A "diag" directly after "result" is therefore an error until an "execute" or
      // "fetch" gives it an answer.
      last_answer = nullptr;
    } else if (verb == "catalog") {  // catalog <Function>
      need(2);
      // Naming the same function again starts over: the earlier result is emptied, not extended.
      result = &script.catalogues[t[1].text];
      *result = Result{};
      last_answer = nullptr;
    } else if (verb == "column") {  // column "<name>" <type> <size> <digits> <nullable> [key=value]...
      need(6);
      need_result();
      Column column;
      column.name = t[1].text;
      column.sql_type = int16_t(Number(t[2], line_number));
      column.size = uint64_t(Number(t[3], line_number));
      column.digits = int16_t(Number(t[4], line_number));
      column.nullable = int16_t(Number(t[5], line_number));
      // The options may come in any order, and a misspelt one fails here instead of being ignored.
      for (size_t i = 6; i < t.size(); ++i) {
        if (t[i].key == "updatable") column.updatable = int32_t(Number(t[i], line_number));
        else if (t[i].key == "autounique") column.auto_unique = int32_t(Number(t[i], line_number));
        else if (t[i].key == "unsigned") column.is_unsigned = int32_t(Number(t[i], line_number));
        else if (t[i].key == "table") column.table = t[i].text;
        else if (t[i].key == "still") column.table_still = int32_t(Number(t[i], line_number));
        else Fail(line_number, "unknown column attribute " + t[i].key);
      }
      result->columns.push_back(column);
    } else if (verb == "row") {  // row [bookmark=<b>] [rownum=<n>] <value>...
      need_result();
      Row row;
      // Without options, the third row gets bookmark 3 and row number 3. The row number is copied
      // before the options are read, so bookmark=9 on that row leaves it at 3.
      row.bookmark = int64_t(result->rows.size()) + 1;
      row.row_number = row.bookmark;
      for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].key == "bookmark") row.bookmark = Number(t[i], line_number);
        else if (t[i].key == "rownum") row.row_number = Number(t[i], line_number);
        else row.values.push_back(ValueOf(t[i]));
      }
      result->rows.push_back(row);
    } else if (verb == "fetch") {  // fetch <n> <rc>
      need(3);
      need_result();
      last_answer = &result->fetches[int(Number(t[1], line_number))];
      *last_answer = Answer{int16_t(Number(t[2], line_number)), {}};
    } else if (verb == "execute") {  // execute <rc>
      need(2);
      need_result();
      result->execute = Answer{int16_t(Number(t[1], line_number)), {}};
      // Points at the answer inside the optional, so following "diag" lines add their records to
      // this execution.
      last_answer = &*result->execute;
    } else if (verb == "rowcount") {
      need(2);
      need_result();
      result->row_count = Number(t[1], line_number);
    } else if (verb == "param") {  // param <n> <type> <size> <digits> <nullable>
      need(6);
      need_result();
      result->params[int(Number(t[1], line_number))] = {int16_t(Number(t[2], line_number)),
                                                        uint64_t(Number(t[3], line_number)),
                                                        int16_t(Number(t[4], line_number)),
                                                        int16_t(Number(t[5], line_number))};
    } else if (verb == "output") {  // output <n> <value>
      need(3);
      need_result();
      result->outputs[int(Number(t[1], line_number))] = ValueOf(t[2]);
    } else if (verb == "cursorname") {
      need(2);
      script.cursor_name = t[1].text;
    } else if (verb == "cursortype") {
      need(2);
      script.cursor_type = Number(t[1], line_number);
    } else if (verb == "concurrency") {
      need(2);
      script.concurrency = Number(t[1], line_number);
    } else {
      Fail(line_number, "unknown directive " + verb);
    }
  }
  return script;
}

}  // namespace vqmock
