/*
 * Imitates a session, two databases and their table handles in memory, and writes down each call
 * made on them. A typical operation copies its arguments, asks injected() for a forced status,
 * changes the catalogue only if there is none, and ends in record(), whose return value is the
 * answer to the caller. Table handles hold a name rather than a pointer into the catalogue, so
 * each operation looks its table up again. The shared state, such as calls, problems, injections
 * and handles, sits in RecordingExec, which the nested classes reach through m_world.
 */
#include "copybook/testing/recording_exec.h"

#include <cstring>
#include <sstream>

namespace copybook::testing {
namespace {

// Folds A to Z only and leaves other bytes alone, whatever the locale. Catalogue keys, table
// identifiers and injection names all go through it, on storing and on lookup; skipping it on one
// side would make the lookup miss.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Writes the bytes in memory order, high digit first, so a 4-byte integer 8 on a little-endian
// machine reads 08000000.
std::string hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The column record in its field groups, then the collation it points at.
std::string columnText(const FakeColumn& column) {
  // Pairs of offset and length that cover bytes 0 to 23 without a gap. Bytes 24 to 31 of the raw
  // copy are not printed.
  static const size_t kGroups[][2] = {{0, 4}, {4, 1}, {5, 1}, {6, 2}, {8, 4}, {12, 2}, {14, 2}, {16, 4}, {20, 2}, {22, 2}};
  std::string text = "[";
  for (const auto& group : kGroups) {
    text += hex(column.raw.data() + group[0], group[1]);
    text += ' ';
  }
  // Prints the copied text rather than an address, which would differ from run to run and spoil
  // golden tables. A missing collation gives null, an empty one gives "".
  text += column.collation ? quoteText(column.collation->c_str()) : "null";
  return text + "]";
}

// Names the linked table by its handle label, such as T1, instead of the pointer held in
// `decoded`, so that the text is the same in each run.
std::string linkText(const FakeLink& link) {
  const TableLink& l = link.decoded;
  std::ostringstream text;
  text << "[" << l.startingOffset << "," << l.count << "," << l.length << "," << link.table << "," << l.parentId << ","
       << l.mapping << "," << l.kind << "]";
  return text.str();
}

std::string number(intptr_t value) { return std::to_string(value); }

}  // namespace

// The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
// negative, pass the test for control bytes and index the digits wrongly. As it is they are copied
// unchanged, while 0x1F becomes \x1F.
std::string quoteBytes(const std::string& bytes) {
  std::string text = "\"";
  for (unsigned char c : bytes) {
    if (c == 0) {
      text += "\\0";
    } else if (c < 0x20) {
      static const char kDigits[] = "0123456789ABCDEF";
      text += "\\x";
      text += kDigits[c >> 4];
      text += kDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// Keeps a null pointer (null) apart from an empty text (""). It reads up to the first NUL, so data
// with inner NULs must go to quoteBytes with its length.
std::string quoteText(const char* text) { return text ? quoteBytes(text) : "null"; }

// ---------------------------------------------------------------------------------------
// The objects. Placeholders record the call as unexpected.

#define FAKE_PLACEHOLDER(n) \
  int32_t Placeholder##n() override { return m_world.record(m_label, "Placeholder" #n, "", -1, ""); }

// One handle on a table of one database. Several handles may share a table, since each has its own
// label and open state but finds the catalogue entry by name.
class RecordingExec::Table final : public IExecTable {
 public:
  Table(RecordingExec& world, Database& database, std::string label, std::string name)
      : m_world(world), m_database(database), m_label(std::move(label)), m_name(std::move(name)) {}

  const std::string& label() const { return m_label; }
  const std::string& name() const { return m_name; }
  bool open() const { return m_open; }

  // The numbers follow the positions in the interface: Close fills 8, SetOption 44, and
  // CreateIndex to AddColumn 53 to 58. A placeholder answers -1 without asking injected() or
  // checkOpen(), so failCall has no effect on it.
  FAKE_PLACEHOLDER(0)
  FAKE_PLACEHOLDER(1)
  FAKE_PLACEHOLDER(2)
  FAKE_PLACEHOLDER(3)
  FAKE_PLACEHOLDER(4)
  FAKE_PLACEHOLDER(5)
  FAKE_PLACEHOLDER(6)
  FAKE_PLACEHOLDER(7)
  int32_t Close() override;
  FAKE_PLACEHOLDER(9)
  FAKE_PLACEHOLDER(10)
  FAKE_PLACEHOLDER(11)
  FAKE_PLACEHOLDER(12)
  FAKE_PLACEHOLDER(13)
  FAKE_PLACEHOLDER(14)
  FAKE_PLACEHOLDER(15)
  FAKE_PLACEHOLDER(16)
  FAKE_PLACEHOLDER(17)
  FAKE_PLACEHOLDER(18)
  FAKE_PLACEHOLDER(19)
  FAKE_PLACEHOLDER(20)
  FAKE_PLACEHOLDER(21)
  FAKE_PLACEHOLDER(22)
  FAKE_PLACEHOLDER(23)
  FAKE_PLACEHOLDER(24)
  FAKE_PLACEHOLDER(25)
  FAKE_PLACEHOLDER(26)
  FAKE_PLACEHOLDER(27)
  FAKE_PLACEHOLDER(28)
  FAKE_PLACEHOLDER(29)
  FAKE_PLACEHOLDER(30)
  FAKE_PLACEHOLDER(31)
  FAKE_PLACEHOLDER(32)
  FAKE_PLACEHOLDER(33)
  FAKE_PLACEHOLDER(34)
  FAKE_PLACEHOLDER(35)
  FAKE_PLACEHOLDER(36)
  FAKE_PLACEHOLDER(37)
  FAKE_PLACEHOLDER(38)
  FAKE_PLACEHOLDER(39)
  FAKE_PLACEHOLDER(40)
  FAKE_PLACEHOLDER(41)
  FAKE_PLACEHOLDER(42)
  FAKE_PLACEHOLDER(43)
  int32_t SetOption(int32_t option, intptr_t value, intptr_t zero) override;
  FAKE_PLACEHOLDER(45)
  FAKE_PLACEHOLDER(46)
  FAKE_PLACEHOLDER(47)
  FAKE_PLACEHOLDER(48)
  FAKE_PLACEHOLDER(49)
  FAKE_PLACEHOLDER(50)
  FAKE_PLACEHOLDER(51)
  FAKE_PLACEHOLDER(52)
  int32_t CreateIndex(const char* name, int32_t flags, const char* segments, int32_t twenty,
                      int16_t keyNumber) override;
  int32_t GetIndexId(const char* name, int16_t keyNumber, int32_t* id) override;
  int32_t GetTableId(int32_t* id) override;
  int32_t SetLink(const TableLink* link, intptr_t zero) override;
  int32_t SetFilter(const char* filter, intptr_t zero) override;
  int32_t AddColumn(const char* name, const ColumnDefinition* definition, void** out) override;

 private:
  // The catalogue entry, or null once the table is gone.
  FakeTable* entry();
  // Records a use after Close as a problem.
  void checkOpen(const char* operation);

  RecordingExec& m_world;
  Database& m_database;
  std::string m_label;
  std::string m_name;
  // Cleared only by a Close that has no injected status; problems() reads it to find handles left
  // open.
  bool m_open = true;
};

// Holds one catalogue, keyed by lower-case name, with the spelling given at creation kept in
// FakeTable::name. D1 and D2 are two instances, so a table made in one is unknown to the other.
class RecordingExec::Database final : public IExecDatabase {
 public:
  Database(RecordingExec& world, std::string label) : m_world(world), m_label(std::move(label)) {}

  const std::string& label() const { return m_label; }
  std::map<std::string, FakeTable>& tables() { return m_tables; }
  const std::map<std::string, FakeTable>& tables() const { return m_tables; }

  FAKE_PLACEHOLDER(0)
  FAKE_PLACEHOLDER(1)
  FAKE_PLACEHOLDER(2)
  int32_t OpenTable(IExecSession* session, const char* name, intptr_t zero1, int32_t flags, IExecTable** table,
                    int32_t mode, intptr_t zero2, intptr_t zero3, intptr_t zero4) override {
    const std::string text = name ? name : "";
    IExecTable* given = nullptr;
    // Asked before the catalogue is consulted, so the call counts towards an injection even when
    // the table does not exist.
    std::optional<int32_t> status = m_world.injected("OpenTable", text);
    if (!status) status = m_tables.count(lower(text)) ? 0 : kFakeNotFound;
    // The handle takes the catalogue's spelling: opening "orders" after creating "ORDERS" gives a
    // handle named ORDERS.
    if (*status == 0) given = m_world.newHandle(*this, m_tables[lower(text)].name);
    // Written on failure too, so the caller then finds null here and not an old pointer.
    if (table) *table = given;
    return m_world.record(m_label, "OpenTable", text, *status,
                          sessionText(session) + "," + quoteText(name) + "," + number(zero1) + "," + number(flags) +
                              ",out," + number(mode) + "," + number(zero2) + "," + number(zero3) + "," + number(zero4),
                          given ? m_world.labelOf(given) : "");
  }
  FAKE_PLACEHOLDER(4)
  FAKE_PLACEHOLDER(5)
  FAKE_PLACEHOLDER(6)
  FAKE_PLACEHOLDER(7)
  FAKE_PLACEHOLDER(8)
  FAKE_PLACEHOLDER(9)
  FAKE_PLACEHOLDER(10)
  FAKE_PLACEHOLDER(11)
  const char* GetLocation() override {
    // The returned pointer refers to the text inside m_location and holds until setLocation is
    // called again or the fake is destroyed.
    const char* text = m_world.m_location ? m_world.m_location->c_str() : nullptr;
    // Added to the calls directly because record() expects a numeric status, while here the answer
    // is a text. The call does not pass through injected().
    m_world.m_calls.push_back({m_label, "GetLocation", "", 0, m_label + ".GetLocation()=" + quoteText(text)});
    return text;
  }
  FAKE_PLACEHOLDER(13)
  FAKE_PLACEHOLDER(14)
  FAKE_PLACEHOLDER(15)
  FAKE_PLACEHOLDER(16)
  FAKE_PLACEHOLDER(17)
  FAKE_PLACEHOLDER(18)
  FAKE_PLACEHOLDER(19)
  FAKE_PLACEHOLDER(20)
  FAKE_PLACEHOLDER(21)
  FAKE_PLACEHOLDER(22)
  FAKE_PLACEHOLDER(23)
  int32_t CreateTable(IExecSession* session, const char* name, IExecTable** table, intptr_t zero1, intptr_t zero2,
                      intptr_t zero3, intptr_t zero4) override {
    const std::string text = name ? name : "";
    IExecTable* given = nullptr;
    std::optional<int32_t> status = m_world.injected("CreateTable", text);
    // A second creation under the same name, in any case, answers kFakeExists and leaves the
    // existing table with its columns and indexes as it was.
    if (!status) status = m_tables.count(lower(text)) ? kFakeExists : 0;
    if (*status == 0) {
      m_tables[lower(text)].name = text;
      given = m_world.newHandle(*this, text);
    }
    if (table) *table = given;
    return m_world.record(m_label, "CreateTable", text, *status,
                          sessionText(session) + "," + quoteText(name) + ",out," + number(zero1) + "," + number(zero2) +
                              "," + number(zero3) + "," + number(zero4),
                          given ? m_world.labelOf(given) : "");
  }
  int32_t PrepareDelete(intptr_t zero, int32_t one) override {
    // The call has no name, so only an injection registered with an empty name can match it. The
    // catalogue is not touched.
    std::optional<int32_t> status = m_world.injected("PrepareDelete", "");
    return m_world.record(m_label, "PrepareDelete", "", status.value_or(0), number(zero) + "," + number(one));
  }
  FAKE_PLACEHOLDER(26)
  FAKE_PLACEHOLDER(27)
  FAKE_PLACEHOLDER(28)
  FAKE_PLACEHOLDER(29)
  FAKE_PLACEHOLDER(30)
  FAKE_PLACEHOLDER(31)
  FAKE_PLACEHOLDER(32)
  FAKE_PLACEHOLDER(33)
  FAKE_PLACEHOLDER(34)
  FAKE_PLACEHOLDER(35)
  FAKE_PLACEHOLDER(36)
  FAKE_PLACEHOLDER(37)
  int32_t DeleteTable(IExecSession* session, const char* name, int32_t flags, intptr_t zero1, intptr_t zero2,
                      intptr_t zero3, intptr_t zero4) override {
    const std::string text = name ? name : "";
    std::optional<int32_t> status = m_world.injected("DeleteTable", text);
    // erase returns the number of entries removed, 1 or 0, so a single lookup both deletes the
    // table and tells whether it existed. Handles on it remain, but their entry() is null from
    // then on.
    if (!status) status = m_tables.erase(lower(text)) ? 0 : kFakeNotFound;
    // The longest text, 0xFFFFFFFF, needs 11 characters with its NUL. Flags of 16 print as 0x10.
    char flagText[16];
    std::snprintf(flagText, sizeof flagText, "0x%X", static_cast<unsigned>(flags));
    return m_world.record(m_label, "DeleteTable", text, *status,
                          sessionText(session) + "," + quoteText(name) + "," + flagText + "," + number(zero1) + "," +
                              number(zero2) + "," + number(zero3) + "," + number(zero4));
  }

 private:
  // Defined after Session, because comparing a Session pointer with an IExecSession pointer needs
  // the complete class.
  std::string sessionText(const IExecSession* session) const;

  RecordingExec& m_world;
  std::string m_label;
  std::map<std::string, FakeTable> m_tables;
};

class RecordingExec::Session final : public IExecSession {
 public:
  explicit Session(RecordingExec& world) : m_world(world) {}

  FAKE_PLACEHOLDER(0)
  FAKE_PLACEHOLDER(1)
  FAKE_PLACEHOLDER(2)
  FAKE_PLACEHOLDER(3)
  int32_t OpenDatabase(const char* name, intptr_t zero1, const char* name2, intptr_t zero2,
                       IExecDatabase** database) override {
    const std::string text = name ? name : "";
    IExecDatabase* given = nullptr;
    std::optional<int32_t> status = m_world.injected("OpenDatabase", text);
    // Only the temporary database can be opened by name, in any case; D1 is reached through
    // RecordingExec::database(). `name2` is recorded but does not affect the result.
    if (!status) status = lower(text) == "tempdb" ? 0 : kFakeNotFound;
    if (*status == 0) given = m_world.m_tempDatabase.get();
    if (database) *database = given;
    return m_world.record("S", "OpenDatabase", text, *status,
                          quoteText(name) + "," + number(zero1) + "," + quoteText(name2) + "," + number(zero2) + ",out",
                          given ? "D2" : "");
  }

 private:
  RecordingExec& m_world;
  // FAKE_PLACEHOLDER uses m_world and m_label, so each class that expands it needs both members.
  std::string m_label = "S";
};

#undef FAKE_PLACEHOLDER

std::string RecordingExec::Database::sessionText(const IExecSession* session) const {
  return session == m_world.m_session.get() ? "S" : session ? "other" : "null";
}

// ---------------------------------------------------------------------------------------

FakeTable* RecordingExec::Table::entry() {
  // Looked up on each call because DeleteTable may have removed the entry. If a table of the same
  // name has been created again, an old handle finds the new one.
  auto found = m_database.tables().find(lower(m_name));
  return found == m_database.tables().end() ? nullptr : &found->second;
}

// Only notes the problem; the operation then goes on, changes the catalogue and is recorded as for
// an open handle.
void RecordingExec::Table::checkOpen(const char* operation) {
  if (!m_open) m_world.m_problems.push_back(m_label + " used after Close: " + operation);
}

int32_t RecordingExec::Table::Close() {
  checkOpen("Close");
  std::optional<int32_t> status = m_world.injected("Close", m_name);
  // An injected status leaves the handle open, so problems() still lists it unless a later Close
  // succeeds. Closing twice is reported as a use after Close.
  if (!status) {
    status = 0;
    m_open = false;
  }
  return m_world.record(m_label, "Close", m_name, *status, "");
}

int32_t RecordingExec::Table::SetOption(int32_t option, intptr_t value, intptr_t zero) {
  checkOpen("SetOption");
  std::optional<int32_t> status = m_world.injected("SetOption", m_name);
  // Option 1 carries a text, the others a number.
  const std::string valueText = option == kExecOptionDataFile ? quoteText(reinterpret_cast<const char*>(value))
                                                              : number(value);
  if (!status) {
    status = 0;
    // With the table gone the call still answers 0 and only the catalogue change is dropped; the
    // other setters do the same. Setting an option again replaces its value.
    if (FakeTable* table = entry()) {
      table->options[option] = option == kExecOptionDataFile ? std::string(reinterpret_cast<const char*>(value))
                                                             : number(value);
    }
  }
  return m_world.record(m_label, "SetOption", m_name, *status, number(option) + "," + valueText + "," + number(zero));
}

int32_t RecordingExec::Table::CreateIndex(const char* name, int32_t flags, const char* segments, int32_t twenty,
                                          int16_t keyNumber) {
  checkOpen("CreateIndex");
  const std::string text = name ? name : "";
  FakeIndex index{text, flags, "", twenty, keyNumber};
  if (segments) {
    // Up to the empty segment that ends the list.
    const char* at = segments;
    while (*at) at += std::strlen(at) + 1;
    // The extra 1 takes in the closing NUL, 7 bytes in the example above. The explicit length is
    // needed because assigning from the pointer alone would stop after the first segment.
    index.segments.assign(segments, static_cast<size_t>(at - segments) + 1);
  }
  std::optional<int32_t> status = m_world.injected("CreateIndex", text);
  if (!status) {
    status = 0;
    if (FakeTable* table = entry()) table->indexes.push_back(index);
  }
  return m_world.record(m_label, "CreateIndex", text, *status,
                        quoteText(name) + "," + number(flags) + "," +
                            (segments ? quoteBytes(index.segments) : std::string("null")) + "," + number(twenty) + "," +
                            number(keyNumber));
}

// Answers the one configured identifier whatever name and key number are asked for. An injected
// status leaves *id as the caller had it.
int32_t RecordingExec::Table::GetIndexId(const char* name, int16_t keyNumber, int32_t* id) {
  checkOpen("GetIndexId");
  const std::string text = name ? name : "";
  std::optional<int32_t> status = m_world.injected("GetIndexId", text);
  if (!status) {
    status = 0;
    if (id) *id = m_world.m_indexId;
  }
  return m_world.record(m_label, "GetIndexId", text, *status, quoteText(name) + "," + number(keyNumber) + ",out",
                        *status == 0 ? number(m_world.m_indexId) : "");
}

int32_t RecordingExec::Table::GetTableId(int32_t* id) {
  checkOpen("GetTableId");
  std::optional<int32_t> status = m_world.injected("GetTableId", m_name);
  int32_t value = 0;
  // Identifiers are stored by table name alone, so tables of the same name in D1 and D2 share one.
  // A name that was not configured gives 0.
  auto found = m_world.m_tableIds.find(lower(m_name));
  if (found != m_world.m_tableIds.end()) value = found->second;
  if (!status) {
    status = 0;
    if (id) *id = value;
  }
  return m_world.record(m_label, "GetTableId", m_name, *status, "out", *status == 0 ? number(value) : "");
}

int32_t RecordingExec::Table::SetLink(const TableLink* link, intptr_t zero) {
  checkOpen("SetLink");
  FakeLink copied;
  if (link) {
    // Copied before the status is decided, so that a rejected link still appears in full in the
    // call line. The raw array has 32 bytes, and TableLink must not outgrow it.
    std::memcpy(copied.raw.data(), link, sizeof(TableLink));
    copied.decoded = *link;
    copied.table = m_world.labelOf(link->table);
  }
  std::optional<int32_t> status = m_world.injected("SetLink", m_name);
  if (!status) {
    status = 0;
    if (FakeTable* table = entry()) table->link = copied;
  }
  return m_world.record(m_label, "SetLink", m_name, *status,
                        (link ? linkText(copied) : std::string("null")) + "," + number(zero));
}

int32_t RecordingExec::Table::SetFilter(const char* filter, intptr_t zero) {
  checkOpen("SetFilter");
  // A null and an empty filter are both stored as an empty text; only the call line tells them
  // apart.
  const std::string text = filter ? filter : "";
  std::optional<int32_t> status = m_world.injected("SetFilter", text);
  if (!status) {
    status = 0;
    if (FakeTable* table = entry()) table->filter = text;
  }
  return m_world.record(m_label, "SetFilter", text, *status, quoteText(filter) + "," + number(zero));
}

int32_t RecordingExec::Table::AddColumn(const char* name, const ColumnDefinition* definition, void** out) {
  checkOpen("AddColumn");
  const std::string text = name ? name : "";
  FakeColumn column;
  column.name = text;
  if (definition) {
    std::memcpy(column.raw.data(), definition, sizeof(ColumnDefinition));
    column.decoded = *definition;
    // The text is copied because the caller's buffer may not outlive the call. `decoded` still
    // holds the pointer as given, so read `collation` afterwards.
    if (definition->collation) column.collation = std::string(definition->collation);
  }
  std::optional<int32_t> status = m_world.injected("AddColumn", text);
  if (!status) {
    status = 0;
    // Columns are kept in call order and duplicates are not rejected, so a column added twice
    // shows twice in the catalogue.
    if (FakeTable* table = entry()) table->columns.push_back(column);
  }
  return m_world.record(m_label, "AddColumn", text, *status,
                        quoteText(name) + "," + (definition ? columnText(column) : std::string("null")) + "," +
                            (out ? "out" : "null"));
}

// ---------------------------------------------------------------------------------------

RecordingExec::RecordingExec()
    : m_session(std::make_unique<Session>(*this)),
      m_database(std::make_unique<Database>(*this, "D1")),
      m_tempDatabase(std::make_unique<Database>(*this, "D2")) {}

// Defaulted here and not in the header, since destroying the unique_ptr members needs the complete
// nested classes.
RecordingExec::~RecordingExec() = default;

IExecSession* RecordingExec::session() { return m_session.get(); }
IExecDatabase* RecordingExec::database() { return m_database.get(); }

void RecordingExec::setTableId(const std::string& table, int32_t id) { m_tableIds[lower(table)] = id; }

void RecordingExec::failCall(const std::string& operation, const std::string& name, int nth, int32_t status) {
  // The count of seen calls starts at 0 now, so `nth` counts matching calls from this registration
  // on, not from the start of the run.
  m_injections.push_back({operation, lower(name), nth, status, 0});
}

// To be called once per operation, as each call advances the counters. The loop goes on after a
// hit so that all matching injections count, and the first one registered wins. With -5 for the
// 2nd AddColumn of any name and -7 for the 1st of "b", adding a and then b answers -5, and the
// second injection is used up as well.
std::optional<int32_t> RecordingExec::injected(const std::string& operation, const std::string& name) {
  std::optional<int32_t> status;
  for (Injection& injection : m_injections) {
    if (injection.operation != operation) continue;
    if (!injection.name.empty() && injection.name != lower(name)) continue;
    ++injection.seen;
    if (!status && (injection.nth == 0 || injection.nth == injection.seen)) status = injection.status;
  }
  return status;
}

// Returns the status unchanged so that an operation can end with it. A successful creation gives
// D1.CreateTable(S,"ORDERS",out,0,0,0,0)=0 -> T1; without an output the arrow is left off.
int32_t RecordingExec::record(const std::string& object, const std::string& operation, const std::string& name,
                              int32_t status, const std::string& arguments, const std::string& out) {
  std::string line = object + "." + operation + "(" + arguments + ")=" + std::to_string(status);
  if (!out.empty()) line += " -> " + out;
  m_calls.push_back({object, operation, name, status, line});
  return status;
}

RecordingExec::Table* RecordingExec::newHandle(Database& database, const std::string& name) {
  // Handles stay in the list after Close, so the size plus 1 gives a label not used before. The
  // vector may move its pointers as it grows, but the Table objects stay where they are and the
  // callers' pointers hold.
  m_handles.push_back(
      std::make_unique<Table>(*this, database, "T" + std::to_string(m_handles.size() + 1), name));
  return m_handles.back().get();
}

// Compares addresses without following the pointer, so a handle that is not from this fake yields
// "unknown". Closed handles are still found.
std::string RecordingExec::labelOf(const IExecTable* table) const {
  if (!table) return "null";
  for (const auto& handle : m_handles) {
    if (handle.get() == table) return handle->label();
  }
  return "unknown";
}

std::string RecordingExec::callTable() const {
  std::string text;
  for (const FakeCall& call : m_calls) text += call.line + "\n";
  return text;
}

const std::map<std::string, FakeTable>& RecordingExec::tables(bool temporary) const {
  return temporary ? m_tempDatabase->tables() : m_database->tables();
}

// The pointer refers into the catalogue and holds until that table is deleted or the fake is
// destroyed.
const FakeTable* RecordingExec::findTable(const std::string& name, bool temporary) const {
  const auto& all = tables(temporary);
  auto found = all.find(lower(name));
  return found == all.end() ? nullptr : &found->second;
}

std::string RecordingExec::catalogue(bool temporary) const {
  std::string text;
  // The map gives tables in lower-case name order and options by number, while columns and indexes
  // keep their call order. A line may read ORDERS option1=ORDERS.DAT columns=ORDER_NO
  // index=ORD_KEY(9,"+ORDER_NO\0\0",1).
  for (const auto& [key, table] : tables(temporary)) {
    text += table.name;
    for (const auto& [id, value] : table.options) text += " option" + std::to_string(id) + "=" + value;
    text += " columns=";
    for (size_t i = 0; i < table.columns.size(); ++i) text += (i ? "," : "") + table.columns[i].name;
    for (const FakeIndex& index : table.indexes) {
      text += " index=" + index.name + "(" + std::to_string(index.flags) + "," + quoteBytes(index.segments) + "," +
              std::to_string(index.keyNumber) + ")";
    }
    if (table.link) text += " link=" + linkText(*table.link);
    if (table.filter) text += " filter=" + quoteBytes(*table.filter);
    text += "\n";
  }
  return text;
}

// Open handles are worked out at the time of asking, so call this after the run; earlier, handles
// still in use are listed too. Uses after Close come first in call order, then open handles in the
// order handed out.
std::vector<std::string> RecordingExec::problems() const {
  std::vector<std::string> all = m_problems;
  for (const auto& handle : m_handles) {
    if (handle->open()) all.push_back(handle->label() + " left open (" + handle->name() + ")");
  }
  return all;
}

}  // namespace copybook::testing
