# The registration command vqregsvr (the platform's regsvr32) with its fixture library.
vq_program(NAME vqregsvr SRCS vqregsvr.cpp DEPS vqwin)

if(VQ_BUILD_TESTS)
  vq_library(NAME vqregsvr_fixture SHARED SRCS vqregsvr_fixture.cpp DEPS vqwin)
  vq_test(NAME vqregsvr_test SRCS vqregsvr_test.cpp DEPS vqwin vqwin_testing)
  add_dependencies(vqregsvr_test vqregsvr vqregsvr_fixture)
endif()
