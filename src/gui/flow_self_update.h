// What the self-update check, its download and the installer hand-off needs from the rest of the
// program. The real program wires the engine in (real_self_update_engine); tests put fakes in its
// place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "engine/installer_handoff.h"
#include "engine/runner.h"
#include "update_client/update_client.h"

namespace gui {

struct SelfUpdateEngine {
  // The offer of a newer version than `current_version`, or none; throws UpdateCheckUnavailable.
  std::function<std::optional<update_client::UpdateOffer>(const std::string& current_version)>
      check_for_update;
  // Makes the installer's folder anew, writable by administrators only, and returns the
  // installer's path in it. Throws with a German text.
  std::function<std::string()> prepare_installer_path;
  // Writes the body of `url` to `dest_path` and returns its SHA-256; with `expected_sha256` a
  // body of another hash is refused (and removed). Throws network, HTTP, time-out, address, file
  // and hash failures.
  std::function<std::string(const std::string& url, const std::string& dest_path,
                            const update_client::DownloadProgress& progress_cb,
                            const std::string& expected_sha256)>
      download_installer;
  // What a checked installer is: a hold that keeps the file from being written until it is let
  // go, and the product version of its version resource (empty: none).
  struct VerifiedInstaller {
    std::shared_ptr<void> hold;
    std::string version;
  };
  // Checks the file's Authenticode signature against `publisher` and the signer's key against
  // `keys` (never empty here); throws platform::SignatureError.
  std::function<VerifiedInstaller(const std::string& path, const std::string& publisher,
                                  const std::vector<std::string>& keys)>
      verify_installer;
  // Removes a file; never throws.
  std::function<void(const std::string& path)> remove_file;
  // The running program's file, every link resolved.
  std::function<std::string()> executable_path;
  // The user's temporary folder.
  std::function<std::string()> temp_folder;
  // The program's publisher: the name the installer's signer must have.
  std::function<std::string()> publisher;
  // The keys the signer may sign with (engine::installer_publisher_keys); empty: none accepted.
  std::function<std::vector<std::string>()> publisher_keys;
  // Starts a child that is neither waited for nor read, inheriting no handles; throws
  // StartFailure.
  std::function<void(const engine::Command& cmd, const std::string& working_dir)> start_detached;
  // Lets the network's DLLs go when no request runs (update_client::release_network); never throws.
  std::function<void()> release_network;
};

// The automatic check waits for the window: on the window's timer, which Windows hands out only
// when no input, posted message or paint is waiting, this long after the window was built. So its
// DLLs (WinHTTP and the crypto it pulls in) load after the first paint, once the window is idle.
inline constexpr int UPDATE_CHECK_AFTER_IDLE_MS = 100;

// The engine's functions.
SelfUpdateEngine real_self_update_engine();

}  // namespace gui
