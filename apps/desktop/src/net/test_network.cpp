/*
 * Keeps the process-wide test network in one mutex-guarded slot: setting replaces it whole, and
 * reading answers a copy.
 */
#include <mutex>
#include <utility>

#include "net/test_network_state.h"

namespace velmora::net {
namespace {

std::mutex& network_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<TestNetwork>& network_slot() {
  static std::optional<TestNetwork> network;
  return network;
}

}  // namespace

void set_test_network(std::optional<TestNetwork> network) {
  const std::lock_guard lock(network_mutex());
  network_slot() = std::move(network);
}

std::optional<TestNetwork> current_test_network() {
  const std::lock_guard lock(network_mutex());
  // The copy is made while locked, so a later set never alters what a caller got.
  return network_slot();
}

}  // namespace velmora::net
