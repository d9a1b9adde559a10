#include "engine/errors.h"

#include <new>

#include "platform/http.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/signature.h"
#include "platform/xml.h"

namespace engine {

std::string diagnostic_form(const std::exception& error) {
  std::string kind;
  if (auto* f = dynamic_cast<const Failure*>(&error)) {
    kind = f->kind();
  } else if (dynamic_cast<const platform::StartError*>(&error)) {
    kind = "Startfehler";
  } else if (dynamic_cast<const platform::ReadError*>(&error)) {
    kind = "Lesefehler";
  } else if (dynamic_cast<const platform::HttpError*>(&error)) {
    kind = "Netzwerkfehler";
  } else if (dynamic_cast<const platform::XmlError*>(&error)) {
    kind = "Formatfehler";
  } else if (dynamic_cast<const platform::SignatureError*>(&error)) {
    kind = "Signaturfehler";
  } else if (dynamic_cast<const platform::RegistryError*>(&error)) {
    kind = "Registrierungsfehler";
  } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
    kind = "Speichermangel";
  } else if (dynamic_cast<const std::logic_error*>(&error)) {
    kind = "Programmfehler";
  } else {
    kind = "Laufzeitfehler";
  }
  const std::string text = error.what();
  return text.empty() ? kind : kind + ": " + text;
}

}  // namespace engine
