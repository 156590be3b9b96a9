// Calculator (type 4) programs: the first byte picks the output count and
// the inputs, the rest is the program text. Promises kept: a program that
// loads answers exactly its output count or fails cleanly; nesting and the
// operand stack stay within their bounds (no deep recursion, no growth).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pdf/content/color_functions.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int outputs = data[0] % 8 + 1;
  std::vector<double> inputs;
  for (int k = 0; k < (data[0] >> 3) % 4; ++k) inputs.push_back(0.25 * (k + 1) - 0.5);
  const std::string_view program(reinterpret_cast<const char*>(data + 1), size - 1);
  auto f = pdf::calculatorProgram(program, outputs);
  if (!f) return 0;
  auto out = (*f)(inputs);
  if (out && out->size() != static_cast<std::size_t>(outputs)) fuzz::Fail("calculator output count differs");
  return 0;
}
