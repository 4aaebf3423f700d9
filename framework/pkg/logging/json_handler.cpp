/*
 * Builds one JSON object per record as a string and hands it to the sink in a single Write.
 * AppendAttr and AppendValue call each other, so nested groups become nested objects. Since
 * AppendAttr starts with a comma, its output can follow "msg" directly in Handle, or be encoded
 * ahead into preset_ by WithAttrs.
 */
#include "framework/pkg/logging/json_handler.hpp"

#include <fmt/format.h>

#include <iterator>

#include "framework/pkg/logging/encode.hpp"

namespace fenro::logging {

namespace {

void AppendValue(std::string& out, const Value& v);

void AppendAttr(std::string& out, const Attr& attr) {
  out += ',';
  detail::AppendQuoted(out, attr.key);
  out += ':';
  AppendValue(out, attr.value);
}

void AppendValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      detail::AppendQuoted(out, v.AsString());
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
      detail::AppendDouble(out, v.AsDouble(), true);
      return;
    case Value::Kind::Duration:
      detail::AppendQuoted(out, FormatDuration(v.AsDuration()));
      return;
    case Value::Kind::Time:
      detail::AppendQuoted(out, FormatTime(v.AsTime()));
      return;
    case Value::Kind::Error:
      detail::AppendQuoted(out, v.AsError().Text());
      return;
    // For a group holding a=1 the loop leaves {,"a":1 and the erase turns it into {"a":1}. An
    // empty group adds nothing after the brace, so the size test skips the erase and {} results.
    case Value::Kind::Group: {
      const std::size_t open = out.size();
      out += '{';
      for (const Attr& attr : v.AsGroup()) AppendAttr(out, attr);
      // Every member was written with a leading comma; the first one's becomes the brace.
      if (out.size() > open + 1) out.erase(open + 1, 1);
      out += '}';
      return;
    }
  }
}

}  // namespace

JSONHandler::JSONHandler(std::shared_ptr<Sink> sink, HandlerOptions options)
    : sink_(std::move(sink)), options_(options) {}

void JSONHandler::Handle(const Record& record) {
  if (!sink_) return;
  std::string line = "{\"time\":\"";
  line += FormatTime(record.time);
  line += "\",\"level\":\"";
  line += ToString(record.level);
  line += "\",\"msg\":";
  detail::AppendQuoted(line, record.message);
  // Already encoded, so it goes in as it is, ahead of the record's own attributes. Repeated keys
  // are not merged.
  line += preset_;
  for (const Attr& attr : record.attrs) AppendAttr(line, attr);
  line += "}\n";
  sink_->Write(line);
}

std::shared_ptr<Handler> JSONHandler::WithAttrs(std::span<const Attr> attrs) const {
  // Copying keeps the sink, the options and the earlier preset_, so chained calls accumulate while
  // this handler stays unchanged.
  auto handler = std::make_shared<JSONHandler>(*this);
  for (const Attr& attr : attrs) AppendAttr(handler->preset_, attr);
  return handler;
}

}  // namespace fenro::logging
