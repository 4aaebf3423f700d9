#pragma once

// The formatting forms of the three roads of error handling, for a type that has handleWarning,
// handleError and handleFatalError of its own:
//
//   class App final : public formattedReports<App> { ... };
//   app.error("cannot open {}: {}", path, err.Text());

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

template <class Self>
class formattedReports {
 public:
  template <class... A>
  void warning(fmt::format_string<A...> format, A&&... args) {
    self().handleWarning(fmt::format(format, std::forward<A>(args)...));
  }
  template <class... A>
  void error(fmt::format_string<A...> format, A&&... args) {
    self().handleError(errs::Errorf(format, std::forward<A>(args)...));
  }
  template <class... A>
  [[noreturn]] void fatal(fmt::format_string<A...> format, A&&... args) {
    self().handleFatalError(errs::Errorf(format, std::forward<A>(args)...));
    // The compiler cannot always see that the fatal road ends the process (a virtual one).
    std::abort();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace fenro::application
