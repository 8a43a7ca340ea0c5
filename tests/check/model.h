// A slow, plain reference for the engine: decode the whole file, split it into lines, then
// run the checks' reading loops exactly as described, line by line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "support.h"

namespace model {

inline std::uint32_t byte(const test::Bytes& b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}

// Counts the U+FFFD put for what is no character (not those the input holds as such).
inline void append_code_point(std::u16string& out, std::uint32_t cp, std::uint64_t& replaced) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out += u'\uFFFD';
    ++replaced;
  } else if (cp >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// The well-formed UTF-8 byte sequences: the first byte's range, then each following byte's.
struct Form8 {
  unsigned first_low, first_high;
  std::vector<std::pair<unsigned, unsigned>> rest;
};
inline const std::vector<Form8>& forms8() {
  static const std::vector<Form8> forms{
      {0x00, 0x7F, {}},
      {0xC2, 0xDF, {{0x80, 0xBF}}},
      {0xE0, 0xE0, {{0xA0, 0xBF}, {0x80, 0xBF}}},
      {0xE1, 0xEC, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {0xED, 0xED, {{0x80, 0x9F}, {0x80, 0xBF}}},
      {0xEE, 0xEF, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {0xF0, 0xF0, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {0xF1, 0xF3, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {0xF4, 0xF4, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
  };
  return forms;
}

// The text of the bytes; replaced counts the ill-formed sequences read as U+FFFD.
// A unit of the text with the offset of the bytes it came from, and whether it is a U+FFFD put
// for what is no character.
struct PlacedUnit {
  char16_t unit;
  std::uint64_t offset;
  bool replaced;
};

// The text of the bytes; replaced counts the ill-formed sequences read as U+FFFD. placed, when
// given, gets every unit with its offset, and width the bytes of a code unit.
inline std::u16string decode(const test::Bytes& b, std::uint64_t& replaced,
                             std::vector<PlacedUnit>* placed = nullptr, int* width = nullptr) {
  std::u16string out;
  std::size_t from = 0;  // the offset of the character being read
  const auto put = [&](std::uint64_t before_replaced) {
    if (placed == nullptr) return;
    const bool was_replaced = replaced != before_replaced;
    while (placed->size() < out.size()) {
      placed->push_back({out[placed->size()], from, was_replaced});
    }
  };
  const auto starts = [&b](std::string_view mark) { return b.compare(0, mark.size(), mark) == 0; };
  using namespace std::string_view_literals;
  std::size_t i = 0;
  int unit = 1;  // bytes per code unit: 1 UTF-8, 2 UTF-16, 4 UTF-32
  bool big = false;
  if (starts("\x00\x00\xFE\xFF"sv)) {
    unit = 4, big = true, i = 4;
  } else if (starts("\xFF\xFE\x00\x00"sv)) {
    unit = 4, i = 4;
  } else if (starts("\xEF\xBB\xBF"sv)) {
    i = 3;
  } else if (starts("\xFE\xFF"sv)) {
    unit = 2, big = true, i = 2;
  } else if (starts("\xFF\xFE"sv)) {
    unit = 2, i = 2;
  }
  if (width != nullptr) *width = unit;
  while (i < b.size()) {
    from = i;
    const std::uint64_t before_replaced = replaced;
    if (unit > 1) {
      if (b.size() - i < static_cast<std::size_t>(unit)) {
        out += u'\uFFFD';
        ++replaced;
        put(before_replaced);
        break;
      }
      std::uint32_t v = 0;
      for (int k = 0; k < unit; ++k) {
        v = (v << 8) | byte(b, i + static_cast<std::size_t>(big ? k : unit - 1 - k));
      }
      i += static_cast<std::size_t>(unit);
      if (unit == 2) {
        out += static_cast<char16_t>(v);
      } else {
        append_code_point(out, v, replaced);
      }
      put(before_replaced);
      continue;
    }
    const Form8* form = nullptr;
    for (const auto& f : forms8()) {
      if (byte(b, i) >= f.first_low && byte(b, i) <= f.first_high) form = &f;
    }
    if (form == nullptr) {  // a byte that starts nothing
      out += u'\uFFFD';
      ++replaced;
      ++i;
      put(before_replaced);
      continue;
    }
    // Take the longest prefix of the form that the bytes follow.
    std::size_t taken = 1;
    std::uint32_t cp = byte(b, i);
    if (!form->rest.empty()) cp &= 0x7Fu >> (form->rest.size() + 1);
    for (const auto& [low, high] : form->rest) {
      if (i + taken >= b.size() || byte(b, i + taken) < low || byte(b, i + taken) > high) break;
      cp = (cp << 6) | (byte(b, i + taken) & 0x3F);
      ++taken;
    }
    if (taken == form->rest.size() + 1) {
      append_code_point(out, cp, replaced);
    } else {
      out += u'\uFFFD';
      ++replaced;
    }
    i += taken;
    put(before_replaced);
  }
  return out;
}
inline std::u16string decode(const test::Bytes& b) {
  std::uint64_t replaced = 0;
  return decode(b, replaced);
}
inline std::uint64_t replaced(const test::Bytes& b) {
  std::uint64_t count = 0;
  decode(b, count);
  return count;
}

// Lines as a reader delivers them while it may still read: a read that finds no more bytes
// ends the input; after a CR one more unit is read to see whether it is an LF.
inline std::vector<std::u16string> split(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t i = 0;
  bool ended = false;
  while (!ended) {
    std::u16string line;
    for (;;) {
      if (i == text.size()) {
        ended = true;
        break;
      }
      const char16_t c = text[i++];
      if (c == u'\n') break;
      if (c == u'\r') {
        if (i == text.size()) {
          ended = true;
        } else if (text[i] == u'\n') {
          ++i;
        }
        break;
      }
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

// Delimiters: a surrogate pair in the delimiter text is one character and counts once where the
// line holds that pair; every other unit of the text counts wherever the line holds it.
class Delimiters {
 public:
  explicit Delimiters(std::u16string_view delims) {
    const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t i = 0; i < delims.size(); ++i) {
      if (high(delims[i]) && i + 1 < delims.size() && low(delims[i + 1])) {
        pairs_.push_back(std::u16string(delims.substr(i, 2)));
        ++i;
      } else {
        singles_ += delims[i];
      }
    }
  }
  // The delimiters that begin at unit i of the line.
  std::uint64_t at(const std::u16string& line, std::size_t i) const {
    return (single_at(line, i) ? 1 : 0) + (pair_at(line, i) ? 1 : 0);
  }
  // Whether a delimiter of two units (a pair) begins at unit i.
  bool pair_at(const std::u16string& line, std::size_t i) const {
    for (const auto& pair : pairs_) {
      if (line.compare(i, 2, pair) == 0) return true;
    }
    return false;
  }
  // Whether unit i of the line is a delimiter of one unit.
  bool single_at(const std::u16string& line, std::size_t i) const {
    return singles_.find(line[i]) != std::u16string::npos;
  }
  // Whether a delimiter ends at unit i: one of one unit, or a pair that began at the unit before.
  bool ends_at(const std::u16string& line, std::size_t i) const {
    if (single_at(line, i)) return true;
    for (const auto& pair : pairs_) {
      if (i > 0 && line.compare(i - 1, 2, pair) == 0) return true;
    }
    return false;
  }

 private:
  std::u16string singles_;
  std::vector<std::u16string> pairs_;
};

inline std::vector<test::LineCounts> lines(const test::Bytes& bytes, std::u16string_view delims) {
  const Delimiters delimiters(delims);
  std::vector<test::LineCounts> out;
  for (const auto& line : split(decode(bytes))) {
    test::LineCounts counts{line.size(), 0};
    for (std::size_t i = 0; i < line.size(); ++i) counts.delimiters += delimiters.at(line, i);
    out.push_back(counts);
  }
  return out;
}

inline check::Outcome fixed_width(const std::vector<test::LineCounts>& lines) {
  std::uint64_t reference = 0, current = 0, count = 0;
  for (const auto& line : lines) {
    if (current != reference) return {check::Kind::FixedMismatch, count, {}};
    if (line.units == 0) continue;
    current = line.units;
    if (reference == 0) reference = current;
    ++count;
  }
  if (current == reference) return {check::Kind::FixedOk, 0, {}};
  return {check::Kind::FixedMismatch, count, {}};
}

inline check::Outcome delimited(const std::vector<test::LineCounts>& lines) {
  std::uint64_t reference = 0, current = 0, number = 0;
  for (const auto& line : lines) {
    if (current != reference) return {check::Kind::DelimitedMismatch, number, {}};
    if (line.units != 0) {
      current = line.delimiters + 1;
      if (reference == 0) {
        reference = current;
        if (reference <= 1) return {check::Kind::FirstLineNoDelimiter, 0, {}};
      }
    }
    ++number;
  }
  if (current == reference) return {check::Kind::DelimitedOk, 0, {}};
  return {check::Kind::DelimitedMismatch, number, {}};
}

// The quoted-field mode, as the loaders read it: a quote opens a quoted field only where a field
// starts (at the start of a line outside quotes, right after a delimiter, or right after a
// closing quote, which makes a doubled quote a literal one); inside, the next quote closes it,
// and delimiters and line breaks do not count, so a record runs over physical lines until a
// break outside quotes. Any other quote is a literal character. A field opens at a quote where
// one starts, not at a doubled quote's second.
struct Record {
  std::uint64_t line = 0;        // the physical line it starts on, from 1
  std::uint64_t units = 0;       // without its breaks: 0 only for an empty line outside quotes
  std::uint64_t delimiters = 0;  // outside quotes
  bool operator==(const Record&) const = default;
};

struct Records {
  std::vector<Record> closed;
  std::uint64_t open_quote_line = 0;  // where the quote still open at the end was opened; 0: none
};

// With an escape, the unit after it is literal: no quote, no delimiter, and a line break that
// ends no record. (Escapes are modelled with delimiters of one unit only.)
inline Records records(const test::Bytes& bytes, std::u16string_view delims, char16_t quote,
                       std::optional<char16_t> escape = std::nullopt) {
  const Delimiters delimiters(delims);
  Records out;
  const auto physical = split(decode(bytes));
  bool inside = false;
  bool goes_on = false;      // the break before was escaped
  bool field_starts = true;  // at the next unit, when outside quotes
  Record record;
  for (std::size_t i = 0; i < physical.size(); ++i) {
    if (!inside && !goes_on) record = Record{i + 1, 0, 0};
    if (!goes_on) field_starts = true;
    goes_on = false;
    const std::u16string& line = physical[i];
    bool escaped = false;
    bool closed = false;  // the unit before closed a quoted field
    for (std::size_t k = 0; k < line.size(); ++k) {
      const bool after_close = closed;
      closed = false;
      if (escaped) {
        escaped = false;
        field_starts = false;
        continue;
      }
      if (escape && line[k] == *escape) {
        escaped = true;
        field_starts = false;
        continue;
      }
      if (line[k] == quote) {
        if (inside) {
          inside = false;
          field_starts = true;
          closed = true;
        } else if (field_starts) {
          inside = true;
          if (!after_close) out.open_quote_line = i + 1;
        } else {
          field_starts = false;
        }
        continue;
      }
      if (inside) continue;
      record.delimiters += delimiters.at(line, k);
      // Whether a delimiter ends at this unit: one of its own, or a pair that began before.
      field_starts = delimiters.ends_at(line, k);
    }
    record.units += physical[i].size();
    // An escape at the end of a line escapes its break, unless there is none (the last line).
    goes_on = escaped && i + 1 < physical.size();
    if (!inside && !goes_on) out.closed.push_back(record);
  }
  if (!inside) out.open_quote_line = 0;
  return out;
}

// The engine's records for the same bytes, in the model's terms: the scanner in the quoted-field
// mode, fed in pieces, through one kernel tier.
inline Records scanned_records(const test::Bytes& bytes, std::u16string_view delims, char16_t quote,
                               const std::vector<std::size_t>& pieces, check::Kernel tier,
                               std::optional<char16_t> escape = std::nullopt) {
  test::RecordSink sink;
  check::detail::Scanner scanner(delims, sink, tier);
  scanner.quote(quote);
  if (escape) scanner.escape(*escape);
  test::feed_in_pieces(scanner, bytes, pieces);
  Records out;
  for (const auto& line : sink.lines) {
    if (line.event.open_quote != 0) {
      out.open_quote_line = line.event.open_quote;
    } else {
      out.closed.push_back({line.event.number, line.event.units, line.event.delimiters});
    }
  }
  return out;
}

// The delimited check over records: a record still open at the end never gets a field count,
// so the open quote is the outcome unless an earlier record already differed.
inline check::Outcome quoted(const Records& records) {
  std::uint64_t reference = 0;
  for (const auto& record : records.closed) {
    if (record.units == 0) continue;
    const std::uint64_t fields = record.delimiters + 1;
    if (reference == 0) {
      reference = fields;
      if (fields <= 1) return {check::Kind::FirstLineNoDelimiter, 0, {}};
    } else if (fields != reference) {
      return {check::Kind::DelimitedMismatch, record.line, {}};
    }
  }
  if (records.open_quote_line != 0)
    return {check::Kind::UnclosedQuote, records.open_quote_line, {}};
  return {check::Kind::DelimitedOk, 0, {}};
}

// What the scanner finds in the text, read as the loaders read a quoted file: a field starts
// (outside quotes), goes on unquoted, is quoted, or has just met a quote inside quotes, which
// either doubles, ends the field there, or is followed by text. A quote in an unquoted field
// is literal: after nothing but spaces and tabs a quote meant to open, else a stray one.
// A delimiter beyond U+FFFF is its pair of units, read as one.
struct Found {
  check::TextFinding what;
  check::Place place;
  bool operator==(const Found&) const = default;
};

inline std::vector<Found> text_findings(const test::Bytes& bytes, std::u16string_view delims,
                                        std::optional<char16_t> quote) {
  std::uint64_t replaced = 0;
  std::vector<PlacedUnit> units;
  int width = 1;
  decode(bytes, replaced, &units, &width);
  const auto w = static_cast<std::uint64_t>(width);
  std::vector<Found> out;
  enum class State { Start, Unquoted, Quoted, QuoteInQuoted } state = State::Start;
  std::u16string field;  // the unquoted field so far
  std::uint64_t line = 1, record = 1;
  std::uint64_t line_start = units.empty() ? 0 : units.front().offset;
  const Delimiters delimiters(delims);
  std::u16string text;
  for (const PlacedUnit& u : units) text += u.unit;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const PlacedUnit& u = units[i];
    const check::Place at{line, 0, u.offset, (u.offset - line_start) / w + 1};
    if (u.replaced) out.push_back({check::TextFinding::IllFormed, at});
    if (u.unit == 0) out.push_back({check::TextFinding::Nul, at});
    if (u.unit == 0xFEFF) out.push_back({check::TextFinding::InnerBom, at});
    const check::Place in_record{line, record, u.offset, at.column};
    if (u.unit == u'\n' || u.unit == u'\r') {
      const bool crlf = u.unit == u'\r' && i + 1 < units.size() && units[i + 1].unit == u'\n';
      if (crlf) ++i;
      ++line;
      line_start = units[i].offset + w;
      if (state != State::Quoted) {
        ++record;
        state = State::Start;
        field.clear();
      }
      continue;
    }
    if (!quote) continue;
    // A pair's low unit holds nothing a finding is made of: it is passed over with its high one.
    const bool pair = delimiters.pair_at(text, i);
    const bool delimiter = pair || delimiters.single_at(text, i);
    if (pair) ++i;
    switch (state) {
      case State::Start:
      case State::Unquoted:
        if (u.unit == *quote) {
          if (state == State::Start) {
            state = State::Quoted;
            break;
          }
          const bool spaces =
              field.find_first_not_of(u" \t") == std::u16string::npos && !field.empty();
          out.push_back({spaces ? check::TextFinding::Whitespace : check::TextFinding::StrayQuote,
                         in_record});
          field += u.unit;
        } else if (delimiter) {
          state = State::Start;
          field.clear();
        } else {
          state = State::Unquoted;
          field += u.unit;
        }
        break;
      case State::Quoted:
        if (u.unit == *quote) state = State::QuoteInQuoted;
        break;
      case State::QuoteInQuoted:
        if (u.unit == *quote) {
          state = State::Quoted;
        } else if (delimiter) {
          state = State::Start;
          field.clear();
        } else {
          out.push_back({check::TextFinding::TextAfterQuote, in_record});
          state = State::Unquoted;
          field.assign(1, u'x');  // text: no quote after it opens
        }
        break;
    }
  }
  return out;
}

// The same by finding, each in the order of the text, as a sink keeps them.
inline std::vector<Found> by_finding(std::vector<Found> found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.what < b.what; });
  return found;
}

// The scanner's findings for the same bytes, fed in pieces, through one kernel tier: a sink to
// which every line is alike (so that the kernels count them in bulk) keeps every place.
inline std::vector<Found> scanned_findings(const test::Bytes& bytes, std::u16string_view delims,
                                           std::optional<char16_t> quote,
                                           const std::vector<std::size_t>& pieces,
                                           check::Kernel tier,
                                           std::optional<char16_t> escape = std::nullopt,
                                           std::uint64_t counted = check::LineShape::kAny) {
  // counted: the delimiters of the lines the scanner may count without handing them on.
  class Sink final : public check::LineSink {
   public:
    explicit Sink(std::uint64_t delimiters) : delimiters_(delimiters) {}
    void line(const check::LineEvent&) override {}
    bool done() const override { return false; }
    check::LineShape shape() const override {
      return {.known = true, .units = check::LineShape::kAny, .delimiters = delimiters_};
    }
    check::TextFindings* findings() override { return &found; }
    check::TextFindings found{std::size_t{1} << 30};

   private:
    std::uint64_t delimiters_;
  } sink(counted);
  check::detail::Scanner scanner(delims, sink, tier);
  if (quote) scanner.quote(*quote);
  if (escape) scanner.escape(*escape);
  test::feed_in_pieces(scanner, bytes, pieces);
  std::vector<Found> out;
  for (std::size_t i = 0; i < check::kTextFindings; ++i) {
    const auto what = static_cast<check::TextFinding>(i);
    for (const check::Place& place : sink.found.first(what)) out.push_back({what, place});
  }
  return out;
}

}  // namespace model
