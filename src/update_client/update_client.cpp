#include "update_client/update_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/delay_load.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace update_client {
namespace {

std::string_view trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(begin, end - begin + 1);
}

long long piece_value(std::string_view piece) {
  const std::string text(trim(piece));
  if (text.empty()) return 0;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') at = 1;
  if (at == text.size() || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // A piece too long for the type counts as no number rather than as a wrapped one.
  return errno == ERANGE ? 0 : value;
}

std::string text_or_empty(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(std::string(s.substr(0, prefix.size()))) == prefix;
}

// A dotted IPv4 address of 127.0.0.0/8, each of the four parts a decimal number up to 255.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::string_view first;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    if (parts++ == 0) first = part;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4 && first == "127";
}

// The host of a plain http address when it is a loopback number with at most a port after it:
// no user part ("127.0.0.1@elsewhere"), no backslash that one parser might read as a separator
// and another not, no name that a hosts file could send elsewhere.
bool is_loopback_http(std::string_view url) {
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find_first_of("@\\%") != std::string_view::npos) return false;
  std::string_view host = authority, port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (host != "[::1]") return false;
  } else {
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (!is_loopback_ipv4(host)) return false;
  }
  if (port.empty()) return true;
  return port.size() > 1 && port.size() <= 6 && port.front() == ':' &&
         std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<long long> _parse_version(std::string_view v) {
  v = trim(v);
  std::vector<long long> parts;
  for (;;) {
    const auto dot = v.find('.');
    parts.push_back(piece_value(v.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  const auto a = _parse_version(candidate), b = _parse_version(current);
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

void require_secure_url(const std::string& url) {
  if (starts_with_nocase(url, "https://") && url.size() > 8) return;
  if (starts_with_nocase(url, "http://") && is_loopback_http(url)) return;
  throw engine::RuntimeFailure(
      "Die Adresse \"" + url +
      "\" ist keine https-Adresse: Corvane holt die Versionsdatei und den Installer nur "
      "verschluesselt, damit niemand unterwegs sie austauschen kann.");
}

void refuse_downgrade(std::string_view setup_version, std::string_view running_version) {
  if (std::string(trim(setup_version)).empty()) {
    throw engine::RuntimeFailure(
        "Der heruntergeladene Installer nennt keine Version; ein Installer von Corvane traegt "
        "immer eine.");
  }
  if (is_newer(running_version, setup_version)) {
    throw engine::RuntimeFailure("Der heruntergeladene Installer ist Version " +
                                 std::string(trim(setup_version)) + " und damit aelter als die " +
                                 "laufende Version " + std::string(running_version) +
                                 "; ein Selbst-Update geht nie auf eine aeltere Version zurueck.");
  }
}

namespace detail {

std::optional<UpdateOffer> offer_from_version_file(std::string_view body,
                                                   std::string_view current_version,
                                                   std::string_view default_installer_url) {
  // nlohmann skips a byte-order mark silently; the file is defined without one.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    throw UpdateCheckUnavailable("Die Versionsdatei beginnt mit einer Byte-Order-Markierung.");
  }
  if (!platform::is_valid_utf8(body)) {
    throw UpdateCheckUnavailable("Die Versionsdatei ist kein gueltiges UTF-8.");
  }
  nlohmann::json file;
  try {
    file = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw UpdateCheckUnavailable(std::string("Die Versionsdatei ist kein gueltiges JSON: ") + e.what(),
                                 std::current_exception());
  }
  if (!file.is_object()) throw UpdateCheckUnavailable("Die Versionsdatei ist kein JSON-Objekt.");

  std::string version;
  if (const auto it = file.find("version"); it != file.end()) {
    if (it->is_string()) {
      version = it->get<std::string>();
    } else if (it->is_number()) {
      version = it->dump();  // shortest form: 1.10 becomes 1.1
    }
  }
  version = std::string(trim(version));
  if (version.empty() || !is_newer(version, current_version)) return std::nullopt;

  UpdateOffer offer;
  offer.version = version;
  offer.url = text_or_empty(file, "url");
  if (offer.url.empty()) offer.url = default_installer_url;
  offer.notes = text_or_empty(file, "notes");
  try {
    require_secure_url(offer.url);
  } catch (const engine::RuntimeFailure& e) {
    throw UpdateCheckUnavailable(std::string("Die Versionsdatei nennt einen unsicheren Installer. ") +
                                     e.what(),
                                 std::current_exception());
  }
  // Release builds write it; a value that is there but no SHA-256 can never be met, and an offer
  // that cannot be checked is none.
  if (const auto it = file.find("sha256"); it != file.end() && !it->is_null()) {
    if (!it->is_string() || !platform::is_sha256_hex(std::string(trim(it->get_ref<const std::string&>())))) {
      throw UpdateCheckUnavailable(
          "Die Versionsdatei nennt unter \"sha256\" keine SHA-256-Pruefsumme (64 "
          "Hexadezimalziffern).");
    }
    offer.sha256 = lower(std::string(trim(it->get_ref<const std::string&>())));
  }
  return offer;
}

}  // namespace detail

std::optional<UpdateOffer> check_for_update(std::string_view current_version) {
  std::string body;
  try {
    platform::HttpRequest request;
    request.url = VERSION_URL.value();
    require_secure_url(request.url);
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeout_seconds = TIMEOUT_SECONDS;
    request.max_bytes = VERSION_FILE_MAX_BYTES;
    request.deadline_seconds = VERSION_FILE_DEADLINE_SECONDS;
    platform::http_get(request, nullptr,
                       [&](const char* data, std::size_t size) { body.append(data, size); });
  } catch (const UpdateCheckUnavailable&) {
    throw;
  } catch (const std::exception& e) {
    throw UpdateCheckUnavailable(e.what(), std::current_exception());
  }
  return detail::offer_from_version_file(body, current_version, DEFAULT_INSTALLER_URL.value());
}

bool release_network() { return platform::release_delay_loaded("winhttp.dll"); }

std::string download_installer(const std::string& url, const std::string& dest_path,
                               const DownloadProgress& progress_cb, const DownloadLimits& limits,
                               const std::string& expected_sha256) {
  require_secure_url(url);
  platform::OutputFile out;
  platform::Sha256 hash;
  std::string digest;
  bool written = false;
  std::uint64_t total = 0, read = 0;
  platform::HttpRequest request;
  request.url = url;
  request.timeout_seconds = DOWNLOAD_TIMEOUT_SECONDS;
  request.max_bytes = limits.max_bytes;
  request.deadline_seconds = limits.deadline_seconds;
  const auto write_failed = [&] {
    return engine::RuntimeFailure("Die Datei " + dest_path + " konnte nicht geschrieben werden.");
  };
  try {
    platform::http_get(
        request,
        [&](const platform::HttpResponse& response) {
          total = response.content_length;
          written = true;
          if (out.open(dest_path)) throw write_failed();
        },
        [&](const char* data, std::size_t size) {
          // The platform hands at most DOWNLOAD_CHUNK_BYTES at a time.
          while (size > 0) {
            const std::size_t chunk = std::min(size, DOWNLOAD_CHUNK_BYTES);
            if (out.write(data, chunk)) throw write_failed();
            hash.update(data, chunk);
            read += chunk;
            if (progress_cb) progress_cb(read, total);
            data += chunk;
            size -= chunk;
          }
        });
    if (out.close()) throw write_failed();
    digest = hash.hex_digest();
    if (!expected_sha256.empty() && digest != lower(std::string(trim(expected_sha256)))) {
      throw engine::RuntimeFailure(
          "Der heruntergeladene Installer ist nicht der veroeffentlichte: seine SHA-256-Pruefsumme " +
          digest + " weicht von der in der Versionsdatei genannten " +
          lower(std::string(trim(expected_sha256))) + " ab. Die Datei wurde geloescht.");
    }
  } catch (...) {
    // Half an installer, or one refused, is of no use and never to be started.
    if (written) {
      out.close();
      platform::remove_file(dest_path);
    }
    throw;
  }
  return digest;
}

}  // namespace update_client
