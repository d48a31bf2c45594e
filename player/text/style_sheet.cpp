// A field's style sheet: the script value that the styleSheet property
// holds, and the styles the HTML reader and the link hover take from it.
#include <cstring>

#include "player/script/as_object.h"
#include "player/text/edit_text.h"
#include "player/text/text_format_data.h"
#include "player/text/text_player.h"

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
  // The source (else the HTML the cells give) is set anew; SetText keeps a
  // copy of it as the new source. The field is emptied first, as an equal
  // text would otherwise change nothing.
  char* html = style_sheet_source;
  style_sheet_source = nullptr;
  if (!html) html = GetHtmlText(0, text_length_);
  if (!html) return;
  ClearText();
  SetText(html, true);
  allocator_->Free(html);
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

TextFormatData* EditText::FindStyle(const char* selector) const {
  AsObject* styles = GetStyles();
  if (!styles) return nullptr;
  AsValue* style = styles->GetPropertyValue(selector);
  if (!style || style->GetType() != AsValue::kTypeObject) return nullptr;
  return TextFormatDataOf(style->GetObject());
}

bool EditText::ApplyStyle(const char* name, bool tag_selector, FormatStackEntry* entry) {
  if (!name) return false;
  StringBuffer selector(allocator_, 5);
  if (!tag_selector) selector.AppendChar('.');
  selector.Append(name);
  TextFormatData* style = FindStyle(selector.c_str());
  if (!style) return false;
  style->ApplyToCharFormat(&default_format, GetSwfVersion());
  style->ApplyToParaFormat(&default_para);
  if (entry) entry->display = style->display;
  return true;
}
