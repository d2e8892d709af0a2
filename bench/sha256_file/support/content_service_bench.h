// The content service stand-in for the networked content benchmarks: the built-in addresses
// answered on loopback from a release folder that holds the given manifest.
#pragma once

#include <velmora/content_service/loopback.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "content_bench.h"
#include "velmora/manifest/manifest.h"

namespace velmora::bench {

// Writes the manifest into `scratch`/release (whose "files" folder the caller filled) and serves
// it; null (after a message) when that fails.
inline std::unique_ptr<content_service::LoopbackService> serve_release(const std::filesystem::path& scratch,
                                                                       const manifest::LauncherManifest& m) {
  auto compact = manifest::serialize_launcher_manifest(m);
  if (!compact) return nullptr;
  write_file(scratch / "release" / "manifest.json", *compact);
  std::filesystem::create_directories(scratch / "tls");
  auto loopback = content_service::LoopbackService::start(scratch / "release", scratch / "tls");
  if (!loopback) {
    std::printf("cannot start the content service: %s\n", loopback.error().c_str());
    return nullptr;
  }
  return std::move(loopback).value();
}

}  // namespace velmora::bench
