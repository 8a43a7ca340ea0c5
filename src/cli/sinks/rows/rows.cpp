#include "sinks/rows/rows.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "text/text.h"
#include "unicode.h"

namespace cli::rows {
namespace {

using Json = nlohmann::ordered_json;

// A line's bytes as UTF-8 text, each ill-formed part one U+FFFD, at most kTextMost bytes. cut:
// the bytes are only the start of the line, so a character cut off at their end is left out.
std::string decoded(std::string_view bytes, check::Encoding encoding, bool& truncated) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const check::text::Character c = check::text::next_character(bytes.substr(at), encoding, true);
    at += c.bytes;
    std::string one;
    check::unicode::append_utf8(one, c.code_point.value_or(0xFFFD));  // a lone surrogate too
    if (text.size() + one.size() > kTextMost) {
      truncated = true;
      break;
    }
    text += one;
  }
  return text;
}

// The input bytes to read for a row's text: enough for kTextMost bytes of UTF-8 in any
// encoding, and one unit more to know a character is whole.
std::uint64_t text_bytes_most(check::Encoding encoding) {
  return kTextMost * check::unit_width(encoding) + 4;
}

}  // namespace

std::uint32_t break_units(check::Break ending) {
  switch (ending) {
    case check::Break::CrLf:
      return 2;
    case check::Break::Lf:
    case check::Break::Cr:
      return 1;
    case check::Break::None:
      break;
  }
  return 0;
}

std::string mark_at_start(std::string_view head, check::Encoding& encoding) {
  const check::ByteOrderMark* mark = check::text::mark_at_start(head);
  encoding = mark != nullptr ? mark->encoding : check::Encoding::Utf8;
  return std::string(head.substr(0, mark != nullptr ? mark->size : 0));
}

bool FileRows::reject(const Row& row, std::string_view bytes, bool cut) {
  bool truncated = cut;
  const std::string text = decoded(bytes, encoding, truncated);
  Json j;
  j["file"] = name;
  j["line"] = row.line;
  if (quote) j["record"] = row.record;
  j["byte"] = row.offset;
  j["value"] = row.value;
  j["expected"] = expectation.expected.value ? Json(*expectation.expected.value) : Json(nullptr);
  j["code"] = row.code == Code::Ragged ? "ragged" : "unclosed-quote";
  j["text"] = text;
  j["truncated"] = truncated;
  return rejects->write(j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

std::pair<std::uint64_t, bool> FileRows::text_end(const Row& row) const {
  const std::uint64_t end =
      row.next -
      std::min<std::uint64_t>(row.next - row.offset, row.break_bytes * check::unit_width(encoding));
  const std::uint64_t most = row.offset + text_bytes_most(encoding);
  return end > most ? std::pair{most, true} : std::pair{end, false};
}

}  // namespace cli::rows
