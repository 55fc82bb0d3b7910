// The fixture of the parse tests: a fresh executor root whose log goes to
// "logs\copybookexec.log", the schema copied into "schemas\" (optional), and the
// driver run over bytes or a file with what it left: result, kind of exception,
// message, the model's canonical text and the log. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "classlib/io/byte_array_input_stream.h"
#include "classlib/reference.h"
#include "copybook/support/logger.h"
#include "copybook/support/registry_reader.h"
#include "copybook/testing/executor_root.h"
#include "copybook/testing/model_dump.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "copybook/xml/schema_parser.h"

namespace copybook::testing {

// The source folder of the executor (copybook/), where the schema and samples live.
inline std::string copybookSourceFolder() { return VQ_COPYBOOK_DIR; }

inline std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct ParseRun {
  int16_t result = 0;
  std::string thrown = "none";  // none, Parse, Sax, other
  std::string message;          // UTF-8
  std::string model;            // the canonical text after a result of 1
};

class ParseFixture : public ::testing::Test {
 protected:
  explicit ParseFixture(ExecutorRootOptions options = {}, bool withSchema = true) : m_root(options) {
    CRegistryReader::resetForTesting();
    CLogger::resetForTesting();
    CLogger::getInstance()->setLogPath(vq::String(u"C:\\KORDB\\DATA\\logs\\copybookexec.log"));
    if (withSchema && options.installData) {
      std::filesystem::copy_file(copybookSourceFolder() + "/schemas/copybookexec.xsd",
                                 m_root.schemasFolder() + "/copybookexec.xsd");
    }
  }
  ~ParseFixture() override {
    CLogger::resetForTesting();
    CRegistryReader::resetForTesting();
  }

  ParseRun parseBytes(const std::string& bytes) {
    vq::Reference<vq::io::ByteArrayInputStream> input(
        new vq::io::ByteArrayInputStream(bytes.data(), static_cast<int32_t>(bytes.size())));
    return parseWith(vq::String(u"C:\\memory.xml"), input.get());
  }

  ParseRun parseWith(const vq::String& path, vq::io::InputStream* input = nullptr) {
    ParseRun run;
    vq::String message;  // as a run starts
    CSchemaParser parser(path, input);
    try {
      run.result = parser.parse(message);
      vq::String fileName;
      parser.getDataFileName(fileName);
      run.model = dumpModel(parser.getRoot(), parser.getTableKind(), fileName);
    } catch (const vq::xml::sax::ParseException&) {
      run.thrown = "Parse";
    } catch (const vq::xml::sax::SaxException&) {
      run.thrown = "Sax";
    } catch (...) {
      run.thrown = "other";
    }
    run.message = utf8(message);
    return run;
  }

  // The log file as written so far.
  std::string log() const { return readHostFile(m_root.logsFolder() + "/copybookexec.log"); }

  ExecutorRoot m_root;
};

}  // namespace copybook::testing
