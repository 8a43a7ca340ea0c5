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

#include "args/options.h"
#include "lines.h"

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
  std::uint64_t offset = 0;  // of its first byte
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
  std::uint64_t comments = 0;  // comment lines (--comment): not in lines, in the breaks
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
  // The physical lines above the table that the check passed over (--delimiter auto). The
  // counts here are of the lines after them, numbered as the input numbers them; only the
  // bytes, the replacements (scan) and what the text holds (text) are of the whole input.
  std::uint64_t skipped = 0;

  // What the findings are made of (findings.h), when they were looked for.
  bool findings = false;
  check::TextFindings text;               // what the scanner found in the text
  std::uint64_t blank = 0;                // empty lines before the last non-empty one
  std::uint64_t trailing = 0;             // empty lines after it
  std::vector<check::Place> blank_first;  // the first of those before it
  // By check::Break: the first line that ends so (line 0: none).
  std::array<check::Place, 4> first_break{};
  std::uint64_t first_line = 0, first_value = 0;   // the first non-empty line (0: none)
  std::uint64_t first_offset = 0, first_next = 0;  // its bytes, break included
};

class Report final : public check::LineSink {
 public:
  Report(const Settings& settings);

  void line(const check::LineEvent& event) override;
  bool done() const override { return false; }
  bool wants_heads() const override;
  check::TextFindings* findings() override { return text_wanted_ ? &text_ : nullptr; }
  check::LineShape shape() const override;
  void alike(const check::AlikeLines& lines) override;
  // A large file is read in parts side by side once the expected value is known, and with
  // "common" from the start.
  std::unique_ptr<check::LineSink> part() const override;
  bool join(const check::LineSink& part, std::uint64_t before) override;
  // Every line as an event, none counted by the scanner: the plain path the counted one must
  // agree with.
  void hand_on_every_line() { scanner_may_count_ = false; }

  Figures figures(const check::ScanSummary& summary) const;

 private:
  struct PartOfInput {};
  Report(const Report& whole, PartOfInput);
  check::LineShape counted_shape() const;
  void join_findings(const Report& part, std::uint64_t before);
  void seed(std::uint64_t value);
  bool common_may_differ(std::uint64_t value) const;
  // Out of line: rare, and it would weigh on the path every line takes.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  void
  keep(const check::LineEvent& event, std::uint64_t value, std::uint64_t margin);
  void set_expected(Figures& f) const;
  std::uint64_t show_differing(Figures& f, check::Encoding encoding) const;
  check::Outcome outcome(const Figures& f, std::uint64_t first_differing) const;
  // With "common": at least how many of the lines so far differ from whichever value other
  // than this one turns out the most common; once kept_.most or more, no line of this value is
  // among those the report shows, and never again.
  std::uint64_t margin(std::uint64_t value) const {
    return tally_.weighed - leaders_.most_other(value);
  }

  // What each line adds to, whatever its value; a part's add up with the whole's.
  struct Tally {
    // By check::Break; the count of None is 1 when the last line has no break.
    std::array<std::uint64_t, 4> breaks{};
    std::uint64_t empty = 0;
    std::uint64_t comments = 0;
    // The non-empty lines weighed for keeping: with "common", every one; otherwise not those of
    // the expected value counted on line()'s short path or by the scanner.
    std::uint64_t weighed = 0;

    std::uint64_t& of(check::Break ending) { return breaks[static_cast<std::size_t>(ending)]; }
    std::uint64_t of(check::Break ending) const { return breaks[static_cast<std::size_t>(ending)]; }
    void add(const Tally& part);
  };

  // The two largest counts, and whose the largest is, for --expect common.
  struct Leaders {
    std::uint64_t top_value = 0, top_count = 0, second_count = 0;

    void counted(std::uint64_t value, std::uint64_t count);  // value's count grew to count
    void of(const std::vector<ValueCount>& listed);          // most lines first
    std::uint64_t most_other(std::uint64_t value) const {
      return value == top_value ? second_count : top_count;
    }
  };

  struct KeptLine {
    std::uint64_t number;
    std::uint64_t record;
    std::uint64_t offset;
    std::uint64_t value;
    std::string head;      // as stored, enough bytes for an excerpt
    bool whole;            // head holds the whole line
    std::uint64_t margin;  // with "common": margin(value) when it was kept
  };
  // With "common", joining a part: whether a line it kept may still be among those shown.
  bool still_may_differ(const KeptLine& kept) const;

  // The first lines that may differ.
  struct KeptLines {
    std::vector<KeptLine> lines;
    std::uint64_t shown;  // --max-lines: how many of those that differ the figures show
    std::uint64_t most;   // at least one, for the answer's line number

    bool full() const { return lines.size() >= most; }
  };

  // The lines counted by value (line length or field count): each of the first `cap` distinct
  // values on its own, listed in the order it first came; the lines of any later new value
  // together, beyond the cap.
  class ValueTable {
   public:
    explicit ValueTable(std::size_t cap) : cap_(cap) {}
    // A given value is counted on its own from the start, however many others come first, for
    // the lines that differ; it is listed only as any other value would be, when first met.
    void seed(std::uint64_t value);
    std::uint64_t* counter(std::uint64_t value);  // null beyond the cap
    void count_beyond_cap(std::uint64_t lines = 1) { beyond_cap_ += lines; }
    // A later part's table, in the order it met its values, as reading in order would have
    // met them after this one's.
    void add_all(const ValueTable& part);

    std::uint64_t count_of(std::uint64_t value) const;
    std::uint64_t beyond_cap() const { return beyond_cap_; }
    // The lines counted together: beyond the cap, and the seeded value's when it was met only
    // once the table was full, if at all.
    std::uint64_t counted_together() const;
    std::vector<ValueCount> listed() const;  // most lines first

   private:
    bool list(std::uint64_t value);  // false: no room
    void add(std::uint64_t value, std::uint64_t lines);
    bool seed_unlisted() const { return seeded_ && !seed_listed_; }

    std::size_t cap_;
    std::vector<std::uint64_t> order_;  // the values listed
    std::uint64_t beyond_cap_ = 0;
    bool seeded_ = false;
    bool seed_listed_ = false;
    std::uint64_t seed_ = 0;
    std::uint64_t* seed_counter_ = nullptr;  // in the array or the map, listed or not
    // Values below kSmall count in an array (last, away from the counters every line touches),
    // the rest in a map.
    static constexpr std::uint64_t kSmall = 1024;
    std::unordered_map<std::uint64_t, std::uint64_t> large_;
    std::array<std::uint64_t, kSmall> small_{};
  };

  // What the findings need beyond the figures: the empty lines and where they are, and the
  // first line of each kind of break. With findings, empty lines and lines of a kind of break
  // not met yet are handed on, not counted by the scanner.
  struct Blank {
    std::uint64_t empty = 0;     // empty lines handed on
    std::uint64_t trailing = 0;  // of them, since the last non-empty line
    bool non_empty = false;      // a non-empty line came
    std::vector<check::Place> first;
  };
  void seen_break(const check::LineEvent& event);
  void blank_line(const check::LineEvent& event);

  bool findings_;
  // Whether the scanner looks for what TextFindings holds, and for empty lines and kinds of
  // break: not where --ignore leaves out every finding that comes of it.
  bool text_wanted_;
  bool lines_wanted_;
  std::size_t places_;
  check::TextFindings text_;
  Blank blank_;
  std::array<check::Place, 4> first_break_{};
  std::uint8_t breaks_seen_ = 0;  // bits of LineShape::breaks
  std::uint64_t first_offset_ = 0, first_next_ = 0;

  bool fixed_width_;
  ExpectFrom expect_from_;
  // Lines of the expected value may be counted by the scanner; with "common", lines of the
  // value of the line before, once no such line can be shown.
  bool scanner_may_count_;
  // The expected value once it is known while reading, by the engine's rule: given, or the
  // first non-empty line's. Never set with "common".
  check::ExpectedValue expected_;
  std::uint64_t* expected_counter_ = nullptr;  // once alike() has needed it
  std::uint64_t first_number_ = 0;             // of the first non-empty line; 0 before it
  std::uint64_t first_value_ = 0;
  std::uint64_t open_quote_line_ = 0;  // of a quote never closed; 0: none
  std::uint64_t heard_ = 0;            // lines (records) handed on or counted, so far
  // Most lines have the value of the line before: only a change looks its counter up.
  std::uint64_t previous_value_ = ~std::uint64_t{0};
  std::uint64_t* previous_counter_ = nullptr;
  Tally tally_;
  Leaders leaders_;
  KeptLines kept_;
  ValueTable table_;  // last: its array is large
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
