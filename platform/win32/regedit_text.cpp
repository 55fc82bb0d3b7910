/*
 * Turns registry keys into REGEDIT4 text and applies such text back to the registry. Export walks
 * from a root key down to the wanted one, then export_key writes a section for it, lets
 * append_value choose a form for its values, and recurses into the subkeys. Import splits the text
 * into lines and feeds them to an Importer, which holds the key of the latest section, so a value
 * line depends on the section line before it. Text data is UTF-16 in the registry but 8-bit in the
 * file, so the conversions in append_value and Importer::value must stay mirror images. Import
 * writes line by line, so all-or-nothing rests on the surrounding registry_transaction.
 */
#include "platform/win32/regedit_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/utf.h"

namespace vqwin {

namespace {

struct RootName {
  HKEY key;
  const char* long_name;
  const char* short_name;
};

// The row with a null key ends the table: parse_root_name and root_name loop until they meet it,
// so a new root must go above it.
const RootName* roots() {
  static const RootName table[] = {{HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
                                   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
                                   {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
                                   {nullptr, nullptr, nullptr}};
  return table;
}

// Closes a key opened here when it goes out of scope.
class KeyHolder {
 public:
  KeyHolder() = default;
  explicit KeyHolder(HKEY key) : key_(key) {}
  ~KeyHolder() { reset(); }
  // Copying is barred because two holders of one handle would both close it.
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  void reset(HKEY key = nullptr) {
    if (key_) RegCloseKey(key_);
    key_ = key;
  }
  HKEY get() const { return key_; }
  // Gives a Reg* call the place to store a new handle. The old handle is closed first, since the
  // call overwrites key_ and it could no longer be closed.
  HKEY* out() {
    reset();
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

const char kHex[] = "0123456789abcdef";

// Takes an unsigned char so that b >> 4 stays within 0 to 15; a negative char would index outside
// kHex. For example 0xAF gives "af".
void append_hex_byte(std::string& out, unsigned char b) {
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Joins pairs of bytes, low byte first, so 41 00 becomes the unit 0x0041. An odd last byte is
// dropped, which is why append_value pads the data before calling this for a hex list.
std::u16string units_of_bytes(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

// The inverse of units_of_bytes, low byte first: the unit 0x20AC becomes the bytes AC 20.
std::string bytes_of_units(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t c : units) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

bool has_line_break(std::u16string_view s) { return s.find_first_of(u"\r\n") != s.npos; }

// "text" with the two escapes; false when the text cannot stand on one line.
bool append_quoted(std::string& out, std::u16string_view text) {
  // Tested before anything is appended, so a false result leaves `out` as it was and append_value
  // can go on to the hex form with the same line.
  if (has_line_break(text)) return false;
  out += '"';
  for (char c : to_wtf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return true;
}

// A list of bytes after `line` (which holds the value's start), wrapped as regedit does
// to keep lines within 80 columns.
void append_hex_list(std::string& out, std::string line, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A byte takes two digits and a comma, the last one only two digits.
    size_t piece = i + 1 < bytes.size() ? 3 : 2;
    // The limit of 77 leaves room for the trailing "\". A continuation line starts with 2 spaces
    // and takes 25 bytes, 2 + 25 * 3 = 77 columns, or 78 with the backslash. When a long name has
    // already used up the line, the wrap comes before the first byte, which import accepts too.
    if (line.size() + piece > 77) {
      out += line;
      out += "\\\n";
      line = "  ";
    }
    append_hex_byte(line, static_cast<unsigned char>(bytes[i]));
    if (i + 1 < bytes.size()) line += ',';
  }
  out += line;
  out += '\n';
}

// The name is one that REGEDIT4 can write (checked by the caller).
void append_value(std::string& out, std::u16string_view name, DWORD type, const std::string& data) {
  std::string line;
  if (name.empty()) {
    line = "@";
  } else {
    append_quoted(line, name);
  }
  line += '=';
  // The quoted form is only for data that import rebuilds exactly, since import adds one
  // terminator itself. Empty or odd-sized data has no whole terminator and goes to hex(1).
  if (type == REG_SZ && data.size() >= 2 && data.size() % 2 == 0) {
    std::u16string text = units_of_bytes(data);
    // Takes off the last unit, which the next test requires to be zero. For "a" with two
    // terminators a zero is still left in `text`, so the value is written as hex(1) and keeps
    // both.
    text.pop_back();
    if (data[data.size() - 1] == 0 && data[data.size() - 2] == 0 && text.find(u'\0') == text.npos &&
        to_utf8(text).has_value() /* no lone surrogate */ && append_quoted(line, text)) {
      out += line;
      out += '\n';
      return;
    }
  }
  // A REG_DWORD of another size falls through to hex(4), which keeps its exact bytes.
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t v = 0;
    std::memcpy(&v, data.data(), 4);
    char buf[20];
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    out += line + buf + "\n";
    return;
  }
  if (type == REG_BINARY) {
    line += "hex:";
  } else {
    char buf[20];
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    line += buf;
  }
  // Text types are listed as 8-bit text, not as UTF-16 bytes: a REG_EXPAND_SZ "%P" is stored as 25
  // 00 50 00 00 00 and written as 25,50,00. Terminators are part of the list, as import adds none
  // for this form.
  if (is_text_type(type)) {
    std::string bytes = data;
    if (bytes.size() % 2) bytes += '\0';  // not made by RegSetValueExW, which completes units
    append_hex_list(out, std::move(line), to_wtf8(units_of_bytes(bytes)));
  } else {
    append_hex_list(out, std::move(line), data);
  }
}

// Worded to follow "its name " in the messages of export_key; regedit4_name_problem returns it by
// itself.
constexpr const char* kLineBreak = "holds a line break, which REGEDIT4 text cannot write";

// Writes the section of `key`, then those of its subkeys, depth first. full_name is the whole path
// from the root's long name and is used for the section line and the messages. A nonzero status
// stops the whole recursion, with `error` set at the level where it arose.
LSTATUS export_key(HKEY key, const std::u16string& full_name, std::string& out, std::vector<std::string>& left_out,
                   std::string& error) {
  // Comes before any output, and returns success so that the parent carries on with the next
  // subkey. Nothing below can be written either, as the paths there contain this name.
  if (has_line_break(full_name)) {
    left_out.push_back("the key " + shown_name(full_name) + " and everything below it: its name " + kLineBreak);
    return ERROR_SUCCESS;
  }
  out += '[';
  out += to_wtf8(full_name);
  out += "]\n";
  std::u16string name;
  std::string data;
  for (DWORD index = 0;;) {
    // The sizes are read again on each pass because another process may change the key meanwhile.
    // After ERROR_MORE_DATA the loop repeats with the same index, so the value that outgrew its
    // buffer is tried again and not skipped.
    DWORD max_name = 0, max_data = 0;
    LSTATUS r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                                 &max_data, nullptr, nullptr);
    if (r) {
      error = "cannot read the key " + to_wtf8(full_name) + ": " + describe_registry_error(r);
      return r;
    }
    name.assign(max_name + 1, u'\0');
    data.assign(max_data, '\0');
    // Going in, cch counts the terminator, which max_name does not. Coming back it is the length
    // without it, so the resize below cuts the name to its true size.
    DWORD cch = max_name + 1, size = max_data, type = 0;
    r = RegEnumValueW(key, index, name.data(), &cch, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_MORE_DATA) continue;  // grown since the sizes were read
    if (r) {
      error = "cannot read the values of " + to_wtf8(full_name) + ": " + describe_registry_error(r);
      return r;
    }
    name.resize(cch);
    data.resize(size);
    if (has_line_break(name)) {
      left_out.push_back("the value \"" + shown_name(name) + "\" of " + shown_name(full_name) + ": its name " +
                         kLineBreak);
    } else {
      append_value(out, name, type, data);
    }
    ++index;
  }
  out += '\n';

  // The names are collected before any subkey is opened, so a subkey deleted during the recursion
  // cannot shift the indexes of this listing.
  std::vector<std::u16string> children;
  // Key names have at most 255 characters, so 256 units hold any of them with the terminator.
  WCHAR buf[256];
  for (DWORD index = 0;; ++index) {
    DWORD cch = 256;
    LSTATUS r = RegEnumKeyExW(key, index, buf, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r) {
      error = "cannot list the subkeys of " + to_wtf8(full_name) + ": " + describe_registry_error(r);
      return r;
    }
    children.emplace_back(buf, cch);
  }
  for (const std::u16string& child : children) {
    // Declared inside the loop so that each subkey is closed before the next is opened; the
    // handles held at one time grow with the depth, not with the number of keys.
    KeyHolder sub;
    LSTATUS r = RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, sub.out());
    if (r == ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
    if (r) {
      error = "cannot open " + to_wtf8(full_name + u"\\" + child) + ": " + describe_registry_error(r);
      return r;
    }
    if (LSTATUS w = export_key(sub.get(), full_name + u"\\" + child, out, left_out, error)) return w;
  }
  return ERROR_SUCCESS;
}

// --- import ---

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads "..." at the start of `s`, moving past it.
bool read_quoted(std::string_view& s, std::u16string& out) {
  // On each false return `s` and `out` are unchanged; they are set only once the closing quote is
  // found. From "a\"b"=1 it reads a"b and leaves =1 in `s`.
  if (s.empty() || s.front() != '"') return false;
  std::string text;
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      ++i;
    }
    text += s[i];
  }
  if (i >= s.size()) return false;
  s.remove_prefix(i + 1);
  out = from_wtf8(text);
  return true;
}

bool read_hex_number(std::string_view s, uint32_t& value) {
  // Eight digits fill 32 bits, so the shifts below cannot push out a digit.
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// An empty list is valid and means a value without data. Once there is a comma, each item needs
// one or two digits, so "01,,02" and "01," are refused.
bool read_byte_list(std::string_view s, std::string& bytes) {
  s = trim(s);
  if (s.empty()) return true;
  for (;;) {
    size_t comma = s.find(',');
    std::string_view item = trim(s.substr(0, comma));
    uint32_t b;
    if (item.size() > 2 || !read_hex_number(item, b)) return false;
    bytes += static_cast<char>(b);
    if (comma == s.npos) return true;
    s.remove_prefix(comma + 1);
  }
}

class Importer {
 public:
  // Goes through the lines in order and stops at the first that fails. Earlier lines have already
  // changed the registry by then, so "nothing was imported" is true only inside the transaction
  // that import_regedit4 provides.
  LSTATUS run(std::string_view text, std::string& error) {
    // Skips a UTF-8 byte order mark, which would otherwise keep the first line from matching
    // REGEDIT4.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
      size_t end = text.find('\n');
      // The lines are views into `text`, which must outlive the run. A CR before the LF stays here
      // and is removed by trim.
      lines_.push_back(text.substr(0, end));
      if (end == text.npos) break;
      text.remove_prefix(end + 1);
    }
    size_t i = 0;
    while (i < lines_.size() && trim(lines_[i]).empty()) ++i;
    if (i == lines_.size() || trim(lines_[i]) != "REGEDIT4") {
      error = "import failed: not REGEDIT4 text (the first line must be REGEDIT4); nothing was imported";
      return ERROR_INVALID_DATA;
    }
    for (++i; i < lines_.size(); ++i) {
      // Set once per entry: when value() takes in continuation lines, a message still names the
      // line where the value starts.
      line_no_ = i + 1;
      std::string_view line = trim(lines_[i]);
      LSTATUS r = ERROR_SUCCESS;
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        r = section(line);
      } else if (line.front() == '"' || line.front() == '@') {
        // `i` is passed by reference because a wrapped hex list uses up further lines, and the
        // loop must resume after them.
        r = value(line, i);
      } else {
        r = fail(ERROR_INVALID_DATA, "cannot read this line");
      }
      if (r) {
        error = error_;
        return r;
      }
    }
    return ERROR_SUCCESS;
  }

 private:
  LSTATUS fail(LSTATUS status, const std::string& why) {
    error_ = "import failed at line " + std::to_string(line_no_) + ": " + why + "; nothing was imported";
    return status;
  }

  LSTATUS section(std::string_view line) {
    // Closes the previous section's key first. After a [-key] line no key is open, so a value line
    // that follows is refused and not written to the section before it.
    key_.reset();
    // The last ] is taken because a key name may itself contain one: [HKCU\a]b] names HKCU\a]b.
    size_t close = line.rfind(']');
    if (close == line.npos || close != line.size() - 1) return fail(ERROR_INVALID_DATA, "a key line must end with ]");
    std::string_view inner = line.substr(1, close - 1);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    size_t slash = inner.find('\\');
    HKEY root;
    if (!parse_root_name(inner.substr(0, slash), root)) {
      return fail(ERROR_INVALID_DATA, "unknown root key " + std::string(inner.substr(0, slash)));
    }
    std::u16string path = slash == inner.npos ? u"" : from_wtf8(inner.substr(slash + 1));
    name_ = std::string(inner);
    if (remove) {
      // Tests the path and not the slash, so [-HKCU\] is refused as well as [-HKCU].
      if (path.empty()) return fail(ERROR_ACCESS_DENIED, "a whole root cannot be deleted");
      LSTATUS r = RegDeleteTreeW(root, path.c_str());
      // A key that is already gone counts as deleted, so the same text can be imported twice.
      if (r && r != ERROR_FILE_NOT_FOUND) return fail(r, "cannot delete " + name_ + ": " + describe_registry_error(r));
      return ERROR_SUCCESS;
    }
    LSTATUS r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.out(), nullptr);
    if (r) return fail(r, "cannot make the key " + name_ + ": " + describe_registry_error(r));
    return ERROR_SUCCESS;
  }

  LSTATUS value(std::string_view line, size_t& i) {
    if (!key_.get()) return fail(ERROR_INVALID_DATA, "a value outside a key section");
    std::u16string name;
    // The name stays empty for @, and the Reg* functions take an empty name as the key's default
    // value.
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else if (!read_quoted(line, name)) {
      return fail(ERROR_INVALID_DATA, "a value name must be quoted, with only \\\\ and \\\" as escapes");
    }
    line = trim(line);
    if (line.empty() || line.front() != '=') return fail(ERROR_INVALID_DATA, "= expected after the value name");
    line = trim(line.substr(1));
    if (line.empty()) return fail(ERROR_INVALID_DATA, "a value is missing after =");

    DWORD type = REG_SZ;
    std::string bytes;
    // Only a bare - deletes; "-" in quotes is a text of one character.
    if (line == "-") {
      LSTATUS r = RegDeleteValueW(key_.get(), name.c_str());
      if (r && r != ERROR_FILE_NOT_FOUND) return fail(r, "cannot delete the value: " + describe_registry_error(r));
      return ERROR_SUCCESS;
    }
    if (line.front() == '"') {
      std::u16string text;
      // read_quoted moves `line` past the closing quote, so whatever is left, even a ; comment,
      // makes the line invalid.
      if (!read_quoted(line, text) || !trim(line).empty()) {
        return fail(ERROR_INVALID_DATA, "a text must be quoted, with only \\\\ and \\\" as escapes");
      }
      // Puts back the terminator that the quoted form leaves out: "ab" is stored as three units, 6
      // bytes.
      text += u'\0';
      bytes = bytes_of_units(text);
    } else if (line.substr(0, 6) == "dword:") {
      uint32_t v;
      // The digits must follow the colon directly, as a space is no hex digit: "dword:7" is read,
      // "dword: 7" is refused.
      if (!read_hex_number(line.substr(6), v)) return fail(ERROR_INVALID_DATA, "dword: takes 1 to 8 hex digits");
      type = REG_DWORD;
      // Copies the number in the machine's byte order, matching the memcpy in append_value.
      bytes.assign(reinterpret_cast<const char*>(&v), 4);
    } else if (line.substr(0, 3) == "hex") {
      // A copy, since the joined lines need storage of their own. `spec` and `head` below point
      // into it, so it must not change after the loop.
      std::string list(line);
      // A trailing "\" continues the list on the next line.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (++i >= lines_.size()) return fail(ERROR_INVALID_DATA, "the hex list ends with \\ on the last line");
        list += trim(lines_[i]);
      }
      std::string_view spec = list;
      size_t colon = spec.find(':');
      if (colon == spec.npos) return fail(ERROR_INVALID_DATA, "hex: or hex(type): expected");
      std::string_view head = spec.substr(0, colon);
      // Stays REG_BINARY for plain "hex"; read_hex_number replaces it for "hex(...)". In "hex(2)",
      // 6 characters long, the number starts at 4 and has 6 - 5 = 1 digit; "hex()" is too short to
      // pass.
      uint32_t t = REG_BINARY;
      if (head != "hex" && !(head.size() > 5 && head.substr(0, 4) == "hex(" && head.back() == ')' &&
                             read_hex_number(head.substr(4, head.size() - 5), t))) {
        return fail(ERROR_INVALID_DATA, "hex: or hex(type): expected");
      }
      type = t;
      if (!read_byte_list(spec.substr(colon + 1), bytes)) {
        return fail(ERROR_INVALID_DATA, "the hex list must be bytes of two hex digits, separated by commas");
      }
      // Widens the 8-bit text to UTF-16, zeros included, so 25,50,00 becomes 25 00 50 00 00 00. No
      // terminator is added: the list has to carry its own.
      if (is_text_type(type)) bytes = bytes_of_units(from_wtf8(bytes));
    } else {
      return fail(ERROR_INVALID_DATA, "unknown value form (text in quotes, dword:, hex:, hex(type): or -)");
    }
    LSTATUS r = RegSetValueExW(key_.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size()));
    if (r) return fail(r, "cannot set the value in " + name_ + ": " + describe_registry_error(r));
    return ERROR_SUCCESS;
  }

  std::vector<std::string_view> lines_;
  size_t line_no_ = 0;
  KeyHolder key_;      // the current section's key
  std::string name_;   // and its name, for messages
  std::string error_;
};

}  // namespace

// `root` is set only when the result is true.
bool parse_root_name(std::string_view name, HKEY& root) {
  for (const RootName* r = roots(); r->key; ++r) {
    if (iequals_ascii(name, r->long_name) || iequals_ascii(name, r->short_name)) {
      root = r->key;
      return true;
    }
  }
  return false;
}

// Compares handle values, so a key opened by a Reg* call gets null even if it lies below a root.
const char* root_name(HKEY root) {
  for (const RootName* r = roots(); r->key; ++r) {
    if (r->key == root) return r->long_name;
  }
  return nullptr;
}

std::string regedit4_name_problem(std::u16string_view name) { return has_line_break(name) ? kLineBreak : ""; }

std::string shown_name(std::u16string_view name) {
  std::string out;
  for (char c : to_wtf8(name)) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else {
      out += c;
    }
  }
  return out;
}

// The number is part of the text, so a status without a case of its own can still be told apart,
// as in "error (999)".
std::string describe_registry_error(LSTATUS status) {
  const char* text;
  switch (static_cast<DWORD>(status)) {
    case ERROR_SUCCESS: text = "success"; break;
    case ERROR_FILE_NOT_FOUND: text = "not found"; break;
    case ERROR_ACCESS_DENIED: text = "access denied"; break;
    case ERROR_INVALID_HANDLE: text = "invalid handle"; break;
    case ERROR_NOT_ENOUGH_MEMORY: text = "out of memory"; break;
    case ERROR_INVALID_DATA: text = "invalid data"; break;
    case ERROR_INVALID_PARAMETER: text = "invalid parameter"; break;
    case ERROR_BAD_PATHNAME: text = "bad key path"; break;
    case ERROR_MORE_DATA: text = "more data"; break;
    case ERROR_NO_MORE_ITEMS: text = "no more items"; break;
    case ERROR_BADDB: text = "the registry store is damaged"; break;
    case ERROR_CANTOPEN: text = "the registry store cannot be opened"; break;
    case ERROR_CANTREAD: text = "the registry store cannot be read"; break;
    case ERROR_CANTWRITE: text = "the registry store cannot be written"; break;
    case ERROR_KEY_DELETED: text = "the key was deleted"; break;
    default: text = "error"; break;
  }
  return std::string(text) + " (" + std::to_string(status) + ")";
}

LSTATUS export_regedit4(HKEY root, std::u16string_view path, std::string& text, std::vector<std::string>& left_out,
                        std::string& error) {
  const char* name = root_name(root);
  if (!name) {
    error = "not a root key";
    return ERROR_INVALID_HANDLE;
  }
  // Walk down by listing each level, so the names come out in their stored case.
  std::u16string full = to_utf16(name);
  // Owns the key reached so far, while `at` only refers to it or to `root`. The caller's root
  // never goes into the holder and so is not closed here.
  KeyHolder current;
  HKEY at = root;
  std::u16string_view rest = path;
  while (!rest.empty()) {
    size_t slash = rest.find(u'\\');
    std::u16string_view want = rest.substr(0, slash);
    rest = slash == rest.npos ? std::u16string_view() : rest.substr(slash + 1);
    // Empty parts are skipped, so leading, trailing and doubled backslashes do not matter.
    if (want.empty()) continue;
    std::u16string found;
    WCHAR buf[256];
    for (DWORD index = 0;; ++index) {
      DWORD cch = 256;
      LSTATUS r = RegEnumKeyExW(at, index, buf, &cch, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r) {
        error = "cannot list " + to_wtf8(full) + ": " + describe_registry_error(r);
        return r;
      }
      if (iequals_ascii(std::u16string_view(buf, cch), want)) {
        found.assign(buf, cch);
        break;
      }
    }
    // A key that walks do not list (the ODBC files' view) still opens by its name.
    if (found.empty()) found.assign(want);
    // A plain handle instead of current.out(), which would close the key that `at` still refers to
    // before the call could use it. The parent is released by reset() once the child is open.
    HKEY next = nullptr;
    if (LSTATUS r = RegOpenKeyExW(at, found.c_str(), 0, KEY_READ, &next)) {
      if (r == ERROR_FILE_NOT_FOUND) {
        error = "no key " + to_wtf8(full + u"\\" + found);
        return r;
      }
      error = "cannot open " + to_wtf8(full + u"\\" + found) + ": " + describe_registry_error(r);
      return r;
    }
    current.reset(next);
    at = next;
    full += u"\\" + found;
  }
  // Written only after the path was found, so a wrong path adds nothing to `text`. An error later,
  // in export_key, leaves the part written so far.
  text += "REGEDIT4\n\n";
  return export_key(at, full, text, left_out, error);
}

LSTATUS import_regedit4(std::string_view text, std::string& error) {
  // An empty `error` after a failure is the sign, tested below, that no line caused it, so text
  // from an earlier call must not remain.
  error.clear();
  LSTATUS r = registry_transaction([&] {
    // Made anew inside the transaction, so its destructor closes the last section's key before the
    // status goes back to registry_transaction.
    Importer importer;
    return importer.run(text, error);
  });
  // Failed outside the lines: the store's transaction did not begin or commit.
  if (r && error.empty()) error = "import failed: " + describe_registry_error(r) + "; nothing was imported";
  return r;
}

}  // namespace vqwin
