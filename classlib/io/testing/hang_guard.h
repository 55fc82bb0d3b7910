// A watchdog for tests of loops that a fault could make endless: when the guarded
// scope has not ended within the time allowed, the test program prints what hung and
// ends at once with a failure, instead of blocking the test run. One guard per scope;
// the watchdog thread is stopped by the guard's destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vq::io::testing {

class HangGuard {
 public:
  HangGuard(std::string what, std::chrono::seconds allowed)
      : m_what(std::move(what)), m_watchdog([this, allowed] { watch(allowed); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_ended.notify_one();
    m_watchdog.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  void watch(std::chrono::seconds allowed) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_ended.wait_for(lock, allowed, [this] { return m_done; })) return;
    std::fprintf(stderr, "HANG: %s did not end within %lld s\n", m_what.c_str(),
                 static_cast<long long>(allowed.count()));
    std::_Exit(EXIT_FAILURE);
  }

  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;
  std::thread m_watchdog;  // last: starts once the rest is made
};

}  // namespace vq::io::testing
