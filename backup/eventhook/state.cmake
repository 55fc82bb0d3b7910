# The backup state, the on/off lock, the opens counter and the status command.
list(APPEND SWEH_DATA_SRCS
  state_mgr.cpp on_off_lock.cpp opens_counter.cpp handler_message.cpp backup_status.cpp)

vq_test(NAME sweh_state_test SRCS state_mgr_test.cpp handler_message_test.cpp backup_status_test.cpp
  DEPS sweh_data sweh_eventhook_testing vqwin_testing)
vq_test(NAME sweh_state_threads_test SRCS state_threads_test.cpp
  DEPS sweh_data vqwin_testing LABELS tsan)
