/*
 * Checks the exact bytes that the JSON and text handlers write, then how loggers built on them
 * filter levels and carry attributes. A shared table of cases feeds one record at a time straight
 * into each handler, while the later tests mostly go through Logger and read the result back from
 * a memory sink. Time is pinned by passing FixedTime as the record's time or as the logger's
 * clock, so whole lines can be compared; only the last test uses the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::logging {
namespace {

using namespace std::chrono_literals;

// Has the signature Logger expects of a clock, so the tests pass the function itself. Its value
// and kTime describe the same instant and must change together.
Time FixedTime() {
  using namespace std::chrono;
  return sys_days{2024y / May / 1} + 12h + 34min + 56s + 789ms;
}
constexpr const char* kTime = "2024-05-01T12:34:56.789Z";

// Keeps every Write call apart, so a handler that splits a line over several writes shows.
class WriteRecorder final : public Sink {
 public:
  // The view is copied into an owned string, because the handler's buffer may be gone once Write
  // returns.
  void Write(std::string_view line) override { writes.emplace_back(line); }
  std::vector<std::string> writes;
};

// One input with the line body expected from each format. Both handler tests run over the same
// cases, so a new case needs both strings.
struct Case {
  const char* name;
  std::string msg;
  std::vector<Attr> attrs;
  std::string json;  // without the "time" and "level" members and the closing brace
  std::string text;  // after "time=... level=INFO "
};

// The formats differ most on groups: JSON nests them and keeps an empty one as {}, while text
// joins the names with dots, as in window.size.w=800, and drops the empty one. Text quotes a key
// or value only when needed: a=b, an empty string and a backslash path are quoted, a/b is not. For
// bad UTF-8, the cut-off sequence e2 82 becomes one U+FFFD, but the overlong c0 af becomes two.
std::vector<Case> Cases() {
  using namespace std::chrono;
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"no attributes",
       "Desktop started",
       {},
       R"("msg":"Desktop started")",
       R"(msg="Desktop started")"},
      {"value kinds",
       "started",
       {{"window", "main"},
        {"ok", true},
        {"count", -3},
        {"big", std::numeric_limits<uint64_t>::max()},
        {"min", std::numeric_limits<int64_t>::min()},
        {"ratio", 1.5},
        {"took", 1500ms},
        {"at", sys_days{2000y / January / 2} + 3h + 4min + 5s + 6ms},
        {"error", fenro::Error("open failed", fenro::Error("access denied"))}},
       R"("msg":"started","window":"main","ok":true,"count":-3,"big":18446744073709551615,)"
       R"("min":-9223372036854775808,"ratio":1.5,"took":"1.5s","at":"2000-01-02T03:04:05.006Z",)"
       R"("error":"open failed: access denied")",
       R"(msg=started window=main ok=true count=-3 big=18446744073709551615 )"
       R"(min=-9223372036854775808 ratio=1.5 took=1.5s at=2000-01-02T03:04:05.006Z )"
       R"(error="open failed: access denied")"},
      {"numbers JSON cannot hold",
       "m",
       {{"nan", std::numeric_limits<double>::quiet_NaN()}, {"up", inf}, {"down", -inf}},
       R"("msg":"m","nan":"NaN","up":"+Inf","down":"-Inf")",
       "msg=m nan=NaN up=+Inf down=-Inf"},
      {"escaping",
       "say \"hi\"\nthen go",
       {{"tab", "a\tb"},
        {"ctl", std::string("\x01\x1f", 2)},
        {"path", "C:\\Users\\x"},
        {"eq", "a=b"},
        {"empty", ""},
        {"key with space", "v"},
        {"uni", "Gr\u00fc\u00dfe\u2713"},
        {"slash", "a/b"}},
       R"("msg":"say \"hi\"\nthen go","tab":"a\tb","ctl":"\u0001\u001f","path":"C:\\Users\\x",)"
       R"("eq":"a=b","empty":"","key with space":"v","uni":"Gr)"
       "\u00fc\u00dfe\u2713"
       R"(","slash":"a/b")",
       R"(msg="say \"hi\"\nthen go" tab="a\tb" ctl="\u0001\u001f" path="C:\\Users\\x" )"
       R"(eq="a=b" empty="" "key with space"=v uni=Gr)"
       "\u00fc\u00dfe\u2713"
       R"( slash=a/b)"},
      {"groups",
       "m",
       {Group("window", {{"id", 3}, Group("size", {{"w", 800}, {"h", 600}})}),
        Group("none", {}),
        {"after", 1}},
       R"("msg":"m","window":{"id":3,"size":{"w":800,"h":600}},"none":{},"after":1)",
       "msg=m window.id=3 window.size.w=800 window.size.h=600 after=1"},
      {"keys are kept as given, twice included",
       "m",
       {{"msg", "again"}, {"a", 1}, {"a", 2}},
       R"("msg":"m","msg":"again","a":1,"a":2)",
       "msg=m msg=again a=1 a=2"},
      // Bytes that are not UTF-8 become U+FFFD in message, keys and values alike.
      {"invalid UTF-8",
       "bad \xff byte",
       {{"k\xc3", "cut \xe2\x82"}, {"overlong", "\xc0\xaf"}},
       "\"msg\":\"bad \uFFFD byte\",\"k\uFFFD\":\"cut \uFFFD\",\"overlong\":\"\uFFFD\uFFFD\"",
       "msg=\"bad \uFFFD byte\" \"k\uFFFD\"=\"cut \uFFFD\" overlong=\"\uFFFD\uFFFD\""},
  };
}

TEST(JSONHandler, WritesOneExactObjectPerLine) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<WriteRecorder>();
    JSONHandler handler(sink);
    // Handle is called directly, without a Logger, so the outcome depends on the record alone.
    handler.Handle(Record{FixedTime(), Level::Info, c.msg, c.attrs});
    ASSERT_EQ(sink->writes.size(), 1u);
    // The fragment in the case has no closing brace, so it is added here with the newline that
    // ends the line.
    const std::string expected =
        std::string(R"({"time":")") + kTime + R"(","level":"INFO",)" + c.json + "}\n";
    EXPECT_EQ(sink->writes[0], expected);
    // Whatever went in, the line is valid JSON (the parser rejects bad UTF-8 too).
    EXPECT_TRUE(nlohmann::json::accept(sink->writes[0])) << sink->writes[0];
  }
}

TEST(TextHandler, WritesOneExactLine) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<WriteRecorder>();
    TextHandler handler(sink);
    handler.Handle(Record{FixedTime(), Level::Info, c.msg, c.attrs});
    ASSERT_EQ(sink->writes.size(), 1u);
    // The newline is part of the same single write as the text before it.
    EXPECT_EQ(sink->writes[0], std::string("time=") + kTime + " level=INFO " + c.text + "\n");
  }
}

TEST(LogHandlers, LevelNameInLine) {
  auto json_sink = std::make_shared<MemorySink>();
  auto text_sink = std::make_shared<MemorySink>();
  // The minimum lies below Debug - 2, the lowest level used here, so no line in this test falls
  // under it.
  JSONHandler json(json_sink, {.level = Level::Debug - 4});
  TextHandler text(text_sink, {.level = Level::Debug - 4});
  // A level between the named ones prints as a name plus an offset: Info + 2 gives INFO+2. Debug -
  // 2 gives DEBUG-2, counted down from the lowest name.
  for (Level level : {Level::Debug - 2, Level::Warn, Level::Info + 2}) {
    json.Handle(Record{FixedTime(), level, "m", {}});
    text.Handle(Record{FixedTime(), level, "m", {}});
  }
  EXPECT_EQ(json_sink->Text(),
            std::string(R"({"time":")") + kTime + R"(","level":"DEBUG-2","msg":"m"})" + "\n" +
                R"({"time":")" + kTime + R"(","level":"WARN","msg":"m"})" + "\n" + R"({"time":")" +
                kTime + R"(","level":"INFO+2","msg":"m"})" + "\n");
  // Lines gives the entries without their newlines, whereas Text above keeps them.
  EXPECT_EQ(text_sink->Lines(), (std::vector<std::string>{
                                    std::string("time=") + kTime + " level=DEBUG-2 msg=m",
                                    std::string("time=") + kTime + " level=WARN msg=m",
                                    std::string("time=") + kTime + " level=INFO+2 msg=m",
                                }));
}

TEST(LogHandlers, MinimumLevelFilters) {
  // The minimum is inclusive: with Info as minimum, a line at Info is written and one at Info - 1
  // is not.
  const struct {
    Level minimum;
    Level level;
    bool written;
  } cases[] = {
      {Level::Info, Level::Info, true},        {Level::Info, Level::Info + 2, true},
      {Level::Info, Level::Info - 1, false},   {Level::Info, Level::Debug, false},
      {Level::Warn, Level::Info, false},       {Level::Warn, Level::Warn, true},
      {Level::Warn, Level::Error, true},       {Level::Debug, Level::Debug, true},
      {Level::Debug, Level::Debug - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToString(c.minimum) + " handler, " + ToString(c.level) + " line");
    auto json_sink = std::make_shared<MemorySink>();
    auto text_sink = std::make_shared<MemorySink>();
    const Logger json(std::make_shared<JSONHandler>(json_sink, HandlerOptions{c.minimum}),
                      FixedTime);
    const Logger text(std::make_shared<TextHandler>(text_sink, HandlerOptions{c.minimum}),
                      FixedTime);
    // Enabled and the lines actually written are checked against the same flag, so the two cannot
    // disagree unnoticed.
    EXPECT_EQ(json.Enabled(c.level), c.written);
    EXPECT_EQ(text.Enabled(c.level), c.written);
    json.Log(c.level, "m");
    text.Log(c.level, "m");
    EXPECT_EQ(json_sink->Lines().size(), c.written ? 1u : 0u);
    EXPECT_EQ(text_sink->Lines().size(), c.written ? 1u : 0u);
  }
}

// No HandlerOptions are passed, so this pins the default. Comparing the whole text also proves
// that the Debug call left nothing behind.
TEST(LogHandlers, DefaultMinimumIsInfo) {
  auto sink = std::make_shared<MemorySink>();
  const Logger logger(std::make_shared<JSONHandler>(sink), FixedTime);
  logger.Debug("hidden");
  logger.Info("shown");
  EXPECT_EQ(sink->Text(),
            std::string(R"({"time":")") + kTime + R"(","level":"INFO","msg":"shown"})" + "\n");
}

// Each With returns a new logger that writes to the same sink, so lines from parent and child
// arrive in call order. The order of attributes is the oldest With first, then later ones, then
// those of the call: component, window, name, x.
TEST(Logger, WithPutsItsAttributesFirstAndLeavesTheParentAlone) {
  auto json_sink = std::make_shared<MemorySink>();
  auto text_sink = std::make_shared<MemorySink>();
  // The pair type is spelled out because a braced list needs one element type, and the two handler
  // pointers have different ones.
  for (const auto& [handler, sink] : {
           std::pair<std::shared_ptr<Handler>, MemorySink*>{
               std::make_shared<JSONHandler>(json_sink), json_sink.get()},
           std::pair<std::shared_ptr<Handler>, MemorySink*>{
               std::make_shared<TextHandler>(text_sink), text_sink.get()},
       }) {
    const Logger base(handler, FixedTime);
    const Logger framework = base.With({{"component", "framework"}});
    const Logger window = framework.With({Group("window", {{"id", 2}}), {"name", "chat"}});
    window.Warn("Window moved", {{"x", 10}});
    // Logged after the window logger was made, to show that its group and name did not leak into
    // the logger it came from.
    framework.Info("Tray ready");
    base.Info("Plain", {{"component", "client"}});
    // An empty With adds nothing, yet the component from the earlier With must survive it.
    framework.With({}).Error("Failed", {{"error", fenro::Error("boom")}});
  }
  const std::string t = std::string(R"({"time":")") + kTime + R"(",)";
  EXPECT_EQ(json_sink->Lines(),
            (std::vector<std::string>{
                t + R"("level":"WARN","msg":"Window moved","component":"framework",)"
                    R"("window":{"id":2},"name":"chat","x":10})",
                t + R"("level":"INFO","msg":"Tray ready","component":"framework"})",
                t + R"("level":"INFO","msg":"Plain","component":"client"})",
                t + R"("level":"ERROR","msg":"Failed","component":"framework","error":"boom"})",
            }));
  const std::string p = std::string("time=") + kTime + " ";
  EXPECT_EQ(text_sink->Lines(),
            (std::vector<std::string>{
                p + R"(level=WARN msg="Window moved" component=framework window.id=2 )"
                    "name=chat x=10",
                p + R"(level=INFO msg="Tray ready" component=framework)",
                p + "level=INFO msg=Plain component=client",
                p + "level=ERROR msg=Failed component=framework error=boom",
            }));
}

TEST(Logger, AttributesCollectedAtRunTime) {
  auto sink = std::make_shared<MemorySink>();
  const Logger logger(std::make_shared<TextHandler>(sink), FixedTime);
  std::vector<Attr> attrs;
  for (int i = 0; i < 3; ++i) attrs.push_back({"n" + std::to_string(i), i});
  // The first attribute is given both to With and to the call, so n0=0 appears twice: attributes
  // are joined, not merged by key.
  logger.With(std::span<const Attr>(attrs).first(1)).Log(Level::Info, "m", attrs);
  EXPECT_EQ(sink->Text(), std::string("time=") + kTime + " level=INFO msg=m n0=0 n0=0 n1=1 n2=2\n");
}

TEST(Logger, UsesTheSystemClockByDefault) {
  auto sink = std::make_shared<MemorySink>();
  const Logger logger(std::make_shared<JSONHandler>(sink));
  // Floored to the milliseconds a line keeps, so the lower bound cannot lie after a line logged
  // within the same millisecond.
  const auto before =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  logger.Info("m");
  const auto after = std::chrono::system_clock::now();
  const auto line = nlohmann::json::parse(sink->Text());
  const std::string time = line.at("time");
  // Comparing strings works because the format has a fixed width and runs from year down to
  // millisecond, so text order is time order.
  EXPECT_GE(time, FormatTime(before));
  EXPECT_LE(time, FormatTime(after));
}

}  // namespace
}  // namespace fenro::logging
