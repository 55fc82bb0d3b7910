// vqreg: reads and changes the stand-in registry of KORDB_ROOT, for operators and test
// fixtures. Built on the Reg* functions, so it sees exactly what the product sees.
//
//   vqreg get ROOT KEY [VALUE]              prints a value (the default value without VALUE)
//   vqreg set ROOT KEY VALUE TYPE DATA...   sets a value, making the key when missing
//   vqreg delete ROOT KEY VALUE             deletes a value
//   vqreg deltree ROOT KEY                  deletes a key and everything below it
//   vqreg export ROOT KEY [-o FILE]         writes REGEDIT4 text ("" as KEY: the whole root)
//   vqreg import FILE                       applies REGEDIT4 text, all of it or nothing
//
// set refuses key and value names that REGEDIT4 text cannot write (a line break), so
// export can copy what vqreg makes; export still writes the rest of a tree that holds
// such a name (made through the API), names each one it left out and fails. Each
// change ends with a checkpoint of the store, so that registry.db alone holds it.
//
// ROOT is HKLM, HKCU, HKCR or the long names. TYPE and DATA:
//   sz, expand_sz   one argument, the text
//   dword, qword    a decimal number, or hexadecimal after 0x
//   binary          hex digits, two per byte, optionally separated by commas or spaces
//   multi_sz        one argument per item (none for the empty list)
// get prints texts as they are, numbers in decimal, a list one item per line, other
// types as hex digits (the form binary takes). Exit status 0 on success, 1 with a
// message on stderr on failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32/regedit_text.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace {

using vqwin::describe_registry_error;
using vqwin::from_wtf8;
using vqwin::to_wtf8;

constexpr const char* kUsage =
    "usage: vqreg get ROOT KEY [VALUE]\n"
    "       vqreg set ROOT KEY VALUE TYPE DATA...\n"
    "       vqreg delete ROOT KEY VALUE\n"
    "       vqreg deltree ROOT KEY\n"
    "       vqreg export ROOT KEY [-o FILE]\n"
    "       vqreg import FILE\n"
    "ROOT: HKLM, HKCU, HKCR (or HKEY_LOCAL_MACHINE, ...)\n"
    "TYPE: sz, expand_sz (one text), dword, qword (decimal or 0x hex),\n"
    "      binary (hex digits), multi_sz (one argument per item)\n";

class Failure : public std::exception {
 public:
  explicit Failure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

struct Place {
  HKEY root = nullptr;
  std::u16string path;
  std::string name() const {
    return std::string(vqwin::root_name(root)) + (path.empty() ? "" : "\\" + to_wtf8(path));
  }
};

Place place(const std::string& root, const std::string& key) {
  Place p;
  if (!vqwin::parse_root_name(root, p.root)) throw Failure("unknown root " + root + " (HKLM, HKCU or HKCR)");
  p.path = from_wtf8(key);
  return p;
}

void check(LSTATUS r, const std::string& what) {
  if (r != ERROR_SUCCESS) throw Failure(what + ": " + describe_registry_error(r));
}

void check_name(const char* what, std::u16string_view name) {
  std::string problem = vqwin::regedit4_name_problem(name);
  if (!problem.empty()) throw Failure(std::string(what) + " \"" + vqwin::shown_name(name) + "\" " + problem);
}

// Ends a change: the store's write-ahead file is emptied into registry.db.
void checkpoint() {
  if (LSTATUS r = checkpointRegistry()) {
    throw Failure("the change is made but only in registry.db-wal, not yet in registry.db: " +
                  describe_registry_error(r));
  }
}

bool parse_number(const std::string& text, uint64_t max, uint64_t& value) {
  const char* s = text.c_str();
  int base = 10;
  if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (!*s) return false;
  for (const char* p = s; *p; ++p) {
    bool digit = base == 10 ? (*p >= '0' && *p <= '9') : std::strchr("0123456789abcdefABCDEF", *p) != nullptr;
    if (!digit) return false;
  }
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, base);
  if (errno == ERANGE || *end || v > max) return false;
  value = v;
  return true;
}

std::string parse_binary(const std::string& text) {
  std::string bytes;
  int high = -1;
  for (char c : text) {
    if (c == ',' || c == ' ') {
      if (high >= 0) throw Failure("binary data needs two hex digits per byte: " + text);
      continue;
    }
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) throw Failure("binary data takes hex digits only: " + text);
    if (high < 0) {
      high = d;
    } else {
      bytes += static_cast<char>(high << 4 | d);
      high = -1;
    }
  }
  if (high >= 0) throw Failure("binary data needs two hex digits per byte: " + text);
  return bytes;
}

void append_units(std::string& bytes, std::u16string_view units) {
  for (char16_t c : units) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
}

void write_out(FILE* f, const std::string& text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    throw Failure("cannot write the output");
  }
}

int get(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) throw Failure(std::string("get takes ROOT KEY [VALUE]\n") + kUsage);
  Place p = place(args[0], args[1]);
  std::u16string name = args.size() == 3 ? from_wtf8(args[2]) : u"";
  Key key;
  check(RegOpenKeyExW(p.root, p.path.c_str(), 0, KEY_READ, key.out()), p.name());
  std::string data;
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS r =
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (r == ERROR_MORE_DATA || (r == ERROR_SUCCESS && size > data.size())) {
      data.resize(size);
      continue;
    }
    check(r, (name.empty() ? std::string("the default value") : "the value " + to_wtf8(name)) + " of " + p.name());
    data.resize(size);
    break;
  }
  std::u16string units(data.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
  std::string out;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    out = to_wtf8(units.substr(0, units.find(u'\0'))) + "\n";
  } else if (type == REG_MULTI_SZ) {
    for (size_t at = 0; at < units.size() && units[at] != 0;) {
      size_t end = units.find(u'\0', at);
      if (end == units.npos) end = units.size();
      out += to_wtf8(units.substr(at, end - at)) + "\n";
      at = end + 1;
    }
  } else if (type == REG_DWORD && data.size() == 4) {
    uint32_t v;
    std::memcpy(&v, data.data(), 4);
    out = std::to_string(v) + "\n";
  } else if (type == REG_QWORD && data.size() == 8) {
    uint64_t v;
    std::memcpy(&v, data.data(), 8);
    out = std::to_string(v) + "\n";
  } else {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : data) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    out += "\n";
  }
  write_out(stdout, out);
  return 0;
}

int set(const std::vector<std::string>& args) {
  if (args.size() < 4) throw Failure(std::string("set takes ROOT KEY VALUE TYPE DATA...\n") + kUsage);
  Place p = place(args[0], args[1]);
  std::u16string name = from_wtf8(args[2]);
  check_name("the key name", p.path);
  check_name("the value name", name);
  const std::string& type_name = args[3];
  std::vector<std::string> data_args(args.begin() + 4, args.end());
  DWORD type;
  std::string bytes;
  auto one = [&]() -> const std::string& {
    if (data_args.size() != 1) throw Failure("the type " + type_name + " takes one DATA argument");
    return data_args[0];
  };
  if (type_name == "sz" || type_name == "expand_sz") {
    type = type_name == "sz" ? REG_SZ : REG_EXPAND_SZ;
    append_units(bytes, from_wtf8(one()));
    append_units(bytes, std::u16string(1, u'\0'));
  } else if (type_name == "dword" || type_name == "qword") {
    bool dword = type_name == "dword";
    uint64_t v;
    if (!parse_number(one(), dword ? 0xFFFFFFFFull : ~0ull, v)) {
      throw Failure("not a " + type_name + " number: " + one() + " (decimal, or hex after 0x)");
    }
    type = dword ? REG_DWORD : REG_QWORD;
    if (dword) {
      uint32_t d = static_cast<uint32_t>(v);
      bytes.assign(reinterpret_cast<const char*>(&d), 4);
    } else {
      bytes.assign(reinterpret_cast<const char*>(&v), 8);
    }
  } else if (type_name == "binary") {
    type = REG_BINARY;
    bytes = parse_binary(one());
  } else if (type_name == "multi_sz") {
    type = REG_MULTI_SZ;
    for (const std::string& item : data_args) {
      if (item.empty()) throw Failure("a multi_sz item cannot be empty (it would end the list)");
      append_units(bytes, from_wtf8(item));
      append_units(bytes, std::u16string(1, u'\0'));
    }
    append_units(bytes, std::u16string(1, u'\0'));
  } else {
    throw Failure("unknown type " + type_name + " (sz, expand_sz, dword, qword, binary, multi_sz)");
  }
  Key key;
  check(RegCreateKeyExW(p.root, p.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr), p.name());
  check(RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())),
        "setting " + args[2] + " in " + p.name());
  checkpoint();
  return 0;
}

int remove_value(const std::vector<std::string>& args) {
  if (args.size() != 3) throw Failure(std::string("delete takes ROOT KEY VALUE\n") + kUsage);
  Place p = place(args[0], args[1]);
  Key key;
  check(RegOpenKeyExW(p.root, p.path.c_str(), 0, KEY_READ | KEY_WRITE, key.out()), p.name());
  check(RegDeleteValueW(key.get(), from_wtf8(args[2]).c_str()), "the value " + args[2] + " of " + p.name());
  checkpoint();
  return 0;
}

int deltree(const std::vector<std::string>& args) {
  if (args.size() != 2) throw Failure(std::string("deltree takes ROOT KEY\n") + kUsage);
  Place p = place(args[0], args[1]);
  if (p.path.empty()) throw Failure("deltree needs a key below the root");
  check(RegDeleteTreeW(p.root, p.path.c_str()), p.name());
  checkpoint();
  return 0;
}

int export_text(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size() || !file.empty()) throw Failure("-o takes one FILE");
      file = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2) throw Failure(std::string("export takes ROOT KEY [-o FILE]\n") + kUsage);
  Place p = place(rest[0], rest[1]);
  std::string text, error;
  std::vector<std::string> left_out;
  if (vqwin::export_regedit4(p.root, p.path, text, left_out, error)) throw Failure(error);
  if (file.empty()) {
    write_out(stdout, text);
  } else {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw Failure("cannot write " + file + ": " + std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw Failure("cannot write " + file);
  }
  if (left_out.empty()) return 0;
  for (const std::string& what : left_out) std::fprintf(stderr, "vqreg: left out %s\n", what.c_str());
  std::fprintf(stderr, "vqreg: the export is incomplete: %zu left out\n", left_out.size());
  return 1;
}

int import_text(const std::vector<std::string>& args) {
  if (args.size() != 1) throw Failure(std::string("import takes FILE\n") + kUsage);
  FILE* f = std::fopen(args[0].c_str(), "rb");
  if (!f) throw Failure("cannot read " + args[0] + ": " + std::strerror(errno));
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw Failure("cannot read " + args[0]);
  std::string error;
  if (vqwin::import_regedit4(text, error)) throw Failure(args[0] + ": " + error);
  checkpoint();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) throw Failure(kUsage);
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "help" || command == "-h" || command == "--help") {
      write_out(stdout, kUsage);
      return 0;
    }
    int status;
    if (command == "get") {
      status = get(args);
    } else if (command == "set") {
      status = set(args);
    } else if (command == "delete") {
      status = remove_value(args);
    } else if (command == "deltree") {
      status = deltree(args);
    } else if (command == "export") {
      status = export_text(args);
    } else if (command == "import") {
      status = import_text(args);
    } else {
      throw Failure("unknown command " + command + "\n" + kUsage);
    }
    if (std::fflush(stdout) != 0) throw Failure("cannot write the output");
    return status;
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::fprintf(stderr, "vqreg: %s\n", text.c_str());
    return 1;
  }
}
