// Error values, results and the error-wrapping vocabulary every module uses.
//
// An `Error` is a cheap-to-copy value (one shared pointer) holding:
//   - a message: the full text the error prints;
//   - an identity: copies of one error share it, so a sentinel defined once
//     (`inline const Error ErrX = NewSentinel("...")`) is recognised by `Is`
//     wherever it travels;
//   - zero, one or two causes: the errors it wraps ("%w" keeps them);
//   - an optional typed detail, found with `As<T>`.
//
// Failures travel as `Result<T>` (std::expected<T, Error>, [[nodiscard]]) and
// `Status` (= Result<void>). Nothing here throws; see fault.h for faults.
//
// Example:
//   Status Load(...) {
//     auto data = ReadFile(path);
//     if (!data) return Unexpected(Wrap(data.error(), "read csv"));
//     ...
//     return Ok();
//   }
//   if (Is(st.error(), ErrTemplateNotFound)) ...
//
// Thread safety: an Error is immutable; copies may be shared freely.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/fmt.h"

namespace folivant::base {

class Error;

namespace internal {
struct ErrorRep {
  std::string message;
  std::vector<Error> causes;
  // Typed detail: the value and the type it was stored as.
  std::shared_ptr<const void> detail;
  const std::type_info* detail_type = nullptr;
};
}  // namespace internal

class Error {
 public:
  // An error with an empty message. Prefer a real message.
  Error();
  // A new error with its own identity.
  explicit Error(std::string message);
  Error(std::string message, std::vector<Error> causes);

  // The full text, e.g. "read csv: open x: file does not exist".
  const std::string& Message() const { return rep_->message; }
  // The errors this one wraps (none, one or two).
  const std::vector<Error>& Causes() const { return rep_->causes; }

  // True when both are copies of the same error (same identity).
  bool SameAs(const Error& other) const { return rep_ == other.rep_; }

  // Typed detail (see MakeTyped / As).
  template <class T>
  const T* Detail() const {
    if (rep_->detail_type == nullptr || *rep_->detail_type != typeid(T)) return nullptr;
    return static_cast<const T*>(rep_->detail.get());
  }

  template <class T>
  friend Error MakeTyped(T detail, std::string message, std::vector<Error> causes);
  template <class T>
  friend Error MakeTyped(T detail, std::string message);

 private:
  std::shared_ptr<const internal::ErrorRep> rep_;
};

// A sentinel: an error compared by identity. Define once in the owning
// module: `inline const Error ErrTemplateNotFound = NewSentinel("template not found");`
Error NewSentinel(std::string message);

// "context: <cause>", keeping `cause` testable with Is/As.
Error Wrap(const Error& cause, std::string_view context);

// An error carrying a typed value. T is copied into the error.
template <class T>
Error MakeTyped(T detail, std::string message, std::vector<Error> causes) {
  Error e;
  auto rep = std::make_shared<internal::ErrorRep>();
  rep->message = std::move(message);
  rep->causes = std::move(causes);
  rep->detail = std::make_shared<const T>(std::move(detail));
  rep->detail_type = &typeid(T);
  e.rep_ = std::move(rep);
  return e;
}
template <class T>
Error MakeTyped(T detail, std::string message) {
  return MakeTyped<T>(std::move(detail), std::move(message), std::vector<Error>{});
}
// For a type with `std::string Error() const`, the message comes from it.
template <class T>
  requires requires(const T& t) { { t.Error() } -> std::convertible_to<std::string>; }
Error MakeTyped(T detail) {
  std::string msg = detail.Error();
  return MakeTyped<T>(std::move(detail), std::move(msg));
}

// Walks `err` and all its causes, depth first; true when one has the
// identity of `target`.
bool Is(const Error& err, const Error& target);

// Walks `err` and its causes; the first typed detail of type T, or nullptr.
template <class T>
const T* As(const Error& err) {
  if (const T* d = err.Detail<T>()) return d;
  for (const Error& c : err.Causes()) {
    if (const T* d = As<T>(c)) return d;
  }
  return nullptr;
}

// ---- formatting -----------------------------------------------------------
// An error whose message is Sprintf's text (fmt.h); each %w operand becomes
// one of its causes, so "%w: %w" keeps both.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  return ErrorfArgs(format, std::vector<FmtArg>{FmtArg(args)...});
}

// ---- Results -------------------------------------------------------------

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const Error& e) : std::expected<T, Error>(std::unexpect, e) {}
  Result(Error&& e) : std::expected<T, Error>(std::unexpect, std::move(e)) {}
};

using Status = Result<void>;

inline Status Ok() { return {}; }
inline std::unexpected<Error> Unexpected(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace folivant::base

// Propagation helpers. FV_TRY(expr) returns the error of a failing Status or
// Result from the enclosing function; FV_ASSIGN_OR_RETURN(decl, expr) binds
// the value of a Result or returns its error.
#define FV_CONCAT_INNER_(a, b) a##b
#define FV_CONCAT_(a, b) FV_CONCAT_INNER_(a, b)
#define FV_TRY(expr)                                                        \
  do {                                                                      \
    auto&& fv_try_result_ = (expr);                                         \
    if (!fv_try_result_) return ::folivant::base::Unexpected(fv_try_result_.error()); \
  } while (0)
#define FV_ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)                    \
  auto tmp = (expr);                                                  \
  if (!tmp) return ::folivant::base::Unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define FV_ASSIGN_OR_RETURN(decl, expr) \
  FV_ASSIGN_OR_RETURN_IMPL_(FV_CONCAT_(fv_result_, __LINE__), decl, expr)
