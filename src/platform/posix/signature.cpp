#include "platform/signature.h"

namespace platform {

// There is no Authenticode here: nothing downloaded may ever count as checked.
std::unique_ptr<VerifiedFile> VerifiedFile::verify(const std::string& path, const std::string&,
                                                   const std::vector<std::string>&) {
  throw SignatureError("Die Signatur von " + path +
                       " kann auf diesem System nicht geprueft werden.");
}

VerifiedFile::~VerifiedFile() = default;

}  // namespace platform
