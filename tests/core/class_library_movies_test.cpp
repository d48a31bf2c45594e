// The built-in class-library movies, read with the engine's own header check
// and tag reader: their header, their tags, and an action block that decodes
// record by record (pushes through the interpreter's push reader), with
// every branch on an action of its own block and every function body inside
// the block that holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "class_library_movies_data.h"
#include "player/core/movies/movie_header.h"
#include "player/script/action_codes.h"
#include "player/script/action_records.h"
#include "player/script/swf_reader.h"

namespace {

constexpr int kTagEnd = 0;
constexpr int kTagShowFrame = 1;
constexpr int kTagBackground = 9;
constexpr int kTagDoAction = 12;
constexpr int kTagFileAttributes = 69;

// What one movie must look like. The version is both the expected header byte and the version
// handed to the readers, and the tags are the expected codes in file order, End included.
struct LibraryMovie {
  const char* name;
  std::vector<uint8_t> bytes;
  int version;
  std::vector<int> tags;
};

// The order matters: other tests take index 0 as the version 7 movie and index 1 as the version 8
// one.
std::vector<LibraryMovie> Movies() {
  return {
      {"ClassLibraryMovie7",
       std::vector<uint8_t>(kClassLibraryMovie7Bytes,
                            kClassLibraryMovie7Bytes + sizeof kClassLibraryMovie7Bytes),
       7,
       {kTagBackground, kTagDoAction, kTagShowFrame, kTagEnd}},
      {"ClassLibraryMovie8",
       std::vector<uint8_t>(kClassLibraryMovie8Bytes,
                            kClassLibraryMovie8Bytes + sizeof kClassLibraryMovie8Bytes),
       8,
       {kTagFileAttributes, kTagBackground, kTagDoAction, kTagShowFrame, kTagEnd}},
  };
}

// The body is an offset from the start of the file, past the tag's own header, so it indexes the
// movie's bytes directly.
struct Tag {
  int code;
  int32_t body;
  int32_t length;
};

// The tags from the first one on, through the engine's reader.
std::vector<Tag> ReadTags(const std::vector<uint8_t>& movie, int version) {
  SwfReader r;
  const int32_t size = static_cast<int32_t>(movie.size());
  // Reading starts just after the fixed header. The rectangle, the frame rate and the frame count
  // have to be consumed in that order before the reader stands on the first tag.
  r.Attach(nullptr, movie.data(), kSwfHeaderBytes, version, size, 0);
  IntRect frame;
  r.ReadRect(&frame);
  r.ReadU16();
  r.ReadU16();
  std::vector<Tag> tags;
  for (;;) {
    // A negative result leaves no position to go on from, so the walk records a failure and
    // returns the tags read so far.
    const int code = r.NextTag(size);
    if (code < 0) {
      ADD_FAILURE() << "tag reader result " << code << " at " << r.Position();
      break;
    }
    tags.push_back({code, r.Position(), r.tag_end() - r.Position()});
    if (code == kTagEnd) {
      EXPECT_EQ(size, r.tag_end()) << "the End tag is not the last bytes";
      break;
    }
    r.SkipToTagEnd();
  }
  return tags;
}

// Gives the body of the first DoAction tag, or an empty vector when there is none, which callers
// can assert on.
std::vector<uint8_t> ActionBlock(const LibraryMovie& m) {
  for (const Tag& t : ReadTags(m.bytes, m.version)) {
    if (t.code == kTagDoAction) {
      return std::vector<uint8_t>(m.bytes.begin() + t.body, m.bytes.begin() + t.body + t.length);
    }
  }
  return {};
}

// Little-endian, as SWF stores its numbers. Both p and p + 1 must lie inside b.
uint16_t U16At(const std::vector<uint8_t>& b, size_t p) {
  return static_cast<uint16_t>(b[p] | b[p + 1] << 8);
}

// Walks an action block the way the interpreter steps through it and lists
// what would make the engine stop with corrupt data or misbehave.
class BlockChecker {
 public:
  BlockChecker(std::vector<uint8_t> block, int version)
      : b_(std::move(block)), version_(version) {}

  // Meant to run once per checker: the pool count and the lists carry over, so a second run would
  // report the block's own constant pool as a second one. The top level is checked against four
  // registers, 0 to 3.
  void Check() {
    Walk(0, static_cast<int32_t>(b_.size()), 4, true);
    if (b_.empty() || b_.back() != kActionEnd) problems.push_back("no End action at the end");
  }

  std::vector<std::string> problems;
  std::vector<std::string> strings;  // the pool and every pushed string
  int functions = 0;
  // Stays -1 until a pool record is met, so that even constant 0 is reported when it is pushed
  // before the pool.
  int pool_count = -1;

 private:
  void Problem(int32_t at, const std::string& what) {
    problems.push_back(std::to_string(at) + ": " + what);
  }

  // The NUL-terminated text at p, which must end before end.
  bool Text(int32_t* p, int32_t end, std::string* out) {
    const void* nul = memchr(b_.data() + *p, 0, static_cast<size_t>(end - *p));
    // On failure neither p nor out has changed. On success p moves past the NUL: for "ab" at
    // offset 10, n is 2 and p becomes 13.
    if (*p >= end || !nul) return false;
    const int32_t n = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - b_.data()) - *p;
    out->assign(reinterpret_cast<const char*>(b_.data() + *p), static_cast<size_t>(n));
    *p += n + 1;
    return true;
  }

  // Steps through the records from start to end and calls itself for each function body. Every
  // level keeps its own starts and branches, so a branch from a function into the code around it,
  // or the other way, is reported. A problem that leaves the record's length usable is noted and
  // the walk goes on; one that does not ends this level.
  void Walk(int32_t start, int32_t end, int registers, bool top) {
    std::set<int32_t> starts;
    std::vector<std::pair<int32_t, int32_t>> branches;
    int32_t p = start;
    while (p < end) {
      starts.insert(p);
      const uint8_t code = b_[p];
      if (code == kActionEnd) {
        // End is accepted only as the last byte of the whole block. A function body is bounded by
        // its size field instead, so an End there is reported.
        if (!top || p + 1 != end) Problem(p, "End inside the block");
        ++p;
        continue;
      }
      if (!ActionIsHandled(code)) Problem(p, "action the interpreter does not carry out");
      if (ActionMinVersion(code) > version_) Problem(p, "action newer than the movie");
      if (!ActionHasPayload(code)) {
        ++p;
        continue;
      }
      // Without both length bytes the next record cannot be found. Returning also skips this
      // level's branch check, which would otherwise run on an incomplete set of starts.
      if (p + 3 > end) {
        Problem(p, "record header past its block");
        return;
      }
      const int32_t length = U16At(b_, p + 1);
      const int32_t payload = p + 3;
      const int32_t next = payload + length;
      if (next > end) {
        Problem(p, "record past its block");
        return;
      }
      switch (code) {
        case kActionPush:
          CheckPush(payload, next, registers);
          break;
        case kActionJump:
        case kActionIf:
          if (length != 2) Problem(p, "branch payload");
          // The offset is signed and counts from the end of the branch record. A jump at 10 ends
          // at 15, so an offset of -5 leads back to the jump itself. Targets are only collected
          // here, because a forward one has not been walked yet.
          branches.push_back({p, next + static_cast<int16_t>(U16At(b_, payload))});
          break;
        case kActionStoreRegister:
          if (length != 1 || b_[payload] >= registers) Problem(p, "register out of range");
          break;
        case kActionGetURL2:
          if (length != 1) Problem(p, "GetURL2 payload");
          break;
        case kActionConstantPool:
          CheckPool(p, payload, next, top);
          break;
        case kActionDefineFunction2: {
          // The record's length covers only the function's header. The body follows it, so the
          // body has to be measured from next against the end of the enclosing block.
          const int32_t body_size = CheckFunctionHeader(p, payload, next);
          if (body_size < 0 || next + body_size > end) {
            Problem(p, "function body past its block");
            return;
          }
          // The register count is passed by value, so a nested function's header can overwrite
          // function_registers_ without changing the limit for the rest of this body.
          Walk(next, next + body_size, function_registers_, false);
          p = next + body_size;
          continue;
        }
        default:
          break;
      }
      p = next;
    }
    for (const auto& br : branches) {
      // The end of the block counts as a valid target, since a branch may leave a function by
      // going just past its last action.
      if (!starts.count(br.second) && br.second != end) {
        Problem(br.first,
                "branch to " + std::to_string(br.second) + ", not an action of its block");
      }
    }
  }

  // Reads the record's values one after another. The registers are those of the function that
  // holds the push, while constants are checked against the one pool of the whole block.
  void CheckPush(int32_t p, int32_t end, int registers) {
    while (p < end) {
      PushEntry e;
      // The reader moves p, so the start of the value is kept for the problem report.
      const int32_t at = p;
      if (!ReadPushEntry(b_.data(), &p, end, &e)) {
        Problem(at, "push value past its record");
        return;
      }
      switch (e.type) {
        case kPushString:
          strings.push_back(e.text);
          break;
        case kPushConstant8:
        case kPushConstant16:
          if (e.integer >= pool_count) Problem(at, "constant outside the pool");
          break;
        case kPushRegister:
          if (e.integer >= registers) Problem(at, "register out of range");
          break;
        case kPushNull:
        case kPushUndefined:
        case kPushBoolean:
        case kPushDouble:
        case kPushInteger:
          break;
        default:
          Problem(at, "push type " + std::to_string(e.type));
      }
    }
  }

  void CheckPool(int32_t at, int32_t p, int32_t end, bool top) {
    // Functions share the pool declared at the top level. A second pool, or one inside a function,
    // would change what the constant indices mean, and the checks here hold only one count.
    if (!top || pool_count >= 0) Problem(at, "a constant pool that is not the block's one");
    pool_count = U16At(b_, p);
    p += 2;
    for (int i = 0; i < pool_count; ++i) {
      std::string s;
      if (!Text(&p, end, &s)) {
        Problem(at, "pool strings past the record");
        return;
      }
      strings.push_back(s);
    }
    // The strings must fill the record exactly, so a count that is too small is caught here and
    // one that is too large by the failed read above.
    if (p != end) Problem(at, "bytes after the pool strings");
  }

  // The body size, or -1 when the header does not read; the function's
  // register count is left in function_registers_.
  int32_t CheckFunctionHeader(int32_t at, int32_t p, int32_t end) {
    std::string name;
    // Five fixed bytes follow the name: two for the parameter count, one for the register count
    // and two for the flags.
    if (!Text(&p, end, &name) || p + 5 > end) return -1;
    const int params = U16At(b_, p);
    function_registers_ = b_[p + 2];
    const uint16_t flags = U16At(b_, p + 3);
    p += 5;
    int preloads = 0;
    for (uint16_t bit : {kPreloadThisBit, kPreloadArgumentsBit, kPreloadSuperBit, kPreloadRootBit,
                         kPreloadParentBit, kPreloadGlobalBit}) {
      if (flags & bit) ++preloads;
    }
    // Preloaded values take registers from 1 upwards, so three of them fill 1 to 3 and need a
    // count of at least 4.
    if (preloads && preloads >= function_registers_) Problem(at, "preloads beyond the registers");
    for (int i = 0; i < params; ++i) {
      if (p >= end) return -1;
      const int reg = b_[p++];
      std::string param;
      if (!Text(&p, end, &param)) return -1;
      // Register 0 means the parameter is kept as a named variable, so it never clashes. With two
      // preloads, registers 1 and 2 are taken and a parameter may use 3, provided the function has
      // at least four.
      if (reg >= function_registers_ || (reg != 0 && reg <= preloads)) {
        Problem(at, "parameter " + param + " in register " + std::to_string(reg));
      }
    }
    // Exactly the two bytes of the body size must be left after the parameters.
    if (p + 2 != end) return -1;
    ++functions;
    return U16At(b_, p);
  }

  // Only the preload flags are listed. The suppress flags that lie between them take no register.
  static constexpr uint16_t kPreloadThisBit = 0x01;
  static constexpr uint16_t kPreloadArgumentsBit = 0x04;
  static constexpr uint16_t kPreloadSuperBit = 0x10;
  static constexpr uint16_t kPreloadRootBit = 0x40;
  static constexpr uint16_t kPreloadParentBit = 0x80;
  static constexpr uint16_t kPreloadGlobalBit = 0x100;

  const std::vector<uint8_t> b_;
  const int version_;
  // A second result of CheckFunctionHeader, good only until the next function header is read.
  int function_registers_ = 0;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(ClassLibraryMovies, HeaderIsAPlainMovieOfOneFrame) {
  for (const LibraryMovie& m : Movies()) {
    SCOPED_TRACE(m.name);
    const uint8_t* d = m.bytes.data();
    const size_t n = m.bytes.size();
    EXPECT_EQ(0, memcmp(d, "FWS", 3));
    EXPECT_EQ(m.version, GetSwfVersionByte(d, n));
    EXPECT_EQ(n, GetSwfFileLength(d));
    EXPECT_TRUE(CheckMovieHeader(d, n));
    EXPECT_EQ(1, ValidateSwf(d, n, nullptr, 0));
    EXPECT_EQ(2, GetScriptVersion(d, n));
    SwfReader r;
    r.Attach(nullptr, d, kSwfHeaderBytes, m.version, static_cast<int32_t>(n), 0);
    IntRect frame;
    r.ReadRect(&frame);
    EXPECT_EQ(0, frame.xmin);
    // The rectangle is in twips, 20 to the pixel: 11000 by 8000 is 550 by 400 pixels.
    EXPECT_EQ(11000, frame.xmax);
    EXPECT_EQ(0, frame.ymin);
    EXPECT_EQ(8000, frame.ymax);
    EXPECT_EQ(12 << 8, r.ReadU16());  // 12 frames per second in 8.8
    EXPECT_EQ(1, r.ReadU16());
  }
}

TEST(ClassLibraryMovies, TagsAreBackgroundActionsShowFrameEnd) {
  for (const LibraryMovie& m : Movies()) {
    SCOPED_TRACE(m.name);
    std::vector<int> codes;
    for (const Tag& t : ReadTags(m.bytes, m.version)) {
      codes.push_back(t.code);
      const uint8_t* body = m.bytes.data() + t.body;
      if (t.code == kTagFileAttributes) {
        // Comparing whole vectors checks the body's length along with its values: four bytes with
        // no attribute set.
        EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(body, body + t.length));
      } else if (t.code == kTagBackground) {
        EXPECT_EQ(std::vector<uint8_t>(3, 0xFF), std::vector<uint8_t>(body, body + t.length));
      } else if (t.code == kTagShowFrame || t.code == kTagEnd) {
        EXPECT_EQ(0, t.length);
      }
    }
    EXPECT_EQ(m.tags, codes);
  }
}

TEST(ClassLibraryMovies, ActionBlockDecodesCleanly) {
  for (const LibraryMovie& m : Movies()) {
    SCOPED_TRACE(m.name);
    const std::vector<uint8_t> block = ActionBlock(m);
    ASSERT_FALSE(block.empty());
    BlockChecker c(block, m.version);
    c.Check();
    EXPECT_TRUE(c.problems.empty()) << Joined(c.problems);
    // A checker that met no pool or no function would have had little to complain about, so the
    // empty problem list counts only together with these two.
    EXPECT_GT(c.pool_count, 0);
    EXPECT_GT(c.functions, 0);
    // Name lists are split at every ",": an empty item would bind a native
    // to the empty name.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const std::string& s : c.strings) {
      // A string is taken for a name list when it has a comma and a letter and otherwise only
      // letters, digits, underscores and commas. "a,b" qualifies; "a, b" does not because of the
      // space, nor does a lone ",".
      const bool name_list = s.find(',') != std::string::npos &&
                             s.find_first_of(kLetters) != std::string::npos &&
                             s.find_first_not_of(std::string(kLetters) + "0123456789_,") ==
                                 std::string::npos;
      if (!name_list) continue;
      EXPECT_EQ(std::string::npos, s.find(",,")) << s;
      EXPECT_NE(',', s.front()) << s;
      EXPECT_NE(',', s.back()) << s;
    }
  }
}

// The first movie names every class it builds lazily; the second builds on
// the package root the first made.
TEST(ClassLibraryMovies, StringsNameTheLazyClassesAndThePackageRoot) {
  const std::vector<LibraryMovie> movies = Movies();
  BlockChecker first(ActionBlock(movies[0]), movies[0].version);
  // Run here for the strings it collects; its problems are the concern of the decoding test.
  first.Check();
  const std::set<std::string> strings7(first.strings.begin(), first.strings.end());
  for (const char* name :
       {"escape", "unescape", "parseInt", "parseFloat", "trace", "isNaN", "isFinite",
        "setInterval", "clearInterval", "setTimeout", "clearTimeout", "Math", "Sound", "Date",
        "XMLNode", "XML", "XMLSocket", "MovieClipLoader", "SharedObject", "System", "Video",
        "Color", "Key", "ExtendedKey", "ExtendedEvents", "Button", "TextField", "Selection",
        "LoadVars", "TextFormat", "Stage", "Mouse", "Error", "EvalError", "ReferenceError",
        "SyntaxError", "TypeError", "URIError", "DataRequest", "__nameTable", "__resolve",
        "vorla"}) {
    // Whole strings are compared, so a name that occurs only inside a comma-separated list does
    // not count.
    EXPECT_TRUE(strings7.count(name)) << name;
  }
  BlockChecker second(ActionBlock(movies[1]), movies[1].version);
  second.Check();
  const std::set<std::string> strings8(second.strings.begin(), second.strings.end());
  for (const char* name :
       {"vorla", "display", "geom", "BitmapData", "Matrix", "Rectangle", "Point"}) {
    EXPECT_TRUE(strings8.count(name)) << name;
  }
}

// The checker itself: a branch moved off an action boundary, a function
// body that claims more bytes than its block, a push value cut short and
// actions newer than the movie are each reported.
TEST(ClassLibraryMovies, CheckerReportsBrokenBlocks) {
  const std::vector<uint8_t> block = ActionBlock(Movies()[1]);
  ASSERT_FALSE(block.empty());
  // Offset 0 stands for not found, so a record at the very start of the block is never the one
  // chosen.
  size_t jump = 0, function = 0, push = 0;
  // Unlike the checker, this walk is flat: stepping over a function's header record lands on the
  // first action of its body, so the chosen jump and push may lie inside a function.
  for (size_t p = 0; p + 3 < block.size() && !(jump && function && push);) {
    const uint8_t code = block[p];
    // Action codes below 0x80 are a single byte; the others carry a two-byte length.
    if (code < 0x80) {
      ++p;
      continue;
    }
    // A jump whose target is a record with a payload: one byte further is
    // inside that record.
    const int32_t target =
        static_cast<int32_t>(p) + 5 + static_cast<int16_t>(U16At(block, p + 3));
    const bool into_record = target >= 0 && target < static_cast<int32_t>(block.size()) &&
                             block[target] >= 0x80;
    if (code == kActionJump && !jump && into_record) {
      jump = p;
    }
    if (code == kActionDefineFunction2 && !function) function = p;
    if (code == kActionPush && !push && p > 0) push = p;
    p += 3 + U16At(block, p + 1);
  }
  ASSERT_TRUE(jump && function && push);
  struct Case {
    const char* name;
    size_t at;
    int delta;
  };
  // The body size is the last two bytes of the header record. For a function at 100 with a length
  // of 20, the record ends at 123 and the field is at 121.
  const size_t function_size_field = function + 3 + U16At(block, function + 1) - 2;
  // Each case changes one byte. The first alters the low byte of the jump's offset, the second
  // adds 0x40 to the high byte of the body size, which stands for 16384 more bytes, and the third
  // takes one from the low byte of the push record's length.
  for (const Case& c : {Case{"branch off a boundary", jump + 3, 1},
                        Case{"function body too long", function_size_field + 1, 0x40},
                        Case{"push record too short", push + 1, -1}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> broken = block;
    broken[c.at] = static_cast<uint8_t>(broken[c.at] + c.delta);
    BlockChecker checker(broken, 8);
    checker.Check();
    EXPECT_FALSE(checker.problems.empty());
    // The untouched block passes under the same version, so the problems above come from the one
    // changed byte.
    BlockChecker good(block, 8);
    good.Check();
    EXPECT_TRUE(good.problems.empty()) << Joined(good.problems);
  }
  // DefineFunction2 came with SWF 7: a SWF 6 movie could not hold these.
  BlockChecker older(block, 6);
  older.Check();
  EXPECT_FALSE(older.problems.empty());
}

}  // namespace
