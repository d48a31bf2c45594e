// What the TextField (104) and TextFormat (110) natives share: the native
// record of a TextFormat object, new TextFormat objects for getTextFormat,
// and the edit-text instances that script makes (createTextField and the
// measuring field of getTextExtent).
#ifndef PLAYER_CORE_SCRIPT_FIELDS_H_
#define PLAYER_CORE_SCRIPT_FIELDS_H_

#include <cstdint>

class AsObject;
class EditText;
class CharacterInstance;
class CorePlayer;
class Movie;
class TextFormatData;
struct AsValue;
struct CharacterEntry;

// The id of the empty edit-text definition script fields are made of.
constexpr uint16_t kCharIdScriptTextField = 0xFFF9;

// The TextFormat accessors on the object's prototype (once) and its
// getTextExtent method; false without memory.
bool InstallTextFormatMembers(CorePlayer* player, AsObject* object);

// Makes out a new TextFormat object (class "TextFormat", its members
// installed) that owns data; data is freed when that fails. False then.
bool NewTextFormatObject(CorePlayer* player, TextFormatData* data, AsValue* out);

// The movie's empty edit-text definition, made on first use; null without
// memory or when the id stands for something else.
CharacterEntry* ScriptTextFieldCharacter(Movie* movie);

// Places the character as a new instance named name at the internal depth
// under parent (anything there removed first); the new instance or null.
CharacterInstance* PlaceScriptField(CharacterInstance* parent, CharacterEntry* character,
                                    const char* name, int32_t depth);

// A length in the field's layout units (axis 0 x, 1 y) in whole pixels:
// twips divided by 20, device units back through the field's matrix.
int32_t LayoutToPixels(EditText* field, int32_t value, int axis);

#endif  // PLAYER_CORE_SCRIPT_FIELDS_H_
