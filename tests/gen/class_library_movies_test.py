#!/usr/bin/env python3
"""What the class-library movies define, run on the stand-in interpreter of
action_machine.py (the engine cannot run them yet).

  class_library_movies_test.py <class_library_movie7.swf> <class_library_movie8.swf>

The movies are the ones the build wrote. Each test builds a fresh _global
from both movies, as the player does, then runs small probe scripts
(assembled with the project's assembler) as a user movie of a given SWF
version and looks at what they leave on the stack.
"""
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
sys.path.insert(0, HERE)
import action_assembler as asm  # noqa: E402
import swf_writer as swf  # noqa: E402
from action_machine import (DONT_DELETE, DONT_ENUM, NULL, READ_ONLY, UNDEF,  # noqa: E402
                            Machine, Native, Obj)

CODES = asm.read_action_codes(os.path.join(ROOT, "player", "script", "action_codes.h"))
MOVIES = []
VERSION_FLAGS = 0x80 | 0x400 | 0x8000

# The names the resolver builds on first use.
LAZY_NAMES = ("escape unescape parseInt parseFloat trace isNaN isFinite setInterval "
              "clearInterval setTimeout clearTimeout Math Sound Date XMLNode XML XMLSocket "
              "MovieClipLoader SharedObject System Video Color Key ExtendedKey ExtendedEvents "
              "Button TextField Selection LoadVars TextFormat Stage Mouse Error EvalError "
              "ReferenceError SyntaxError TypeError URIError DataRequest").split()


def action_block(path):
    with open(path, "rb") as f:
        data = f.read()
    bodies = [b for c, b in swf.walk_tags(data) if c == 12]
    assert len(bodies) == 1, path
    return data[3], bodies[0]


def library(movies=None, **options):
    """A machine whose _global was built by the movies, then hidden the way
    the player closes the build."""
    m = Machine(CODES, **options)
    for path in movies or MOVIES:
        version, body = action_block(path)
        m.run_block(body, version, library=True)
    g = m.globals
    del g.props["_global"]
    for name, p in g.props.items():
        p.flags |= DONT_ENUM
        if name == "__resolve":
            p.flags |= DONT_DELETE | READ_ONLY
    return m


def run(m, source, version=7):
    body, _ = asm.assemble_block(source, "probe", CODES)
    return m.run_block(body, version, library=False)


def holder_and_prop(m, path):
    """The object that holds the last member of a dotted path, and its own
    property record (building lazy names on the way)."""
    parts = path.split(".")
    o = m.globals
    for name in parts[:-1]:
        o = m.lookup(o, name, 8)[1]
        assert isinstance(o, Obj), "%s: %s is not an object" % (path, name)
    if o.own(parts[-1]) is None:
        m.lookup(o, parts[-1], 8)
    return o, o.own(parts[-1])


def native_of(v):
    assert isinstance(v, Obj) and isinstance(v.func, Native), v
    return (v.func.table, v.func.index)


class ClassLibraryMovies(unittest.TestCase):

    def test_naming_type_error_first_builds_the_error_family(self):
        m = library()
        family = ["Error", "EvalError", "ReferenceError", "SyntaxError", "TypeError", "URIError"]
        for name in family:
            self.assertIsNone(m.globals.own(name), name)
        (type_error,) = run(m, "Get TypeError")
        self.assertIsInstance(type_error, Obj)
        for name in family:
            self.assertIsNotNone(m.globals.own(name), name)
        self.assertIs(type_error, m.globals.own("TypeError").value)
        self.assertEqual(["bad", "TypeError", "bad", True, "Error", "Error", "Error"], run(m, """
            Local e, plain
            Set $e = new TypeError("bad")
            Set $plain = new Error()
            Get $e.message, $e.name, $e.toString(), $e, Error
            InstanceOf
            Get $plain.message, $plain.name, $plain.toString()
            """))
        # The helper that made the family is not a name anyone sees.
        self.assertIsNone(m.globals.own("AsSetupError"))
        self.assertEqual([UNDEF], run(m, "Get AsSetupError"))

    def test_mouse_has_listeners_only_with_a_pointer(self):
        cases = [(False, False, "undefined"), (True, False, "function"),
                 (False, True, "function"), (True, True, "function")]
        for has_mouse, has_stylus, want in cases:
            with self.subTest(mouse=has_mouse, stylus=has_stylus):
                m = library(has_mouse=has_mouse, has_stylus=has_stylus)
                self.assertEqual([want, "object"],
                                 run(m, "Get Mouse.addListener\nTypeOf\nGet Mouse\nTypeOf"))

    def test_swf5_sees_no_member_flagged_for_swf6(self):
        m = library()
        probe = """
            Get MovieClip.prototype.getDepth, Object.prototype.watch,
                MovieClip.prototype.getNextHighestDepth, MovieClip.prototype.play
            """
        seen = {v: [x is not UNDEF for x in run(m, probe, version=v)] for v in (5, 6, 7)}
        self.assertEqual([False, False, False, True], seen[5])
        self.assertEqual([True, True, False, True], seen[6])
        self.assertEqual([True, True, True, True], seen[7])

    def test_native_bindings(self):
        m = library()
        # path, (table, index), flags: the version flag of the name list and
        # what ASSetPropFlags gave afterwards (the player makes the members of
        # _global DontEnum after the build; names built later have none).
        cases = [
            ("ASSetPropFlags", (1, 0), 1), ("ASSetNative", (4, 0), 1),
            ("ASSetNativeAccessor", (4, 1), 1),
            ("Object.prototype.watch", (101, 0), 0x83),
            ("Object.prototype.valueOf", (101, 3), 3),
            ("Object.prototype.isPropertyEnumerable", (101, 7), 0x83),
            ("Object.registerClass", (101, 8), 7),
            ("Function.prototype.apply", (101, 11), 0x83),
            ("Array.prototype.push", (252, 1), 3), ("Array.prototype.sortOn", (252, 12), 3),
            ("Boolean.prototype.toString", (107, 1), 3),
            ("String.prototype.substr", (251, 13), 3), ("String.fromCharCode", (251, 14), 3),
            ("Number.prototype.toString", (106, 1), 3),
            ("MovieClip.prototype.attachMovie", (900, 0), 3),
            ("MovieClip.prototype.getDepth", (900, 10), 0x83),
            ("MovieClip.prototype.getNextHighestDepth", (900, 22), 0x403),
            ("MovieClip.prototype.attachBitmap", (900, 25), 0x8003),
            ("MovieClip.prototype.clear", (901, 8), 0x83),
            ("MovieClip.prototype.beginBitmapFill", (901, 11), 0x8003),
            ("MovieClip.prototype.createTextField", (104, 200), 3),
            ("AsBroadcaster.broadcastMessage", (101, 12), 131),
            ("TextField.StyleSheet.prototype.load", (301, 0), 1027),
            ("TextField.StyleSheet.prototype.parseColor", (113, 103), 1027),
            ("LocalConnection.prototype.domain", (2200, 3), 0x83),
            ("escape", (100, 0), 0), ("trace", (100, 4), 0), ("isNaN", (200, 18), 0),
            ("isFinite", (200, 19), 0), ("setInterval", (250, 0), 0),
            ("clearInterval", (250, 1), 0), ("setTimeout", (250, 2), 0),
            ("clearTimeout", (250, 1), 0),
            ("Math.abs", (200, 0), 7), ("Math.max", (200, 2), 7), ("Math.pow", (200, 17), 7),
            ("Sound.prototype.getBytesTotal", (500, 15), 0x87),
            ("Date.prototype.getLocaleTime", (103, 23), 3),
            ("Date.prototype.getUTCFullYear", (103, 128), 3),
            ("Date.prototype.setUTCMilliseconds", (103, 143), 3),
            ("Date.UTC", (103, 257), 7),
            ("XMLNode.prototype.getPrefixForNamespace", (253, 8), 0),
            ("XML.prototype.parseXML", (253, 12), 0), ("XML.prototype.sendAndLoad", (301, 2), 0),
            ("XMLSocket.prototype.close", (400, 2), 3),
            ("MovieClipLoader.prototype.unloadClip", (112, 102), 1027),
            ("SharedObject.removeListener", (2106, 210), 0x80),
            ("SharedObject.prototype.clear", (2106, 2), 0x83),
            ("System.security.allowInsecureDomain", (12, 1), 0x400),
            ("Color.prototype.getTransform", (700, 3), 7),
            ("Key.isToggled", (800, 3), 7), ("Button.prototype.getDepth", (105, 3), 0),
            ("TextField.prototype.replaceText", (104, 107), 0x483),
            ("Selection.setSelection", (600, 5), 7),
            ("LoadVars.prototype.decode", (301, 3), 131),
            ("DataRequest.prototype.cancel", (402, 2), 3),
            ("vorla.display.BitmapData.loadBitmap", (1100, 40), 0x8000),
            ("vorla.display.BitmapData.prototype.getPixel", (1100, 1), 0x8003),
            ("vorla.display.BitmapData.prototype.generateFilterRect", (1100, 23), 0x8003),
            ("vorla.geom.ColorTransform.prototype.concat", (1105, 1), 0x8000),
        ]
        for path, native, flags in cases:
            with self.subTest(path):
                _, p = holder_and_prop(m, path)
                self.assertIsNotNone(p)
                self.assertEqual(native, native_of(p.value))
                self.assertEqual(flags, p.flags)
        constructors = [("Array", (252, 0)), ("Boolean", (107, 2)), ("String", (251, 0)),
                        ("Number", (106, 2)), ("Sound", (500, 16)), ("Date", (103, 256)),
                        ("XMLNode", (253, 0)), ("XML", (253, 9)), ("LoadVars", (253, 13)),
                        ("MovieClipLoader", (112, 0)), ("Button", (105, 0)),
                        ("TextField", (104, 0)), ("TextFormat", (110, 0)),
                        ("DataRequest", (402, 0)), ("TextField.StyleSheet", (113, 0)),
                        ("vorla.display.BitmapData", (1100, 0)),
                        ("vorla.geom.Transform", (1106, 0)),
                        ("vorla.geom.ColorTransform", (1105, 0))]
        for path, native in constructors:
            with self.subTest(path):
                _, p = holder_and_prop(m, path)
                self.assertEqual(native, native_of(p.value))
                self.assertIsInstance(p.value.own("prototype").value, Obj)
        # Date.prototype.valueOf is the very getTime function.
        _, value_of = holder_and_prop(m, "Date.prototype.valueOf")
        _, get_time = holder_and_prop(m, "Date.prototype.getTime")
        self.assertIs(get_time.value, value_of.value)

    def test_accessors_take_no_version_flag(self):
        m = library()
        cases = [("MovieClip.prototype.tabIndex", (900, 200)),
                 ("MovieClip.prototype._lockroot", (900, 300)),
                 ("MovieClip.prototype.cacheAsBitmap", (900, 401)),
                 ("MovieClip.prototype.scrollRect", (900, 405)),
                 ("MovieClip.prototype.transform", (900, 419)),
                 ("vorla.display.BitmapData.prototype.width", (1100, 100)),
                 ("vorla.display.BitmapData.prototype.transparent", (1100, 106)),
                 ("vorla.geom.Transform.prototype.matrix", (1106, 101)),
                 ("vorla.geom.Transform.prototype.pixelBounds", (1106, 109)),
                 ("vorla.geom.ColorTransform.prototype.alphaMultiplier", (1105, 101)),
                 ("vorla.geom.ColorTransform.prototype.rgb", (1105, 117)),
                 ("Stage.scaleMode", (666, 1)), ("Stage.displayState", (666, 11)),
                 ("System.security.sandboxType", (12, 3))]
        for path, (table, getter) in cases:
            with self.subTest(path):
                _, p = holder_and_prop(m, path)
                self.assertEqual((table, getter), native_of(p.getter))
                if path.endswith("sandboxType"):
                    self.assertIsNone(p.setter)
                else:
                    self.assertEqual((table, getter + 1), native_of(p.setter))
                self.assertEqual(0, p.flags & VERSION_FLAGS)

    def test_attribute_flags(self):
        m = library()
        # Members that are not name-list natives.
        cases = [("Object.prototype.toLocaleString", 3), ("Number.MAX_VALUE", 7),
                 ("MovieClip.prototype.getURL", 3), ("MovieClip.prototype.enabled", 3),
                 ("AsBroadcaster.addListener", 131), ("AsBroadcaster.initialize", 131),
                 ("Math.PI", 7), ("Key.LEFT", 7), ("TextField.prototype.addListener", 131),
                 ("TextField.StyleSheet", 1027), ("TextField.StyleSheet.prototype.parseCSS", 1027),
                 ("MovieClipLoader.prototype._listeners", 1155),
                 ("LoadVars.prototype.contentType", 131), ("LoadVars.prototype.onData", 131),
                 ("XML.prototype.onData", 0), ("XMLSocket.prototype.onData", 3),
                 ("Stage.align", 3), ("Mouse", 0), ("Date.prototype.valueOf", 3),
                 ("vorla.geom.Rectangle.prototype.union", 0),
                 ("ExtendedEvents.__resolve", 7), ("__nameTable", 7), ("__resolve", 7),
                 ("vorla", 1), ("o", 1)]
        for path, flags in cases:
            with self.subTest(path):
                _, p = holder_and_prop(m, path)
                self.assertEqual(flags, p.flags)

    def test_timers_share_the_interval_natives(self):
        m = library()
        values = run(m, "Get setInterval, clearInterval, setTimeout, clearTimeout")
        self.assertEqual([(250, 0), (250, 1), (250, 2), (250, 1)], [native_of(v) for v in values])
        self.assertIsNot(values[1], values[3])

    def test_number_and_key_constants(self):
        m = library()
        got = run(m, """
            Get Number.MAX_VALUE, Number.MIN_VALUE, Number.POSITIVE_INFINITY,
                Number.NEGATIVE_INFINITY, Number.NaN
            Get Key.LEFT, Key.SOFT1, Key.SOFT12, Key.DELETEKEY, Key.VOLUMEUP, ExtendedKey.UP
            Get Array.NUMERIC, Array.RETURNINDEXEDARRAY, Math.PI, Math.SQRT1_2
            """)
        self.assertEqual([140737488355300.0, 1e-13, math.inf, -math.inf], got[:4])
        self.assertTrue(math.isnan(got[4]))
        self.assertEqual([37.0, "soft1", "soft12", 46.0, "volumeup", 38.0], got[5:11])
        self.assertEqual([16.0, 8.0, math.pi, math.sqrt(0.5)], got[11:])
        key = m.globals.own("Key").value
        self.assertIs(key, m.globals.own("ExtendedKey").value)
        self.assertEqual(38, len([n for n in key.props if n.isupper()]))

    def test_geometry_classes(self):
        m = library()
        cases = [
            ("Get new vorla.geom.Matrix().toString()", "(a=1, b=0, c=0, d=1, tx=0, ty=0)"),
            ("Set $m = new vorla.geom.Matrix()\nDo $m.createBox(2, 3, 0, 10, 20)",
             "(a=2, b=0, c=0, d=3, tx=10, ty=20)"),
            ("Set $m = new vorla.geom.Matrix(1, 2, 3, 4, 5, 6)\n"
             "Do $m.concat(new vorla.geom.Matrix(1, 0, 0, 1, 10, 20))",
             "(a=1, b=2, c=3, d=4, tx=15, ty=26)"),
            ("Set $m = new vorla.geom.Matrix(1, 2, 3, 4, 5, 6)\nDo $m.invert()",
             "(a=-2, b=1, c=1.5, d=-0.5, tx=1, ty=-2)"),
            ("Set $m = new vorla.geom.Matrix(2, 0, 0, 4, 6, 8)\nDo $m.invert()",
             "(a=0.5, b=0, c=0, d=0.25, tx=-3, ty=-2)"),
            ("Set $m = new vorla.geom.Matrix(1, 2, 2, 4, 5, 6)\nDo $m.invert()",
             "(a=1, b=0, c=0, d=1, tx=0, ty=0)"),
            ("Set $m = new vorla.geom.Matrix()\nDo $m.createBox(2, 3, 0, 10, 20)\n"
             "Do $m.invert()\nSet $m = $m.transformPoint(new vorla.geom.Point(12, 23))",
             "(x=1, y=1)"),
            ("Set $m = new vorla.geom.Matrix(1, 0, 0, 1, 4, 5)\nDo $m.translate(1, 2)\n"
             "Set $m = $m.deltaTransformPoint(new vorla.geom.Point(7, 8))", "(x=7, y=8)"),
            ("Set $m = new vorla.geom.Rectangle(0, 0, 10, 10)\n"
             "Set $m = $m.intersection(new vorla.geom.Rectangle(5, 5, 10, 10))",
             "(x=5, y=5, w=5, h=5)"),
            ("Set $m = new vorla.geom.Rectangle(0, 0, 10, 10)\n"
             "Set $m = $m.intersection(new vorla.geom.Rectangle(20, 0, 5, 5))",
             "(x=0, y=0, w=0, h=0)"),
            ("Set $m = new vorla.geom.Rectangle(0, 0, 10, 10)\n"
             "Set $m = $m.union(new vorla.geom.Rectangle(5, 5, 10, 10))",
             "(x=0, y=0, w=15, h=15)"),
            ("Set $m = new vorla.geom.Rectangle()", "(x=0, y=0, w=0, h=0)"),
            ("Set $m = new vorla.geom.Rectangle(2, 2, 10, 10)\nSet $m.left = 0",
             "(x=0, y=2, w=12, h=10)"),
            ("Set $m = new vorla.geom.Rectangle(2, 2, 10, 10)\n"
             "Set $m.bottomRight = new vorla.geom.Point(20, 30)", "(x=2, y=2, w=18, h=28)"),
            ("Set $m = new vorla.geom.Rectangle(2, 2, 10, 10)\n"
             "Set $m.topLeft = new vorla.geom.Point(0, 1)", "(x=0, y=1, w=12, h=11)"),
            ("Set $m = new vorla.geom.Rectangle(2, 2, 10, 10)\nDo $m.inflate(1, 2)",
             "(x=1, y=0, w=12, h=14)"),
            ("Set $m = new vorla.geom.Rectangle(2, 2, 10, 10)\nSet $m = $m.size", "(x=10, y=10)"),
            ("Set $m = new vorla.geom.Point()", "(x=0, y=0)"),
            ("Set $m = new vorla.geom.Point(3, 4)\nDo $m.normalize(10)", "(x=6, y=8)"),
            ("Set $m = vorla.geom.Point.interpolate(new vorla.geom.Point(10, 10), "
             "new vorla.geom.Point(0, 0), 0.5)", "(x=5, y=5)"),
            ("Set $m = new vorla.geom.Point(1, 2)\nSet $m = $m.add(new vorla.geom.Point(3, 4))",
             "(x=4, y=6)"),
            ("Set $m = new vorla.geom.ColorTransform()",
             "(redMultiplier=undefined, greenMultiplier=undefined, blueMultiplier=undefined, "
             "alphaMultiplier=undefined, redOffset=undefined, greenOffset=undefined, "
             "blueOffset=undefined, alphaOffset=undefined)"),
        ]
        for source, want in cases:
            with self.subTest(source):
                if not source.startswith("Get "):
                    source = "Local m\n" + source + "\nGet $m.toString()"
                self.assertEqual([want], run(m, source, version=8))
        values = run(m, """
            Local r, p
            Set $p = new vorla.geom.Point(0, -5)
            Get $p.length
            Set $p = new vorla.geom.Point(3, 4)
            Get $p.length
            Get vorla.geom.Point.distance(new vorla.geom.Point(1, 1), new vorla.geom.Point(4, 5))
            Set $r = new vorla.geom.Rectangle(0, 0, 10, 10)
            Get $r.containsRectangle(new vorla.geom.Rectangle(2, 2, 3, 3)),
                $r.containsRectangle(new vorla.geom.Rectangle(8, 8, 5, 5)),
                $r.containsRectangle(new vorla.geom.Rectangle(2, 8, 3, 5)),
                $r.contains(0, 0), $r.contains(10, 5), $r.right, $r.bottom,
                $r.intersects(new vorla.geom.Rectangle(9, 9, 5, 5)),
                $r.equals(new vorla.geom.Rectangle(0, 0, 10, 10)), $r.equals($p),
                $p.equals(new vorla.geom.Point(3, 4)), $r.isEmpty()
            """, version=8)
        self.assertEqual([-5.0, 5.0, 5.0, True, False, False, True, False, 10.0, 10.0, True, True,
                          False, True, False], values)

    def test_as_broadcaster(self):
        m = library()
        target, list_length, added, removed, removed_again = run(m, """
            Local o, l
            Set $o = {}
            Do AsBroadcaster.initialize($o)
            Set $l = {}
            Do $o.addListener($l)
            Get $o
            Get $o.addListener($l)
            Pop
            Get $o._listeners.length, true, $o.removeListener($l), $o.removeListener($l)
            """)
        self.assertEqual([1.0, True, True, False], [list_length, added, removed, removed_again])
        for name in ("broadcastMessage", "addListener", "removeListener", "_listeners"):
            self.assertEqual(131, target.own(name).flags, name)
        self.assertEqual((101, 12), native_of(target.own("broadcastMessage").value))
        broadcaster = m.globals.own("AsBroadcaster").value
        self.assertIs(broadcaster.own("addListener").value, target.own("addListener").value)

    def test_names_left_on_global_are_hidden(self):
        m = library()
        left = ["ASSetPropFlags", "ASSetNative", "ASSetNativeAccessor", "o", "MovieClip",
                "AsBroadcaster", "__nameTable", "__resolve", "LocalConnection", "vorla"]
        for name in left:
            with self.subTest(name):
                self.assertIsNotNone(m.globals.own(name))
        self.assertIs(m.globals.own("LocalConnection").value.own("prototype").value,
                      m.globals.own("o").value)
        self.assertIsNone(m.globals.own("_global"))
        self.assertEqual([NULL], run(m, "Get _global\nEnumerate2"))

    def test_resolver_builds_each_name_once_and_keeps_its_table(self):
        m = library()
        table = m.globals.own("__nameTable").value
        self.assertEqual(LAZY_NAMES, list(table.props))
        self.assertEqual(7, m.globals.own("__nameTable").flags & 7)
        for name in LAZY_NAMES:
            with self.subTest(name):
                self.assertEqual(name, table.own(name).value)
                (value,) = run(m, "Get " + name)
                self.assertIsNotNone(m.globals.own(name))
                if name == "Video":
                    self.assertIs(UNDEF, value)
                else:
                    self.assertIsInstance(value, Obj)
                    self.assertIs(value, run(m, "Get " + name)[0])
        self.assertEqual(LAZY_NAMES, list(table.props))
        self.assertEqual([UNDEF, UNDEF], run(m, "Get NoSuchClass, noSuchFunction"))

    def test_movie_clip_url_methods(self):
        m = library()
        run(m, """
            Local c
            Set $c = {}
            Set $c.__proto__ = MovieClip.prototype
            Set $c._target = "/clip"
            Do $c.getURL("http://a/", undefined, "POST")
            Do $c.getURL("http://b/", "_blank")
            Do $c.loadMovie("m.swf", "get")
            Do $c.loadVariables("v.txt")
            Do $c.unloadMovie()
            """)
        current = "<property 11 of ''>"
        self.assertEqual([("SetTarget", "/clip"), ("GetURL2", "http://a/", "", 2),
                          ("SetTarget", ""),
                          ("SetTarget", "/clip"), ("GetURL2", "http://b/", "_blank", 0),
                          ("SetTarget", ""),
                          ("SetTarget", "/clip"), ("GetURL2", "m.swf", current, 0x41),
                          ("SetTarget", ""),
                          ("SetTarget", "/clip"), ("GetURL2", "v.txt", current, 0xC0),
                          ("SetTarget", ""),
                          ("GetURL2", "", "/clip", 0x40)], m.url_log)

    def test_load_glue(self):
        m = library()
        got = run(m, """
            Local x, v, h
            Set $x = new XML()
            Set $x.onLoad = Function (ok) preload this
              Set $this.result = $ok
            End
            Do $x.onData(undefined)
            Get $x.result, $x.loaded
            Do $x.onData("<a/>")
            Get $x.result, $x.loaded, XML.prototype, XMLNode
            InstanceOf
            Set $v = new LoadVars()
            Set $v.a = "x y"
            Set $v.b = 1
            Get $v.toString(), $v.contentType
            Do $v.addRequestHeader("A", "1")
            Set $h = []
            Do $h.push("C", "2", "B")
            Do $v.addRequestHeader($h)
            Do $v.addRequestHeader(1, 2)
            Get $v._customHeaders.join(","), $v
            """)
        self.assertEqual([False, UNDEF, True, True, True], got[:5])
        self.assertEqual({"a=x%20y", "b=1"}, set(got[5].split("&")))
        self.assertEqual("application/x-www-form-urlencoded", got[6])
        self.assertEqual("A,1,C,2", got[7])
        self.assertEqual(131, got[8].own("_customHeaders").flags)

    def test_style_sheet(self):
        m = library()
        got = run(m, """
            Local s, f
            Set $s = new TextField.StyleSheet()
            Get $s.parseCSS("p { font-size: 12px; text-decoration: underline; " \
                            "font-weight: bold; color: #ff0000; display: block; " \
                            "text-align: center }")
            Set $f = $s._styles.p
            Get $f.size, $f.underline, $f.bold, $f.color, $f.display, $f.align, $f.italic
            Get $s.getStyleNames().join(","), $s.getStyle("p").fontSize
            Get $s.transform(null), $s.parseCSS
            Get $s.parse
            StrictEquals
            Do $s.setStyle("q", $s.getStyle("p"))
            Get $s.getStyleNames().length
            Do $s.clear()
            Get $s.getStyleNames().length
            """)
        self.assertEqual([True, 12.0, True, True, 16711680.0, "block", "center", UNDEF, "p",
                          "12px", NULL, True, 2.0, 0.0], got)

    def test_shared_object_get_local(self):
        m = library()
        (made,) = run(m, """
            Local so
            Set $so = SharedObject.getLocal("name")
            Get $so, SharedObject
            InstanceOf
            """)
        self.assertTrue(made)
        m.shared_object_found = m.new_object()
        (found,) = run(m, 'Get SharedObject.getLocal("name")')
        self.assertIs(m.shared_object_found, found)

    def test_system_extended_events_and_color(self):
        m = library()
        got = run(m, """
            Local c
            Get System.capabilities.version, System.capabilities.Query
            Get ExtendedEvents.onPhone
            TypeOf
            Set $c = new Color("mc")
            Get $c.target, $c
            """)
        self.assertEqual(["QVL 9,1,122,0", UNDEF, "object", "mc"], got[:4])
        self.assertEqual(["onPhone"], m.events)
        self.assertEqual(7, got[4].own("target").flags)
        events = m.globals.own("ExtendedEvents").value
        self.assertEqual(["onPhone", "__resolve"], sorted(events.props, reverse=True))

    def test_second_movie_needs_the_first(self):
        m = library(movies=MOVIES[1:])
        self.assertIsNone(m.globals.own("vorla"))
        self.assertEqual([UNDEF], run(m, "Get vorla.geom.Matrix", version=8))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    MOVIES.extend(sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
