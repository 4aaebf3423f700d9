/*
 * Checks the exact JSON text of the records, a full round trip, and the reader's handling of key
 * case, nulls, unknown keys and wrong types. The expected strings are compared byte for byte, so
 * renaming a member or writing an empty one breaks them.
 */
#include "framework/pkg/services/notifications/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace fenro::services::notifications {
namespace {

using nlohmann::json;

TEST(NotificationRecords, WriteTheirJSONNamesAndLeaveEmptyMembersOut) {
  EXPECT_EQ(json(NotificationOptions{.ID = "1", .Title = "A"}).dump(), R"({"id":"1","title":"A"})");
  const NotificationOptions full{
      .ID = "1",
      .Title = "A",
      .Subtitle = "s",
      .Body = "B",
      .CategoryID = "c",
      .Data = {{"n", 2.5}, {"t", "x"}},
      .Sound = NotificationSound{.Silent = true},
      .Attachments = {{.Path = "C:\\a.png", .Type = "hero"}},
      .ThreadID = "th",
      .InterruptionLevel = "active",
      .Schedule = NotificationSchedule{.DelaySeconds = 5},
  };
  // The library's objects are sorted by key, so the expected text is alphabetical and does not
  // follow the order in which to_json writes.
  EXPECT_EQ(json(full).dump(),
            R"({"attachments":[{"path":"C:\\a.png","type":"hero"}],"body":"B","categoryId":"c",)"
            R"("data":{"n":2.5,"t":"x"},"id":"1","interruptionLevel":"active",)"
            R"("schedule":{"delaySeconds":5},"sound":{"silent":true},"subtitle":"s",)"
            R"("threadId":"th","title":"A"})");
  EXPECT_EQ(json(NotificationResponse{.ID = "1", .CategoryID = "c"}).dump(),
            R"({"categoryIdentifier":"c","id":"1"})");
  EXPECT_EQ(json(NotificationCategory{
                     .ID = "c", .Actions = {{.ID = "a", .Title = "T"}}, .HasReplyField = true})
                .dump(),
            R"({"actions":[{"id":"a","title":"T"}],"hasReplyField":true,"id":"c"})");

  // Reading back must restore the nested optional and list members too, which the defaulted
  // comparison covers field by field.
  Result<NotificationOptions> back = optionsFromJSON(json(full));
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, full);
}

TEST(NotificationRecords, ReadKeysInAnyCaseAndNumbersOfDataAsFloatingPoint) {
  // Covers four rules at once: keys in another case match, "extra" is ignored, a null sound stays
  // unset, and the integers in data change type even inside a list.
  Result<NotificationOptions> read = optionsFromJSON(json::parse(
      R"({"ID":"1","Title":"A","extra":true,"data":{"n":3,"list":[1,{"k":2}]},"sound":null})"));
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->ID, "1");
  EXPECT_EQ(read->Title, "A");
  EXPECT_FALSE(read->Sound.has_value());
  EXPECT_TRUE(read->Data.at("n").is_number_float());
  EXPECT_TRUE(read->Data.at("list")[1]["k"].is_number_float());

  Result<NotificationOptions> wrong = optionsFromJSON(json::parse(R"({"id":1})"));
  ASSERT_FALSE(wrong.has_value());
  // The error carries the name the reader asked for and the library's word for the type found.
  EXPECT_EQ(wrong.error().Text(), "json: cannot read number into NotificationOptions.id");
  Result<NotificationCategory> nested =
      categoryFromJSON(json::parse(R"({"id":"c","actions":[{"title":false}]})"));
  ASSERT_FALSE(nested.has_value());
  // The innermost record is named, not the category that holds the list.
  EXPECT_EQ(nested.error().Text(), "json: cannot read boolean into NotificationAction.title");
  EXPECT_FALSE(responseFromJSON(json::array()).has_value());
}

}  // namespace
}  // namespace fenro::services::notifications
