// Colour records of SWF data: a colour transform (CXFORM, CXFORMWITHALPHA)
// and an RGB or RGBA colour, read through the SWF reader.
#ifndef PLAYER_DISPLAY_COLOR_RECORDS_H_
#define PLAYER_DISPLAY_COLOR_RECORDS_H_

class SwfReader;
struct CxForm;
struct RasterColor;

// Starts and ends on a byte boundary; the flags are kept as read.
void ReadColorTransform(SwfReader* reader, CxForm* out, bool with_alpha);
// Alpha 255 without it.
void ReadColor(SwfReader* reader, RasterColor* out, bool with_alpha);

#endif  // PLAYER_DISPLAY_COLOR_RECORDS_H_
