#include <windows.h>
// after windows.h
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/signature.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string reason(LONG status) {
  switch (static_cast<unsigned long>(status)) {
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE): return "die Datei ist nicht signiert";
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST): return "die Datei wurde nach dem Signieren veraendert";
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_CHAINING): return "dem Zertifikat wird nicht vertraut";
    case static_cast<unsigned long>(CERT_E_EXPIRED): return "das Zertifikat ist abgelaufen";
    case static_cast<unsigned long>(CERT_E_REVOKED): return "das Zertifikat wurde widerrufen";
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST): return "die Signatur ist gesperrt";
    default: {
      char hex[16];
      // Fits the buffer: two characters of prefix, eight digits and the terminator make 11 of 16.
      std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(status));
      return std::string("Fehler ") + hex;
    }
  }
}

struct Signer {
  std::string name;
  std::string key_sha256;  // empty: not readable
};

// The signer's simple name and key from the verification's own state, so that both belong to the
// signature that was just found valid. The key is hashed from the certificate's own encoding, not
// from a re-encoding, so that it is the value the release computes with openssl.
Signer signer_of(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  if (!provider) return {};
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer) return {};
  CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
  if (!cert || !cert->pCert) return {};
  Signer result;
  if (cert->pCert->pbCertEncoded && cert->pCert->cbCertEncoded > 0) {
    result.key_sha256 = certificate_key_sha256(std::string_view(
                            reinterpret_cast<const char*>(cert->pCert->pbCertEncoded),
                            cert->pCert->cbCertEncoded))
                            .value_or("");
  }
  const DWORD size = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return result;
  std::vector<wchar_t> name(size);
  CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  result.name = narrow(std::wstring_view(name.data(), size - 1));
  return result;
}

// The fixed product version of the file's version resource, read as data (nothing of the file
// runs) through kernel32 alone; empty without one.
std::string fixed_product_version(const std::wstring& path) {
  HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!image) return {};
  std::string version;
  if (HRSRC info = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */)) {
    const DWORD size = SizeofResource(image, info);
    HGLOBAL loaded = LoadResource(image, info);
    const auto* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    // VS_FIXEDFILEINFO begins with its signature 0xFEEF04BD, 32-bit aligned after the header.
    for (DWORD at = 0; bytes && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
      VS_FIXEDFILEINFO fixed;
      std::memcpy(&fixed, bytes + at, sizeof(fixed));
      if (fixed.dwSignature != 0xFEEF04BD) continue;
      version = std::to_string(HIWORD(fixed.dwProductVersionMS)) + "." +
                std::to_string(LOWORD(fixed.dwProductVersionMS)) + "." +
                std::to_string(HIWORD(fixed.dwProductVersionLS)) + "." +
                std::to_string(LOWORD(fixed.dwProductVersionLS));
      break;
    }
  }
  FreeLibrary(image);
  return version;
}

}  // namespace

std::unique_ptr<VerifiedFile> VerifiedFile::verify(const std::string& path,
                                                   const std::string& expected_publisher,
                                                   const std::vector<std::string>& accepted_keys) {
  const std::wstring wpath = widen(path);
  // Read sharing only: nobody can write or replace the file while it is held.
  HANDLE file = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw SignatureError("Die Datei " + path + " konnte nicht geoeffnet werden (Windows-Fehler " +
                         std::to_string(GetLastError()) + ").");
  }
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = wpath.c_str();
  file_info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const Signer signer = status == ERROR_SUCCESS ? signer_of(data.hWVTStateData) : Signer{};
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  try {
    if (status != ERROR_SUCCESS) {
      throw SignatureError("Die Signatur von " + path + " ist ungueltig: " + reason(status) + ".");
    }
    detail::judge_signer(path, signer.name, signer.key_sha256, expected_publisher, accepted_keys);
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  // Read while the file is held, so that the version belongs to the file that was checked.
  std::string version = fixed_product_version(wpath);
  return std::unique_ptr<VerifiedFile>(
      new VerifiedFile(path, signer.name, signer.key_sha256, std::move(version), file));
}

VerifiedFile::~VerifiedFile() {
  // Ends the hold on the file: whoever relies on the checked content must keep the object until
  // done with it.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace platform
