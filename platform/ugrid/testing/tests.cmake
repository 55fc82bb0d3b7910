# The grid kit's tests and benchmark, and the demo grid they share.
if(NOT VQ_BUILD_TESTS AND NOT VQ_BUILD_BENCHMARKS)
  return()
endif()
vq_library(NAME vqugrid_testing SRCS testing/demo_grid.cpp DEPS vqugrid PUBLIC_DEPS w64vqcl3_static)

vq_benchmark(NAME vqugrid_sort_benchmark SRCS ug_ctrl_benchmark.cpp DEPS vqugrid vqugrid_testing)
if(NOT VQ_BUILD_TESTS)
  return()
endif()
vq_test(NAME vqugrid_model_test SRCS ug_ctrl_test.cpp DEPS vqugrid vqugrid_testing)

vq_resource_module(NAME ugrid_demo_res OUTPUT_NAME ugriddemores LANGUAGE 1033 SRCS testing/grid_demo_res.cpp)
vq_library(NAME vqugrid_display_testing SRCS testing/grid_inspect.cpp DEPS vqugrid)
target_include_directories(vqugrid_display_testing SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vqugrid_display_testing PRIVATE ${wxWidgets_DEFINITIONS})
vq_test(NAME vqugrid_display_test SRCS grid_display_test.cpp ${PROJECT_SOURCE_DIR}/platform/mfc/testing/gui_environment.cpp
  ${PROJECT_SOURCE_DIR}/platform/mfc/toolkit_leak_suppressions.cpp
  DEPS vqugrid vqugrid_testing vqugrid_display_testing vqmfc_testing LABELS gui)
add_dependencies(vqugrid_display_test ugrid_demo_res)
