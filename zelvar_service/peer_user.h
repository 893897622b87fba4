// Which local user is on the other end of an accepted TCP connection, read
// from the kernel's socket tables. The daemon holds secrets of one user, and
// on a machine that many users share (a terminal server) loopback is open
// to all of them; the socket owner is the only identity a TCP peer has.
#ifndef ZELVAR_SERVICE_PEER_USER_H_
#define ZELVAR_SERVICE_PEER_USER_H_

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace zelvar {

// The user id that owns the peer's socket of the connected TCP socket `fd`:
// the socket whose local address is the peer's and whose remote address is
// ours. nullopt when the peer is not a socket of this machine (a remote
// host), has gone already, or the kernel cannot be asked; callers refuse
// the connection then. Asks the kernel's socket diagnostics for that one
// socket, and reads /proc/net/tcp{,6} only where that interface is missing:
// the tables list every socket of the machine, and reading them costs
// milliseconds per connection. Thread-safe.
std::optional<uid_t> peer_uid(int fd);

// The two ways of peer_uid, for tests.
std::optional<uid_t> peer_uid_by_socket_diag(int fd);
std::optional<uid_t> peer_uid_from_tables(int fd);

// The same look-up on a table's text (the format of /proc/net/tcp), for
// tests: `peer` and `local` are the addresses as the table prints them,
// e.g. "0100007F:1F90".
std::optional<uid_t> find_socket_owner(const std::string& table, const std::string& peer,
                                       const std::string& local);

// `address` as /proc/net/tcp{,6} prints a socket address: the address's
// 32-bit words in host byte order as hexadecimal, a colon, the port as four
// hexadecimal digits. Empty for a family other than AF_INET and AF_INET6.
std::string proc_net_address(const sockaddr_storage& address);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_PEER_USER_H_
