# The program's tests: the rules without a display, the stop flag across threads, the
# dialogs in process under Xvfb over a scripted backup API.
# The kit links no class library: each test names one after the kit (the order the
# linker needs).
if(NOT VQ_BUILD_TESTS AND NOT VQ_BUILD_BENCHMARKS)
  return()
endif()
vq_library(NAME vlbackupgui_testing SRCS testing/scripted_api.cpp testing/resource_module.cpp DEPS vqmfc)
target_compile_definitions(vlbackupgui_testing PRIVATE VLBACKUPGUI_LOCALE_DIR="${CMAKE_BINARY_DIR}/bin/Locale")

# The poll's round trip against the backup API's status alone (its own main: the
# toolkit's thread runs the dialog).
vq_benchmark(NAME vlbackupgui_benchmark SRCS vlbackupgui_benchmark.cpp
  DEPS vlbackupgui_testing vlbackupgui_windows vlbackupgui_rules vqugrid w64vqcl3_static vqmfc_testing
       road_installed_root vcde_testing w64vlbackupapi)
if(TARGET vlbackupgui_benchmark)
  add_dependencies(vlbackupgui_benchmark vlbackupguires_1033)
endif()

vq_test(NAME vlbackupgui_rules_test
  SRCS dialog_rules_test.cpp button_style_rules_test.cpp log_listing_test.cpp started_programs_test.cpp
       text_wrap_test.cpp
  DEPS vlbackupgui_windows vlbackupgui_rules vqugrid w64vqcl3_static vqwin_testing)
if(TARGET vlbackupgui_rules_test)
  add_dependencies(vlbackupgui_rules_test argument_recorder)
endif()
vq_test(NAME vlbackupgui_stop_flag_test SRCS stop_flag_test.cpp DEPS vlbackupgui_rules vqugrid w64vqcl3_static LABELS tsan)

if(NOT VQ_BUILD_TESTS)
  return()
endif()
vq_resource_module(NAME vlbackupguires_test OUTPUT_NAME vlbackupguires LANGUAGE test SRCS testing/stripped_res.cpp
  BITMAPS 155 res/bitmap_undetermined.png 156 res/bitmap_on.png 157 res/bitmap_off.png
  ICONS 159 res/icon.png)
# In process on a display of its own (label gui). Its program lies in a folder of its
# own, so that the started programs are the recording stubs on PATH.
vq_test(NAME vlbackupgui_dialog_test
  SRCS vlbackupgui_dlg_test.cpp ${PROJECT_SOURCE_DIR}/platform/mfc/testing/gui_environment.cpp
       ${PROJECT_SOURCE_DIR}/platform/mfc/toolkit_leak_suppressions.cpp
  DEPS vlbackupgui_testing vlbackupgui_windows vlbackupgui_rules vqugrid_display_testing vqugrid w64vqcl3_static
       vqmfc_testing vqwin_testing
  LABELS gui)
if(TARGET vlbackupgui_dialog_test)
  set_target_properties(vlbackupgui_dialog_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dialog_test)
  target_compile_definitions(vlbackupgui_dialog_test PRIVATE VLBACKUPGUI_RECORDER="$<TARGET_FILE:argument_recorder>")
  add_dependencies(vlbackupgui_dialog_test argument_recorder vlbackupguires_1033 vlbackupguires_1041 vlbackupguires_test)
endif()

# The program over a scripted API, and the tests of its end.
vq_program(NAME vlbackupgui_scripted SRCS vlbackupgui_app.cpp testing/scripted_program.cpp
  DEPS vqmfc_main vlbackupgui_windows vlbackupgui_rules vqugrid vqmfc vlbackupgui_classlib w64vqcore3_static langmgr)
target_link_options(vlbackupgui_scripted PRIVATE -Wl,--exclude-libs,ALL)
# The locale manager finds the module by the program's name: it is vlbackupgui too.
set_target_properties(vlbackupgui_scripted PROPERTIES OUTPUT_NAME vlbackupgui
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/scripted BUILD_RPATH ${CMAKE_BINARY_DIR}/bin)
vq_test(NAME vlbackupgui_end_test
  SRCS vlbackupgui_end_test.cpp ${PROJECT_SOURCE_DIR}/platform/mfc/testing/gui_environment.cpp
       ${PROJECT_SOURCE_DIR}/platform/mfc/toolkit_leak_suppressions.cpp
  DEPS vqmfc_testing vqmfc vqwin_testing LABELS gui)
if(TARGET vlbackupgui_end_test)
  target_compile_definitions(vlbackupgui_end_test PRIVATE VLBACKUPGUI_SCRIPTED_PROGRAM="$<TARGET_FILE:vlbackupgui_scripted>"
    VLBACKUPGUI_LOCALE_DIR="${CMAKE_BINARY_DIR}/bin/Locale")
  add_dependencies(vlbackupgui_end_test vlbackupgui_scripted vlbackupguires_1033 vlbackupguires_1041)
endif()

# The program carries its own core and class library: it needs no shared core and
# exports none of their symbols.
add_test(NAME vlbackupgui_imports_test
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vlbackupgui> -P ${CMAKE_CURRENT_SOURCE_DIR}/testing/check_program_imports.cmake)

# The installed program end to end (labels gui and e2e).
vq_test(NAME vlbackupgui_e2e_test
  SRCS vlbackupgui_e2e_test.cpp testing/window_origin.cpp ${PROJECT_SOURCE_DIR}/platform/mfc/testing/gui_environment.cpp
       ${PROJECT_SOURCE_DIR}/platform/mfc/toolkit_leak_suppressions.cpp
  DEPS road_installed_root vcde_testing vqmfc_testing vqmfc vqwin_testing LABELS gui)
if(TARGET vlbackupgui_e2e_test)
  target_compile_definitions(vlbackupgui_e2e_test PRIVATE VLBACKUPGUI_RECORDER="$<TARGET_FILE:argument_recorder>")
  add_dependencies(vlbackupgui_e2e_test argument_recorder)
endif()

set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/testing/labels.cmake)
