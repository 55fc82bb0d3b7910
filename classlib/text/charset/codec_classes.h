// vq::text::charset::CodecClasses: one entry of the codec registry, the run-time
// classes of an encoding's encoder and decoder. The classes belong to the class
// registry, which outlives the codec registry; the entry holds no reference on them.
// Immutable; any thread may read it; nothing blocks.
#pragma once

#include "classlib/class.h"
#include "classlib/com_object.h"

namespace vq::text::charset {

class CodecClasses : public ComObject {
 public:
  CodecClasses(Class* encoderClass, Class* decoderClass) : m_encoderClass(encoderClass), m_decoderClass(decoderClass) {}
  ~CodecClasses() override;

  Class* getEncoderClass() const { return m_encoderClass; }
  Class* getDecoderClass() const { return m_decoderClass; }

 private:
  Class* m_encoderClass;
  Class* m_decoderClass;
};

}  // namespace vq::text::charset
