// The expression language of `{{...}}` placeholders and visibility
// conditions.
//
// An expression is parsed once into an immutable tree (`Parse`) and evaluated
// against a `Scope`: one merge record and one regional format.
//
//   auto scope = expr::NewScope(&record, "de-DE");
//   auto out = expr::RenderIn("Summe: {{ currency(totals.total) }}", scope, "");
//   // out.text == "Summe: 1.234,50 €", out.problems empty
//   auto cond = expr::EvalCondition("qty > 0", &record);
//   // cond.visible; cond.error holds the reason when evaluation failed
//
// Syntax: numbers (digits and one point, no sign, no exponent), strings in
// double quotes or apostrophes (a backslash takes the next character as it
// is), dotted paths (customer.address.city), calls of the 22 built-ins,
// parentheses, prefix "-" and "!", and the infix operators, loosest first:
// "??", "||", "&&", "== !=", "< <= > >=", "+ -", "* / %". Bytes from 0x80 up
// outside string literals are read one by one as Latin-1 characters: 0x85
// and 0xA0 are white space, the Latin-1 letters may stand in names, every
// other such byte is an unexpected character. String literals carry any
// bytes unchanged.
//
// Limits: at most kMaxNesting sub-expressions open at once (groups, call
// arguments and right operands); prefix chains and long runs of one operator
// are not limited and are parsed, evaluated and destroyed without recursion
// per node. RenderIn leaves texts over kMaxRenderTextBytes untouched.
//
// Thread safety: Parse, Eval, RenderIn, EvalCondition and EvalConditionIn may
// be called from any number of threads; trees are immutable and shared. The
// process-wide compile cache behind RenderIn and the conditions is locked
// internally (sharded reader-writer locks held only for map work; parsing
// runs outside them; lookups of present entries never block each other;
// an entry a thread used before it finds again in its own index, unlocked).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "expr/value.h"
#include "i18n/locale.h"

namespace folivant::expr {

// More sub-expressions open at once than this fails with "expression nested
// too deeply".
inline constexpr int kMaxNesting = 32;
// RenderIn evaluates nothing in a longer text ("text too long to evaluate
// bindings").
inline constexpr std::size_t kMaxRenderTextBytes = 1 << 20;

// What evaluations met on their way without failing (or just before they
// failed), for a caller that wants to tell the user about damaged data.
struct EvalNotes {
  // A value that a number function, an aggregate or an arithmetic operator
  // could not read as a number. Null and blank values are not noted: they
  // are "no value", not a wrong one.
  struct NotANumber {
    std::string field;  // the record path ("invoice.tax_rate", "items[2].amount"); empty for a computed value
    std::string value;  // its text form
    std::string use;    // the function or operator that needed the number ("sum", "currency", "/")
  };
  std::vector<NotANumber> notNumbers;
  // Bare placeholder paths the record lacks, printed as written (RenderIn
  // without a fallback).
  std::vector<std::string> missing;
  // A line of a list an aggregate adds up that has other fields but no value
  // at the field added ("items[2].amount"): it adds nothing to the result.
  struct LeftOut {
    std::string field;  // the line's field path, "items[2].amount"
    std::string use;    // the aggregate ("sum")
  };
  std::vector<LeftOut> leftOut;
};

// The environment of one evaluation. `Data` may be null (every path is then
// null); it must outlive the evaluation and must not change meanwhile.
// `Notes`, when set, collects what the evaluation met (see EvalNotes); it is
// written by the evaluating thread only.
struct Scope {
  const base::Record* Data = nullptr;
  i18n::Locale Locale;
  EvalNotes* Notes = nullptr;
};

// A parsed expression. Eval never changes the tree; any number of threads
// may evaluate one tree at once.
class Node {
 public:
  virtual ~Node() = default;
  virtual base::Result<Value> Eval(const Scope& scope) const = 0;
  // The path of a bare path expression (`customer.name`), else nullptr.
  virtual const std::string* PathOf() const { return nullptr; }
};
using NodePtr = std::shared_ptr<const Node>;

// Parses one expression text. Errors carry the exact texts of the language
// ("empty expression", "unexpected \"+\" at position 0", ...).
[[nodiscard]] base::Result<NodePtr> Parse(std::string_view text);

// The scope of one record: `Data` is the record, `Locale` is i18n::Get(tag).
Scope NewScope(const base::Record* data, std::string_view tag);

struct RenderResult {
  std::string text;
  std::vector<std::string> problems;  // "<expression>: <error>", in order
};

// Replaces every `{{...}}` placeholder of text by the text form of its value.
// A failing placeholder adds the problem "<expression>: <error>" and is kept
// (or replaced by a non-empty fallback); a bare path missing from the record
// is kept (or replaced by the fallback) without a problem; an empty value
// gives the fallback. Never fails.
RenderResult RenderIn(std::string_view text, const Scope& scope, std::string_view fallback);

// While one is alive, the calling thread's RenderIn keeps the result of
// each call that collects notes and gives it back to a later call without
// notes for the same text, fallback, data (by address) and formatting
// locale, without evaluating again: a batch checks a record's texts (with
// notes) and then draws them. EvalConditionIn (and so EvalCondition) keeps
// and answers its conditions the same way. Made for the span of one record: the data
// the kept calls named must stay alive and unchanged while it lives. They
// nest (the innermost is used); made and destroyed on the same thread. The
// room one took (bounded) is handed to the thread's next one, emptied.
class KeptRenderings {
 public:
  KeptRenderings();
  ~KeptRenderings();
  KeptRenderings(const KeptRenderings&) = delete;
  KeptRenderings& operator=(const KeptRenderings&) = delete;

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

// True when the text contains "{{" and also "}}", anywhere, in either order.
bool HasPlaceholder(std::string_view text);

struct ConditionResult {
  bool visible = true;
  std::optional<base::Error> error;  // set when the condition failed (visible)
};

// Decides a visibility condition with the English ("en") regional format.
// Empty conditions are visible; a failing condition is visible and carries
// its error. A condition may be written as one placeholder "{{ ... }}".
ConditionResult EvalCondition(std::string_view condition, const base::Record* data);
ConditionResult EvalConditionIn(std::string_view condition, const Scope& scope);

}  // namespace folivant::expr
