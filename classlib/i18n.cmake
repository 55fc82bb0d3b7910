# Locales and string bundles (vq::i18n): the client side that finds message-set
# components by locale, and the string-map bundle that bundle libraries build on.
target_sources(vqcl_objects PRIVATE
  i18n/locale.cpp
  i18n/string_bundle.cpp
  i18n/com_string_bundle.cpp
  i18n/string_map_bundle.cpp)

if(VQ_BUILD_TESTS)
  # A bundle library with a hand-written DllGetClassObject, for the look-up tests.
  vq_library(NAME vqcl_i18n_fixture_bundles SHARED SRCS i18n/testing/fixture_bundles.cpp DEPS w64vqcl3)
endif()

vq_test(NAME vqcl_locale_test SRCS i18n/locale_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_string_bundle_test SRCS i18n/string_bundle_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_string_map_bundle_test SRCS i18n/string_map_bundle_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_com_string_bundle_test SRCS i18n/com_string_bundle_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_bundle_threads_test SRCS i18n/bundle_threads_test.cpp DEPS w64vqcl3 LABELS tsan)
vq_test(NAME vqcl_get_bundle_test SRCS i18n/get_bundle_test.cpp DEPS w64vqcl3 vqwin_testing)
if(TARGET vqcl_get_bundle_test)
  add_dependencies(vqcl_get_bundle_test vqcl_i18n_fixture_bundles)
endif()
