/*
 * Checks the "en" fallback, the normalised tags and that an installation may use the locale while
 * it runs.
 */
#include "app/internal/locale_state.h"

#include <gtest/gtest.h>

namespace folivant::app::internal {
namespace {

TEST(LocaleState, EnglishUntilSetAndNormalisedWhenSet) {
  LocaleState s;
  EXPECT_EQ(s.current(), "en");
  s.set(" EN_us ");
  EXPECT_EQ(s.current(), "en-US");
  // The region is dropped here though "en-US" keeps its own: normalising picks the form, not just
  // the spelling.
  s.set("de-AT");
  EXPECT_EQ(s.current(), "de");
  EXPECT_EQ(s.adoptedInstallerLanguage(), "");
  s.setAdoptedInstallerLanguage("fr");
  EXPECT_EQ(s.adoptedInstallerLanguage(), "fr");
  EXPECT_EQ(s.current(), "de");  // adopting is recorded apart from the locale
}

TEST(LocaleState, AnInstallationReadsAndSetsTheLocaleInsideItsLock) {
  LocaleState s;
  s.set("ja");
  std::string seen;
  // The callback takes the locale lock, first shared and then exclusive, inside the installation
  // lock; one mutex for both would deadlock here.
  auto st = s.serializeInstall([&]() -> base::Status {
    seen = s.current();
    s.set("it");
    return base::Unexpected(base::Error("install failed"));
  });
  EXPECT_EQ(seen, "ja");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "install failed");
  EXPECT_EQ(s.current(), "it");
  // The lock is free again after a failure.
  EXPECT_TRUE(s.serializeInstall([]() -> base::Status { return base::Ok(); }));
}

}  // namespace
}  // namespace folivant::app::internal
