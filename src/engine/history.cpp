#include "engine/history.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <ctime>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/time_text.h"
#include "engine/work_folders.h"
#include "platform/access.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace engine {

namespace {

// Far more than the cap allows: a file this large is someone else's and is not read into memory.
constexpr std::uint64_t READ_LIMIT = 64ull * 1024 * 1024;

// ProgramData\Corvane, the program's and nobody else's, kept with what it holds (the record lives
// there); one that is missing, open to others or not a folder is made so by the folders' rule.
void ensure_history_folder() { keep_program_data_folder(""); }

}  // namespace

std::string history_source_label(std::string_view source) {
  if (source == HISTORY_SOURCE_WINDOWS) return "Windows Update (Corvane)";
  if (source == HISTORY_SOURCE_AGENT) return "Windows Update";
  if (source == HISTORY_SOURCE_WINGET) return "winget";
  if (source == HISTORY_SOURCE_DELL) return "Dell";
  if (source == HISTORY_SOURCE_LENOVO) return "Lenovo";
  if (source == HISTORY_SOURCE_OFFICE) return "Office";
  if (source == HISTORY_SOURCE_FEATURE_UPGRADE) return "Funktionsupdate";
  if (source == HISTORY_SOURCE_CLEANUP) return "Bereinigung";
  if (source == HISTORY_SOURCE_SELF_UPDATE) return "Corvane-Update";
  return std::string(source);
}

std::string history_result_label(std::string_view result, std::string_view code) {
  if (result == HISTORY_RESULT_OK) return "installiert";
  if (result == HISTORY_RESULT_REBOOT) return "Neustart noetig";
  if (result == HISTORY_RESULT_STARTED) return "gestartet";
  if (result == HISTORY_RESULT_CANCELLED) return "abgebrochen";
  if (result == HISTORY_RESULT_NOT_STARTED) return "nicht begonnen";
  if (result == HISTORY_RESULT_PARTIAL) {
    return code.empty() ? "mit Fehlern beendet" : "mit Fehlern beendet, Code " + std::string(code);
  }
  if (result == HISTORY_RESULT_FAILED) {
    return code.empty() ? "fehlgeschlagen" : "fehlgeschlagen mit Code " + std::string(code);
  }
  return std::string(result);
}

bool history_result_is_failure(std::string_view result) {
  return result == HISTORY_RESULT_FAILED || result == HISTORY_RESULT_CANCELLED ||
         result == HISTORY_RESULT_PARTIAL;
}

std::string history_file() { return program_data_folder(HISTORY_FILE_NAME); }

std::string history_now() {
  return utc_time_text(std::chrono::system_clock::now(), UTC_STAMP_FORMAT);
}

std::optional<std::int64_t> history_epoch(std::string_view utc) {
  // "YYYY-MM-DDTHH:MM:SS" with an optional "Z" or fraction after it.
  if (utc.size() < 19 || utc[4] != '-' || utc[7] != '-' || (utc[10] != 'T' && utc[10] != ' ') ||
      utc[13] != ':' || utc[16] != ':') {
    return std::nullopt;
  }
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (utc[i] < '0' || utc[i] > '9') return false;
      out = out * 10 + (utc[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
      !num(17, 2, s) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
    return std::nullopt;
  }
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

std::string history_local_time(std::string_view utc) {
  const auto epoch = history_epoch(utc);
  if (!epoch) return std::string(utc);
  // The zone's offset changes on whole quarter hours at most: one lookup per quarter hour serves
  // the whole timeline. Per thread, so that no lock is needed.
  struct Slot {
    std::int64_t slot = INT64_MIN;
    std::tm local{};
  };
  thread_local std::array<Slot, 256> cache;
  const std::int64_t slot = *epoch >= 0 ? *epoch / 900 : (*epoch - 899) / 900;
  Slot& cached = cache[static_cast<std::size_t>(slot) % cache.size()];
  if (cached.slot != slot) {
    cached.local = platform::local_calendar(static_cast<std::time_t>(slot * 900));
    cached.slot = slot;
  }
  std::tm tm = cached.local;
  // A quarter hour starts on a local quarter hour in every zone: the minutes stay in the hour.
  tm.tm_min += static_cast<int>(*epoch - slot * 900) / 60;
  return time_text(tm, DAY_AND_TIME_FORMAT);
}

namespace detail {

std::string history_line(const HistoryRecord& r) {
  nlohmann::json o = nlohmann::json::object();
  o["time"] = r.time;
  o["source"] = r.source;
  o["title"] = r.title;
  if (!r.id.empty()) o["id"] = r.id;
  if (!r.from_version.empty()) o["from"] = r.from_version;
  if (!r.to_version.empty()) o["to"] = r.to_version;
  o["result"] = r.result;
  if (!r.code.empty()) o["code"] = r.code;
  o["caller"] = r.caller;
  if (r.bytes_freed != 0) o["bytes_freed"] = r.bytes_freed;
  if (!r.message.empty()) o["message"] = r.message;
  if (!r.operation.empty()) o["operation"] = r.operation;
  if (!r.update_id.empty()) o["update_id"] = r.update_id;
  // Invalid UTF-8 in a title from an outside program becomes U+FFFD rather than a lost record.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// Reads one line's object straight into the record, without building a JSON tree first: a full
// history has a hundred thousand lines, and the tab shows them at once.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RecordReader(HistoryRecord& r) : r_(r) {}
  bool null() override { return plain(); }
  bool boolean(bool) override { return plain(); }
  bool number_integer(number_integer_t) override { return plain(); }
  bool number_unsigned(number_unsigned_t v) override {
    if (depth_ == 1 && key_ == "bytes_freed") r_.bytes_freed = v;
    return plain();
  }
  bool number_float(number_float_t, const string_t&) override { return plain(); }
  bool string(string_t& v) override {
    if (depth_ == 1) {
      if (std::string* field = field_of(key_)) *field = std::move(v);
    }
    return plain();
  }
  bool binary(binary_t&) override { return plain(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && seen_top_) return false;
    if (depth_ == 0) object_ = true;
    seen_top_ = true;
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // a record is an object
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  bool is_object() const { return object_; }

 private:
  bool plain() { return depth_ > 0; }
  std::string* field_of(const std::string& k);
  HistoryRecord& r_;
  std::string key_;
  int depth_ = 0;
  bool object_ = false;
  bool seen_top_ = false;
};

std::string* record_field(HistoryRecord& r, std::string_view k);

std::string* RecordReader::field_of(const std::string& k) { return record_field(r_, k); }

std::string* record_field(HistoryRecord& r, std::string_view k) {
  if (k == "time") return &r.time;
  if (k == "source") return &r.source;
  if (k == "title") return &r.title;
  if (k == "id") return &r.id;
  if (k == "from") return &r.from_version;
  if (k == "to") return &r.to_version;
  if (k == "result") return &r.result;
  if (k == "code") return &r.code;
  if (k == "caller") return &r.caller;
  if (k == "message") return &r.message;
  if (k == "operation") return &r.operation;
  if (k == "update_id") return &r.update_id;
  return nullptr;
}

// The lines the program writes itself: one flat object of strings and a whole number, read by a
// scanner of that shape alone, several times faster than the general parser. It answers only when
// it is sure; anything else (nesting, a float, an escape it does not take, invalid UTF-8, a torn
// line) goes to the general parser, which has the last word.
class FlatLine {
 public:
  explicit FlatLine(std::string_view line) : s_(line) {}

  bool read(HistoryRecord& r) {
    ws();
    if (!eat('{')) return false;
    ws();
    if (eat('}')) return rest_is_blank();
    std::string key, value;
    for (;;) {
      if (!eat('"') || !string(key)) return false;
      ws();
      if (!eat(':')) return false;
      ws();
      if (at_ < s_.size() && s_[at_] == '"') {
        ++at_;
        if (!string(value)) return false;
        if (std::string* field = record_field(r, key)) *field = std::move(value);
        value.clear();
      } else if (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
        std::uint64_t n = 0;
        if (!whole_number(n)) return false;
        if (key == "bytes_freed") r.bytes_freed = n;
      } else {
        return false;
      }
      ws();
      if (eat(',')) {
        ws();
        continue;
      }
      if (eat('}')) return rest_is_blank();
      return false;
    }
  }

 private:
  void ws() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n')) ++at_;
  }
  bool eat(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool rest_is_blank() {
    ws();
    return at_ == s_.size();
  }
  // A JSON number that is a whole one: no sign, no leading zero, no fraction or exponent, within
  // 64 bits (the general parser reads anything else differently).
  bool whole_number(std::uint64_t& n) {
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
      const unsigned digit = static_cast<unsigned>(s_[at_] - '0');
      if (n > (UINT64_MAX - digit) / 10) return false;
      n = n * 10 + digit;
      ++at_;
    }
    if (at_ - start > 1 && s_[start] == '0') return false;
    return at_ == s_.size() || (s_[at_] != '.' && s_[at_] != 'e' && s_[at_] != 'E');
  }
  // The string after its opening quote; the quote that closes it is taken too.
  bool string(std::string& out) {
    out.clear();
    for (;;) {
      std::size_t run = at_;
      while (run < s_.size()) {
        const unsigned char c = static_cast<unsigned char>(s_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + at_, run - at_);
      at_ = run;
      if (at_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      // A backslash.
      if (++at_ >= s_.size()) return false;
      switch (s_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }
  bool hex4(unsigned& cp) {
    if (at_ + 4 > s_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      cp <<= 4;
      if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
      else return false;
    }
    return true;
  }
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // One well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8(std::string& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s_[i]); };
    const unsigned char b0 = byte(at_);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 == 0xE0) n = 3, lo = 0xA0;
    else if (b0 >= 0xE1 && b0 <= 0xEC) n = 3;
    else if (b0 == 0xED) n = 3, hi = 0x9F;
    else if (b0 >= 0xEE && b0 <= 0xEF) n = 3;
    else if (b0 == 0xF0) n = 4, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3) n = 4;
    else if (b0 == 0xF4) n = 4, hi = 0x8F;
    else return false;
    if (at_ + n > s_.size()) return false;
    if (byte(at_ + 1) < lo || byte(at_ + 1) > hi) return false;
    for (std::size_t i = 2; i < n; ++i) {
      if (byte(at_ + i) < 0x80 || byte(at_ + i) > 0xBF) return false;
    }
    out.append(s_.data() + at_, n);
    at_ += n;
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<HistoryRecord> parse_history_line(std::string_view line) {
  HistoryRecord r;
  if (FlatLine(line).read(r)) {
    if (r.time.empty() || r.source.empty() || r.result.empty()) return std::nullopt;
    return r;
  }
  return parse_history_line_general(line);
}

std::optional<HistoryRecord> parse_history_line_general(std::string_view line) {
  HistoryRecord r;
  RecordReader reader(r);
  if (!nlohmann::json::sax_parse(line, &reader) || !reader.is_object()) return std::nullopt;
  // A line without its time, source or result is no record of anything.
  if (r.time.empty() || r.source.empty() || r.result.empty()) return std::nullopt;
  return r;
}

HistoryContents parse_history(std::string_view bytes) {
  HistoryContents out;
  out.records.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (auto r = parse_history_line(line)) {
      out.records.push_back(std::move(*r));
    } else {
      ++out.damaged;
    }
  }
  return out;
}

std::string_view newest_lines(std::string_view bytes, std::uint64_t keep) {
  if (bytes.size() <= keep) return bytes;
  // The cut goes after a line break, so the first line kept is whole.
  const std::size_t from = bytes.size() - static_cast<std::size_t>(keep);
  const std::size_t brk = bytes.find('\n', from == 0 ? 0 : from - 1);
  if (brk == std::string_view::npos) return {};
  return bytes.substr(brk + 1);
}

void append_history_to(const std::string& path, const HistoryRecord& record,
                       std::uint64_t max_bytes) {
  const std::string line = history_line(record);
  platform::FileLock lock;
  if (const auto e = platform::lock_file(path + ".lock", lock)) {
    throw RuntimeFailure("Der Verlauf \"" + path + "\" konnte nicht gesperrt werden: " + e.text);
  }
  // A torn last line (a writer that was ended mid-line, a full disk) must not swallow this one.
  std::uint64_t size = 0;
  std::string prefix;
  if (!platform::file_size(path, size) && size > 0) {
    std::string last;
    if (!platform::read_last_byte(path, last) && last != "\n") prefix = "\n";
  }
  if (const auto e = platform::append_to_file(path, prefix + line)) {
    throw RuntimeFailure("Der Verlauf \"" + path + "\" konnte nicht geschrieben werden: " + e.text);
  }
  size += prefix.size() + line.size();
  if (size <= max_bytes) return;

  std::string all;
  if (const auto e = platform::read_file(path, all, READ_LIMIT, platform::LastLink::Refuse)) {
    throw RuntimeFailure("Der Verlauf \"" + path + "\" konnte nicht gekuerzt werden: " + e.text);
  }
  const std::string_view kept = newest_lines(all, max_bytes / 2);
  const std::string temp = path + ".neu";
  platform::remove_file(temp);  // left by a writer that was ended before its replace
  if (const auto e = platform::write_file(temp, kept, platform::WriteMode::New)) {
    platform::remove_file(temp);
    throw RuntimeFailure("Der Verlauf \"" + path + "\" konnte nicht gekuerzt werden: " + e.text);
  }
  if (const auto e = platform::replace_file(temp, path)) {
    platform::remove_file(temp);
    throw RuntimeFailure("Der Verlauf \"" + path + "\" konnte nicht gekuerzt werden: " + e.text);
  }
}

HistoryContents read_history_from(const std::string& path) {
  std::string bytes;
  if (const auto e = platform::read_file(path, bytes, READ_LIMIT, platform::LastLink::Refuse)) {
    HistoryContents none;
    if (e.code != 2 && e.code != 3) {
      none.error = "Der Verlauf \"" + path + "\" konnte nicht gelesen werden: " + e.text;
    }
    return none;
  }
  return parse_history(bytes);
}

}  // namespace detail

std::optional<std::string> append_history(HistoryRecord record) {
  if (record.time.empty()) record.time = history_now();
  try {
    ensure_history_folder();
    detail::append_history_to(history_file(), record);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("Verlauf nicht gespeichert: ") + e.what();
  }
}

HistoryContents read_history() { return detail::read_history_from(history_file()); }

}  // namespace engine
