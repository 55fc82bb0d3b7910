// The management library's connections: handle -1 and every handle that
// VlConnectServer gave out and VlDisconnect has not closed, each with the server it
// reaches ("" for this computer's engine, which needs no login) and the names snapshot
// that VlGetDbNamesData takes for it.
//
// Thread-safe: one mutex guards the table; no call blocks.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vcde::zmi {

inline constexpr int32_t kLocalHandle = -1;

// True when `server` names this computer: its computer name or host name (any case),
// or "localhost".
bool isThisComputer(const std::string& server);

class ConnectionTable {
 public:
  // A new handle for `server` ("" this computer, shown by its computer name).
  int32_t open(const std::string& server, const std::string& shownName);
  bool close(int32_t handle);

  struct Connection {
    std::string server;     // "" for this computer
    std::string shownName;  // as VlGetServerName answers it
    std::optional<std::vector<std::string>> names;  // the database names snapshot
  };
  // The connection's server and shown name; none for a handle not open.
  std::optional<Connection> find(int32_t handle);
  bool setNames(int32_t handle, std::optional<std::vector<std::string>> names);

  static ConnectionTable& instance();

 private:
  Connection& local();

  std::mutex mutex_;
  std::map<int32_t, Connection> connections_;  // guarded by mutex_; -1 made on first use
  int32_t next_ = 1;                           // guarded by mutex_
};

}  // namespace vcde::zmi
