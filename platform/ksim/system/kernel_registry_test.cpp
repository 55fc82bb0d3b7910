// The registry as drivers read and write it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ksim/kernel.h"
#include "platform/ksim/system/registry_interop.h"
#include "platform/ksim/testing/machine_test.h"
#include "platform/ksim/testing/scripted_driver.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using ksim::testing::MachineTest;
using ksim::testing::Text;

// SetPagingFiles writes through this full name while QueryPagingFiles reads through
// RTL_REGISTRY_CONTROL plus a relative path. Both must lead to the same key, or the multi-string
// tests find no value.
constexpr std::u16string_view kMemoryKey =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

class KernelRegistryTest : public MachineTest {
 protected:
  // Opens the key or makes it if it is not there, so a test may call this twice for one path. A
  // failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value, and the handle is then null. The caller closes the handle.
  HANDLE CreateKey(std::u16string_view path) {
    UNICODE_STRING name = Text(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    ULONG disposition = 0;
    EXPECT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition),
              STATUS_SUCCESS);
    return key;
  }
  // The size is in bytes and is passed on as given, so a test can store a string without its
  // terminator or cut a unit in half. The ASSERT leaves only this helper; the test that called it
  // goes on.
  void Set(HANDLE key, std::u16string_view name, ULONG type, const void* data, ULONG size) {
    UNICODE_STRING value = Text(name);
    ASSERT_EQ(ZwSetValueKey(key, &value, 0, type, const_cast<void*>(data), size), STATUS_SUCCESS);
  }
  // The byte count is separate from the string so that a test can store less than the whole of it.
  void SetPagingFiles(const std::u16string& units, ULONG bytes) {
    HANDLE key = CreateKey(kMemoryKey);
    Set(key, u"PagingFiles", REG_MULTI_SZ, units.data(), bytes);
    ZwClose(key);
  }
};

TEST_F(KernelRegistryTest, ADwordComesBackAsPartialInformationAndAShortBufferLearnsTheLength) {
  HANDLE key = CreateKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KeldCache");
  const ULONG value = 0x12345678;
  Set(key, u"Start", REG_DWORD, &value, sizeof value);
  // Written as "Start" and asked for as "start": value names match without case.
  UNICODE_STRING name = Text(u"start");
  alignas(8) UCHAR buffer[64];
  ULONG needed = 0;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
  auto* answer = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  EXPECT_EQ(answer->Type, REG_DWORD);
  EXPECT_EQ(answer->DataLength, 4u);
  ULONG read;
  // Data is a byte array inside the structure, so the number is copied out rather than read
  // through a cast pointer.
  std::memcpy(&read, answer->Data, 4);
  EXPECT_EQ(read, value);
  // The fixed part before Data takes 12 bytes, so a four-byte value needs 12 + 4 = 16.
  EXPECT_EQ(needed, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + 4);
  // Lengths 0 and 8 cannot hold the 12-byte fixed part and are too small; 15 holds it but not the
  // four data bytes, which is an overflow. In each case the caller learns the 16 bytes to ask for.
  for (ULONG length : {0u, 8u, 15u}) {
    // Cleared on each pass, so that a 16 left by the call before cannot satisfy the check.
    needed = 0;
    const NTSTATUS status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, length, &needed);
    EXPECT_EQ(status, length < 12 ? STATUS_BUFFER_TOO_SMALL : STATUS_BUFFER_OVERFLOW) << length;
    EXPECT_EQ(needed, 16u);
  }
  UNICODE_STRING missing = Text(u"Missing");
  EXPECT_EQ(ZwQueryValueKey(key, &missing, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  // The value still exists; only the closed handle makes this call fail.
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
            STATUS_INVALID_HANDLE);
}

TEST_F(KernelRegistryTest, AStringWhereADwordIsExpectedComesBackAsAString) {
  HANDLE key = CreateKey(u"\\Registry\\Machine\\Software\\Velqor");
  const std::u16string text = u"1";
  // Four bytes are the digit and its terminator. That is also the size of a DWORD, so a reader can
  // tell the two apart only by Type.
  Set(key, u"Verbose", REG_SZ, text.c_str(), 4);
  UNICODE_STRING name = Text(u"Verbose");
  alignas(8) UCHAR buffer[64];
  ULONG needed;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer)->Type, REG_SZ);
  ZwClose(key);
}

TEST_F(KernelRegistryTest, OpeningAMissingKeyOrAnotherRootFails) {
  // In turn: a key that was not created, a root other than Machine, and a relative name with no
  // root key to start from. Only failure is checked, not which status each one gives.
  for (std::u16string_view path : {u"\\Registry\\Machine\\Software\\Nothing", u"\\Registry\\User\\X", u"Software"}) {
    UNICODE_STRING name = Text(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    EXPECT_FALSE(NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)));
  }
}

// What Collect gathers, handed to it as the query's context. fail_at counts strings from 1; the
// default of -1 matches no count, so the routine then succeeds throughout.
struct Calls {
  std::vector<std::u16string> strings;
  int fail_at = -1;
};

NTSTATUS Collect(PWSTR, ULONG type, PVOID data, ULONG length, PVOID context, PVOID) {
  auto* calls = static_cast<Calls*>(context);
  EXPECT_EQ(type, REG_SZ);
  const auto* text = static_cast<const WCHAR*>(data);
  // The length is in bytes and includes the terminator: "A:\one" arrives as 14 bytes, so unit 14 /
  // 2 - 1 = 6 must be zero and the six before it are the text.
  EXPECT_EQ(text[length / 2 - 1], 0) << "terminated";
  calls->strings.emplace_back(text, length / 2 - 1);
  // The string is stored before the count is compared, so the one that fails is in the list too.
  return static_cast<int>(calls->strings.size()) == calls->fail_at ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

NTSTATUS QueryPagingFiles(Calls& calls) {
  // The second entry stays zeroed: with neither a routine nor a name it ends the table.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = Collect;
  table[0].Name = const_cast<PWSTR>(u"PagingFiles");
  return RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, u"Session Manager\\Memory Management", table, &calls, nullptr);
}

TEST_F(KernelRegistryTest, EachStringOfAMultiStringReachesTheRoutineInOrder) {
  // The explicit length keeps the embedded zeros, where a plain literal would stop at the first.
  // It counts 15 + 1 units, 11 + 1 units and the closing zero: 29.
  const std::u16string value(u"?:\\pagefile.sys\0E:\\swap.sys\0\0", 29);
  SetPagingFiles(value, static_cast<ULONG>(value.size() * 2));
  Calls calls;
  EXPECT_EQ(QueryPagingFiles(calls), STATUS_SUCCESS);
  EXPECT_EQ(calls.strings, (std::vector<std::u16string>{u"?:\\pagefile.sys", u"E:\\swap.sys"}));
  Calls failing;
  // Failing on the first string must stop the walk: the routine's status comes back and the second
  // string is not delivered.
  failing.fail_at = 1;
  EXPECT_EQ(QueryPagingFiles(failing), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(failing.strings.size(), 1u);
}

struct Unterminated {
  const char* name;
  ULONG bytes;  // of u"A:\\one\0B:\\two"
  std::vector<std::u16string> strings;
};

class UnterminatedTest : public KernelRegistryTest, public ::testing::WithParamInterface<Unterminated> {};

TEST_P(UnterminatedTest, AMultiStringEndsAtTheValuesEnd) {
  // Thirteen units: six, a zero, and six more with no terminator after them.
  const std::u16string value(u"A:\\one\0B:\\two", 13);
  SetPagingFiles(value, GetParam().bytes);
  Calls calls;
  EXPECT_EQ(QueryPagingFiles(calls), STATUS_SUCCESS);
  EXPECT_EQ(calls.strings, GetParam().strings);
}

// 26 bytes hold both strings. 25 bytes hold 12 whole units, so the odd byte is ignored and the
// second string loses its last letter. Two bytes give a single one-letter string, and an empty
// value gives no call at all.
INSTANTIATE_TEST_SUITE_P(Table, UnterminatedTest,
                         ::testing::Values(Unterminated{"Whole", 26, {u"A:\\one", u"B:\\two"}},
                                           Unterminated{"OddByte", 25, {u"A:\\one", u"B:\\tw"}},
                                           Unterminated{"OneUnit", 2, {u"A"}}, Unterminated{"Empty", 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelRegistryTest, DirectEntriesRequiredValuesAndDefaults) {
  HANDLE key = CreateKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KeldCache\\Parameters");
  const ULONG present = 7;
  Set(key, u"Present", REG_DWORD, &present, sizeof present);
  ZwClose(key);
  ULONG read = 0;
  ULONG fallback = 0;
  ULONG fallback_default = 42;
  // Three entries for two values; the zeroed last one ends the table.
  RTL_QUERY_REGISTRY_TABLE table[3] = {};
  // A direct entry has no routine: the value goes straight to the address in the context field.
  // REG_NONE as the default type means there is no default.
  table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Present"), &read, REG_NONE, nullptr, 0};
  // The value is absent, so the default's four bytes are stored instead and the query still
  // succeeds.
  table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Absent"), &fallback, REG_DWORD,
              &fallback_default, sizeof(ULONG)};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"KeldCache\\Parameters", table, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(fallback, 42u);
  // Required and without a default, the same absent value now fails the whole query.
  table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED, const_cast<PWSTR>(u"Absent"),
              &fallback, REG_NONE, nullptr, 0};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"KeldCache\\Parameters", table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KernelRegistryTest, InjectedFailuresAnswerInsufficientResources) {
  // The count is used up by the first call below, so the identical second call succeeds.
  machine().FailRegistryCalls(1);
  UNICODE_STRING name = Text(u"\\Registry\\Machine\\Software");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE key;
  EXPECT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  ZwClose(key);
}

// On a root the machine's registry is the root's, which libvqwin reads too.
class RootRegistryTest : public KernelRegistryTest {
 protected:
  // Reads root_, so it can be called only once the whole fixture object has been constructed.
  ksim::MachineProfile Profile() const override {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.registry = ksim::testing::OpenRootStore(root_.path());
    return profile;
  }
  vqwin::testing::TempRoot root_;
};

TEST_F(RootRegistryTest, AValueADriverWritesIsWhatAProgramReads) {
  HANDLE key = CreateKey(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KeldCache");
  const ULONG start = 1;
  Set(key, u"Start", REG_DWORD, &start, sizeof start);
  ZwClose(key);
  uint32_t read = 0;
  // The path leaves out "\Registry\Machine\", as the reader starts at the machine root. The result
  // is an error code, zero for success.
  ASSERT_EQ(ksim::testing::ReadMachineDword(u"System\\CurrentControlSet\\Services\\KeldCache", u"Start", read), 0);
  EXPECT_EQ(read, 1u);
}

}  // namespace
