/*
 * Turns a tree of elements into indented XML text. A recursive walk appends each element to one
 * shared string, checking every value and text for valid UTF-8 and permitted characters before
 * escaping it. The first bad one stops the walk, and its error names the element or attribute. The
 * tree is built beforehand through methods that return references for chaining.
 */
#include "framework/pkg/services/notifications/xml_writer.hpp"

#include <cstdint>
#include <optional>

namespace fenro::services::notifications {

namespace {

// The code point at `text[i]`, advancing `i`; none for bytes that are not UTF-8.
std::optional<std::uint32_t> nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  // ASCII is a single byte and needs none of the checks below.
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  std::uint32_t value = 0;
  // The smallest value that needs this many bytes; anything lower is an overlong form.
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives 0xE9.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below its least of 0x80, and ED A0 80 decodes to the surrogate 0xD800;
  // both are refused. `i` has not moved at this point.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  i += length;
  return value;
}

// XML 1.0's Char production.
bool allowedInXML(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Attribute values keep their line ends and tabs only as references: a parser turns the raw
// characters into blanks.
std::string escaped(std::string_view text, bool inAttribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // Values are written between double quotes, so a raw one would end the attribute; in a
        // text it is harmless.
        out += inAttribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += inAttribute ? "&apos;" : "'";
        break;
      // Written as a reference in texts too, since a parser turns a raw carriage return into a
      // line feed.
      case '\r':
        out += "&#xD;";
        break;
      case '\n':
        out += inAttribute ? "&#xA;" : "\n";
        break;
      case '\t':
        out += inAttribute ? "&#x9;" : "\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Appends without a line end after the closing tag; the parent adds it. On failure `out` keeps
// what was written so far, and the caller must drop it.
Result<> write(const xmlElement& element, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + "<" + element.name;
  for (const auto& [name, value] : element.attributes) {
    if (auto ok = checkXMLText(value); !ok) {
      return std::unexpected(
          errs::Wrapf(ok.error(), "attribute \"{}\" of <{}>", name, element.name));
    }
    out += " " + name + "=\"" + escaped(value, true) + "\"";
  }
  // Children take precedence: an element that has any is written without its text, because
  // indentation around mixed content would change that text.
  if (!element.children.empty()) {
    out += ">\n";
    for (const xmlElement& child : element.children) {
      if (auto ok = write(child, depth + 1, out); !ok) return ok;
      out += "\n";
    }
    out += indent + "</" + element.name + ">";
  } else if (!element.text.empty()) {
    if (auto ok = checkXMLText(element.text); !ok) {
      return std::unexpected(errs::Wrapf(ok.error(), "text of <{}>", element.name));
    }
    // The text stands directly between the tags, since added blanks would become part of it.
    out += ">" + escaped(element.text, false) + "</" + element.name + ">";
  } else {
    out += "/>";
  }
  return {};
}

}  // namespace

// Does not look for an earlier attribute of the same name; a name given twice would be written
// twice, which XML does not allow.
xmlElement& xmlElement::attribute(std::string attributeName, std::string value) {
  attributes.emplace_back(std::move(attributeName), std::move(value));
  return *this;
}

xmlElement& xmlElement::attributeWhenSet(std::string attributeName, std::string value) {
  if (!value.empty()) attribute(std::move(attributeName), std::move(value));
  return *this;
}

// The reference points into `children`, so it holds only until another child is added to the same
// element: the vector may then move its items. Finish one child before adding the next.
xmlElement& xmlElement::child(std::string childName) {
  children.push_back(xmlElement{.name = std::move(childName)});
  return children.back();
}

Result<> checkXMLText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // nextCodePoint moves `i` past the character, so its start is kept for the message.
    const std::size_t at = i;
    const std::optional<std::uint32_t> c = nextCodePoint(text, i);
    if (!c) return std::unexpected(errs::Errorf("text is not valid UTF-8 (byte {})", at));
    if (!allowedInXML(*c)) {
      return std::unexpected(
          errs::Errorf("text holds U+{:04X}, which XML does not allow (byte {})", *c, at));
    }
  }
  return {};
}

// Returns either a whole document or an error, not the part written before a failure.
Result<std::string> writeXMLDocument(const xmlElement& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (auto ok = write(root, 0, out); !ok) return std::unexpected(ok.error());
  return out;
}

}  // namespace fenro::services::notifications
