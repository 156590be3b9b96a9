// Private to expr: tokens, the lexer, the node types of the tree and the
// built-in table.
//
// Stack safety: the nesting limit bounds recursion only across groups, call
// arguments and right operands. Prefix chains (`- - - 1`) and left-leaning
// chains of one precedence (`1 + 1 + ... + 1`) are unbounded, so the parser
// builds them in loops, evaluation walks them with explicit stacks, and
// destruction unlinks them iteratively (`releaseChildren`).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.h"

namespace folivant::expr::internal {

enum class tokKind : unsigned char { end, number, string, identifier, op, lparen, rparen, comma };

struct token {
  tokKind kind = tokKind::end;
  std::string_view text;  // digits as written, decoded string content, name, symbol
  double num = 0;
  std::size_t pos = 0;  // byte offset of the token's first byte
};

// The tokens of one text. String contents with escapes live in `strings`;
// every other token's text points into the expression text, which must
// outlive the tokens.
struct tokens {
  std::vector<token> list;
  std::deque<std::string> strings;
};

[[nodiscard]] base::Result<tokens> lex(std::string_view text);

// One character quoted (%q) between apostrophes.
std::string quoteRune(char32_t r);

// ---- nodes ------------------------------------------------------------------

class treeNode;
// Deletes a whole tree with a work list (parser.cpp).
struct treeDeleter {
  void operator()(treeNode* root) const;
};
using child = std::unique_ptr<treeNode, treeDeleter>;

template <class T, class... A>
child makeNode(A&&... a) {
  return child(new T(std::forward<A>(a)...));
}

// Every node type can hand its children over so that a deep tree is torn
// down with a work list instead of recursive destructors.
class treeNode : public Node {
 public:
  ~treeNode() override;
  virtual void releaseChildren(std::vector<child>& out) { (void)out; }
  // Cheap type tests for the iterative walks of evaluation.
  virtual const class unaryNode* asUnary() const { return nullptr; }
  virtual const class binaryNode* asBinary() const { return nullptr; }
};

class literalNode final : public treeNode {
 public:
  explicit literalNode(Value v) : v(std::move(v)) {}
  base::Result<Value> Eval(const Scope& scope) const override;
  Value v;
};

class pathNode final : public treeNode {
 public:
  explicit pathNode(std::string path) : path(std::move(path)) {}
  base::Result<Value> Eval(const Scope& scope) const override;
  const std::string* PathOf() const override { return &path; }
  std::string path;
};

class unaryNode final : public treeNode {
 public:
  unaryNode(char op, child value) : op(op), value(std::move(value)) {}
  base::Result<Value> Eval(const Scope& scope) const override;
  void releaseChildren(std::vector<child>& out) override;
  const unaryNode* asUnary() const override { return this; }
  char op;  // '-' or '!'
  child value;
};

class binaryNode final : public treeNode {
 public:
  binaryNode(std::string op, child left, child right)
      : op(std::move(op)), left(std::move(left)), right(std::move(right)) {}
  base::Result<Value> Eval(const Scope& scope) const override;
  void releaseChildren(std::vector<child>& out) override;
  const binaryNode* asBinary() const override { return this; }
  std::string op;
  child left, right;
};

using argNodes = std::span<const child>;
using builtinFunc = std::function<base::Result<Value>(const Scope&, argNodes)>;

class callNode final : public treeNode {
 public:
  callNode(std::string name, std::vector<child> args);
  base::Result<Value> Eval(const Scope& scope) const override;
  void releaseChildren(std::vector<child>& out) override;
  std::string name;  // lower case
  std::vector<child> args;
  // The built-in of that name, found once when parsed (the table never
  // changes); null for an unknown name, an error when evaluated.
  const builtinFunc* fn = nullptr;
};

// ---- evaluation helpers -------------------------------------------------------

bool valuesEqual(const Value& a, const Value& b);
// op is one of "<", "<=", ">", ">=".
bool compare(std::string_view op, const Value& a, const Value& b);

// The error of `use` meeting a value that is not a number: "sum() met
// "abc", not a number", or for a text that could be two numbers the two
// readings and the setting that decides between them.
base::Error notANumberError(std::string_view use, const Value& v);

// ---- built-ins ----------------------------------------------------------------

// The built-in function of a lower-case name, or nullptr.
const builtinFunc* findBuiltin(std::string_view name);

// Notes a value that `use` could not read as a number, when the scope
// collects notes and the value is neither null nor blank. `field` is the
// record path it came from (empty when computed).
void noteNotANumber(const Scope& scope, std::string field, const Value& v, std::string_view use);
// noteNotANumber for an operand that failed an operator, null included.
void noteOperand(const Scope& scope, std::string field, const Value& v, std::string_view use);
// The record path a node reads, when it is a bare path; else empty.
std::string pathOf(const treeNode& n);

// A number truncated toward zero to int64; NaN, infinities and values out of
// range give the most negative int64.
int64_t truncToInt64(const Decimal& x);

// The bytes of expression text the process-wide compile cache holds, and the
// most it will ever hold.
std::size_t cachedExpressionBytes();
std::size_t maxCachedExpressionBytes();

}  // namespace folivant::expr::internal
