#include "platform/vcde/server/undo_recovery.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/engine_log_lines.h"
#include "platform/vcde/server/session_transaction.h"
#include "platform/vcde/store/undo_journal.h"

namespace vcde::server {

namespace {

using store::UndoJournal;

void logLine(const std::string& text) {
  std::fprintf(stderr, "%s%s\n", engineLinePrefix(::getpid()).c_str(), text.c_str());
}

// The files a journal names, opened through the table, closed when it goes.
class JournalFiles {
 public:
  explicit JournalFiles(store::OpenFileTable& files) : files_(files) {}
  ~JournalFiles() {
    for (auto& [number, file] : open_) files_.close(file);
  }
  JournalFiles(const JournalFiles&) = delete;
  JournalFiles& operator=(const JournalFiles&) = delete;

  void name(uint32_t number, const std::vector<uint8_t>& windowsPath, const std::string& journal) {
    if (open_.count(number)) return;
    ClientPath path;
    std::vector<uint8_t> key(windowsPath);
    key.push_back(0);
    std::shared_ptr<store::RecordFile> file;
    store::Status status = ClientPath::locate(key, ClientPath::Use::kExistingFile, &path);
    if (status == store::kStatusSuccess) status = files_.open(path.canonical, path.host, &file);
    if (status != store::kStatusSuccess) {
      logLine("undo journal " + journal + ": file " + std::string(windowsPath.begin(), windowsPath.end()) +
              " skipped, status " + std::to_string(status));
      return;
    }
    open_[number] = std::move(file);
  }
  store::RecordFile* find(uint32_t number) const {
    auto it = open_.find(number);
    return it == open_.end() ? nullptr : it->second.get();
  }

 private:
  store::OpenFileTable& files_;
  std::map<uint32_t, std::shared_ptr<store::RecordFile>> open_;
};

}  // namespace

size_t rollBackJournal(store::OpenFileTable& files, std::span<const uint8_t> bytes, const std::string& name) {
  bool whole = false;
  std::vector<UndoJournal::Entry> entries = UndoJournal::readLeftover(bytes, &whole);
  if (!whole) logLine("undo journal " + name + ": torn or damaged after " + std::to_string(entries.size()) + " record(s)");
  JournalFiles named(files);
  for (const UndoJournal::Entry& entry : entries) {
    if (entry.kind == UndoJournal::kFileRecord) named.name(entry.file, entry.bytes, name);
  }
  size_t undone = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->kind == UndoJournal::kFileRecord) continue;
    store::RecordFile* file = named.find(it->file);
    store::Status status = file ? undoChange(*file, *it) : store::kStatusFileNotOpen;
    if (status == store::kStatusSuccess) {
      ++undone;
    } else if (file) {
      logLine("undo journal " + name + ": slot " + std::to_string(it->slot) + " skipped, status " +
              std::to_string(status));
    }
  }
  return undone;
}

void rollBackLeftoverJournals(store::OpenFileTable& files, const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> journals;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".undo") == 0) journals.push_back(folder + "/" + name);
  }
  for (const std::string& path : journals) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t undone = rollBackJournal(files, bytes, path);
    logLine("undo journal " + path + ": " + std::to_string(undone) + " change(s) rolled back");
    ::unlink(path.c_str());
  }
}

}  // namespace vcde::server
