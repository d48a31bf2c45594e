// Table 113, TextField.StyleSheet: the constructor mark, update, and the
// CSS readers the class-library script builds its styles with.
#ifndef PLAYER_CORE_STYLE_SHEET_NATIVES_H_
#define PLAYER_CORE_STYLE_SHEET_NATIVES_H_

#include <cstddef>
#include <cstdint>

class AsObject;
struct AsValue;
class CorePlayer;
class StringBuffer;

// A new object into out (released first) holding one object per selector
// with the declarations as camel-cased string members; false (out
// unchanged) for malformed CSS or without memory. Reads the n bytes of text
// and nothing past them.
bool ParseCSS(CorePlayer* player, const char* text, size_t n, int swf_version, AsValue* out);

// The comma-joined font names of a CSS font-family list, the generic
// families as the device font names.
void ParseCSSFontFamily(const char* text, size_t n, StringBuffer* out);

// "#" and exactly six hexadecimal digits: true with the number.
bool ParseCSSColour(const char* text, size_t n, int32_t* out);

// Every field whose styleSheet is the sheet reads its HTML again.
void UpdateStyleSheetFields(CorePlayer* player, AsObject* sheet);

#endif  // PLAYER_CORE_STYLE_SHEET_NATIVES_H_
