/*
 * Finds the user who owns the other end of a TCP connection, which works only when that end is a
 * socket on this machine. The connection's two addresses are read from the descriptor and swapped,
 * since the peer's socket has our remote address as its local one. The kernel is first asked
 * directly over netlink, and if that gives no answer the text tables under /proc/net are searched.
 * Both ways try the addresses as IPv4 and as IPv4-mapped IPv6. An empty result means the owner is
 * unknown, not that the peer belongs to somebody else.
 */
#include "zelvar_service/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zelvar {

namespace {

std::string hex_word(uint32_t word) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", word);
  return buf;
}

// Unlike the address, the port is put into host order first: port 8765 gives "223D".
std::string hex_port(uint16_t port_network_order) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", ntohs(port_network_order));
  return buf;
}

// A file that cannot be opened gives an empty string, in which find_socket_owner() finds no row.
std::string read_table(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool iequal_hex(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'f') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'f') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// An IPv4 address written as IPv4-mapped IPv6 ("::ffff:a.b.c.d") and back;
// a client may reach a dual-stack listener with either family.
sockaddr_storage unmapped(const sockaddr_storage& address) {
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  sockaddr_storage out = address;
  if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = v6->sin6_port;
    // The last four bytes of a mapped address are the IPv4 address, already in network order, so
    // they are copied without conversion.
    std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], 4);
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, &v4, sizeof v4);
  }
  return out;
}

// The reverse of unmapped(). An address that is IPv6 already passes through both functions
// unchanged, unless it is a mapped one, which only unmapped() alters.
sockaddr_storage mapped(const sockaddr_storage& address) {
  sockaddr_storage out = address;
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4->sin_port;
    v6.sin6_addr.s6_addr[10] = 0xff;
    v6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4->sin_addr, 4);
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, &v6, sizeof v6);
  }
  return out;
}

}  // namespace

// For a family other than the two IP ones the result is empty, which matches no row, since a field
// read from a table is never empty.
std::string proc_net_address(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    return hex_word(v4->sin_addr.s_addr) + ":" + hex_port(v4->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    std::string out;
    // The tables print an IPv6 address as four separate words, each in host order, so ::1 ends in
    // "01000000" on a little-endian machine.
    for (int i = 0; i < 4; ++i) {
      uint32_t word;
      std::memcpy(&word, &v6->sin6_addr.s6_addr[i * 4], 4);
      out += hex_word(word);
    }
    return out + ":" + hex_port(v6->sin6_port);
  }
  return "";
}

// Expects both addresses in the form proc_net_address() gives.
std::optional<uid_t> find_socket_owner(const std::string& table, const std::string& peer,
                                       const std::string& local) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state, queues, timer, retransmits;
    long uid = -1;
    // The uid is the eighth field because the two queue sizes are joined by a colon into one
    // field, as are the timer's two values. A row that is too short or has no number there is
    // skipped.
    if (!(fields >> slot >> local_address >> remote_address >> state >> queues >> timer >>
          retransmits >> uid)) {
      continue;
    }
    // The peer's own socket: its local end is the peer, its remote end us.
    if (iequal_hex(local_address, peer) && iequal_hex(remote_address, local) && uid >= 0) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

// The tables are read after any failure of the netlink query, including a plain "no such socket".
std::optional<uid_t> peer_uid(int fd) {
  if (auto uid = peer_uid_by_socket_diag(fd)) return uid;
  return peer_uid_from_tables(fd);
}

std::optional<uid_t> peer_uid_by_socket_diag(int fd) {
  sockaddr_storage peer{}, local{};
  socklen_t peer_len = sizeof peer, local_len = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) {
    return std::nullopt;
  }
  int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;
  std::optional<uid_t> found;
  // The peer's socket is looked up under its own family, which for a
  // dual-stack listener may differ from ours.
  for (const auto& [p, l] :
       {std::pair{unmapped(peer), unmapped(local)}, std::pair{mapped(peer), mapped(local)}}) {
    // Header and request lie in one struct because they are sent as a single message. The braces
    // zero the fields not set below.
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag this asks for the one socket with these addresses, not for a list.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2& r = message.request;
    r.sdiag_family = static_cast<uint8_t>(p.ss_family);
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0u;
    // No cookie is known for the peer's socket, so it is sought by addresses and ports alone.
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The socket sought has the peer as its source and us as its
    // destination.
    if (p.ss_family == AF_INET) {
      const auto* pa = reinterpret_cast<const sockaddr_in*>(&p);
      const auto* la = reinterpret_cast<const sockaddr_in*>(&l);
      // Ports and addresses go in as they are, in network order; converting them as hex_port()
      // does would ask for another socket.
      r.id.idiag_sport = pa->sin_port;
      r.id.idiag_dport = la->sin_port;
      std::memcpy(r.id.idiag_src, &pa->sin_addr, 4);
      std::memcpy(r.id.idiag_dst, &la->sin_addr, 4);
    } else {
      const auto* pa = reinterpret_cast<const sockaddr_in6*>(&p);
      const auto* la = reinterpret_cast<const sockaddr_in6*>(&l);
      r.id.idiag_sport = pa->sin6_port;
      r.id.idiag_dport = la->sin6_port;
      std::memcpy(r.id.idiag_src, &pa->sin6_addr, 16);
      std::memcpy(r.id.idiag_dst, &la->sin6_addr, 16);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
      // Leaves the loop instead of returning, so that the netlink socket is still closed below.
      break;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = ::recv(nl, buffer, sizeof buffer, 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) break;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    // An error message from the kernel has another type and fails this test, so the loop goes on
    // to the mapped form. The length is checked before the payload is read.
    if (NLMSG_OK(reply, static_cast<size_t>(n)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
      found = static_cast<uid_t>(diag->idiag_uid);
      break;
    }
    // An address still IPv6 after unmapped() is the same in both forms, so a second round would
    // only repeat the question.
    if (p.ss_family == AF_INET6) break;
  }
  ::close(nl);
  return found;
}

std::optional<uid_t> peer_uid_from_tables(int fd) {
  sockaddr_storage peer{}, local{};
  socklen_t peer_len = sizeof peer, local_len = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) {
    return std::nullopt;
  }
  // The peer's socket is listed under its own family, which for a
  // dual-stack listener may differ from ours.
  struct Try {
    const char* table;
    sockaddr_storage peer, local;
  };
  const Try tries[] = {
      {"/proc/net/tcp", unmapped(peer), unmapped(local)},
      {"/proc/net/tcp6", mapped(peer), mapped(local)},
  };
  for (const Try& t : tries) {
    // A true IPv6 peer keeps its family in the first entry, and the IPv4 table cannot list it.
    if (t.peer.ss_family == AF_INET6 && std::string(t.table) == "/proc/net/tcp") continue;
    std::string table = read_table(t.table);
    if (auto uid = find_socket_owner(table, proc_net_address(t.peer), proc_net_address(t.local))) {
      return uid;
    }
  }
  return std::nullopt;
}

}  // namespace zelvar
