/*
 * Runs chatURL over a table of addresses and expected answers, covering surplus slashes, a query,
 * missing or extra segments, letter case and empty input.
 */
#include "desktop/internal/desktop/chat_page.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace koravel::desktop {
namespace {

// "/acme//chat" is refused because what follows the first inner slash is "/chat", not "chat".
TEST(ChatPage, IsTwoPathSegmentsEndingInChat) {
  struct {
    std::string_view address;
    bool chat;
  } const cases[] = {
      {"https://koravel.example/acme/chat", true},
      {"https://koravel.example/acme/chat/", true},
      {"https://koravel.example//acme/chat//", true},
      {"https://koravel.example/acme/chat?tab=2#top", true},
      {"/acme/chat", true},
      {"https://koravel.example/chat", false},
      {"https://koravel.example/chat/", false},
      {"https://koravel.example/acme/chat/42", false},
      {"https://koravel.example/a/b/chat", false},
      {"https://koravel.example/acme//chat", false},
      {"https://koravel.example/acme/chats", false},
      {"https://koravel.example/acme/Chat", false},
      {"https://koravel.example/", false},
      {"", false},
      {"https://koravel.example/acme/chat with blanks", false},
  };
  // EXPECT_EQ goes on after a mismatch, so the streamed address tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(chatURL(c.address), c.chat) << c.address;
}

}  // namespace
}  // namespace koravel::desktop
