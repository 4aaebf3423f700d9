#pragma once

// The updater's sentinel errors, returned as they are and matched by identity (errs::Is).

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

[[nodiscard]] const Error& ErrNothingToRestart();
[[nodiscard]] const Error& ErrHelperNotReady();
[[nodiscard]] const Error& ErrHelperBreakaway();
[[nodiscard]] const Error& ErrAlreadyInitialised();
[[nodiscard]] const Error& ErrNotInitialised();
[[nodiscard]] const Error& ErrNoPendingRelease();
[[nodiscard]] const Error& ErrDownloadInProgress();

}  // namespace fenro::updater
