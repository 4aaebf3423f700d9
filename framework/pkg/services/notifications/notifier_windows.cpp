/*
 * Shows toasts on Windows and brings the user's answers back to the service. Startup writes what
 * Windows needs to reach the program for an activation, attaches a handler that decodes each
 * activation for the sink, and registers the class factory on the main thread; Shutdown takes the
 * handler and the factory back. A toast goes out at once or waits in a timer kept by id, and a new
 * toast with the same id displaces the waiting one. Categories live in memory and are mirrored in
 * the registry. No lock is held while waiting for the main thread.
 */
#include "framework/pkg/services/notifications/notifier_windows.hpp"

#include <shlobj.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "framework/internal/uuid/uuid.hpp"
#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/services/notifications/registry_windows.hpp"
#include "framework/pkg/services/notifications/toast_component_windows.hpp"
#include "framework/pkg/services/notifications/toast_xml.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/proc_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::services::notifications {

namespace {

namespace fs = std::filesystem;

std::string appUserModelIdKey(const std::string& name) {
  return "Software\\Classes\\AppUserModelId\\" + name;
}

std::string categoriesKey(const std::string& name) {
  return "SOFTWARE\\" + name + "\\NotificationCategories";
}

// "{" 8-4-4-4-12 hexadecimal digits "}": the only text that may name a key under CLSID.
bool isClassID(std::string_view text) {
  constexpr std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != shape.size()) return false;
  // Thirty-two digits, four hyphens and two braces make 38 characters; the length is settled
  // first, so the loop can index both texts. An x in the shape takes a digit of either case, and
  // the other characters must match exactly.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool hex = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'x' ? !hex : text[i] != shape[i]) return false;
  }
  return true;
}

// Bound at the first use: nothing loads shell32 before the program shows a toast.
w32::Proc<decltype(::SHGetKnownFolderPath)> notifierSHGetKnownFolderPath{w32::modShell32,
                                                                         "SHGetKnownFolderPath"};
w32::Proc<decltype(::SHCreateDirectoryExW)> notifierSHCreateDirectoryExW{w32::modShell32,
                                                                         "SHCreateDirectoryExW"};

Result<fs::path> roamingAppData() {
  PWSTR folder = nullptr;
  const HRESULT result = notifierSHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  fs::path path;
  if (SUCCEEDED(result)) path = folder;
  // The folder's memory is the caller's even when the call fails.
  w32::procCoTaskMemFree(folder);
  if (FAILED(result))
    return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(result)));
  return path;
}

// The folder with its parents; a failure is the system's own error.
Result<> createFolder(const fs::path& folder) {
  // The function returns its error code instead of setting the last error. A folder that is
  // already there counts as success, as it will be at later starts.
  const int status = notifierSHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS || status == ERROR_FILE_EXISTS) {
    return {};
  }
  return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(status)));
}

// The file replaced by the bytes; a failure is the system's own error.
Result<> writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE made = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made == INVALID_HANDLE_VALUE) return std::unexpected(w32::LastError());
  const w32::UniqueKernelHandle file(made);
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return std::unexpected(w32::LastError());
  }
  return {};
}

Result<std::string> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and the full buffer size returned, so only a length below
    // the size proves that the whole path is there. Otherwise the buffer doubles, from 260
    // characters to 520 and on.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::unexpected(w32::LastError());
    if (length < path.size()) {
      path.resize(length);
      return w32::WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

// The toast now, for `appName`.
Result<> pushNow(const std::string& appName, const NotificationOptions& options,
                 const std::optional<NotificationCategory>& category) {
  // The payload is encoded first because the toast's XML is built with it. Nothing here needs the
  // notifier, so a timer can call this on its own.
  Result<std::string> launch = encodePayload(defaultAction, options);
  if (!launch) {
    return std::unexpected(errs::Wrapf(launch.error(), "failed to encode notification payload"));
  }
  Result<std::string> xml = buildToastXML(options, *launch, category);
  if (!xml) return std::unexpected(xml.error());
  return toasts::push(appName, *xml);
}

// The delayed toasts, shared with their timers.
struct scheduledToasts {
  struct parked {
    conc::Timer timer;
    std::uint64_t serial = 0;
  };
  // Guards the map and nextSerial. It is not recursive, so stopAll, which takes it, must not be
  // called with it held.
  std::mutex lock;
  std::map<std::string, parked> timers;
  std::uint64_t nextSerial = 1;

  // Under `lock`.
  void stop(const std::string& id) {
    if (auto it = timers.find(id); it != timers.end()) {
      it->second.timer.Stop();
      timers.erase(it);
    }
  }
  void stopAll() {
    std::lock_guard guard(lock);
    for (auto& [id, entry] : timers) entry.timer.Stop();
    timers.clear();
  }
};

// What a start-up registered, and what the shut-down takes back.
struct registration {
  resultSink sink;
  std::shared_ptr<application::ServiceHost> host;
  std::string appName;
  // The handler in the activator's slot and the class factory's registration; 0 for none.
  std::uint64_t handlerToken = 0;
  std::uint32_t factoryCookie = 0;
};

// The categories, the registration and the waiting toasts each have their own guard. appName takes
// the registration's lock while its caller may hold the categories' lock, so code holding the
// registration must not go for the categories.
class windowsNotifier final : public platformNotifier {
 public:
  ~windowsNotifier() override {
    scheduled_->stopAll();
    // The class factory stays (revoking it needs the main thread); its activator refuses.
    if (const std::uint64_t token = registration_.Lock()->handlerToken; token != 0) {
      // The lock on the registration was a temporary and is already gone, so waiting for a handler
      // under way holds up no one who needs it.
      toasts::detachActivationHandler(token);
    }
  }

  void setResultSink(resultSink sink) override { registration_.Lock()->sink = std::move(sink); }

  Result<bool> CheckNotificationAuthorization() override { return true; }
  Result<bool> RequestNotificationAuthorization() override { return true; }

  Result<> RegisterNotificationCategory(const NotificationCategory& category) override {
    std::unique_lock guard(categoriesLock_);
    // A category with the same ID is replaced. If storing fails the caller gets the error, but the
    // category stays usable in memory.
    categories_[category.ID] = category;
    return saveCategoriesToRegistry();
  }
  Result<> RemoveNotificationCategory(const std::string& id) override {
    std::unique_lock guard(categoriesLock_);
    categories_.erase(id);
    // The store writes nothing for an empty map (a start-up that failed before loading must not
    // wipe what is stored); removing the last category clears the stored list, or it would come
    // back at the next start.
    if (categories_.empty()) return registry::deleteValue(categoriesKey(appName()), "Categories");
    return saveCategoriesToRegistry();
  }

  Result<> RemoveAllPendingNotifications() override {
    scheduled_->stopAll();
    return {};
  }
  Result<> RemovePendingNotification(const std::string& id) override {
    std::lock_guard guard(scheduled_->lock);
    scheduled_->stop(id);
    return {};
  }
  // Windows keeps delivered toasts in its own list; they are not taken back.
  Result<> RemoveAllDeliveredNotifications() override { return {}; }
  Result<> RemoveDeliveredNotification(const std::string&) override { return {}; }
  Result<> RemoveNotification(const std::string&) override { return {}; }

  Result<> SendNotification(const NotificationOptions& options) override {
    return sendOrSchedule(options, std::nullopt);
  }
  Result<> SendNotificationWithActions(const NotificationOptions& options) override {
    // Copied out so that the lock is released before the toast is built and sent.
    std::optional<NotificationCategory> category;
    {
      std::shared_lock guard(categoriesLock_);
      if (auto it = categories_.find(options.CategoryID); it != categories_.end()) {
        category = it->second;
      }
    }
    // An empty CategoryID gets the plain toast even if a category was registered under an empty
    // ID. An unknown one is not an error either: the toast goes out without actions.
    if (options.CategoryID.empty() || !category) {
      fmt::print("Category '{}' not found, sending basic notification without actions\n",
                 options.CategoryID);
      return sendOrSchedule(options, std::nullopt);
    }
    return sendOrSchedule(options, category);
  }
  Result<> UpdateNotification(const NotificationOptions& options) override {
    // Sends the toast afresh. A waiting one with the same ID is stopped on the way, so an update
    // with a Schedule also restarts its delay.
    if (!options.CategoryID.empty()) return SendNotificationWithActions(options);
    return sendOrSchedule(options, std::nullopt);
  }

  Result<> Startup(const conc::Context&, const application::ServiceOptions& options) override;
  Result<> Shutdown() override;

 private:
  Result<> sendOrSchedule(const NotificationOptions& options,
                          const std::optional<NotificationCategory>& category);
  // Under the categories' lock.
  Result<> saveCategoriesToRegistry();

  std::string appName() { return registration_.Lock()->appName; }

  // Shared for senders, which only look a category up. Registering and removing hold it
  // exclusively until the change is stored, so that the registry sees changes in the same order as
  // the map.
  std::shared_mutex categoriesLock_;
  std::map<std::string, NotificationCategory> categories_;
  conc::Guarded<registration, std::mutex> registration_;
  std::shared_ptr<scheduledToasts> scheduled_ = std::make_shared<scheduledToasts>();
};

// The stored class id, else a new one stored in its place. The value is the user's to change, so
// one that is not a class id is replaced, not trusted with a key path, and never stops the start.
Result<std::string> getGUID(const std::string& name, const logging::Logger& logger) {
  // A key that cannot be opened, a missing or empty value and a failed read all end below with a
  // new id. Reusing a good one keeps the activator's class id the same from run to run.
  if (auto key = registry::openKey(appUserModelIdKey(name), KEY_QUERY_VALUE)) {
    auto value = registry::readText(key->get(), "CustomActivator");
    if (value && value->has_value() && !(*value)->empty()) {
      if (isClassID(**value)) return **value;
      logger.Warn(
          "notifications: the stored toast activator is not a class id; a new one replaces it",
          {{"value", **value}});
    }
  }
  const std::string guid = "{" + internal::uuid::New().String() + "}";
  auto key = registry::createKey(appUserModelIdKey(name), KEY_SET_VALUE);
  if (!key) return std::unexpected(errs::Wrapf(key.error(), "failed to create registry key"));
  if (auto written = registry::writeText(key->get(), "CustomActivator", guid); !written) {
    return std::unexpected(errs::Wrapf(written.error(), "failed to write GUID to registry"));
  }
  return guid;
}

// The stored categories; none when nothing is stored.
Result<std::optional<std::map<std::string, NotificationCategory>>> loadCategoriesFromRegistry(
    const std::string& name) {
  auto key = registry::openKey(categoriesKey(name), KEY_QUERY_VALUE);
  if (!key) {
    if (registry::isNotFound(key.error())) return std::nullopt;
    return std::unexpected(errs::Wrapf(key.error(), "failed to open registry key"));
  }
  auto text = registry::readText(key->get(), "Categories");
  if (!text) {
    if (registry::isNotFound(text.error())) return std::nullopt;
    return std::unexpected(errs::Wrapf(text.error(), "failed to read categories from registry"));
  }
  if (!text->has_value()) return std::nullopt;
  const auto parseError = [](Error cause) {
    return std::unexpected(
        errs::Wrapf(std::move(cause), "failed to parse notification categories from registry"));
  };
  const nlohmann::json j = nlohmann::json::parse(**text, nullptr, false);
  if (j.is_discarded()) return parseError(Error("invalid JSON"));
  if (!j.is_object())
    return parseError(errs::Errorf("json: cannot read {} into categories", j.type_name()));
  std::map<std::string, NotificationCategory> loaded;
  // One unreadable entry fails the whole load, so a partial list cannot replace the one in memory.
  // The keys are the IDs that saveCategoriesToRegistry wrote.
  for (auto it = j.begin(); it != j.end(); ++it) {
    Result<NotificationCategory> category = categoryFromJSON(it.value());
    if (!category) return parseError(category.error());
    loaded[it.key()] = std::move(*category);
  }
  return loaded;
}

// No lock is held across the steps: they write the registry and a file and wait for the main
// thread, which may itself be waiting to change a category.
Result<> windowsNotifier::Startup(const conc::Context&,
                                  const application::ServiceOptions& options) {
  const std::shared_ptr<application::ServiceHost> host = options.Host;
  if (!host) return std::unexpected(Error("notifications: no application host"));
  const std::string name = host->Name();
  resultSink sink;
  {
    // The name and host are stored before the steps that can fail, since saving categories and
    // shutting down read them from here. The sink is copied out for the handler.
    auto held = registration_.Lock();
    held->host = host;
    held->appName = name;
    sink = held->sink;
  }

  Result<std::string> guid = getGUID(name, host->Logger());
  if (!guid) return std::unexpected(guid.error());

  Result<fs::path> roaming = roamingAppData();
  if (!roaming) return std::unexpected(roaming.error());
  const fs::path folder = *roaming / w32::MustStringToUTF16(name) / L"notifications";
  if (auto made = createFolder(folder); !made) return made;

  const fs::path icon = folder / L"icon.png";
  const std::string iconPath = w32::WideToUtf8(icon.wstring());
  if (auto written = writeFile(icon, host->Icon()); !written) return written;

  Result<std::string> exe = executablePath();
  if (!exe) return std::unexpected(errs::Wrapf(exe.error(), "failed to get executable path"));

  {
    auto server = registry::createKey("Software\\Classes\\CLSID\\" + *guid + "\\LocalServer32",
                                      KEY_ALL_ACCESS);
    if (!server) return std::unexpected(errs::Wrapf(server.error(), "failed to create CLSID key"));
    // The quotes keep a path with spaces in one piece, such as one under Program Files, which
    // could otherwise be cut at the first space.
    if (auto written = registry::writeText(server->get(), "", "\"" + *exe + "\" %1"); !written) {
      return std::unexpected(errs::Wrapf(written.error(), "failed to set CLSID server path"));
    }
  }

  if (auto set =
          toasts::setAppData({.appID = name, .activatorClassID = *guid, .iconPath = iconPath});
      !set) {
    return std::unexpected(errs::Wrapf(set.error(), "failed to set toast app data"));
  }
  // Attached before the class factory is registered, so that the first activation through it finds
  // a handler. The sink is captured by value and the notifier not at all.
  const std::uint64_t token = toasts::attachActivationHandler(
      [sink](const std::string&, const std::string& invokedArgs, const userInputs& inputs) {
        const NotificationResult result = parseNotificationResponse(invokedArgs, inputs);
        // A notifier that no service owns hands its activations to no one.
        if (sink) sink(result);
      });
  // A start-up run again replaces its own handler; calls of the old one are let finish.
  if (const std::uint64_t replaced = std::exchange(registration_.Lock()->handlerToken, token);
      replaced != 0) {
    // The new handler is in the slot already, and detaching by the old token leaves it there.
    toasts::detachActivationHandler(replaced);
  }

  std::uint32_t cookie = 0;
  // The factory is made on the main thread, which must also revoke it. The call waits for the
  // result, so the captured reference to cookie stays valid.
  Result<> registered = host->InvokeSyncWithError([&cookie]() -> Result<> {
    Result<std::uint32_t> made = toasts::registerClassFactory();
    if (!made) return std::unexpected(made.error());
    cookie = *made;
    return {};
  });
  if (!registered) {
    // The handler stays attached; its token is in the registration, so Shutdown or the destructor
    // takes it back.
    return std::unexpected(errs::Wrapf(registered.error(), "CoRegisterClassObject failed"));
  }
  registration_.Lock()->factoryCookie = cookie;

  {
    auto key = registry::openKey(appUserModelIdKey(name), KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key) return std::unexpected(key.error());
    auto current = registry::readText(key->get(), "IconUri");
    if (!current) return std::unexpected(current.error());
    // A missing IconUri compares unequal to the path and is written too; an equal one saves a
    // write.
    if (*current != iconPath) {
      if (auto written = registry::writeText(key->get(), "IconUri", iconPath); !written) {
        return written;
      }
    }
  }

  auto loaded = loadCategoriesFromRegistry(name);
  if (!loaded) return std::unexpected(loaded.error());
  // On a failure the categories in memory stay.
  if (*loaded) {
    // What was stored replaces the map as a whole. With nothing stored, categories registered
    // before the start stay.
    std::unique_lock guard(categoriesLock_);
    categories_ = std::move(**loaded);
  }
  return {};
}

// Nothing reaches the application once this returns: the activator's handler is detached (after
// the activations under way), and the class factory revoked on the main thread, which made it.
Result<> windowsNotifier::Shutdown() {
  scheduled_->stopAll();
  std::shared_ptr<application::ServiceHost> host;
  std::uint64_t token = 0;
  std::uint32_t cookie = 0;
  {
    // Token and cookie are taken and zeroed under one lock, so a second Shutdown or the destructor
    // finds nothing left to take back. The waits below run after the lock is released.
    auto held = registration_.Lock();
    host = held->host;
    token = std::exchange(held->handlerToken, 0);
    cookie = std::exchange(held->factoryCookie, 0);
  }
  // Goes before the factory: an activation that still arrives through it is then refused instead
  // of delivered.
  if (token != 0) toasts::detachActivationHandler(token);
  Result<> revoked;
  if (cookie != 0) {
    // The host is set here, because a cookie is stored only after Startup has put the host in the
    // registration.
    revoked = host->InvokeSyncWithError([cookie] { return toasts::revokeClassFactory(cookie); });
  }
  Result<> stored;
  {
    std::unique_lock guard(categoriesLock_);
    stored = saveCategoriesToRegistry();
  }
  // If both steps failed, the failure to revoke is the one reported; saving the categories has
  // been tried by then either way.
  if (!revoked) {
    return std::unexpected(errs::Wrapf(revoked.error(), "failed to revoke the toast activator"));
  }
  return stored;
}

Result<> windowsNotifier::sendOrSchedule(const NotificationOptions& options,
                                         const std::optional<NotificationCategory>& category) {
  const std::string name = appName();
  const std::optional<std::chrono::nanoseconds> delay = scheduleDelay(options.Schedule);
  if (delay && delay->count() > 0) {
    // Held until the timer is in the map. A callback that fires at once may push its toast, but
    // must wait for this lock before looking for its entry, so it cannot miss the entry and leave
    // a dead one behind.
    std::lock_guard guard(scheduled_->lock);
    scheduled_->stop(options.ID);
    NotificationOptions later = options;
    later.Schedule.reset();
    // The callback clears its entry by serial as well as id. Say toast 42 waits as serial 1 and is
    // scheduled again as serial 2 while the first is being pushed: the first callback then finds
    // serial 2 and leaves the new timer alone.
    const std::uint64_t serial = scheduled_->nextSerial++;
    // A strong pointer would make a ring: the map holds the timer, whose callback would hold the
    // map.
    std::weak_ptr<scheduledToasts> weak = scheduled_;
    conc::Timer timer =
        conc::AfterFunc(std::chrono::duration_cast<conc::Duration>(*delay),
                        [weak, serial, name, later = std::move(later), category] {
                          // No caller is left to take an error, so it is printed. The push runs
                          // outside the lock, so other toasts can be sent meanwhile.
                          if (auto pushed = pushNow(name, later, category); !pushed) {
                            fmt::print("scheduled notification {} push failed: {}\n", later.ID,
                                       pushed.error().Text());
                          }
                          if (auto scheduled = weak.lock()) {
                            std::lock_guard guard(scheduled->lock);
                            if (auto it = scheduled->timers.find(later.ID);
                                it != scheduled->timers.end() && it->second.serial == serial) {
                              scheduled->timers.erase(it);
                            }
                          }
                        });
    scheduled_->timers[options.ID] = {.timer = timer, .serial = serial};
    return {};
  }
  {
    // An immediate toast also cancels the waiting one with its id, or the older text would appear
    // later.
    std::lock_guard guard(scheduled_->lock);
    scheduled_->stop(options.ID);
  }
  return pushNow(name, options, category);
}

Result<> windowsNotifier::saveCategoriesToRegistry() {
  if (categories_.empty()) return {};
  auto key = registry::createKey(categoriesKey(appName()), KEY_ALL_ACCESS);
  if (!key) return std::unexpected(key.error());
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [id, category] : categories_) all[id] = category;
  std::string text;
  // dump throws on text that is not UTF-8; it becomes a Result here like the other failures.
  try {
    text = all.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::unexpected(Error("text is not valid UTF-8"));
  }
  return registry::writeText(key->get(), "Categories", text);
}

}  // namespace

std::unique_ptr<platformNotifier> newWindowsNotifier() {
  return std::make_unique<windowsNotifier>();
}

std::unique_ptr<platformNotifier> newPlatformNotifier() {
  return newWindowsNotifier();
}

}  // namespace fenro::services::notifications
