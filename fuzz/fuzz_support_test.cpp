// The entries' fault check: a fault a guard caught stops the run, wrapped or
// not; an ordinary error whose text says " panicked: " does not.
#include "fuzz/fuzz_support.h"

#include <gtest/gtest.h>

#include "base/fault.h"

namespace folivant::fuzz {
namespace {

base::Error caughtFault() {
  base::Status st = base::Guard("datasource reader", [] { base::Panic("index out of range"); });
  return st.error();
}

TEST(NoPanicTest, CaughtFaultStopsTheRun) {
  EXPECT_DEATH(NoPanic(caughtFault()),
               "fuzz check failed: a fault reached a guard: datasource reader panicked: index out of range");
  EXPECT_DEATH(NoPanic(base::Errorf("open data source: %w", caughtFault())), "a fault reached a guard");
}

TEST(NoPanicTest, InputTextIsNoFault) {
  for (const base::Error& err : {base::Error("x panicked: y"),
                                 base::Errorf("parse expression %q: unexpected token", "x panicked: y"),
                                 base::Errorf("folv: unsafe entry %q", "x panicked: y/../z")}) {
    NoPanic(err);  // returns
  }
  SUCCEED();
}

}  // namespace
}  // namespace folivant::fuzz
