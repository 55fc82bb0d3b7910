/*
 * Gives a test a process-wide C locale with a decimal comma and undoes it afterwards. The
 * constructor records the current locale and LOCPATH, enter() tries the installed names and then
 * falls back to running localedef into a temporary folder, and the destructor restores what was
 * recorded. An empty string from enter() is success, so a caller has to look at it before relying
 * on the comma.
 */
#include "classlib/testing/decimal_comma_locale.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>

extern char** environ;

namespace vq::testing {
namespace {

std::string check_comma() {
  // localeconv describes the locale in force, so this has meaning only after a successful
  // setlocale.
  return std::string(std::localeconv()->decimal_point) == "," ? "" : "the locale has no decimal comma";
}

}  // namespace

// With a null name setlocale only asks; its answer is copied because later setlocale calls may
// overwrite that storage.
DecimalCommaLocale::DecimalCommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr)) {
  if (const char* path = getenv("LOCPATH")) m_savedPath = path;
}

DecimalCommaLocale::~DecimalCommaLocale() {
  std::setlocale(LC_ALL, m_saved.c_str());
  // A folder exists only if enter() got as far as mkdtemp, the only path on which LOCPATH may have
  // changed.
  if (!m_folder.empty()) {
    if (m_savedPath.empty()) {
      unsetenv("LOCPATH");
    } else {
      setenv("LOCPATH", m_savedPath.c_str(), 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

std::string DecimalCommaLocale::enter() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name)) return check_comma();
  }
  if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) return "no de_DE locale and no locale sources";
  std::string pattern = ::testing::TempDir() + "vqcl_locale_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, and m_folder is set only after success, so the
  // destructor removes only a folder made here.
  if (!mkdtemp(pattern.data())) return "mkdtemp failed";
  m_folder = pattern;
  std::string target = m_folder + "/de_DE.UTF-8";
  const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "localedef cannot be started";
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child is reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The result is judged by the LC_NUMERIC file and not by the exit status.
  if (!std::filesystem::exists(target + "/LC_NUMERIC")) return "localedef made no de_DE locale";
  // LOCPATH must be set before setlocale, which searches it when loading the locale.
  setenv("LOCPATH", m_folder.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) return "the compiled de_DE locale does not load";
  return check_comma();
}

}  // namespace vq::testing
