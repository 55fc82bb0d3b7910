// Compiled into each display test binary: before its tests, an X server of its own
// and the toolkit on it; after them (also when they failed), the toolkit stopped, and
// the server at the process's exit (or death).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mfc/testing/xvfb.h"
#include "platform/mfc/win_app.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Made before the toolkit starts, so it is stopped after the toolkit's own exit
    // handlers, which still talk to the display.
    static vqmfc::testing::Xvfb xvfb;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    static char name[] = "vqmfc_gui_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(vqmfc::start_toolkit(1, argv)) << "the toolkit does not start on " << xvfb.display();
  }
  void TearDown() override { vqmfc::stop_toolkit(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
