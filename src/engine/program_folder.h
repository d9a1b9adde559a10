// Whether what the elevated program takes from beside itself can be trusted: the program file, the
// modules in its assets folder, the path an event source or a task names. Someone who can replace
// such a file, put one beside it, or rename a folder above it, runs his own code with the program's
// rights. An installed program (C:\Program Files\Corvane) passes; a copy in Downloads does not.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/access.h"

namespace engine {

// Whether only administrators can change one file or folder (as the item itself, or as a folder
// above it): platform::check_admins_only outside of tests.
using AdminsOnlyCheck =
    std::function<platform::AccessCheck(const std::string& path, platform::AccessScope scope)>;

// platform::check_admins_only.
AdminsOnlyCheck system_admins_only_check();

// `path`, then each folder above it up to the drive's root (or "/", or a share's root).
std::vector<std::string> item_and_folders_above(std::string path);

// Checks `path` and the folders above it: the first `own_levels` of them (the item and the folders
// that hold it) as items whose contents count, the rest only as folders that must keep what lies
// inside. No value when all pass; else the German reason for the first that fails, such as
// "\"C:\\Users\\eva\\Downloads\" koennen auch andere aendern: ..." or "... konnte nicht geprueft
// werden: ...". A check that throws counts as failed.
std::optional<std::string> admins_only_failure(const std::string& path, std::size_t own_levels,
                                               const AdminsOnlyCheck& check);

}  // namespace engine
