/*
 * Finds unixODBC's ini files, parses them into shared read-only data and changes them under a file
 * lock. A read first asks a small cache by path and file identity; on a miss it takes a shared
 * flock, asks again, then parses and remembers. A write takes an exclusive flock, checks the whole
 * batch, hands the changes one by one to unixODBC and, on release, moves the modification time
 * forward, which makes kept parses stale. One mutex guards the cache, another the unixODBC writes.
 */
#include "platform/win32/odbc_ini_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/odbc/odbc_api.h"

namespace vqwin {
namespace {

// Folds ASCII letters only, so the bytes of UTF-8 names pass unchanged and the locale plays no
// part.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = upper(c);
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The home of the password database's entry, as unixODBC looks it up (HOME is not read).
std::string home_folder() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    // pw_dir points into `buffer`, so the returned string must copy it before the buffer goes.
    return found->pw_dir;
  }
  return {};
}

// A difference in any of these fields makes a kept parse stale. The time becomes one count of
// nanoseconds: 5 s and 7 ns give 5000000007.
OdbcIniIdentity identity_of(const struct stat& st) {
  return OdbcIniIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<int64_t>(st.st_size),
                         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Reads and parses what `fd` holds (from its start); the caller holds a lock on it.
int parse_descriptor(int fd, std::shared_ptr<const OdbcIniData>& out) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return errno;
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // The file ended before the size fstat gave; the resize below drops the unread tail, which
    // would otherwise be parsed as NUL bytes.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  auto data = std::make_shared<OdbcIniData>(parse_odbc_ini(text));
  data->identity = identity_of(st);
  out = std::move(data);
  return 0;
}

// Parsed files by path, kept while their identity holds; a few, newest first.
struct ParsedCache {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<const OdbcIniData>>> files;
};
ParsedCache& parsed_cache() {
  static ParsedCache* cache = new ParsedCache;  // never destroyed: reads may run during exit
  return *cache;
}
constexpr size_t kParsedFiles = 8;

// The shared_ptr keeps the data alive for its caller even after remember() has dropped the entry.
std::shared_ptr<const OdbcIniData> cached(const std::string& path, const OdbcIniIdentity& id) {
  ParsedCache& c = parsed_cache();
  std::lock_guard lock(c.mutex);
  for (auto& [p, data] : c.files) {
    if (p == path && data->identity == id) return data;
  }
  return nullptr;
}

void remember(const std::string& path, std::shared_ptr<const OdbcIniData> data) {
  ParsedCache& c = parsed_cache();
  std::lock_guard lock(c.mutex);
  // The older parse of this path goes first, so a changed file replaces its own entry and pushes
  // out no other. With eight other paths kept, the one at the back makes room.
  std::erase_if(c.files, [&](const auto& e) { return e.first == path; });
  if (c.files.size() >= kParsedFiles) c.files.pop_back();
  c.files.emplace(c.files.begin(), path, std::move(data));
}

// libodbcinst's profile functions keep global state without a guard of their own.
std::mutex& odbcinst_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

int lock_descriptor(int fd, int how) {
  while (flock(fd, how) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A file of the system folder. unixODBC takes an empty ODBCSYSINI as the folder ""
// (so "/odbc.ini").
std::string in_system_folder(std::string_view name) {
  const char* sys = std::getenv("ODBCSYSINI");
  std::string_view folder = sys ? sys : "/etc";
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append("/").append(name);
  return path;
}

}  // namespace

std::string OdbcIniPaths::current_system() { return in_system_folder("odbc.ini"); }

std::string OdbcIniPaths::current_drivers() {
  const char* inst = env("ODBCINSTINI");
  return in_system_folder(inst ? inst : "odbcinst.ini");
}

std::string OdbcIniPaths::current_user() {
  if (const char* user = env("ODBCINI")) return user;
  return home_folder() + "/.odbc.ini";
}

OdbcIniPaths OdbcIniPaths::current() { return OdbcIniPaths{current_drivers(), current_system(), current_user()}; }

const std::string* OdbcIniSection::find(std::string_view key) const {
  for (const auto& e : entries) {
    if (iequals(e.key, key)) return &e.value;
  }
  return nullptr;
}

const OdbcIniSection* OdbcIniData::find(std::string_view name) const {
  std::string key = folded(name);
  // Finds the first entry not below `key`. That may be another name (asking for ALPH can land on
  // ALPHA), hence the equality test.
  auto at = std::lower_bound(by_name.begin(), by_name.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  return at != by_name.end() && at->first == key ? &sections[at->second] : nullptr;
}

const std::string* OdbcIniData::value(std::string_view section, std::string_view key) const {
  const OdbcIniSection* s = find(section);
  return s ? s->find(key) : nullptr;
}

// Walks the text line by line, with `current` as the section that takes the entries, then builds
// the sorted index. [zeta], [Alpha], [ZETA] give the index (ALPHA, 1), (ZETA, 0), while `sections`
// keeps all three.
OdbcIniData parse_odbc_ini(std::string_view text) {
  OdbcIniData data;
  OdbcIniSection* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view body = trim(line);
    if (body.empty() || body.front() == '#' || body.front() == ';') continue;
    // unixODBC refuses a file whose first entry is not a section at the line's start:
    // then it reads no section at all.
    if (!current && line.front() != '[') return OdbcIniData{};
    if (body.front() == '[') {
      body.remove_prefix(1);
      size_t close = body.find(']');
      // Text after the bracket is dropped; without a closing bracket the rest of the line is the
      // name, so "[D" gives D.
      if (close != std::string_view::npos) body = body.substr(0, close);
      data.sections.push_back(OdbcIniSection{std::string(trim(body)), {}});
      // push_back may move the sections, so the pointer is taken anew after each one.
      current = &data.sections.back();
      continue;
    }
    // The first "=" splits the line: "Eq=a=b" gives Eq and "a=b". A line without one becomes a key
    // with an empty value.
    size_t eq = body.find('=');
    std::string_view key = eq == std::string_view::npos ? body : trim(body.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(body.substr(eq + 1));
    current->entries.push_back(OdbcIniEntry{std::string(key), std::string(value)});
  }
  auto& index = data.by_name;
  for (size_t i = 0; i < data.sections.size(); ++i) index.emplace_back(folded(data.sections[i].name), i);
  // Stable, so that of the sections of one name the file's first stays.
  auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
  std::stable_sort(index.begin(), index.end(), before);
  index.erase(std::unique(index.begin(), index.end(), same), index.end());
  return data;
}

int read_odbc_ini(const std::string& path, std::shared_ptr<const OdbcIniData>& out) {
  // A file whose identity is that of a parse kept whole needs no lock: every change of
  // ours moves the identity, and what is kept was read complete.
  struct stat now{};
  if (stat(path.c_str(), &now) == 0) {
    if (auto hit = cached(path, identity_of(now))) {
      out = std::move(hit);
      return 0;
    }
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      out = std::make_shared<const OdbcIniData>();
      return 0;
    }
    return errno;
  }
  int r = lock_descriptor(fd, LOCK_SH);
  if (r == 0) {
    struct stat st{};
    // The identity is taken again under the lock: the file may have changed since the stat above,
    // or another thread may have parsed it meanwhile.
    if (fstat(fd, &st) != 0) {
      r = errno;
    } else if (auto hit = cached(path, identity_of(st))) {
      out = std::move(hit);
    } else if ((r = parse_descriptor(fd, out)) == 0) {
      remember(path, out);
    }
  }
  close(fd);  // drops the lock
  return r;
}

// The rules follow from how parse_odbc_ini reads: trim cuts outer blanks, a leading "#" or ";"
// makes a comment, "]" ends a section name and the first "=" ends a key.
bool odbc_ini_name_ok(std::string_view name, bool is_key) {
  if (name.empty() || blank(name.front()) || blank(name.back())) return false;
  if (name.front() == '#' || name.front() == ';') return false;
  for (char c : name) {
    if (c == '\0' || c == '\r' || c == '\n' || c == '[' || c == ']') return false;
    if (is_key && c == '=') return false;
  }
  return true;
}

bool odbc_ini_value_ok(std::string_view value) {
  // The length is given because the literal starts with NUL; without it the view would be empty
  // and match nothing.
  return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// O_CREAT makes the file but not its folder, so a missing folder leaves ENOENT in error_. When the
// lock fails, fd_ stays open for the destructor to close, and error_ stops read and write.
OdbcIniWriteLock::OdbcIniWriteLock(const std::string& path) : path_(path) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  error_ = lock_descriptor(fd_, LOCK_EX);
}

OdbcIniWriteLock::~OdbcIniWriteLock() {
  if (fd_ < 0) return;
  if (changed_ && error_ == 0) {
    // Coarse file times may not move within one tick: step at least 1 ns past the old.
    struct stat st{};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (fstat(fd_, &st) == 0) {
      // The new time is the later of the clock and the file's time plus 1 ns; 5 s 999999999 ns
      // carries over to 6 s 0 ns.
      timespec after = st.st_mtim;
      if (++after.tv_nsec >= 1000000000) {
        after.tv_nsec = 0;
        ++after.tv_sec;
      }
      if (now.tv_sec < after.tv_sec || (now.tv_sec == after.tv_sec && now.tv_nsec < after.tv_nsec)) now = after;
    }
    timespec times[2] = {{0, UTIME_OMIT}, now};
    futimens(fd_, times);
  }
  // Closing drops the lock, so it comes after futimens: a reader that waited for the lock finds
  // the new time.
  close(fd_);
}

int OdbcIniWriteLock::read(std::shared_ptr<const OdbcIniData>& out) {
  if (error_) return error_;
  // A flock belongs to the open file description, so the holder must read through fd_;
  // read_odbc_ini would open the path again and, on a cache miss, wait for this very lock. The
  // parse is not remembered, as more writes may follow before the time is stepped.
  return parse_descriptor(fd_, out);
}

int OdbcIniWriteLock::write(std::span<const OdbcIniChange> changes) {
  if (error_) return error_;
  // The whole batch is checked before the first write, so EINVAL leaves the contents alone. A
  // value without a key is refused too.
  for (const auto& c : changes) {
    if (!odbc_ini_name_ok(c.section, false)) return EINVAL;
    if (c.key && !odbc_ini_name_ok(*c.key, true)) return EINVAL;
    if (c.value && (!c.key || !odbc_ini_value_ok(*c.value) || c.key->size() + c.value->size() > kOdbcIniMaxEntry)) {
      return EINVAL;
    }
  }
  std::lock_guard lock(odbcinst_mutex());
  for (const auto& c : changes) {
    // Set before the call, so that a write that fails partway still moves the file's time. After
    // EIO, earlier changes of the batch are not rolled back.
    changed_ = true;
    BOOL ok = SQLWritePrivateProfileString(c.section.c_str(), c.key ? c.key->c_str() : nullptr,
                                           c.value ? c.value->c_str() : nullptr, path_.c_str());
    if (!ok) return EIO;
  }
  return 0;
}

int write_odbc_ini(const std::string& path, std::span<const OdbcIniChange> changes) {
  OdbcIniWriteLock lock(path);
  return lock.write(changes);
}

}  // namespace vqwin
