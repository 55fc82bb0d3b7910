# The component-module group: modules, class tables, class factories and their
# registration, the exports of a component library; a fixture component library with
# a client program for the tests that cross processes.
target_sources(vqcl_objects PRIVATE
  pcom/module.cpp
  pcom/dll_module.cpp
  pcom/class_keys.cpp
  pcom/class_factory.cpp)

if(VQ_BUILD_TESTS)
  vq_library(NAME vqcl_pcom_fixture SHARED SRCS pcom/testing/fixture_component.cpp DEPS w64vqcl3)
  vq_program(NAME vqcl_pcom_fixture_client SRCS pcom/testing/fixture_client.cpp DEPS w64vqcl3 vqwin)
endif()

vq_test(NAME vqcl_pcom_module_test SRCS pcom/module_test.cpp pcom/testing/registry_tree.cpp
  DEPS w64vqcl3 vqwin_testing)
vq_test(NAME vqcl_pcom_module_threads_test SRCS pcom/module_threads_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_test(NAME vqcl_pcom_component_library_test SRCS pcom/component_library_test.cpp pcom/testing/registry_tree.cpp
  DEPS vqwin vqwin_testing)
if(TARGET vqcl_pcom_component_library_test)
  # vqregsvr comes from platform/win32/regsvr.cmake.
  add_dependencies(vqcl_pcom_component_library_test vqcl_pcom_fixture vqcl_pcom_fixture_client vqregsvr)
endif()
