/*
 * Checks machine.conf parsing without a host or any files. The default configuration goes through
 * FormatMachineConf and back, accepted texts cover line endings and key order, and rejected ones
 * must name the right line.
 */
#include "platform/ksim/host/machine_conf.h"

#include <gtest/gtest.h>

namespace ksim::host {
namespace {

TEST(MachineConf, DefaultIsTheStandardProfileWithAtMostEightProcessors) {
  const MachineConf conf = MachineConf::Default();
  EXPECT_FALSE(conf.uniprocessor);
  EXPECT_GE(conf.vcpus, 1);
  EXPECT_LE(conf.vcpus, 8);
  std::string error;
  const auto again = ParseMachineConf(FormatMachineConf(conf), error);
  ASSERT_TRUE(again.has_value()) << error;
  EXPECT_EQ(again->vcpus, conf.vcpus);
  EXPECT_EQ(again->major_version, 6u);
  EXPECT_EQ(again->minor_version, 1u);
}

TEST(MachineConf, ReadsItsKeys) {
  std::string error;
  // Covers a comment ending in CRLF, a blank line and a version other than the default.
  const auto conf = ParseMachineConf("# comment\r\n\nprofile=standard\nclock=real\nvcpus=3\nversion=6.2\n", error);
  ASSERT_TRUE(conf.has_value()) << error;
  EXPECT_EQ(conf->vcpus, 3);
  EXPECT_EQ(conf->major_version, 6u);
  EXPECT_EQ(conf->minor_version, 2u);
  // The profile comes after vcpus=4 and without a final newline, yet the result is still one
  // processor.
  const auto single = ParseMachineConf("vcpus=4\nprofile=uniprocessor", error);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->vcpus, 1);
}

TEST(MachineConf, BadLinesAreNamed) {
  for (const char* text : {"vcpus=0", "vcpus=65", "vcpus=x", "clock=virtual", "profile=big", "colour=red",
                           "novalue", "version=6", "version=.1", "version=6.x"}) {
    std::string error;
    EXPECT_FALSE(ParseMachineConf(std::string("clock=real\n") + text, error).has_value()) << text;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace ksim::host
