/*
 * Turns plain script values into numbers, booleans, text, names and integers, and compares them,
 * with ConversionRules choosing between the behaviours of different code versions. The functions
 * mostly take the value through Plain() and then switch on its type; a string on its way to a
 * number is copied out by StringText and read by StringToNumber. Objects and clips are not
 * converted: the conversions to number, text and name answer false or null, and PrimitivesEqual
 * answers -1, so the caller has to deal with them. No state is kept between calls, but results may
 * point into the caller's buffers or carry a reference.
 */
#include "player/script/value_conversion.h"

#include <cstring>

#include "player/runtime/number_text.h"
#include "player/runtime/text_utils.h"
#include "player/script/as_name.h"
#include "player/script/shared_string.h"

namespace {

// The text of a string value for reading, freed on leaving.
class StringText {
 public:
  explicit StringText(const AsValue& value) {
    // The allocator is taken from the string record because the copy must go back to the one that
    // made it. The text lives only as long as this object, so a pointer from get() must not
    // outlast it.
    SharedString* s = value.GetStringRecord();
    text_ = s ? s->ToCString() : nullptr;
    owner_ = s ? s->allocator() : nullptr;
  }
  ~StringText() {
    if (text_) owner_->Free(text_);
  }
  // A copied object would free the same text a second time.
  StringText(const StringText&) = delete;
  StringText& operator=(const StringText&) = delete;
  // "" for the empty string (and when the copy could not be had).
  const char* get() const { return text_ ? text_ : ""; }

 private:
  Allocator* owner_;
  char* text_;
};

// "0x" or "0X" after an optional sign.
bool HasHexPrefix(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// An optional sign, the digit 0, then only the digits 0 to 7.
bool IsOctalText(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (*p != '0') return false;
  // A lone 0 passes and reads as octal 0. One 8, 9 or point is enough to refuse the text, so 017
  // is octal 15 while 089 and 0.5 go on to the decimal parser.
  for (++p; *p; ++p) {
    if (*p < '0' || *p > '7') return false;
  }
  return true;
}

// Compares the bits of the two numbers, not their order, so two NaNs with the same bits count as
// equal here, which floating-point comparison would deny.
bool SameNumber(const AsValue& a, const AsValue& b) {
  FixedNumber x, y;
  FixedNumberFromValue(&x, a);
  FixedNumberFromValue(&y, b);
  return memcmp(x.h, y.h, sizeof x.h) == 0;
}

bool IsNumeric(int type) { return type == AsValue::kTypeInt || type == AsValue::kTypeNumber; }

}  // namespace

// Tries hexadecimal, then octal, then decimal, unless the rules allow decimal only. A null text is
// read as an empty one.
void StringToNumber(const char* text, const ConversionRules& rules, bool strict, FixedNumber* out) {
  if (!text) text = "";
  // Where a text does not read as a number it leaves the start value.
  if (rules.old_code && !strict) {
    // This start value is what makes a text like "abc" 0 for old code in a lenient conversion and
    // NaN otherwise.
    out->SetZero();
  } else {
    out->SetNaN();
  }
  // This must come before the prefix tests, or 017 would turn into 15 under rules that know no
  // octal.
  if (rules.decimal_only) {
    ParseNumberText(text, out, !rules.old_code);
    return;
  }
  int32_t n;
  if (HasHexPrefix(text)) {
    // The digits are read from the third character; with a sign in front
    // that is the 'x' and the text is not a number.
    if (ParseInteger(text + 2, &n, 16, true)) {
      out->AssignInt(n);
    } else {
      // Overrides the start value, so a bad hexadecimal text is NaN even where old code would get
      // 0 from other unreadable text.
      out->SetNaN();
    }
    return;
  }
  if (IsOctalText(text)) {
    if (ParseInteger(text, &n, 8, true)) {
      out->AssignInt(n);
    } else {
      out->SetNaN();
    }
    return;
  }
  ParseNumberText(text, out, !rules.old_code);
}

// False means an object or a clip, and out is then left as it was. Strict matters only for
// undefined, null and strings.
bool PrimitiveToNumber(const AsValue& value, const ConversionRules& rules,
                       bool strict, FixedNumber* out) {
  const AsValue& v = value.Plain();
  switch (v.GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      FixedNumberFromValue(out, v);
      return true;
    case AsValue::kTypeBoolean:
      out->AssignInt(v.word == AsValue::kTrue ? 1 : 0);
      return true;
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      // Zero needs a lenient conversion and either rules before swf7 or old code; old_code wins
      // when both flags are set.
      if (!strict && (!rules.swf7 || rules.old_code)) {
        out->SetZero();
      } else {
        out->SetNaN();
      }
      return true;
    case AsValue::kTypeString: {
      StringText text(v);
      StringToNumber(text.get(), rules, strict, out);
      return true;
    }
    default:
      return false;
  }
}

bool PrimitiveToBoolean(const AsValue& value, const ConversionRules& rules) {
  const AsValue& v = value.Plain();
  switch (v.GetType()) {
    case AsValue::kTypeInt:
      return v.word != 0;
    case AsValue::kTypeNumber: {
      FixedNumber n;
      FixedNumberFromValue(&n, v);
      return !n.IsZero() && !n.IsNaN();
    }
    case AsValue::kTypeBoolean:
      return v.word == AsValue::kTrue;
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      return false;
    case AsValue::kTypeString: {
      SharedString* s = v.GetStringRecord();
      // From swf7 on only the length counts, so "0" and "false" are both true. Under the earlier
      // rules the text is read as a number first, which makes "0" false, and "abc" too, whether it
      // reads as 0 or NaN.
      if (rules.swf7) return s && !s->IsEmpty();
      FixedNumber n;
      StringText text(v);
      StringToNumber(text.get(), rules, false, &n);
      return !n.IsZero() && !n.IsNaN();
    }
    default:
      return true;
  }
}

// The result is either a literal or text written to scratch, so use the returned pointer, not
// scratch, keep it no longer than scratch lives, and never free it. Null comes back for strings as
// well as for objects and clips; callers handle strings beforehand.
const char* PrimitiveText(const AsValue& value, const ConversionRules& rules,
                          char (&scratch)[kPrimitiveTextSize]) {
  static_assert(kPrimitiveTextSize >= kNumberTextSize, "a number's text fits");
  const AsValue& v = value.Plain();
  switch (v.GetType()) {
    case AsValue::kTypeInt:
      return IntToText(v.GetInt(), 10, scratch, sizeof scratch);
    case AsValue::kTypeNumber: {
      FixedNumber n;
      FixedNumberFromValue(&n, v);
      NumberToText(n, scratch);
      return scratch;
    }
    case AsValue::kTypeBoolean:
      if (rules.old_code) return v.word == AsValue::kTrue ? "1" : "0";
      return v.word == AsValue::kTrue ? "true" : "false";
    case AsValue::kTypeUndefined:
      // Only undefined depends on swf7; null is written out under all rules.
      return rules.swf7 ? "undefined" : "";
    case AsValue::kTypeNull:
      return "null";
    default:
      return nullptr;
  }
}

// Strings are taken first because PrimitiveText has no answer for them. On false nothing has been
// appended.
bool AppendPrimitiveText(StringBuffer* out, const AsValue& value, const ConversionRules& rules) {
  const AsValue& v = value.Plain();
  if (v.GetType() == AsValue::kTypeString) {
    StringText text(v);
    out->Append(text.get());
    return true;
  }
  char scratch[kPrimitiveTextSize];
  const char* text = PrimitiveText(v, rules, scratch);
  if (!text) return false;
  out->Append(text);
  return true;
}

AsName* PrimitiveToName(ScriptPlayer* player, const AsValue& value, const ConversionRules& rules) {
  const AsValue& v = value.Plain();
  switch (v.GetType()) {
    case AsValue::kTypeInt:
      return AsNameTable::InternInt(v.GetInt(), player);
    case AsValue::kTypeNumber: {
      FixedNumber n;
      FixedNumberFromValue(&n, v);
      // An integral number in the 32-bit range: its integer name, so that 3.0
      // and 3 are one name. Infinities and NaN have fraction bits set.
      bool integral = (n.h[0] | n.h[1] | n.h[2]) == 0;
      // The three upper words are placed at the top of 64 bits and shifted down by 16, which
      // carries the sign along: three words of 0xFFFF give -1. The cast below then tests the
      // range: 2147483648 changes when cast to 32 bits, so it is named by its text instead.
      int64_t whole = static_cast<int64_t>(static_cast<uint64_t>(n.h[5]) << 48 |
                                           static_cast<uint64_t>(n.h[4]) << 32 |
                                           static_cast<uint64_t>(n.h[3]) << 16) >> 16;
      if (integral && whole == static_cast<int32_t>(whole)) {
        return AsNameTable::InternInt(static_cast<int32_t>(whole), player);
      }
      char text[kNumberTextSize];
      NumberToText(n, text);
      return AsNameTable::Intern(text, player);
    }
    case AsValue::kTypeString: {
      SharedString* s = v.GetStringRecord();
      AsName* name = s ? *s->Intern(player) : nullptr;
      if (name) {
        // The string's record holds on to this name itself, so the caller is given a reference of
        // its own.
        name->AddRef();
        return name;
      }
      return AsNameTable::Intern("", player);
    }
    case AsValue::kTypeObject:
    case AsValue::kTypeClip:
      return nullptr;
    default: {
      StringBuffer text(player ? player->ScriptAllocator() : nullptr, 0);
      AppendPrimitiveText(&text, v, rules);
      return AsNameTable::Intern(text.c_str(), player);
    }
  }
}

// Keeps the low 32 bits of the integer part, so larger numbers wrap: 4294967297 has 1 in h[5], 0
// in h[4] and 1 in h[3], and gives 1. The fraction words are ignored.
int32_t NumberToInt(const FixedNumber& number) {
  if (number.IsNaN() || number.IsInfinite()) return 0;
  return static_cast<int32_t>(number.h[3] | static_cast<uint32_t>(number.h[4]) << 16);
}

// Expects a numeric value. A number goes through FixedNumber's own ToInt, so do not count on
// NumberToInt's wrapping or its 0 for NaN here.
int32_t NumericValueToInt(const AsValue& value) {
  const AsValue& v = value.Plain();
  if (v.tag() == AsValue::kTagInt) return v.GetInt();
  FixedNumber n;
  FixedNumberFromValue(&n, v);
  return static_cast<int32_t>(n.ToInt());
}

// Integers and other numbers share one name, so the two storage forms stay hidden. Null leaves the
// naming of objects and clips to the caller.
const char* PrimitiveTypeName(const AsValue& value) {
  switch (value.GetType()) {
    case AsValue::kTypeInt:
    case AsValue::kTypeNumber:
      return "number";
    case AsValue::kTypeString:
      return "string";
    case AsValue::kTypeBoolean:
      return "boolean";
    case AsValue::kTypeNull:
      return "null";
    case AsValue::kTypeUndefined:
      return "undefined";
    default:
      return nullptr;
  }
}

// Gives 1 for equal, 0 for different and -1 for undecided, so test the result against 1 rather
// than for truth.
int StrictEqual(const AsValue& a, const AsValue& b) {
  const AsValue& x = a.Plain();
  const AsValue& y = b.Plain();
  int type = x.GetType();
  if (type != y.GetType()) return 0;
  switch (type) {
    case AsValue::kTypeInt:
      return x.word == y.word;
    case AsValue::kTypeNumber:
      return SameNumber(x, y);
    case AsValue::kTypeUndefined:
    case AsValue::kTypeNull:
      return 1;
    case AsValue::kTypeBoolean:
      return x.word == y.word;
    case AsValue::kTypeString: {
      SharedString* s = x.GetStringRecord();
      return s->Compare(y.GetStringRecord()) == 0;
    }
    case AsValue::kTypeObject:
      return x.GetObject() == y.GetObject();
    case AsValue::kTypeClip:
      // Two clip values with different words are not yet known to be different clips, so the
      // caller must settle it.
      return x.word == y.word ? 1 : -1;
    default:
      return 0;
  }
}

int PrimitivesEqual(const AsValue& a, const AsValue& b,
                    const ConversionRules& rules) {
  int ta = a.GetType();
  int tb = b.GetType();
  if (ta == AsValue::kTypeObject || tb == AsValue::kTypeObject || ta == AsValue::kTypeClip ||
      tb == AsValue::kTypeClip) {
    return -1;
  }
  if (ta == tb) return StrictEqual(a, b);
  bool a_empty = ta == AsValue::kTypeUndefined || ta == AsValue::kTypeNull;
  bool b_empty = tb == AsValue::kTypeUndefined || tb == AsValue::kTypeNull;
  if (a_empty && b_empty) return 1;
  // Both sides are converted leniently, so for old code "abc" equals 0, while under other rules it
  // becomes NaN and does not.
  if ((IsNumeric(ta) && tb == AsValue::kTypeString) ||
      (ta == AsValue::kTypeString && IsNumeric(tb))) {
    FixedNumber x, y;
    PrimitiveToNumber(a, rules, false, &x);
    PrimitiveToNumber(b, rules, false, &y);
    return memcmp(x.h, y.h, sizeof x.h) == 0;
  }
  // Two booleans were settled above, so just one side changes and the second pass meets no
  // boolean. For true and "1" it compares the integer 1 with the string, and the number branch
  // finds them equal. The 8 is the integer 1 in a value word, whose low three bits hold the tag.
  if (ta == AsValue::kTypeBoolean || tb == AsValue::kTypeBoolean) {
    // The boolean becomes 0 or 1 and the comparison is made again.
    AsValue x = ta == AsValue::kTypeBoolean ? AsValue{a.GetBoolean() ? 8u : 0u} : a.Plain();
    AsValue y = tb == AsValue::kTypeBoolean ? AsValue{b.GetBoolean() ? 8u : 0u} : b.Plain();
    return PrimitivesEqual(x, y, rules);
  }
  return 0;
}

// Gives 1 or 0, or -1 when a side is NaN and there is no order; a plain truth test would take that
// -1 for less.
int NumbersLess(const AsValue& a, const AsValue& b) {
  const AsValue& x = a.Plain();
  const AsValue& y = b.Plain();
  if (x.tag() == AsValue::kTagInt && y.tag() == AsValue::kTagInt) {
    // With equal tags the signed words sort just as the integers in them do, so neither needs
    // unpacking.
    return static_cast<intptr_t>(x.word) < static_cast<intptr_t>(y.word);
  }
  FixedNumber p, q;
  FixedNumberFromValue(&p, x);
  FixedNumberFromValue(&q, y);
  if (p.IsNaN() || q.IsNaN()) return -1;
  return FixedNumber::LessThan(p, q);
}
