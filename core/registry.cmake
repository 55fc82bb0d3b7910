# registry group of the core runtime: registry reads and writes, libraries, class
# identifiers and component activation with its factory cache.
target_sources(vqcore_objects PRIVATE
  registry_roots.cpp registry.cpp library.cpp guid.cpp factory_manager.cpp activation.cpp com_malloc.cpp)

if(VQ_BUILD_TESTS)
  # A component library that counts what the core does with it, and a child program
  # that ends while the shared core still caches its factory.
  vq_library(NAME core_fixture_component SHARED SRCS testing/fixture_component.cpp)
  vq_program(NAME core_fixture_com_child SRCS testing/fixture_com_child.cpp DEPS w64vqcore3)

  # The static copy: these tests start and stop the core themselves and reach the
  # internal root mapping.
  vq_test(NAME core_registry_test SRCS registry_test.cpp DEPS w64vqcore3_static vqwin_testing)
  vq_test(NAME core_com_test SRCS com_test.cpp DEPS w64vqcore3_static vqwin_testing LABELS tsan)
  add_dependencies(core_com_test core_fixture_component core_fixture_com_child)

  vq_test(NAME core_com_malloc_test SRCS com_malloc_test.cpp DEPS w64vqcore3)

  vq_test(NAME core_library_test SRCS library_test.cpp DEPS w64vqcore3 vqwin_testing)
  add_dependencies(core_library_test core_fixture_component)
endif()
