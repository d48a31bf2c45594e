// How the tag dispatcher sorts tag codes. A code is first looked up among the
// definitions (codes 0 to 199): a definition fills the movie's dictionary or
// tables and never runs as a control tag. Only a code that is no definition
// is looked up among the control tags (codes 1 to 70), which act on the
// timeline that reads them. Every other code is skipped.
#ifndef PLAYER_CORE_TAG_KINDS_H_
#define PLAYER_CORE_TAG_KINDS_H_

#include <cstdint>

enum TagCode : int {
  kTagEnd = 0,
  kTagShowFrame = 1,
  kTagDefineShape = 2,
  kTagFreeCharacter = 3,
  kTagPlaceObject = 4,
  kTagRemoveObject = 5,
  kTagDefineBits = 6,
  kTagJPEGTables = 8,
  kTagSetBackgroundColor = 9,
  kTagDoAction = 12,
  kTagDefineSound = 14,
  kTagStartSound = 15,
  kTagSoundStreamHead = 18,
  kTagSoundStreamBlock = 19,
  kTagDefineBitsLossless = 20,
  kTagDefineBitsJPEG2 = 21,
  kTagPlaceObject2 = 26,
  kTagRemoveObject2 = 28,
  kTagDefineBitsJPEG3 = 35,
  kTagDefineBitsLossless2 = 36,
  kTagFrameLabel = 43,
  kTagSoundStreamHead2 = 45,
  kTagExportAssets = 56,
  kTagImportAssets = 57,
  kTagDoInitAction = 59,
  kTagFileAttributes = 69,
  kTagPlaceObject3 = 70,
  kTagImportAssets2 = 71,
  // The picture of a host-decoded image's wrapper movie.
  kTagHostBitmap = 199,
};

enum class DefinitionKind : uint8_t {
  kNone,           // not a definition
  kEnd,            // sets the End flag
  kCharacter,      // a dictionary definition (shapes, bitmaps, fonts, ...)
  kFreeCharacter,  // the id is passed over; nothing else happens
  kJPEGTables,
  kExportAssets,
  kImportAssets,   // only up to SWF 7
  kImportAssets2,
  kIgnored,        // FileAttributes: consumed
  kActionScript3,  // content of the other script machine: the movie stops
};

enum class ControlKind : uint8_t {
  kNone,  // skipped
  kShowFrame,
  kPlaceObject,
  kPlaceObject2,
  kPlaceObject3,
  kRemoveObject,
  kSetBackgroundColor,
  kDoAction,
  kStartSound,
  kSoundStreamHead,
  kSoundStreamBlock,
  kFrameLabel,
  kDoInitAction,
};

DefinitionKind DefinitionKindOf(int code);
ControlKind ControlKindOf(int code);

#endif  // PLAYER_CORE_TAG_KINDS_H_
