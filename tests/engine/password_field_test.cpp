// A password field measures what it draws, one star per character, from the
// moment its flag is set, and its own text again once the flag is cleared:
// textWidth, _width under autoSize and maxhscroll follow the flag either
// way, whatever was measured before. Device text, as a device plays it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/script_movie.h"

namespace {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using Strings = std::vector<std::string>;

// textWidth, _width and maxhscroll of the autoSize field k and of the fixed
// field m, on one trace line.
const char kMeasure[] =
    "var measure = function (label) {\n"
    "  trace(label + \" \" + k.textWidth + \" \" + k._width + \" \" + k.maxhscroll + \" \" +\n"
    "        m.textWidth + \" \" + m.maxhscroll);\n"
    "};\n";

// Both fields hold the text; k sizes itself, m stays 10 pixels wide.
std::string Fields(const std::string& text) {
  return "k = _root.createTextField(\"k\", 1, 0, 0, 10, 20); k.autoSize = \"left\";\n"
         "m = _root.createTextField(\"m\", 2, 0, 40, 10, 20);\n"
         "k.text = \"" + text + "\"; m.text = \"" + text + "\";\n";
}

std::string Password(bool on) {
  const char* v = on ? "true" : "false";
  return std::string("k.password = ") + v + "; m.password = " + v + ";\n";
}

Strings Play(const std::string& script, std::vector<uint16_t>* pixels = nullptr) {
  DriverOptions options;
  options.device_fonts = true;
  std::unique_ptr<EngineDriver> driver;
  swftest::Movie movie(8);
  const Strings lines = enginetest::PlayScripts(&driver, &movie, {script}, 3, options);
  if (pixels) *pixels = driver->pixels();
  return lines;
}

// The numbers of a "label a b c d e" line.
std::vector<int> Numbers(const Strings& lines, const std::string& label) {
  for (const std::string& line : lines) {
    if (line.compare(0, label.size() + 1, label + " ") != 0) continue;
    std::vector<int> out;
    size_t at = label.size() + 1;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      out.push_back(std::stoi(line.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
  return {};
}

TEST(PasswordField, MeasuresTheStarsItDrawsWheneverTheFlagChanges) {
  // The references: six stars, six i and six W as plain text.
  const Strings plain = Play(std::string(kMeasure) + Fields("******") + "measure(\"stars\");\n" +
                             Fields("iiiiii") + "measure(\"i\");\n" + Fields("WWWWWW") +
                             "measure(\"w\");\n");
  const std::vector<int> stars = Numbers(plain, "stars");
  const std::vector<int> narrow = Numbers(plain, "i");
  const std::vector<int> wide = Numbers(plain, "w");
  ASSERT_EQ(stars.size(), 5u);
  ASSERT_EQ(narrow.size(), 5u);
  ASSERT_EQ(wide.size(), 5u);
  // The device font's figures: the stars' box is 4 pixels wider than they are.
  EXPECT_EQ(stars[0], 42);
  EXPECT_EQ(stars[1], 46);
  EXPECT_EQ(narrow[0], 18);
  EXPECT_EQ(narrow[1], 22);
  EXPECT_GT(wide[0], stars[0]);
  EXPECT_GT(stars[4], narrow[4]) << "the fixed field scrolls further over the stars";

  struct Case {
    const char* name;
    const char* text;
    bool first, then;  // the flag at the first measure, and at the second
    std::vector<int> before, after;
  };
  const Case cases[] = {
      {"narrow text, flag set", "iiiiii", false, true, narrow, stars},
      {"wide text, flag set", "WWWWWW", false, true, wide, stars},
      {"narrow text, flag cleared", "iiiiii", true, false, stars, narrow},
      {"wide text, flag cleared", "WWWWWW", true, false, stars, wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Strings lines = Play(std::string(kMeasure) + Fields(c.text) + Password(c.first) +
                               "measure(\"before\");\n" + Password(c.then) +
                               "measure(\"after\");\n" + Password(c.first) +
                               "measure(\"back\");\n");
    EXPECT_EQ(Numbers(lines, "before"), c.before);
    EXPECT_EQ(Numbers(lines, "after"), c.after);
    EXPECT_EQ(Numbers(lines, "back"), c.before);
  }
}

// What the field draws follows the flag too: a field measured before the
// flag changed draws as one that was not (the stars whole in their box, or
// the text in its own).
TEST(PasswordField, DrawsAsAFieldThatWasNotMeasuredBefore) {
  struct Case {
    const char* name;
    std::string measured;  // measured, then the flag changed
    std::string fresh;     // the flag as it ends, nothing measured before
  };
  const Case cases[] = {
      {"flag set", Fields("iiiiii") + "trace(k.textWidth);\n" + Password(true),
       Fields("iiiiii") + Password(true)},
      {"flag cleared", Fields("WWWWWW") + Password(true) + "trace(k.textWidth);\n" + Password(false),
       Fields("WWWWWW")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> measured, fresh;
    Play(c.measured, &measured);
    Play(c.fresh, &fresh);
    ASSERT_EQ(measured.size(), fresh.size());
    size_t differ = 0;
    for (size_t i = 0; i < measured.size(); ++i) differ += measured[i] != fresh[i];
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace
