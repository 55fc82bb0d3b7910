# Streams, readers and writers (vq::io).
target_sources(vqcl_objects PRIVATE
  io/output_stream.cpp
  io/input_stream.cpp
  io/writer.cpp
  io/reader.cpp
  io/file_handle.cpp
  io/file_output_stream.cpp
  io/file_input_stream.cpp
  io/byte_array_output_stream.cpp
  io/byte_array_input_stream.cpp
  io/null_output_stream.cpp
  io/stdio_calls.cpp
  io/stdio_output_stream.cpp
  io/stdio_file_output_stream.cpp
  io/stdio_input_stream.cpp
  io/filter_writer.cpp
  io/print_writer.cpp
  io/string_writer.cpp
  io/null_writer.cpp
  io/output_stream_writer.cpp
  io/input_stream_reader.cpp
  io/buffered_reader.cpp
  io/registered_streams.cpp
  io/alpha_num_streams.cpp
  io/byte_buffer.cpp)

vq_test(NAME vqcl_io_byte_streams_test SRCS io/byte_streams_test.cpp io/alpha_num_streams_test.cpp io/byte_buffer_test.cpp DEPS w64vqcl3 vqwin_testing)
vq_test(NAME vqcl_io_stdio_streams_test SRCS io/stdio_streams_test.cpp DEPS w64vqcl3 vqwin_testing)
vq_test(NAME vqcl_io_writers_test SRCS io/writers_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_io_output_stream_writer_test SRCS io/output_stream_writer_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_io_buffered_reader_test SRCS io/buffered_reader_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_io_input_stream_reader_test SRCS io/input_stream_reader_test.cpp DEPS w64vqcl3 vqwin_testing)

vq_benchmark(NAME vqcl_io_read_line_benchmark SRCS io/read_line_benchmark.cpp DEPS w64vqcl3 vqwin_testing)
