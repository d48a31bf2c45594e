// The movie data a host hands a player before its first frame: the root
// movie (once, shared or copied, of a later version replaced by the
// built-in broken-content movie), class-library movies run once, and
// vector font data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/movies/broken_swf_movie.h"
#include "player/core/movies/movie.h"
#include "tests/host/host_fixture.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Bytes;

// A record of length 0 is accepted as having no URL, whereas a null pointer in its place makes
// EI_SetSWFBuffer refuse the movie.
const EI_Text kNoURL = {"", kTextCodePage, 0};

// Tests tell movies apart by version and frame count, so these two numbers are all that varies.
Bytes Frames(int version, int frames) {
  swftest::Movie m(version);
  for (int i = 0; i < frames; ++i) m.ShowFrame();
  return m.Finish();
}

class MovieData : public HostTest {
 protected:
  // Creates the player without starting it, because movie data is taken before the first frame.
  // The base SetUp has to come first. A fatal failure here keeps the test body from running.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, GiveDisplayBuffer());
  }
  // The default copy mode of 1 makes the player keep its own copy, which is what allows
  // temporaries such as Set(Frames(6, 2)).
  int32_t Set(const Bytes& movie, uint16_t copy_mode = 1, const EI_Text& url = kNoURL,
              int32_t location = kLocationURL) {
    return EI_SetSWFBuffer(handle, &url, movie.data(), static_cast<uint32_t>(movie.size()), 0,
                           copy_mode, location);
  }
  // Looks the movie up anew on each call, since tests that call Create again move on to another
  // player.
  Movie* root() const { return player()->movies().level_zero(); }
};

TEST_F(MovieData, TheRootMovieIsSetOnce) {
  const Bytes first = Frames(6, 3);
  const Bytes second = Frames(7, 5);
  EXPECT_FALSE(player()->movies().movie_set());
  EXPECT_EQ(0, EI_SetSWFBuffer(handle, nullptr, first.data(), 10, 0, 1, 1)) << "no URL";
  EXPECT_EQ(0, EI_SetSWFBuffer(handle, &kNoURL, nullptr, 10, 0, 1, 1)) << "no data";
  // The refused calls come first to show that they do not use up the one chance to set the root.
  EXPECT_FALSE(player()->movies().movie_set());
  ASSERT_EQ(1, Set(first, 1, kNoURL, kLocationRedirected));
  EXPECT_TRUE(player()->movies().movie_set());
  EXPECT_EQ(6, root()->swf_version);
  EXPECT_EQ(3, root()->frame_count);
  EXPECT_EQ(kLocationRedirected, root()->location_kind);
  // Kept to show that the second call does not swap the buffer; equal version and frame count
  // alone would not prove that.
  const uint8_t* data = root()->data();
  EXPECT_EQ(0, Set(second)) << "a second time";
  EXPECT_EQ(6, root()->swf_version) << "changes nothing";
  EXPECT_EQ(3, root()->frame_count);
  EXPECT_EQ(data, root()->data());
  // Being refused for coming second, or for a missing URL or data, is answered with 0 and not
  // reported to the host.
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(MovieData, SharedCopiedButNeverTakenOver) {
  // Only mode 0 shares the caller's bytes; 1, 2 and 10 all copy.
  struct Case {
    uint16_t copy_mode;
    bool shared;
  } cases[] = {{0, true}, {1, false}, {10, false}, {2, false}};
  const Bytes movie = Frames(6, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy_mode);
    // A new player for each case, because a root movie can be set only once.
    ASSERT_NE(nullptr, Create());
    ASSERT_EQ(1, Set(movie, c.copy_mode));
    // The same address means shared. The player then reads the caller's own bytes, which have to
    // stay alive and unchanged for as long as it uses them.
    EXPECT_EQ(c.shared, root()->data() == movie.data());
    EXPECT_EQ(!c.shared, root()->TestMovieFlag(kMovieOwnsData)) << "the player frees only its own";
    EXPECT_EQ(0, memcmp(root()->data(), movie.data(), movie.size()));
  }
}

// Host texts in the host's encoding (UTF-16 under creation flag 0x400),
// read no further than their length.
const std::u16string kWideURL = u"file:///k\u00e9.swfJUNK";
// Leaves off the four units of JUNK, giving 14. Reading to the terminator instead would bring JUNK
// into the URL.
const EI_Text kWide = {kWideURL.c_str(), kTextUTF16, static_cast<uint32_t>(kWideURL.size() - 4)};
const char kByteURL[] = "file:///k\xe9.swfJUNK";
// sizeof also counts the terminator, so 5 comes off here where the wide text takes off 4; both
// lengths are 14.
const EI_Text kBytes = {kByteURL, kTextCodePage, sizeof kByteURL - 5};

TEST_F(MovieData, TheRootMovieTakesTheHostsURLInTheHostsEncoding) {
  struct Case {
    const char* name;
    uint32_t flags;
    const EI_Text* url;
    const char* want;
  } cases[] = {
      {"UTF-16 host, UTF-16 text", kPortCreationFlags, &kWide, "file:///k\xc3\xa9.swf"},
      {"code-page host, code-page text", kPortCreationFlags & ~kCreateUTF16HostStrings, &kBytes,
       "file:///k\xc3\xa9.swf"},
      {"UTF-16 host, code-page text", kPortCreationFlags, &kBytes, ""},
      {"code-page host, UTF-16 text", kPortCreationFlags & ~kCreateUTF16HostStrings, &kWide, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Create(c.flags));
    ASSERT_EQ(1, Set(Frames(6, 1), 1, *c.url)) << "a URL the player cannot take is none";
    // From either encoding the accented letter arrives as the two bytes C3 A9 of UTF-8. Where text
    // and host disagree the URL is empty, but the movie is still set.
    EXPECT_STREQ(c.want, root()->url.full_text().c_str());
  }
}

TEST_F(MovieData, ALaterVersionPlaysTheBrokenContentMovie) {
  Bytes movie = Frames(8, 4);
  // The fourth byte of a SWF file is its version. Patching it turns a well-formed version 8 movie
  // into one that claims version 10.
  movie[3] = 10;
  ASSERT_EQ(1, Set(movie));
  // The host hears of an error although the call answered 1, so the return value alone does not
  // tell that the content was replaced.
  EXPECT_EQ(std::vector<int32_t>{EI_CorruptSVGDataError}, host.errors);
  EXPECT_FALSE(player()->stopping()) << "the code does not stop the player";
  EXPECT_TRUE(player()->movies().movie_set());
  // An ASSERT, so that memcmp below runs only when the buffer has the full length it reads.
  ASSERT_EQ(static_cast<int32_t>(kBrokenSwfMovieSize), root()->data_length);
  EXPECT_EQ(0, memcmp(root()->data(), kBrokenSwfMovie, kBrokenSwfMovieSize));
}

TEST_F(MovieData, WhatIsNoMovieIsRefusedAsCorrupt) {
  // Its fourth byte is above 9, but without a signature it is no movie of
  // a later version.
  const std::string junk = "this is not a movie at all";
  ASSERT_EQ(0, Set(Bytes(junk.begin(), junk.end())));
  EXPECT_EQ(std::vector<int32_t>{EI_CorruptSWFDataError}, host.errors);
  // Unlike a movie of a later version, junk gets no replacement and the root stays unset.
  EXPECT_FALSE(player()->movies().movie_set());
}

// ---- Vector font data ----

TEST_F(MovieData, VectorFontDataIsRefusedOnceTheRootStarted) {
  // Version 7, the version that the data in the next test lacks, so the version is not what gets
  // it refused.
  const Bytes font = Frames(7, 1);
  ASSERT_EQ(1, Set(Frames(6, 2)));
  EI_PlayAndUpdate(handle, 1);
  ASSERT_FALSE(player()->movies().first_frame_pending());
  EXPECT_EQ(0, EI_SetVectorFontData(handle, font.data(), static_cast<uint32_t>(font.size())));
  EXPECT_TRUE(host.errors.empty()) << "refused by the guard, not reported";
}

TEST_F(MovieData, VectorFontDataThatIsNoVersion7MovieReportsCorruptData) {
  const Bytes version8 = Frames(8, 1);
  struct Case {
    const char* name;
    const uint8_t* data;
    uint32_t length;
    bool reported;
  } cases[] = {
      {"version 8", version8.data(), static_cast<uint32_t>(version8.size()), true},
      {"three bytes", version8.data(), 3, true},
      {"no data", nullptr, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Create());
    EXPECT_EQ(0, EI_SetVectorFontData(handle, c.data, c.length));
    EXPECT_EQ(c.reported ? std::vector<int32_t>{EI_CorruptSWFDataError} : std::vector<int32_t>{},
              host.errors);
    // The error list belongs to the host and not to the player, so a new Create does not empty it.
    host.errors.clear();
  }
  // Without vector device fonts nothing is looked at.
  ASSERT_NE(nullptr, Create(kPortCreationFlags & ~kCreateVectorDeviceFonts));
  // The same three bytes were reported as corrupt above; the silence here shows that the creation
  // flag is tested before the data.
  EXPECT_EQ(0, EI_SetVectorFontData(handle, version8.data(), 3));
  EXPECT_TRUE(host.errors.empty());
}

// ---- The default text encoding ----

TEST_F(MovieData, TheFirstTextEncodingStays) {
  struct Case {
    std::vector<int32_t> calls;
    int want;
  } cases[] = {
      {{1, 2}, 1},
      {{2, 1}, 2},
      // 0 is no encoding: the next one is still taken (until then the
      // code-page texts read an unset code page as 1).
      {{0, 2}, 2},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.calls));
    // The first encoding sticks to its player, so each case needs a new one. The calls 2 then 1
    // give 2: it is order that decides, not value.
    ASSERT_NE(nullptr, Create());
    for (int32_t encoding : c.calls) EI_SetTextEncoding(handle, encoding);
    EXPECT_EQ(c.want, player()->PlatformCodePage());
  }
}

// ---- Device font names ----

TEST_F(MovieData, DeviceFontNamesAreCopiedAndReplaced) {
  const std::u16string sans = u"Sans One";
  const std::u16string mono = u"Mono";
  const EI_Text sans_text = {sans.c_str(), kTextUTF16, static_cast<uint32_t>(sans.size())};
  const EI_Text mono_text = {mono.c_str(), kTextUTF16, static_cast<uint32_t>(mono.size())};
  const EI_Text empty = {u"", kTextUTF16, 0};
  // The three arguments fill font_names[0] to [2] in order.
  EI_SetDeviceFontNames(handle, &sans_text, &kWide, &empty);
  EXPECT_STREQ("Sans One", handle->font_names[0]) << "a copy in the engine's form";
  EXPECT_STREQ("file:///k\xc3\xa9.swf", handle->font_names[1]) << "within its length";
  EXPECT_EQ(nullptr, handle->font_names[2]) << "an empty name is none";

  // Every call rewrites all three slots. "Sans One" now stands in the second because it was passed
  // there, not because the first slot moved.
  EI_SetDeviceFontNames(handle, nullptr, &sans_text, &mono_text);
  EXPECT_EQ(nullptr, handle->font_names[0]) << "a missing name clears the stored one";
  EXPECT_STREQ("Sans One", handle->font_names[1]);
  EXPECT_STREQ("Mono", handle->font_names[2]);
  EI_SetDeviceFontNames(handle, &kBytes, nullptr, nullptr);
  EXPECT_EQ(nullptr, handle->font_names[0]) << "not in the host's encoding";
  // What is stored goes with the player (the sanitizers' leak check).
  EI_SetDeviceFontNames(handle, &sans_text, &sans_text, &sans_text);
}

// ---- Class-library movies of the host ----

// What running them shows is played end to end (tests/engine); here the
// movie's comings and goings.
TEST_F(MovieData, AClassLibraryMovieRunsAndGoes) {
  // An ordinary movie is opened first, so that there is a running timeline for the class library
  // to leave undisturbed.
  swftest::Movie root_movie(6);
  root_movie.ShowFrame();
  ASSERT_TRUE(Open(root_movie));
  swftest::Movie library(6);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&library.DoInitAction(1), "_global.order = \"init\";", &error))
      << error;
  ASSERT_TRUE(swftest::WriteScript(&library.DoAction(),
                                   "_global.order = _global.order + \",action\";", &error))
      << error;
  library.ShowFrame();
  const Bytes bytes = library.Finish();
  // The head of the timeline list before the call. Finding the same head afterwards shows that the
  // class movie's own timeline was taken out again.
  Timeline* running = player()->display_list()->timelines();
  EXPECT_EQ(1,
            EI_SetPreInstalledASClass(handle, bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(running, player()->display_list()->timelines()) << "the class movie is gone";
  // Checked after the scripts have run, since a value left above 0 would carry over into the root
  // movie's scripts.
  EXPECT_EQ(0, player()->timeChecksOff) << "time limits hold again";
  EXPECT_TRUE(host.errors.empty());

  EXPECT_EQ(0, EI_SetPreInstalledASClass(handle, nullptr, 10));
  // The header is plausible: a signature, version 6 and a length of 9 that matches the array. Only
  // one zero byte follows, so it is the loading that fails.
  const Bytes junk = {'F', 'W', 'S', 6, 9, 0, 0, 0, 0};
  EXPECT_EQ(0, EI_SetPreInstalledASClass(handle, junk.data(), static_cast<uint32_t>(junk.size())))
      << "data that does not load";
  // A failed load leaves no timeline behind either.
  EXPECT_EQ(running, player()->display_list()->timelines());
}

}  // namespace
