# The program's tests: the rules without a display, the stop flag across threads, the
# dialogs in process under Xvfb over a scripted backup API.
# The kit links no class library: each test names one after the kit (the order the
# linker needs).
if(NOT VQ_BUILD_TESTS AND NOT VQ_BUILD_BENCHMARKS)
  return()
endif()

vq_test(NAME vlbackupgui_rules_test
  SRCS dialog_rules_test.cpp button_style_rules_test.cpp log_listing_test.cpp started_programs_test.cpp
  DEPS vlbackupgui_windows vlbackupgui_rules vqugrid w64vqcl3_static vqwin_testing)
if(TARGET vlbackupgui_rules_test)
  add_dependencies(vlbackupgui_rules_test argument_recorder)
endif()
vq_test(NAME vlbackupgui_stop_flag_test SRCS stop_flag_test.cpp DEPS vlbackupgui_rules vqugrid w64vqcl3_static LABELS tsan)
