/*
 * Picks a name, creates the file exclusively and hands back only its path. The first name comes
 * from the operating system's own temporary-name call and later ones from a random generator; both
 * are only proposals, since the exclusive create in the target folder decides who owns a name.
 * Paths are built as narrow text and widened for the create and delete calls.
 */
#include "recmgr/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "core/vq_string.h"
#include "platform/win32/ansi_forms.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"

namespace {

// The operating system's temporary folder is used only up to this length.
constexpr DWORD kTempFolderRoom = 66;
constexpr size_t kCandidateDigits = 9;

std::atomic<HANDLE (*)(const char16_t*)> createHook{nullptr};

std::u16string wide(const std::string& text) {
  size_t units = VQAnsiToUnicode(nullptr, text.c_str(), 0);
  std::u16string out(units + 1, u'\0');
  VQAnsiToUnicode(out.data(), text.c_str(), out.size());
  out.resize(units);
  return out;
}

HANDLE createNew(const char16_t* path) {
  if (HANDLE (*hook)(const char16_t*) = createHook.load()) return hook(path);
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The prefix and a random number, cut to 9 characters, then ".tmp".
std::string nextCandidate(const char* prefix) {
  // The language makes the initialisation of these statics thread-safe, but drawing from the
  // generator changes its state and needs the lock.
  static std::mutex guard;
  static std::mt19937_64 generator(std::random_device{}() ^ uint64_t(getpid()) ^
                                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  uint64_t number;
  {
    std::lock_guard lock(guard);
    number = generator();
  }
  std::string name = std::string(prefix) + std::to_string(number % 1000000000u);
  // With the prefix vrb and the number 123456789 this keeps vrb123456, so six digits vary.
  if (name.size() > kCandidateDigits) name.resize(kCandidateDigits);
  return name + ".tmp";
}

// The name the operating system's temporary-name call gives, its file deleted again.
std::string firstCandidate(const char* prefix) {
  char folder[MAX_PATH] = {};
  DWORD n = GetTempPathA(sizeof folder, folder);
  // Zero is a failure; a folder that does not fit the buffer reports its needed size, which is
  // over the limit too.
  if (n == 0 || n > kTempFolderRoom) return nextCandidate(prefix);
  char name[MAX_PATH] = {};
  if (GetTempFileNameA(folder, prefix, 0, name) == 0) return nextCandidate(prefix);
  // The call has created the file; left in place, it would make the exclusive create fail when the
  // target is this same folder.
  DeleteFileW(wide(name).c_str());
  const char* last = std::strrchr(name, '\\');
  return last ? last + 1 : name;
}

}  // namespace

int32_t RecmgrCreateTempFile(const char* directory, const char* prefix, char* fileName) {
  if (!fileName) return kRecmgrTempFileFailed;
  if (!prefix) prefix = "";
  try {
    std::string folder = directory && directory[0] ? directory : ".";
    std::string candidate = firstCandidate(prefix);
    for (int32_t attempt = 0; attempt < kRecmgrTempFileTries; ++attempt) {
      std::string path = folder + "\\" + candidate;
      // Staying below MAX_PATH leaves room for the terminator in the caller's buffer; a longer
      // path just uses up a try.
      if (path.size() < MAX_PATH) {
        HANDLE file = createNew(wide(path).c_str());
        if (file != INVALID_HANDLE_VALUE) {
          // The file stays behind after the close and keeps the name taken.
          CloseHandle(file);
          std::memcpy(fileName, path.c_str(), path.size() + 1);
          return 0;
        }
      }
      candidate = nextCandidate(prefix);
    }
  } catch (...) {
  }
  return kRecmgrTempFileFailed;
}

int32_t RecmgrGetTempFileName(const char* prefix, const char* directory, char* fileName, int32_t mode) {
  if (!fileName) return 0;
  if (directory && directory[0]) {
    RecmgrCreateTempFile(directory, prefix, fileName);
    return 0;
  }
  char folder[MAX_PATH] = {};
  fileName[0] = '\0';
  if (GetTempPathA(sizeof folder, folder) == 0) return 0;
  if (GetTempFileNameA(folder, prefix ? prefix : "", 0, fileName) == 0) return 0;
  if (mode == 3) {
    DeleteFileW(wide(fileName).c_str());
    // C:\Temp\vrb1.tmp becomes C:\Temp.
    if (char* last = std::strrchr(fileName, '\\')) *last = '\0';
  }
  return 0;
}

void RecmgrSetTempCreateForTesting(HANDLE (*create)(const char16_t*)) { createHook.store(create); }
