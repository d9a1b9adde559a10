/*
 * Checks a file's Authenticode signature and that its signer is the expected publisher, then hands
 * back an object that owns the open file handle. The handle is opened before the check and kept
 * until that object is destroyed, so the checked content stays in place for as long as the object
 * lives. The signer's name is taken from the verification state, which has to happen before that
 * state is closed. Each failure is thrown as SignatureError.
 */
#include <windows.h>
// after windows.h
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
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

// The signer's simple name from the verification's own state, so that the name belongs to the
// signature that was just found valid.
std::string signer_name(HANDLE state) {
  // The provider, signer and certificate pointers all belong to the state: they are not freed here
  // and are valid only until verify closes it.
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  if (!provider) return {};
  // Index 0 without the counter-signer flag is the file's first signer, not a timestamp's;
  // certificate 0 of its chain is the signer's own.
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer) return {};
  CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
  if (!cert || !cert->pCert) return {};
  // The length includes the terminator, so 1 means no name. "Abc" reports 4, and the view below
  // takes 3.
  const DWORD size = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return {};
  std::vector<wchar_t> name(size);
  CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  return narrow(std::wstring_view(name.data(), size - 1));
}

}  // namespace

std::unique_ptr<VerifiedFile> VerifiedFile::verify(const std::string& path,
                                                   const std::string& expected_publisher) {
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
  // With the handle given, the check reads the very file that is held open here instead of opening
  // the path again.
  file_info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is checked for the whole chain; the provider flag below exempts the root.
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const std::string signer = status == ERROR_SUCCESS ? signer_name(data.hWVTStateData) : "";
  // The verify action leaves its state allocated, after a failed check too, and only this second
  // call with the same structure releases it.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

  std::string failure;
  if (status != ERROR_SUCCESS) {
    // An invalid signature is reported first; the signer's name is compared, exactly and with
    // case, only once the signature holds.
    failure = "Die Signatur von " + path + " ist ungueltig: " + reason(status) + ".";
  } else if (signer != expected_publisher) {
    failure = "Die Datei " + path + " ist von \"" + signer + "\" signiert, nicht von \"" +
              expected_publisher + "\".";
  }
  if (!failure.empty()) {
    // No object owns the handle yet, so it must be closed before the throw.
    CloseHandle(file);
    throw SignatureError(failure);
  }
  return std::unique_ptr<VerifiedFile>(new VerifiedFile(path, signer, file));
}

VerifiedFile::~VerifiedFile() {
  // Ends the hold on the file: whoever relies on the checked content must keep the object until
  // done with it.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace platform
