#include "framework/pkg/application/single_instance/single_instance.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/internal/base64/base64.hpp"
#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {
namespace {

// The span points into the text without copying it, so the text must outlive the call that uses
// it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// keyOf(1) is the bytes 1, 2, 3 up to 32. The seeds used here give keys that are not all zero, so
// they count as real keys, and different seeds differ in every byte.
encryptionKey keyOf(std::uint8_t seed) {
  encryptionKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

// The literals are pinned because separate processes find each other by these names; a changed
// suffix would stop two builds from meeting.
TEST(SingleInstance, Names) {
  const singleInstanceNames names = namesFor("abc");
  EXPECT_EQ(names.mutex, "fenro-app-abc-sim");
  EXPECT_EQ(names.className, "fenro-app-abc-sic");
  EXPECT_EQ(names.windowName, "fenro-app-abc-siw");
}

TEST(SingleInstance, JsonShape) {
  SecondInstanceData data{{"C:\\app.exe", "--autostart"}, "C:\\work", {}};
  EXPECT_EQ(encodeSecondInstanceData(data),
            R"({"args":["C:\\app.exe","--autostart"],"workingDir":"C:\\work"})");
  // Inserted as b then a, but std::map iterates in key order, so the expected text has a first.
  data.AdditionalData = {{"b", "2"}, {"a", "1"}};
  const std::string withExtra = encodeSecondInstanceData(data);
  EXPECT_EQ(withExtra, R"({"args":["C:\\app.exe","--autostart"],"workingDir":"C:\\work",)"
                       R"("additionalData":{"a":"1","b":"2"}})");
  Result<SecondInstanceData> back = decodeSecondInstanceData(withExtra);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Args, data.Args);
  EXPECT_EQ(back->WorkingDir, data.WorkingDir);
  EXPECT_EQ(back->AdditionalData, data.AdditionalData);

  // The empty text and the lone brace do not parse, the list has the wrong root type, and the
  // other two parse but hold a field of the wrong type.
  for (const char* bad : {"", "[]", "{\"args\":\"x\"}", "{\"workingDir\":1}", "{"}) {
    EXPECT_FALSE(decodeSecondInstanceData(bad)) << bad;
  }
}

TEST(SingleInstance, SealedRoundTripAndRefusals) {
  const std::string plain = R"({"args":["a"],"workingDir":""})";
  const encryptionKey key = keyOf(1);
  Result<std::string> sealed = encrypt(bytesOf(plain), key);
  ASSERT_TRUE(sealed);
  Result<std::vector<std::uint8_t>> raw = internal::base64::Decode(*sealed);
  ASSERT_TRUE(raw);
  // The plain text is 30 bytes, so the sealed form is 12 + 30 + 16 = 58 bytes before Base64.
  EXPECT_EQ(raw->size(), 12 + plain.size() + 16);
  // A fresh nonce each time.
  Result<std::string> again = encrypt(bytesOf(plain), key);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);

  Result<std::vector<std::uint8_t>> opened = decrypt(*sealed, key);
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);

  // Another key of the right length must fail authentication rather than yield garbage bytes.
  EXPECT_FALSE(decrypt(*sealed, keyOf(2)));
  // One flipped bit in each part: offset 0 lies in the nonce, 12 is the first encrypted byte, and
  // the last byte belongs to the tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, raw->size() - 1}) {
    std::vector<std::uint8_t> tampered = *raw;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(decrypt(internal::base64::Encode(tampered), key)) << at;
  }
  // Cut short: 11 bytes is not even a nonce; 12 to 27 bytes hold no whole tag.
  for (std::size_t size : {std::size_t{11}, std::size_t{12}, std::size_t{27}}) {
    std::vector<std::uint8_t> shortened(raw->begin(), raw->begin() + static_cast<long>(size));
    Result<std::vector<std::uint8_t>> r = decrypt(internal::base64::Encode(shortened), key);
    ASSERT_FALSE(r) << size;
    // The exact text is checked just for 11 bytes, which decrypt refuses itself; the longer ones
    // are refused by the cipher call, whose wording is not pinned here.
    if (size == 11) {
      EXPECT_EQ(r.error().Text(), "invalid encrypted data");
    }
  }
  EXPECT_FALSE(decrypt("not base64!", key));
}

TEST(SingleInstance, HandOffTextPlainAndSealed) {
  SecondInstanceData data{{"app", "--x"}, "/w", {{"k", "v"}}};
  // The key is left at its all-zero default, which selects the unsealed form.
  SingleInstanceOptions plain;
  Result<std::string> text = handOffText(data, plain);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, encodeSecondInstanceData(data));

  SingleInstanceOptions sealed;
  sealed.EncryptionKey = keyOf(9);
  Result<std::string> secret = handOffText(data, sealed);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->find("--x"), std::string::npos);
  Result<SecondInstanceData> read = readHandOff(*secret, sealed);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Args, data.Args);
  EXPECT_EQ(read->AdditionalData, data.AdditionalData);
  // Each side must agree on whether the text is sealed.
  EXPECT_FALSE(readHandOff(*secret, plain));
  // The plain text starts with a brace, which is no Base64 character, so it fails before any
  // decryption.
  EXPECT_FALSE(readHandOff(*text, sealed));
}

// Four bad hand-offs, each failing at a different stage, come before a good one; the good one must
// still arrive.
TEST(SingleInstance, ReceiverDropsBadHandOffsAndGoesOn) {
  SingleInstanceOptions options;
  options.EncryptionKey = keyOf(3);
  std::vector<std::vector<std::string>> seen;
  options.OnSecondInstanceLaunch = [&](const SecondInstanceData& d) { seen.push_back(d.Args); };
  SingleInstanceOptions otherKey = options;
  otherKey.EncryptionKey = keyOf(4);

  // There is room for all five texts because nothing receives until the last one is queued.
  conc::Queue<std::string> queue(8);
  ASSERT_TRUE(queue.Send(*handOffText({{"wrong-key"}, "", {}}, otherKey)));
  // Valid Base64, but its 11 bytes are one short of a nonce.
  ASSERT_TRUE(queue.Send(internal::base64::Encode(std::vector<std::uint8_t>(11))));
  ASSERT_TRUE(queue.Send(*encrypt(bytesOf("not json"), options.EncryptionKey)));
  // The object is level 1 and the four lists are levels 2 to 5, one past the bound of 4.
  ASSERT_TRUE(queue.Send(*encrypt(bytesOf(R"({"args":[[[["x"]]]]})"), options.EncryptionKey)));
  ASSERT_TRUE(queue.Send(*handOffText({{"good"}, "", {}}, options)));
  // Closing first lets receiveHandOffs work through what is queued and then return on this thread.
  queue.Close();
  std::vector<std::string> warnings;
  receiveHandOffs(queue, options, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(seen, std::vector<std::vector<std::string>>{{"good"}});
  // One line for each refusal, saying why.
  ASSERT_EQ(warnings.size(), 4u);
  for (const std::string& w : warnings) {
    EXPECT_TRUE(w.starts_with("second instance launch refused: ")) << w;
  }
  // Warnings come in the order of sending, so index 0 is the text sealed with the other key.
  EXPECT_NE(warnings[0].find("message authentication failed"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[1], "second instance launch refused: invalid encrypted data");
  EXPECT_NE(warnings[2].find("invalid second instance data"), std::string::npos) << warnings[2];
  EXPECT_EQ(warnings[3],
            "second instance launch refused: invalid second instance data: JSON nests "
            "deeper than 4 levels");
}

// The depth and type checks overlap: a list within "args" reaches level 3 and is refused for its
// type, while four nested lists reach level 5 and are refused for depth before any type is looked
// at.
TEST(SingleInstance, DecodingRefusesDeepTextsAndWrongTypes) {
  const struct {
    const char* text;
    const char* error;  // null: decodes
  } cases[] = {
      {R"({"args":["a"],"additionalData":{"k":"v"}})", nullptr},
      {R"({"args":null,"workingDir":null,"additionalData":null})", nullptr},
      {R"({"args":[["a"]]})", "invalid second instance data: an argument is not a text"},
      {R"({"args":[[[["a"]]]]})", "invalid second instance data: JSON nests deeper than 4 levels"},
      {R"({"additionalData":{"k":1}})",
       "invalid second instance data: an additional value is not a text"},
      {R"({"additionalData":[]})",
       "invalid second instance data: \"additionalData\" is not an object"},
      {R"({"workingDir":[]})", "invalid second instance data: \"workingDir\" is not a text"},
      {"[]", "invalid second instance data"},
  };
  for (const auto& c : cases) {
    Result<SecondInstanceData> data = decodeSecondInstanceData(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(data) << c.text << ": " << data.error().Text();
    } else {
      ASSERT_FALSE(data) << c.text;
      EXPECT_EQ(data.error().Text(), c.error);
    }
  }
  // Megabytes of nesting are refused at the level past the bound, not read to the end.
  const std::string deep = R"({"args":)" + std::string(4'000'000, '[');
  // The brackets are never closed, so reading to the end would give a syntax error. Getting
  // ErrTooDeep shows that the bound stopped it first, and that wrapping the error keeps its
  // identity.
  Result<SecondInstanceData> refused = decodeSecondInstanceData(deep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(errs::Is(refused.error(), internal::jsondecode::ErrTooDeep()));
}

// Plays the lock of a second process: acquire fails as already running, and calls are recorded in
// order. The log is held by reference, so it must outlive the lock.
class fakeLock : public platformLock {
 public:
  explicit fakeLock(std::vector<std::string>& log) : log_(log) {}
  Result<> acquire(const std::string& id, handOffQueue) override {
    log_.push_back("acquire " + id);
    return std::unexpected(errAlreadyRunning());
  }
  Result<> notify(const std::string& text) override {
    log_.push_back(text);
    return {};
  }
  void release() override { log_.push_back("release"); }

 private:
  std::vector<std::string>& log_;
};

TEST(SingleInstance, SecondProcessHandsOffItsArguments) {
  std::vector<std::string> log;
  SingleInstanceOptions options;
  options.UniqueID = "abc";
  singleInstanceStart start =
      newSingleInstanceManager(options, std::make_unique<fakeLock>(log), nullptr);
  ASSERT_FALSE(start.acquired);
  EXPECT_TRUE(errs::Is(start.acquired.error(), errAlreadyRunning()));
  // The manager is usable although acquire failed; handing off is what a second process needs it
  // for.
  ASSERT_TRUE(start.manager->notifyFirstInstance({"prog", "--autostart"}));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "acquire abc");
  // No key was set, so the recorded text is plain JSON and can be parsed directly.
  const nlohmann::json sent = nlohmann::json::parse(log[1]);
  // Two fields, because the empty additional data is left out.
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent["args"], nlohmann::json::array({"prog", "--autostart"}));
  EXPECT_EQ(sent["workingDir"], currentDirectory());
  EXPECT_FALSE(currentDirectory().empty());
}

// A lock that this process holds, whose received hand-offs the test puts in itself.
class heldLock : public platformLock {
 public:
  // Success makes newSingleInstanceManager start the task. The queue can be ignored, as the test
  // sends through the manager's own.
  Result<> acquire(const std::string&, handOffQueue) override { return {}; }
  Result<> notify(const std::string&) override { return {}; }
  void release() override {}
};

TEST(SingleInstance, TheReceivingTaskOutlivesAPanickingCallback) {
  // Both lists are shared and captured by value because the reporter and the callback use them
  // from the receiving task.
  auto panics = std::make_shared<testing::seenList<std::string>>();
  panics::SetReporter(
      {.panicHandler = [panics](const panics::PanicDetails& d) { panics->add(d.Error.Text()); }});
  auto seen = std::make_shared<testing::seenList<std::string>>();
  SingleInstanceOptions options;
  options.UniqueID = "panicking";
  options.OnSecondInstanceLaunch = [seen](const SecondInstanceData& d) {
    seen->add(d.Args.front());
    if (d.Args.front() == "first") panics::Panic("callback failed");
  };
  singleInstanceStart start =
      newSingleInstanceManager(options, std::make_unique<heldLock>(), nullptr);
  ASSERT_TRUE(start.acquired);
  // A reference into the manager, so it must not be used after the reset below.
  const handOffQueue& received = start.manager->received();
  for (const char* launch : {"first", "second", "third"}) {
    ASSERT_TRUE(received.Send(*handOffText({{launch}, "", {}}, options))) << launch;
  }
  // The callbacks run on another task, so the test waits for three entries before it compares
  // them.
  EXPECT_TRUE(seen->waitSize(3)) << seen->size();
  EXPECT_EQ(seen->get(), (std::vector<std::string>{"first", "second", "third"}));
  // Hand-offs are handled one after another, so the first one's panic has been reported by the
  // time the third is seen.
  EXPECT_EQ(panics->get(), std::vector<std::string>{"callback failed"});
  // Destroying the manager closes the queue, which lets the receiving task end.
  start.manager.reset();
  // Puts an empty reporter in place of the one above, so that later tests do not report into this
  // test's list.
  panics::SetReporter({});
}

}  // namespace
}  // namespace fenro::application
