// Bitmap fills of the drawing commands come with the BitmapData record;
// until then a beginBitmapFill records nothing (and no reference is ever
// made for it).
#include "player/display/drawing_command_list.h"

void DrawingCommandList::BeginBitmapFill(BitmapDataRef*, const FixedMatrix&, bool, bool) {}
