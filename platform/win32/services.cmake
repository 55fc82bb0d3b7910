# services group of the stand-in: the service manager's subset over the root's registry
# and machine host, the system's message texts and language ids, and the vqsc command.
target_sources(vqwin PRIVATE services.cpp system_messages.cpp)
target_link_libraries(vqwin PRIVATE ksim_host_protocol)

vq_program(NAME vqsc SRCS vqsc.cpp DEPS vqwin)

vq_test(NAME vqwin_system_messages_test SRCS system_messages_test.cpp DEPS vqwin vqwin_testing)
# Driver services meet the machine host and its gate test driver.
vq_test(NAME vqwin_services_test SRCS services_test.cpp DEPS vqwin vqwin_testing ksim_host_testing)
