# Turning backup mode off, the files opened in backup mode and the checks they share
# with turning it on.
list(APPEND SWEH_DATA_SRCS handler_errors.cpp handler_checks.cpp backup_off.cpp file_opened.cpp)

if(VQ_BUILD_TESTS)
  vq_library(NAME sweh_off_testing SRCS off_test_support.cpp
    DEPS GTest::gtest PUBLIC_DEPS sweh_fake_engine_host sweh_eventhook_testing vqwin_testing)
endif()
vq_test(NAME sweh_off_test SRCS backup_off_test.cpp file_opened_test.cpp DEPS sweh_off_testing)
vq_test(NAME sweh_off_threads_test SRCS backup_off_threads_test.cpp DEPS sweh_off_testing LABELS tsan)
