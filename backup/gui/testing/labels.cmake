# Run by ctest after the discovered tests are read: the second labels, which the
# helper's one-label form cannot give (the display tests make the screenshots; the
# black-box tests are end to end).
foreach(test IN LISTS vlbackupgui_dialog_test_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "gui;screenshots")
endforeach()
foreach(test IN LISTS vlbackupgui_e2e_test_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "gui;e2e")
endforeach()
