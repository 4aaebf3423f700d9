/*
 * Converts the notification records to and from nlohmann JSON. For writing, the to_json overloads
 * build an object with put helpers that drop empty values, which reading then restores as the
 * record's defaults. For reading, a FromJSON function passes the fields of a default record to a
 * reader one by one, and the reader decides at the end between the record and the first error it
 * met. Nested records and lists go through the same kind of function, so an error deep inside
 * comes out unchanged at the top.
 */
#include "framework/pkg/services/notifications/records.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace fenro::services::notifications {

using nlohmann::json;

namespace {

// An empty string and a missing member mean the same here, because the reader leaves a field
// without a member at its default.
void putText(json& j, const char* name, const std::string& value) {
  if (!value.empty()) j[name] = value;
}

void putFlag(json& j, const char* name, bool value) {
  if (value) j[name] = true;
}

// Zero counts as unset, so a schedule with DelaySeconds 5 and At 0 is written as
// {"delaySeconds":5}.
void putNumber(json& j, const char* name, std::int64_t value) {
  if (value != 0) j[name] = value;
}

// The sizes are compared first because std::equal is given only the start of b and would read past
// the end of a shorter one.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An exact key first, else one that differs only in letter case; nullptr when there is none.
const json* member(const json& object, std::string_view name) {
  if (auto it = object.find(name); it != object.end()) return &*it;
  // The library iterates an object in key order, so among several spellings the one that sorts
  // first wins: for "id", an object with "Id" and "ID" gives "ID".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (sameIgnoringCase(it.key(), name)) return &*it;
  }
  return nullptr;
}

// Reads one record member by member, keeping the first type error.
class reader {
 public:
  reader(const json& j, std::string record) : j_(j), record_(std::move(record)) {
    // Null reads like an empty object and yields a default record. Another non-object value sets
    // the error at once, which turns the reads that follow into no-ops.
    if (!j_.is_object() && !j_.is_null()) fail(record_, j_);
  }

  void text(std::string_view name, std::string& out) {
    if (const json* v = present(name)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else {
        fail(name, *v);
      }
    }
  }
  void flag(std::string_view name, bool& out) {
    if (const json* v = present(name)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        fail(name, *v);
      }
    }
  }
  void number(std::string_view name, std::int64_t& out) {
    if (const json* v = present(name)) {
      // A number written with a fraction is refused even when it is whole: 5 is read, 5.0 is an
      // error.
      if (v->is_number_integer()) {
        out = v->get<std::int64_t>();
      } else {
        fail(name, *v);
      }
    }
  }
  void data(std::string_view name, DataMap& out);
  template <class T, class F>
  void list(std::string_view name, std::vector<T>& out, F&& read) {
    const json* v = present(name);
    if (v == nullptr) return;
    if (!v->is_array()) return fail(name, *v);
    for (const json& item : *v) {
      Result<T> r = read(item);
      // The element's error already names the nested record, so it is passed on as it is. Elements
      // read before it stay in out, but result() then drops the whole record.
      if (!r) return failWith(r.error());
      out.push_back(std::move(*r));
    }
  }
  template <class T, class F>
  void optional(std::string_view name, std::optional<T>& out, F&& read) {
    const json* v = present(name);
    if (v == nullptr) return;
    Result<T> r = read(*v);
    if (!r) return failWith(r.error());
    // An empty object also gets here, so {} gives a set optional holding defaults, while a missing
    // or null member leaves it unset.
    out = std::move(*r);
  }

  // Called last: an error wins over the value, so a half-filled record does not pass for a
  // complete one.
  template <class T>
  Result<T> result(T value) {
    if (err_) return std::unexpected(*err_);
    return value;
  }

 private:
  // The member when the record has it and it is not null (null leaves the field as it is).
  const json* present(std::string_view name) {
    // Once an error is set, later members count as absent, which is how the first error survives.
    if (err_ || !j_.is_object()) return nullptr;
    const json* v = member(j_, name);
    return v == nullptr || v->is_null() ? nullptr : v;
  }
  void fail(std::string_view name, const json& v) {
    failWith(errs::Errorf("json: cannot read {} into {}.{}", v.type_name(), record_, name));
  }
  void failWith(const Error& err) {
    if (!err_) err_ = err;
  }

  const json& j_;
  std::string record_;
  std::optional<Error> err_;
};

// Numbers of untyped values read as 64-bit floating point, at every depth.
json untyped(const json& v) {
  // An integer 3 becomes 3.0; integers beyond 2 to the 53rd can lose their lowest digits.
  if (v.is_number()) return v.get<double>();
  if (v.is_array()) {
    json out = json::array();
    for (const json& item : v) out.push_back(untyped(item));
    return out;
  }
  if (v.is_object()) {
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = untyped(it.value());
    return out;
  }
  return v;
}

// Keys are taken as they are spelled, with no case folding. A null inside the object is kept as a
// value, whereas a null in place of the object leaves out untouched.
void reader::data(std::string_view name, DataMap& out) {
  const json* v = present(name);
  if (v == nullptr) return;
  if (!v->is_object()) return fail(name, *v);
  for (auto it = v->begin(); it != v->end(); ++it) out[it.key()] = untyped(it.value());
}

Result<NotificationSound> soundFromJSON(const json& j) {
  NotificationSound v;
  reader r(j, "NotificationSound");
  r.flag("silent", v.Silent);
  r.text("name", v.Name);
  return r.result(std::move(v));
}

Result<NotificationAttachment> attachmentFromJSON(const json& j) {
  NotificationAttachment v;
  reader r(j, "NotificationAttachment");
  r.text("id", v.ID);
  r.text("path", v.Path);
  r.text("type", v.Type);
  return r.result(std::move(v));
}

Result<NotificationSchedule> scheduleFromJSON(const json& j) {
  NotificationSchedule v;
  reader r(j, "NotificationSchedule");
  r.number("delaySeconds", v.DelaySeconds);
  r.number("at", v.At);
  return r.result(v);
}

Result<NotificationAction> actionFromJSON(const json& j) {
  NotificationAction v;
  reader r(j, "NotificationAction");
  r.text("id", v.ID);
  r.text("title", v.Title);
  r.flag("destructive", v.Destructive);
  return r.result(std::move(v));
}

}  // namespace

void to_json(json& j, const NotificationSound& v) {
  // Starting from an object makes a record with nothing to write come out as {} instead of null.
  j = json::object();
  putFlag(j, "silent", v.Silent);
  putText(j, "name", v.Name);
}

void to_json(json& j, const NotificationAttachment& v) {
  j = json::object();
  putText(j, "id", v.ID);
  j["path"] = v.Path;
  putText(j, "type", v.Type);
}

void to_json(json& j, const NotificationSchedule& v) {
  j = json::object();
  putNumber(j, "delaySeconds", v.DelaySeconds);
  putNumber(j, "at", v.At);
}

void to_json(json& j, const NotificationOptions& v) {
  j = json::object();
  j["id"] = v.ID;
  j["title"] = v.Title;
  putText(j, "subtitle", v.Subtitle);
  putText(j, "body", v.Body);
  putText(j, "categoryId", v.CategoryID);
  if (!v.Data.empty()) j["data"] = v.Data;
  // The library finds the to_json overload by the value's type, here and for the vectors. A sound
  // with only defaults is written as {}, which keeps it distinct from no sound.
  if (v.Sound) j["sound"] = *v.Sound;
  if (!v.Attachments.empty()) j["attachments"] = v.Attachments;
  putText(j, "threadId", v.ThreadID);
  putText(j, "interruptionLevel", v.InterruptionLevel);
  if (v.Schedule) j["schedule"] = *v.Schedule;
}

void to_json(json& j, const NotificationAction& v) {
  j = json::object();
  putText(j, "id", v.ID);
  putText(j, "title", v.Title);
  putFlag(j, "destructive", v.Destructive);
}

void to_json(json& j, const NotificationCategory& v) {
  j = json::object();
  putText(j, "id", v.ID);
  if (!v.Actions.empty()) j["actions"] = v.Actions;
  putFlag(j, "hasReplyField", v.HasReplyField);
  putText(j, "replyPlaceholder", v.ReplyPlaceholder);
  putText(j, "replyButtonTitle", v.ReplyButtonTitle);
}

void to_json(json& j, const NotificationResponse& v) {
  j = json::object();
  putText(j, "id", v.ID);
  putText(j, "actionIdentifier", v.ActionIdentifier);
  // The options use "categoryId" for the same field, so the two names are not interchangeable when
  // reading.
  putText(j, "categoryIdentifier", v.CategoryID);
  putText(j, "title", v.Title);
  putText(j, "subtitle", v.Subtitle);
  putText(j, "body", v.Body);
  putText(j, "userText", v.UserText);
  if (!v.UserInfo.empty()) j["userInfo"] = v.UserInfo;
}

// The order of the reads decides which error is reported: {"title":1,"id":2} fails on id, because
// id is asked for first.
Result<NotificationOptions> optionsFromJSON(const json& j) {
  NotificationOptions v;
  reader r(j, "NotificationOptions");
  r.text("id", v.ID);
  r.text("title", v.Title);
  r.text("subtitle", v.Subtitle);
  r.text("body", v.Body);
  r.text("categoryId", v.CategoryID);
  r.data("data", v.Data);
  r.optional("sound", v.Sound, soundFromJSON);
  r.list("attachments", v.Attachments, attachmentFromJSON);
  r.text("threadId", v.ThreadID);
  r.text("interruptionLevel", v.InterruptionLevel);
  r.optional("schedule", v.Schedule, scheduleFromJSON);
  return r.result(std::move(v));
}

Result<NotificationCategory> categoryFromJSON(const json& j) {
  NotificationCategory v;
  reader r(j, "NotificationCategory");
  r.text("id", v.ID);
  r.list("actions", v.Actions, actionFromJSON);
  r.flag("hasReplyField", v.HasReplyField);
  r.text("replyPlaceholder", v.ReplyPlaceholder);
  r.text("replyButtonTitle", v.ReplyButtonTitle);
  return r.result(std::move(v));
}

Result<NotificationResponse> responseFromJSON(const json& j) {
  NotificationResponse v;
  reader r(j, "NotificationResponse");
  r.text("id", v.ID);
  r.text("actionIdentifier", v.ActionIdentifier);
  r.text("categoryIdentifier", v.CategoryID);
  r.text("title", v.Title);
  r.text("subtitle", v.Subtitle);
  r.text("body", v.Body);
  r.text("userText", v.UserText);
  r.data("userInfo", v.UserInfo);
  return r.result(std::move(v));
}

}  // namespace fenro::services::notifications
