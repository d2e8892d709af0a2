// Loopback seam for tests: lets every client of this process keep the real built-in addresses
// (https://api.velmora-rp.net and the like) while a server on 127.0.0.1 answers them.
//
// It is set from code only (a test's fixture); nothing in the environment, a file or a command's
// arguments can switch it on. Clients read it when they are created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::net {

struct LoopbackRoute {
  std::string host;             // host name as written in the addresses, e.g. "api.velmora-rp.net"
  std::uint16_t port = 443;     // port of the address (443 for https, 80 for http)
  std::uint16_t loopback_port;  // where 127.0.0.1 answers
};

struct TestNetwork {
  // A PEM file of extra trusted certificate authorities, trusted besides the system store. Empty:
  // none.
  std::filesystem::path ca_file;
  // Connections to these host and port pairs go to 127.0.0.1 instead; name checks of TLS still use
  // the host of the address. No proxy is used for them.
  std::vector<LoopbackRoute> connect_to;
};

// Sets (or, with nullopt, clears) the process-wide test network for clients created afterwards.
void set_test_network(std::optional<TestNetwork> network);

}  // namespace velmora::net
