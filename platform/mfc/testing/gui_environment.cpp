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

}  // namespace

// LeakSanitizer reads this at exit: what the toolkit's libraries keep for the process's
// life (font, theme and type caches). Nothing of the layer's own is named.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libwx_gtk3u_core-3.2.so\n"
         "leak:libwx_baseu-3.2.so\n";
}

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
