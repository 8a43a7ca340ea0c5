// --report: a sink over the engine's line events that reads a whole file and keeps its figures
// in bounded memory: counters, a capped table of distinct values, and the few lines it may show.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lines.h"
#include "options.h"

namespace cli {

// Up to this many distinct values (line lengths or field counts) are counted exactly; the lines
// of any later new value are counted together.
constexpr std::size_t kDistinctValues = 1000;
// A part of a large file read on its own counts up to this many, so that putting it together
// with the parts before it finds the same values counted as reading in order would.
constexpr std::size_t kPartDistinctValues = 16 * kDistinctValues;
// Characters of a line shown in an excerpt.
constexpr std::size_t kExcerptCharacters = 40;

struct DifferingLine {
  std::uint64_t number = 0;  // physical, from 1; with a quote, where the record starts
  std::uint64_t record = 0;  // with a quote: the record's number, from 1; 0 otherwise
  std::uint64_t value = 0;
  std::string excerpt;  // escaped, valid UTF-8
  bool cut = false;     // the excerpt does not hold the whole line
};

struct ValueCount {
  std::uint64_t value = 0;
  std::uint64_t lines = 0;
};

struct Figures {
  check::ScanSummary scan;
  const char* compression = nullptr;        // "gzip", ...; nullptr for none
  std::optional<std::uint64_t> compressed;  // bytes read of the compressed input
  std::uint64_t lines = 0, empty = 0;
  std::uint64_t lf = 0, crlf = 0, cr = 0;
  bool last_without_break = false;
  ExpectFrom expect_from = ExpectFrom::FirstLine;
  std::optional<std::uint64_t> expected;       // none: no non-empty line to take it from
  std::optional<std::uint64_t> expected_line;  // with ExpectFrom::FirstLine
  std::uint64_t differing = 0;
  std::vector<DifferingLine> shown;  // the first differing lines, at most --max-lines
  std::vector<ValueCount> values;    // every value counted exactly, most lines first
  std::uint64_t uncounted = 0;       // lines of values beyond the cap, counted together
  bool capped = false;
  std::uint64_t open_quote = 0;  // with a quote: the line of a quote never closed; 0: none
  check::Outcome outcome;        // the answer, with the first differing physical line
};

class Report final : public check::LineSink {
 public:
  Report(const Settings& settings);

  void line(const check::LineEvent& event) override;
  bool done() const override { return false; }
  bool wants_heads() const override;
  check::LineShape shape() const override;
  void alike(const check::AlikeLines& lines) override;
  // A large file is read in parts side by side once the expected value is known (not with
  // "common" or a quote).
  std::unique_ptr<check::LineSink> part() const override;
  bool join(const check::LineSink& part, std::uint64_t before) override;
  // Every line as an event, none counted by the scanner: the plain path the counted one must
  // agree with.
  void hand_on_every_line() { counted_ = false; }

  Figures figures(const check::ScanSummary& summary) const;

 private:
  struct Kept {
    std::uint64_t number;
    std::uint64_t record;
    std::uint64_t value;
    std::string head;  // as stored, enough bytes for an excerpt
    bool whole;        // head holds the whole line
  };

  struct PartOfInput {};
  Report(const Report& whole, PartOfInput);
  void seed(std::uint64_t value);
  std::uint64_t* slot(std::uint64_t value);  // the counter of a value; null beyond the cap
  std::uint64_t count_of(std::uint64_t value) const;
  bool may_differ(std::uint64_t value) const;
  // Out of line: rare, and it would weigh on the path every line takes.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  void
  keep(const check::LineEvent& event, std::uint64_t value);

  bool fixed_width_;
  ExpectFrom expect_from_;
  std::uint64_t expect_;
  std::uint64_t max_lines_;
  std::uint64_t keep_;   // lines kept: at least the first differing one, for the answer's number
  bool seeded_ = false;  // expect_ is counted from the start
  bool counted_;         // lines of the expected value may be counted by the scanner
  std::uint64_t* expect_slot_ = nullptr;  // when seeded: its counter, in the table or not
  bool expect_listed_ = false;            // when seeded: it has a place in the table

  std::uint64_t non_empty_ = 0, empty_ = 0;
  // By check::Break; the count of None is 1 when the last line has no break.
  std::array<std::uint64_t, 4> breaks_{};
  std::uint64_t first_line_ = 0;  // of the first non-empty line; 0 before it
  std::uint64_t first_value_ = 0;
  std::uint64_t reference_ = 0;              // the expected value, when known while reading
  std::uint64_t* reference_slot_ = nullptr;  // its counter, once it is known

  // Values below kSmall count in an array (last, away from the counters every line touches),
  // the rest in a map; both under one cap.
  static constexpr std::uint64_t kSmall = 1024;
  std::unordered_map<std::uint64_t, std::uint64_t> large_;
  std::size_t cap_ = kDistinctValues;
  std::size_t distinct_ = 0;
  std::vector<std::uint64_t> order_;  // the values counted, in the order they first came
  std::uint64_t uncounted_ = 0;
  std::uint64_t last_value_ = ~std::uint64_t{0};
  std::uint64_t* last_slot_ = nullptr;
  // The two largest counts, and whose the largest is, for --expect common.
  std::uint64_t top_value_ = 0, top_count_ = 0, second_count_ = 0;

  std::vector<Kept> kept_;
  std::uint64_t open_quote_ = 0;
  std::array<std::uint64_t, kSmall> small_{};
};

// Up to kExcerptCharacters of a line's first bytes, decoded: control characters, characters
// that turn text around, and ill-formed bytes escaped; the result is valid UTF-8. Unless the
// head is the whole line, a character cut off at its end is left out rather than called
// ill-formed.
struct Excerpt {
  std::string text;
  bool whole = false;  // the whole line: its head was and every byte of it is shown
};
Excerpt excerpt(std::string_view head, check::Encoding encoding, bool whole);

}  // namespace cli
