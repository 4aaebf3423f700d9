/*
 * Takes the program from its arguments to a running client and turns the outcome into an exit
 * status. The steps build on each other: the command line names the profile, the profile holds the
 * logs and the settings file, and the settings decide whether an automatic start goes on. Failures
 * after the command line go through one `fatal` helper, except that a log that cannot be opened
 * only moves the output to standard error. Once the logs are open, each return closes them first.
 */
#include "desktop/internal/desktop/entry.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/desktop/options.hpp"
#include "desktop/internal/desktop/profile.hpp"
#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"
#include "koravel/version.hpp"

namespace koravel::desktop {

namespace {

// Writes by length because a string_view need not end in a null character.
void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The program's lines when there is no log file: standard error.
fenro::logging::Logger standardErrorLogger() {
  return fenro::logging::Logger(std::make_shared<fenro::logging::TextHandler>(
      std::make_shared<fenro::logging::FileSink>(stderr)));
}

}  // namespace

int clientMain(std::span<const std::string> args, const processEnvironment& env,
               clientAssembly& rooms) {
  const std::string defaultURL = env.variable("KORAVEL_URL").value_or("");
  const auto parsed = parseCommandLine(args, defaultURL);
  // An error here also stands for the help option, which has status 0 and prints to standard
  // output. Nothing has been opened yet, so returning needs no clean-up.
  if (!parsed) {
    const commandLineExit& exit = parsed.error();
    if (exit.status == 0) {
      write(stdout, exit.usage);
    } else {
      write(stderr, exit.message + "\n" + exit.usage);
    }
    return exit.status;
  }

  std::optional<diagnostics::Logs> logs;
  // Through the plain log: into the log file once it is open, to standard error before.
  const auto fatal = [&logs](std::string_view text) {
    // Printing comes before closing, or the message would miss the log file. The returned 1 lets
    // callers write `return fatal(...)`.
    fenro::logging::Print(text);
    if (logs) logs->Close();
    return 1;
  };

  const fenro::Result<std::filesystem::path> profile =
      profileDirectory(parsed->profile, env.roamingFolder);
  if (!profile) return fatal(profile.error().Text());
  const std::string settings = settingsPath(*profile);

  fenro::logging::Logger logger = standardErrorLogger();
  if (fenro::Result<diagnostics::Logs> opened = diagnostics::Open(utf8Of(*profile)); !opened) {
    write(stderr, "Could not open diagnostic logs: " + opened.error().Text() + "\n");
  } else {
    logs = std::move(*opened);
    logger = logs->Logger;
    // From here on `fatal` reaches the log file, because the plain log follows the default logger.
    fenro::logging::SetDefault(logger);
    if (fenro::Result<> captured = logs->CaptureCrashes(); !captured) {
      logger.Warn("Could not enable crash recording", {{"error", captured.error().Text()}});
    }
    logs->Started(kProductVersion, parsed->autostart);
  }

  auto [cfg, loadError] = config::Load(pathFromUTF8(settings));
  if (loadError) return fatal("Read settings: " + loadError->Text());
  // For this run only: the saves of the run keep the file's own server.
  std::optional<std::string> storedServer;
  if (!parsed->url.empty()) {
    fenro::Result<std::string> server = config::NormalizeServer(parsed->url);
    if (!server) return fatal(server.error().Text());
    // The address is normalised first, so a bad one ends the run before `cfg` changes. With server
    // A in the file and B given, cfg.Server becomes B and storedServer A.
    storedServer = std::exchange(cfg.Server, std::move(*server));
  }

  // An entry left behind by an earlier configuration opens nothing.
  if (parsed->autostart && !cfg.StartWithWindows) {
    // Checked after the logs open, so the skipped start leaves a line there.
    logger.Info("Automatic startup skipped", {{"reason", "disabled in settings"}});
    if (logs) logs->Close();
    return 0;
  }

  // Stays empty when the logs could not be opened.
  std::optional<fenro::logging::Logger> frameworkLogger;
  if (logs) frameworkLogger = logs->FrameworkLogger;
  fenro::Result<> ran =
      runWithLogger(settings, parsed->autostart, std::move(frameworkLogger), cfg, storedServer,
                    {.logger = logger, .rooms = &rooms, .variable = env.variable});
  if (!ran) return fatal(ran.error().Text());
  logger.Info("Application run returned");
  if (logs) logs->Close();
  return 0;
}

}  // namespace koravel::desktop
