// The filter language: a tokenizer, a recursive-descent parser into a small predicate tree
// and its evaluation.
//
// Everything that can be decided from the expression alone is decided while parsing: field
// names become field numbers, literals are converted to the type of their field (a date text
// to a date, a quoted number for an integer field to a number), so evaluation is plain
// comparison and can never fail. Literal text is only ever data; a quote inside a literal is
// written twice and the tokenizer takes it as one character of the literal.
#include "platform/memfilter.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cp1251.h"
#include "platform/datetime.h"

namespace lex {

// Turns a three-way result c (negative, zero or positive) into the truth of op. The final false is
// reached only for a value that is none of the six operators.
bool compareHolds(CompareOp op, int c) {
  switch (op) {
    case CompareOp::Eq:
      return c == 0;
    case CompareOp::Ne:
      return c != 0;
    case CompareOp::Lt:
      return c < 0;
    case CompareOp::Gt:
      return c > 0;
    case CompareOp::Le:
      return c <= 0;
    case CompareOp::Ge:
      return c >= 0;
  }
  return false;
}

// Accepts only an optional minus followed by digits, so -42 and 007 pass while +5, - and 4.0 do
// not. The 19-character cap and the range check of from_chars reject values outside int64.
bool textAsInteger(std::string_view s, int64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  size_t k = s[0] == '-' ? 1 : 0;
  if (k == s.size()) return false;
  for (size_t j = k; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

namespace {

constexpr int kMaxDepth = 200;  // parentheses deeper than this are refused, not recursed into

enum class Tok { End, Ident, Number, Text, Op, LParen, RParen };
using Op = CompareOp;

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;    // 0-based byte position in the expression
  std::string text;  // identifier, number as written, or literal text (quotes removed)
  // Meaningful only for Tok::Op tokens.
  Op op = Op::Eq;
};

// pos is 0-based but reported 1-based: an error at the first byte says position 1.
[[noreturn]] void fail(size_t pos, const std::string& what) {
  throw FilterError("Malformed filter at position " + std::to_string(pos + 1) + ": " + what);
}

bool isIdentStart(unsigned char c) {
  // Bytes from 0x80 up count as letters, so field names written in Windows-1251 letters tokenize
  // as identifiers.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool isIdentChar(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    t.pos = i;
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? Tok::LParen : Tok::RParen;
      ++i;
    } else if (c == '=') {
      t.kind = Tok::Op;
      t.op = Op::Eq;
      ++i;
    } else if (c == '<' || c == '>') {
      t.kind = Tok::Op;
      // A following '>' after '<' makes Ne and a following '=' makes Le or Ge; any other byte
      // leaves a one-character operator, so =< is two tokens.
      const char n = i + 1 < s.size() ? s[i + 1] : '\0';
      if (c == '<' && n == '>') {
        t.op = Op::Ne;
        i += 2;
      } else if (n == '=') {
        t.op = c == '<' ? Op::Le : Op::Ge;
        i += 2;
      } else {
        t.op = c == '<' ? Op::Lt : Op::Gt;
        ++i;
      }
    } else if (c == '\'') {
      t.kind = Tok::Text;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        // A doubled quote inside a literal is one quote: 'O''Brien' gives O'Brien.
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        t.text.push_back(s[i++]);
      }
      // An unclosed literal is reported at its opening quote.
      if (!closed) fail(t.pos, "text literal without closing quote");
    } else if (isDigit(c) || ((c == '-' || c == '+') && i + 1 < s.size() && isDigit(s[i + 1]))) {
      t.kind = Tok::Number;
      size_t j = i + 1;
      while (j < s.size() && isDigit(s[j])) ++j;
      // A dot belongs to the number only when a digit follows it, so 1. gives the number 1 and
      // then an unexpected '.'.
      if (j + 1 < s.size() && s[j] == '.' && isDigit(s[j + 1])) {
        j += 2;
        while (j < s.size() && isDigit(s[j])) ++j;
      }
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (isIdentStart(c)) {
      // AND and OR are tokenized as identifiers; only the parser treats them as keywords.
      t.kind = Tok::Ident;
      size_t j = i + 1;
      while (j < s.size() && isIdentChar(s[j])) ++j;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else {
      fail(i, std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.kind = Tok::End;
  // The End token sits at the expression's length, so errors at the end report length + 1.
  end.pos = s.size();
  out.push_back(end);
  return out;
}

// A number as written: an integer when it has no fraction and fits 64 bits.
struct Number {
  bool isInt = false;
  int64_t i = 0;
  double d = 0;
};

bool parseNumber(std::string_view text, Number& out) {
  if (text.empty()) return false;
  std::string_view body = text;
  // from_chars does not accept a leading '+', so one is stripped here; ++1 and +-1 are refused.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty() || body.front() == '+' || (body.front() == '-' && text.front() == '+')) return false;
  const char* b = body.data();
  const char* e = body.data() + body.size();
  // The tokenizer's number shape: sign, digits, optionally '.' and digits.
  size_t k = body.front() == '-' ? 1 : 0;
  size_t digits = 0;
  while (k < body.size() && isDigit(body[k])) ++k, ++digits;
  if (digits == 0) return false;
  bool fraction = false;
  if (k < body.size() && body[k] == '.') {
    size_t fd = 0;
    ++k;
    while (k < body.size() && isDigit(body[k])) ++k, ++fd;
    if (fd == 0) return false;
    fraction = true;
  }
  if (k != body.size()) return false;
  // An integer too large for int64 fails from_chars and falls through to the double path:
  // 99999999999999999999 becomes 1e20 with isInt false.
  if (!fraction) {
    auto r = std::from_chars(b, e, out.i);
    if (r.ec == std::errc() && r.ptr == e) {
      out.isInt = true;
      out.d = static_cast<double>(out.i);
      return true;
    }
  }
  auto r = std::from_chars(b, e, out.d);
  if (r.ec != std::errc() || r.ptr != e) return false;
  out.isInt = false;
  return true;
}

// The text of a text field read as an integer: optional minus, digits only.
int compareNumber(int64_t vi, double vd, bool valueIsInt, const Number& lit) {
  // Exact when both sides are integers; otherwise both are compared as doubles, so 3 against 2.5
  // gives 1.
  if (valueIsInt && lit.isInt) return (vi > lit.i) - (vi < lit.i);
  const double x = valueIsInt ? static_cast<double>(vi) : vd;
  return (x > lit.d) - (x < lit.d);
}

// Reduces a compare result of any size to -1, 0 or 1.
int sign(int c) { return (c > 0) - (c < 0); }

struct Node {
  enum class Kind { Or, And, IntCompare, DateCompare, TextCompare, TextNumber };
  Kind kind = Kind::And;
  std::vector<Node> children;  // Or, And
  int field = 0;               // comparisons
  Op op = Op::Eq;
  Number number;     // IntCompare, TextNumber; DateCompare keeps its day count in number.d
  std::string text;  // TextCompare: the literal; TextNumber: the number as written
  bool caseInsensitive = false;

  // A record as values (matches() on a vector) or as a stored row (the table's own test).
  template <class Row>
  bool eval(const Row& r) const {
    // Or and And stop at the first child that decides the result.
    switch (kind) {
      case Kind::Or:
        for (const Node& n : children)
          if (n.eval(r)) return true;
        return false;
      case Kind::And:
        for (const Node& n : children)
          if (!n.eval(r)) return false;
        return true;
      default:
        break;
    }
    // A field number past the end of the record makes every comparison false.
    if (static_cast<size_t>(field) >= r.size()) return false;
    switch (kind) {
      case Kind::IntCompare:
        // A null field, or in a vector a value of another type, fails every operator, <> included,
        // so no row with a null passes.
        if (const std::optional<int32_t> i = integerAt(r, field))
          return compareHolds(op, compareNumber(*i, 0, true, number));
        return false;
      case Kind::DateCompare:
        if (const std::optional<TDateTime> d = dateAt(r, field))
          return compareHolds(op, (*d > number.d) - (*d < number.d));
        return false;
      case Kind::TextCompare:
        if (const std::optional<std::string_view> s = textAt(r, field))
          return compareHolds(op, caseInsensitive ? sign(compareNoCase(*s, text)) : sign(s->compare(text)));
        return false;
      case Kind::TextNumber:
        if (const std::optional<std::string_view> s = textAt(r, field)) {
          int64_t n;
          // Example: text 10 against the number 9 compares numerically as 10 > 9. Text abc against
          // 9 compares abc with 9 as text.
          if (textAsInteger(*s, n)) return compareHolds(op, compareNumber(n, 0, true, number));
          return compareHolds(op, caseInsensitive ? sign(compareNoCase(*s, text)) : sign(s->compare(text)));
        }
        return false;
      default:
        return false;
    }
  }

  // Field readers: nothing for a null (or, in a vector, a value of another type).
  static std::optional<int32_t> integerAt(const std::vector<Value>& r, int f) {
    const auto* v = std::get_if<int32_t>(&r[static_cast<size_t>(f)]);
    return v ? std::optional<int32_t>(*v) : std::nullopt;
  }
  static std::optional<TDateTime> dateAt(const std::vector<Value>& r, int f) {
    const auto* v = std::get_if<TDateTime>(&r[static_cast<size_t>(f)]);
    return v ? std::optional<TDateTime>(*v) : std::nullopt;
  }
  static std::optional<std::string_view> textAt(const std::vector<Value>& r, int f) {
    const auto* v = std::get_if<std::string>(&r[static_cast<size_t>(f)]);
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  }
  // A stored row holds each field in the field's type, which chose the node's kind.
  static std::optional<int32_t> integerAt(const MemTable::Record& r, int f) {
    return r.isNull(f) ? std::nullopt : std::optional<int32_t>(r.integer(f));
  }
  static std::optional<TDateTime> dateAt(const MemTable::Record& r, int f) {
    return r.isNull(f) ? std::nullopt : std::optional<TDateTime>(r.dateTime(f));
  }
  static std::optional<std::string_view> textAt(const MemTable::Record& r, int f) {
    return r.isNull(f) ? std::nullopt : std::optional<std::string_view>(r.text(f));
  }
};

class Parser {
 public:
  // The tokens are made during construction, so a tokenizer error throws before parse is called.
  Parser(std::string_view expr, const std::vector<FieldDef>& fields, bool ci)
      : toks_(tokenize(expr)), fields_(fields), ci_(ci) {}

  Node parse() {
    Node n = parseOr(0);
    if (peek().kind != Tok::End) {
      // Any token left after the top-level OR chain is an error; a stray ')' gets its own message.
      if (peek().kind == Tok::RParen) fail(peek().pos, "')' without '('");
      fail(peek().pos, "expected AND, OR or the end of the expression");
    }
    return n;
  }

 private:
  const Token& peek() const { return toks_[at_]; }
  bool isKeyword(const Token& t, std::string_view kw) const {
    return t.kind == Tok::Ident && equalsNoCase(t.text, kw);
  }

  // OR binds looser than AND: a=1 OR b=2 AND c=3 parses as a=1 OR (b=2 AND c=3). A single operand
  // is returned unwrapped, so the tree never holds a one-child Or or And.
  Node parseOr(int depth) {
    Node first = parseAnd(depth);
    if (!isKeyword(peek(), "OR")) return first;
    Node n;
    n.kind = Node::Kind::Or;
    n.children.push_back(std::move(first));
    while (isKeyword(peek(), "OR")) {
      ++at_;
      n.children.push_back(parseAnd(depth));
    }
    return n;
  }

  Node parseAnd(int depth) {
    Node first = parseFactor(depth);
    if (!isKeyword(peek(), "AND")) return first;
    Node n;
    n.kind = Node::Kind::And;
    n.children.push_back(std::move(first));
    while (isKeyword(peek(), "AND")) {
      ++at_;
      n.children.push_back(parseFactor(depth));
    }
    return n;
  }

  Node parseFactor(int depth) {
    if (peek().kind == Tok::LParen) {
      // depth rises only at '(', so only nesting counts toward the limit, not the length of an AND
      // or OR chain.
      if (depth >= kMaxDepth) fail(peek().pos, "parentheses nested too deeply");
      const size_t open = peek().pos;
      ++at_;
      Node n = parseOr(depth + 1);
      if (peek().kind != Tok::RParen) {
        if (peek().kind == Tok::End)
          fail(peek().pos, "missing ')' for '(' at position " + std::to_string(open + 1));
        fail(peek().pos, "expected ')'");
      }
      ++at_;
      return n;
    }
    return parseCompare();
  }

  Node parseCompare() {
    const Token& name = peek();
    // AND or OR where a field name is expected is refused, so neither word can name a field.
    if (name.kind != Tok::Ident || isKeyword(name, "AND") || isKeyword(name, "OR"))
      fail(name.pos, name.kind == Tok::End ? "unexpected end, expected a field name" : "expected a field name");
    int field = -1;
    // The loop does not stop at a match, so when two fields share a name without regard to case,
    // the later one is used.
    for (size_t i = 0; i < fields_.size(); ++i)
      if (equalsNoCase(fields_[i].name, name.text)) field = static_cast<int>(i);
    if (field < 0) fail(name.pos, "unknown field '" + name.text + "'");
    ++at_;
    const Token& opTok = peek();
    if (opTok.kind != Tok::Op) fail(opTok.pos, "expected a comparison operator (=, <>, <, >, <=, >=)");
    const Op op = opTok.op;
    ++at_;
    const Token& lit = peek();
    if (lit.kind != Tok::Text && lit.kind != Tok::Number)
      fail(lit.pos,
           lit.kind == Tok::End ? "unexpected end, expected a value" : "expected a quoted text or a number");
    ++at_;

    Node n;
    n.field = field;
    n.op = op;
    n.caseInsensitive = ci_;
    const FieldDef& f = fields_[field];
    switch (f.type) {
      case FieldType::Integer: {
        n.kind = Node::Kind::IntCompare;
        std::string_view t = lit.text;
        // A quoted literal for an integer field is trimmed of spaces, so ' 12 ' reads as 12. A
        // fraction such as 1.5 is kept and compared as a double.
        if (lit.kind == Tok::Text) {
          while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
          while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        }
        if (!parseNumber(t, n.number)) fail(lit.pos, "'" + lit.text + "' is not a number for field " + f.name);
        break;
      }
      case FieldType::DateTime: {
        n.kind = Node::Kind::DateCompare;
        // A quoted literal must be a date that parseDate accepts; a bare number is used directly
        // as the date value.
        if (lit.kind == Tok::Text) {
          const std::optional<TDateTime> d = parseDate(lit.text);
          if (!d) fail(lit.pos, "'" + lit.text + "' is not a valid date");
          n.number.d = *d;
        } else if (!parseNumber(lit.text, n.number)) {
          fail(lit.pos, "'" + lit.text + "' is not a number");
        }
        break;
      }
      case FieldType::Text:
        n.text = lit.text;
        if (lit.kind == Tok::Text) {
          n.kind = Node::Kind::TextCompare;
        } else {
          // For a Text field given a bare number, the number as written stays in text for rows
          // whose text is not an integer, and the parsed value serves rows whose text is.
          n.kind = Node::Kind::TextNumber;
          if (!parseNumber(lit.text, n.number)) fail(lit.pos, "'" + lit.text + "' is not a number");
        }
        break;
    }
    return n;
  }

  std::vector<Token> toks_;              // the whole expression, ending with Tok::End
  size_t at_ = 0;                        // next token
  const std::vector<FieldDef>& fields_;  // fields of the filtered table
  bool ci_;                              // text comparisons ignore case
};

// Both overloads evaluate the same tree through Node::eval, which picks the field readers that
// match the record's type.
class ParsedFilter : public FilterExpr {
 public:
  explicit ParsedFilter(Node root) : root_(std::move(root)) {}
  bool matches(const std::vector<Value>& record) const override { return root_.eval(record); }
  bool matches(const MemTable::Record& record) const override { return root_.eval(record); }

 private:
  Node root_;  // the predicate tree
};

}  // namespace

// Parses once and throws FilterError with a 1-based position for any malformed expression. The
// tree keeps field numbers and converted literals, not references, so fields needs to outlive only
// this call.
std::unique_ptr<FilterExpr> parseFilter(std::string_view expression, const std::vector<FieldDef>& fields,
                                        bool caseInsensitiveText) {
  Parser p(expression, fields, caseInsensitiveText);
  return std::make_unique<ParsedFilter>(p.parse());
}

}  // namespace lex
