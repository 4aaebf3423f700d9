/*
 * Carries a later launch's data to the process that holds the lock. On the sending side a record
 * becomes JSON, is sealed when a key is set, and goes out through the platform lock. On the
 * receiving side the texts come off a queue, are opened and decoded, and reach the launch callback
 * from a spawned task. Both processes must use the same unique id, to meet at the same names, and
 * the same key, to read each other's text.
 */
#include "framework/pkg/application/single_instance/single_instance.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "framework/internal/base64/base64.hpp"
#include "framework/internal/crypto/crypto.hpp"
#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/internal/random/random.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {
namespace {

// The nonce's length fixes the layout of a sealed text: encrypt writes this many bytes in front
// and decrypt splits them off again.
constexpr std::size_t kNonceSize = internal::crypto::kGCMNonceSize;

// An all-zero key means "no key", so handOffText and readHandOff both branch on this test and must
// keep doing so together.
bool isZero(const encryptionKey& key) {
  return std::ranges::all_of(key, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

singleInstanceNames namesFor(std::string_view uniqueID) {
  const std::string base = fmt::format("fenro-app-{}", uniqueID);
  return {base + "-sim", base + "-sic", base + "-siw"};
}

// A function-local static gives callers one shared error to match with errs::Is, built on first
// use.
const Error& errAlreadyRunning() {
  static const Error err("application is already running");
  return err;
}

std::string encodeSecondInstanceData(const SecondInstanceData& data) {
  // The ordered type keeps the fields as inserted; plain nlohmann::json would sort them by name
  // and put "additionalData" first.
  nlohmann::ordered_json json;
  json["args"] = data.Args;
  json["workingDir"] = data.WorkingDir;
  if (!data.AdditionalData.empty()) json["additionalData"] = data.AdditionalData;
  // Invalid UTF-8 (an argument in a legacy code page) is replaced rather than thrown on.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A field that is missing or null keeps its empty default, and unknown fields are ignored. A field
// of the wrong type refuses the whole record, so a caller does not get half of one.
Result<SecondInstanceData> decodeSecondInstanceData(std::string_view text) {
  Result<nlohmann::json> decoded =
      internal::jsondecode::Decode(text, {.MaxDepth = kMaxHandOffDepth});
  if (!decoded)
    return std::unexpected(errs::Wrapf(decoded.error(), "invalid second instance data"));
  const nlohmann::json& json = *decoded;
  if (!json.is_object()) return std::unexpected(Error("invalid second instance data"));
  auto invalid = [](std::string_view why) {
    return std::unexpected(errs::Errorf("invalid second instance data: {}", why));
  };
  SecondInstanceData data;
  if (auto it = json.find("args"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return invalid("\"args\" is not a list");
    for (const nlohmann::json& arg : *it) {
      if (!arg.is_string()) return invalid("an argument is not a text");
      data.Args.push_back(arg.get<std::string>());
    }
  }
  if (auto it = json.find("workingDir"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("\"workingDir\" is not a text");
    data.WorkingDir = it->get<std::string>();
  }
  if (auto it = json.find("additionalData"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return invalid("\"additionalData\" is not an object");
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) return invalid("an additional value is not a text");
      data.AdditionalData.emplace(key, value.get<std::string>());
    }
  }
  return data;
}

Result<std::string> encrypt(std::span<const std::uint8_t> plaintext, const encryptionKey& key) {
  std::array<std::uint8_t, kNonceSize> nonce{};
  // GCM breaks down if a nonce repeats under one key, so a fresh one is drawn for each call.
  internal::random::Fill(nonce);
  Result<std::vector<std::uint8_t>> body = internal::crypto::SealAES256GCM(key, nonce, plaintext);
  if (!body) return std::unexpected(body.error());
  std::vector<std::uint8_t> sealed(nonce.begin(), nonce.end());
  sealed.insert(sealed.end(), body->begin(), body->end());
  return internal::base64::Encode(sealed);
}

Result<std::vector<std::uint8_t>> decrypt(std::string_view text, const encryptionKey& key) {
  Result<std::vector<std::uint8_t>> bytes = internal::base64::Decode(text);
  if (!bytes) return std::unexpected(bytes.error());
  // first<kNonceSize>() below requires at least that many bytes. A text of exactly nonce length
  // passes here and is left to OpenAES256GCM to refuse, as it holds no tag.
  if (bytes->size() < kNonceSize) return std::unexpected(Error("invalid encrypted data"));
  const std::span<const std::uint8_t> all(*bytes);
  return internal::crypto::OpenAES256GCM(key, all.first<kNonceSize>(), all.subspan(kNonceSize));
}

Result<std::string> handOffText(const SecondInstanceData& data,
                                const SingleInstanceOptions& options) {
  std::string json = encodeSecondInstanceData(data);
  if (isZero(options.EncryptionKey)) return json;
  return encrypt(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                 options.EncryptionKey);
}

Result<SecondInstanceData> readHandOff(std::string_view text,
                                       const SingleInstanceOptions& options) {
  // The receiver's own key decides how the text is read, not anything in the text itself.
  if (isZero(options.EncryptionKey)) return decodeSecondInstanceData(text);
  Result<std::vector<std::uint8_t>> plain = decrypt(text, options.EncryptionKey);
  if (!plain) return std::unexpected(plain.error());
  return decodeSecondInstanceData(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

void receiveHandOffs(const handOffQueue& queue, const SingleInstanceOptions& options,
                     const handOffWarning& warning) {
  // Receive comes back empty once the queue is closed and drained, which ends the loop.
  while (std::optional<std::string> text = queue.Receive()) {
    Result<SecondInstanceData> data = readHandOff(*text, options);
    if (!data) {
      if (warning) warning(fmt::format("second instance launch refused: {}", data.error().Text()));
      continue;
    }
    // Without a callback the text has still been opened and decoded, so a bad one is warned about
    // all the same.
    if (!options.OnSecondInstanceLaunch) continue;
    // The task outlives a panicking callback: it is reported, and later launches still arrive.
    panics::Protect([&] { options.OnSecondInstanceLaunch(*data); });
  }
}

Result<> singleInstanceManager::notifyFirstInstance(const std::vector<std::string>& args) {
  SecondInstanceData data{args, currentDirectory(), options_.AdditionalData};
  Result<std::string> text = handOffText(data, options_);
  if (!text) return std::unexpected(text.error());
  return lock_->notify(*text);
}

singleInstanceStart newSingleInstanceManager(SingleInstanceOptions options,
                                             std::unique_ptr<platformLock> lock,
                                             handOffWarning warning) {
  // The manager comes first because acquire needs its queue to deliver into.
  auto manager = std::make_unique<singleInstanceManager>(std::move(options), std::move(lock));
  Result<> acquired = manager->lock().acquire(manager->options().UniqueID, manager->received());
  // Only the holder receives; the task ends when the manager closes its queue.
  if (acquired) {
    // The task captures its own copies of the queue handle and options, so it can finish a
    // callback after the manager is gone.
    conc::Spawn([queue = manager->received(), options = manager->options(),
                 warning = std::move(warning)] { receiveHandOffs(queue, options, warning); });
  }
  return {std::move(manager), std::move(acquired)};
}

std::string currentDirectory() {
  // The error_code overload reports failure without throwing, so an unreadable directory does not
  // stop the hand-off.
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) return {};
  // JSON needs UTF-8, which u8string gives whatever the native path encoding; its char8_t text has
  // to be copied over character by character.
  const std::u8string text = dir.u8string();
  return {text.begin(), text.end()};
}

}  // namespace fenro::application
