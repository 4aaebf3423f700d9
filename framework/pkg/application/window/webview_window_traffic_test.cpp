/*
 * Runs the portable traffic decisions against literal inputs, with no window or webview involved.
 * Addresses pass through parseRequestAddress and then servedByAssetServer, so a row fixes the
 * outcome of the two together. Refused addresses, the User-Agent and drop messages have tests of
 * their own.
 */
#include "framework/pkg/application/window/webview_window_traffic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenro::application::nativewindow {
namespace {

TEST(WindowTraffic, OnlyPlainHTTPToTheAssetHostItselfReachesTheAssetServer) {
  struct row {
    std::string uri;
    bool served;
  };
  const std::string host(assetHost);
  // The rows with '@' differ in the side the asset host stands on: behind it, it is the host and
  // is served; before it, it is user information and is not.
  const row rows[] = {
      {"http://" + host + "/", true},
      {"http://" + host, true},
      {"http://" + host + ":8080/fenro/runtime", true},
      {"http://" + host + "/index.html?x=1#top", true},
      {"HTTP://" + host + "/", true},  // schemes are read in lower case
      {"http://user:secret@" + host + "/", true},
      // Look-alikes are other hosts.
      {"http://" + host + ".attacker.example/fenro/runtime", false},
      {"http://" + host + ".example/", false},
      {"http://x" + host + "/", false},
      {"http://" + host + "x/", false},
      {"http://" + host + ":/", false},
      {"http://" + host + "@attacker.example/", false},
      {"http://" + host + ":80@attacker.example/", false},
      {"http://attacker.example/" + host, false},
      {"http://attacker.example/?u=http://" + host + "/", false},
      // The host is compared as written: only the runtime's lower-case form is the asset host.
      {"http://FENRO.LOCALHOST/", false},
      {"https://" + host + "/", false},
      {"ws://" + host + "/", false},
      {"file:///" + host, false},
      {"about:blank", false},
  };
  for (const row& r : rows) {
    // Look-alikes must parse as well, since turning them away is the work of servedByAssetServer.
    // The assertion also guards the dereference below, and its message calls error() only when
    // parsing failed.
    Result<requestAddress> address = parseRequestAddress(r.uri);
    ASSERT_TRUE(address) << r.uri << ": " << address.error().Text();
    EXPECT_EQ(servedByAssetServer(*address), r.served) << r.uri;
  }
}

TEST(WindowTraffic, AddressesThatDoNotParseAreRefused) {
  const std::string host(assetHost);
  // The empty, "//" and "/relative" inputs have no colon that could end a scheme. The others fail
  // on a leading digit, a letter in the port, a blank in the path and a bracket that is never
  // closed.
  const std::vector<std::string> uris{"",
                                      "//" + host + "/",
                                      "1http://x/",
                                      "http://" + host + ":8o/",
                                      "http://" + host + "/a b",
                                      "http://[::1/",
                                      "/relative"};
  for (const std::string& uri : uris) {
    EXPECT_FALSE(parseRequestAddress(uri)) << uri;
  }
}

TEST(WindowTraffic, TheTokenEndsEveryUserAgent) {
  EXPECT_EQ(stampedUserAgent("Mozilla/5.0 (Windows NT 10.0)"),
            "Mozilla/5.0 (Windows NT 10.0) " + std::string(userAgentToken));
  // An empty agent gets no special case, so the result begins with the blank.
  EXPECT_EQ(stampedUserAgent(""), " " + std::string(userAgentToken));
}

TEST(WindowTraffic, DropMessagesAndTheirPoints) {
  struct row {
    const char* text;
    bool drop;
    std::pair<int, int> point;
  };
  // With fewer than four parts the point is {0, 0}, even if a number is there, as in
  // "file:drop:12". From four parts on, each coordinate stands alone: "x:45" still gives 45.
  const row rows[] = {
      {"file:drop:120:45", true, {120, 45}}, {"file:drop:120:45:extra", true, {120, 45}},
      {"file:drop:-3:+7", true, {-3, 7}},    {"file:drop:", true, {0, 0}},
      {"file:drop:12", true, {0, 0}},        {"file:drop:x:45", true, {0, 45}},
      {"file:drop:1.5:2", true, {0, 2}},     {"file:drop:99999999999:1", true, {0, 1}},
      {"file:drop", false, {0, 0}},          {"fenro:drag", false, {0, 0}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(isFileDropMessage(r.text), r.drop) << r.text;
    // fileDropPoint doesn't check the prefix, so it is asked for drops only; the points of the
    // other rows are never compared.
    if (r.drop) {
      EXPECT_EQ(fileDropPoint(r.text), r.point) << r.text;
    }
  }
}

}  // namespace
}  // namespace fenro::application::nativewindow
