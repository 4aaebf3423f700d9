#pragma once

// What a test asks of the stand-in runtime, resolved from the DLL with GetProcAddress
// ("StandInControl"). Plain C types only: the DLL and the test each carry their own C++ runtime.

#include <cstdint>

namespace fenro::internal::webview2::standin {

// Texts recorded for each environment creation.
enum class creationText : std::int32_t {
  clientDll,  // the path the stand-in was loaded from
  userDataFolder,
  additionalBrowserArguments,
  language,
  targetCompatibleBrowserVersion,
  // The WEBVIEW2_* variables as the stand-in saw them; an unset variable has no text.
  pipeForScriptDebugger,
  envAdditionalBrowserArguments,
  releaseChannelPreference,
  browserExecutableFolder,
  envUserDataFolder,
};

// Numbers recorded for each environment creation.
enum class creationNumber : std::int32_t {
  firstArgument,
  fromFixedFolder,
  userDataFolderNull,  // 1 when the folder pointer was null
  allowSingleSignOn,
  exclusiveUserDataFolderAccess,  // -1 when the options lack their second interface
};

// How the stand-in completes a creation.
enum class completionKind : std::int32_t {
  environment,         // a working environment and the configured code
  nullEnvironment,     // no environment, the configured code
  refusingEnvironment  // an object that answers no environment interface
};

extern "C" struct standInControl {
  std::int32_t (*creationCount)();
  // Copies the text into `buffer` (NUL-terminated, cut to `capacity`) and returns its length in
  // UTF-16 units; -1 when the creation, field or variable does not exist.
  std::int32_t (*creationText)(std::int32_t index, creationText field, wchar_t* buffer,
                               std::int32_t capacity);
  std::int64_t (*creationNumber)(std::int32_t index, creationNumber field);
  // References the stand-in's objects hold from the program, and objects still alive.
  std::int64_t (*outstandingReferences)();
  std::int64_t (*liveObjects)();
  // AddRef and Release calls made on stand-in objects since the last reset.
  std::int64_t (*addRefCalls)();
  std::int64_t (*releaseCalls)();
  // Completions posted but not yet delivered.
  std::int32_t (*pendingCompletions)();
  // Forgets the recordings and restores the defaults below.
  void (*reset)();
  // The creation export answers `code` (0 by default) and does nothing else when it is not 0.
  void (*setCreationResult)(std::int32_t code);
  void (*setCompletion)(completionKind kind, std::int32_t code);
};

using standInControlProc = const standInControl* (*)();

}  // namespace fenro::internal::webview2::standin
