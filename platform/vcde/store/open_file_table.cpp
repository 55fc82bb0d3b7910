#include "platform/vcde/store/open_file_table.h"

namespace vcde::store {

std::u16string OpenFileTable::keyOf(std::u16string_view windowsPath) {
  std::u16string key(windowsPath);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return key;
}

Status OpenFileTable::create(std::u16string_view windowsPath, const std::string& hostPath,
                             std::span<const uint8_t> spec, CreateMode mode) {
  FileSpec parsed;
  if (Status s = FileSpec::parse(spec, &parsed); s != kStatusSuccess) return s;
  if (Status s = parsed.validate(); s != kStatusSuccess) return s;
  std::lock_guard lock(mutex_);
  if (files_.count(keyOf(windowsPath))) {
    return mode == CreateMode::kKeepExisting ? kStatusFileExists : kStatusFileInUse;
  }
  return RecordFile::create(hostPath, parsed, mode);
}

Status OpenFileTable::open(std::u16string_view windowsPath, const std::string& hostPath,
                           std::shared_ptr<RecordFile>* out) {
  std::u16string key = keyOf(windowsPath);
  std::lock_guard lock(mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) {
    std::unique_ptr<RecordFile> file;
    if (Status s = RecordFile::open(hostPath, &file); s != kStatusSuccess) return s;
    file->fileId_ = nextFileId_++;
    file->tableKey_ = key;
    it = files_.emplace(key, std::shared_ptr<RecordFile>(std::move(file))).first;
  }
  it->second->openCount_.fetch_add(1);
  *out = it->second;
  return kStatusSuccess;
}

void OpenFileTable::close(const std::shared_ptr<RecordFile>& file) {
  if (!file) return;
  std::lock_guard lock(mutex_);
  auto it = files_.find(file->tableKey_);
  if (it == files_.end() || it->second != file) return;
  if (file->openCount_.fetch_sub(1) == 1) files_.erase(it);
}

std::shared_ptr<RecordFile> OpenFileTable::find(std::u16string_view windowsPath) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(keyOf(windowsPath));
  return it == files_.end() ? nullptr : it->second;
}

size_t OpenFileTable::size() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

}  // namespace vcde::store
