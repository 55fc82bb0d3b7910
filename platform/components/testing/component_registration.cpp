/*
 * Each helper hands one library's file name to registerInProcess and returns its HRESULT
 * unchanged, so a failed registration shows only if the caller checks the result.
 */
#include "platform/components/testing/component_registration.h"

#include "bundles/common/testing/bundle_libraries.h"

namespace velqor::components::testing {

HRESULT registerDbUtility() { return vq::bundles::testing::registerInProcess("libdbutility.so"); }
HRESULT registerDbSecurity() { return vq::bundles::testing::registerInProcess("libdbsecurity.so"); }
HRESULT registerExploder() { return vq::bundles::testing::registerInProcess("libvqexploder.so"); }
HRESULT registerVqcsp() { return vq::bundles::testing::registerInProcess("libvqcsp.so"); }

}  // namespace velqor::components::testing
