#pragma once

// One HTTP request as the framework's asset host receives it from the embedded browser. Nothing
// here touches a network: requests are built in process and answered through a ResponseWriter.

#include <string>

#include "framework/internal/httpmodel/body.hpp"
#include "framework/internal/httpmodel/header.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::internal::httpmodel {

struct Request {
  std::string Method = "GET";
  // The full address ("http://host/path?query") or just the path and query.
  std::string URL;
  Header Headers;
  // Read by the handler that wants it, through the limit it names.
  httpmodel::Body Body;
  // Ends when nobody waits for the answer any more (the page gave the request up, the window
  // closed); a handler that works long stops then. The background context outside the asset
  // server.
  conc::Context Context;
  // The asset server's logger, for handlers that log what they serve; it discards everything
  // outside the asset server.
  logging::Logger Logger;

  // The URL's path, without scheme, host, query and fragment, with percent escapes decoded; "/"
  // when the URL has no path. An invalid escape is left as written.
  [[nodiscard]] std::string Path() const;
  // The URL's query without the "?", or the empty text.
  [[nodiscard]] std::string RawQuery() const;
};

}  // namespace fenro::internal::httpmodel
