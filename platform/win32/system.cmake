# system group of the stand-in: text conversion, clocks and time zone, message boxes,
# the task allocator.
target_sources(vqwin PRIVATE text.cpp win_time.cpp message_box.cpp task_allocator.cpp)
target_sources(vqwin PRIVATE ansi_forms.cpp debug_output.cpp oem_text.cpp)

vq_test(NAME vqwin_text_test SRCS text_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_time_test SRCS win_time_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_message_box_test SRCS message_box_test.cpp DEPS vqwin vqwin_testing)
vq_test(NAME vqwin_task_allocator_test SRCS task_allocator_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
vq_test(NAME vqwin_ansi_forms_test SRCS ansi_forms_test.cpp DEPS vqwin vqwin_testing)
