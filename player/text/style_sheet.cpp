// A field's style sheet: the script value that the styleSheet property
// holds, and the styles the HTML reader and the link hover take from it.
#include <cstring>

#include "player/core/core_player.h"
#include "player/script/as_object.h"
#include "player/text/edit_text.h"

void EditText::SetStyleSheet(const AsValue* value) {
  if (!player || !value) return;
  style_sheet.Copy(player->ScriptAllocator(), value);
  ReapplyStyleSheet();
}

void EditText::GetStyleSheet(AsValue* out) const {
  if (!player || !out) return;
  out->Copy(player->ScriptAllocator(), &style_sheet);
}

bool EditText::HasStyleSheet() const { return style_sheet.GetType() == AsValue::kTypeObject; }

void EditText::ReapplyStyleSheet() {
  if (!HasStyleSheet()) return;
  if (style_sheet_source) {
    // SetText keeps a copy of what it is given as the new source.
    char* source = style_sheet_source;
    style_sheet_source = nullptr;
    SetText(source, true);
    allocator_->Free(source);
    return;
  }
  if (char* html = GetHtmlText(0, text_length_)) {
    SetText(html, true);
    allocator_->Free(html);
  }
}

AsObject* EditText::GetStyles() const {
  if (!HasStyleSheet()) return nullptr;
  AsObject* sheet = style_sheet.GetObject();
  if (!sheet || sheet->kind() != AsObject::kKindStyleSheet) return nullptr;
  AsValue* styles = sheet->GetPropertyValue("_styles");
  return styles && styles->GetType() == AsValue::kTypeObject ? styles->GetObject() : nullptr;
}

void EditText::ClearLinkHover() {
  if (link_hover.saved) allocator_->Free(link_hover.saved);
  link_hover = LinkHoverState();
}
