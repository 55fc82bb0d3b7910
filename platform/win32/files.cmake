# files group of the stand-in: file handles, file and directory functions.
target_sources(vqwin PRIVATE files_io.cpp files_support.cpp files.cpp directories.cpp drives.cpp)

vq_test(NAME vqwin_files_test SRCS files_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_directories_test SRCS directories_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_files_threads_test SRCS files_threads_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_drives_test SRCS drives_test.cpp DEPS vqwin vqwin_testing)
