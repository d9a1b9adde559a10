#include "platform/http.h"

namespace platform::detail {
namespace {

std::string duration_text(int seconds) {
  if (seconds >= 120 && seconds % 60 == 0) return std::to_string(seconds / 60) + " Minuten";
  return std::to_string(seconds) + (seconds == 1 ? " Sekunde" : " Sekunden");
}

}  // namespace

void BodyLimit::announce(std::uint64_t content_length) {
  if (content_length > max_) {
    throw HttpError("Der Download von " + url_ + " wurde abgelehnt: Der Server kuendigt " +
                    std::to_string(content_length) + " Bytes an, erlaubt sind hoechstens " +
                    std::to_string(max_) + " Bytes.");
  }
  announced_ = content_length;
}

void BodyLimit::add(std::size_t size) {
  received_ += size;
  if (received_ > max_) {
    throw HttpError("Der Download von " + url_ + " wurde abgebrochen: mehr als die erlaubten " +
                    std::to_string(max_) + " Bytes.");
  }
  if (announced_ > 0 && received_ > announced_) {
    throw HttpError("Der Download von " + url_ +
                    " wurde abgebrochen: Der Server sendet mehr als die angekuendigten " +
                    std::to_string(announced_) + " Bytes.");
  }
}

void BodyLimit::finish() const {
  if (announced_ > 0 && received_ < announced_) {
    throw HttpError("Der Download von " + url_ + " ist unvollstaendig: " +
                    std::to_string(received_) + " von " + std::to_string(announced_) +
                    " Bytes empfangen.");
  }
}

void throw_deadline(const HttpRequest& request) {
  throw HttpError("Die Anfrage an " + request.url + " wurde abgebrochen: nicht innerhalb von " +
                  duration_text(request.deadline_seconds) + " beendet (Zeitueberschreitung).");
}

void throw_https_downgrade(const HttpRequest& request) {
  throw HttpError("Die Anfrage an " + request.url +
                  " ist fehlgeschlagen: Umleitung von HTTPS auf HTTP abgelehnt.");
}

}  // namespace platform::detail
