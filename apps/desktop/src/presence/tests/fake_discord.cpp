/*
 * Runs a scripted peer on one background thread. The thread accepts connections at a local pipe
 * address and serves them one at a time. run hands each connection to serve, which reads 8-byte
 * little-endian headers and their payloads through read_all, records each frame, and answers as
 * the PeerScript says. Accessors and waiters read the shared counters under mutex_ and sleep on
 * changed_, which each change notifies. Stop and drop requests set a flag and signal wake_, which
 * breaks a blocking accept or read. interrupted then clears the wake and reports whether a stop or
 * drop is pending.
 */
#include "presence/tests/fake_discord.h"

#include <span>

#include "platform/local_pipe.h"

namespace velmora::presence::testing {

namespace {

// The four bytes are joined lowest first, so 04 03 02 01 gives 0x01020304.
std::uint32_t get_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Writes the opcode and then the length, four bytes each with the lowest byte first, which is the
// same layout the client reads.
std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string out;
  for (const std::uint32_t value : {opcode, length}) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return out;
}

// READY answers handshakes. RESULT answers every request with the same fixed nonce, so answers are
// not matched to the request's own nonce.
constexpr std::string_view READY = R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})";
constexpr std::string_view RESULT = R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"x"})";

}  // namespace

std::string encode_test_frame(std::uint32_t opcode, std::string_view payload) {
  return header(opcode, static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// script_ and server_ are initialised before the thread starts, so run can use them immediately.
FakeDiscord::FakeDiscord(const std::string& folder, unsigned number, PeerScript script)
    : script_(script),
      server_(platform::local_pipe_address(folder, "discord-ipc-" + std::to_string(number))) {
  thread_ = std::thread([this] { run(); });
}

// stop_ is set under the lock before the notify, so a Hold wait sees it. wake() then breaks a
// pending accept or read. join comes last because run still touches members until it returns.
FakeDiscord::~FakeDiscord() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  wake();
  thread_.join();
}

std::vector<Frame> FakeDiscord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

// wait_for returns the predicate's final value, so false means the count was not reached within
// the limit.
bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
}

std::size_t FakeDiscord::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool FakeDiscord::wait_for_client_closes(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return client_closes_ >= count; });
}

bool FakeDiscord::overlap_seen() const {
  std::lock_guard lock(mutex_);
  return overlap_;
}

// wait_for releases the mutex while it waits. run clears drop_ and notifies once the served
// connection is closed, or at once if none is being served, which ends this wait.
bool FakeDiscord::drop_connection(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  drop_ = true;
  wake();
  return changed_.wait_for(lock, limit, [&] { return !drop_; });
}

void FakeDiscord::release_handshake() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void FakeDiscord::wake() {
  wake_.signal();
}

// The wake is cleared before the flags are read, so a signal raised after the check stays pending
// for the next blocking call.
bool FakeDiscord::interrupted() {
  wake_.clear();
  std::lock_guard lock(mutex_);
  return stop_ || drop_;
}

void FakeDiscord::run() {
  for (;;) {
    {
      auto connection = server_.accept(wake_);
      // A failed accept with nothing pending is simply retried. If a drop is pending there is no
      // connection to close, so drop_ is cleared at once to release drop_connection.
      if (!connection) {
        if (!interrupted()) continue;
        std::lock_guard lock(mutex_);
        if (stop_) return;
        drop_ = false;  // nothing being served: nothing to drop
        changed_.notify_all();
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        // accepted_ counts connections when they are accepted, before any frame arrives.
        ++accepted_;
      }
      changed_.notify_all();
      serve(*connection);
    }  // the connection is closed here
    // drop_ is cleared only after the connection has closed, so drop_connection reports success
    // only once the client can see the peer gone.
    std::lock_guard lock(mutex_);
    if (stop_) return;
    drop_ = false;
    changed_.notify_all();
  }
}

// read_some is called until all size bytes have arrived. A failed read with no stop or drop
// pending is retried. A zero-byte read is the client's end of stream, which is counted as a client
// close.
bool FakeDiscord::read_all(velmora::testing::PipeConnection& connection, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const auto got = connection.read_some(std::span(out, size), wake_);
    if (!got) {
      if (interrupted()) return false;
      continue;
    }
    if (*got == 0) {
      {
        std::lock_guard lock(mutex_);
        ++client_closes_;
      }
      changed_.notify_all();
      return false;
    }
    out += *got;
    size -= *got;
  }
  return true;
}

void FakeDiscord::serve(velmora::testing::PipeConnection& connection) {
  for (;;) {
    std::uint8_t head[8];
    if (!read_all(connection, head, sizeof head)) return;
    // The payload string is sized from the header's length field before the payload is read into
    // it.
    Frame frame{get_u32(head), std::string(get_u32(head + 4), '\0')};
    if (!read_all(connection, frame.payload.data(), frame.payload.size())) return;
    const std::uint32_t opcode = frame.opcode;
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(std::move(frame));
    }
    changed_.notify_all();

    // Opcode 0 is the handshake. Every other opcode is treated as a request.
    if (opcode == 0) {
      switch (script_.handshake_answer) {
        case HandshakeAnswer::CutShortAndClose:
          // The header announces 100 payload bytes but only 10 follow before the connection
          // closes.
          connection.write_all(header(script_.handshake_opcode, 100) + "0123456789");
          return;
        case HandshakeAnswer::Hold: {
          std::unique_lock lock(mutex_);
          // The peer thread waits here with the lock released until release_handshake or the
          // destructor. On stop it returns without answering.
          changed_.wait(lock, [&] { return released_ || stop_; });
          if (stop_) return;
          break;
        }
        case HandshakeAnswer::Full: break;
      }
      connection.write_all(encode_test_frame(script_.handshake_opcode, READY));
      continue;
    }
    // With answering turned off, requests are recorded and then ignored.
    if (!script_.answer_requests) continue;
    // Anything readable within 50 ms of receiving a request, before its answer is written, means
    // the client sent again without waiting for the answer.
    if (script_.watch_for_overlap && connection.readable_within(std::chrono::milliseconds(50))) {
      std::lock_guard lock(mutex_);
      overlap_ = true;
    }
    connection.write_all(encode_test_frame(1, RESULT));
  }
}

}  // namespace velmora::presence::testing
