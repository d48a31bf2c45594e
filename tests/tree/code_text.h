// The text of a source as the tree tests read it, shared by them.
#ifndef DV_TESTS_TREE_CODE_TEXT_H_
#define DV_TESTS_TREE_CODE_TEXT_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dv_tree {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What becomes of the insides of string and character literals.
enum class Literals { kBlank, kKeep };

// The code of a source with its comments blanked, lines kept where they
// were, and (unless kept: a mode "w" is code) the insides of its string and
// character literals: a log line that names an entry point calls nothing.
inline std::string CodeOnly(const std::string& text, Literals literals = Literals::kBlank) {
  const bool blank = literals == Literals::kBlank;
  std::string out = text;
  enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && (next == '/' || next == '*')) {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = next == '/' ? kLine : kBlock;
        } else if (c == '"') {
          state = kString;
        } else if (c == '\'') {
          state = kChar;
        }
        continue;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        continue;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        continue;
      case kString:
      case kChar:
        if (c == '\\') {
          if (blank) out[i] = ' ';
          if (i + 1 < out.size() && blank) out[i + 1] = ' ';
          ++i;
        } else if (c == (state == kString ? '"' : '\'')) {
          state = kCode;
        } else if (blank) {
          out[i] = ' ';
        }
        continue;
    }
  }
  return out;
}

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_CODE_TEXT_H_
