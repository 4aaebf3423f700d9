#pragma once

// The product's server as the webview meets it: whether an address the runtime reports (a link, a
// page, a request) belongs to the server, which the product keeps as an origin (scheme, "://" and
// host with its port, no path), and the page call that opens one of its links as a tab.

#include <string>
#include <string_view>

namespace fenro::internal::webview2::edge {

// True when `address` parses strictly, carries no user name or password, and its scheme, "://"
// and host (with port) equal `origin`, ignoring case. A default port written out is not the
// origin without it: only what the server's own pages report counts.
[[nodiscard]] bool koravelOrigin(std::string_view address, std::string_view origin);

// The script that asks the server's page for a new tab of `link`, through its tab bar and with the
// bridge's nonce: it does nothing in a document of another origin or without the bridge. Both
// texts are written as string literals, so no address can end them.
[[nodiscard]] std::string koravelOpenTabScript(std::string_view origin, std::string_view link);

}  // namespace fenro::internal::webview2::edge
