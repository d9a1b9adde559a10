// The self-update client: the version file on the maker's download site, the comparison with the
// running version, and the download of an installer with progress.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/addresses.h"
#include "engine/errors.h"

namespace update_client {

using engine::DEFAULT_INSTALLER_URL;
using engine::UpdateCheckUnavailable;
using engine::VERSION_URL;

inline constexpr int TIMEOUT_SECONDS = 8;
inline constexpr int DOWNLOAD_TIMEOUT_SECONDS = 30;
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 65536;
// The version file is a few lines: a server that sends more, or takes longer, is not the maker's.
inline constexpr std::uint64_t VERSION_FILE_MAX_BYTES = std::uint64_t{1} << 20;
inline constexpr int VERSION_FILE_DEADLINE_SECONDS = 60;
// An installer of today is a few dozen megabytes; an endless or trickling body ends here.
inline constexpr std::uint64_t DOWNLOAD_MAX_BYTES = std::uint64_t{512} << 20;
inline constexpr int DOWNLOAD_DEADLINE_SECONDS = 30 * 60;

struct DownloadLimits {
  std::uint64_t max_bytes = DOWNLOAD_MAX_BYTES;
  int deadline_seconds = DOWNLOAD_DEADLINE_SECONDS;
};

struct UpdateOffer {
  std::string version;
  std::string url;
  std::string notes;
  // The setup's SHA-256 as the version file names it (lower case), empty when the file names none.
  std::string sha256;
};

// Throws engine::RuntimeFailure (German, naming the address) unless `url` is https, or plain http
// to a loopback address given as a number (127.x.x.x, [::1]): a version file or installer that
// anyone on the way could change is never asked for.
void require_secure_url(const std::string& url);

// Each point-separated piece as a decimal integer (blanks and a sign allowed); a piece that is none
// counts as 0: "2.0-beta" gives (2, 0), "" gives (0).
std::vector<long long> _parse_version(std::string_view v);
// Element by element from the left; when one is the beginning of the other, the longer is higher.
bool is_newer(std::string_view candidate, std::string_view current);

namespace detail {
// The offer a version file's body makes to `current_version`, `default_installer_url` where the
// file names no installer. Throws UpdateCheckUnavailable for a body that is not strict UTF-8 (a
// byte-order mark included), not JSON or not a JSON object.
std::optional<UpdateOffer> offer_from_version_file(std::string_view body,
                                                   std::string_view current_version,
                                                   std::string_view default_installer_url);
}  // namespace detail

// Throws UpdateCheckUnavailable with the text of the failure (no network, time-out, HTTP status,
// an unreadable file, a version address that is not https), that failure attached as its cause.
std::optional<UpdateOffer> check_for_update(std::string_view current_version);

// Lets WinHTTP and the DLLs it pulled in go again when no request of the program is running (one
// that runs keeps them; the next request loads them anew). True when they were let go. The window
// calls it after its update check: it needs them no more than once a start.
bool release_network();

using DownloadProgress = std::function<void(std::uint64_t read, std::uint64_t total)>;

// Creates or overwrites `dest_path` (UTF-8) with the body, calling `progress_cb` after each chunk
// with the bytes so far and the Content-Length (0 when the server sent none), and returns the
// SHA-256 of what it wrote. With `expected_sha256` (hex, either case) a body of another hash is
// refused. Throws platform::HttpError (also for a body above `limits.max_bytes`, or one not done
// within `limits.deadline_seconds`), engine::RuntimeFailure for an address that is not secure
// (before any request), for the file and for a hash that differs. A download that fails leaves no
// file behind: it could only be started by mistake or hold disk space.
std::string download_installer(const std::string& url, const std::string& dest_path,
                               const DownloadProgress& progress_cb = nullptr,
                               const DownloadLimits& limits = {},
                               const std::string& expected_sha256 = {});

// Throws engine::RuntimeFailure unless `setup_version` (the downloaded setup's own version, as its
// version resource gives it) is at least `running_version`: the self-update never goes back to an
// older, perhaps since mended, release. A setup that names no version is refused as well.
void refuse_downgrade(std::string_view setup_version, std::string_view running_version);

}  // namespace update_client
