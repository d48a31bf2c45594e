// A style sheet and HTML text as a movie's field gets them: the bytes up to
// the first zero byte are the CSS, the rest the HTML. The kept player's
// first frame parses the CSS into a TextField.StyleSheet (the class
// library's parseCSS over the CSS reader), gives it to an HTML field and
// sets the field's htmlText (the HTML reader), then reads the text back;
// the next frame lays the field out and draws it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"

namespace {

const char kScript[] =
    "if (f == undefined) {"
    "  _root.createTextField(\"f\", 1, 0, 0, 300, 200);"
    "  f.html = true; f.multiline = true; f.wordWrap = true;"
    "}"
    "ss = new TextField.StyleSheet();"
    "ok = ss.parseCSS(css);"
    "f.styleSheet = ss;"
    "f.htmlText = html;"
    "back = f.htmlText;"
    "w = f.textWidth;";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enginetest::EngineDriver* driver = fuzzhost::SharedDriver(8, kScript);
  if (!driver) return 0;
  const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t css_size = split ? static_cast<size_t>(split - data) : size;
  const std::string css(reinterpret_cast<const char*>(data), css_size);
  const std::string html = split ? fuzzhost::Text(split + 1, size - css_size - 1) : std::string();
  AsObject* root = &driver->player()->movies().level_zero()->script_object;
  root->SetStringProperty("css", css.c_str(), 0);
  root->SetStringProperty("html", html.c_str(), 0);
  // The frame with the script, then the other one.
  driver->Step();
  driver->Step();
  driver->ForgetHistory();
  return 0;
}
