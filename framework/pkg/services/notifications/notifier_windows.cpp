#include "framework/pkg/services/notifications/notifier_windows.hpp"

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>

#include "framework/internal/uuid/uuid.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/services/notifications/registry_windows.hpp"
#include "framework/pkg/services/notifications/toast_component_windows.hpp"
#include "framework/pkg/services/notifications/toast_xml.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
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

Error fileError(const std::error_code& ec) {
  return Error(ec.message());
}

Result<fs::path> roamingAppData() {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  // The folder's memory is the caller's even when the call fails.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(folder, &CoTaskMemFree);
  if (FAILED(result))
    return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(result)));
  return fs::path(folder);
}

Result<std::string> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::unexpected(w32::LastError());
    if (length < path.size()) {
      path.resize(length);
      return w32::WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

Result<> writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out)
    return std::unexpected(errs::Errorf("cannot write {}", w32::WideToUtf8(path.wstring())));
  return {};
}

// The toast now, for `appName`.
Result<> pushNow(const std::string& appName, const NotificationOptions& options,
                 const std::optional<NotificationCategory>& category) {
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

void handleActivation(const std::string&, const std::string& invokedArgs,
                      const toasts::userInputs& inputs) {
  const NotificationResult result = parseNotificationResponse(invokedArgs, inputs);
  if (auto service = getNotificationService()) service->handleNotificationResult(result);
}

class windowsNotifier final : public platformNotifier {
 public:
  explicit windowsNotifier(notifierHostSource host) : host_(std::move(host)) {}
  ~windowsNotifier() override { scheduled_->stopAll(); }

  Result<bool> CheckNotificationAuthorization() override { return true; }
  Result<bool> RequestNotificationAuthorization() override { return true; }

  Result<> RegisterNotificationCategory(const NotificationCategory& category) override {
    std::unique_lock guard(categoriesLock_);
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
    std::optional<NotificationCategory> category;
    {
      std::shared_lock guard(categoriesLock_);
      if (auto it = categories_.find(options.CategoryID); it != categories_.end()) {
        category = it->second;
      }
    }
    if (options.CategoryID.empty() || !category) {
      fmt::print("Category '{}' not found, sending basic notification without actions\n",
                 options.CategoryID);
      return sendOrSchedule(options, std::nullopt);
    }
    return sendOrSchedule(options, category);
  }
  Result<> UpdateNotification(const NotificationOptions& options) override {
    if (!options.CategoryID.empty()) return SendNotificationWithActions(options);
    return sendOrSchedule(options, std::nullopt);
  }

  Result<> Startup(const conc::Context&, const application::ServiceOptions&) override;

  Result<> Shutdown() override {
    scheduled_->stopAll();
    std::unique_lock guard(categoriesLock_);
    return saveCategoriesToRegistry();
  }

 private:
  Result<std::string> getGUID();
  Result<> sendOrSchedule(const NotificationOptions& options,
                          const std::optional<NotificationCategory>& category);
  // Under the categories' lock.
  Result<> saveCategoriesToRegistry();
  Result<> loadCategoriesFromRegistry();

  std::string appName() {
    std::lock_guard guard(appNameLock_);
    return appName_;
  }

  notifierHostSource host_;
  std::shared_mutex categoriesLock_;
  std::map<std::string, NotificationCategory> categories_;
  std::mutex appNameLock_;
  std::string appName_;
  std::string appGUID_;
  std::string iconPath_;
  std::string exePath_;
  std::shared_ptr<scheduledToasts> scheduled_ = std::make_shared<scheduledToasts>();
};

Result<std::string> windowsNotifier::getGUID() {
  const std::string name = appName();
  if (auto key = registry::openKey(appUserModelIdKey(name), KEY_QUERY_VALUE)) {
    auto value = registry::readText(key->get(), "CustomActivator");
    if (value && value->has_value() && !(*value)->empty()) return **value;
  }
  const std::string guid = "{" + internal::uuid::New().String() + "}";
  auto key = registry::createKey(appUserModelIdKey(name), KEY_SET_VALUE);
  if (!key) return std::unexpected(errs::Wrapf(key.error(), "failed to create registry key"));
  if (auto written = registry::writeText(key->get(), "CustomActivator", guid); !written) {
    return std::unexpected(errs::Wrapf(written.error(), "failed to write GUID to registry"));
  }
  return guid;
}

Result<> windowsNotifier::Startup(const conc::Context&, const application::ServiceOptions&) {
  std::unique_lock guard(categoriesLock_);
  Result<notifierHost> host = host_();
  if (!host) return std::unexpected(host.error());
  {
    std::lock_guard nameGuard(appNameLock_);
    appName_ = host->name;
  }

  Result<std::string> guid = getGUID();
  if (!guid) return std::unexpected(guid.error());
  appGUID_ = *guid;

  Result<fs::path> roaming = roamingAppData();
  if (!roaming) return std::unexpected(roaming.error());
  const fs::path folder = *roaming / w32::MustStringToUTF16(host->name) / L"notifications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fileError(ec));

  const fs::path icon = folder / L"icon.png";
  iconPath_ = w32::WideToUtf8(icon.wstring());
  if (auto written = writeFile(icon, host->icon); !written) return written;

  Result<std::string> exe = executablePath();
  if (!exe) return std::unexpected(errs::Wrapf(exe.error(), "failed to get executable path"));
  exePath_ = *exe;

  {
    auto server = registry::createKey("Software\\Classes\\CLSID\\" + appGUID_ + "\\LocalServer32",
                                      KEY_ALL_ACCESS);
    if (!server) return std::unexpected(errs::Wrapf(server.error(), "failed to create CLSID key"));
    if (auto written = registry::writeText(server->get(), "", "\"" + exePath_ + "\" %1");
        !written) {
      return std::unexpected(errs::Wrapf(written.error(), "failed to set CLSID server path"));
    }
  }

  if (auto set = toasts::setAppData(
          {.appID = host->name, .activatorClassID = appGUID_, .iconPath = iconPath_});
      !set) {
    return std::unexpected(errs::Wrapf(set.error(), "failed to set toast app data"));
  }
  toasts::setActivationCallback(handleActivation);

  Result<> registered = host->onMainThread([] { return toasts::registerClassFactory(); });
  if (!registered) {
    return std::unexpected(errs::Wrapf(registered.error(), "CoRegisterClassObject failed"));
  }

  {
    auto key = registry::openKey(appUserModelIdKey(host->name), KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!key) return std::unexpected(key.error());
    auto current = registry::readText(key->get(), "IconUri");
    if (!current) return std::unexpected(current.error());
    if (*current != iconPath_) {
      if (auto written = registry::writeText(key->get(), "IconUri", iconPath_); !written) {
        return written;
      }
    }
  }
  return loadCategoriesFromRegistry();
}

Result<> windowsNotifier::sendOrSchedule(const NotificationOptions& options,
                                         const std::optional<NotificationCategory>& category) {
  const std::string name = appName();
  const std::optional<std::chrono::nanoseconds> delay = scheduleDelay(options.Schedule);
  if (delay && delay->count() > 0) {
    std::lock_guard guard(scheduled_->lock);
    scheduled_->stop(options.ID);
    NotificationOptions later = options;
    later.Schedule.reset();
    const std::uint64_t serial = scheduled_->nextSerial++;
    std::weak_ptr<scheduledToasts> weak = scheduled_;
    conc::Timer timer =
        conc::AfterFunc(std::chrono::duration_cast<conc::Duration>(*delay),
                        [weak, serial, name, later = std::move(later), category] {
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
  try {
    text = all.dump();
  } catch (const nlohmann::json::type_error&) {
    return std::unexpected(Error("text is not valid UTF-8"));
  }
  return registry::writeText(key->get(), "Categories", text);
}

Result<> windowsNotifier::loadCategoriesFromRegistry() {
  auto key = registry::openKey(categoriesKey(appName()), KEY_QUERY_VALUE);
  if (!key) {
    if (registry::isNotFound(key.error())) return {};
    return std::unexpected(errs::Wrapf(key.error(), "failed to open registry key"));
  }
  auto text = registry::readText(key->get(), "Categories");
  if (!text) {
    if (registry::isNotFound(text.error())) return {};
    return std::unexpected(errs::Wrapf(text.error(), "failed to read categories from registry"));
  }
  if (!text->has_value()) return {};
  const auto parseError = [](Error cause) {
    return std::unexpected(
        errs::Wrapf(std::move(cause), "failed to parse notification categories from registry"));
  };
  const nlohmann::json j = nlohmann::json::parse(**text, nullptr, false);
  if (j.is_discarded()) return parseError(Error("invalid JSON"));
  if (!j.is_object())
    return parseError(errs::Errorf("json: cannot read {} into categories", j.type_name()));
  std::map<std::string, NotificationCategory> loaded;
  for (auto it = j.begin(); it != j.end(); ++it) {
    Result<NotificationCategory> category = categoryFromJSON(it.value());
    if (!category) return parseError(category.error());
    loaded[it.key()] = std::move(*category);
  }
  categories_ = std::move(loaded);
  return {};
}

// The process's application, asked at start-up.
Result<notifierHost> applicationHost() {
  application::App* app = application::globalApplication();
  if (app == nullptr) return std::unexpected(Error("notifications: no application"));
  return notifierHost{
      .name = app->options().Name,
      .icon = app->options().Icon,
      .onMainThread =
          [app](std::function<Result<>()> fn) {
            return application::InvokeSyncWithError(*app, std::move(fn));
          },
  };
}

}  // namespace

std::unique_ptr<platformNotifier> newWindowsNotifier(notifierHostSource host) {
  return std::make_unique<windowsNotifier>(std::move(host));
}

std::unique_ptr<platformNotifier> newPlatformNotifier() {
  return newWindowsNotifier(applicationHost);
}

}  // namespace fenro::services::notifications
