"""The project's assembler of action bytecode, for the built-in movies.

Reads a readable source and writes the bytes of one action block (the body
of a DoAction tag); the decoder further down reads such bytes back, checks
their structure and prints a listing. The opcodes are those of the engine's
own list (player/script/action_codes.h), read at run time, so the assembler
never emits an action the interpreter does not carry out.

Encoding (the same as tests/support/swf_actions.cpp): one opcode byte; an
opcode of 0x80 or more is followed by a u16 payload length and the payload.
Jump and If carry an s16 offset from the end of their record. A Push entry is
a type byte and its value: 0 string, 2 null, 3 undefined, 4 register byte,
5 boolean byte, 6 double (high 32-bit word first), 7 s32, 8 and 9 a constant
pool index of one and two bytes. DefineFunction2: name, u16 parameter count,
register count byte, u16 flags, (register byte, name) per parameter, u16 body
size; the body follows the record. The block ends with the End action (0).

Source format
-------------
One statement a line; "#" starts a comment (outside strings); a line that
ends with "," goes on with the next line, and so does one that ends with
"\\" (which is dropped). Neighbouring string literals are one string. Names
of actions and keywords are case sensitive.

  label:                    a branch target (labels belong to the function
                            body they are in; each body has its own names)
  Add2, GetMember, ...      any action of the engine's list, no operand
  Push v, v, ...            literals: "text", 12, -3, 0x40, 1.5, 1e-13,
                            true, false, null, undefined, $reg (a register)
  StoreRegister $reg        Jump label, If label, GetURL2 flags
  ConstantPool              the movie's pool: every string pushed twice or
                            more, the most used first (one-byte indexes)

Functions are DefineFunction2 records:

  Function [name](p1, p2) [preload this, arguments, super, _root, _parent, _global]
    Local a, b              more registers for the body
    ...
  End

Preloaded values take registers 1, 2, ... in the order above and are named
$this, $arguments, $super, $_root, $_parent, $_global; parameters take the
next registers ($p1, $p2), then the locals. What is not preloaded of this,
arguments and super is suppressed. The register count is the highest
register used plus one. An anonymous function is pushed, a named one is
defined by name. At the top level, Local names the interpreter's registers
0 to 3.

Statements that stand for several actions, with operand expressions:

  expr := literal | {} | [] | $reg | name | new ctor(args), then any of
          .name, [expr] and (args)
  ctor := $reg or name, then any of .name and [expr]
  args := expr, ... | *N (N arguments already on the stack, last one first)

A name is a variable (GetVariable), .name and [expr] members (GetMember). A
call of a variable is CallFunction, of a member CallMethod, of any other
value CallMethod with the empty name (the function itself); new gives
NewObject or NewMethod the same way. {} and [] are a new empty object and
array.

  Get expr, ...             pushes the values
  Set ref = expr            stores (SetVariable, SetMember, or a register)
  Set ref = Function (...)  ... End: stores the function
  Set ref = Object          ... End: stores a new object (rows below)
  Ref ref                   pushes what SetMember / SetVariable needs
                            before the value (object and name, or the name)
  Do expr                   evaluates and drops the value
  Store $reg                StoreRegister and Pop
  Concat expr, ...          pushes the values joined with Add2
  When [Action] expr, ... -> label
  Unless [Action] expr, ... -> label
                            pushes the values, runs the action (a test such
                            as Equals2, Less2 or InstanceOf; without one the
                            value itself is tested) and branches when the
                            result is true (When) or false (Unless)
  Object ... End            pushes a new object (InitObject) from rows
                            "name expr", made in row order
  Members ref ... End       rows "name expr" set on the object
  Natives obj, table, first ... End
  Accessors obj, table, first ... End
                            rows of names (with their version digits),
                            joined by "," into one ASSetNative /
                            ASSetNativeAccessor call (through $_global when
                            the function preloads it, else by name)
  Switch expr               then "Case v, v, ..." lines and an optional
                            "Default", closed by End: the body of the first
                            case with a strictly equal value runs (else the
                            default), then control leaves the switch
  Macro name ... EndMacro   lines kept for "Use name arg, ..." (%1, %2,
                            ... in the lines stand for the arguments)
"""
import re
import struct

# DefineFunction2 flags and the registers of the preloaded values, in the
# order the player fills them.
PRELOADS = [("this", 0x01), ("arguments", 0x04), ("super", 0x10),
            ("_root", 0x40), ("_parent", 0x80), ("_global", 0x100)]
SUPPRESS = {"this": 0x02, "arguments": 0x08, "super": 0x20}

PUSH_STRING, PUSH_FLOAT, PUSH_NULL, PUSH_UNDEFINED, PUSH_REGISTER = 0, 1, 2, 3, 4
PUSH_BOOLEAN, PUSH_DOUBLE, PUSH_INTEGER, PUSH_CONST8, PUSH_CONST16 = 5, 6, 7, 8, 9

TOP_LEVEL_REGISTERS = 4


class AsmError(Exception):
    pass


def read_action_list(path):
    """(name, opcode, first SWF version) of each X(name, opcode, payload,
    version) row of the engine's list."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    rows = [(name, int(code, 16), int(version)) for name, code, version in
            re.findall(r"X\((\w+),\s*(0x[0-9A-Fa-f]+),\s*[01],\s*(\d+)\)", text)]
    if len(rows) < 90:
        raise AsmError("%s: the action list is missing" % path)
    return rows


def read_action_codes(path):
    """{name: opcode} of the engine's list."""
    return {name: code for name, code, _ in read_action_list(path)}


def read_action_versions(path):
    """{opcode: the first SWF version that has the action}."""
    return {code: version for _, code, version in read_action_list(path)}


class Null:
    def __repr__(self):
        return "null"


class Undefined:
    def __repr__(self):
        return "undefined"


NULL = Null()
UNDEFINED = Undefined()


class Reg:
    def __init__(self, index):
        self.index = index

    def __repr__(self):
        return "r%d" % self.index


# ---------------------------------------------------------------------------
# Operand tokens and expressions

TOKEN = re.compile(r"""
    \s*(?:
      (?P<string>"(?:[^"\\]|\\.)*")
     |(?P<number>-?(?:0x[0-9A-Fa-f]+|\d+\.?\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?))
     |(?P<reg>\$[A-Za-z_]\w*)
     |(?P<name>[A-Za-z_]\w*)
     |(?P<punct>\{\}|\[\]|[.,()\[\]=*])
    )""", re.VERBOSE)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}


def unquote(text):
    out = []
    i = 1
    while i < len(text) - 1:
        c = text[i]
        if c == "\\":
            n = text[i + 1]
            if n == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            if n not in ESCAPES:
                raise AsmError("unknown escape \\%s" % n)
            out.append(ESCAPES[n])
            i += 2
            continue
        out.append(c)
        i += 1
    s = "".join(out)
    if any(ord(ch) > 126 or (ord(ch) < 32 and ch not in "\n\t\r") for ch in s):
        raise AsmError("strings are printable ASCII")
    return s


def tokenize(text):
    tokens = []
    pos = 0
    text = text.rstrip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise AsmError("cannot read %r" % text[pos:])
        pos = m.end()
        kind = m.lastgroup
        if kind == "string" and tokens and tokens[-1][0] == "string":
            # Neighbouring literals are one string.
            tokens[-1] = (kind, tokens[-1][1][:-1] + m.group(kind)[1:])
            continue
        tokens.append((kind, m.group(kind)))
    return tokens


def number_value(text):
    if re.fullmatch(r"-?0x[0-9A-Fa-f]+", text):
        return int(text, 16)
    if re.fullmatch(r"-?\d+", text):
        v = int(text)
        return v if -2**31 <= v < 2**31 else float(v)
    return float(text)


LITERAL_NAMES = {"true": True, "false": False, "null": NULL, "undefined": UNDEFINED}


class Parser:
    """Recursive descent over the tokens of one operand list."""

    def __init__(self, text):
        self.tokens = tokenize(text)
        self.pos = 0

    def peek(self, value=None):
        if self.pos >= len(self.tokens):
            return None
        t = self.tokens[self.pos]
        if value is not None and t[1] != value:
            return None
        return t

    def take(self, value=None):
        t = self.peek(value)
        if t is None:
            want = value or "more"
            raise AsmError("expected %s" % want)
        self.pos += 1
        return t

    def done(self):
        return self.pos >= len(self.tokens)

    def expect_end(self):
        if not self.done():
            raise AsmError("unexpected %r" % self.tokens[self.pos][1])

    def literal(self):
        kind, text = self.take()
        if kind == "string":
            return unquote(text)
        if kind == "number":
            return number_value(text)
        if kind == "reg":
            return ("reg", text[1:])
        if kind == "name" and text in LITERAL_NAMES:
            return LITERAL_NAMES[text]
        raise AsmError("not a literal: %s" % text)

    def expr(self):
        kind, text = self.peek() or (None, None)
        if kind is None:
            raise AsmError("expression expected")
        if kind in ("string", "number") or (kind == "name" and text in LITERAL_NAMES):
            return ("lit", self.literal())
        if text in ("{}", "[]"):
            self.take()
            e = ("object",) if text == "{}" else ("array",)
        elif kind == "name" and text == "new":
            self.take()
            ctor = self.postfix(self.primary(), calls=False)
            e = ("new", ctor, self.args())
        else:
            e = self.primary()
        return self.postfix(e, calls=True)

    def primary(self):
        kind, text = self.take()
        if kind == "reg":
            return ("reg", text[1:])
        if kind == "name" and text not in LITERAL_NAMES and text != "new":
            return ("var", text)
        raise AsmError("a name or register was expected, not %s" % text)

    def postfix(self, e, calls):
        while True:
            if self.peek("."):
                self.take()
                k, name = self.take()
                if k != "name":
                    raise AsmError("member name expected after '.'")
                e = ("member", e, ("lit", name))
            elif self.peek("["):
                self.take()
                index = self.expr()
                self.take("]")
                e = ("member", e, index)
            elif calls and self.peek("("):
                e = ("call", e, self.args())
            else:
                return e

    def lvalue(self):
        e = self.postfix(self.primary(), calls=True)
        self.expect_end()
        if e[0] not in ("var", "reg", "member"):
            raise AsmError("not something a value can be stored in")
        return e

    def args(self):
        self.take("(")
        if self.peek("*"):
            self.take()
            kind, text = self.take()
            if kind != "number":
                raise AsmError("*N needs a count")
            self.take(")")
            return int(text)
        out = []
        if self.peek(")"):
            self.take()
            return out
        while True:
            out.append(self.expr())
            if self.peek(")"):
                self.take()
                return out
            self.take(",")

    def expr_list(self):
        out = [self.expr()]
        while self.peek(","):
            self.take()
            out.append(self.expr())
        self.expect_end()
        return out


# ---------------------------------------------------------------------------
# Assembled items

class Op:
    """One action record: code, and its operand (push values, label, byte)."""

    def __init__(self, code, operand=None):
        self.code = code
        self.operand = operand


class LabelMark:
    def __init__(self, name):
        self.name = name


class FunctionItem:
    def __init__(self, name, params, flags, body, register_count):
        self.name = name
        self.params = params  # [(register, name)]
        self.flags = flags
        self.body = body
        self.register_count = register_count


class PoolItem:
    pass


class Context:
    """A function body (or the top level) being assembled."""

    def __init__(self, parent, top_level):
        self.parent = parent
        self.top_level = top_level
        self.items = []
        self.labels = set()
        self.registers = {}
        self.next_register = 0 if top_level else 1
        self.max_register = -1
        self.auto_labels = 0

    def add_register(self, name):
        if name in self.registers:
            raise AsmError("register $%s named twice" % name)
        r = self.next_register
        if self.top_level and r >= TOP_LEVEL_REGISTERS:
            raise AsmError("the top level has %d registers" % TOP_LEVEL_REGISTERS)
        if r > 254:
            raise AsmError("more than 255 registers")
        self.registers[name] = r
        self.next_register += 1
        self.max_register = max(self.max_register, r)
        return r

    def register(self, name):
        if name not in self.registers:
            raise AsmError("unknown register $%s" % name)
        return self.registers[name]

    def new_label(self, stem):
        self.auto_labels += 1
        return "@%s%d" % (stem, self.auto_labels)


class Block:
    """An open statement block closed by End."""

    def __init__(self, kind, **fields):
        self.kind = kind
        self.__dict__.update(fields)


class Assembler:
    def __init__(self, action_codes):
        self.codes = dict(action_codes)
        self.codes["End"] = 0
        self.macros = {}

    # -- emitting ------------------------------------------------------------

    def op(self, name, operand=None):
        if name not in self.codes:
            raise AsmError("the engine has no action %s" % name)
        self.ctx.items.append(Op(self.codes[name], operand))

    def push(self, *values):
        vals = []
        for v in values:
            if isinstance(v, tuple) and v[0] == "reg":
                v = Reg(self.ctx.register(v[1]))
            if isinstance(v, Reg):
                self.ctx.max_register = max(self.ctx.max_register, v.index)
            vals.append(v)
        items = self.ctx.items
        # Neighbouring pushes become one record (nothing can branch between
        # them: a label would stand in the list).
        if items and isinstance(items[-1], Op) and items[-1].code == self.codes["Push"]:
            items[-1].operand.extend(vals)
        else:
            items.append(Op(self.codes["Push"], vals))

    def label(self, name):
        if name in self.ctx.labels:
            raise AsmError("label %s defined twice" % name)
        self.ctx.labels.add(name)
        self.ctx.items.append(LabelMark(name))

    def store(self, reg_index):
        self.ctx.max_register = max(self.ctx.max_register, reg_index)
        self.op("StoreRegister", reg_index)
        self.op("Pop")

    # -- expressions ---------------------------------------------------------

    def gen(self, e):
        kind = e[0]
        if kind == "lit":
            self.push(e[1])
        elif kind == "reg":
            self.push(e)
        elif kind == "var":
            self.push(e[1])
            self.op("GetVariable")
        elif kind == "member":
            self.gen(e[1])
            self.gen(e[2])
            self.op("GetMember")
        elif kind in ("object", "array"):
            self.push(0)
            self.op("InitObject" if kind == "object" else "InitArray")
        elif kind in ("call", "new"):
            self.gen_call(e[1], e[2], kind == "new")
        else:
            raise AsmError("bad expression")

    def gen_args(self, args):
        if isinstance(args, int):
            self.push(args)
            return
        for a in reversed(args):
            self.gen(a)
        self.push(len(args))

    def gen_call(self, callee, args, construct):
        """A variable is called by name, a member as a method, any other
        value as itself (CallMethod with the empty name)."""
        self.gen_args(args)
        if callee[0] == "var":
            self.push(callee[1])
            self.op("NewObject" if construct else "CallFunction")
            return
        if callee[0] == "member":
            self.gen(callee[1])
            self.gen(callee[2])
        else:
            self.gen(callee)
            self.push("")
        self.op("NewMethod" if construct else "CallMethod")

    def gen_lvalue(self, e):
        """Pushes what the store needs first; returns the store action, or
        the register index for a register."""
        if e[0] == "reg":
            return self.ctx.register(e[1])
        if e[0] == "var":
            self.push(e[1])
            return "SetVariable"
        self.gen(e[1])
        self.gen(e[2])
        return "SetMember"

    def finish_store(self, how):
        if isinstance(how, int):
            self.store(how)
        else:
            self.op(how)

    def call_library(self, name, argc):
        """Calls a function of _global that takes argc arguments already on
        the stack, and drops its result."""
        self.push(argc)
        if "_global" in self.ctx.registers:
            self.push(("reg", "_global"), name)
            self.op("CallMethod")
        else:
            self.push(name)
            self.op("CallFunction")
        self.op("Pop")

    # -- statements ----------------------------------------------------------

    def statement(self, line):
        m = re.fullmatch(r"([A-Za-z_]\w*):", line)
        if m:
            self.label(m.group(1))
            return
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        handler = getattr(self, "st_" + word, None)
        if handler:
            handler(rest)
            return
        if word not in self.codes or word == "End":
            raise AsmError("unknown statement %s" % word)
        if rest:
            raise AsmError("%s takes no operand" % word)
        self.op(word)

    def st_Push(self, rest):
        p = Parser(rest)
        vals = [p.literal()]
        while p.peek(","):
            p.take()
            vals.append(p.literal())
        p.expect_end()
        self.push(*vals)

    def one_register(self, rest):
        p = Parser(rest)
        kind, text = p.take()
        p.expect_end()
        if kind != "reg":
            raise AsmError("a register was expected")
        return self.ctx.register(text[1:])

    def st_StoreRegister(self, rest):
        r = self.one_register(rest)
        self.ctx.max_register = max(self.ctx.max_register, r)
        self.op("StoreRegister", r)

    def st_Store(self, rest):
        self.store(self.one_register(rest))

    def branch(self, name, rest):
        if not re.fullmatch(r"[A-Za-z_]\w*", rest):
            raise AsmError("%s needs a label" % name)
        self.op(name, rest)

    def st_Jump(self, rest):
        self.branch("Jump", rest)

    def st_If(self, rest):
        self.branch("If", rest)

    def st_GetURL2(self, rest):
        p = Parser(rest)
        v = p.literal()
        p.expect_end()
        if not isinstance(v, int) or not 0 <= v <= 255:
            raise AsmError("GetURL2 takes a flags byte")
        self.op("GetURL2", v)

    def st_ConstantPool(self, rest):
        if rest or not self.ctx.top_level or self.pool_item:
            raise AsmError("one ConstantPool, at the top level, without operands")
        self.pool_item = PoolItem()
        self.ctx.items.append(self.pool_item)

    def st_Local(self, rest):
        for name in [n.strip() for n in rest.split(",")]:
            if not re.fullmatch(r"[A-Za-z_]\w*", name):
                raise AsmError("bad register name %r" % name)
            self.ctx.add_register(name)

    def st_Get(self, rest):
        for e in Parser(rest).expr_list():
            self.gen(e)

    def st_Do(self, rest):
        (e,) = Parser(rest).expr_list()
        self.gen(e)
        self.op("Pop")

    def conditional(self, rest, negate):
        m = re.fullmatch(r"(?:([A-Z]\w*)\s+)?(.*?)\s*->\s*([A-Za-z_]\w*)", rest)
        if not m:
            raise AsmError("a branch is: [Action] expr, ... -> label")
        action, operands, label = m.groups()
        if action and action not in self.codes:
            action, operands = None, action + " " + operands
        for e in Parser(operands).expr_list():
            self.gen(e)
        if action:
            if self.codes[action] >= 0x80:
                raise AsmError("%s is not a test" % action)
            self.op(action)
        if negate:
            self.op("Not")
        self.op("If", label)

    def st_When(self, rest):
        self.conditional(rest, negate=False)

    def st_Unless(self, rest):
        self.conditional(rest, negate=True)

    def st_Concat(self, rest):
        exprs = Parser(rest).expr_list()
        self.gen(exprs[0])
        for e in exprs[1:]:
            self.gen(e)
            self.op("Add2")

    def st_Ref(self, rest):
        e = Parser(rest).lvalue()
        if e[0] == "reg":
            raise AsmError("Ref of a register")
        self.gen_lvalue(e)

    def st_Set(self, rest):
        target, eq, value = rest.partition("=")
        if not eq:
            raise AsmError("Set needs '='")
        parts = Parser(target).lvalue()
        value = value.strip()
        if re.match(r"Function\s*(\w+\s*)?\(", value):
            how = self.gen_lvalue(parts)
            self.open_function(value[len("Function"):], then=how)
            return
        if value == "Object":
            how = self.gen_lvalue(parts)
            self.blocks.append(Block("Object", rows=[], then=how))
            return
        (e,) = Parser(value).expr_list()
        how = self.gen_lvalue(parts)
        self.gen(e)
        self.finish_store(how)

    def st_Function(self, rest):
        self.open_function(rest, then=None)

    def open_function(self, header, then):
        m = re.fullmatch(r"\s*([A-Za-z_]\w*)?\s*\(([^)]*)\)\s*(?:preload\s+(.*))?", header)
        if not m:
            raise AsmError("bad function header %r" % header)
        name = m.group(1) or ""
        params = [p.strip() for p in m.group(2).split(",") if p.strip()]
        preload = [p.strip() for p in (m.group(3) or "").split(",") if p.strip()]
        known = [p for p, _ in PRELOADS]
        for p in preload:
            if p not in known:
                raise AsmError("cannot preload %s" % p)
        ctx = Context(self.ctx, top_level=False)
        flags = 0
        for p, bit in PRELOADS:
            if p in preload:
                flags |= bit
                ctx.add_register(p)
        for p, bit in SUPPRESS.items():
            if p not in preload:
                flags |= bit
        regs = [(ctx.add_register(p), p) for p in params]
        self.blocks.append(Block("Function", ctx=ctx, name=name, params=regs,
                                 flags=flags, then=then))
        self.ctx = ctx

    def close_function(self, b):
        ctx = self.ctx
        self.ctx = ctx.parent
        self.ctx.items.append(FunctionItem(b.name, b.params, b.flags, ctx.items,
                                           ctx.max_register + 1))
        if b.then is not None:
            self.finish_store(b.then)

    def st_Object(self, rest):
        if rest:
            raise AsmError("Object takes no operand")
        self.blocks.append(Block("Object", rows=[], then=None))

    def st_Members(self, rest):
        (e,) = Parser(rest).expr_list()
        self.gen(e)
        self.blocks.append(Block("Members", rows=[]))

    def table_header(self, kind, rest):
        p = Parser(rest)
        obj = p.expr()
        p.take(",")
        table = p.literal()
        p.take(",")
        first = p.literal()
        p.expect_end()
        if not isinstance(table, int) or not isinstance(first, int):
            raise AsmError("%s needs a table and a first index" % kind)
        self.blocks.append(Block(kind, obj=obj, table=table, first=first, rows=[]))

    def st_Natives(self, rest):
        self.table_header("Natives", rest)

    def st_Accessors(self, rest):
        self.table_header("Accessors", rest)

    def st_Switch(self, rest):
        (e,) = Parser(rest).expr_list()
        self.blocks.append(Block("Switch", value=e, end=self.ctx.new_label("switch"),
                                 next=None))

    def st_Case(self, rest):
        if not self.blocks or self.blocks[-1].kind != "Switch":
            raise AsmError("Case outside a Switch")
        sw = self.blocks[-1]
        if sw.next:
            self.op("Jump", sw.end)
            self.label(sw.next)
        p = Parser(rest)
        values = [p.literal()]
        while p.peek(","):
            p.take()
            values.append(p.literal())
        p.expect_end()
        body = self.ctx.new_label("case")
        sw.next = self.ctx.new_label("next")
        for i, v in enumerate(values):
            self.gen(sw.value)
            self.push(v)
            self.op("StrictEquals")
            if i + 1 < len(values):
                self.op("If", body)
            else:
                self.op("Not")
                self.op("If", sw.next)
        self.label(body)

    def st_Default(self, rest):
        if rest or not self.blocks or self.blocks[-1].kind != "Switch" or not self.blocks[-1].next:
            raise AsmError("Default belongs after the cases of a Switch")
        sw = self.blocks[-1]
        self.op("Jump", sw.end)
        self.label(sw.next)
        sw.next = None

    def close_switch(self, sw):
        if sw.next:
            self.label(sw.next)
        self.label(sw.end)

    def close_table(self, b):
        names = []
        for row in b.rows:
            names.extend(row.split())
        for n in names:
            if not re.fullmatch(r"[678]?[A-Za-z_]\w*", n):
                raise AsmError("bad name %r in a %s list" % (n, b.kind))
        argc = 3
        if b.first:
            self.push(b.first)
            argc = 4
        self.push(",".join(names), b.table)
        self.gen(b.obj)
        self.call_library("ASSetNative" if b.kind == "Natives" else "ASSetNativeAccessor",
                          argc)

    def row(self, line):
        b = self.blocks[-1]
        if b.kind in ("Natives", "Accessors"):
            b.rows.append(line)
            return True
        if b.kind in ("Object", "Members"):
            m = re.fullmatch(r"([A-Za-z_]\w*)\s+(.+)", line)
            if not m:
                raise AsmError("a row is: name expression")
            (e,) = Parser(m.group(2)).expr_list()
            if b.kind == "Members":
                self.op("PushDuplicate")
                self.push(m.group(1))
                self.gen(e)
                self.op("SetMember")
            else:
                b.rows.append((m.group(1), e))
            return True
        return False

    def close_object(self, b):
        # InitObject stores the pair on top first: push the rows backwards so
        # that the members are made in row order.
        for name, e in reversed(b.rows):
            self.push(name)
            self.gen(e)
        self.push(len(b.rows))
        self.op("InitObject")
        if b.then is not None:
            self.finish_store(b.then)

    def st_End(self, rest):
        if rest or not self.blocks:
            raise AsmError("End without a block")
        b = self.blocks.pop()
        if b.kind == "Function":
            self.close_function(b)
        elif b.kind == "Object":
            self.close_object(b)
        elif b.kind == "Members":
            self.op("Pop")
        elif b.kind in ("Natives", "Accessors"):
            self.close_table(b)
        elif b.kind == "Switch":
            self.close_switch(b)

    # -- source text ---------------------------------------------------------

    def lines(self, text, origin):
        """(origin, number, text) of each statement: comments gone,
        continued lines joined, macros expanded."""
        out = []
        pending = None
        raw = text.split("\n")
        i = 0
        while i < len(raw):
            number = i + 1
            line = strip_comment(raw[i]).strip()
            i += 1
            if pending is not None:
                pending = (pending[0], pending[1] + " " + line)
            elif line:
                pending = (number, line)
            if pending is not None and pending[1].endswith("\\"):
                pending = (pending[0], pending[1][:-1].rstrip())
                continue
            if pending is None or pending[1].endswith(","):
                continue
            number, line = pending
            pending = None
            if line.startswith("Macro "):
                name = line[len("Macro "):].strip()
                body = []
                while i < len(raw) and strip_comment(raw[i]).strip() != "EndMacro":
                    body.append(raw[i])
                    i += 1
                if i == len(raw):
                    raise AsmError("%s:%d: Macro without EndMacro" % (origin, number))
                i += 1
                self.macros[name] = "\n".join(body)
                continue
            if line.startswith("Use "):
                name, _, args = line[len("Use "):].partition(" ")
                if name not in self.macros:
                    raise AsmError("%s:%d: unknown macro %s" % (origin, number, name))
                body = self.macros[name]
                for k, a in enumerate([a.strip() for a in args.split(",") if a.strip()]):
                    body = body.replace("%%%d" % (k + 1), a)
                if re.search(r"%\d", body):
                    raise AsmError("%s:%d: %s needs more arguments" % (origin, number, name))
                out.extend(self.lines(body, "%s:%d:%s" % (origin, number, name)))
                continue
            out.append((origin, number, line))
        if pending is not None:
            raise AsmError("%s: the last line goes on with ','" % origin)
        return out

    def assemble(self, text, origin):
        """The items of the top level of a source text."""
        self.ctx = Context(None, top_level=True)
        self.blocks = []
        self.pool_item = None
        for where, number, line in self.lines(text, origin):
            try:
                if self.blocks and line not in ("End", "Default") \
                        and not line.startswith("Case ") and self.row(line):
                    continue
                self.statement(line)
            except AsmError as e:
                raise AsmError("%s:%d: %s" % (where, number, e))
        if self.blocks:
            raise AsmError("%s: %s block without End" % (origin, self.blocks[-1].kind))
        return self.ctx.items


def strip_comment(line):
    in_string = False
    i = 0
    while i < len(line):
        c = line[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "#":
            return line[:i]
        i += 1
    return line


# ---------------------------------------------------------------------------
# Encoding

def count_strings(items, counts, order):
    for it in items:
        if isinstance(it, Op) and isinstance(it.operand, list):
            for v in it.operand:
                if isinstance(v, str):
                    counts[v] = counts.get(v, 0) + 1
                    if v not in order:
                        order[v] = len(order)
        elif isinstance(it, FunctionItem):
            count_strings(it.body, counts, order)


def build_pool(items):
    """Strings pushed twice or more; the most used get the low indexes."""
    counts, order = {}, {}
    count_strings(items, counts, order)
    pooled = [s for s in counts if counts[s] >= 2]
    pooled.sort(key=lambda s: (-counts[s], order[s]))
    return pooled


def cstring(s):
    return s.encode("ascii") + b"\0"


def push_entry(v, pool_index):
    if isinstance(v, bool):
        return struct.pack("<BB", PUSH_BOOLEAN, 1 if v else 0)
    if isinstance(v, int):
        return struct.pack("<Bi", PUSH_INTEGER, v)
    if isinstance(v, float):
        bits = struct.unpack("<Q", struct.pack("<d", v))[0]
        return struct.pack("<BII", PUSH_DOUBLE, bits >> 32, bits & 0xFFFFFFFF)
    if isinstance(v, Reg):
        return struct.pack("<BB", PUSH_REGISTER, v.index)
    if v is NULL:
        return bytes([PUSH_NULL])
    if v is UNDEFINED:
        return bytes([PUSH_UNDEFINED])
    if isinstance(v, str):
        k = pool_index.get(v)
        if k is None:
            return bytes([PUSH_STRING]) + cstring(v)
        if k < 256:
            return struct.pack("<BB", PUSH_CONST8, k)
        return struct.pack("<BH", PUSH_CONST16, k)
    raise AsmError("cannot push %r" % (v,))


def record(code, payload):
    if len(payload) > 0xFFFF:
        raise AsmError("a record of %d bytes" % len(payload))
    return bytes([code]) + struct.pack("<H", len(payload)) + payload


def encode_body(items, codes, pool, pool_index):
    """Bytes of one body; branches resolved against its own labels."""
    pieces = []  # (bytes, label to resolve or None)
    labels = {}
    size = 0
    for it in items:
        if isinstance(it, LabelMark):
            labels[it.name] = size
            continue
        if isinstance(it, PoolItem):
            payload = struct.pack("<H", len(pool)) + b"".join(cstring(s) for s in pool)
            b = record(codes["ConstantPool"], payload)
            pieces.append((b, None))
        elif isinstance(it, FunctionItem):
            body = encode_body(it.body, codes, pool, pool_index)
            payload = cstring(it.name) + struct.pack("<HBH", len(it.params),
                                                     it.register_count, it.flags)
            for reg, name in it.params:
                payload += bytes([reg]) + cstring(name)
            if len(body) > 0xFFFF:
                raise AsmError("a function body of %d bytes" % len(body))
            payload += struct.pack("<H", len(body))
            b = record(codes["DefineFunction2"], payload) + body
            pieces.append((b, None))
        elif it.code == codes["Push"]:
            b = record(it.code, b"".join(push_entry(v, pool_index) for v in it.operand))
            pieces.append((b, None))
        elif it.code in (codes["Jump"], codes["If"]):
            pieces.append((bytearray(record(it.code, b"\0\0")), it.operand))
        elif it.code in (codes["StoreRegister"], codes["GetURL2"]):
            pieces.append((record(it.code, bytes([it.operand])), None))
        elif it.code >= 0x80:
            raise AsmError("no encoding for action 0x%02X" % it.code)
        else:
            pieces.append((bytes([it.code]), None))
        size += len(pieces[-1][0])
    out = bytearray()
    for b, label in pieces:
        if label is not None:
            if label not in labels:
                raise AsmError("label %s is not defined in its function" % label)
            offset = labels[label] - (len(out) + len(b))
            if not -32768 <= offset <= 32767:
                raise AsmError("branch to %s is too far" % label)
            b[3:5] = struct.pack("<h", offset)
        out += b
    return bytes(out)


def assemble_block(text, origin, codes):
    """The DoAction body for a source text, and its constant pool."""
    asm = Assembler(codes)
    items = asm.assemble(text, origin)
    pool = build_pool(items) if asm.pool_item else []
    pool_index = {s: i for i, s in enumerate(pool)}
    body = encode_body(items, asm.codes, pool, pool_index)
    return body + b"\0", pool


# ---------------------------------------------------------------------------
# Decoding, checking and listing

class Decoded:
    """What a walk over a block found."""

    def __init__(self):
        self.problems = []
        self.lines = []
        self.actions = 0
        self.functions = 0
        self.pool = []


def decode_push(payload):
    """[(type, value)] of a Push payload; raises on a short value."""
    out = []
    p = 0
    while p < len(payload):
        t = payload[p]
        p += 1
        if t == PUSH_STRING:
            end = payload.index(b"\0", p)
            out.append((t, payload[p:end].decode("latin-1")))
            p = end + 1
            continue
        size = {PUSH_FLOAT: 4, PUSH_REGISTER: 1, PUSH_BOOLEAN: 1, PUSH_DOUBLE: 8,
                PUSH_INTEGER: 4, PUSH_CONST8: 1, PUSH_CONST16: 2}.get(t, 0)
        if p + size > len(payload):
            raise ValueError("push value runs past its record")
        raw = payload[p:p + size]
        p += size
        if t == PUSH_FLOAT:
            v = struct.unpack("<f", raw)[0]
        elif t == PUSH_DOUBLE:
            hi, lo = struct.unpack("<II", raw)
            v = struct.unpack("<d", struct.pack("<Q", hi << 32 | lo))[0]
        elif t == PUSH_INTEGER:
            v = struct.unpack("<i", raw)[0]
        elif t == PUSH_CONST16:
            v = struct.unpack("<H", raw)[0]
        elif size == 1:
            v = raw[0]
        else:
            v = None
        out.append((t, v))
    return out


def show_push(entries, pool):
    out = []
    for t, v in entries:
        if t == PUSH_STRING:
            out.append(quote(v))
        elif t in (PUSH_CONST8, PUSH_CONST16):
            out.append("c%d:%s" % (v, quote(pool[v]) if v < len(pool) else "?"))
        elif t == PUSH_REGISTER:
            out.append("r%d" % v)
        elif t == PUSH_BOOLEAN:
            out.append("true" if v else "false")
        elif t == PUSH_NULL:
            out.append("null")
        elif t == PUSH_UNDEFINED:
            out.append("undefined")
        elif t == PUSH_DOUBLE or t == PUSH_FLOAT:
            out.append(repr(v))
        else:
            out.append(str(v))
    return ", ".join(out)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def decode_block(data, codes, listing=False, versions=None, swf_version=None):
    """Walks a DoAction body: every record inside its region, known
    opcodes (of the movie's SWF version, when versions are given), whole
    push values, constant and register indexes in range, branches onto
    record starts (or the end) of their own region, function bodies inside
    the region that holds them, the End action last."""
    names = {v: k for k, v in codes.items()}
    names[0] = "End"
    d = Decoded()
    pool = []

    def walk(start, end, depth, registers):
        starts = set()
        branches = []
        p = start
        while p < end:
            starts.add(p)
            code = data[p]
            d.actions += 1
            if code not in names:
                d.problems.append("0x%04X: action 0x%02X is not one the engine carries out" %
                                  (p, code))
            name = names.get(code, "0x%02X" % code)
            if versions and code and versions.get(code, 0) > swf_version:
                d.problems.append("0x%04X: %s is not an action of SWF %d" %
                                  (p, name, swf_version))
            if code < 0x80:
                if listing:
                    d.lines.append("%06X %s%s" % (p, "  " * depth, name))
                if code == 0:
                    if depth or p + 1 != end:
                        d.problems.append("0x%04X: End before the end of the block" % p)
                p += 1
                continue
            if p + 3 > end:
                d.problems.append("0x%04X: record header runs past its region" % p)
                return starts, p
            length = struct.unpack_from("<H", data, p + 1)[0]
            payload = bytes(data[p + 3:p + 3 + length])
            next_p = p + 3 + length
            if next_p > end:
                d.problems.append("0x%04X: %s runs past its region" % (p, name))
                return starts, p
            text = ""
            try:
                if name == "Push":
                    entries = decode_push(payload)
                    for t, v in entries:
                        if t in (PUSH_CONST8, PUSH_CONST16) and v >= len(pool):
                            d.problems.append("0x%04X: constant %d outside the pool" % (p, v))
                        if t == PUSH_REGISTER and v >= registers:
                            d.problems.append("0x%04X: register %d of %d" % (p, v, registers))
                        if t not in range(10) or t == PUSH_FLOAT:
                            d.problems.append("0x%04X: push type %d" % (p, t))
                    text = show_push(entries, pool)
                elif name in ("Jump", "If"):
                    if length != 2:
                        raise ValueError("branch payload of %d bytes" % length)
                    target = next_p + struct.unpack("<h", payload)[0]
                    branches.append((p, target))
                    text = "-> %06X" % target
                elif name == "StoreRegister":
                    if length != 1:
                        raise ValueError("register payload of %d bytes" % length)
                    if payload[0] >= registers:
                        d.problems.append("0x%04X: register %d of %d" % (p, payload[0],
                                                                          registers))
                    text = "r%d" % payload[0]
                elif name == "GetURL2":
                    text = "0x%02X" % payload[0]
                elif name == "ConstantPool":
                    if depth:
                        d.problems.append("0x%04X: constant pool inside a function" % p)
                    count = struct.unpack_from("<H", payload)[0]
                    items = payload[2:].split(b"\0")
                    if len(items) != count + 1 or items[-1] != b"":
                        raise ValueError("pool count %d does not match its strings" % count)
                    pool[:] = [s.decode("latin-1") for s in items[:-1]]
                    d.pool = list(pool)
                    text = "%d strings" % count
                elif name == "DefineFunction2":
                    fname_end = payload.index(b"\0")
                    q = fname_end + 1
                    nparams, nregs, flags = struct.unpack_from("<HBH", payload, q)
                    q += 5
                    params = []
                    for _ in range(nparams):
                        reg = payload[q]
                        nend = payload.index(b"\0", q + 1)
                        params.append("r%d:%s" % (reg, payload[q + 1:nend].decode("latin-1")))
                        if reg >= nregs:
                            d.problems.append("0x%04X: parameter register %d of %d" %
                                              (p, reg, nregs))
                        q = nend + 1
                    (body_size,) = struct.unpack_from("<H", payload, q)
                    if q + 2 != length:
                        raise ValueError("function header of %d bytes in a record of %d" %
                                         (q + 2, length))
                    d.functions += 1
                    fname = payload[:fname_end].decode("latin-1")
                    preload = [n for n, bit in PRELOADS if flags & bit]
                    text = "%s(%s) registers %d%s body %d" % (
                        fname, ", ".join(params), nregs,
                        " preload " + ", ".join(preload) if preload else "", body_size)
                    if flags & ~sum(bit for _, bit in PRELOADS) & ~sum(SUPPRESS.values()):
                        d.problems.append("0x%04X: function flags 0x%04X" % (p, flags))
                    if listing:
                        d.lines.append("%06X %s%s %s" % (p, "  " * depth, name, text))
                    if next_p + body_size > end:
                        d.problems.append("0x%04X: function body runs past its region" % p)
                        return starts, p
                    walk(next_p, next_p + body_size, depth + 1, nregs)
                    p = next_p + body_size
                    continue
                else:
                    text = payload.hex()
            except (ValueError, struct.error, IndexError) as e:
                d.problems.append("0x%04X: %s: %s" % (p, name, e))
            if listing:
                d.lines.append("%06X %s%s %s" % (p, "  " * depth, name, text))
            p = next_p
        for at, target in branches:
            if target not in starts and target != end:
                d.problems.append("0x%04X: branch to 0x%04X, not an action of its block" %
                                  (at, target))
        return starts, p

    walk(0, len(data), 0, TOP_LEVEL_REGISTERS)
    if not data or data[-1] != 0:
        d.problems.append("the block does not end with End")
    return d
