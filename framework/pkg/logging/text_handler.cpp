/*
 * Builds one line of key=value pairs per record and hands it to the sink in a single Write.
 * AppendAttr flattens groups into dotted keys, and AppendText decides whether a key or text value
 * needs quotes. WithAttrs encodes its attributes ahead into preset_, which Handle places between
 * the message and the record's own attributes.
 */
#include "framework/pkg/logging/text_handler.hpp"

#include <fmt/format.h>

#include <iterator>

#include "framework/pkg/logging/encode.hpp"

namespace fenro::logging {

namespace {

// `text` as it is when a reader can tell where it ends and it needs no escape, quoted otherwise.
void AppendText(std::string& out, std::string_view text) {
  // The quoted form is written first and serves as the test: if it is just the text between two
  // quotes, nothing was escaped. For main it is 6 characters, 4 plus 2, so the quotes are dropped
  // again. a=b needs no escape but stays quoted because of the '='.
  const std::size_t start = out.size();
  detail::AppendQuoted(out, text);
  const std::string_view quoted = std::string_view(out).substr(start);
  const bool plain = !text.empty() && text.find_first_of(" =") == std::string_view::npos &&
                     quoted.size() == text.size() + 2 && quoted.substr(1, text.size()) == text;
  if (plain) {
    out.resize(start);
    out += text;
  }
}

void AppendAttr(std::string& out, std::string_view prefix, const Attr& attr) {
  // A member id of the group window becomes window.id, and deeper groups extend the prefix
  // further. A group with an empty key adds no prefix at its top level.
  const std::string key = prefix.empty() ? attr.key : fmt::format("{}.{}", prefix, attr.key);
  const Value& v = attr.value;
  // A group writes nothing of its own, so an empty one leaves no trace in the line.
  if (v.kind() == Value::Kind::Group) {
    for (const Attr& member : v.AsGroup()) AppendAttr(out, key, member);
    return;
  }
  out += ' ';
  AppendText(out, key);
  out += '=';
  switch (v.kind()) {
    case Value::Kind::String:
      AppendText(out, v.AsString());
      return;
    case Value::Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Value::Kind::Int64:
      fmt::format_to(std::back_inserter(out), "{}", v.AsInt64());
      return;
    case Value::Kind::Uint64:
      fmt::format_to(std::back_inserter(out), "{}", v.AsUint64());
      return;
    case Value::Kind::Double:
      detail::AppendDouble(out, v.AsDouble(), false);
      return;
    case Value::Kind::Duration:
      // Written without the quoting test, as the formatted durations and times hold no blank, '='
      // or quote.
      out += FormatDuration(v.AsDuration());
      return;
    case Value::Kind::Time:
      out += FormatTime(v.AsTime());
      return;
    case Value::Kind::Error:
      AppendText(out, v.AsError().Text());
      return;
    // Not reached, since groups return above.
    case Value::Kind::Group:
      return;
  }
}

}  // namespace

TextHandler::TextHandler(std::shared_ptr<Sink> sink, HandlerOptions options)
    : sink_(std::move(sink)), options_(options) {}

void TextHandler::Handle(const Record& record) {
  if (!sink_) return;
  std::string line = "time=";
  line += FormatTime(record.time);
  line += " level=";
  line += ToString(record.level);
  line += " msg=";
  AppendText(line, record.message);
  line += preset_;
  for (const Attr& attr : record.attrs) AppendAttr(line, {}, attr);
  line += '\n';
  sink_->Write(line);
}

std::shared_ptr<Handler> TextHandler::WithAttrs(std::span<const Attr> attrs) const {
  // The copy brings the earlier preset_ along, so chained calls add up in order.
  auto handler = std::make_shared<TextHandler>(*this);
  for (const Attr& attr : attrs) AppendAttr(handler->preset_, {}, attr);
  return handler;
}

}  // namespace fenro::logging
