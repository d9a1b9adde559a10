#include "engine/errors.h"

#include <new>

#include "platform/http.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace engine {

std::string diagnostic_form(const std::exception& error) {
  std::string kind;
  if (auto* f = dynamic_cast<const Failure*>(&error)) {
    kind = f->kind();
  } else if (dynamic_cast<const platform::StartError*>(&error)) {
    kind = "StartError";
  } else if (dynamic_cast<const platform::ReadError*>(&error)) {
    kind = "ReadError";
  } else if (dynamic_cast<const platform::HttpError*>(&error)) {
    kind = "HttpError";
  } else if (dynamic_cast<const platform::RegistryError*>(&error)) {
    kind = "RegistryError";
  } else if (dynamic_cast<const std::bad_alloc*>(&error)) {
    kind = "MemoryError";
  } else if (dynamic_cast<const std::logic_error*>(&error)) {
    kind = "LogicError";
  } else {
    kind = "RuntimeError";
  }
  const std::string text = error.what();
  return text.empty() ? kind : kind + ": " + text;
}

}  // namespace engine
