# The object model, run-time classes, exceptions and the library's start-up frame.
target_sources(vqcl_objects PRIVATE
  com_object.cpp
  object.cpp
  class.cpp
  class_registry.cpp
  class_table.cpp
  guid.cpp
  exception.cpp
  result_exception.cpp
  exceptions.cpp
  out_of_memory_exception.cpp
  io/io_exceptions.cpp
  text/charset/charset_exceptions.cpp
  pcom/interface_data.cpp
  vqcl_init.cpp)

# Fixture modules that hand objects across: one pair over the shared library, one pair
# each carrying a hidden static copy.
if(VQ_BUILD_TESTS)
  foreach(role maker user)
    vq_library(NAME vqcl_fixture_${role} SHARED SRCS testing/cross_module_${role}.cpp DEPS w64vqcl3)
    vq_library(NAME vqcl_fixture_${role}_static SHARED SRCS testing/cross_module_${role}.cpp DEPS w64vqcl3_static)
    target_link_options(vqcl_fixture_${role}_static PRIVATE -Wl,--exclude-libs,ALL)
  endforeach()
endif()

vq_test(NAME vqcl_object_test SRCS object_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_class_registry_test SRCS class_registry_test.cpp DEPS w64vqcl3_static)
vq_test(NAME vqcl_exception_test SRCS exception_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_init_test SRCS vqcl_init_test.cpp DEPS w64vqcl3_static)
vq_test(NAME vqcl_object_cross_module_test SRCS object_cross_module_test.cpp
  DEPS vqcl_fixture_maker vqcl_fixture_user)
vq_test(NAME vqcl_object_cross_module_static_test SRCS object_cross_module_test.cpp
  DEPS vqcl_fixture_maker_static vqcl_fixture_user_static ${CMAKE_DL_LIBS})
if(TARGET vqcl_object_cross_module_static_test)
  target_compile_definitions(vqcl_object_cross_module_static_test PRIVATE VQ_FIXTURE_STATIC)
endif()
vq_test(NAME vqcl_object_thread_test SRCS object_thread_test.cpp DEPS w64vqcl3 LABELS tsan)
