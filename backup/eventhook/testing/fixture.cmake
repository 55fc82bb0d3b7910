# What the handler's tests share: the test root with its settings, folders and registered
# bundles, and the vcdectl commands of the tests against an engine stand-in process.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  vq_library(NAME sweh_eventhook_testing SRCS testing/handler_root.cpp testing/engine_commands.cpp
    DEPS GTest::gtest w64vqcore3 PUBLIC_DEPS vqwin_testing)
  add_dependencies(sweh_eventhook_testing vqregsvr w64swehrb w64vlbackuprb)
endif()
