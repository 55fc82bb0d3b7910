# The product log writer and the installation-directory look-up, shared with later
# deliverables. The class library is not linked here: each module that links this
# archive picks its own flavour (the backup API its static copy, others the shared one).
vq_library(NAME vlqr_log STATIC
  SRCS install_dir.cpp vlqr_log_writer.cpp vlqr_log.cpp
  DEPS w64vqcore3)

vq_test(NAME vlqr_install_dir_test SRCS install_dir_test.cpp DEPS vlqr_log w64vqcl3_static vqwin_testing)
if(TARGET vlqr_install_dir_test)
  # The stand-in's fixture library, copied into the products' folders by the tests.
  add_dependencies(vlqr_install_dir_test fixture_w64foo)
  target_compile_definitions(vlqr_install_dir_test PRIVATE W64FOO_PATH="$<TARGET_FILE:fixture_w64foo>")
endif()

# A second writer process for the cross-process test of the product log.
if(VQ_BUILD_TESTS)
  vq_program(NAME vlqr_log_writer_child SRCS testing/vlqr_log_writer_child.cpp DEPS vlqr_log w64vqcl3_static)
endif()
vq_test(NAME vlqr_log_writer_test SRCS vlqr_log_writer_test.cpp DEPS vlqr_log w64vqcl3_static vqwin_testing)
vq_test(NAME vlqr_log_test SRCS vlqr_log_test.cpp DEPS vlqr_log w64vqcl3_static vqwin_testing LABELS tsan)
# GCC 12 reports a false "maybe uninitialized" inside <regex>'s own automaton under the
# sanitizers' optimised builds; the test's patterns are not the cause.
set_source_files_properties(vlqr_log_test.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
if(TARGET vlqr_log_test)
  add_dependencies(vlqr_log_test vlqr_log_writer_child)
  target_compile_definitions(vlqr_log_test PRIVATE VLQR_LOG_WRITER_CHILD_PATH="$<TARGET_FILE:vlqr_log_writer_child>")
endif()
