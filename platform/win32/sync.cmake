# sync group of the stand-in: critical sections, events, semaphores (in-process and
# cross-process), waits, the named-object namespaces and threads.
target_sources(vqwin PRIVATE
  critical_section.cpp events.cpp fault_seams.cpp file_mappings.cpp named_objects.cpp semaphores.cpp shared_namespace.cpp threads.cpp
  waits.cpp
  mutexes.cpp)

# Helper program of the cross-process tests and benchmark; not a deliverable.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  vq_program(NAME semaphore_child SRCS testing/semaphore_child.cpp DEPS vqwin vqwin_testing)
endif()

vq_test(NAME vqwin_critical_section_test SRCS critical_section_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_events_test SRCS events_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_semaphore_test SRCS semaphore_test.cpp file_mappings_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_threads_test SRCS threads_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_cross_process_semaphore_test SRCS cross_process_semaphore_test.cpp cross_process_event_test.cpp DEPS vqwin vqwin_testing
  LABELS tsan)
if(TARGET vqwin_cross_process_semaphore_test)
  add_dependencies(vqwin_cross_process_semaphore_test semaphore_child)
  target_compile_definitions(vqwin_cross_process_semaphore_test PRIVATE
    SEMAPHORE_CHILD_PATH="$<TARGET_FILE:semaphore_child>")
endif()

vq_benchmark(NAME vqwin_critical_section_benchmark SRCS critical_section_benchmark.cpp DEPS vqwin)
vq_benchmark(NAME win32_cross_process_benchmark SRCS win32_cross_process_benchmark.cpp DEPS vqwin vqwin_testing)
if(TARGET win32_cross_process_benchmark)
  add_dependencies(win32_cross_process_benchmark semaphore_child)
  target_compile_definitions(win32_cross_process_benchmark PRIVATE
    SEMAPHORE_CHILD_PATH="$<TARGET_FILE:semaphore_child>")
endif()
vq_test(NAME vqwin_mutexes_test SRCS mutexes_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_cross_process_mutex_test SRCS cross_process_mutex_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
if(TARGET vqwin_cross_process_mutex_test)
  add_dependencies(vqwin_cross_process_mutex_test semaphore_child)
  target_compile_definitions(vqwin_cross_process_mutex_test PRIVATE SEMAPHORE_CHILD_PATH="$<TARGET_FILE:semaphore_child>")
endif()
