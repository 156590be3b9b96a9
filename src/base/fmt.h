// Sprintf and the arguments it takes.
//
// `Sprintf` understands the verbs %v %s %q %d %x %X %o %b %c %U %t %e %E
// %f %F %g %G %T %w and %%, with the flags + - # space 0, a width and a
// precision (digits or *). An Error argument prints its message; with %w it
// also becomes a cause of Errorf's result (error.h; each %w operand is kept,
// so "%w: %w" keeps both). Numbers print in float_format.h's and quote.h's
// forms. Misuse prints a diagnostic in place ("%!d(string=x)",
// "%!v(MISSING)", "%!(EXTRA int=1)"); one leniency: an integer given to a
// float verb prints as that float.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folivant::base {

class Error;

class FmtArg {
 public:
  FmtArg(const char* s) : v_(std::string_view(s)) {}
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(bool b) : v_(b) {}
  FmtArg(char c) : v_(static_cast<int64_t>(c)) {}
  FmtArg(int i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned u) : v_(static_cast<uint64_t>(u)) {}
  FmtArg(unsigned long u) : v_(static_cast<uint64_t>(u)) {}
  FmtArg(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
  FmtArg(float f) : v_(static_cast<double>(f)) {}
  FmtArg(double d) : v_(d) {}
  FmtArg(const Error& e) : v_(&e) {}

  using Value = std::variant<std::string_view, bool, int64_t, uint64_t, double, const Error*>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args);
// The text of SprintfArgs as an error whose causes are the %w operands
// (Errorf in error.h is the form callers use).
Error ErrorfArgs(std::string_view format, const std::vector<FmtArg>& args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return SprintfArgs(format, std::vector<FmtArg>{FmtArg(args)...});
}

}  // namespace folivant::base
