# The hook's entry points and the post-crash roll-in they start.
list(APPEND SWEH_DATA_SRCS hook_entry_points.cpp post_crash_thread.cpp module_objects.cpp)

vq_test(NAME sweh_entry_test SRCS hook_entry_points_test.cpp DEPS sweh_off_testing)
vq_test(NAME sweh_rollin_test SRCS post_crash_thread_test.cpp DEPS sweh_off_testing)
vq_test(NAME sweh_rollin_threads_test SRCS post_crash_thread_threads_test.cpp DEPS sweh_off_testing LABELS tsan)
