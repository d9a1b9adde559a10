// What the self-update check, its download and the installer hand-off needs from the rest of the
// program. The real program wires the engine in (real_self_update_engine); tests put fakes in its
// place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  // Writes the body of `url` to `dest_path`; throws network, HTTP, time-out and file failures.
  std::function<void(const std::string& url, const std::string& dest_path,
                     const update_client::DownloadProgress& progress_cb)>
      download_installer;
  // Checks the file's Authenticode signature against `publisher`. What it returns keeps the file
  // from being written until it is let go; throws platform::SignatureError.
  std::function<std::shared_ptr<void>(const std::string& path, const std::string& publisher)>
      verify_installer;
  // Removes a file; never throws.
  std::function<void(const std::string& path)> remove_file;
  // The running program's file, every link resolved.
  std::function<std::string()> executable_path;
  // The user's temporary folder.
  std::function<std::string()> temp_folder;
  // The program's publisher: the name the installer's signer must have.
  std::function<std::string()> publisher;
  // Starts a child that is neither waited for nor read, inheriting no handles; throws
  // StartFailure.
  std::function<void(const engine::Command& cmd, const std::string& working_dir)> start_detached;
};

// The engine's functions.
SelfUpdateEngine real_self_update_engine();

}  // namespace gui
