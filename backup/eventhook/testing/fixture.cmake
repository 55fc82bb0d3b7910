# The test root that the handler's tests share: settings, folders and registered bundles.
if(VQ_BUILD_TESTS)
  vq_library(NAME sweh_eventhook_testing SRCS testing/handler_root.cpp
    DEPS GTest::gtest w64vqcore3 PUBLIC_DEPS vqwin_testing)
  add_dependencies(sweh_eventhook_testing vqregsvr w64swehrb w64vlbackuprb)
endif()
