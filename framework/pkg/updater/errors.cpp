#include "framework/pkg/updater/errors.hpp"

namespace fenro::updater {

const Error& ErrNothingToRestart() {
  static const Error err("updater: nothing to restart into (call DownloadAndInstall first)");
  return err;
}

const Error& ErrHelperNotReady() {
  static const Error err("updater: helper did not signal readiness");
  return err;
}

const Error& ErrHelperBreakaway() {
  static const Error err("updater: helper could not break away from the parent Windows Job");
  return err;
}

const Error& ErrAlreadyInitialised() {
  static const Error err("updater: Init already called");
  return err;
}

const Error& ErrNotInitialised() {
  static const Error err("updater: Init has not been called");
  return err;
}

const Error& ErrNoPendingRelease() {
  static const Error err("updater: no pending release (call Check first)");
  return err;
}

const Error& ErrDownloadInProgress() {
  static const Error err("updater: download already in progress");
  return err;
}

}  // namespace fenro::updater
