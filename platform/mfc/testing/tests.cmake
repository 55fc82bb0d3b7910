# The layer's tests and benchmark, the test surface and the test resource module.
if(NOT VQ_BUILD_TESTS AND NOT VQ_BUILD_BENCHMARKS)
  return()
endif()
vq_library(NAME vqmfc_testing SRCS testing/queue_loop.cpp testing/demo_module.cpp testing/xvfb.cpp testing/gui.cpp
  DEPS vqmfc)
target_include_directories(vqmfc_testing SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vqmfc_testing PRIVATE ${wxWidgets_DEFINITIONS}
  VQMFC_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")

vq_benchmark(NAME vqmfc_window_table_benchmark SRCS window_table_benchmark.cpp DEPS vqmfc vqmfc_testing)
if(TARGET vqmfc_window_table_benchmark)
  target_include_directories(vqmfc_window_table_benchmark SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(vqmfc_window_table_benchmark PRIVATE ${wxWidgets_DEFINITIONS})
endif()
if(NOT VQ_BUILD_TESTS)
  return()
endif()

set(demo ${CMAKE_CURRENT_SOURCE_DIR}/testing/demo_res)
foreach(language 1033 1041)
  if(language STREQUAL 1033)
    set(table ${demo}/demo_en.cpp)
  else()
    set(table ${demo}/demo_ja.cpp)
  endif()
  vq_resource_module(NAME mfc_demo_res_${language} OUTPUT_NAME mfcdemores LANGUAGE ${language} SRCS ${table}
    BITMAPS 155 ${demo}/solid_blue.png 156 ${demo}/solid_green.png 900 ${demo}/truncated.png
    ICONS 159 ${demo}/icon32.png
    ANIMATIONS 161 ${demo}/spinner.gif 901 ${demo}/icon32.png)
endforeach()


vq_test(NAME vqmfc_dispatch_test SRCS dispatch_test.cpp DEPS vqmfc vqmfc_testing)
vq_test(NAME vqmfc_threads_test SRCS window_table_test.cpp worker_thread_test.cpp DEPS vqmfc vqmfc_testing
  LABELS tsan)
vq_program(NAME argument_recorder SRCS testing/argument_recorder.cpp)
vq_test(NAME vqmfc_spawn_test SRCS spawn_test.cpp DEPS vqmfc vqwin_testing)
add_dependencies(vqmfc_spawn_test argument_recorder)
vq_test(NAME vqmfc_gif_decoder_test SRCS gif_decoder_test.cpp DEPS vqmfc)
vq_test(NAME vqmfc_resource_test SRCS resource_module_test.cpp DEPS vqmfc vqmfc_testing)
add_dependencies(vqmfc_resource_test mfc_demo_res_1033 mfc_demo_res_1041)

# Display tests (label gui): each binary starts its own Xvfb (testing/gui_environment.cpp toolkit_leak_suppressions.cpp,
# which also names the toolkit's own leaks for LeakSanitizer).
vq_test(NAME vqmfc_dialog_test SRCS dialog_test.cpp testing/gui_environment.cpp toolkit_leak_suppressions.cpp DEPS vqmfc vqmfc_testing LABELS gui)
add_dependencies(vqmfc_dialog_test mfc_demo_res_1033 mfc_demo_res_1041)
vq_test(NAME vqmfc_system_menu_test SRCS system_menu_test.cpp testing/gui_environment.cpp toolkit_leak_suppressions.cpp DEPS vqmfc vqmfc_testing
  LABELS gui)
add_dependencies(vqmfc_system_menu_test mfc_demo_res_1033)
vq_test(NAME vqmfc_drawing_test SRCS drawing_test.cpp testing/gui_environment.cpp toolkit_leak_suppressions.cpp DEPS vqmfc vqmfc_testing LABELS gui)
add_dependencies(vqmfc_drawing_test mfc_demo_res_1033 mfc_demo_res_1041)
vq_program(NAME mfc_box_program SRCS testing/box_program.cpp DEPS vqmfc_main vqmfc)
vq_test(NAME vqmfc_message_box_test SRCS message_box_test.cpp testing/gui_environment.cpp toolkit_leak_suppressions.cpp DEPS vqmfc vqmfc_testing
  LABELS gui)
add_dependencies(vqmfc_message_box_test mfc_box_program)
vq_program(NAME mfc_window_demo SRCS testing/window_demo.cpp DEPS vqmfc)
target_include_directories(mfc_window_demo SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(mfc_window_demo PRIVATE ${wxWidgets_DEFINITIONS})
vq_test(NAME vqmfc_other_windows_test SRCS other_windows_test.cpp testing/gui_environment.cpp toolkit_leak_suppressions.cpp
  DEPS vqmfc vqmfc_testing vqwin_testing LABELS gui)
add_dependencies(vqmfc_other_windows_test mfc_window_demo)
vq_fuzz(NAME picture_fuzz SRCS picture_fuzz.cpp DEPS vqmfc)
foreach(fuzz picture_fuzz picture_fuzz_replay)
  if(TARGET ${fuzz})
    target_include_directories(${fuzz} SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(${fuzz} PRIVATE ${wxWidgets_DEFINITIONS})
  endif()
endforeach()
