#include "presence/discord_ipc.h"

#include <array>

#include "velmora/json/writer.h"

namespace velmora::presence {

namespace {

constexpr std::uint32_t OP_HANDSHAKE = 0;
constexpr std::uint32_t OP_FRAME = 1;

using platform::Deadline;
using platform::LocalPipe;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

Deadline deadline_after(const DiscordIpcEnvironment& env) {
  return std::chrono::steady_clock::now() + env.io_timeout;
}

Status<> write_frame(LocalPipe& pipe, std::uint32_t opcode, std::string_view payload,
                     const DiscordIpcEnvironment& env) {
  return pipe.write_all(encode_frame(opcode, payload), deadline_after(env));
}

// Reads one answer whole, header and announced payload (which is dropped), and returns its
// opcode. The whole answer shares one deadline; an answer that does not come whole in time fails,
// and the pipe is then out of step with the peer's frames.
Result<std::uint32_t> read_answer(LocalPipe& pipe, const DiscordIpcEnvironment& env) {
  const Deadline deadline = deadline_after(env);
  std::array<std::uint8_t, 8> header{};
  if (auto read = pipe.read_exact(header, deadline); !read) return make_error(std::move(read.error()));
  if (auto read = pipe.discard(get_u32(header.data() + 4), deadline); !read)
    return make_error(std::move(read.error()));
  return get_u32(header.data());
}

// Milliseconds since the Unix epoch in decimal; "0" before it.
std::string epoch_millis(std::chrono::system_clock::time_point now) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return millis > 0 ? std::to_string(millis) : "0";
}

// A SET_ACTIVITY request (`activity_json` is an object, or "null" to clear) and its answer.
Status<> send_activity_request(LocalPipe& pipe, std::string_view activity_json, std::string_view nonce_prefix,
                               const DiscordIpcEnvironment& env) {
  const std::string nonce = std::string(nonce_prefix) + epoch_millis(env.wall_now());
  json::Writer out;  // keys in ascending order
  out.begin_object();
  out.key("args").begin_object().key("activity").raw(activity_json);
  out.key("pid").u64(platform::current_process_id()).end_object();
  out.key("cmd").string("SET_ACTIVITY");
  out.key("nonce").string(nonce);
  out.end_object();

  if (auto written = write_frame(pipe, OP_FRAME, out.text(), env); !written) return written;
  // Discord's result for the command is not examined, but it must be read whole.
  if (auto answer = read_answer(pipe, env); !answer) return make_error(std::move(answer.error()));
  return ok_unit;
}

}  // namespace

std::vector<std::uint8_t> encode_frame(std::uint32_t opcode, std::string_view payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(8 + payload.size());
  put_u32(frame, opcode);
  // Payloads are a few hundred bytes; the length field cannot overflow for anything the page sends.
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::string handshake_payload(std::string_view client_id) {
  json::Writer out;
  out.begin_object().key("client_id").string(client_id).key("v").u64(1).end_object();
  return out.take();
}

Result<LocalPipe> connect_ipc(std::string_view client_id, const DiscordIpcEnvironment& env) {
  const std::string handshake = handshake_payload(client_id);
  for (const std::string& folder : env.pipe_folders()) {
    for (unsigned n = 0; n < DISCORD_PIPE_COUNT; ++n) {
      auto pipe = LocalPipe::open(platform::local_pipe_address(folder, "discord-ipc-" + std::to_string(n)));
      if (!pipe) continue;  // missing, nobody listening, busy or refused
      if (!write_frame(*pipe, OP_HANDSHAKE, handshake, env)) continue;
      auto answer = read_answer(*pipe, env);
      if (answer && *answer == OP_FRAME) return std::move(pipe.value());
    }
  }
  return make_error(std::string(DISCORD_UNREACHABLE));
}

Status<> send_set_activity(LocalPipe& pipe, DiscordActivity activity, const DiscordIpcEnvironment& env) {
  return send_activity_request(pipe, build_activity_json(activity), "velmora-rpc-", env);
}

Status<> send_clear_activity(LocalPipe& pipe, const DiscordIpcEnvironment& env) {
  return send_activity_request(pipe, "null", "velmora-clear-", env);
}

Status<> update_presence(DiscordRpcInner& inner, DiscordActivity activity, const DiscordIpcEnvironment& env) {
  if (!inner.connection) {
    const auto now = env.monotonic_now();
    if (inner.last_connect_attempt && std::chrono::duration_cast<std::chrono::seconds>(
                                          now - *inner.last_connect_attempt) < CONNECT_COOLDOWN) {
      return make_error(std::string(COOLDOWN_ACTIVE));
    }
    inner.last_connect_attempt = now;  // before the attempt, whatever its outcome
    auto pipe = connect_ipc(inner.client_id, env);
    if (!pipe) return make_error(std::move(pipe.error()));
    inner.connection = std::move(pipe.value());
  }
  auto sent = send_set_activity(*inner.connection, std::move(activity), env);
  if (!sent) inner.connection.reset();  // closes the pipe
  return sent;
}

}  // namespace velmora::presence
