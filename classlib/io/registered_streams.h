// The streams, readers and writers that are registered by name only.
//
// The class registry finds them by name, but this library has no code for them: they
// hold nothing and cannot be made (abstract through their bases, no creator). They
// exist so that each row of the class table names a type of its own. No state;
// nothing here blocks.
#pragma once

#include "classlib/io/input_stream.h"
#include "classlib/io/output_stream.h"
#include "classlib/io/reader.h"
#include "classlib/io/writer.h"
#include "classlib/vqcl_api.h"

namespace vq::io {

class VQCL_API BitInputStream : public InputStream {
 public:
  ~BitInputStream() override;
};

class VQCL_API BitOutputStream : public OutputStream {
 public:
  ~BitOutputStream() override;
};

class VQCL_API BufferedInputStream : public InputStream {
 public:
  ~BufferedInputStream() override;
};

class VQCL_API BufferedOutputStream : public OutputStream {
 public:
  ~BufferedOutputStream() override;
};

class VQCL_API BufferedWriter : public Writer {
 public:
  ~BufferedWriter() override;
};

class VQCL_API DataInputStream : public InputStream {
 public:
  ~DataInputStream() override;
};

class VQCL_API DataOutputStream : public OutputStream {
 public:
  ~DataOutputStream() override;
};

class VQCL_API FilterInputStream : public InputStream {
 public:
  ~FilterInputStream() override;
};

class VQCL_API FilterOutputStream : public OutputStream {
 public:
  ~FilterOutputStream() override;
};

class VQCL_API FilterReader : public Reader {
 public:
  ~FilterReader() override;
};

}  // namespace vq::io
