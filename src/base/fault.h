// Faults: the named unrecoverable conditions ("determinant of affine
// transformation matrix is zero") and broken invariants of our own.
//
// A fault is thrown as `Fault` and caught at a guard, which turns it into the
// ordinary error "<label> panicked: <what>" carrying a `Panicked` detail (the
// wording these errors have always carried, kept as it is). Bad input is never
// a fault: it is an Error (see error.h). Thread safety: an immutable value; guards keep no state.
//
// Whether an error came from a fault is decided by that detail (IsFault, or
// As<Panicked> for the label and the fault's own text), never by the message:
// outside input can put " panicked: " into an ordinary error's text.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace folivant::base {

class Fault : public std::exception {
 public:
  explicit Fault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Throws Fault(message). Marked noreturn so callers need no dummy returns.
[[noreturn]] void Panic(std::string message);

// The typed detail of an error a guard made of a caught fault: the guard's
// label and the fault's own message (the exception's what()).
struct Panicked {
  std::string label;
  std::string what;
};

// The error a guard makes of a caught fault or exception: the message
// "<label> panicked: <what>" with a Panicked detail.
Error PanicError(std::string_view label, std::string_view what);

// True when err, or an error it wraps, was made by a guard from a fault.
bool IsFault(const Error& err);

// Runs f and turns a Fault (or any std::exception) escaping it into the error
// "<label> panicked: <what>". f returns a Result<T>, a Status or a plain value.
template <class F>
auto Guard(std::string_view label, F&& f) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    try {
      std::forward<F>(f)();
      return Status(Ok());
    } catch (const std::exception& e) {
      return Status(PanicError(label, e.what()));
    } catch (...) {
      return Status(PanicError(label, "unknown exception"));
    }
  } else if constexpr (requires { typename R::error_type; }) {
    try {
      return R(std::forward<F>(f)());
    } catch (const std::exception& e) {
      return R(PanicError(label, e.what()));
    } catch (...) {
      return R(PanicError(label, "unknown exception"));
    }
  } else {
    using Out = Result<R>;
    try {
      return Out(std::forward<F>(f)());
    } catch (const std::exception& e) {
      return Out(PanicError(label, e.what()));
    } catch (...) {
      return Out(PanicError(label, "unknown exception"));
    }
  }
}

}  // namespace folivant::base
