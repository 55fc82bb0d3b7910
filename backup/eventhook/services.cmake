# The engine services: bindings, request functions and the fake engine host.
list(APPEND SWEH_DATA_SRCS engine_services.cpp engine_requests.cpp)

if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  # The engine's services inside the test process; it forwards to an engine stand-in
  # through the client interface when a test asks it to.
  vq_library(NAME sweh_fake_engine_host SRCS testing/fake_engine_host.cpp PUBLIC_DEPS sweh_data w64vcif)
endif()
vq_test(NAME sweh_engine_services_test SRCS engine_services_test.cpp DEPS sweh_fake_engine_host)
vq_test(NAME sweh_engine_services_engine_test SRCS engine_services_engine_test.cpp
  DEPS sweh_fake_engine_host sweh_eventhook_testing vcde_testing vqwin_testing)
if(TARGET sweh_engine_services_engine_test)
  add_dependencies(sweh_engine_services_engine_test vcde vcdectl)
endif()
