#include "classlib/log/user_time_format.h"

#include <locale.h>

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>

namespace vq::log::detail {

namespace {

// The locale name the C library would take for LC_TIME from the environment.
std::string userTimeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

class TimeLocaleCache {
 public:
  ~TimeLocaleCache() {
    if (m_locale) freelocale(m_locale);
  }

  size_t format(const char* pattern, const std::tm& time, char* out, size_t size) {
    std::string name = userTimeLocaleName();
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_locale || name != m_name) replace(name);
    return strftime_l(out, size, pattern, &time, m_locale);
  }

 private:
  void replace(const std::string& name) {
    locale_t made = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    // A locale that is not generated on this machine: the "C" forms.
    if (!made) made = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (!made) throw std::bad_alloc();
    if (m_locale) freelocale(m_locale);
    m_locale = made;
    m_name = name;
  }

  std::mutex m_lock;
  std::string m_name;           // guarded by m_lock
  locale_t m_locale = nullptr;  // guarded by m_lock
};

}  // namespace

size_t formatUserTime(const char* pattern, const std::tm& time, char* out, size_t size) {
  static TimeLocaleCache cache;
  return cache.format(pattern, time, out, size);
}

}  // namespace vq::log::detail
