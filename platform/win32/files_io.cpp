/*
 * Keeps the host I/O calls in force behind one atomic pointer, which callers load and tests can
 * swap.
 */
#include "platform/win32/files_io.h"

#include <unistd.h>

#include <atomic>

namespace vqwin {
namespace {

const FileIo kHostIo{::read, ::write, ::fdatasync};
std::atomic<const FileIo*> current{&kHostIo};

}  // namespace

const FileIo& file_io() { return *current.load(std::memory_order_acquire); }

void set_file_io(const FileIo* io) { current.store(io ? io : &kHostIo, std::memory_order_release); }

}  // namespace vqwin
