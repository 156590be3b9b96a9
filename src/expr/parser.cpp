// The precedence-climbing parser. Recursion happens only where the nesting
// depth is counted (groups, call arguments, right operands); prefix chains
// are gathered in a loop.
#include <cmath>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "expr/syntax_p.h"

namespace folivant::expr::internal {
namespace {

// Precedence of an infix operator; 0 for "!" and anything else.
int precedence(std::string_view op) {
  if (op == "??") return 1;
  if (op == "||") return 2;
  if (op == "&&") return 3;
  if (op == "==" || op == "!=") return 4;
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return 5;
  if (op == "+" || op == "-") return 6;
  if (op == "*" || op == "/" || op == "%") return 7;
  return 0;
}

class parser {
 public:
  explicit parser(const tokens& toks) : toks_(toks.list) {}

  const token& peek() const { return toks_[idx_]; }
  const token& next() {
    const token& t = toks_[idx_];
    if (idx_ + 1 < toks_.size()) ++idx_;
    return t;
  }

  base::Result<child> parseExpr(int min) {
    if (++depth_ > kMaxNesting) {
      --depth_;
      return base::Error("expression nested too deeply");
    }
    auto result = parseExprInner(min);
    --depth_;
    return result;
  }

 private:
  base::Result<child> parseExprInner(int min) {
    FV_ASSIGN_OR_RETURN(child left, parseUnary());
    while (true) {
      const token& t = peek();
      if (t.kind != tokKind::op) break;
      int prec = precedence(t.text);
      if (prec == 0 || prec < min) break;
      std::string op(t.text);
      next();
      FV_ASSIGN_OR_RETURN(child right, parseExpr(prec + 1));
      left = makeNode<binaryNode>(std::move(op), std::move(left), std::move(right));
    }
    return left;
  }

  // Prefix operators are collected first and wrapped around the operand
  // afterwards, innermost first, so a chain of any length costs no stack.
  base::Result<child> parseUnary() {
    std::string ops;
    while (peek().kind == tokKind::op && (peek().text == "-" || peek().text == "!")) {
      ops.push_back(next().text[0]);
    }
    FV_ASSIGN_OR_RETURN(child operand, parsePrimary());
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      operand = makeNode<unaryNode>(*it, std::move(operand));
    }
    return operand;
  }

  base::Result<child> parsePrimary() {
    const token& t = next();
    switch (t.kind) {
      case tokKind::end: return base::Error("unexpected end of expression");
      // A literal is the decimal it is written as (0.1 is exactly 0.1).
      case tokKind::number:
        return makeNode<literalNode>(Number(Decimal::FromText(t.text).value_or(Decimal::FromDouble(t.num))));
      case tokKind::string: return makeNode<literalNode>(String(std::string(t.text)));
      case tokKind::identifier:
        if (peek().kind == tokKind::lparen) return parseCall(t.text);
        return makeNode<pathNode>(std::string(t.text));
      case tokKind::lparen: {
        FV_ASSIGN_OR_RETURN(child inner, parseExpr(0));
        if (next().kind != tokKind::rparen) return base::Error("missing closing parenthesis");
        return inner;
      }
      default: return base::Errorf("unexpected %q at position %d", t.text, t.pos);
    }
  }

  base::Result<child> parseCall(std::string_view name) {
    next();  // "("
    std::vector<child> args;
    if (peek().kind == tokKind::rparen) {
      next();
    } else {
      while (true) {
        FV_ASSIGN_OR_RETURN(child arg, parseExpr(0));
        args.push_back(std::move(arg));
        const token& t = next();
        if (t.kind == tokKind::rparen) break;
        if (t.kind != tokKind::comma) return base::Errorf("malformed argument list for %s()", name);
      }
    }
    return makeNode<callNode>(base::ToLower(name), std::move(args));
  }

  const std::vector<token>& toks_;
  std::size_t idx_ = 0;
  int depth_ = 0;
};

}  // namespace

// Tear-down without recursion: each node hands its children to a work list,
// so no destructor ever runs with children still attached.
treeNode::~treeNode() = default;

void unaryNode::releaseChildren(std::vector<child>& out) {
  if (value) out.push_back(std::move(value));
}

void binaryNode::releaseChildren(std::vector<child>& out) {
  if (left) out.push_back(std::move(left));
  if (right) out.push_back(std::move(right));
}

void callNode::releaseChildren(std::vector<child>& out) {
  for (child& a : args) {
    if (a) out.push_back(std::move(a));
  }
  args.clear();
}

void treeDeleter::operator()(treeNode* root) const {
  std::vector<child> work;
  root->releaseChildren(work);
  delete root;
  while (!work.empty()) {
    child n = std::move(work.back());
    work.pop_back();
    n->releaseChildren(work);
    // n is destroyed here with no children attached.
  }
}

}  // namespace folivant::expr::internal

namespace folivant::expr {

base::Result<NodePtr> Parse(std::string_view text) {
  using namespace internal;
  if (base::TrimSpace(text).empty()) return base::Error("empty expression");
  FV_ASSIGN_OR_RETURN(tokens toks, lex(text));
  parser p(toks);
  FV_ASSIGN_OR_RETURN(child root, p.parseExpr(0));
  const token& t = p.peek();
  if (t.kind != tokKind::end) return base::Errorf("unexpected %q at position %d", t.text, t.pos);
  return NodePtr(root.release(), treeDeleter{});
}

}  // namespace folivant::expr
