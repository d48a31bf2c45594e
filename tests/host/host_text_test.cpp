// Texts across the host boundary: the host's encoding against the engine's,
// the receiver the host hands texts back through, converted texts, the
// code-page operations and device-text runs, with the recording host's
// one-byte code page.
#include "player/host/host_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "player/script/shared_string.h"
#include "tests/host/host_fixture.h"

namespace {

// Sends texts between engine and host in both directions and checks the bytes or units that
// arrive, and how often the host was asked to convert. Tests that need a player call Make, which
// picks the host's encoding and the movie's version and empties the call log, so later counts
// cover the test's own conversions. Some results are cached in objects tied to one player and are
// released before the next Make; others are copies the test frees itself. The recording host's
// convert_result and deliver_texts switch on its failure cases.
constexpr uint32_t kCodePageHost = kPortCreationFlags & ~uint32_t{kCreateUTF16HostStrings};
using Units = std::vector<uint16_t>;

// Each Make destroys the previous player and replaces its block, so an allocator or text obtained
// from heap() must not be used after the next one.
class HostTextTest : public HostTest {
 protected:
  Allocator* heap() { return player()->HeapAllocator(); }
  // A player whose host speaks UTF-16 (or its code page), running a movie
  // of the version.
  void Make(bool utf16, int version) {
    // A failed ASSERT here returns from Make alone, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_NE(nullptr, Create(utf16 ? kPortCreationFlags : kCodePageHost));
    swftest::Movie movie(version);
    movie.ShowFrame();
    ASSERT_TRUE(Open(movie));
    // Cleared last, so calls made while creating the player and opening the movie do not count as
    // conversions.
    host.calls.clear();
  }
  // The length counts bytes here. A null text also reads as empty, so tests that care about the
  // difference check the pointer itself.
  static std::string Bytes(const EI_Text& text) {
    return text.text ? std::string(static_cast<const char*>(text.text), text.length) : "";
  }
  // The length counts 16-bit units, not bytes. Some callers pass one more than the text holds, to
  // check the terminator too.
  static Units Wide(const void* text, size_t length) {
    const uint16_t* units = static_cast<const uint16_t*>(text);
    return units ? Units(units, units + length) : Units();
  }
  static Units Wide(const EI_Text& text) { return Wide(text.text, text.length); }
};

TEST_F(HostTextTest, TheRecordKeepsItsFieldOrderWithNativePointers) {
  constexpr size_t kPointer = sizeof(void*);
  EXPECT_EQ(0u, offsetof(EI_Text, text));
  EXPECT_EQ(kPointer, offsetof(EI_Text, encoding));
  EXPECT_EQ(kPointer + 4, offsetof(EI_Text, length));
  // The size is rounded up to a whole number of pointers: with 8-byte pointers (8 + 8 + 7) / 8 * 8
  // = 16, with 4-byte ones (4 + 8 + 3) / 4 * 4 = 12.
  EXPECT_EQ((kPointer + 8 + kPointer - 1) / kPointer * kPointer, sizeof(EI_Text));
}

TEST_F(HostTextTest, AnEngineTextReachesTheHostInItsEncoding) {
  // "Aé" in a SWF 8 movie is UTF-8; the host code page has é as 0xE9.
  const char* text = "A\xC3\xA9";
  ASSERT_NO_FATAL_FAILURE(Make(false, 8));
  ConvertedText converted;
  converted.InitFromEngineText(player(), heap(), text);
  EI_Text out;
  ASSERT_TRUE(converted.GetHostText(&out));
  EXPECT_EQ(kTextCodePage, out.encoding);
  EXPECT_EQ("A\xE9", Bytes(out));
  // UTF-8 to UTF-16 in the engine, then the host's conversion to its code
  // page: two conversions, one of them by the host.
  EXPECT_EQ(1, host.Count("ConvertUTF16StringToCString"));
  // Made once.
  ASSERT_TRUE(converted.GetHostText(&out));
  EXPECT_EQ(1, host.Count("ConvertUTF16StringToCString"));
  // The cache goes with its player.
  converted.Release();

  ASSERT_NO_FATAL_FAILURE(Make(true, 8));
  converted.InitFromEngineText(player(), heap(), text);
  ASSERT_TRUE(converted.GetHostText(&out));
  EXPECT_EQ(kTextUTF16, out.encoding);
  EXPECT_EQ((Units{0x41, 0xE9}), Wide(out));
  // One conversion, the engine's own.
  EXPECT_TRUE(host.calls.empty());
  converted.Release();
}

TEST_F(HostTextTest, OldMoviesHandTheirBytesToACodePageHostUnchanged) {
  ASSERT_NO_FATAL_FAILURE(Make(false, 5));
  ConvertedText converted;
  // A lone 0xE9 is not valid UTF-8, so the text arrives intact only if a SWF 5 movie's bytes are
  // not decoded as UTF-8.
  converted.InitFromEngineText(player(), heap(), "A\xE9");
  EI_Text out;
  ASSERT_TRUE(converted.GetHostText(&out));
  EXPECT_EQ("A\xE9", Bytes(out));
  EXPECT_TRUE(host.calls.empty());
  converted.Release();
  // A UTF-16 host gets them through its own conversion.
  ASSERT_NO_FATAL_FAILURE(Make(true, 5));
  converted.InitFromEngineText(player(), heap(), "A\xE9");
  ASSERT_TRUE(converted.GetHostText(&out));
  EXPECT_EQ((Units{0x41, 0xE9}), Wide(out));
  EXPECT_EQ(1, host.Count("ConvertCStringToUTF16String"));
  converted.Release();
}

TEST_F(HostTextTest, AHostTextInAnotherEncodingIsNotTaken) {
  ASSERT_NO_FATAL_FAILURE(Make(false, 8));
  const uint16_t units[] = {0x41, 0};
  const EI_Text wide{units, kTextUTF16, 1};
  ConvertedText converted;
  converted.InitFromHostText(player(), heap(), &wide);
  // Filled with leftover values, so the checks below show that a failed call resets all three
  // fields instead of leaving them as they were.
  EI_Text out{units, 7, 9};
  EXPECT_FALSE(converted.GetHostText(&out));
  EXPECT_EQ(nullptr, out.text);
  EXPECT_EQ(0, out.encoding);
  EXPECT_EQ(0u, out.length);
  EXPECT_EQ(nullptr, converted.GetEngineText());

  // In the host's encoding it is taken, and reaches the engine as UTF-8.
  const EI_Text bytes{"\xE9t\xE9", kTextCodePage, 3};
  converted.InitFromHostText(player(), heap(), &bytes);
  ASSERT_NE(nullptr, converted.GetEngineText());
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", converted.GetEngineText());
  // The copy belongs to the caller and is freed through the same allocator; the pointer from
  // GetEngineText is not the caller's to free.
  char* copy = converted.GetEngineTextCopy();
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", copy);
  heap()->Free(copy);
  // A SWF 5 field takes the bytes themselves (a copy the caller owns).
  converted.InitFromHostTextWithVersion(player(), heap(), &bytes, 5);
  // With nothing to convert, GetEngineText returns the host's own pointer, so the host's text must
  // stay alive as long as that pointer is read.
  EXPECT_EQ(bytes.text, static_cast<const void*>(converted.GetEngineText()));
  copy = converted.GetEngineTextCopy();
  EXPECT_NE(bytes.text, static_cast<const void*>(copy));
  EXPECT_STREQ("\xE9t\xE9", copy);
  heap()->Free(copy);
}

TEST_F(HostTextTest, SettersTakeOnlyTheExpectedEncoding) {
  ASSERT_NO_FATAL_FAILURE(Make(true, 8));
  const uint16_t wide[] = {0x48, 0x69, 0};
  HostTextResult result;
  result.Init(player(), heap());
  // Init takes the expected encoding from the player's host, which speaks UTF-16 here.
  EXPECT_EQ(kTextUTF16, result.expected_encoding());
  HostTextSetter* setter = result.GetSetter();
  ASSERT_NE(nullptr, setter);
  EXPECT_EQ(setter, result.GetSetter());
  // An 8-bit text is refused with 0 and stores nothing, so the wide text can still be set
  // afterwards.
  EXPECT_EQ(0, setter->set_text(setter, "Hi"));
  EXPECT_FALSE(result.HasText());
  EXPECT_EQ(0, setter->set_wide_text(setter, nullptr));
  EXPECT_EQ(1, setter->set_wide_text(setter, wide));
  EXPECT_EQ((Units{0x48, 0x69}), Wide(result.GetText(), 2));
  // A second UTF-16 text that no longer fits leaves the first, still 1.
  EXPECT_EQ(1, setter->set_wide_text(setter, wide));
  // Three units are read to include the terminator; had the second text been appended to the
  // first, the third unit would be 0x48.
  EXPECT_EQ((Units{0x48, 0x69, 0}), Wide(result.GetText(), 3));
  EXPECT_STREQ("Hi", result.GetEngineText());
  // Taking hands the text to the caller, who frees it, and leaves the result empty.
  char* taken = result.TakeEngineText();
  EXPECT_STREQ("Hi", taken);
  heap()->Free(taken);
  EXPECT_FALSE(result.HasText());

  // The 8-bit setter: a second text onto a full buffer empties it.
  result.InitWithEncoding(player(), heap(), kTextCodePage);
  setter = result.GetSetter();
  // The player's host still speaks UTF-16, but the encoding given to InitWithEncoding decides: now
  // the wide text is the one refused.
  EXPECT_EQ(0, setter->set_wide_text(setter, wide));
  EXPECT_EQ(1, setter->set_text(setter, "Hi"));
  EXPECT_STREQ("Hi", static_cast<const char*>(result.GetText()));
  // Unlike the wide setter above, this one reports 0 and also drops the first text.
  EXPECT_EQ(0, setter->set_text(setter, "Ho"));
  EXPECT_FALSE(result.HasText());
  // Expecting anything else takes nothing.
  result.InitWithEncoding(player(), heap(), kTextUTF8);
  EXPECT_EQ(kTextNone, result.expected_encoding());
  setter = result.GetSetter();
  EXPECT_EQ(0, setter->set_text(setter, "Hi"));
  EXPECT_EQ(0, setter->set_wide_text(setter, wide));
}

TEST_F(HostTextTest, TheWideBuilderKeepsTheReservedUnits) {
  ASSERT_NO_FATAL_FAILURE(Make(true, 8));
  HostTextResult result;
  result.Init(player(), heap());
  HostWideTextBuilder* builder = result.GetWideBuilder();
  ASSERT_NE(nullptr, builder);
  // Reserving nothing succeeds and does not get in the way of the real reservation that follows.
  EXPECT_EQ(1, builder->reserve(builder, 0));
  EXPECT_EQ(1, builder->reserve(builder, 3));
  // Four units go into room for three. The fourth append also returns 1 though its unit is
  // dropped, so the result does not tell a caller that the text was cut.
  for (uint16_t unit : {0x61, 0x62, 0x63, 0x64}) EXPECT_EQ(1, builder->append(builder, unit));
  EXPECT_EQ((Units{0x61, 0x62, 0x63, 0}), Wide(result.GetText(), 4));
  uint16_t* taken = result.TakeAs2();
  EXPECT_EQ((Units{0x61, 0x62, 0x63}), Wide(taken, 3));
  heap()->Free(taken);
}

TEST_F(HostTextTest, CodePageConversions) {
  ASSERT_NO_FATAL_FAILURE(Make(false, 8));
  Allocator* a = heap();
  // The empty text: a new empty text, the host not asked.
  char* text = ConvertUTF8ToCodePage(a, player(), "");
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("", text);
  // Even an empty result is an allocation of its own that the caller must free.
  a->Free(text);
  text = ConvertCodePageToUTF8(a, player(), "");
  ASSERT_NE(nullptr, text);
  a->Free(text);
  EXPECT_TRUE(host.calls.empty());

  // In the "refused" row delivery stays on but the host returns 0, and the result is still empty:
  // a delivered text counts only with a successful return. Either failure gives a new empty text,
  // not null.
  struct Case {
    const char* name;
    int32_t host_result;
    bool delivers;
    const char* to_code_page;
    const char* to_utf8;
  } cases[] = {
      {"converted", 1, true, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"refused", 0, true, "", ""},
      {"nothing delivered", 1, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.convert_result = c.host_result;
    host.deliver_texts = c.delivers;
    text = ConvertUTF8ToCodePage(a, player(), "\xC3\xA9t\xC3\xA9");
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.to_code_page, text);
    a->Free(text);
    text = ConvertCodePageToUTF8(a, player(), "\xE9t\xE9");
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(c.to_utf8, text);
    a->Free(text);
  }
}

TEST_F(HostTextTest, ScriptStringsFromHostTexts) {
  ASSERT_NO_FATAL_FAILURE(Make(false, 8));
  Allocator* a = player()->ScriptAllocator();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t count;
    bool swap;
    Units expected;
  } cases[] = {
      {"big-endian, swapped", {0x00, 0x41, 0x00, 0x42, 0, 0}, 2, true, {0x41, 0x42}},
      {"little-endian", {0x41, 0x00, 0x42, 0x00, 0, 0}, 2, false, {0x41, 0x42}},
      {"the count bounds an unterminated text", {0x00, 0x41, 0x00, 0x42}, 1, true, {0x41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> units(c.bytes.size() / 2);
    // Copying keeps the byte order as written: on a little-endian machine 00 41 loads as 0x4100,
    // and the swap makes it 0x0041.
    std::memcpy(units.data(), c.bytes.data(), c.bytes.size());
    SharedString* string = StringFromUTF16(a, player(), units.data(), c.count, c.swap);
    ASSERT_NE(nullptr, string);
    EXPECT_EQ(c.expected, Wide(string->WideText(), string->Length()));
    string->Release();
  }
  const uint16_t one[] = {0x41, 0};
  // A zero count or a null text gives no string at all, while a failed host conversion further
  // down gives an empty one.
  EXPECT_EQ(nullptr, StringFromUTF16(a, player(), one, 0, false));
  EXPECT_EQ(nullptr, StringFromUTF16(a, player(), nullptr, 1, false));

  SharedString* string = StringFromHostText(a, player(), "\xE9");
  ASSERT_NE(nullptr, string);
  EXPECT_EQ(Units{0xE9}, Wide(string->WideText(), string->Length()));
  string->Release();
  // This stays 0 for the rest of the test, so the byte strings below must come out right without a
  // successful host conversion.
  host.convert_result = 0;
  string = StringFromHostText(a, player(), "\xE9");
  ASSERT_NE(nullptr, string);
  EXPECT_TRUE(string->IsEmpty());
  string->Release();
  // Bytes of a SWF 8 movie read as UTF-8; of an older one kept as bytes.
  string = StringFromHostBytes(a, player(), "\xC3\xA9");
  ASSERT_NE(nullptr, string);
  EXPECT_EQ(Units{0xE9}, Wide(string->WideText(), string->Length()));
  string->Release();
  ASSERT_NO_FATAL_FAILURE(Make(false, 5));
  // Fetched again because Make has replaced the player the old allocator belonged to.
  a = player()->ScriptAllocator();
  string = StringFromHostBytes(a, player(), "\xC3\xA9");
  ASSERT_NE(nullptr, string);
  // The same two bytes that became the single unit 0xE9 in the SWF 8 movie now count as two
  // characters.
  EXPECT_TRUE(string->IsLegacy());
  EXPECT_EQ(2u, string->Length());
  string->Release();
}

TEST_F(HostTextTest, ByteValues) {
  const uint8_t data[] = {7, 0, 255};
  struct Case {
    const uint8_t* data;
    int64_t position;
    int64_t expected;  // -1: NaN
  } cases[] = {
      {data, 0, 7}, {data, 2, 255}, {data, 3, -1}, {data, -1, -1}, {nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // The length is 3, so position 2 is the last valid one and gives 255 unsigned. Position 3, a
    // negative position and null data give NaN, which cannot be mistaken for a byte of value 0.
    FixedNumber value = GetByteValueAt(c.data, 3, c.position);
    if (c.expected < 0) {
      EXPECT_TRUE(value.IsNaN());
    } else {
      EXPECT_FALSE(value.IsNaN());
      EXPECT_EQ(c.expected, value.ToInt());
    }
  }
}

TEST_F(HostTextTest, DeviceTextRuns) {
  // Glyph records four bytes apart, the code first.
  auto glyphs = [](const Units& codes) {
    // The filler makes the bytes after each code nonzero, so reading more than the two code bytes
    // of a record would change the text.
    std::vector<uint8_t> records(codes.size() * DeviceTextRun::kGlyphRecordBytes, 0xCC);
    for (size_t i = 0; i < codes.size(); ++i) {
      std::memcpy(&records[i * DeviceTextRun::kGlyphRecordBytes], &codes[i], 2);
    }
    return records;
  };
  // For a SWF 5 run, 160 becomes a space and 20013, which is 78 * 256 + 45, splits into the two
  // bytes 78 and 45, "N-". A SWF 6 run keeps the codes whole, and the code page shows "?" for
  // 20013.
  const std::vector<uint8_t> records = glyphs({0x41, 160, 20013});
  struct Case {
    const char* name;
    bool utf16;
    int version;
    std::string bytes;
    Units units;
    // Zero where the run's own form already suits the host: bytes for a code-page host, units for
    // a UTF-16 one. The two crossed pairs need one conversion each.
    int host_calls;
  } cases[] = {
      {"SWF 5, code-page host", false, 5, std::string("A N-"), {}, 0},
      {"SWF 5, UTF-16 host", true, 5, "", {0x41, 0x20, 78, 45}, 1},
      {"SWF 6, UTF-16 host", true, 6, "", {0x41, 160, 20013}, 0},
      {"SWF 6, code-page host", false, 6, "A\xA0?", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The movie is version 8 in every row; the version passed to the run's Init is what selects
    // the old or new treatment.
    ASSERT_NO_FATAL_FAILURE(Make(c.utf16, 8));
    DeviceTextRun run;
    run.Init(player(), records.data(), 3, c.version);
    EI_Text out;
    run.GetHostText(&out);
    run.GetHostText(&out);
    if (c.utf16) {
      EXPECT_EQ(kTextUTF16, out.encoding);
      EXPECT_EQ(c.units, Wide(out));
    } else {
      EXPECT_EQ(kTextCodePage, out.encoding);
      EXPECT_EQ(c.bytes, Bytes(out));
    }
    // Built once.
    EXPECT_EQ(c.host_calls, static_cast<int>(host.calls.size()));
    run.Release();
  }
  // A host that cannot convert leaves the run without text, and is asked
  // once.
  ASSERT_NO_FATAL_FAILURE(Make(true, 8));
  host.convert_result = 0;
  DeviceTextRun run;
  // Version 5 on a UTF-16 host is a pair that needs the host's conversion, so the failure is
  // really reached.
  run.Init(player(), records.data(), 3, 5);
  EI_Text out;
  run.GetHostText(&out);
  run.GetHostText(&out);
  EXPECT_EQ(nullptr, out.text);
  EXPECT_EQ(kTextNone, out.encoding);
  EXPECT_EQ(1u, host.calls.size());
}

TEST_F(HostTextTest, HostTextRecordsAndFSCommandTexts) {
  ASSERT_NO_FATAL_FAILURE(Make(false, 8));
  EI_Text* text = MakeHostText(player(), "\xC3\xA9");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("\xE9", Bytes(*text));
  // The record was allocated for the caller and goes back through FreeHostText with the same
  // player.
  FreeHostText(player(), text);
  EXPECT_EQ(nullptr, MakeHostText(player(), nullptr));
  const uint16_t units[] = {0x41, 0x42, 0};
  EI_Text* copy = CopyEIText(heap(), EI_Text{units, kTextUTF16, 2});
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(static_cast<const void*>(units), copy->text);
  // The length is 2, but the copy carries the terminator as well, so three units can be read.
  EXPECT_EQ((Units{0x41, 0x42, 0}), Wide(copy->text, 3));
  FreeEIText(heap(), copy);
  // UTF-8 is not an encoding that CopyEIText accepts, so it returns null even though the text
  // itself is valid.
  EXPECT_EQ(nullptr, CopyEIText(heap(), EI_Text{"x", kTextUTF8, 1}));

  // fscommand of a SWF 8 movie reaches a code-page host in its code page.
  player()->HandleFSCommand("say", "\xC3\xA9t\xC3\xA9", nullptr, nullptr);
  ASSERT_EQ(1u, host.fscommands.size());
  EXPECT_EQ("say", host.fscommands[0].command);
  // Each two-byte C3 A9 arrives as the single byte E9, while the plain letters of the command and
  // the argument stay the same.
  EXPECT_EQ("\xE9t\xE9", host.fscommands[0].arguments);
}

}  // namespace
