#!/usr/bin/env python3
"""Writes the keyboard's cooking tables as a C++ header: the key flags of
each scan code, the plain and shifted character maps, the raw map to the
engine's key codes and the compose tables of accented letters.

Input: the text file described at its top (tools/gen/data/key_tables.txt).
The generator refuses a scan code outside 0..175, a code given twice in one
table, a character map entry that is not ASCII, a compose second key that is
no letter of the plain map or lies outside its table's range, and a compose
result outside Latin-1.

  key_tables.py <key_tables.txt> -o <header>
  key_tables.py <key_tables.txt> --check <header>
"""
import argparse
import re
import sys

from gen_output import write_or_check

CODES = 176
COMPOSE = re.compile(r"^compose (\w+) (\d+) (plain|shifted) (\d+)-(\d+)$")


def fail(where, text):
    sys.exit("%s: %s" % (where, text))


def code_range(where, word):
    parts = word.split("-")
    if len(parts) > 2 or not all(p.isdigit() for p in parts):
        fail(where, "%s is no scan code or range" % word)
    first, last = int(parts[0]), int(parts[-1])
    if not 0 <= first <= last < CODES:
        fail(where, "%s is outside 0..%d" % (word, CODES - 1))
    return range(first, last + 1)


def quoted(where, word):
    if len(word) < 2 or word[0] != '"' or word[-1] != '"':
        fail(where, "%s is not in double quotes" % word)
    out, i, body = [], 0, word[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            i += 1
            if i == len(body) or body[i] not in 'n"\\':
                fail(where, "bad escape in %s" % word)
            c = "\n" if body[i] == "n" else body[i]
        if ord(c) > 127:
            fail(where, "%r is not ASCII" % c)
        out.append(ord(c))
        i += 1
    return out


def put(where, table, code, value, name):
    if table[code] is not None:
        fail(where, "code %d given twice in [%s]" % (code, name))
    table[code] = value


def read(path):
    tables = {k: [None] * CODES for k in ("flags", "plain", "shifted", "raw")}
    compose = []
    section = None
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            where = "%s:%d" % (path, lineno)
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("["):
                name = line.strip()[1:-1]
                m = COMPOSE.match(name)
                if m:
                    first, last = int(m.group(4)), int(m.group(5))
                    if not 0 <= first <= last < CODES:
                        fail(where, "compose range %d-%d" % (first, last))
                    section = {"name": m.group(1), "dead": int(m.group(2)),
                               "shifted": m.group(3) == "shifted", "first": first,
                               "last": last, "pairs": []}
                    compose.append(section)
                elif name in tables:
                    section = name
                else:
                    fail(where, "unknown section %s" % line)
                continue
            if section is None:
                fail(where, "a line before the first section")
            if isinstance(section, dict):
                words = line.split()
                if len(words) != 3:
                    fail(where, "a compose line is: key lower upper")
                section["pairs"].append((where, words))
                continue
            code_word, _, rest = line.strip().partition(" ")
            rest = rest.strip()
            if section in ("plain", "shifted"):
                chars = quoted(where, rest)
                start = code_range(where, code_word)[0]
                if start + len(chars) > CODES:
                    fail(where, "characters run past code %d" % (CODES - 1))
                for i, c in enumerate(chars):
                    put(where, tables[section], start + i, c, section)
                continue
            try:
                value = int(rest, 0)
            except ValueError:
                fail(where, "%s is no number" % rest)
            if not 0 <= value <= 0xFFFF:
                fail(where, "%s is outside 16 bits" % rest)
            for code in code_range(where, code_word):
                put(where, tables[section], code, value, section)
    for name, t in tables.items():
        if all(v is None for v in t):
            fail(path, "section [%s] is missing or empty" % name)
        tables[name] = [v or 0 for v in t]
    letters = {chr(c): code for code, c in enumerate(tables["plain"]) if chr(c).isalpha()}
    for c in compose:
        size = c["last"] - c["first"] + 1
        c["lower"], c["upper"] = [0] * size, [0] * size
        for where, (key, lower, upper) in c["pairs"]:
            if key not in letters:
                fail(where, "%s is no letter of the plain map" % key)
            code = letters[key]
            if not c["first"] <= code <= c["last"]:
                fail(where, "%s (code %d) is outside %d-%d" % (key, code, c["first"], c["last"]))
            for table, text in (("lower", lower), ("upper", upper)):
                if text == "-":
                    continue
                if len(text) != 1 or not 0xA0 <= ord(text) <= 0xFF:
                    fail(where, "%s is no Latin-1 letter" % text)
                c[table][code - c["first"]] = ord(text)
    if not compose:
        fail(path, "no compose tables")
    return tables, compose


def array(ctype, name, comment, values, per_line=16, fmt="%d"):
    out = ["// " + comment, "static const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    out.append("};")
    return out


def render(tables, compose):
    out = [
        "// generated by tools/gen/key_tables.py from key_tables.txt, do not edit",
        "#ifndef KEY_TABLES_H_",
        "#define KEY_TABLES_H_",
        "",
        "#include <cstdint>",
        "",
        "enum { kKeyScanCodes = %d, kComposeTableCount = %d };" % (CODES, len(compose)),
        "",
    ]
    out += array("uint16_t", "kKeyFlagsAtStart", "Key flags of each scan code.",
                 tables["flags"], 8, "0x%04x")
    out.append("")
    out += array("uint8_t", "kPlainKeyMap", "Characters without shift (0: none).", tables["plain"])
    out.append("")
    out += array("uint8_t", "kShiftedKeyMap", "Characters with shift (0: none).", tables["shifted"])
    out.append("")
    out += array("uint8_t", "kRawKeyMap", "Engine key codes of keys without a character (0: none).",
                 tables["raw"])
    out += [
        "",
        "// A dead key (its scan code and shift state) and the letters it makes of",
        "// the second keys first..last (0: no composition).",
        "struct ComposeTable {",
        "  const char* name;",
        "  uint8_t dead_code;",
        "  bool dead_shifted;",
        "  uint8_t first;",
        "  uint8_t last;",
        "  const uint8_t* lower;",
        "  const uint8_t* upper;",
        "};",
        "",
    ]
    for c in compose:
        out += array("uint8_t", "kCompose_%s_lower" % c["name"], c["name"] + ", lower case.",
                     c["lower"], 16, "0x%02x")
        out += array("uint8_t", "kCompose_%s_upper" % c["name"], c["name"] + ", upper case.",
                     c["upper"], 16, "0x%02x")
    out.append("static const ComposeTable kComposeTables[kComposeTableCount] = {")
    for c in compose:
        out.append("    {\"%s\", %d, %s, %d, %d, kCompose_%s_lower, kCompose_%s_upper}," % (
            c["name"], c["dead"], "true" if c["shifted"] else "false", c["first"], c["last"],
            c["name"], c["name"]))
    out += ["};", "", "#endif  // KEY_TABLES_H_"]
    out.append("// rows: %d flagged codes, %d plain and %d shifted characters, %d raw codes, "
               "%d compose tables" % (
                   sum(1 for v in tables["flags"] if v), sum(1 for v in tables["plain"] if v),
                   sum(1 for v in tables["shifted"] if v), sum(1 for v in tables["raw"] if v),
                   len(compose)))
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tables")
    ap.add_argument("-o", dest="output")
    ap.add_argument("--check", dest="check")
    args = ap.parse_args()
    write_or_check(render(*read(args.tables)), args.output, args.check)


if __name__ == "__main__":
    main()
