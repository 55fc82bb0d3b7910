# The engine's callback and its dispatch of commands, opens and other clients' requests.
list(APPEND SWEH_DATA_SRCS hook_event_callback.cpp hook_event_predicates.cpp)

vq_test(NAME sweh_dispatch_test SRCS hook_event_callback_test.cpp
  DEPS sweh_fake_engine_host sweh_eventhook_testing vqwin_testing)
vq_fuzz(NAME sweh_hook_event_callback_fuzz SRCS hook_event_callback_fuzz.cpp DEPS sweh_fake_engine_host vqwin_testing)

# ON and OFF through the callback, with the handler's requests forwarded to an engine
# stand-in process.
vq_test(NAME sweh_on_off_engine_test SRCS backup_on_off_engine_test.cpp
  DEPS sweh_off_testing vcde_testing vcde_ctl vqwin_testing)
if(TARGET sweh_on_off_engine_test)
  add_dependencies(sweh_on_off_engine_test vcde vcdectl)
endif()
