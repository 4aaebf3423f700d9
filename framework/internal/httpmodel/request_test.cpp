/*
 * Checks how Path and RawQuery split full addresses and bare paths.
 */
#include "framework/internal/httpmodel/request.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::httpmodel {
namespace {

// Each address is tested for both parts at once. The cases include a query straight after the
// host, where the path must be "/", and a "?" inside a fragment, which must not start a query.
TEST(Request, PathAndQueryOfAddresses) {
  struct Case {
    std::string_view url, path, query;
  };
  for (auto [url, path, query] : {
           Case{"http://fenro.localhost/fenro/eventpayload/ab", "/fenro/eventpayload/ab", ""},
           Case{"http://fenro.localhost/a/b?x=1&y=2#top", "/a/b", "x=1&y=2"},
           Case{"http://fenro.localhost", "/", ""},
           Case{"http://fenro.localhost?q", "/", "q"},
           Case{"/index.html?v=3", "/index.html", "v=3"},
           Case{"/a%20b/%41", "/a b/A", ""},
           // Broken escapes stay as written.
           Case{"/a%2", "/a%2", ""},
           Case{"/a%zz", "/a%zz", ""},
           Case{"/x#frag?no", "/x", ""},
           Case{"", "/", ""},
       }) {
    Request r;
    r.URL = url;
    EXPECT_EQ(r.Path(), path) << url;
    EXPECT_EQ(r.RawQuery(), query) << url;
  }
}

}  // namespace
}  // namespace fenro::internal::httpmodel
