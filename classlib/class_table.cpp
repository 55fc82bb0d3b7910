#include "classlib/class_table.h"

#include <typeinfo>

#include "classlib/class.h"
#include "classlib/collections/array_list.h"
#include "classlib/collections/comparator.h"
#include "classlib/collections/hash_map.h"
#include "classlib/collections/interfaces.h"
#include "classlib/collections/linked_list.h"
#include "classlib/double.h"
#include "classlib/exception.h"
#include "classlib/exceptions.h"
#include "classlib/float.h"
#include "classlib/integer16.h"
#include "classlib/integer32.h"
#include "classlib/integer64.h"
#include "classlib/integer8.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"
#include "classlib/number.h"
#include "classlib/object.h"
#include "classlib/out_of_memory_exception.h"
#include "classlib/signed_integer.h"
#include "classlib/string.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/uinteger16.h"
#include "classlib/uinteger32.h"
#include "classlib/uinteger64.h"
#include "classlib/uinteger8.h"
#include "classlib/unsigned_integer.h"
#include "classlib/util/abstract_byte_buffer.h"
#include "classlib/util/abstract_char_buffer.h"
#include "classlib/util/ro_byte_buffer.h"
#include "classlib/util/ro_char_buffer.h"
#include "classlib/util/rw_byte_buffer.h"
#include "classlib/util/rw_char_buffer.h"

namespace vq::detail {

namespace {

// A new default-constructed object in the core allocator, count 0.
template <class T>
Object* create() {
  return new T();
}

Object* createHashMap() { return new collections::pcom::HashMap(101, 0.75f); }

using namespace vq::util;
using namespace vq::collections::pcom;
namespace cs = vq::text::charset;

// The rows of the classes built so far, in the library's table order. Each later
// group of classes adds its rows at their places. Names are registered exactly as
// written; the three integer errors stand twice, and only their first rows carry a
// creator (a later row with the same name is ignored).
const ClassTableEntry kClassTable[] = {
    {u"CVQAbstractByteBuffer", &typeid(AbstractByteBuffer), nullptr},
    {u"CVQAbstractCharBuffer", &typeid(AbstractCharBuffer), nullptr},
    {u"CVQArrayList", &typeid(ArrayList), &create<ArrayList>},
    {u"CVQBigDecimal", &typeid(math::BigDecimal), &create<math::BigDecimal>},
    {u"CVQBigInteger", &typeid(math::BigInteger), &create<math::BigInteger>},
    {u"vq::Class", &typeid(Class), nullptr},
    {u"CVQCollection", &typeid(Collection), nullptr},
    {u"CVQComObject", &typeid(ComObject), nullptr},
    {u"CVQComparator", &typeid(vq::util::Comparator), nullptr},
    {u"CVQConstIterator", &typeid(ConstIterator), nullptr},
    {u"CVQConstListIterator", &typeid(ConstListIterator), nullptr},
    {u"CVQDouble", &typeid(Double), nullptr},
    {u"CVQFloat", &typeid(Float), nullptr},
    {u"CVQHashMap", &typeid(HashMap), &createHashMap},
    {u"CVQInteger16", &typeid(Integer16), nullptr},
    {u"CVQInteger32", &typeid(Integer32), nullptr},
    {u"CVQInteger64", &typeid(Integer64), nullptr},
    {u"CVQInteger8", &typeid(Integer8), nullptr},
    {u"CVQIterator", &typeid(Iterator), nullptr},
    {u"CVQLinkedList", &typeid(LinkedList), &create<LinkedList>},
    {u"CVQList", &typeid(List), nullptr},
    {u"CVQListIterator", &typeid(ListIterator), nullptr},
    {u"CVQMap", &typeid(Map), nullptr},
    {u"CVQNumber", &typeid(Number), nullptr},
    {u"CVQObject", &typeid(Object), &create<Object>},
    {u"CVQROByteBuffer", &typeid(ROByteBuffer), &create<ROByteBuffer>},
    {u"CVQROCharBuffer", &typeid(ROCharBuffer), &create<ROCharBuffer>},
    {u"CVQRWByteBuffer", &typeid(RWByteBuffer), &create<RWByteBuffer>},
    {u"CVQRWCharBuffer", &typeid(RWCharBuffer), &create<RWCharBuffer>},
    {u"CVQSet", &typeid(Set), nullptr},
    {u"CVQSignedInteger", &typeid(SignedInteger), nullptr},
    {u"CVQString", &typeid(String), &create<String>},
    {u"CVQUInteger16", &typeid(UInteger16), nullptr},
    {u"CVQUInteger32", &typeid(UInteger32), nullptr},
    {u"CVQUInteger64", &typeid(UInteger64), nullptr},
    {u"CVQUInteger8", &typeid(UInteger8), nullptr},
    {u"CVQUnsignedInteger", &typeid(UnsignedInteger), nullptr},
    {u"vq::AccessViolationException", &typeid(AccessViolationException), nullptr},
    {u"vq::ArrayBoundsException", &typeid(ArrayBoundsException), nullptr},
    {u"vq::CastFailedException", &typeid(CastFailedException), &create<CastFailedException>},
    {u"vq::ClassNotFoundException", &typeid(ClassNotFoundException), &create<ClassNotFoundException>},
    {u"vq::CloneNotSupportedException", &typeid(CloneNotSupportedException), &create<CloneNotSupportedException>},
    {u"vq::Exception", &typeid(Exception), &create<Exception>},
    {u"vq::ExternalException", &typeid(ExternalException), &create<ExternalException>},
    {u"vq::IllegalAccessException", &typeid(IllegalAccessException), &create<IllegalAccessException>},
    {u"vq::IllegalInstructionException", &typeid(IllegalInstructionException), nullptr},
    {u"vq::IllegalStateException", &typeid(IllegalStateException), &create<IllegalStateException>},
    {u"vq::IntDivByZeroException", &typeid(IntDivByZeroException), &create<IntDivByZeroException>},
    {u"vq::IntErrorException", &typeid(IntErrorException), &create<IntErrorException>},
    {u"vq::IntOverflowException", &typeid(IntOverflowException), &create<IntOverflowException>},
    {u"vq::text::charset::InvalidCharacterException", &typeid(cs::InvalidCharacterException),
     &create<cs::InvalidCharacterException>},
    {u"vq::InvalidPathException", &typeid(InvalidPathException), &create<InvalidPathException>},
    {u"vq::IntDivByZeroException", &typeid(IntDivByZeroException), nullptr},
    {u"vq::IntErrorException", &typeid(IntErrorException), nullptr},
    {u"vq::IntOverflowException", &typeid(IntOverflowException), nullptr},
    {u"vq::io::IoException", &typeid(io::IoException), &create<io::IoException>},
    {u"vq::io::TimeoutException", &typeid(io::TimeoutException), &create<io::TimeoutException>},
    {u"vq::MathDivByZeroException", &typeid(MathDivByZeroException), nullptr},
    {u"vq::MathErrorException", &typeid(MathErrorException), nullptr},
    {u"vq::MathInvalidOpException", &typeid(MathInvalidOpException), nullptr},
    {u"vq::MathOverflowException", &typeid(MathOverflowException), nullptr},
    {u"vq::MathUnderflowException", &typeid(MathUnderflowException), nullptr},
    {u"vq::OutOfMemoryException", &typeid(OutOfMemoryException), &create<OutOfMemoryException>},
    {u"vq::RangeErrorException", &typeid(RangeErrorException), &create<RangeErrorException>},
    {u"vq::ReadOnlyException", &typeid(ReadOnlyException), &create<ReadOnlyException>},
    {u"vq::StackOverflowException", &typeid(StackOverflowException), nullptr},
    {u"vq::io::UnexpectedEOFException", &typeid(io::UnexpectedEOFException), &create<io::UnexpectedEOFException>},
    {u"vq::text::charset::UnknownEncodingException", &typeid(cs::UnknownEncodingException),
     &create<cs::UnknownEncodingException>},
    {u"vq::text::charset::UnmappableCharacterException", &typeid(cs::UnmappableCharacterException),
     &create<cs::UnmappableCharacterException>},
    {u"vq::UnsupportedOperationException", &typeid(UnsupportedOperationException),
     &create<UnsupportedOperationException>},
    {u"vq::UserAbortException", &typeid(UserAbortException), nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

const ClassTableEntry* classTable() { return kClassTable; }

}  // namespace vq::detail
