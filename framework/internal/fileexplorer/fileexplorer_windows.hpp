#pragma once

// The Windows process runner behind the file manager's runner, open to tests with a program of
// their own.

#include <chrono>
#include <string>

namespace fenro::internal::fileexplorer {

// Starts `application` with `commandLine` handed over verbatim, standard streams on the null
// device and no console window, waits at most `limit` for it and kills it when the limit passes
// first. A program that cannot be started is simply not run.
void runAndWait(const std::string& application, const std::string& commandLine,
                std::chrono::milliseconds limit);

}  // namespace fenro::internal::fileexplorer
