// Evaluation of the tree. Chains of prefix operators and the left spine of
// infix operators are walked with explicit stacks; only the bounded
// nesting (groups, arguments, right operands) recurses.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "expr/syntax_p.h"

namespace folivant::expr::internal {

int64_t truncToInt64(const Decimal& x) {
  return x.ToInt64().value_or(std::numeric_limits<int64_t>::min());
}

void noteNotANumber(const Scope& scope, std::string field, const Value& v, std::string_view use) {
  if (scope.Notes == nullptr || v.Kind == KindNull) return;
  std::string text = v.String();
  if (base::TrimSpace(text).empty()) return;
  scope.Notes->notNumbers.push_back({std::move(field), std::move(text), std::string(use)});
}

// An operand that failed an operator: a field the record lacks (null) is
// named too, as the reason the operator failed.
void noteOperand(const Scope& scope, std::string field, const Value& v, std::string_view use) {
  if (scope.Notes != nullptr && v.Kind == KindNull && !field.empty()) {
    scope.Notes->notNumbers.push_back({std::move(field), std::string(), std::string(use)});
    return;
  }
  noteNotANumber(scope, std::move(field), v, use);
}

base::Error notANumberError(std::string_view use, const Value& v) {
  const std::string text = v.String();
  if (auto two = base::AmbiguousNumberText(text)) {
    return base::Errorf("%s() met %q, which could be %s or %s: set the source's numberFormat (\"plain\" or a "
                        "regional format such as \"de-DE\") to say which",
                        std::string(use), text, two->first, two->second);
  }
  return base::Errorf("%s() met %q, not a number", std::string(use), text);
}

std::string pathOf(const treeNode& n) {
  const std::string* p = n.PathOf();
  if (p == nullptr || *p == "null" || *p == "true" || *p == "false") return {};
  return *p;
}

bool valuesEqual(const Value& a, const Value& b) {
  auto na = a.Numeric();
  auto nb = b.Numeric();
  if (na.ok && nb.ok) return na.value.Equal(nb.value);
  if (a.Kind == KindBool || b.Kind == KindBool) return a.Truthy() == b.Truthy();
  return a.String() == b.String();
}

bool compare(std::string_view op, const Value& a, const Value& b) {
  auto na = a.Numeric();
  auto nb = b.Numeric();
  if (na.ok && nb.ok) {
    const Decimal& x = na.value;
    const Decimal& y = nb.value;
    if (op == "<") return x.Less(y);
    if (op == "<=") return x.LessEqual(y);
    if (op == ">") return y.Less(x);
    return y.LessEqual(x);
  }
  // std::string compares bytes as unsigned; a prefix is the smaller.
  int c = a.String().compare(b.String());
  if (op == "<") return c < 0;
  if (op == "<=") return c <= 0;
  if (op == ">") return c > 0;
  return c >= 0;
}

base::Result<Value> literalNode::Eval(const Scope&) const { return v; }

base::Result<Value> pathNode::Eval(const Scope& scope) const {
  if (path == "null") return Value{};
  if (path == "true") return Bool(true);
  if (path == "false") return Bool(false);
  LookupResult r = Lookup(scope.Data, path);
  if (!r.found) return Value{};
  return std::move(r.value);
}

base::Result<Value> unaryNode::Eval(const Scope& scope) const {
  // Gather the chain of prefix operators, evaluate the innermost operand,
  // then apply the operators from the inside out.
  std::string ops;
  const treeNode* n = this;
  while (const unaryNode* u = n->asUnary()) {
    ops.push_back(u->op);
    n = u->value.get();
  }
  FV_ASSIGN_OR_RETURN(Value v, n->Eval(scope));
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (*it == '!') {
      v = Bool(!v.Truthy());
    } else if (*it == '-') {
      auto num = v.Numeric();
      if (!num.ok) {
        noteNotANumber(scope, pathOf(*n), v, "-");
        return base::Errorf("cannot negate %q", v.String());
      }
      v = Number(-num.value);
    } else {
      return base::Errorf("unknown unary operator %q", std::string(1, *it));
    }
  }
  return v;
}

namespace {

// Applies one infix node to its evaluated left operand; evaluates the right
// operand only when the operator needs it.
base::Result<Value> applyBinary(const binaryNode& b, Value left, const Scope& scope) {
  const std::string& op = b.op;
  if (op == "&&") {
    if (!left.Truthy()) return Bool(false);
    FV_ASSIGN_OR_RETURN(Value right, b.right->Eval(scope));
    return Bool(right.Truthy());
  }
  if (op == "||") {
    if (left.Truthy()) return Bool(true);
    FV_ASSIGN_OR_RETURN(Value right, b.right->Eval(scope));
    return Bool(right.Truthy());
  }
  if (op == "??") {
    if (left.Kind != KindNull && !left.String().empty()) return left;
    return b.right->Eval(scope);
  }
  FV_ASSIGN_OR_RETURN(Value right, b.right->Eval(scope));
  if (op == "==") return Bool(valuesEqual(left, right));
  if (op == "!=") return Bool(!valuesEqual(left, right));
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return Bool(compare(op, left, right));
  auto nl = left.Numeric();
  auto nr = right.Numeric();
  if (op == "+") {
    if (nl.ok && nr.ok) return Number(nl.value + nr.value);
    return String(left.String() + right.String());
  }
  if (op != "-" && op != "*" && op != "/" && op != "%") return base::Errorf("unknown operator %q", op);
  if (!nl.ok || !nr.ok) {
    // The left operand is a path's value only at the bottom of the spine.
    if (!nl.ok) noteOperand(scope, pathOf(*b.left), left, op);
    if (!nr.ok) noteOperand(scope, pathOf(*b.right), right, op);
    return base::Errorf("cannot apply %q to non-numeric values", op);
  }
  const Decimal& x = nl.value;
  const Decimal& y = nr.value;
  if (op == "-") return Number(x - y);
  if (op == "*") return Number(x * y);
  if (op == "/") {
    std::optional<Decimal> q = x.Div(y);
    if (!q) return base::Error("division by zero");
    return Number(*q);
  }
  // "%": integer remainder of the operands truncated to int64.
  if (y.IsZero()) return base::Error("division by zero");
  int64_t a = truncToInt64(x);
  int64_t d = truncToInt64(y);
  if (d == 0) return base::Error("division by zero");
  if (d == -1) return Number(Decimal());
  return Number(Decimal::FromInt(a % d));
}

}  // namespace

base::Result<Value> binaryNode::Eval(const Scope& scope) const {
  // Walk down the left spine (a long sum is a deep left-leaning tree), then
  // fold upwards.
  // The spine of a few operations, as most are, is kept on the stack.
  constexpr size_t kShort = 16;
  std::array<const binaryNode*, kShort> shortSpine;
  std::vector<const binaryNode*> longSpine;
  size_t depth = 0;
  const treeNode* n = this;
  while (const binaryNode* b = n->asBinary()) {
    if (depth < kShort) {
      shortSpine[depth] = b;
    } else {
      if (depth == kShort) longSpine.assign(shortSpine.begin(), shortSpine.end());
      longSpine.push_back(b);
    }
    ++depth;
    n = b->left.get();
  }
  const binaryNode* const* spine = depth <= kShort ? shortSpine.data() : longSpine.data();
  FV_ASSIGN_OR_RETURN(Value acc, n->Eval(scope));
  for (size_t i = depth; i-- > 0;) {
    FV_ASSIGN_OR_RETURN(acc, applyBinary(*spine[i], std::move(acc), scope));
  }
  return acc;
}

callNode::callNode(std::string name, std::vector<child> args)
    : name(std::move(name)), args(std::move(args)), fn(findBuiltin(this->name)) {}

base::Result<Value> callNode::Eval(const Scope& scope) const {
  if (fn == nullptr) return base::Errorf("unknown function %q", name);
  return (*fn)(scope, argNodes(args));
}

}  // namespace folivant::expr::internal
