#pragma once

// A small writer of XML documents: an XML declaration on a line of its own, then the elements
// indented by two spaces per level, attributes in the order given, texts and attribute values
// escaped. A text that is not UTF-8, or holds a character XML does not allow, is refused rather
// than written as a document no parser takes.
//
//   xmlElement toast{"toast"};
//   toast.attribute("launch", launch).attributeWhenSet("scenario", scenario);
//   toast.child("visual").child("binding").attribute("template", "ToastGeneric");
//   Result<std::string> text = writeXMLDocument(toast);

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::services::notifications {

struct xmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Character content; an element has either a text or children.
  std::string text;
  std::vector<xmlElement> children;

  xmlElement& attribute(std::string attributeName, std::string value);
  // Left out when the value is empty.
  xmlElement& attributeWhenSet(std::string attributeName, std::string value);
  // A new last child, given back for filling in.
  xmlElement& child(std::string childName);
};

// Whether the text can stand in an XML document: valid UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) holding only the characters XML 1.0 allows.
[[nodiscard]] Result<> checkXMLText(std::string_view text);

[[nodiscard]] Result<std::string> writeXMLDocument(const xmlElement& root);

}  // namespace fenro::services::notifications
