// Who may talk to the daemon: Host headers, browser origins and the
// client-origin header.
#include "zelvar_service/origins.h"

#include <gtest/gtest.h>

#include "zelvar_service/http_error.h"

namespace zelvar {
namespace {

TEST(OriginsTest, HostHeaderMustNameALoopbackHost) {
  struct Case {
    const char* host;
    const char* listen_host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1:8765", "127.0.0.1", true},
      {"localhost", "127.0.0.1", true},
      {"LocalHost:8765", "127.0.0.1", true},
      {"[::1]", "127.0.0.1", true},
      {"[::1]:8765", "127.0.0.1", true},
      {"evil.example", "127.0.0.1", false},
      {"evil.example:8765", "127.0.0.1", false},
      {"localhost.evil.example", "127.0.0.1", false},
      {"127.0.0.1.evil.example", "127.0.0.1", false},
      {"localhost.", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":8765", "127.0.0.1", false},
      {"127.0.0.1:", "127.0.0.1", false},
      {"127.0.0.1:87a5", "127.0.0.1", false},
      {"127.0.0.1:8765:1", "127.0.0.1", false},
      {"[::1", "127.0.0.1", false},
      {"::1", "127.0.0.1", false},
      // The configured listening address is the daemon's name too.
      {"192.168.1.20:8765", "192.168.1.20", true},
      {"192.168.1.21:8765", "192.168.1.20", false},
      {"[fd00::5]:8765", "fd00::5", true},
      {"fd00::5", "fd00::5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_host(c.host, c.listen_host), c.allowed)
        << c.host << " on " << c.listen_host;
  }
}

// The same origins are put to three policies, which differ only in their list of extension ids.
TEST(OriginsTest, ExtensionIdsNarrowTheExtensionOrigins) {
  // Without a list, an extension origin passes whatever its id, as long as the id is not empty.
  OriginPolicy any;
  // With a list, the id must match an entry in full: one extra letter, as in "abcdefghijklmnopq",
  // is refused. Entries are not tied to a browser, so both schemes draw on the same list.
  OriginPolicy narrowed{std::vector<std::string>{"abcdefghijklmnop", "4f3b-uuid"}};
  // An empty list differs from an absent one: it admits no extension.
  OriginPolicy none{std::vector<std::string>{}};
  struct Case {
    const char* origin;
    bool by_any, by_narrowed, by_none;
  };
  const Case cases[] = {
      {"chrome-extension://abcdefghijklmnop", true, true, false},
      {"moz-extension://4f3b-uuid", true, true, false},
      {"chrome-extension://someoneelse", true, false, false},
      {"chrome-extension://abcdefghijklmnopq", true, false, false},
      {"chrome-extension://", false, false, false},
      // The web app's origins do not depend on the extension ids.
      {"http://localhost:3000", true, true, true},
      {"https://evil.example", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_origin(c.origin, any), c.by_any) << c.origin;
    EXPECT_EQ(is_allowed_origin(c.origin, narrowed), c.by_narrowed) << c.origin;
    EXPECT_EQ(is_allowed_origin(c.origin, none), c.by_none) << c.origin;
  }
  // Blanks around an id are trimmed and the empty item between the two commas is dropped.
  EXPECT_EQ(parse_extension_ids(" a, b ,,c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(parse_extension_ids("").empty());
}

}  // namespace
}  // namespace zelvar
