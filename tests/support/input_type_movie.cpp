/*
 * Builds a movie in memory whose script gives each of its input fields a type and traces the
 * results. The first frame places the fields, the second runs the script and the third stops. The
 * script and the tests take variable names and type words from the same functions, so what is set
 * and what is expected agree.
 */
#include "tests/support/input_type_movie.h"

#include <gtest/gtest.h>

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_edit_text.h"

namespace swftest {

namespace {

struct TypeWord {
  const char* word;
  uint32_t bits;
};
// Each field its own type: a field given another's would show.
constexpr TypeWord kTypes[] = {{"Numeric", 0x100000},
                               {"Alpha", 0x200000},
                               {"AlphaNumeric", 0x400000},
                               {"Latin", 0x800000},
                               {"NonLatin", 0x1000000}};

void DefineField(Movie* movie, uint16_t id, const std::string& variable) {
  EditTextRecord field;
  field.id = id;
  field.variable = variable;
  DefineEditText(*movie, field);
}

// A script that cannot be written fails the running test and shows its source, but building goes
// on.
void Script(Movie* movie, const std::string& source) {
  std::string error;
  EXPECT_TRUE(WriteScript(&movie->DoAction(), source, &error)) << error << "\n" << source;
}

}  // namespace

// Counts from 1, so k = 3 gives "c" on the root. Nested fields need the full path, as in
// "_root.f3", because their own clip is not the root.
std::string InputTypeVariable(int nesting, int k) {
  if (nesting == 0) return std::string(1, static_cast<char>('a' + k - 1));
  return "_root.f" + std::to_string(k);
}

// The five types repeat: k = 1 gives Alpha, k = 5 Numeric and k = 6 Alpha again.
const char* InputTypeWord(int k) { return kTypes[k % 5].word; }
uint32_t InputTypeBits(int k) { return kTypes[k % 5].bits; }

Bytes InputTypeMovie(int nesting) {
  Movie movie(7);
  const int fields = nesting == 0 ? 3 : nesting;
  if (nesting == 0) {
    for (int k = 1; k <= 3; ++k) {
      DefineField(&movie, static_cast<uint16_t>(k), InputTypeVariable(0, k));
      movie.PlaceObject2(static_cast<uint16_t>(k), static_cast<uint16_t>(k)).At(0, k * 400);
    }
  } else {
    // The deepest clip first: each clip places the one it holds.
    for (int k = nesting; k >= 1; --k) {
      // Fields take ids from 1001 and clips from 2001, so the two ranges stay apart up to a
      // nesting of 1000.
      const uint16_t field = static_cast<uint16_t>(1000 + k), clip = static_cast<uint16_t>(2000 + k);
      DefineField(&movie, field, InputTypeVariable(nesting, k));
      // The field above the clip it holds: a walk that keeps the next
      // object of each level on a stack keeps one a level.
      Sprite& sprite = movie.DefineSprite(clip);
      if (k < nesting) sprite.PlaceObject2(static_cast<uint16_t>(clip + 1), 1).SetName("c").At(0, 20);
      sprite.PlaceObject2(field, 2);
      sprite.ShowFrame();
    }
    movie.PlaceObject2(2001, 1).SetName("c");
  }
  movie.ShowFrame();
  // The results are gathered in r and traced as one line. For k = 1 on the root the call is
  // fscommand2("SetInputTextType", "a", "Alpha").
  std::string script = "r = \"types\";\n";
  for (int k = 1; k <= fields; ++k) {
    script += "r = r + \" \" + fscommand2(\"SetInputTextType\", \"" + InputTypeVariable(nesting, k) + "\", \"" +
              InputTypeWord(k) + "\");\n";
  }
  script += R"(trace(r);
    n = 0;
    _root.onEnterFrame = function () {
      n = n + 1;
      trace("playing " + n);
      if (n == 5) delete _root.onEnterFrame;
    };
  )";
  Script(&movie, script);
  movie.ShowFrame();
  // Without the stop the movie would loop and set the types again.
  movie.DoAction().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace swftest
