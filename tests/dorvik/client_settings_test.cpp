/*
 * Checks how ClientSettings holds, parses, copies, validates and prints a player's settings,
 * together with the state it shares across objects: global preloads, device font names and the
 * custom font movie. Many tests make a settings object, change it, then compare both its fields
 * and the exact text it logged. Log() returns the text captured so far and empties it, so a bare
 * Log() call discards earlier messages before the step under test. The shared state outlives a
 * single object, so the fixture resets it after each test.
 */
#include "dorvik/instance/client_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dorvik/process/dorvik_mem.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

// Adds the settings cleanup to the log capture and turns the C-style arrays and linked lists into
// vectors, so that a whole list, order included, is compared in one expectation.
class Settings : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    // Sets the ten lowest mask bits. Many expectations match logged text exactly, so they depend
    // on which messages are let through.
    DorvikDebug::SetDisplayMask(0x3FF);
  }
  // Global preloads and font names are static and would leak into the next test. They are cleared
  // while the capture is still running, before the base class ends it.
  void TearDown() override {
    ClientSettings::GlobalCleanup();
    LogCapture::TearDown();
  }
  // Pairs the two parallel arrays by index, with argument_count as the bound for both.
  static std::vector<std::pair<std::string, std::string>> Arguments(const ClientSettings& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < s.argument_count; ++i) out.emplace_back(s.argumentNames[i], s.argumentValues[i]);
    return out;
  }
  // Follows the next pointers from the head; a null head gives an empty vector, so an empty list
  // needs no special case.
  static std::vector<std::string> Names(const PreloadEntry* e) {
    std::vector<std::string> out;
    for (; e; e = e->next) out.push_back(e->name);
    return out;
  }
};

// Pins the values of an untouched object. DumpOfDefaults repeats many of them as text, so changing
// a default means updating both tests.
TEST_F(Settings, Defaults) {
  ClientSettings s;
  EXPECT_EQ(s.fileName, nullptr);
  EXPECT_EQ(s.memoryBlocks, 384);
  EXPECT_EQ(s.screenWidth, 320);
  EXPECT_EQ(s.screenHeight, 240);
  EXPECT_EQ(s.screen_stride, 0);
  EXPECT_EQ(s.screen_rotate, 0);
  EXPECT_TRUE(s.screen_update);
  EXPECT_EQ(s.vorla_quality, 2);
  EXPECT_TRUE(s.audioEnabled);
  EXPECT_EQ(s.sound_buffers, 16);
  EXPECT_EQ(s.sound_sample_rate, 44100);
  EXPECT_EQ(s.sound_channels, 2);
  EXPECT_EQ(s.sound_bytes_per_channel, 2);
  EXPECT_EQ(s.sound_samples_per_buffer, 8192);
  EXPECT_EQ(s.soundHwSync, 0);
  EXPECT_EQ(s.argument_count, 0);
  EXPECT_TRUE(s.master);
  // One expectation covers five flags, so a failure here does not say which of them was set.
  EXPECT_FALSE(s.captureCache || s.useCache || s.allowQuit || s.allowCrossdomain || s.crossDomainChangeFlag);
  EXPECT_EQ(s.url_cache_blocks, 4096);
  EXPECT_EQ(s.url_cache_aggression_lvl, 5);
  EXPECT_EQ(s.htmlCacheStatsFile, nullptr);
  EXPECT_EQ(s.htmlCacheWriteInterval, 60);
  EXPECT_EQ(s.frameBuffer, 0);
  EXPECT_EQ(s.widgetLoadTimeout, 60);
  EXPECT_EQ(s.reserved1, 1);
  EXPECT_EQ(s.reserved2, 2);
  EXPECT_FALSE(s.asynchronousLoad);
  EXPECT_EQ(s.messageOptions, 3);
  EXPECT_EQ(s.preloads, nullptr);
  EXPECT_EQ(s.preloadCount, 0);
  EXPECT_STREQ(ClientSettings::DeviceFontSans(), "Bitstream Vera Sans");
  EXPECT_STREQ(ClientSettings::DeviceFontSerif(), "Bitstream Vera Serif");
  EXPECT_STREQ(ClientSettings::DeviceFontMono(), "Bitstream Vera Sans Mono");
}

TEST_F(Settings, CheckScreen) {
  struct Case {
    int width, height, want;
  };
  // The limits are inclusive: 1024 by 768 passes, and one pixel more in either direction alone is
  // refused, which shows that width and height are checked separately.
  const Case cases[] = {{320, 240, 1}, {1024, 768, 1}, {1025, 768, 0}, {1024, 769, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ClientSettings s;
    s.screenWidth = c.width;
    s.screenHeight = c.height;
    // The complaint is read from stderr itself rather than through Log(). An accepted size must
    // print nothing at all.
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.CheckScreen(), c.want);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.want ? "" : "Invalid screen resolution " + std::to_string(c.width) + "X" +
                                     std::to_string(c.height) + " (max=1024X768)\n");
  }
}

TEST_F(Settings, ParseArgumentsReadsQuotedNamesAndEscapes) {
  ClientSettings s;
  // After C++ unescaping the text is 29 characters long. It mixes a bare name, a quoted name with
  // a space in it, blanks around the colon, and escapes inside the values.
  const char* text = "  {a:\"x\\ty\", \"b c\" : \"\\\"q\\\"\"}";
  EXPECT_EQ(s.ParseArguments(text), 2);
  EXPECT_EQ(Arguments(s), (std::vector<std::pair<std::string, std::string>>{{"a", "x\ty"}, {"b c", "\"q\""}}));
  std::string log = Log();
  EXPECT_NE(log.find("ClientSettings::AddArgument() adding a=x\ty\n"), std::string::npos) << log;
  // Offset 28 of 29 is the closing brace, just past the second value's last quote, so the
  // remainder is that single character. The logged value is already unescaped and still carries
  // its own quotes.
  EXPECT_NE(log.find("ClientSettings::ParseArguments() adding name=\"b c\", value=\"\"q\"\", offset=28/29, "
                     "remainder=\"}\"\n"),
            std::string::npos) << log;
}

// Separates input that ends parsing quietly from input that is an error. Text without an opening
// brace, empty text and an empty list give 0, while a missing colon or opening quote gives -1.
TEST_F(Settings, ParseArgumentsErrors) {
  struct Case {
    const char* name;
    const char* text;
    // Expected return value: the number of arguments added, or -1 on a syntax error.
    int want;
    // Checked apart from the return value, because -1 does not tell how many arguments were stored
    // before the error.
    size_t want_added;
    // A fragment to look for in the log; an empty one means the log is not checked.
    const char* want_log;
  };
  // Offsets count from zero and come after skipped blanks: in {a "1"} the colon is missed at 3,
  // the quote, not at the blank at 2. In {a:"1",b} the error is at 9 of 9, past the brace, so the
  // brace does not end a bare name. A value cut off by the end of the text is still accepted and
  // counted.
  const Case cases[] = {
      {"not a list", "a:\"1\"", 0, 0, ""},
      {"empty text", "", 0, 0, ""},
      {"empty list", "{ }", 0, 0, ""},
      {"nested braces", "{{a:\"1\"}}", 1, 1, ""},
      {"missing colon", "{a \"1\"}", -1, 0,
       "ClientSettings::ParseArguments() expected : at offset 3/7 in {a \"1\"}, got \"1\"}\n"},
      {"missing quote", "{a:1}", -1, 0, "ClientSettings::ParseArguments() expected \" at offset 3/5 in {a:1}, got 1}\n"},
      {"keeps earlier entries", "{a:\"1\",b}", -1, 1, "ClientSettings::ParseArguments() expected : at offset 9/9 in {a:\"1\",b}, got \n"},
      {"unterminated value", "{a:\"1", 1, 1, "remainder=\"<end>\""},
      {"backslash at the end", "{a:\"1\\", 1, 1, ""},
      {"escapes", "{e:\"\\b\\f\\n\\r\\t\\\\\\z\"}", 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSettings s;
    Log();
    EXPECT_EQ(s.ParseArguments(c.text), c.want);
    EXPECT_EQ(static_cast<size_t>(s.argument_count), c.want_added);
    std::string log = Log();
    if (*c.want_log) {
      EXPECT_NE(log.find(c.want_log), std::string::npos) << log;
    }
  }
  // The table only counts the escapes entry; this checks its decoded value. The five control
  // escapes become single characters, a doubled backslash becomes one, and the unknown escape
  // before z loses its backslash and leaves the z.
  ClientSettings s;
  EXPECT_EQ(s.ParseArguments("{e:\"\\b\\f\\n\\r\\t\\\\\\z\"}"), 1);
  EXPECT_STREQ(s.argumentValues[0], "\b\f\n\r\t\\z");
  EXPECT_EQ(s.ParseArguments(nullptr), 0);
}

TEST_F(Settings, UnescapeStringMovesPastTheClosingQuote) {
  // Index 2 is the opening quote, where parsing has to start. The raw text between the quotes is
  // four characters, the logged 4 of 12, and decodes to three; the position ends at 8, the r after
  // the closing quote.
  int pos = 2;
  char* out = unescapeString("x=\"a\\\"b\"rest", &pos);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "a\"b");
  EXPECT_EQ(pos, 8);
  // The returned string belongs to the caller and is released with DV_FREE.
  DV_FREE(out);
  std::string log = Log();
  EXPECT_EQ(log, "unescapeString(x=\"a\\\"b\"rest,2) [\"a\\\"b\"rest] - portion to parse is 4/12\n");
  // Without a closing quote the string runs to the end of the text, and the position stops at 5,
  // its length.
  pos = 0;
  out = unescapeString("\"open", &pos);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "open");
  EXPECT_EQ(pos, 5);
  DV_FREE(out);
  // A start position beyond the five characters gives null instead of a string.
  pos = 9;
  EXPECT_EQ(unescapeString("short", &pos), nullptr);
}

// Each setting here is moved off its default first, so a field that the copy forgot would show up
// as the default value.
TEST_F(Settings, CopyCarriesArgumentsAndPreloadsButNotHardwareSync) {
  ClientSettings s;
  s.SetFileName("/usr/widgets/intro.swf");
  s.soundHwSync = 1;
  s.crossDomainChangeFlag = true;
  s.memoryBlocks = 200;
  s.screen_update = false;
  s.allowCrossdomain = true;
  s.asynchronousLoad = true;
  s.master = false;
  s.AddArgument("one", "1");
  s.AddArgument("two", "2");
  s.AddPreload("p1.swf");
  s.AddPreload("p2.swf");
  s.SetStatsFile("/tmp/stats.html");
  Log();
  ClientSettings copy(s);
  EXPECT_STREQ(copy.fileName, "/usr/widgets/intro.swf");
  // Different pointers with equal text: the copy owns its own file name, so clearing one object
  // leaves the other's name intact.
  EXPECT_NE(copy.fileName, s.fileName);
  EXPECT_EQ(copy.soundHwSync, 0);
  // The cross-domain change flag is left behind as well, although allowCrossdomain itself is
  // carried over.
  EXPECT_FALSE(copy.crossDomainChangeFlag);
  EXPECT_EQ(copy.memoryBlocks, 200);
  EXPECT_FALSE(copy.screen_update);
  EXPECT_TRUE(copy.allowCrossdomain);
  EXPECT_TRUE(copy.asynchronousLoad);
  EXPECT_FALSE(copy.master);
  EXPECT_STREQ(copy.htmlCacheStatsFile, "/tmp/stats.html");
  EXPECT_EQ(Arguments(copy), Arguments(s));
  EXPECT_EQ(Names(copy.preloads), (std::vector<std::string>{"p1.swf", "p2.swf"}));
  EXPECT_EQ(copy.preloadCount, 2);
  // These lines come from the copy, since the log was emptied just before it: arguments are added
  // again through AddArgument, in order, while preloads and names are copied without a message.
  EXPECT_EQ(Log(), "ClientSettings::AddArgument() adding one=1\nClientSettings::AddArgument() adding two=2\n");
  copy.CopyFrom(copy);  // copying onto itself keeps everything
  EXPECT_EQ(copy.argument_count, 2);
  EXPECT_STREQ(copy.fileName, "/usr/widgets/intro.swf");
  ClientSettings other;
  other.CopyFrom(s);
  other.CopyFrom(ClientSettings());  // replaces, does not add
  EXPECT_EQ(other.argument_count, 0);
  EXPECT_EQ(other.fileName, nullptr);
  copy.Clear();
  EXPECT_EQ(copy.argument_count, 0);
  EXPECT_EQ(copy.argumentNames, nullptr);
  EXPECT_EQ(copy.preloads, nullptr);
  EXPECT_EQ(copy.htmlCacheStatsFile, nullptr);
}

TEST_F(Settings, StatsFileNames) {
  ClientSettings s;
  const std::string pid = std::to_string(getpid());
  s.SetStatsFile("/tmp/stats-%p.html");
  EXPECT_EQ(std::string(s.htmlCacheStatsFile), "/tmp/stats-" + pid + ".html");
  // The message appears only when something was substituted; the plain name below logs nothing.
  EXPECT_EQ(Log(), "ClientSettings::SetStatsFile() 1 substitutions, final = /tmp/stats-" + pid + ".html\n");
  s.SetStatsFile("/tmp/plain.html");
  EXPECT_STREQ(s.htmlCacheStatsFile, "/tmp/plain.html");
  EXPECT_EQ(Log(), "");
  // 767 characters is the longest name accepted. At 768 the call logs an error and keeps the
  // previous name rather than cutting the new one short.
  std::string longest(767, 'n');
  s.SetStatsFile(longest.c_str());
  EXPECT_EQ(std::string(s.htmlCacheStatsFile), longest);
  std::string too_long(768, 'n');
  s.SetStatsFile(too_long.c_str());
  EXPECT_EQ(std::string(s.htmlCacheStatsFile), longest);
  EXPECT_EQ(Log(), "ClientSettings::SetStatsFile(" + too_long + ") - maximum length exceeded\n");
  // Substitutions may not grow the name past 1023 characters. The longest
  // name that passes the first check holds 383 substitutions; whether they
  // overflow depends on how many digits this process's id has.
  std::string many;
  for (int i = 0; i < 383; ++i) many += "%p";
  s.SetStatsFile(many.c_str());
  // 383 two-character marks make 766 characters, inside the first limit. A two-digit id expands
  // them to 766 and fits; a three-digit id needs 1149 and is refused, leaving the earlier name in
  // place.
  if (383 * pid.size() > 1023) {
    EXPECT_EQ(std::string(s.htmlCacheStatsFile), longest);
    EXPECT_NE(Log().find("maximum length exceeded"), std::string::npos);
  } else {
    std::string expanded;
    for (int i = 0; i < 383; ++i) expanded += pid;
    EXPECT_EQ(std::string(s.htmlCacheStatsFile), expanded);
    Log();
  }
  s.SetStatsFile(nullptr);
  EXPECT_EQ(s.htmlCacheStatsFile, nullptr);
}

// Matches the whole dump, so added, removed or reordered lines fail here. The size in K is 32 per
// memory block: 384 blocks give 12288 K. Flags such as captureCache and useCache have no line
// while they are off.
TEST_F(Settings, DumpOfDefaults) {
  ClientSettings s;
  s.Dump();
  EXPECT_EQ(Log(),
            "ClientSettings()::Dump\n"
            " fileName:                 (null)\n"
            " asynchronous load:        f\n"
            " memory blocks:            384 (12288 K)\n"
            " screen_size:              320X240\n"
            " screen_stride:            0\n"
            " screen_rotate:            0\n"
            " screen_update:            T\n"
            " vorla_quality:            2\n"
            " sound_buffers:            16\n"
            " sound_sample_rate:        44100\n"
            " sound_channels:           2\n"
            " sound_bytes_per_channel:  2\n"
            " sound_samples_per_buffer: 8192\n"
            " allowCrossdomain:         F\n"
            " url_cache_blocks:         4096K\n"
            " url_cache_aggression_lvl: 5\n"
            " htmlCacheWriteInterval:   60\n"
            " htmlCacheStatsFile:       (null)\n"
            " maxSecondsRuntime:        86400\n"
            " preloadCount:             0\n"
            " argument_count:           0\n");
}

TEST_F(Settings, DumpShowsFlagsPreloadsAndArguments) {
  ClientSettings s;
  s.SetFileName("m.swf");
  s.asynchronousLoad = true;
  s.captureCache = s.useCache = s.allowQuit = s.allowCrossdomain = true;
  s.screen_update = false;
  s.AddPreload("pre.swf");
  s.AddArgument("k", "v");
  Log();
  s.Dump();
  std::string log = Log();
  for (const char* line : {" fileName:                 m.swf\n", " asynchronous load:        T\n",
                           " screen_update:            F\n", " captureCache:             T\n",
                           " useCache:                 T\n", " allowQuit:                T\n",
                           " preloadCount:             1\n    pre.swf\n", " argument_count:           1\n  k=v\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // This line works the other way round from the cache flags: it is printed while cross-domain
  // access is off, as in the default dump, and left out once it is allowed.
  EXPECT_EQ(log.find("allowCrossdomain"), std::string::npos);
}

TEST_F(Settings, LogOptionsApplyTheOutputBits) {
  ClientSettings s;
  // Value 2 turns on the timestamp prefix alone and 1 turns on stderr alone, so the default of 3
  // holds both bits. Each call replaces the earlier choice instead of adding to it.
  s.SetLogOptions(2);
  EXPECT_EQ(s.messageOptions, 2);
  EXPECT_FALSE(DorvikDebug::StderrOutput());
  EXPECT_TRUE(DorvikDebug::TimestampPrefix());
  EXPECT_FALSE(DorvikDebug::SyslogOutput());
  s.SetLogOptions(1);
  EXPECT_TRUE(DorvikDebug::StderrOutput());
  EXPECT_FALSE(DorvikDebug::TimestampPrefix());
  // Only the second call leaves a line, and without a timestamp: the new options are already in
  // force when the call logs itself.
  EXPECT_EQ(Log(), "ClientSettings::SetLogOptions(1)\n");
}

TEST_F(Settings, GlobalPreloadsAndDeviceFonts) {
  ClientSettings::AddGlobalPreload("/usr/widgets/preload.swf");
  ClientSettings::AddGlobalPreload("second.swf");
  EXPECT_EQ(ClientSettings::GlobalPreloadCount(), 2);
  EXPECT_EQ(Names(ClientSettings::GlobalPreloads()),
            (std::vector<std::string>{"/usr/widgets/preload.swf", "second.swf"}));
  // A null name selects the built-in font for that family.
  ClientSettings::SetDeviceFontNames("Sans X", nullptr, "Mono X");
  EXPECT_STREQ(ClientSettings::DeviceFontSans(), "Sans X");
  EXPECT_STREQ(ClientSettings::DeviceFontSerif(), "Bitstream Vera Serif");
  EXPECT_STREQ(ClientSettings::DeviceFontMono(), "Mono X");
  ClientSettings::SetDeviceFontNames(nullptr, "Serif Y", nullptr);  // restores the others first
  EXPECT_STREQ(ClientSettings::DeviceFontSans(), "Bitstream Vera Sans");
  EXPECT_STREQ(ClientSettings::DeviceFontSerif(), "Serif Y");
  // Drops the preload list and puts the font names back in one call, the same one TearDown relies
  // on.
  ClientSettings::GlobalCleanup();
  EXPECT_EQ(ClientSettings::GlobalPreloads(), nullptr);
  EXPECT_EQ(ClientSettings::GlobalPreloadCount(), 0);
  EXPECT_STREQ(ClientSettings::DeviceFontSerif(), "Bitstream Vera Serif");
}

TEST_F(Settings, CustomFontMovie) {
  TempDeviceRoot root;
  // The length is passed explicitly because the data contains zero bytes, which would otherwise
  // end the string after four characters.
  ASSERT_TRUE(root.WriteFile("/usr/dorvik/fonts.swf", std::string("FWS\x09\0\0\0\0more", 12)));
  // A font map given before the movie is undone by loading the movie.
  ClientSettings::SetDeviceFontNames("Mapped", nullptr, nullptr);
  EXPECT_EQ(ClientSettings::LoadCustomFontMovie("/usr/dorvik/fonts.swf"), 0);
  EXPECT_STREQ(ClientSettings::DeviceFontSans(), "Bitstream Vera Sans");
  long size = 0;
  const unsigned char* bytes = ClientSettings::CustomFontMovie(&size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 12), std::string("FWS\x09\0\0\0\0more", 12));
  EXPECT_EQ(Log(), "ClientSettings::LoadCustomFont(/usr/dorvik/fonts.swf) loaded successfully, 12 bytes\n");

  EXPECT_EQ(ClientSettings::LoadCustomFontMovie("/usr/dorvik/missing.swf"), -1);
  EXPECT_EQ(ClientSettings::CustomFontMovie(&size), nullptr);  // the old movie is gone
  // The size still held 12 from the first call, so zero shows that it is written even when there
  // is no movie to return.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(Log(),
            "ClientSettings::LoadCustomFontMovie(/usr/dorvik/missing.swf) failed errno=2 (No such file or directory)\n");
  // A directory fails at a later step than a missing file, with its own message, and still returns
  // -1.
  ASSERT_TRUE(root.MakeDir("/usr/dorvik/adir"));
  EXPECT_EQ(ClientSettings::LoadCustomFontMovie("/usr/dorvik/adir"), -1);
  EXPECT_EQ(Log(), "ClientSettings::LoadCustomFontMovie(/usr/dorvik/adir) seek failed errno=21 (Is a directory)\n");
  ClientSettings::ResetDeviceFonts();
}

TEST_F(Settings, PreloadListOfManyEntriesIsReleased) {
  ClientSettings s;
  // Long enough to show a release that recurses once per entry, which could exhaust the stack.
  for (int i = 0; i < 20000; ++i) s.AddPreload("x");
  EXPECT_EQ(s.preloadCount, 20000);
  s.Clear();
  EXPECT_EQ(s.preloadCount, 0);
}

}  // namespace
