/*
 * Checks how a client record gets its three name strings from the key bytes of a request, and how
 * a stored name goes back into a frame. Each test puts a key together byte by byte and hands it to
 * Named, which runs VcdeNameClient on a zeroed record; the test then compares the strings that
 * were left there. Blocks that do not fit or are not accepted must leave the names empty while the
 * call still answers 0. A global environment starts the text layer once, before the first test.
 */
#include "clcache/clients/client_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/vqcl_init.h"
#include "clcache/support/text_encoding.h"
#include "platform/win32/win_types.h"
#include "clcache/testing/client_fixture.h"

namespace {

// Names are converted through the text layer, which runs over the class library.
class TextLayer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(VQCLLibInit(), S_OK);
    ASSERT_EQ(TextEncodingInit(nullptr), 0);
  }
  void TearDown() override { VQCLLibUninit(); }
};
// Registered during static initialisation, so it is in place before main runs the tests.
// GoogleTest owns the object and deletes it.
const auto* const kTextLayer = ::testing::AddGlobalTestEnvironment(new TextLayer);

std::vector<uint8_t> Bytes(std::initializer_list<int> values) { return std::vector<uint8_t>(values.begin(), values.end()); }

void Append(std::vector<uint8_t>& to, const std::string& text) { to.insert(to.end(), text.begin(), text.end()); }
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
// Low byte first whatever the host order: 0x1234 is appended as 34 12.
void AppendU16(std::vector<uint8_t>& to, uint16_t value) {
  to.push_back(uint8_t(value));
  to.push_back(uint8_t(value >> 8));
}

// Names a new client of `tag` whose request carries `key` (copied into a buffer of
// exactly its length, so that a read past it shows under ASan).
struct Named {
  // The record is named directly, without VcdeFindClient, so the constructor has to copy the
  // identity into it as the lookup would. The request is gone when the constructor returns; the
  // key buffer and the record stay for the checks.
  Named(const char* tag, uint16_t word14, int16_t operation, const std::vector<uint8_t>& keyBytes,
        uint32_t clientFlags = 0, bool reconnecting = false)
      : key(new uint8_t[keyBytes.size()]) {
    std::memcpy(key.get(), keyBytes.data(), keyBytes.size());
    auto id = TestIdentity(5, tag, word14);
    TestRequest request(id.data(), operation);
    request.frame.keyBuffer = key.get();
    request.frame.keyLength = uint32_t(keyBytes.size());
    request.frame.clientFlags = clientFlags;
    std::memcpy(client.identity, id.data(), 16);
    EXPECT_EQ(VcdeNameClient(request.frame, &client, reconnecting), 0);
  }
  std::string name(int i) const { return client.names[i]; }
  std::unique_ptr<uint8_t[]> key;
  VcdeClient client{};
};

TEST(ClientNames, UnscrambleUndoesTheScramble) {
  // Fixed bytes pin the decoding itself. The round trip below would also pass if both functions
  // did nothing, which is why the scrambled copy must differ from the text.
  auto ab = Bytes({0x9F, 0x80});
  VcdeUnscramble(ab.data(), ab.size());
  EXPECT_EQ(std::string(ab.begin(), ab.end()), "ab");
  std::string text = "CORP\\someone with a long name";
  std::string copy = text;
  VcdeScramble(reinterpret_cast<uint8_t*>(copy.data()), copy.size());
  EXPECT_NE(copy, text);
  VcdeUnscramble(reinterpret_cast<uint8_t*>(copy.data()), copy.size());
  EXPECT_EQ(copy, text);
}

TEST(ClientNames, AUserBlockAfterThePathNamesTheClient) {
  std::vector<uint8_t> key;
  // The explicit length 5 takes in the zero that ends the path; the user block starts right after
  // it.
  Append(key, std::string("C:\\X", 5));
  Append(key, "USER");
  // The first byte is the length of the scrambled name that follows it, here 3.
  Append(key, Bytes({3, 0x9E, 0x86, 0x3A}));
  Named bob("##", 0x1234, 0, key);
  EXPECT_EQ(bob.name(0), "bob");
  EXPECT_EQ(bob.name(1), "bob");
  EXPECT_EQ(bob.name(2), "bob");
  EXPECT_EQ(bob.client.nameLength, 3u);

  key.assign({'C', ':', '\\', 'X', 0});
  Append(key, "USER");
  Append(key, Bytes({0x0A, 0xBD, 0x06, 0x16, 0xCC, 0x82, 0x1F, 0x2E, 0x2F, 0x92, 0xFB}));
  Named alice("##", 0x1234, 0, key);
  EXPECT_EQ(alice.name(0), "CORP\\alice");
  EXPECT_EQ(alice.name(1), "CORP\\alice");
  // With a domain in front, the third name keeps only what follows the backslash, while the first
  // two keep all ten characters.
  EXPECT_EQ(alice.name(2), "alice");
}

TEST(ClientNames, AUserBlockThatDoesNotFitTheKeyIsIgnored) {
  std::vector<uint8_t> key = {'C', ':', 0};
  Append(key, "USER");
  // The block claims nine bytes and two follow. It is dropped whole instead of being cut to what
  // is there.
  Append(key, Bytes({9, 0x9E, 0x86}));
  Named none("##", 0x1234, 0, key);
  EXPECT_EQ(none.name(0), "");
  EXPECT_EQ(none.name(1), "");
}

TEST(ClientNames, AReconnectingClientIsNamedFromItsPath) {
  std::vector<uint8_t> key;
  // 19 characters of path, three blanks and the closing zero make 23. The path is split at its
  // last slash, and the blanks do not reach the file name.
  Append(key, std::string("C:/dir/sub/file.dat   ", 23));
  Named wsql("SE", 0x8001, 0, key, 0, true);
  EXPECT_EQ(wsql.name(0), "WSQL:C:/dir/sub");
  EXPECT_EQ(wsql.name(1), "WSQL:C:/dir/sub");
  EXPECT_EQ(wsql.name(2), "WSQL:file.dat");

  std::string longPath(60, 'd');
  longPath += "/f";
  key.assign(longPath.begin(), longPath.end());
  key.push_back(0);
  Named cut("SE", 0x8001, 0, key, 0, true);
  // The five characters of the prefix count towards the limit: 5 + 46 = 51, the same length at
  // which the 200 character item below is cut.
  EXPECT_EQ(cut.name(0), "WSQL:" + std::string(46, 'd'));
}

// A session client's path, its session extension (no text) and a USR1 block of `items`.
std::vector<uint8_t> SessionKeyWithUsr1(uint16_t version, const std::vector<uint8_t>& items, int totalAdjust = 0) {
  // The seventh byte is the text length of the session extension. It is zero here, so a name can
  // only come from the USR1 block.
  std::vector<uint8_t> key = {'f', 0, 0, 0, 0, 0, 0};
  Append(key, "USR1");
  AppendU16(key, version);
  // The total includes the eight header bytes: an item of kind 4 with the text "name" takes 4 + 4
  // bytes, so the total is 16.
  AppendU16(key, uint16_t(8 + items.size() + totalAdjust));
  Append(key, items);
  return key;
}

std::vector<uint8_t> Item(uint16_t kind, const std::string& text) {
  std::vector<uint8_t> item;
  AppendU16(item, kind);
  AppendU16(item, uint16_t(text.size()));
  Append(item, text);
  return item;
}

TEST(ClientNames, Usr1ItemsGiveTheNamesWithinTheirLimits) {
  std::vector<uint8_t> items = Item(4, std::string(200, 'N'));
  std::string scrambled = "second";
  VcdeScramble(reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
  // Bit 0x8000 of the kind says that the text is scrambled; the kind proper is 32.
  Append(items, Item(0x8000 | 32, scrambled));
  Append(items, Item(128, "host"));
  // Kinds 128 and 64 share the second name, joined by a colon.
  Append(items, Item(64, "DOM\\user"));
  Named named("RC", 0x8000, 0, SessionKeyWithUsr1(1, items), 0x8000);
  EXPECT_EQ(named.name(0), std::string(51, 'N'));
  EXPECT_EQ(named.name(2), "second");
  EXPECT_EQ(named.name(1), "host:DOM\\user");
}

TEST(ClientNames, Usr1OfVersionTwoOrWithAnOversizedItemIsIgnored) {
  Named v2("RC", 0x8000, 0, SessionKeyWithUsr1(2, Item(4, "name")), 0x8000);
  EXPECT_EQ(v2.name(0), "");
  std::vector<uint8_t> claim;
  AppendU16(claim, 4);
  // The total of 16 matches the key, so it is the item's own length that gets the block refused.
  AppendU16(claim, 2000);
  Append(claim, "abcd");
  Named oversized("RC", 0x8000, 0, SessionKeyWithUsr1(1, claim), 0x8000);
  EXPECT_EQ(oversized.name(0), "");
  // A total past the key is refused before any item is read.
  Named past("RC", 0x8000, 0, SessionKeyWithUsr1(1, Item(4, "name"), 100), 0x8000);
  EXPECT_EQ(past.name(0), "");
}

TEST(ClientNames, SessionClientsTakeTheirNameFromTheSessionExtension) {
  std::vector<uint8_t> key = {'f', 0, 0, 0, 0, 0};
  std::string text = "DOM\\carol";
  VcdeScramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
  key.push_back(uint8_t(text.size()));
  Append(key, text);
  Named carol("PE", 0x0001, 0, key, 0x8000);
  EXPECT_EQ(carol.name(0), "carol");
  EXPECT_EQ(carol.name(1), "carol");
  EXPECT_EQ(carol.name(2), "carol");
  // The key is the same as before; only the operation changes from 0 to 3, and the extension no
  // longer gives a name.
  Named other("PE", 0x0001, 3, key, 0x8000);
  EXPECT_EQ(other.name(0), "");
  Named local("LM", 0x0001, 3, key);
  EXPECT_EQ(local.name(0), "VCDE");
  EXPECT_EQ(local.name(2), "VCDE");
}

TEST(ClientNames, AFoundRecordPutsItsNameInTheFrame) {
  VcdeClient client{};
  std::strcpy(client.names[0], "bob");
  client.nameLength = 3;
  auto id = TestIdentity(1, "##");
  TestRequest request(id.data(), 5);
  // The name is set by hand because VcdeFindClient makes this call only for a record that already
  // has one. The frame receives it as UTF-16, with bit 0x10 of the open flags set.
  ASSERT_EQ(VcdeRefreshClientName(request.frame, &client, false), 0);
  EXPECT_EQ(std::u16string(request.frame.clientName), u"bob");
  EXPECT_EQ(request.frame.openFlags & 0x10, 0x10u);
}

}  // namespace
