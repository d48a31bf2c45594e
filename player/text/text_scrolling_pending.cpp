// Bounds and scrolling of fields, which the layout work builds in its own
// file. Until then each answers as a field that shows all its lines would;
// that work removes this file.
#include "player/text/edit_text.h"

int32_t EditText::TextWidth() { return text_width < 0 ? 0 : text_width; }
int32_t EditText::TextHeight() { return text_height < 0 ? 0 : text_height; }
int32_t EditText::GetMaxScroll() { return 0; }
void EditText::SetScroll(int32_t line) { scroll = line < 0 ? 0 : line >= line_count() ? 0 : line; }
int32_t EditText::VisibleLineCount() { return line_count(); }
int32_t EditText::GetMaxHScroll() { return 0; }
void EditText::SetHScroll(int32_t value) { hscroll = value < 0 ? 0 : value; }
void EditText::ScrollToCaret() {}
void EditText::UpdateTransform() {}
