/*
 * Holds the constant list that ties registered names to run-time types and, where an object can be
 * made by name, to a function that makes one. Start-up hands the list to
 * ClassRegistry::registerClasses, which registers row after row until it meets the null type;
 * Class::newInstance later reaches the creator through the registered class. Creators are plain
 * function pointers: most come from one template, three are written out because they pass
 * constructor arguments. The long include list is needed even for rows without a creator, since
 * typeid of a class requires its complete definition.
 */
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
#include "classlib/guid.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/integer16.h"
#include "classlib/integer32.h"
#include "classlib/integer64.h"
#include "classlib/integer8.h"
#include "classlib/io/alpha_num_streams.h"
#include "classlib/io/buffered_reader.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/io/byte_array_output_stream.h"
#include "classlib/io/filter_writer.h"
#include "classlib/io/input_stream.h"
#include "classlib/io/input_stream_reader.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/null_output_stream.h"
#include "classlib/io/null_writer.h"
#include "classlib/io/output_stream.h"
#include "classlib/io/output_stream_writer.h"
#include "classlib/io/print_writer.h"
#include "classlib/io/reader.h"
#include "classlib/io/registered_streams.h"
#include "classlib/io/stdio_input_stream.h"
#include "classlib/io/stdio_output_stream.h"
#include "classlib/io/string_writer.h"
#include "classlib/io/writer.h"
#include "classlib/math/big_decimal.h"
#include "classlib/math/big_integer.h"
#include "classlib/net/registered_sockets.h"
#include "classlib/number.h"
#include "classlib/object.h"
#include "classlib/out_of_memory_exception.h"
#include "classlib/pcom/class_factory.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/signed_integer.h"
#include "classlib/string.h"
#include "classlib/sync/event.h"
#include "classlib/sync/fake_mutex.h"
#include "classlib/sync/gate.h"
#include "classlib/sync/lock_object.h"
#include "classlib/sync/mutex.h"
#include "classlib/sync/object.h"
#include "classlib/sync/reader_writer_lock.h"
#include "classlib/sync/registered_atomics.h"
#include "classlib/sync/runnable.h"
#include "classlib/sync/semaphore.h"
#include "classlib/sync/thread.h"
#include "classlib/text/charset/btc_amp7.h"
#include "classlib/text/charset/btc_ascii.h"
#include "classlib/text/charset/btc_cp1252.h"
#include "classlib/text/charset/btc_cp437.h"
#include "classlib/text/charset/btc_iso8859_1.h"
#include "classlib/text/charset/btc_single_byte.h"
#include "classlib/text/charset/btc_single_byte_table.h"
#include "classlib/text/charset/btc_utf16_be.h"
#include "classlib/text/charset/btc_utf16_le.h"
#include "classlib/text/charset/btc_utf32_be.h"
#include "classlib/text/charset/btc_utf32_le.h"
#include "classlib/text/charset/btc_utf8.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/ctb_amp7.h"
#include "classlib/text/charset/ctb_ascii.h"
#include "classlib/text/charset/ctb_cp1252.h"
#include "classlib/text/charset/ctb_cp437.h"
#include "classlib/text/charset/ctb_iso8859_1.h"
#include "classlib/text/charset/ctb_single_byte.h"
#include "classlib/text/charset/ctb_single_byte_table.h"
#include "classlib/text/charset/ctb_utf16_be.h"
#include "classlib/text/charset/ctb_utf16_le.h"
#include "classlib/text/charset/ctb_utf32_be.h"
#include "classlib/text/charset/ctb_utf32_le.h"
#include "classlib/text/charset/ctb_utf8.h"
#include "classlib/uinteger16.h"
#include "classlib/uinteger32.h"
#include "classlib/uinteger64.h"
#include "classlib/uinteger8.h"
#include "classlib/unsigned_integer.h"
#include "classlib/util/abstract_byte_buffer.h"
#include "classlib/util/abstract_char_buffer.h"
#include "classlib/util/file_path.h"
#include "classlib/util/mt_byte_buffer.h"
#include "classlib/util/mt_char_buffer.h"
#include "classlib/util/ro_byte_buffer.h"
#include "classlib/util/ro_char_buffer.h"
#include "classlib/util/rw_byte_buffer.h"
#include "classlib/util/rw_char_buffer.h"

namespace vq::detail {

namespace {

// A new default-constructed object in the core allocator, count 0.
template <class T>
Object* create() {
  // Converting the result to Object* makes the compiler check the row: T must derive from Object
  // accessibly and unambiguously, must not be abstract and must have a usable default constructor.
  // A class that fails this gets a null creator or a function of its own. The template is
  // instantiated just for the types whose rows name it, so abstract types can still be listed. The
  // caller receives the object with no reference held and must put it in a Reference or delete it.
  // If the constructor throws, the new expression frees the storage and the exception reaches the
  // caller of newInstance.
  return new T();
}

// Written out instead of using create<HashMap> because the map is built with two explicit
// arguments. They fix how a map made by name starts out, whatever other callers pass to the
// constructor, so changing them affects objects obtained through newInstance and nothing else. The
// table names this function in the CVQHashMap row; the signature has to stay that of
// Class::Creator, with no parameters and an Object* result. Ownership is as for create: the object
// comes back unreferenced.
Object* createHashMap() { return new collections::pcom::HashMap(101, 0.75f); }
// Passes 256 explicitly, so a stream made by name does not go through create and its empty
// argument list. The CVQByteArrayOutputStream row is the one user of this function. Each call
// makes a separate stream, so two instances made by name share nothing through this creator.
Object* createByteArrayOutputStream() { return new io::ByteArrayOutputStream(256); }
// Used by the CVQStringWriter row, with the argument spelled out as in the two functions above. A
// literal 0 also converts to a null pointer, so adding a constructor that takes a pointer may
// change which one is chosen here or make the call ambiguous. The three functions and the 63 rows
// that use create together give the 66 creators the table carries.
Object* createStringWriter() { return new io::StringWriter(0); }

using namespace vq::util;
using namespace vq::collections::pcom;
namespace cs = vq::text::charset;

// The library's 148 rows in table order. Names are registered exactly as written;
// the three integer errors stand twice, and only their first rows carry a creator (a
// later row with the same name is ignored).
const ClassTableEntry kClassTable[] = {
    {u"CVQAbstractByteBuffer", &typeid(AbstractByteBuffer), nullptr},
    {u"CVQAbstractCharBuffer", &typeid(AbstractCharBuffer), nullptr},
    {u"CVQAlphaNumInputStream", &typeid(io::AlphaNumInputStream), nullptr},
    {u"CVQAlphaNumOutputStream", &typeid(io::AlphaNumOutputStream), nullptr},
    {u"CVQArrayList", &typeid(ArrayList), &create<ArrayList>},
    {u"CVQAtomic", &typeid(sync::Atomic), nullptr},
    {u"CVQBigDecimal", &typeid(math::BigDecimal), &create<math::BigDecimal>},
    {u"CVQBigInteger", &typeid(math::BigInteger), &create<math::BigInteger>},
    {u"CVQBitInputStream", &typeid(io::BitInputStream), nullptr},
    {u"CVQBitOutputStream", &typeid(io::BitOutputStream), nullptr},
    {u"CVQBTCSingleByte", &typeid(cs::BTCSingleByte), nullptr},
    {u"CVQBTCSingleByteTable", &typeid(cs::BTCSingleByteTable), nullptr},
    {u"CVQBufferedInputStream", &typeid(io::BufferedInputStream), nullptr},
    {u"CVQBufferedOutputStream", &typeid(io::BufferedOutputStream), nullptr},
    {u"CVQBufferedReader", &typeid(io::BufferedReader), nullptr},
    {u"CVQBufferedWriter", &typeid(io::BufferedWriter), nullptr},
    {u"CVQByteArrayInputStream", &typeid(io::ByteArrayInputStream), nullptr},
    {u"CVQByteArrayOutputStream", &typeid(io::ByteArrayOutputStream), &createByteArrayOutputStream},
    {u"CVQByteToCharConverter", &typeid(cs::ByteToCharConverter), nullptr},
    {u"CVQCharToByteConverter", &typeid(cs::CharToByteConverter), nullptr},
    {u"vq::Class", &typeid(Class), nullptr},
    {u"CVQCTBSingleByte", &typeid(cs::CTBSingleByte), nullptr},
    {u"CVQCTBSingleByteTable", &typeid(cs::CTBSingleByteTable), nullptr},
    {u"CVQCollection", &typeid(Collection), nullptr},
    {u"vq::pcom::ClassFactory", &typeid(vq::pcom::ClassFactory), nullptr},
    {u"CVQComDllModule", &typeid(vq::pcom::DllModule), nullptr},
    {u"CVQComObject", &typeid(ComObject), nullptr},
    {u"CVQComparator", &typeid(vq::util::Comparator), nullptr},
    {u"CVQConstIterator", &typeid(ConstIterator), nullptr},
    {u"CVQConstListIterator", &typeid(ConstListIterator), nullptr},
    {u"CVQDataInputStream", &typeid(io::DataInputStream), nullptr},
    {u"CVQDataOutputStream", &typeid(io::DataOutputStream), nullptr},
    {u"CVQDouble", &typeid(Double), nullptr},
    {u"CVQEvent", &typeid(sync::Event), &create<sync::Event>},
    {u"vq::sync::FakeAtomic", &typeid(sync::FakeAtomic), nullptr},
    {u"CVQFakeMutex", &typeid(sync::FakeMutex), &create<sync::FakeMutex>},
    {u"CVQFilePath", &typeid(FilePath), nullptr},
    {u"CVQFilterInputStream", &typeid(io::FilterInputStream), nullptr},
    {u"CVQFilterOutputStream", &typeid(io::FilterOutputStream), nullptr},
    {u"CVQFilterReader", &typeid(io::FilterReader), nullptr},
    {u"CVQFilterWriter", &typeid(io::FilterWriter), nullptr},
    {u"CVQFloat", &typeid(Float), nullptr},
    {u"CVQGate", &typeid(sync::Gate), &create<sync::Gate>},
    {u"CVQGuid", &typeid(Guid), nullptr},
    {u"CVQHashMap", &typeid(HashMap), &createHashMap},
    {u"CVQInputStream", &typeid(io::InputStream), nullptr},
    {u"CVQInputStreamReader", &typeid(io::InputStreamReader), nullptr},
    {u"CVQInteger16", &typeid(Integer16), nullptr},
    {u"CVQInteger32", &typeid(Integer32), nullptr},
    {u"CVQInteger64", &typeid(Integer64), nullptr},
    {u"CVQInteger8", &typeid(Integer8), nullptr},
    {u"CVQIterator", &typeid(Iterator), nullptr},
    {u"CVQLinkedList", &typeid(LinkedList), &create<LinkedList>},
    {u"CVQList", &typeid(List), nullptr},
    {u"CVQListIterator", &typeid(ListIterator), nullptr},
    {u"CVQLocale", &typeid(i18n::Locale), nullptr},
    {u"CVQLockObject", &typeid(sync::LockObject), nullptr},
    {u"CVQMap", &typeid(Map), nullptr},
    {u"CVQMTByteBuffer", &typeid(MTByteBuffer), &create<MTByteBuffer>},
    {u"CVQMTCharBuffer", &typeid(MTCharBuffer), &create<MTCharBuffer>},
    {u"CVQMutex", &typeid(sync::Mutex), &create<sync::Mutex>},
    {u"CVQNullOutputStream", &typeid(io::NullOutputStream), &create<io::NullOutputStream>},
    {u"CVQNullWriter", &typeid(io::NullWriter), &create<io::NullWriter>},
    {u"CVQNumber", &typeid(Number), nullptr},
    {u"CVQObject", &typeid(Object), &create<Object>},
    {u"CVQOutputStream", &typeid(io::OutputStream), nullptr},
    {u"CVQOutputStreamWriter", &typeid(io::OutputStreamWriter), nullptr},
    {u"CVQPrintWriter", &typeid(io::PrintWriter), nullptr},
    {u"CVQReader", &typeid(io::Reader), nullptr},
    {u"CVQResourceBundle", &typeid(i18n::StringBundle), nullptr},
    {u"CVQROByteBuffer", &typeid(ROByteBuffer), &create<ROByteBuffer>},
    {u"CVQROCharBuffer", &typeid(ROCharBuffer), &create<ROCharBuffer>},
    {u"CVQRunnable", &typeid(exec::IRunnable), nullptr},
    {u"CVQRWByteBuffer", &typeid(RWByteBuffer), &create<RWByteBuffer>},
    {u"CVQRWCharBuffer", &typeid(RWCharBuffer), &create<RWCharBuffer>},
    {u"CVQRWLock", &typeid(sync::ReaderWriterLock), &create<sync::ReaderWriterLock>},
    {u"CVQSemaphore", &typeid(sync::Semaphore), &create<sync::Semaphore>},
    {u"CVQSet", &typeid(Set), nullptr},
    {u"CVQSignedInteger", &typeid(SignedInteger), nullptr},
    {u"CVQStdioInputStream", &typeid(io::StdioInputStream), &create<io::StdioInputStream>},
    {u"CVQStdioOutputStream", &typeid(io::StdioOutputStream), &create<io::StdioOutputStream>},
    {u"CVQString", &typeid(String), &create<String>},
    {u"vq::i18n::StringMapBundle", &typeid(i18n::StringMapBundle), nullptr},
    {u"CVQStringWriter", &typeid(io::StringWriter), &createStringWriter},
    {u"CVQSyncObject", &typeid(sync::Object), nullptr},
    {u"vq::net::TcpServerSocket", &typeid(net::TcpServerSocket), nullptr},
    {u"vq::net::TcpSocket", &typeid(net::TcpSocket), nullptr},
    {u"CVQThread", &typeid(exec::Thread), nullptr},
    {u"CVQUInteger16", &typeid(UInteger16), nullptr},
    {u"CVQUInteger32", &typeid(UInteger32), nullptr},
    {u"CVQUInteger64", &typeid(UInteger64), nullptr},
    {u"CVQUInteger8", &typeid(UInteger8), nullptr},
    {u"CVQUnsignedInteger", &typeid(UnsignedInteger), nullptr},
    {u"CVQWriter", &typeid(io::Writer), nullptr},
    {u"vq::AccessViolationException", &typeid(AccessViolationException), nullptr},
    {u"vq::ArrayBoundsException", &typeid(ArrayBoundsException), nullptr},
    {u"vq::CastFailedException", &typeid(CastFailedException), &create<CastFailedException>},
    {u"vq::ClassNotFoundException", &typeid(ClassNotFoundException), &create<ClassNotFoundException>},
    {u"vq::CloneNotSupportedException", &typeid(CloneNotSupportedException),
     &create<CloneNotSupportedException>},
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
    {u"vq::io::UnexpectedEOFException", &typeid(io::UnexpectedEOFException),
     &create<io::UnexpectedEOFException>},
    {u"vq::text::charset::UnknownEncodingException", &typeid(cs::UnknownEncodingException),
     &create<cs::UnknownEncodingException>},
    {u"vq::text::charset::UnmappableCharacterException", &typeid(cs::UnmappableCharacterException),
     &create<cs::UnmappableCharacterException>},
    {u"vq::UnsupportedOperationException", &typeid(UnsupportedOperationException),
     &create<UnsupportedOperationException>},
    {u"vq::UserAbortException", &typeid(UserAbortException), nullptr},
    {u"vq::text::charset::CTBASCII", &typeid(cs::CTBASCII), &create<cs::CTBASCII>},
    {u"vq::text::charset::BTCASCII", &typeid(cs::BTCASCII), &create<cs::BTCASCII>},
    {u"vq::text::charset::CTBISO8859_1", &typeid(cs::CTBISO8859_1), &create<cs::CTBISO8859_1>},
    {u"vq::text::charset::BTCISO8859_1", &typeid(cs::BTCISO8859_1), &create<cs::BTCISO8859_1>},
    {u"vq::text::charset::CTBCP437", &typeid(cs::CTBCP437), &create<cs::CTBCP437>},
    {u"vq::text::charset::BTCCP437", &typeid(cs::BTCCP437), &create<cs::BTCCP437>},
    {u"vq::text::charset::CTBCP1252", &typeid(cs::CTBCP1252), &create<cs::CTBCP1252>},
    {u"vq::text::charset::BTCCP1252", &typeid(cs::BTCCP1252), &create<cs::BTCCP1252>},
    {u"vq::text::charset::BTCUTF8", &typeid(cs::BTCUTF8), &create<cs::BTCUTF8>},
    {u"vq::text::charset::CTBUTF8", &typeid(cs::CTBUTF8), &create<cs::CTBUTF8>},
    {u"vq::text::charset::CTBUTF16LE", &typeid(cs::CTBUTF16LE), &create<cs::CTBUTF16LE>},
    {u"vq::text::charset::BTCUTF16LE", &typeid(cs::BTCUTF16LE), &create<cs::BTCUTF16LE>},
    {u"vq::text::charset::CTBUTF16BE", &typeid(cs::CTBUTF16BE), &create<cs::CTBUTF16BE>},
    {u"vq::text::charset::BTCUTF16BE", &typeid(cs::BTCUTF16BE), &create<cs::BTCUTF16BE>},
    {u"vq::text::charset::CTBUTF32LE", &typeid(cs::CTBUTF32LE), &create<cs::CTBUTF32LE>},
    {u"vq::text::charset::BTCUTF32LE", &typeid(cs::BTCUTF32LE), &create<cs::BTCUTF32LE>},
    {u"vq::text::charset::CTBUTF32BE", &typeid(cs::CTBUTF32BE), &create<cs::CTBUTF32BE>},
    {u"vq::text::charset::BTCUTF32BE", &typeid(cs::BTCUTF32BE), &create<cs::BTCUTF32BE>},
    {u"vq::text::charset::BTCAMP7", &typeid(cs::BTCAMP7), &create<cs::BTCAMP7>},
    {u"vq::text::charset::CTBAMP7", &typeid(cs::CTBAMP7), &create<cs::CTBAMP7>},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// The array decays to a pointer to its first row and its length is lost, so the closing row with
// the null type is what stops a reader; rows placed after it would not be registered. The storage
// is static: the pointer stays valid for the life of the module and is not to be freed. Row order
// matters for repeated names, because the first registration wins. Were the null-creator row of
// vq::IntOverflowException moved above the one with create, the name would still be found, but
// newInstance would throw vq::IllegalAccessException.
const ClassTableEntry* classTable() { return kClassTable; }

}  // namespace vq::detail
