#pragma once

// Single instance: one process per unique id. A later launch hands its arguments, working
// directory and extra data to the first process and exits. The hand-off travels as JSON, or,
// with a key, sealed with AES-256-GCM behind a random nonce, as Base64.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

struct SecondInstanceData {
  std::vector<std::string> Args;  // the program path first
  std::string WorkingDir;         // empty when it could not be read
  std::map<std::string, std::string> AdditionalData;
};

using encryptionKey = std::array<std::uint8_t, 32>;

struct SingleInstanceOptions {
  std::string UniqueID;
  std::function<void(const SecondInstanceData&)> OnSecondInstanceLaunch;
  std::map<std::string, std::string> AdditionalData;
  int ExitCode = 0;
  encryptionKey EncryptionKey{};  // all zero: the hand-off travels unsealed
};

// The names of the lock's mutex and receiving window for a unique id.
struct singleInstanceNames {
  std::string mutex;
  std::string className;
  std::string windowName;
};
[[nodiscard]] singleInstanceNames namesFor(std::string_view uniqueID);

// Compared against by callers of newSingleInstanceManager.
[[nodiscard]] const Error& errAlreadyRunning();

// A hand-off is a command line (at most 32,767 UTF-16 units), a working folder and a little data:
// the receiver refuses a larger one before copying it.
inline constexpr std::size_t kMaxHandOffBytes = std::size_t{1} << 20;
// The record nests two levels (the object, its lists); a deeper text is refused without being read
// or built any further.
inline constexpr std::size_t kMaxHandOffDepth = 4;

// {"args": [...], "workingDir": "...", "additionalData": {...}}, the last left out when empty.
[[nodiscard]] std::string encodeSecondInstanceData(const SecondInstanceData& data);
[[nodiscard]] Result<SecondInstanceData> decodeSecondInstanceData(std::string_view json);

// Base64 of a 12-byte random nonce followed by the sealed bytes and their 16-byte tag.
[[nodiscard]] Result<std::string> encrypt(std::span<const std::uint8_t> plaintext,
                                          const encryptionKey& key);
[[nodiscard]] Result<std::vector<std::uint8_t>> decrypt(std::string_view text,
                                                        const encryptionKey& key);

// The text a second process sends for `data`.
[[nodiscard]] Result<std::string> handOffText(const SecondInstanceData& data,
                                              const SingleInstanceOptions& options);
// The record a received text carries, or why it cannot be opened or decoded.
[[nodiscard]] Result<SecondInstanceData> readHandOff(std::string_view text,
                                                     const SingleInstanceOptions& options);

// Where the receiver reports a hand-off it refuses or drops, once for each.
using handOffWarning = std::function<void(const std::string&)>;

// The texts a held lock has received, from its window to its receiving task. Room for one: the
// window never waits for the task.
using handOffQueue = conc::Queue<std::string>;

// Takes hand-offs from `queue` until it is closed, calling the options' callback for each one
// that opens and decodes; the others are reported to `warning` and dropped. A callback that panics
// is reported as a panic, and the next hand-off is received all the same.
void receiveHandOffs(const handOffQueue& queue, const SingleInstanceOptions& options,
                     const handOffWarning& warning);

// The operating system's side of the lock.
class platformLock {
 public:
  virtual ~platformLock() = default;
  // Takes the lock for `uniqueID`; while it is held, each hand-off received goes to `received`.
  virtual Result<> acquire(const std::string& uniqueID, handOffQueue received) = 0;
  virtual Result<> notify(const std::string& text) = 0;
  virtual void release() = 0;
};

class singleInstanceManager {
 public:
  singleInstanceManager(SingleInstanceOptions options, std::unique_ptr<platformLock> lock)
      : options_(std::move(options)), lock_(std::move(lock)) {}
  // Ends the receiving task once it has handled what was queued.
  ~singleInstanceManager() { received_.Close(); }
  singleInstanceManager(const singleInstanceManager&) = delete;
  singleInstanceManager& operator=(const singleInstanceManager&) = delete;

  // The second-process hand-off of this process's arguments and working directory.
  Result<> notifyFirstInstance(const std::vector<std::string>& args);
  void release() {
    lock_->release();
    received_.Close();
  }
  [[nodiscard]] platformLock& lock() { return *lock_; }
  [[nodiscard]] const SingleInstanceOptions& options() const { return options_; }
  // What the lock has received while held.
  [[nodiscard]] const handOffQueue& received() const { return received_; }

 private:
  SingleInstanceOptions options_;
  std::unique_ptr<platformLock> lock_;
  handOffQueue received_{1};
};

// Acquires the lock and, when this process holds it, starts the manager's receiving task, which
// reports to `warning`. The manager is returned with the error of acquire, so that a second
// process can hand off through it.
struct singleInstanceStart {
  std::unique_ptr<singleInstanceManager> manager;
  Result<> acquired;
};
[[nodiscard]] singleInstanceStart newSingleInstanceManager(SingleInstanceOptions options,
                                                           std::unique_ptr<platformLock> lock,
                                                           handOffWarning warning);

// The process's current directory; empty when it cannot be read.
[[nodiscard]] std::string currentDirectory();

}  // namespace fenro::application
