// Verify and repair: every file of the game folder checked against the manifest by its digest
// (never trusting the local file cache), "delete" entries removed, and missing or corrupted files
// downloaded again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "velmora/json/writer.h"
#include "velmora/result.h"

namespace velmora::content {

struct VerifyResult {
  std::uint64_t total_files = 0;
  std::uint64_t verified_ok = 0;
  std::vector<std::string> missing;    // as found, before any repair
  std::vector<std::string> corrupted;  // as found, before any repair
  std::vector<std::string> deleted;
  std::uint64_t repaired = 0;
  bool signature_valid = false;
  std::string status_message;

  friend bool operator==(const VerifyResult&, const VerifyResult&) = default;
};

// Payload of "verify-progress", only ever written: its texts are views of the sender's, valid while
// it is written.
struct VerifyProgress {
  std::uint64_t checked = 0;
  std::uint64_t total = 0;
  std::string_view current_file;
  std::string_view status;
};

void write_json(json::Writer& writer, const VerifyResult& result);
void write_json(json::Writer& writer, const VerifyProgress& progress);

// Fails only while preparing (folder creation, manifest fetch); afterwards every per-file problem
// is absorbed and the result says what was found and repaired. Sends one "verify-progress" event
// per manifest entry (check pass) and one per file to repair (repair pass).
Result<VerifyResult> verify_and_repair_game(EventSink& events, std::string game_folder,
                                            std::optional<std::string> manifest_url);

// The same with the signer's public key given; the command passes MANIFEST_PUBLIC_KEY_HEX.
Result<VerifyResult> verify_and_repair_with_key(EventSink& events, std::string game_folder,
                                                std::optional<std::string> manifest_url,
                                                std::string_view public_key_hex);

}  // namespace velmora::content
