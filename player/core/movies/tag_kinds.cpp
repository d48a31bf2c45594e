/*
 * Two stateless lookups turn a raw tag code into the case that the dispatcher's switches branch
 * on. DoTag asks DefinitionKindOf first and passes on to RunControlTag only what came back as
 * kNone, so a code listed in both would never reach its control case.
 */
#include "player/core/movies/tag_kinds.h"

#include "player/core/movies/definition_tags.h"

DefinitionKind DefinitionKindOf(int code) {
  // The upper bound is kTagHostBitmap; a definition code above it would need this range widened
  // too.
  if (code < 0 || code > 199) return DefinitionKind::kNone;
  // Tested ahead of the switch, so a code accepted here never reaches a case label below.
  if (IsCharacterDefinitionCode(code)) return DefinitionKind::kCharacter;
  switch (code) {
    case kTagEnd:
      return DefinitionKind::kEnd;
    case kTagFreeCharacter:
      return DefinitionKind::kFreeCharacter;
    case kTagJPEGTables:
      return DefinitionKind::kJPEGTables;
    case kTagExportAssets:
      return DefinitionKind::kExportAssets;
    case kTagImportAssets:
      return DefinitionKind::kImportAssets;
    case kTagImportAssets2:
      return DefinitionKind::kImportAssets2;
    case kTagFileAttributes:
      return DefinitionKind::kIgnored;
    case 72:  // DoABC
    case 76:  // SymbolClass
    case 82:  // DoABC with flags and name
    case 85:
    case 86:  // DefineSceneAndFrameLabelData
    case 87:  // DefineBinaryData
      return DefinitionKind::kActionScript3;
    default:
      return DefinitionKind::kNone;
  }
}

ControlKind ControlKindOf(int code) {
  switch (code) {
    case kTagShowFrame:
      return ControlKind::kShowFrame;
    case kTagPlaceObject:
      return ControlKind::kPlaceObject;
    case kTagRemoveObject:
    case kTagRemoveObject2:
      return ControlKind::kRemoveObject;
    case kTagSetBackgroundColor:
      return ControlKind::kSetBackgroundColor;
    case kTagDoAction:
      return ControlKind::kDoAction;
    case kTagStartSound:
      return ControlKind::kStartSound;
    case kTagSoundStreamHead:
    case kTagSoundStreamHead2:
      return ControlKind::kSoundStreamHead;
    case kTagSoundStreamBlock:
      return ControlKind::kSoundStreamBlock;
    case kTagPlaceObject2:
      return ControlKind::kPlaceObject2;
    case kTagFrameLabel:
      return ControlKind::kFrameLabel;
    case kTagDoInitAction:
      return ControlKind::kDoInitAction;
    case kTagPlaceObject3:
      return ControlKind::kPlaceObject3;
    // An unknown code is no error: DoTag still moves to the tag end, and the next tag is read as
    // usual.
    default:
      return ControlKind::kNone;
  }
}
