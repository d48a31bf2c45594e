// URL encoding of texts and of a clip's variables, as getURL,
// loadVariables and the global escape function send them.
#ifndef PLAYER_CORE_URL_ENCODING_H_
#define PLAYER_CORE_URL_ENCODING_H_

class CorePlayer;
class StringBuffer;
struct AsProperty;

// Appends the text encoded: ASCII letters and digits stay, a space becomes
// "+" with space_as_plus, every other byte "%" and two upper-case hex
// digits. From SWF 6 with code_page (System.useCodepage) the UTF-8 text is
// first converted to the host code page (left as it is when that gives
// nothing).
void URLEncodeText(StringBuffer* out, CorePlayer* player, const char* text, int swf_version,
                   bool space_as_plus, bool code_page);

// Appends name=value pairs of the variables (a clip's variables object's
// property list, from first), encoded with space_as_plus and the player's
// System.useCodepage. The first pair follows "&" when the URL already holds
// "?", "&" or "=", else "?" (nothing with no_question_mark, for post data).
// Names starting with "$", properties without a name or not enumerable, and
// values that give no text are left out.
void AppendURLVariables(StringBuffer* url, CorePlayer* player, AsProperty* first,
                        int swf_version, bool no_question_mark);

#endif  // PLAYER_CORE_URL_ENCODING_H_
