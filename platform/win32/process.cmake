# process group of the stand-in: libraries, processes, environment, command lines.
target_sources(vqwin PRIVATE library.cpp process.cpp command_line.cpp environment.cpp string_resources.cpp)

vq_test(NAME vqwin_command_line_test SRCS command_line_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_environment_test SRCS environment_test.cpp DEPS vqwin vqwin_testing)

if(VQ_BUILD_TESTS)
  # Fixtures: libw64foo.so beside the tests (found by its Windows name "w64foo.dll"), a
  # loader library in a folder of its own with a neighbour that only it can see, and a
  # child program for the process tests.
  vq_library(NAME fixture_w64foo SHARED SRCS testing/fixture_w64foo.cpp OUTPUT_NAME w64foo)
  vq_library(NAME fixture_loader SHARED SRCS testing/fixture_loader.cpp OUTPUT_NAME w64fixture_loader)
  vq_library(NAME fixture_neighbour SHARED SRCS testing/fixture_neighbour.cpp OUTPUT_NAME w64fixture_neighbour)
  vq_library(NAME fixture_binder SHARED SRCS testing/fixture_binder.cpp PUBLIC_DEPS ${CMAKE_DL_LIBS}
    OUTPUT_NAME w64fixture_binder)
  set_target_properties(fixture_loader fixture_neighbour PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fixture_folder)
  vq_program(NAME process_child SRCS testing/process_child.cpp)

  vq_test(NAME vqwin_library_test SRCS library_test.cpp DEPS vqwin vqwin_testing)
  add_dependencies(vqwin_library_test fixture_w64foo fixture_loader fixture_neighbour)
  vq_test(NAME vqwin_process_test SRCS process_test.cpp DEPS vqwin vqwin_testing)
  add_dependencies(vqwin_process_test process_child)
  # The group's thread tests: waiters on one child, loads racing look-ups.
  vq_test(NAME vqwin_process_threads_test SRCS testing/process_threads_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
  add_dependencies(vqwin_process_threads_test process_child fixture_binder)
endif()
vq_test(NAME vqwin_string_resources_test SRCS string_resources_test.cpp DEPS vqwin vqwin_testing)
vq_fuzz(NAME vqwin_string_table_fuzz SRCS string_table_fuzz.cpp DEPS vqwin)

if(VQ_BUILD_TESTS)
  # Doubles of the network layer and the NetWare client for the path resolver's tests,
  # in a folder of their own: a library looking for them by name finds none unless a
  # test puts them in its way.
  vq_library(NAME double_mpr SHARED SRCS testing/mpr_double.cpp testing/scripted_answers.cpp DEPS vqwin
    OUTPUT_NAME mpr)
  foreach(client CLNWIN32 CALWIN32)
    vq_library(NAME double_${client} SHARED SRCS testing/netware_double.cpp testing/scripted_answers.cpp DEPS vqwin
      OUTPUT_NAME ${client})
    target_compile_definitions(double_${client} PRIVATE DOUBLE_NAME="${client}")
  endforeach()
  set_target_properties(double_mpr double_CLNWIN32 double_CALWIN32 PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/doubles)
  vq_test(NAME vqwin_doubles_test SRCS testing/doubles_test.cpp DEPS vqwin vqwin_testing)
  add_dependencies(vqwin_doubles_test double_mpr double_CLNWIN32 double_CALWIN32)
endif()
