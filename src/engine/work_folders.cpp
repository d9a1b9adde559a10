#include "engine/work_folders.h"

#include "engine/errors.h"
#include "platform/environment.h"
#include "platform/folders.h"

namespace engine {

std::string program_data_folder(std::string_view name) {
  return platform::join_path(
      platform::join_path(platform::known_folder(platform::KnownFolder::ProgramData), "Corvane"),
      name);
}

void prepare_admin_only_folder(const std::string& folder, std::string_view label) {
  if (const platform::AdminFolderFailure f = platform::prepare_admin_only_folder(
          platform::known_folder(platform::KnownFolder::ProgramData), folder)) {
    throw RuntimeFailure(std::string(label) + " \"" + f.folder +
                         "\" konnte nicht geschuetzt werden (nur Administratoren und SYSTEM "
                         "duerfen ihn aendern): " +
                         f.error.text + ". Es wird nichts heruntergeladen oder gestartet.");
  }
}

std::string keep_program_data_folder(std::string_view name) {
  const std::string corvane =
      platform::join_path(platform::known_folder(platform::KnownFolder::ProgramData), "Corvane");
  const std::string folder = name.empty() ? corvane : program_data_folder(name);
  if (const platform::AdminFolderFailure f = platform::keep_admin_only_folder(
          platform::known_folder(platform::KnownFolder::ProgramData), folder)) {
    throw RuntimeFailure("Der Ordner \"" + f.folder +
                         "\" konnte nicht geschuetzt werden (nur Administratoren und SYSTEM "
                         "duerfen ihn aendern): " +
                         f.error.text + ".");
  }
  return folder;
}

std::string prepare_program_data_folder(std::string_view name) {
  const std::string folder = program_data_folder(name);
  prepare_admin_only_folder(folder, "Der Ordner");
  return folder;
}

}  // namespace engine
