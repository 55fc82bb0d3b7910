# The component-module group: modules, class tables, class factories and their
# registration, the exports of a component library with its attach and detach; a
# fixture component library (built over the shared class library and over a static
# copy) with a client program for the tests that cross processes.
target_sources(vqcl_objects PRIVATE
  pcom/module.cpp
  pcom/dll_module.cpp
  pcom/class_keys.cpp
  pcom/class_factory.cpp)

if(VQ_BUILD_TESTS)
  vq_library(NAME vqcl_pcom_fixture SHARED SRCS pcom/testing/fixture_component.cpp DEPS w64vqcl3)
  vq_library(NAME vqcl_pcom_fixture_static SHARED SRCS pcom/testing/fixture_component.cpp DEPS w64vqcl3_static)
  target_link_options(vqcl_pcom_fixture_static PRIVATE -Wl,--exclude-libs,ALL)
  vq_program(NAME vqcl_pcom_fixture_client SRCS pcom/testing/fixture_client.cpp DEPS w64vqcl3 vqwin)
endif()

vq_test(NAME vqcl_pcom_module_test SRCS pcom/module_test.cpp pcom/testing/registry_tree.cpp
  DEPS w64vqcl3 vqwin_testing)
vq_test(NAME vqcl_pcom_agg_object_test SRCS pcom/agg_object_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_pcom_dll_exports_test SRCS pcom/dll_exports_test.cpp DEPS w64vqcore3 vqwin_testing ${CMAKE_DL_LIBS})
if(TARGET vqcl_pcom_dll_exports_test)
  add_dependencies(vqcl_pcom_dll_exports_test vqcl_pcom_fixture vqcl_pcom_fixture_static)
endif()
vq_test(NAME vqcl_pcom_module_threads_test SRCS pcom/module_threads_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_test(NAME vqcl_pcom_component_library_test SRCS pcom/component_library_test.cpp pcom/testing/registry_tree.cpp
  DEPS vqwin vqwin_testing)
if(TARGET vqcl_pcom_component_library_test)
  # vqregsvr comes from platform/win32/regsvr.cmake.
  add_dependencies(vqcl_pcom_component_library_test vqcl_pcom_fixture vqcl_pcom_fixture_client vqregsvr)
endif()
