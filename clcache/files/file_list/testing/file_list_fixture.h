// A file-list harness: a small engine with its lock table and file list over a
// scripted server port, and requests of fake clients that open and close files the
// way the open operation drives the list.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clcache/files/file_list/afl.h"
#include "clcache/files/file_list/afl_open.h"
#include "clcache/files/file_list/cursors.h"
#include "clcache/records/locks/lock_table.h"
#include "clcache/server/fake_server_port.h"
#include "clcache/testing/gate_fixture.h"

struct FileListEngine {
  explicit FileListEngine(VcdeFileListOptions options = {}, uint32_t level1Kb = 1024)
      : locks(base.clients, level1Kb), list(base.clients, locks, options) {
    list.port = &port;
    base.engine.lockWaitTime = 60000;
  }
  VcdeClients& clients() { return base.clients; }
  ClientEngine base;
  VcdeLockTable locks;
  VcdeFileList list;
  clcache::server::FakeServerPort port;
};

// One fake client, counted as connected while it lives.
class FileRequest {
 public:
  explicit FileRequest(FileListEngine& engine, uint8_t fill = 1) : engine_(engine), request_(engine.clients(), fill) {
    ++engine.base.engine.clientCount;
  }
  ~FileRequest() {
    closeAll();
    --engine_.base.engine.clientCount;
  }

  VcdeRequestFrame& frame() { return request_.frame(); }
  VcdeClient* client() { return request_.client; }

  // The open's use of the list: find or make the record and count a user under the
  // list mutex, then bind a cursor, check the mode and mark it open with the file
  // held. 0 with the cursor current, or the failing status (the user is dropped).
  uint16_t open(const std::string& name, int32_t mode = 0, uint8_t extra = 0) {
    VcdeFileList& list = engine_.list;
    VcdeRequestFrame& f = frame();
    list.lock();
    uint32_t bucket = 0;
    VcdeOpenFile* file = AflFind(list, f, name.c_str(), &bucket);
    if (file == nullptr) {
      if (uint16_t status = AflCreate(list, f, name.c_str(), &file, bucket)) {
        list.unlock();
        return status;
      }
      AflReset(list, *file);
    }
    file->activeAflFlag.fetch_add(1);
    list.unlock();
    f.openFile = file;
    AflLock(*file);
    uint16_t status = AflBindOpen(list, f);
    if (status == 0) {
      status = AflCheckOpenMode(*file, mode, f, f.workCursor);
      if (status == 0) {
        CursorMarkOpen(list, f, int8_t(mode), extra);
        cursors_.push_back(f.workCursor);
        AflUnlock(*file);
        return 0;
      }
      AflUnbindOpen(list, f);  // releases the file and the user
      return status;
    }
    AflUnlock(*file);
    list.lock();
    if (file->activeAflFlag.fetch_sub(1) == 1) AflRemoveIfUnused(list, file);
    list.unlock();
    return status;
  }

  // Binds the cursor with its file held, as a request on it does.
  void enter(VcdeCursor* cursor) {
    frame().openFile = cursor->openFile;
    AflLock(*cursor->openFile);
    CursorMakeCurrent(frame(), cursor);
  }
  void leave() { AflUnlock(*frame().openFile); }

  uint16_t close(VcdeCursor* cursor) {
    enter(cursor);
    const uint16_t status = AflCloseCursor(engine_.list, frame());
    if (status == 0) std::erase(cursors_, cursor);
    else leave();
    return status;
  }
  uint16_t closeLast() { return close(cursors_.back()); }
  void closeAll() {
    while (!cursors_.empty()) closeLast();
  }

  VcdeCursor* cursor(size_t i = 0) { return cursors_.at(i); }
  VcdeOpenFile* file(size_t i = 0) { return cursors_.at(i)->openFile; }
  std::vector<VcdeCursor*>& cursors() { return cursors_; }

 private:
  FileListEngine& engine_;
  GateRequest request_;
  std::vector<VcdeCursor*> cursors_;
};
