// Script variables as URL text: the name=value pairs of a clip's variables
// that getURL and loadVariables send by GET (after the URL) or POST (as the
// request body).
#ifndef PLAYER_HOST_URL_VARIABLES_H_
#define PLAYER_HOST_URL_VARIABLES_H_

struct AsProperty;
class CorePlayer;
class StringBuffer;

// Appends the variables from first on (the first property of a clip's
// object) URL-encoded, joined by '&'; the first is led by '?' (by '&' when
// the text already holds a query), or by nothing with no_question_mark.
void AppendURLVariables(StringBuffer* url, CorePlayer* player, AsProperty* first, int swf_version,
                        bool no_question_mark);

#endif  // PLAYER_HOST_URL_VARIABLES_H_
