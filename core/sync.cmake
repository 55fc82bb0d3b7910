# sync group of the core runtime: mutexes, semaphores, events and gates, and the
# reader/writer lock.
target_sources(vqcore_objects PRIVATE
  sync_mutex.cpp kernel_object_record.cpp semaphore.cpp event_gate.cpp rw_lock.cpp)

vq_test(NAME core_sync_mutex_test SRCS sync_mutex_test.cpp DEPS w64vqcore3_static vqwin_testing LABELS tsan)
vq_test(NAME core_semaphore_test SRCS semaphore_test.cpp DEPS w64vqcore3 vqwin_testing LABELS tsan)
vq_test(NAME core_event_gate_test SRCS event_gate_test.cpp DEPS w64vqcore3 vqwin_testing LABELS tsan)
vq_test(NAME core_rw_lock_test SRCS rw_lock_test.cpp DEPS w64vqcore3 vqwin_testing LABELS tsan)

# A second process that meets the test's cross-process semaphores.
if(VQ_BUILD_TESTS)
  vq_program(NAME core_semaphore_child SRCS testing/semaphore_child.cpp DEPS w64vqcore3)
endif()
vq_test(NAME core_semaphore_cross_process_test SRCS semaphore_cross_process_test.cpp DEPS w64vqcore3 vqwin_testing
  LABELS tsan)
if(TARGET core_semaphore_cross_process_test)
  add_dependencies(core_semaphore_cross_process_test core_semaphore_child)
  target_compile_definitions(core_semaphore_cross_process_test PRIVATE
    CORE_SEMAPHORE_CHILD_PATH="$<TARGET_FILE:core_semaphore_child>")
endif()

vq_benchmark(NAME core_mutex_benchmark SRCS mutex_benchmark.cpp DEPS w64vqcore3)
