# system group of the core runtime: files and directories, threads, the clock, locale,
# encoding, computer name and path expansion, the system figures and the alert.
target_sources(vqcore_objects PRIVATE files.cpp threads.cpp time.cpp environment.cpp host_identity.cpp
  system_info.cpp error_alert.cpp)

vq_test(NAME vqcore_files_test SRCS files_test.cpp DEPS w64vqcore3 vqwin_testing)
vq_test(NAME vqcore_files_static_test SRCS files_static_test.cpp DEPS w64vqcore3_static vqwin_testing)
vq_test(NAME vqcore_threads_test SRCS threads_test.cpp DEPS w64vqcore3 LABELS tsan)
vq_test(NAME vqcore_time_test SRCS time_test.cpp DEPS w64vqcore3)
vq_test(NAME vqcore_environment_test SRCS environment_test.cpp system_info_test.cpp DEPS w64vqcore3)
vq_test(NAME vqcore_host_identity_test SRCS host_identity_test.cpp DEPS w64vqcore3)
