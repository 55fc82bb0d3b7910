# The synchronisation and thread classes (vq::sync, vq::exec) and the multi-thread
# buffers built on them.
target_sources(vqcl_objects PRIVATE
  sync/handle_detail.cpp
  sync/object.cpp
  sync/lock_object.cpp
  sync/mutex.cpp
  sync/fake_mutex.cpp
  sync/reader_writer_lock.cpp
  sync/event.cpp
  sync/gate.cpp
  sync/semaphore.cpp
  sync/scoped_lock.cpp
  sync/thread.cpp
  sync/registered_atomics.cpp
  util/mt_char_buffer.cpp
  util/mt_byte_buffer.cpp)

vq_test(NAME vqcl_sync_test SRCS sync/sync_test.cpp DEPS w64vqcl3 LABELS tsan)
# The core-answer mapping is internal to the library: reached through the static copy.
vq_test(NAME vqcl_sync_handle_detail_test SRCS sync/handle_detail_test.cpp DEPS w64vqcl3_static)
vq_test(NAME vqcl_thread_test SRCS sync/thread_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_test(NAME vqcl_mt_buffer_test SRCS util/mt_buffer_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_benchmark(NAME vqcl_lock_benchmark SRCS sync/lock_benchmark.cpp DEPS w64vqcl3)
