/*
 * Gives each calling thread its own link to an engine socket and keeps the table of open sessions,
 * under one mutex. A link is owned by its thread's t_links, and moves to the idle pool when the
 * thread ends unless closeAll came in between. inUse_ holds bare pointers to the threads' links,
 * so closeAll can shut down what it does not own. closeAll also raises the generation, by which a
 * thread learns at its next link() that its links are dead.
 */
#include "platform/vcde/netl/layer_state.h"

#include <unistd.h>

#include "platform/vcde/wire/frame.h"

namespace vcde::netl {

// A thread's links, given back to the idle pool when the thread ends.
struct ThreadLinks {
  std::map<std::string, std::unique_ptr<ServerLink>> links;
  uint64_t generation = 0;
  ~ThreadLinks() { LayerState::instance().giveBack(links); }
};

namespace {

thread_local ThreadLinks t_links;

}  // namespace

LayerState& LayerState::instance() {
  // Never destroyed: threads give their links back until the very end.
  static LayerState* state = new LayerState;
  return *state;
}

ServerLink* LayerState::link(const std::string& socketPath) {
  {
    std::lock_guard lock(mutex_);
    if (t_links.generation != generation_) {
      // Shut down by closeAll since this thread last called: of no further use.
      for (auto& [path, l] : t_links.links) inUse_.erase(l.get());
      t_links.links.clear();
      t_links.generation = generation_;
    }
    auto mine = t_links.links.find(socketPath);
    if (mine != t_links.links.end()) return mine->second.get();
    pid_t self = ::getpid();
    for (auto it = idle_.find(socketPath); it != idle_.end() && it->first == socketPath;) {
      std::unique_ptr<ServerLink> l = std::move(it->second);
      it = idle_.erase(it);
      if (!l->belongsTo(self)) continue;  // inherited across fork(): the parent's
      ServerLink* raw = l.get();
      inUse_.insert(raw);
      t_links.links.emplace(socketPath, std::move(l));
      return raw;
    }
  }
  // Connects with the mutex released, so an engine slow to accept does not hold up threads that
  // use other links or sessions.
  std::unique_ptr<ServerLink> fresh = ServerLink::connect(socketPath);
  if (!fresh) return nullptr;
  std::lock_guard lock(mutex_);
  ServerLink* raw = fresh.get();
  inUse_.insert(raw);
  t_links.links[socketPath] = std::move(fresh);
  return raw;
}

void LayerState::dropLink(const std::string& socketPath) {
  // Declared before the lock, so it is destroyed after the mutex is released; the same order is
  // used in removeSession, setNotify and closeAll.
  std::unique_ptr<ServerLink> gone;
  std::lock_guard lock(mutex_);
  auto it = t_links.links.find(socketPath);
  if (it == t_links.links.end()) return;
  inUse_.erase(it->second.get());
  gone = std::move(it->second);
  t_links.links.erase(it);
}

void LayerState::giveBack(std::map<std::string, std::unique_ptr<ServerLink>>& links) {
  std::lock_guard lock(mutex_);
  for (auto& [path, l] : links) {
    inUse_.erase(l.get());
    // A link from before the last closeAll is already shut down, so it stays in the map for
    // clear() to destroy.
    if (t_links.generation == generation_) idle_.emplace(path, std::move(l));
  }
  links.clear();
}

uint32_t LayerState::addSession(LayerSession session) {
  std::lock_guard lock(mutex_);
  // A known socket keeps its number and a new one takes the current count. The second socket gets
  // 1, so a masked engine handle of 3 becomes 0x01000003. The 257th would get 256, which does not
  // fit the top byte, so its entry is taken out again.
  auto [engine, added] = engines_.emplace(session.socketPath, uint32_t(engines_.size()));
  if (engine->second > 0xFF) {
    engines_.erase(engine);
    return 0;
  }
  uint32_t handle = (engine->second << 24) | (session.engineHandle & wire::kSessionHandleMask);
  // An engine restarted under the same socket hands out its handles again.
  sessions_[handle] = std::move(session);
  return handle;
}

std::optional<LayerSession> LayerState::session(uint32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return std::nullopt;
  // A copy, whose shared_ptr keeps the notify stream alive for a waiting caller even if the
  // session is removed meanwhile.
  return it->second;
}

void LayerState::removeSession(uint32_t handle) {
  std::shared_ptr<ServerLink> notify;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return;
  notify = std::move(it->second.notify);
  if (notify) notify->shutdown();
  sessions_.erase(it);
}

bool LayerState::setNotify(uint32_t handle, std::shared_ptr<ServerLink> notify) {
  std::shared_ptr<ServerLink> old;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return false;
  old = std::move(it->second.notify);
  if (old) old->shutdown();
  it->second.notify = std::move(notify);
  return true;
}

void LayerState::closeAll() {
  std::multimap<std::string, std::unique_ptr<ServerLink>> idle;
  std::map<uint32_t, LayerSession> sessions;
  std::lock_guard lock(mutex_);
  // engines_ is not cleared, so a socket keeps its number for sessions opened later.
  ++generation_;
  idle.swap(idle_);
  sessions.swap(sessions_);
  for (ServerLink* l : inUse_) l->shutdown();
  for (auto& [handle, s] : sessions) {
    if (s.notify) s.notify->shutdown();
  }
}

}  // namespace vcde::netl
