"""A stand-in interpreter of action bytecode, for testing the class-library
movies before the engine can run them.

It carries out the actions the library uses, with the player's rules where
the library depends on them: the scope of the class-library run (_global is
the variable target), member lookup through prototypes with the version
visibility of flags 0x80 / 0x400, accessors, __resolve, the native binding
functions (ASnative, ASconstructor, ASSetNative, ASSetNativeAccessor,
ASSetPropFlags) and a few natives of the tables the library calls. Numbers
are Python floats, not the engine's fixed point.

It also checks what the engine relies on: a function returns with exactly
one value more on the operand stack than it started with (or, falling off
its end, with none), registers stay within their count, and a top-level
block leaves the stack empty.
"""
import math
import struct

# null and undefined are the assembler's own values, the ones probes push.
from action_assembler import NULL, Null, UNDEFINED as UNDEF, Undefined


class MachineError(Exception):
    pass


DONT_ENUM, DONT_DELETE, READ_ONLY = 1, 2, 4
FROM_SWF6, HIDDEN_FROM_SWF6, FROM_SWF7, SWF8_MEMBER = 0x80, 0x100, 0x400, 0x8000

# Tables that have a dispatcher (667 has none).
REGISTERED_TABLES = {1, 2, 3, 4, 5, 11, 12, 100, 101, 102, 103, 104, 105, 106, 107, 110,
                     112, 113, 200, 250, 251, 252, 253, 300, 301, 400, 402, 500, 600, 666,
                     700, 800, 900, 901, 1100, 1105, 1106, 2106, 2200, 2400}


class Prop:
    def __init__(self, value, flags=0):
        self.value = value
        self.flags = flags
        self.getter = None
        self.setter = None


class Native:
    def __init__(self, table, index):
        self.table = table
        self.index = index


class Code:
    def __init__(self, data, start, end, registers, flags, params, pool, version, scope):
        self.data = data
        self.start = start
        self.end = end
        self.registers = registers
        self.flags = flags
        self.params = params
        self.pool = pool
        self.version = version
        self.scope = scope


class Obj:
    def __init__(self, proto=None, kind="object", func=None, primitive=None):
        self.props = {}
        self.proto = proto
        self.kind = kind
        self.func = func
        self.primitive = primitive

    def own(self, name):
        return self.props.get(name)

    def put(self, name, value, flags=0):
        p = self.props.get(name)
        if p is None:
            self.props[name] = Prop(value, flags)
        else:
            p.value = value
            p.getter = p.setter = None

    def __repr__(self):
        if self.func is not None and isinstance(self.func, Native):
            return "<native %d,%d>" % (self.func.table, self.func.index)
        return "<%s %s>" % (self.kind, list(self.props)[:6])


class Call:
    def __init__(self, this, args, constructing, index):
        self.this = this
        self.args = args
        self.constructing = constructing
        self.index = index

    def arg(self, i):
        return self.args[i] if i < len(self.args) else UNDEF


class Frame:
    def __init__(self, registers, pool, version, scope, var_target, depth):
        self.registers = registers
        self.pool = pool
        self.version = version
        self.scope = scope          # innermost first
        self.var_target = var_target
        self.depth = depth


def is_number(v):
    return isinstance(v, float)


def number_text(v):
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "Infinity" if v > 0 else "-Infinity"
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return ("%.15g" % v).replace("e-0", "e-").replace("e+0", "e+")


class Machine:
    def __init__(self, codes, has_mouse=False, has_stylus=False):
        self.codes = codes
        self.names = {v: k for k, v in codes.items()}
        self.stack = []
        self.has_mouse = has_mouse
        self.has_stylus = has_stylus
        self.url_log = []
        self.events = []
        self.shared_object_found = False
        self.natives = {
            1: self.native_set_prop_flags, 4: self.native_set_native,
            11: self.native_capabilities, 100: self.native_globals,
            101: self.native_object, 113: self.native_style_sheet,
            200: self.native_math, 251: self.native_string, 252: self.native_array,
            2106: self.native_shared_object, 2400: self.native_extended_events,
        }
        self.object_proto = Obj()
        self.function_proto = Obj(self.object_proto)
        g = self.globals = Obj(self.object_proto)
        g.put("_global", g)
        g.put("ASnative", self.make_native_function(-1, 0))
        g.put("ASconstructor", self.make_native_function(-1, 1))
        obj = self.make_native_function(101, 9)
        obj.put("prototype", self.object_proto, DONT_ENUM | DONT_DELETE)
        self.object_proto.put("constructor", obj, DONT_ENUM | DONT_DELETE)
        g.put("Object", obj)
        fn = self.make_native_function(101, 9)
        fn.put("prototype", self.function_proto, DONT_ENUM | DONT_DELETE)
        self.function_proto.put("constructor", fn, DONT_ENUM | DONT_DELETE)
        g.put("Function", fn, FROM_SWF6)
        g.put("NaN", float("nan"))
        g.put("Infinity", float("inf"))

    # -- objects -------------------------------------------------------------

    def global_class_proto(self, name):
        c = self.globals.own(name)
        if c and isinstance(c.value, Obj):
            p = c.value.own("prototype")
            if p and isinstance(p.value, Obj):
                return p.value
        return self.object_proto

    def new_object(self):
        return Obj(self.object_proto)

    def new_array(self, values=()):
        a = Obj(self.global_class_proto("Array"), kind="array")
        for i, v in enumerate(values):
            a.put(str(i), v)
        a.put("length", float(len(values)), DONT_ENUM)
        return a

    def make_native_function(self, table, index, constructing=False):
        f = Obj(self.function_proto, func=Native(table, index))
        if constructing:
            p = self.new_object()
            p.put("constructor", f, DONT_ENUM | DONT_DELETE)
            f.put("prototype", p, DONT_ENUM | DONT_DELETE)
        return f

    def to_object(self, v):
        if isinstance(v, Obj):
            return v
        if isinstance(v, str):
            return Obj(self.global_class_proto("String"), kind="string", primitive=v)
        if isinstance(v, bool):
            return Obj(self.global_class_proto("Boolean"), kind="boolean", primitive=v)
        if is_number(v):
            return Obj(self.global_class_proto("Number"), kind="number", primitive=v)
        return None

    @staticmethod
    def visible(flags, version):
        if flags & FROM_SWF7 and version < 7:
            return False
        if flags & FROM_SWF6 and version < 6:
            return False
        if flags & HIDDEN_FROM_SWF6 and version >= 6:
            return False
        return True

    def lookup(self, o, name, version, resolve=True):
        """(found, value) of a member through the prototypes."""
        if name == "__proto__":
            return (o.proto is not None, o.proto if o.proto is not None else UNDEF)
        resolver = None
        cur = o
        for _ in range(257):
            if cur is None:
                break
            p = cur.own(name)
            if p is not None and self.visible(p.flags, version):
                if p.getter is not None:
                    return True, self.call(p.getter, o, [])
                return True, p.value
            if resolver is None and resolve:
                r = cur.own("__resolve")
                if r is not None and isinstance(r.value, Obj):
                    resolver = r.value
            cur = cur.proto
        if resolver is not None:
            v = self.call(resolver, o, [name])
            if o is self.globals and v is UNDEF:
                return False, UNDEF
            return True, v
        return False, UNDEF

    def get_member(self, v, name, version):
        o = self.to_object(v)
        if o is None:
            return UNDEF
        return self.lookup(o, name, version)[1]

    def set_member(self, v, name, value):
        o = self.to_object(v)
        if o is None or name == "":
            return
        if name == "__proto__":
            o.proto = value if isinstance(value, Obj) else None
            return
        cur = o
        while cur is not None:
            p = cur.own(name)
            if p is not None and p.setter is not None:
                self.call(p.setter, o, [value])
                return
            if p is not None:
                break
            cur = cur.proto
        p = o.own(name)
        if p is not None:
            if p.flags & READ_ONLY:
                return
            if p.getter is not None:
                return
            p.value = value
        else:
            o.props[name] = Prop(value)
        if o.kind == "array" and name.isdigit():
            length = self.to_number(o.own("length").value)
            if int(name) >= length:
                o.own("length").value = float(int(name) + 1)

    # -- conversions ---------------------------------------------------------

    def to_primitive(self, v):
        if not isinstance(v, Obj):
            return v
        if v.primitive is not None:
            return v.primitive
        r = self.call_method(v, "valueOf", [])
        if isinstance(r, Obj):
            r = self.call_method(v, "toString", [])
        return r

    def to_number(self, v):
        v = self.to_primitive(v)
        if isinstance(v, bool):
            return 1.0 if v else 0.0
        if is_number(v):
            return v
        if isinstance(v, str):
            try:
                return float(v.strip()) if v.strip() else float("nan")
            except ValueError:
                return float("nan")
        return float("nan")

    def to_string(self, v):
        if v is UNDEF:
            return "undefined"
        if v is NULL:
            return "null"
        if isinstance(v, bool):
            return "true" if v else "false"
        if is_number(v):
            return number_text(v)
        if isinstance(v, str):
            return v
        if isinstance(v, Obj):
            r = self.call_method(v, "toString", [])
            return r if isinstance(r, str) else self.to_string(r)
        raise MachineError("no text for %r" % (v,))

    def to_boolean(self, v):
        if isinstance(v, bool):
            return v
        if is_number(v):
            return not math.isnan(v) and v != 0
        if isinstance(v, str):
            return v != ""
        return isinstance(v, Obj)

    def type_of(self, v):
        if isinstance(v, bool):
            return "boolean"
        if is_number(v):
            return "number"
        if isinstance(v, str):
            return "string"
        if v is UNDEF:
            return "undefined"
        if v is NULL:
            return "null"
        return "function" if v.func is not None else "object"

    def loose_equals(self, a, b):
        if type(a) is type(b) or (is_number(a) and is_number(b)):
            if isinstance(a, (Undefined, Null)):
                return True
            return a is b if isinstance(a, Obj) else a == b
        if {type(a), type(b)} == {Undefined, Null}:
            return True
        if isinstance(a, bool):
            return self.loose_equals(1.0 if a else 0.0, b)
        if isinstance(b, bool):
            return self.loose_equals(a, 1.0 if b else 0.0)
        if (is_number(a) and isinstance(b, str)) or (isinstance(a, str) and is_number(b)):
            return self.to_number(a) == self.to_number(b)
        if isinstance(a, Obj) or isinstance(b, Obj):
            if a in (UNDEF, NULL) or b in (UNDEF, NULL):
                return False
            return self.loose_equals(self.to_primitive(a), self.to_primitive(b))
        return False

    def strict_equals(self, a, b):
        if is_number(a) and is_number(b):
            return a == b
        if type(a) is not type(b):
            return False
        return a is b if isinstance(a, Obj) else a == b

    def less(self, a, b):
        """True, False or UNDEF (a NaN)."""
        if not (is_number(a) and is_number(b)):
            a, b = self.to_primitive(a), self.to_primitive(b)
            if isinstance(a, str) and isinstance(b, str):
                return a < b
        x, y = self.to_number(a), self.to_number(b)
        if math.isnan(x) or math.isnan(y):
            return UNDEF
        return x < y

    # -- calls ---------------------------------------------------------------

    def call(self, fn, this, args, constructing=False):
        if not isinstance(fn, Obj) or fn.func is None:
            return UNDEF
        if isinstance(fn.func, Native):
            return self.call_native(fn.func, this, args, constructing)
        return self.run_function(fn.func, this, args)

    def call_method(self, obj, name, args):
        o = self.to_object(obj)
        if o is None:
            return UNDEF
        return self.call(self.lookup(o, name, 8)[1], o, args)

    def construct(self, ctor, args):
        if not isinstance(ctor, Obj) or ctor.func is None:
            return UNDEF
        proto = self.lookup(ctor, "prototype", 8)[1]
        o = Obj(proto if isinstance(proto, Obj) else self.object_proto)
        o.put("constructor", ctor, DONT_ENUM)
        self.call(ctor, o, args, constructing=True)
        return o

    def call_native(self, native, this, args, constructing):
        if native.table == -1:  # ASnative and ASconstructor
            if len(args) != 2:
                return UNDEF
            table, index = int(self.to_number(args[0])), int(self.to_number(args[1]))
            if table not in REGISTERED_TABLES:
                return UNDEF
            return self.make_native_function(table, index, native.index == 1)
        handler = self.natives.get(native.table, self.native_other)
        r = handler(Call(this, args, constructing, native.index))
        return UNDEF if r is None else r

    def run_function(self, code, this, args):
        regs = [UNDEF] * code.registers
        r = 1
        for name, bit in (("this", 0x01), ("arguments", 0x04), ("super", 0x10),
                          ("_root", 0x40), ("_parent", 0x80), ("_global", 0x100)):
            if code.flags & bit:
                value = UNDEF
                if name == "this":
                    value = this
                elif name == "arguments":
                    value = self.new_array(args)
                elif name == "_global":
                    value = self.globals
                regs[r] = value
                r += 1
        for i, (reg, _) in enumerate(code.params):
            if reg and i < len(args):
                regs[reg] = args[i]
        frame = Frame(regs, code.pool, code.version, code.scope, code.scope[0], 1)
        base = len(self.stack)
        returned = self.run(code.data, code.start, code.end, frame)
        if returned:
            if len(self.stack) != base + 1:
                raise MachineError("function at 0x%X returns with %d values on the stack" %
                                   (code.start, len(self.stack) - base))
            return self.stack.pop()
        if len(self.stack) != base:
            raise MachineError("function at 0x%X ends with %d values left on the stack" %
                               (code.start, len(self.stack) - base))
        return UNDEF

    # -- running -------------------------------------------------------------

    def pop(self):
        if not self.stack:
            raise MachineError("pop of an empty stack")
        return self.stack.pop()

    def run_block(self, data, version, library):
        """Runs a DoAction body at the top level. The class library runs
        with _global as the variable target; a movie with its own
        timeline object."""
        frame_vars = self.new_object()
        target = self.globals if library else frame_vars
        frame = Frame([UNDEF] * 4, [], version, [frame_vars, self.globals], target, 0)
        self.run(data, 0, len(data), frame)
        if library and self.stack:
            raise MachineError("the block leaves %d values on the stack" % len(self.stack))
        left = list(self.stack)
        self.stack.clear()
        return left

    def get_variable(self, frame, name):
        if name == "_global" and frame.version >= 6:
            return self.globals
        for o in frame.scope:
            found, v = self.lookup(o, name, frame.version, resolve=o is self.globals)
            if found:
                return v
        return UNDEF

    def set_variable(self, frame, name, value):
        for o in frame.scope:
            if o.own(name) is not None and o is not self.globals:
                self.set_member(o, name, value)
                return
        self.set_member(frame.var_target, name, value)

    def run(self, data, start, end, frame):
        """Runs [start, end); True when it ended with Return."""
        c = self.codes
        pc = start
        while pc < end:
            code = data[pc]
            if code == 0:
                return False
            length = 0
            payload = b""
            if code >= 0x80:
                length = struct.unpack_from("<H", data, pc + 1)[0]
                payload = data[pc + 3:pc + 3 + length]
                nxt = pc + 3 + length
            else:
                nxt = pc + 1
            name = self.names.get(code)
            if name is None:
                raise MachineError("unknown action 0x%02X" % code)
            if code == c["DefineFunction2"]:
                nxt = self.op_DefineFunction2(data, payload, nxt, frame)
            elif code in (c["Jump"], c["If"]):
                offset = struct.unpack("<h", payload)[0]
                if code == c["Jump"] or self.to_boolean(self.pop()):
                    nxt += offset
            elif code == c["Return"]:
                if frame.depth == 0:
                    raise MachineError("Return at the top level")
                return True
            else:
                handler = getattr(self, "op_" + name, None)
                if handler is None:
                    raise MachineError("the stand-in does not carry out %s" % name)
                if code >= 0x80:
                    handler(payload, frame)
                else:
                    handler(frame)
            pc = nxt
        return False

    # -- actions -------------------------------------------------------------

    def op_Push(self, payload, frame):
        p = 0
        while p < len(payload):
            t = payload[p]
            p += 1
            if t == 0:
                e = payload.index(b"\0", p)
                self.stack.append(payload[p:e].decode("ascii"))
                p = e + 1
            elif t == 2:
                self.stack.append(NULL)
            elif t == 3:
                self.stack.append(UNDEF)
            elif t == 4:
                r = payload[p]
                p += 1
                if r >= len(frame.registers):
                    raise MachineError("register %d of %d" % (r, len(frame.registers)))
                self.stack.append(frame.registers[r])
            elif t == 5:
                self.stack.append(payload[p] != 0)
                p += 1
            elif t == 6:
                hi, lo = struct.unpack_from("<II", payload, p)
                self.stack.append(struct.unpack("<d", struct.pack("<Q", hi << 32 | lo))[0])
                p += 8
            elif t == 7:
                self.stack.append(float(struct.unpack_from("<i", payload, p)[0]))
                p += 4
            elif t in (8, 9):
                k = payload[p] if t == 8 else struct.unpack_from("<H", payload, p)[0]
                p += 1 if t == 8 else 2
                self.stack.append(frame.pool[k] if k < len(frame.pool) else UNDEF)
            else:
                raise MachineError("push type %d" % t)

    def op_ConstantPool(self, payload, frame):
        count = struct.unpack_from("<H", payload)[0]
        frame.pool = [s.decode("ascii") for s in payload[2:].split(b"\0")[:count]]

    def op_StoreRegister(self, payload, frame):
        r = payload[0]
        if r >= len(frame.registers):
            raise MachineError("register %d of %d" % (r, len(frame.registers)))
        frame.registers[r] = self.stack[-1] if self.stack else UNDEF

    def op_DefineFunction2(self, data, payload, body_start, frame):
        e = payload.index(b"\0")
        name = payload[:e].decode("ascii")
        q = e + 1
        nparams, nregs, flags = struct.unpack_from("<HBH", payload, q)
        q += 5
        params = []
        for _ in range(nparams):
            reg = payload[q]
            ne = payload.index(b"\0", q + 1)
            params.append((reg, payload[q + 1:ne].decode("ascii")))
            q = ne + 1
        size = struct.unpack_from("<H", payload, q)[0]
        code = Code(data, body_start, body_start + size, nregs, flags, params, frame.pool,
                    frame.version, frame.scope)
        fn = Obj(self.function_proto, func=code)
        proto = self.new_object()
        proto.put("constructor", fn, DONT_ENUM | DONT_DELETE)
        fn.put("prototype", proto, DONT_ENUM | DONT_DELETE)
        if name:
            self.set_variable(frame, name, fn)
        else:
            self.stack.append(fn)
        return body_start + size

    def op_Pop(self, frame):
        self.pop()

    def op_PushDuplicate(self, frame):
        self.stack.append(self.stack[-1] if self.stack else UNDEF)

    def op_GetVariable(self, frame):
        self.stack.append(self.get_variable(frame, self.to_string(self.pop())))

    def op_SetVariable(self, frame):
        value = self.pop()
        self.set_variable(frame, self.to_string(self.pop()), value)

    def op_GetMember(self, frame):
        name = self.to_string(self.pop())
        obj = self.pop()
        self.stack.append(self.get_member(obj, name, frame.version))

    def op_SetMember(self, frame):
        value = self.pop()
        name = self.to_string(self.pop())
        self.set_member(self.pop(), name, value)

    def op_Delete(self, frame):
        name = self.to_string(self.pop())
        o = self.to_object(self.pop())
        p = o.own(name) if o else None
        if p is None or p.flags & DONT_DELETE:
            self.stack.append(False)
            return
        del o.props[name]
        self.stack.append(True)

    def pop_args(self):
        n = int(self.to_number(self.pop()))
        return [self.pop() for _ in range(n)]

    def op_CallFunction(self, frame):
        name = self.to_string(self.pop())
        args = self.pop_args()
        self.stack.append(self.call(self.get_variable(frame, name), UNDEF, args))

    def op_CallMethod(self, frame):
        name = self.pop()
        obj = self.pop()
        args = self.pop_args()
        o = self.to_object(obj)
        if o is None:
            self.stack.append(UNDEF)
        elif name in ("", UNDEF):
            self.stack.append(self.call(o, UNDEF, args))
        else:
            fn = self.lookup(o, self.to_string(name), frame.version)[1]
            self.stack.append(self.call(fn, o, args))

    def op_NewObject(self, frame):
        name = self.to_string(self.pop())
        args = self.pop_args()
        self.stack.append(self.construct(self.get_variable(frame, name), args))

    def op_NewMethod(self, frame):
        name = self.pop()
        obj = self.pop()
        args = self.pop_args()
        o = self.to_object(obj)
        ctor = o if name in ("", UNDEF) else (
            self.lookup(o, self.to_string(name), frame.version)[1] if o else UNDEF)
        self.stack.append(self.construct(ctor, args))

    def op_InitObject(self, frame):
        n = int(self.to_number(self.pop()))
        o = self.new_object()
        for _ in range(n):
            value = self.pop()
            o.put(self.to_string(self.pop()), value)
        self.stack.append(o)

    def op_InitArray(self, frame):
        n = int(self.to_number(self.pop()))
        self.stack.append(self.new_array([self.pop() for _ in range(n)]))

    def op_Enumerate2(self, frame):
        o = self.to_object(self.pop())
        self.stack.append(NULL)
        seen = set()
        cur = o
        while cur is not None:
            for name, p in list(cur.props.items()):
                if name not in seen and not p.flags & DONT_ENUM:
                    seen.add(name)
                    self.stack.append(name)
            cur = cur.proto

    def op_TypeOf(self, frame):
        self.stack.append(self.type_of(self.pop()))

    def op_InstanceOf(self, frame):
        ctor = self.pop()
        o = self.to_object(self.pop())
        proto = self.get_member(ctor, "prototype", 8) if isinstance(ctor, Obj) else UNDEF
        found = False
        cur = o.proto if o else None
        while cur is not None and isinstance(proto, Obj):
            if cur is proto:
                found = True
                break
            cur = cur.proto
        self.stack.append(found)

    def op_Not(self, frame):
        self.stack.append(not self.to_boolean(self.pop()))

    def op_Equals2(self, frame):
        b, a = self.pop(), self.pop()
        self.stack.append(self.loose_equals(a, b))

    def op_StrictEquals(self, frame):
        b, a = self.pop(), self.pop()
        self.stack.append(self.strict_equals(a, b))

    def op_Less2(self, frame):
        b, a = self.pop(), self.pop()
        self.stack.append(self.less(a, b))

    def op_Greater(self, frame):
        b, a = self.pop(), self.pop()
        self.stack.append(self.less(b, a))

    def op_Add2(self, frame):
        b, a = self.to_primitive(self.pop()), self.to_primitive(self.pop())
        if isinstance(a, str) or isinstance(b, str):
            self.stack.append(self.to_string(a) + self.to_string(b))
        else:
            self.stack.append(self.to_number(a) + self.to_number(b))

    def arithmetic(self, f):
        b, a = self.to_number(self.pop()), self.to_number(self.pop())
        self.stack.append(f(a, b))

    def op_Subtract(self, frame):
        self.arithmetic(lambda a, b: a - b)

    def op_Multiply(self, frame):
        self.arithmetic(lambda a, b: a * b)

    def op_Divide(self, frame):
        def divide(a, b):
            if b == 0:
                return float("nan") if a == 0 or math.isnan(a) else math.copysign(
                    float("inf"), a)
            return a / b
        self.arithmetic(divide)

    def op_Increment(self, frame):
        self.stack.append(self.to_number(self.pop()) + 1)

    def op_SetTarget2(self, frame):
        self.url_log.append(("SetTarget", self.to_string(self.pop())))

    def op_GetProperty(self, frame):
        index = int(self.to_number(self.pop()))
        path = self.to_string(self.pop())
        self.stack.append("<property %d of %r>" % (index, path))

    def op_GetURL2(self, payload, frame):
        target = self.to_string(self.pop())
        url = self.to_string(self.pop())
        self.url_log.append(("GetURL2", url, target, payload[0]))

    # -- natives -------------------------------------------------------------

    def native_other(self, call):
        return UNDEF

    def native_set_prop_flags(self, call):
        if len(call.args) < 3:
            return
        o = self.to_object(call.args[0])
        if o is None:
            return
        set_bits = int(self.to_number(call.args[2])) & 0xFFFF
        clear_bits = int(self.to_number(call.arg(3))) & 0xFFFF if len(call.args) > 3 else 0
        if not set_bits and not clear_bits:
            self.set_member(o, "length", 0.0)
            return
        names = call.args[1]
        if names is NULL:
            targets = list(o.props.values())
        else:
            if isinstance(names, Obj) and names.kind == "array":
                names = self.array_join(names, ",")
            targets = [o.own(n) for n in self.to_string(names).split(",") if o.own(n)]
        for p in targets:
            p.flags = set_bits | (p.flags & ~clear_bits)

    def native_set_native(self, call):
        if len(call.args) < 3:
            return
        o = self.to_object(call.args[0])
        if o is None:
            return
        table = int(self.to_number(call.args[1]))
        k = int(self.to_number(call.args[3])) if len(call.args) > 3 else 0
        for name in self.to_string(call.args[2]).split(","):
            flags = 0
            if name[:1] in ("6", "7", "8"):
                flags = {"6": FROM_SWF6, "7": FROM_SWF7, "8": SWF8_MEMBER}[name[0]]
                name = name[1:]
            if call.index == 0:
                f = UNDEF
                if table in REGISTERED_TABLES:
                    f = self.make_native_function(table, k)
                p = o.own(name)
                if p is None:
                    o.props[name] = Prop(f, flags)
                else:
                    p.value = f
                    p.flags |= flags
                k += 1
            else:
                getter = self.make_native_function(table, k) if table in REGISTERED_TABLES \
                    else UNDEF
                setter = self.make_native_function(table, k + 1) if table in \
                    REGISTERED_TABLES else UNDEF
                self.add_accessor(o, name, getter, setter)
                k += 2

    def add_accessor(self, o, name, getter, setter):
        if not name or not (isinstance(getter, Obj) and getter.func is not None):
            return False
        if not (setter is NULL or (isinstance(setter, Obj) and setter.func is not None)):
            return False
        p = o.own(name)
        if p is None:
            p = o.props[name] = Prop(UNDEF)
        p.getter = getter
        p.setter = setter if setter is not NULL else None
        return True

    def native_capabilities(self, call):
        o = self.to_object(call.this)
        if call.index == 0 and o is not None:
            o.put("version", "QVL 9,1,122,0")
            o.put("hasMouse", self.has_mouse, DONT_ENUM)
            o.put("hasStylus", self.has_stylus, DONT_ENUM)

    def native_globals(self, call):
        if not call.args:
            return UNDEF
        text = self.to_string(call.args[0])
        if call.index == 0:
            return "".join(ch if ch.isalnum() and ord(ch) < 128 else "%%%02X" % ord(ch)
                           for ch in text)
        if call.index == 2:
            digits = ""
            for ch in text.strip():
                if not ch.isdigit():
                    break
                digits += ch
            return float(digits) if digits else float("nan")
        return UNDEF

    def native_object(self, call):
        this = self.to_object(call.this)
        i = call.index
        if i == 2:
            if len(call.args) < 3 or this is None:
                return False
            return self.add_accessor(this, self.to_string(call.args[0]), call.args[1],
                                     call.args[2])
        if i == 3:
            return this
        if i == 4:
            return "[type Function]" if this is not None and this.func else "[object Object]"
        if i == 5:
            p = this.own(self.to_string(call.arg(0))) if this else None
            return p is not None and not p.flags & HIDDEN_FROM_SWF6
        if i == 7:
            p = this.own(self.to_string(call.arg(0))) if this else None
            return p is not None and not p.flags & DONT_ENUM
        if i == 9:
            if call.constructing:
                return call.this
            v = call.arg(0)
            return self.new_object() if v in (UNDEF, NULL) else self.to_object(v)
        if i == 12:
            listeners = self.get_member(this, "_listeners", 8)
            if not isinstance(listeners, Obj):
                return UNDEF
            event = self.to_string(call.arg(0))
            n = int(self.to_number(self.get_member(listeners, "length", 8)))
            for k in range(n):
                self.call_method(self.get_member(listeners, str(k), 8), event, call.args[1:])
            return True
        return UNDEF

    def array_join(self, a, sep):
        n = int(self.to_number(self.get_member(a, "length", 8)))
        return sep.join(self.to_string(self.get_member(a, str(k), 8)) for k in range(n))

    def array_values(self, a):
        n = int(self.to_number(self.get_member(a, "length", 8)))
        return [self.get_member(a, str(k), 8) for k in range(n)]

    def set_array_values(self, a, values):
        for name in [n for n in a.props if n.isdigit()]:
            del a.props[name]
        for k, v in enumerate(values):
            a.put(str(k), v)
        a.put("length", float(len(values)), DONT_ENUM)

    def native_array(self, call):
        i = call.index
        if i == 0:
            target = call.this if call.constructing else self.new_array()
            target.kind = "array"
            self.set_array_values(target, list(call.args))
            return target
        a = self.to_object(call.this)
        values = self.array_values(a)
        if i == 1:
            self.set_array_values(a, values + list(call.args))
            return float(len(values) + len(call.args))
        if i == 7:
            sep = "," if call.arg(0) is UNDEF else self.to_string(call.arg(0))
            return self.array_join(a, sep)
        if i == 8:
            start = int(self.to_number(call.arg(0)))
            count = int(self.to_number(call.arg(1)))
            removed = values[start:start + count]
            self.set_array_values(a, values[:start] + list(call.args[2:]) +
                                  values[start + count:])
            return self.new_array(removed)
        if i == 9:
            return self.array_join(a, ",")
        return UNDEF

    def native_string(self, call):
        this = self.to_object(call.this)
        text = self.to_string(this.primitive if this is not None and this.primitive is not None
                              else call.this)
        if call.index == 4:
            return text.lower()
        if call.index == 12:
            return self.new_array(text.split(self.to_string(call.arg(0))))
        if call.index in (1, 2):
            return text
        return UNDEF

    def native_math(self, call):
        nums = [self.to_number(a) for a in call.args]
        f = {0: lambda: abs(nums[0]), 1: lambda: min(nums[0], nums[1]),
             2: lambda: max(nums[0], nums[1]), 3: lambda: math.sin(nums[0]),
             4: lambda: math.cos(nums[0]), 9: lambda: math.sqrt(nums[0])}.get(call.index)
        return f() if f else UNDEF

    def native_shared_object(self, call):
        if call.index == 202:
            return self.shared_object_found
        if call.index == 204:
            return True
        return UNDEF

    def native_extended_events(self, call):
        if call.index != 256 and len(call.args) == 1 and isinstance(call.args[0], str):
            self.events.append(call.args[0])

    def native_style_sheet(self, call):
        if call.index == 101:
            css = self.new_object()
            for rule in self.to_string(call.arg(0)).split("}"):
                if "{" not in rule:
                    continue
                selector, body = rule.split("{", 1)
                style = self.new_object()
                for decl in body.split(";"):
                    if ":" in decl:
                        k, v = decl.split(":", 1)
                        key = k.strip()
                        camel = key.split("-")[0] + "".join(
                            w.capitalize() for w in key.split("-")[1:])
                        style.put(camel, v.strip())
                css.put(selector.strip(), style)
            return css
        if call.index == 102:
            return self.to_string(call.arg(0))
        if call.index == 103:
            text = self.to_string(call.arg(0))
            if len(text) == 7 and text[0] == "#":
                return float(int(text[1:], 16))
            return NULL
        return UNDEF
