// Finding the user behind a loopback connection in the kernel's socket
// tables.
#include "zelvar_service/peer_user.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zelvar {
namespace {

TEST(PeerUserTest, PrintsAddressesAsTheTablesDo) {
  sockaddr_storage v4{};
  auto* a = reinterpret_cast<sockaddr_in*>(&v4);
  a->sin_family = AF_INET;
  a->sin_port = htons(8765);
  inet_pton(AF_INET, "127.0.0.1", &a->sin_addr);
  EXPECT_EQ(proc_net_address(v4), "0100007F:223D");

  sockaddr_storage v6{};
  auto* b = reinterpret_cast<sockaddr_in6*>(&v6);
  b->sin6_family = AF_INET6;
  b->sin6_port = htons(80);
  inet_pton(AF_INET6, "::1", &b->sin6_addr);
  // ::1 is four words; only the last is non-zero, and its bytes 00 00 00 01 print as 01000000.
  EXPECT_EQ(proc_net_address(v6), "00000000000000000000000001000000:0050");
}

TEST(PeerUserTest, FindsThePeersOwnSocketNotOurs) {
  // Our end (local 127.0.0.1:8765, uid 1000) and the peer's end (local
  // 127.0.0.1:40000, uid 65534) of one connection, and a listener.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 1 1 0 100 0 0 10 0\n"
      "   1: 0100007F:223D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        "
      "0 2 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:9C40 0100007F:223D 01 00000000:00000000 00:00000000 00000000 65534        "
      "0 3 1 0 20 4 30 10 -1\n";
  // The peer's address comes first because it is the local address in the peer's own row. Row 1
  // holds the same pair the other way round, so swapping the arguments would yield our uid 1000.
  // Port 40000 is 9C40.
  EXPECT_EQ(find_socket_owner(table, "0100007F:9C40", "0100007F:223D"), uid_t{65534});
  // Hex digits match in either case.
  EXPECT_EQ(find_socket_owner(table, "0100007f:9c40", "0100007F:223D"), uid_t{65534});
  // No row has port 9C41, and a missing row gives no owner instead of a default uid.
  EXPECT_EQ(find_socket_owner(table, "0100007F:9C41", "0100007F:223D"), std::nullopt);
  EXPECT_EQ(find_socket_owner("", "0100007F:9C40", "0100007F:223D"), std::nullopt);
}

// Both ends of a real connection belong to this process, so the peer's owner must be its effective
// uid.
TEST(PeerUserTest, AConnectionOfThisProcessIsOurs) {
  for (int family : {AF_INET, AF_INET6}) {
    int listener = socket(family, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the kernel pick a free one at bind(); getsockname() then reads it back
    // into addr for connect().
    sockaddr_storage addr{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(sockaddr_in);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof(sockaddr_in6);
    }
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      close(listener);
      continue;  // no IPv6 on this machine
    }
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = socket(family, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen queue, so connect() returns before
    // accept() runs and one thread can play both sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), len), 0);
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The general lookup and the two specific ones, by socket diagnostics and by the tables, must
    // agree on the same accepted socket.
    EXPECT_EQ(peer_uid(accepted), geteuid()) << family;
    EXPECT_EQ(peer_uid_by_socket_diag(accepted), geteuid()) << family;
    EXPECT_EQ(peer_uid_from_tables(accepted), geteuid()) << family;
    close(accepted);
    close(client);
    close(listener);
  }
}

}  // namespace
}  // namespace zelvar
