/*
 * Compiles a small ActionScript-like language into the actions of a SWF movie. WriteScript works
 * in two passes: Parser pulls tokens one at a time from Lexer and builds a tree of Nodes, then
 * CodeWriter walks the tree and emits stack-machine actions. Nothing is emitted until the whole
 * source has parsed, so a bad script leaves the actions untouched. The first error ends the parse.
 * In the writer, an expression leaves one value on the stack and a statement uses up what it
 * pushed.
 */
#include "tests/support/script_text.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace swftest {

namespace {

// ---- Tokens ----

enum class Tok { kEnd, kName, kNumber, kText, kPunct };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  bool integral = false;
};

class Lexer {
 public:
  explicit Lexer(const std::string& source) : s_(source) {}

  // Reads one token and moves past it. At the end of the source it returns true with kEnd, however
  // often it is called. False means an error, and error must point to a string to take the
  // message.
  bool Next(Token* out, std::string* error) {
    SkipSpace();
    *out = Token();
    if (i_ >= s_.size()) return true;
    const char c = s_[i_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      size_t j = i_;
      while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_' ||
                               s_[j] == '$')) {
        ++j;
      }
      out->kind = Tok::kName;
      out->text = s_.substr(i_, j - i_);
      i_ = j;
      return true;
    }
    // A number takes in the letters, digits and dots that follow, so 1.5 and 0x1F are single
    // tokens with integral false, while 42 has it true. A sign is never part of it: -5 is two
    // tokens.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i_;
      bool integral = true;
      while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '.')) {
        if (!std::isdigit(static_cast<unsigned char>(s_[j]))) integral = false;
        ++j;
      }
      out->kind = Tok::kNumber;
      out->text = s_.substr(i_, j - i_);
      out->integral = integral;
      i_ = j;
      return true;
    }
    if (c == '"') {
      std::string text;
      size_t j = i_ + 1;
      for (; j < s_.size() && s_[j] != '"'; ++j) {
        // A backslash takes the next character with it, so an escaped quote does not end the text.
        // n, t and r become control characters; another character stands for itself.
        if (s_[j] == '\\' && j + 1 < s_.size()) {
          ++j;
          const char e = s_[j];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          text += s_[j];
        }
      }
      if (j >= s_.size()) {
        *error = "unterminated text";
        return false;
      }
      out->kind = Tok::kText;
      out->text = text;
      i_ = j + 1;
      return true;
    }
    // Longest first. Those the parser does not take ("++", "+=", "?" and
    // the like) are still read whole, so that its error names them.
    static const char* const kPunct[] = {
        "===", "!==", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=",
        "/=",  "%=",  "<<", ">>", "(",  ")",  "{",  "}",  "[",  "]",  ".",  ",",  ";",
        "=",   "+",   "-",  "*",  "/",  "%",  "<",  ">",  "!",  ":",  "?",  "&",  "|",
        "^",   "~"};
    // The table's order matters: with "=" ahead of "==", a == b would give two "=" tokens.
    for (const char* p : kPunct) {
      if (s_.compare(i_, std::string(p).size(), p) == 0) {
        out->kind = Tok::kPunct;
        out->text = p;
        i_ += out->text.size();
        return true;
      }
    }
    *error = std::string("unexpected character '") + c + "'";
    return false;
  }

 private:
  void SkipSpace() {
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
      // A comment runs up to its newline, which the next round skips as space, so several comments
      // in a row are passed.
      if (s_.compare(i_, 2, "//") != 0) return;
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    }
  }

  // A reference, so the source has to outlive the lexer and the parser that holds it.
  const std::string& s_;
  size_t i_ = 0;
};

// ---- Syntax tree ----

struct Node;
using NodePtr = std::unique_ptr<Node>;
using Nodes = std::vector<NodePtr>;

// Expression kinds go to CodeWriter::Value and statement kinds to CodeWriter::Statement. Each
// switch passes over the other's kinds without a word, so a new kind needs its case in the right
// one.
enum class Kind {
  // expressions
  kNumber, kText, kBool, kNull, kUndefined, kName, kMember, kCall, kNew, kFunction, kBinary,
  kUnary, kArray, kObject, kLogical,
  // statements
  kExpression, kTrace, kAssign, kVar, kDelete, kReturn, kIf, kForIn, kWhile, kDoWhile, kBlock,
  kLevelAction,
};

// The level forms of the URL actions, which the authoring tool compiles to
// GetURL or GetURL2 with the target "_level<n>", never to a call: there is
// no such function to call.
bool IsLevelAction(const std::string& word) {
  return word == "loadMovieNum" || word == "loadVariablesNum" || word == "unloadMovieNum";
}

// One shape serves all kinds. Child pointers may be null: an if without else has no c, and an
// empty statement as a body leaves b null. A member access holds its object in a and its name in
// b, as text for both o.x and o["x"], which therefore give the same actions. An object literal
// keeps names and values in turn in list.
struct Node {
  Kind kind;
  std::string text;         // name, operator, literal text
  bool integral = false;
  NodePtr a, b, c;          // operands, object and member, condition and branches
  Nodes list;               // arguments, statements
  std::vector<std::string> params;
};

NodePtr Make(Kind kind, std::string text = std::string()) {
  NodePtr n(new Node);
  n->kind = kind;
  n->text = std::move(text);
  return n;
}

// ---- Parser ----

class Parser {
 public:
  Parser(const std::string& source, std::string* error) : lexer_(source), error_(error) {
    Advance();
  }

  // An empty statement gives null and is left out. On false, out may still hold the statements
  // read before the error.
  bool Program(Nodes* out) {
    while (ok_ && tok_.kind != Tok::kEnd) {
      NodePtr s = Statement();
      if (s) out->push_back(std::move(s));
    }
    return ok_;
  }

 private:
  // After an error this does nothing, so tok_ stays put and Accept on a matching token would
  // succeed forever; loops built on Accept therefore test ok_ as well.
  void Advance() {
    if (ok_ && !lexer_.Next(&tok_, error_)) ok_ = false;
  }
  bool Is(const char* punct) const { return tok_.kind == Tok::kPunct && tok_.text == punct; }
  bool IsWord(const char* word) const { return tok_.kind == Tok::kName && tok_.text == word; }
  bool Accept(const char* punct) {
    if (!Is(punct)) return false;
    Advance();
    return true;
  }
  void Expect(const char* punct) {
    if (!Accept(punct)) Fail(std::string("expected '") + punct + "' at '" + tok_.text + "'");
  }
  std::string Name() {
    if (tok_.kind != Tok::kName) {
      Fail("expected a name at '" + tok_.text + "'");
      return std::string();
    }
    std::string name = tok_.text;
    Advance();
    return name;
  }
  // Statement and Unary take the words they know before Primary sees them, so a word caught by
  // this list is either misplaced or not supported, such as switch.
  static bool IsReserved(const std::string& word) {
    static const char* const kWords[] = {
        "break",  "case",  "catch", "class", "continue", "default", "do",   "else",
        "extends", "finally", "implements", "import", "in", "instanceof", "interface",
        "switch", "throw", "try", "void", "while", "with", "var", "return", "delete",
        "if", "for", "new", "typeof"};
    for (const char* w : kWords) {
      if (word == w) return true;
    }
    return false;
  }
  // Keeps the first message only, since later ones may just follow from it. The null lets a rule
  // end with return Fail(...).
  NodePtr Fail(const std::string& what) {
    if (ok_ && error_) *error_ = what;
    ok_ = false;
    return nullptr;
  }

  // Null means an empty statement or an error; ok_ tells which. The closing semicolon is optional,
  // so x = 1 y = 2 reads as two assignments. A "{" here opens a block; an object literal can only
  // come later, inside an expression.
  NodePtr Statement() {
    if (Accept(";")) return nullptr;
    if (Accept("{")) {
      NodePtr block = Make(Kind::kBlock);
      while (ok_ && !Accept("}")) {
        if (tok_.kind == Tok::kEnd) return Fail("unclosed block");
        NodePtr s = Statement();
        if (s) block->list.push_back(std::move(s));
      }
      return block;
    }
    if (IsWord("trace")) {
      Advance();
      Expect("(");
      NodePtr s = Make(Kind::kTrace);
      s->a = Expression();
      Expect(")");
      Accept(";");
      return s;
    }
    if (IsWord("var")) {
      Advance();
      NodePtr s = Make(Kind::kVar, Name());
      Expect("=");
      s->a = Expression();
      Accept(";");
      return s;
    }
    if (IsWord("delete")) {
      Advance();
      NodePtr s = Make(Kind::kDelete);
      s->a = Postfix();
      if (s->a && s->a->kind != Kind::kName && s->a->kind != Kind::kMember) {
        return Fail("delete needs a name or a member");
      }
      Accept(";");
      return s;
    }
    if (IsWord("return")) {
      Advance();
      NodePtr s = Make(Kind::kReturn);
      s->a = Expression();
      Accept(";");
      return s;
    }
    if (IsWord("if")) {
      Advance();
      Expect("(");
      NodePtr s = Make(Kind::kIf);
      s->a = Expression();
      Expect(")");
      s->b = Statement();
      // An else goes to the nearest if, since the inner Statement call sees it first.
      if (IsWord("else")) {
        Advance();
        s->c = Statement();
      }
      return s;
    }
    if (IsWord("while")) {
      Advance();
      Expect("(");
      NodePtr s = Make(Kind::kWhile);
      s->a = Expression();
      Expect(")");
      s->b = Statement();
      return s;
    }
    if (IsWord("do")) {
      Advance();
      NodePtr s = Make(Kind::kDoWhile);
      s->b = Statement();
      if (!IsWord("while")) return Fail("expected 'while' after the body of do");
      Advance();
      Expect("(");
      s->a = Expression();
      Expect(")");
      Accept(";");
      return s;
    }
    if (IsWord("for")) {
      Advance();
      Expect("(");
      if (IsWord("var")) Advance();
      NodePtr s = Make(Kind::kForIn, Name());
      if (!IsWord("in")) return Fail("only for-in loops are written");
      Advance();
      s->a = Expression();
      Expect(")");
      s->b = Statement();
      return s;
    }
    // Primary reads and clears statement_start_, and sets level_action_started_ when it lets a
    // level action through. In loadMovieNum("a", 1) + 1 the call does start the statement, so
    // Primary accepts it, but the result is a sum and not a call, and fails below.
    statement_start_ = true;
    level_action_started_ = false;
    NodePtr e = Expression();
    statement_start_ = false;
    if (!e) return nullptr;
    if (e->kind == Kind::kCall && e->a->kind == Kind::kName && IsLevelAction(e->a->text)) {
      return LevelAction(std::move(e));
    }
    // Only the call itself: a member of it, or an operation on it, would
    // take the action for a value.
    if (level_action_started_) {
      return Fail("'" + level_action_word_ + "' is an action: a statement of its own, with no value");
    }
    // Assignment is a statement and not an operator, so it has no value: a = b = 1 stops with an
    // error at the second "=".
    if (Accept("=")) {
      if (e->kind != Kind::kName && e->kind != Kind::kMember) return Fail("cannot assign to that");
      NodePtr s = Make(Kind::kAssign);
      s->a = std::move(e);
      s->b = Expression();
      Accept(";");
      return s;
    }
    Accept(";");
    NodePtr s = Make(Kind::kExpression);
    s->a = std::move(e);
    return s;
  }

  // loadMovieNum(url, level [, method]), loadVariablesNum(url, level
  // [, method]) and unloadMovieNum(level); the method is the text "GET" or
  // "POST".
  NodePtr LevelAction(NodePtr call) {
    Accept(";");
    NodePtr s = Make(Kind::kLevelAction, call->a->text);
    Nodes& args = call->list;
    const bool unload = s->text == "unloadMovieNum";
    const size_t least = unload ? 1 : 2;
    const size_t most = unload ? 1 : 3;
    if (args.size() < least || args.size() > most) {
      return Fail("'" + s->text + "' takes " + (unload ? "a level" : "a URL, a level and a method"));
    }
    if (args.size() == 3) {
      const Node& method = *args[2];
      if (method.kind != Kind::kText || (method.text != "GET" && method.text != "POST")) {
        return Fail("the method of '" + s->text + "' is the text \"GET\" or \"POST\"");
      }
    }
    s->list = std::move(args);
    return s;
  }

  // || below &&, below comparisons, then sums, then products.
  NodePtr Expression() { return Binary(0); }

  // Reads one level of kLevels, where a higher index binds tighter, and past the last one goes to
  // Unary. The right side is read one level up, so equal operators group to the left: 1 - 2 * 3 -
  // 4 becomes (1 - (2 * 3)) - 4, which is -9.
  NodePtr Binary(int level) {
    static const std::vector<std::vector<const char*>> kLevels = {
        {"||"}, {"&&"}, {"===", "!==", "==", "!=", "<=", ">=", "<", ">"}, {"+", "-"},
        {"*", "/", "%"}};
    if (level == static_cast<int>(kLevels.size())) return Unary();
    NodePtr left = Binary(level + 1);
    for (;;) {
      const char* op = nullptr;
      for (const char* candidate : kLevels[level]) {
        if (Is(candidate)) op = candidate;
      }
      // After an error the token stays: stop, or an operator would loop.
      if (!op || !left || !ok_) return left;
      Advance();
      const bool logical = level < 2;
      NodePtr n = Make(logical ? Kind::kLogical : Kind::kBinary, op);
      n->a = std::move(left);
      n->b = Binary(level + 1);
      left = std::move(n);
    }
  }

  NodePtr Unary() {
    if (Is("!") || Is("-") || IsWord("typeof")) {
      const std::string op = tok_.text;
      Advance();
      NodePtr n = Make(Kind::kUnary, op);
      n->a = Unary();
      return n;
    }
    return Postfix();
  }

  void Arguments(Nodes* out) {
    Expect("(");
    if (Accept(")")) return;
    do {
      out->push_back(Expression());
    } while (ok_ && Accept(","));
    Expect(")");
  }

  NodePtr Postfix() {
    NodePtr e;
    if (IsWord("new")) {
      Advance();
      e = Make(Kind::kNew);
      // Only names and dots are read up to the "(", so that in new A.B(1).c the arguments belong
      // to new and .c is taken from the new object. The parentheses are required.
      NodePtr callee = Make(Kind::kName, Name());
      while (ok_ && Accept(".")) {
        NodePtr m = Make(Kind::kMember);
        m->a = std::move(callee);
        m->b = Make(Kind::kText, Name());
        callee = std::move(m);
      }
      e->a = std::move(callee);
      Arguments(&e->list);
    } else {
      e = Primary();
    }
    while (ok_ && e) {
      if (Accept(".")) {
        NodePtr m = Make(Kind::kMember);
        m->a = std::move(e);
        m->b = Make(Kind::kText, Name());
        e = std::move(m);
      } else if (Accept("[")) {
        NodePtr m = Make(Kind::kMember);
        m->a = std::move(e);
        m->b = Expression();
        Expect("]");
        e = std::move(m);
      } else if (Is("(")) {
        NodePtr call = Make(Kind::kCall);
        call->a = std::move(e);
        Arguments(&call->list);
        e = std::move(call);
      } else {
        break;
      }
    }
    return e;
  }

  NodePtr Primary() {
    if (Accept("(")) {
      NodePtr e = Expression();
      Expect(")");
      return e;
    }
    if (Accept("[")) {
      NodePtr array = Make(Kind::kArray);
      if (!Accept("]")) {
        do {
          array->list.push_back(Expression());
        } while (ok_ && Accept(","));
        Expect("]");
      }
      return array;
    }
    if (Accept("{")) {
      // Members as name and value pairs.
      NodePtr object = Make(Kind::kObject);
      if (!Accept("}")) {
        do {
          object->list.push_back(Make(Kind::kText, Name()));
          Expect(":");
          object->list.push_back(Expression());
        } while (ok_ && Accept(","));
        Expect("}");
      }
      return object;
    }
    if (tok_.kind == Tok::kNumber) {
      NodePtr n = Make(Kind::kNumber, tok_.text);
      n->integral = tok_.integral;
      Advance();
      return n;
    }
    if (tok_.kind == Tok::kText) {
      NodePtr n = Make(Kind::kText, tok_.text);
      Advance();
      return n;
    }
    // The first word of the statement uses up the flag. In f(loadMovieNum("a", 1)) the word f
    // clears it, so the inner call is refused below.
    const bool at_start = statement_start_;
    statement_start_ = false;
    if (tok_.kind != Tok::kName) return Fail("unexpected '" + tok_.text + "'");
    const std::string word = tok_.text;
    Advance();
    if (IsReserved(word)) return Fail("'" + word + "' is not written");
    if (IsLevelAction(word)) {
      if (!at_start || !Is("(")) return Fail("'" + word + "' is an action: a statement of its own, with no value");
      level_action_started_ = true;
      level_action_word_ = word;
    }
    if (word == "true" || word == "false") return Make(Kind::kBool, word);
    if (word == "null") return Make(Kind::kNull);
    if (word == "undefined") return Make(Kind::kUndefined);
    // Functions are values without a name here: the parameter list must follow the word at once,
    // so function f() {} fails at f.
    if (word != "function") return Make(Kind::kName, word);
    NodePtr f = Make(Kind::kFunction);
    Expect("(");
    if (!Accept(")")) {
      do {
        f->params.push_back(Name());
      } while (ok_ && Accept(","));
      Expect(")");
    }
    NodePtr body = Statement();
    if (body && body->kind != Kind::kBlock) return Fail("a function body is a block");
    if (body) f->list = std::move(body->list);
    return f;
  }

  Lexer lexer_;
  std::string* error_;
  Token tok_;
  bool ok_ = true;
  // The next primary starts an expression statement.
  bool statement_start_ = false;
  // The expression statement starts with a level action of that word.
  bool level_action_started_ = false;
  std::string level_action_word_;
};

// ---- Code ----

class CodeWriter {
 public:
  explicit CodeWriter(Actions* a) : a_(*a) {}

  void Statements(const Nodes& list) {
    for (const NodePtr& s : list) Statement(*s);
  }

 private:
  void Statement(const Node& s) {
    switch (s.kind) {
      case Kind::kExpression:
        Value(*s.a);
        a_.Pop();
        break;
      case Kind::kTrace:
        Value(*s.a);
        a_.Trace();
        break;
      case Kind::kAssign:
        if (s.a->kind == Kind::kName) {
          // SetVariable takes the value from the top and the name below it, so the name goes
          // first, as text. Value on the name node would push the variable's content instead.
          a_.Push(s.a->text);
          Value(*s.b);
          a_.SetVariable();
        } else {
          Value(*s.a->a);
          Value(*s.a->b);
          Value(*s.b);
          a_.SetMember();
        }
        break;
      case Kind::kVar:
        a_.Push(s.text);
        Value(*s.a);
        a_.DefineLocal();
        break;
      case Kind::kDelete:
        if (s.a->kind == Kind::kName) {
          a_.Push(s.a->text).Delete2();
        } else {
          Value(*s.a->a);
          Value(*s.a->b);
          a_.Delete();
        }
        a_.Pop();
        break;
      case Kind::kReturn:
        Value(*s.a);
        a_.Return();
        break;
      case Kind::kIf: {
        const Label otherwise = a_.NewLabel();
        const Label done = a_.NewLabel();
        Value(*s.a);
        // If jumps on true, so Not turns the test round: a false condition goes to otherwise, a
        // true one falls into the first branch and then jumps over the second.
        a_.Not().If(otherwise);
        if (s.b) Statement(*s.b);
        a_.Jump(done).Bind(otherwise);
        if (s.c) Statement(*s.c);
        a_.Bind(done);
        break;
      }
      case Kind::kForIn: {
        const Label top = a_.NewLabel();
        const Label done = a_.NewLabel();
        Value(*s.a);
        // Enumerate2 leaves a null with the property names above it. Each round takes one:
        // StoreRegister copies it without popping, and the comparison uses up the stack's copy.
        // The closing null goes the same way, so nothing is left over at done. The name moves from
        // register 0 to the variable before the body runs, so an inner for-in may reuse the
        // register.
        a_.Enumerate2().Bind(top);
        a_.StoreRegister(0).Push(Null()).Equals2().If(done);
        a_.Push(s.text).Push(Reg{0}).SetVariable();
        if (s.b) Statement(*s.b);
        a_.Jump(top).Bind(done);
        break;
      }
      case Kind::kWhile: {
        const Label top = a_.NewLabel();
        const Label done = a_.NewLabel();
        a_.Bind(top);
        Value(*s.a);
        a_.Not().If(done);
        if (s.b) Statement(*s.b);
        a_.Jump(top).Bind(done);
        break;
      }
      case Kind::kDoWhile: {
        const Label top = a_.NewLabel();
        a_.Bind(top);
        if (s.b) Statement(*s.b);
        Value(*s.a);
        // Jumps back on true, so this loop needs no Not, and the body has run once before the
        // first test.
        a_.If(top);
        break;
      }
      case Kind::kBlock:
        Statements(s.list);
        break;
      case Kind::kLevelAction:
        LevelAction(s);
        break;
      default:
        break;
    }
  }

  // As the authoring tool writes them: the GetURL action when the URL and
  // the level are constants (and no method is sent), else GetURL2 with the
  // target "_level" joined to the level's value; loadVariablesNum loads
  // variables into the level (GetURL2 0x80); unloadMovieNum loads "".
  void LevelAction(const Node& s) {
    // Three outcomes: loadMovieNum("a.swf", 1) is GetURL("a.swf", "_level1"). With "POST" as a
    // third argument the same two texts are pushed for GetURL2. loadMovieNum(u, n) pushes u, then
    // "_level" and n joined by StringAdd, also for GetURL2.
    const bool unload = s.text == "unloadMovieNum";
    const Node* url = unload ? nullptr : s.list[0].get();
    const Node& level = *s.list[unload ? 0 : 1];
    uint8_t flags = 0;
    if (s.list.size() == 3) flags = s.list[2]->text == "GET" ? kSendGet : kSendPost;
    if (s.text == "loadVariablesNum") flags |= kLoadVariables;
    // Fewer than ten digits fit a long, and reading them in base 10 drops leading zeros, so level
    // 01 becomes "_level1".
    const bool constant_level = level.kind == Kind::kNumber && level.integral && level.text.size() < 10;
    const std::string target =
        constant_level ? "_level" + std::to_string(std::strtol(level.text.c_str(), nullptr, 10)) : std::string();
    const bool constant_url = unload || url->kind == Kind::kText;
    if (flags == 0 && constant_level && constant_url) {
      a_.GetURL(unload ? std::string() : url->text, target);
      return;
    }
    if (unload) {
      a_.Push("");
    } else {
      Value(*url);
    }
    if (constant_level) {
      a_.Push(target);
    } else {
      a_.Push("_level");
      Value(level);
      a_.StringAdd();
    }
    a_.GetURL2(flags);
  }

  // Writes code that adds one value to the stack, whatever the expression. Statement's pops and
  // the operand order of the actions depend on that.
  void Value(const Node& e) {
    switch (e.kind) {
      case Kind::kNumber:
        // Up to nine digits, at most 999999999, fit an int32_t. Longer numbers, such as
        // 4294967295, and those with a dot or a letter, such as 1.5, are pushed as doubles.
        if (e.integral && e.text.size() < 10) {
          a_.Push(static_cast<int32_t>(std::strtol(e.text.c_str(), nullptr, 10)));
        } else {
          a_.Push(std::strtod(e.text.c_str(), nullptr));
        }
        break;
      case Kind::kText:
        a_.Push(e.text);
        break;
      case Kind::kBool:
        a_.Push(e.text == "true");
        break;
      case Kind::kNull:
        a_.Push(Null());
        break;
      case Kind::kUndefined:
        a_.Push(Undefined());
        break;
      case Kind::kName:
        a_.Push(e.text).GetVariable();
        break;
      case Kind::kMember:
        Value(*e.a);
        Value(*e.b);
        a_.GetMember();
        break;
      case Kind::kCall:
        // getTimer() is an action of its own, as compilers write it.
        if (e.a->kind == Kind::kName && e.a->text == "getTimer" && e.list.empty()) {
          a_.GetTime();
          break;
        }
        // Arguments are evaluated before the callee is looked up, and the last one first, so
        // f(a(), b()) runs b, then a.
        ArgumentsReversed(e.list);
        if (e.a->kind == Kind::kMember) {
          Value(*e.a->a);
          Value(*e.a->b);
          a_.CallMethod();
        } else if (e.a->kind == Kind::kName && e.a->text == "fscommand2") {
          // The action pops the item count, the command, then the arguments.
          a_.FSCommand2();
        } else if (e.a->kind == Kind::kName) {
          a_.Push(e.a->text).CallFunction();
        } else {
          // The callee is itself a value, as in f()(1). CallMethod with an undefined name calls
          // the object itself.
          Value(*e.a);
          a_.Push(Undefined()).CallMethod();
        }
        break;
      case Kind::kNew:
        ArgumentsReversed(e.list);
        if (e.a->kind == Kind::kMember) {
          Value(*e.a->a);
          Value(*e.a->b);
          a_.NewMethod();
        } else {
          a_.Push(e.a->text).NewObject();
        }
        break;
      case Kind::kArray:
        ArgumentsReversed(e.list);
        a_.InitArray();
        break;
      case Kind::kObject:
        // The pairs go first to last: InitObject pops them from the top.
        for (const NodePtr& part : e.list) Value(*part);
        // The list holds names and values in turn, so {a: 1, b: 2} has four nodes and a count of
        // 2.
        a_.Push(static_cast<int32_t>(e.list.size() / 2));
        a_.InitObject();
        break;
      case Kind::kFunction:
        // With an empty name the function is left on the stack as a value, to be assigned, passed
        // or popped like another.
        a_.BeginFunction("", e.params);
        Statements(e.list);
        a_.EndFunction();
        break;
      case Kind::kBinary:
        Value(*e.a);
        Value(*e.b);
        if (e.text == "+") a_.Add2();
        if (e.text == "-") a_.Subtract();
        if (e.text == "*") a_.Multiply();
        if (e.text == "/") a_.Divide();
        if (e.text == "%") a_.Modulo();
        if (e.text == "<") a_.Less2();
        if (e.text == ">") a_.Greater();
        // As the authoring compiler writes them: not less, not greater.
        if (e.text == ">=") a_.Less2().Not();
        if (e.text == "<=") a_.Greater().Not();
        if (e.text == "==") a_.Equals2();
        if (e.text == "!=") a_.Equals2().Not();
        if (e.text == "===") a_.StrictEquals();
        if (e.text == "!==") a_.StrictEquals().Not();
        break;
      case Kind::kLogical: {
        // The left value stays when it decides; else the right one.
        const Label done = a_.NewLabel();
        Value(*e.a);
        // If uses up the copy and leaves the original. 0 || 5 does not jump: Pop drops the 0 and 5
        // becomes the result. In 0 && 5, Not makes the copy true, so it jumps with the 0 left.
        a_.PushDuplicate();
        if (e.text == "&&") a_.Not();
        a_.If(done).Pop();
        Value(*e.b);
        a_.Bind(done);
        break;
      }
      case Kind::kUnary:
        if (e.text == "-") {
          a_.Push(0);
          Value(*e.a);
          a_.Subtract();
        } else {
          Value(*e.a);
          if (e.text == "!") a_.Not();
          if (e.text == "typeof") a_.TypeOf();
        }
        break;
      default:
        break;
    }
  }

  // Arguments go last first, then their count.
  void ArgumentsReversed(const Nodes& args) {
    // f(1, 2) pushes 2, then 1, then the count 2, so the first argument lies right under the
    // count.
    for (auto it = args.rbegin(); it != args.rend(); ++it) Value(**it);
    a_.Push(static_cast<int32_t>(args.size()));
  }

  Actions& a_;
};

}  // namespace

bool WriteScript(Actions* actions, const std::string& source, std::string* error) {
  // A local string, because the lexer and parser need somewhere to write even when the caller
  // passes no error. On success the caller's string is left as it was.
  std::string reason;
  Nodes program;
  Parser parser(source, &reason);
  if (!parser.Program(&program)) {
    if (error) *error = reason;
    return false;
  }
  CodeWriter(actions).Statements(program);
  return true;
}

}  // namespace swftest
