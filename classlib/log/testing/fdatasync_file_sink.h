// An spdlog file sink that writes each formatted line with write(2) and makes it
// durable with fdatasync: the peer of the benchmarks of logs that flush every entry.
// Benchmarks only. Thread-safe as spdlog's base sink (one mutex).
#pragma once

#include <fcntl.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace vq::log::testing {

class FdatasyncFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FdatasyncFileSink(const std::string& path)
      : m_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
    if (m_fd < 0) throw spdlog::spdlog_ex("cannot open " + path, errno);
  }
  ~FdatasyncFileSink() override { close(m_fd); }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    for (size_t done = 0; done < line.size();) {
      ssize_t n = write(m_fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw spdlog::spdlog_ex("write failed", errno);
      done += static_cast<size_t>(n);
    }
    if (fdatasync(m_fd) != 0) throw spdlog::spdlog_ex("fdatasync failed", errno);
  }
  void flush_() override { fdatasync(m_fd); }

 private:
  int m_fd;
};

}  // namespace vq::log::testing
