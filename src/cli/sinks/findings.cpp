/*
 * Turns the figures of a file read to its end into findings, each with a code from finding_codes,
 * that code's level, a count and at most settings.finding_places first places. findings_of hands
 * the figures, settings and column names to a Builder, whose build runs one check per code in the
 * same order as finding_codes, so the list comes out in the order the codes list them. add is the
 * one gate: it drops empty and ignored findings, looks up the level and trims the places. failing
 * and failing_line then pick out the findings that fail the file and put them in words.
 */
#include "sinks/findings.h"

#include <algorithm>
#include <map>

#include "unicode.h"

namespace cli {
namespace {

using check::TextFinding;

const char* const kRagged = "ragged";
const char* const kUnclosedQuote = "unclosed-quote";
const char* const kStrayQuote = "stray-quote";
const char* const kTextAfterQuote = "text-after-quote";
const char* const kIllFormed = "ill-formed";
const char* const kNul = "nul";
const char* const kBlankLine = "blank-line";
const char* const kMixedBreaks = "mixed-breaks";
const char* const kWhitespace = "whitespace";
const char* const kInnerBom = "inner-bom";
const char* const kBomMismatch = "bom-mismatch";
const char* const kEmptyColumnName = "empty-column-name";
const char* const kDuplicateColumnName = "duplicate-column-name";
const char* const kTitleRow = "title-row";
const char* const kBom = "bom";
const char* const kNoFinalBreak = "no-final-break";

// A title above the table: the first line's count is shared by no more than this share of the
// other lines, and the most common one by at least that of nearly all.
constexpr double kNearlyAll = 0.9;

// The index is cast straight to check::Break, so it must be one of that enum's values, as in
// mixed_breaks' counts array.
const char* break_name(std::size_t kind) { return break_text(static_cast<check::Break>(kind)); }

std::string quoted_name(const std::string& name) { return "'" + name + "'"; }

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A record or column of 0 means none is known and stays unset. The byte is always set, so a place
// at byte 0 still shows it.
Where where(const check::Place& place, std::string message) {
  Where w;
  w.line = place.line;
  if (place.record != 0) w.record = place.record;
  w.byte = place.byte;
  if (place.column != 0) w.column = place.column;
  w.message = std::move(message);
  return w;
}

class Builder {
 public:
  Builder(const Figures& f, const Settings& settings, const std::vector<std::string>& names)
      : f_(f), settings_(settings), names_(names) {}

  // Each check adds at most its own codes, and the calls follow finding_codes' order:
  // column_name_findings gives empty names before duplicates, and title-row comes before the
  // information codes.
  std::vector<Finding> build() {
    ragged();
    unclosed_quote();
    text(kStrayQuote, TextFinding::StrayQuote, "stray quote");
    text(kTextAfterQuote, TextFinding::TextAfterQuote, "text after a closing quote");
    text(kIllFormed, TextFinding::IllFormed,
         std::string("bytes not valid in ") + check::encoding_name(f_.scan.encoding));
    text(kNul, TextFinding::Nul, "NUL character");
    blank_lines();
    mixed_breaks();
    text(kWhitespace, TextFinding::Whitespace,
         settings_.skip_initial_space || !settings_.quote
             ? "space before a quote: the quotes of this field are text"
             : "space before a quote: the quotes of this field are text "
               "(--skip-initial-space reads them as quotes after spaces)");
    text(kInnerBom, TextFinding::InnerBom, "byte-order mark inside the file");
    text(kBomMismatch, TextFinding::MarkMismatch,
         std::string("byte-order mark that is not ") + check::encoding_name(f_.scan.encoding) +
             "'s, read as text in it");
    column_name_findings();
    title_row();
    if (f_.scan.byte_order_mark && f_.scan.encoding == check::Encoding::Utf8)
      add(kBom, 1, {where({1, 0, 0, 1}, "UTF-8 byte-order mark")});
    if (f_.last_without_break) {
      Where w;
      w.line = f_.scan.lines;
      w.byte = f_.scan.bytes;
      w.message = "no line break at the end of the file";
      add(kNoFinalBreak, 1, {w});
    }
    return std::move(out_);
  }

 private:
  bool ignored(const char* code) const {
    return std::find(settings_.ignore.begin(), settings_.ignore.end(), code) !=
           settings_.ignore.end();
  }
  // trailing lets blank-line be listed when its only blank lines are at the end and count is 0. A
  // code missing from finding_codes keeps the default level, Error.
  void add(const char* code, std::uint64_t count, std::vector<Where> first,
           std::uint64_t trailing = 0) {
    if ((count == 0 && trailing == 0) || ignored(code)) return;
    Finding finding;
    finding.code = code;
    for (const Code& c : finding_codes()) {
      if (std::string_view(c.code) == code) finding.level = c.level;
    }
    finding.count = count;
    if (first.size() > settings_.finding_places)
      first.resize(static_cast<std::size_t>(settings_.finding_places));
    finding.first = std::move(first);
    finding.trailing = trailing;
    out_.push_back(std::move(finding));
  }

  // Every place of one text finding gets the same message; the count comes from the scanner's
  // figures and may exceed the places kept.
  void text(const char* code, TextFinding what, const std::string& message) {
    std::vector<Where> first;
    for (const check::Place& place : f_.text.first(what)) first.push_back(where(place, message));
    add(code, f_.text.count(what), std::move(first));
  }

  // Example: with names a to e, 5 expected and a line of 3 fields, this gives "line with 3 fields,
  // expected 5; its last field is column 'c'". With 7 fields it names 'e' as the last column
  // passed. Without an expected value only "line" or "record" is left.
  std::string ragged_message(std::uint64_t value) const {
    const bool records = settings_.quote.has_value();
    const std::string what = records ? "record" : "line";
    if (!f_.expected) return what;
    if (settings_.fixed_width) {
      return what + " of length " + std::to_string(value) + ", expected " +
             std::to_string(*f_.expected);
    }
    std::string text = what + " with " + counted(value, "field", "fields") + ", expected " +
                       std::to_string(*f_.expected);
    // With the columns named: the last one the line reaches, or that it goes past them all.
    if (!names_.empty()) {
      if (value <= names_.size()) {
        text += "; its last field is column " +
                quoted_name(names_[static_cast<std::size_t>(value - 1)]);
      } else {
        text += "; it goes past the last column, " + quoted_name(names_.back());
      }
    }
    return text;
  }

  // f_.differing counts every differing line, while f_.shown holds only those kept for display, so
  // count and places may disagree.
  void ragged() {
    std::vector<Where> first;
    for (const DifferingLine& d : f_.shown) {
      Where w;
      w.line = d.number;
      if (d.record != 0) w.record = d.record;
      w.byte = d.offset;
      w.column = 1;
      w.message = ragged_message(d.value);
      first.push_back(std::move(w));
    }
    add(kRagged, f_.differing, std::move(first));
  }

  // 0 means every quote closed; only the line is known, so the place has no byte or column.
  void unclosed_quote() {
    if (f_.open_quote == 0) return;
    Where w;
    w.line = f_.open_quote;
    w.message = "quote never closed: the rest of the file is one field";
    add(kUnclosedQuote, 1, {w});
  }

  // f_.blank excludes the blank lines at the end, which Figures counts apart and which go into the
  // trailing field.
  void blank_lines() {
    std::vector<Where> first;
    for (const check::Place& place : f_.blank_first) first.push_back(where(place, "blank line"));
    add(kBlankLine, f_.blank, std::move(first), f_.trailing);
  }

  // The kinds of break after the most common one, each with its first line, earliest first.
  void mixed_breaks() {
    // Slot 0 is Break::None and stays 0, so the loops start at 1. Ties keep the lower index
    // because the test is strict. Example: 10 LF, 3 CR LF, 0 CR gives 2 kinds, LF as most, all "10
    // LF, 3 CR LF", and 3 lines counted with one place.
    const std::uint64_t counts[4] = {0, f_.lf, f_.crlf, f_.cr};
    std::size_t most = 1;
    std::size_t kinds = 0;
    for (std::size_t b = 1; b < 4; ++b) {
      if (counts[b] > 0) ++kinds;
      if (counts[b] > counts[most]) most = b;
    }
    if (kinds < 2) return;
    std::string all;
    for (std::size_t b = 1; b < 4; ++b) {
      if (counts[b] == 0) continue;
      if (!all.empty()) all += ", ";
      all += std::to_string(counts[b]) + " " + break_name(b);
    }
    std::vector<Where> first;
    std::uint64_t others = 0;
    for (std::size_t b = 1; b < 4; ++b) {
      if (b == most || counts[b] == 0) continue;
      others += counts[b];
      // A kind with no first line recorded still adds to the count but gives no place.
      if (f_.first_break[b].line == 0) continue;
      first.push_back(where(f_.first_break[b], std::string("first line ending in ") +
                                                   break_name(b) + " where most end in " +
                                                   break_name(most) + " (" + all + ")"));
    }
    // first_break is indexed by kind, not by position, so the places are sorted to list the
    // earliest line first.
    std::sort(first.begin(), first.end(),
              [](const Where& a, const Where& b) { return a.line < b.line; });
    add(kMixedBreaks, others, std::move(first));
  }

  // Empty names are never put in seen, so they are never duplicates of each other. For names a, b,
  // a, a the third and fourth columns are each reported against column 1, which makes the count 2.
  void column_name_findings() {
    if (!settings_.header || names_.empty()) return;
    std::vector<Where> empty;
    std::map<std::string, std::vector<std::uint64_t>> seen;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].empty()) {
        Where w = header_place(i);
        w.message = "empty column name, column " + std::to_string(i + 1);
        empty.push_back(std::move(w));
      } else {
        seen[names_[i]].push_back(i);
      }
    }
    const std::size_t empties = empty.size();
    add(kEmptyColumnName, empties, std::move(empty));
    std::vector<Where> repeated;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const auto found = seen.find(names_[i]);
      if (found == seen.end() || found->second.size() < 2 || found->second.front() == i) continue;
      Where w = header_place(i);
      w.message = "duplicate column name " + quoted_name(names_[i]) + ", column " +
                  std::to_string(i + 1) + " and column " + std::to_string(found->second[0] + 1);
      repeated.push_back(std::move(w));
    }
    const std::size_t repeats = repeated.size();
    add(kDuplicateColumnName, repeats, std::move(repeated));
  }
  // field carries the column's number and column stays unset, since the header's bytes are not
  // measured per field. record is 1 only when quotes make records differ from lines.
  Where header_place(std::size_t column) const {
    Where w;
    w.line = f_.first_line;
    if (settings_.quote) w.record = 1;
    w.byte = f_.first_offset;
    w.field = column + 1;
    return w;
  }

  // The first non-empty line's count is not the one nearly all the others have.
  void title_row() {
    // values is sorted by lines, most first, so front() is the most common value. uncounted lines,
    // whose values were beyond the table's cap, still count as non-empty.
    if (!settings_.header || f_.first_line == 0 || f_.values.empty()) return;
    const ValueCount& most = f_.values.front();
    std::uint64_t non_empty = f_.uncounted;
    for (const ValueCount& v : f_.values) non_empty += v.lines;
    const std::uint64_t others = non_empty - 1;
    if (most.value == f_.first_value || others == 0) return;
    // Example: a first line of 1 field, then 100 lines of 5 fields: non_empty is 101, others 100,
    // and 100 is at least 0.9 times 100, so a title is reported. With only 80 such lines it would
    // not be.
    if (static_cast<double>(most.lines) < kNearlyAll * static_cast<double>(others)) return;
    Where w;
    w.line = f_.first_line;
    if (settings_.quote) w.record = 1;
    w.byte = f_.first_offset;
    w.column = 1;
    const auto value = [this](std::uint64_t v) {
      return settings_.fixed_width ? "length " + std::to_string(v) : counted(v, "field", "fields");
    };
    w.message = "title above the table: the first line has " + value(f_.first_value) + ", " +
                counted(most.lines, "line has", "lines have") + " " + value(most.value);
    add(kTitleRow, 1, {w});
  }

  const Figures& f_;
  const Settings& settings_;
  const std::vector<std::string>& names_;
  std::vector<Finding> out_;
};

}  // namespace

// The return after the switch also covers any value outside the named cases.
const char* break_text(check::Break ending) {
  switch (ending) {
    case check::Break::Lf:
      return "LF";
    case check::Break::CrLf:
      return "CR LF";
    case check::Break::Cr:
      return "CR";
    case check::Break::None:
      break;
  }
  return "none";
}

const char* level_word(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      break;
  }
  return "info";
}

// Built once on first use and shared. add takes each level from here, so changing a level here
// changes the findings and what fails.
const std::vector<Code>& finding_codes() {
  static const std::vector<Code> codes{
      {kRagged, Level::Error},
      {kUnclosedQuote, Level::Error},
      {kStrayQuote, Level::Error},
      {kTextAfterQuote, Level::Error},
      {kIllFormed, Level::Warning},
      {kNul, Level::Warning},
      {kBlankLine, Level::Warning},
      {kMixedBreaks, Level::Warning},
      {kWhitespace, Level::Warning},
      {kInnerBom, Level::Warning},
      {kBomMismatch, Level::Warning},
      {kEmptyColumnName, Level::Warning},
      {kDuplicateColumnName, Level::Warning},
      {kTitleRow, Level::Warning},
      {kBom, Level::Info},
      {kNoFinalBreak, Level::Info},
  };
  return codes;
}

bool known_code(std::string_view code) {
  const auto& codes = finding_codes();
  return std::any_of(codes.begin(), codes.end(),
                     [code](const Code& c) { return std::string_view(c.code) == code; });
}

// The bytes are decoded by the given encoding to UTF-16, the first record is split by the rule,
// and each field is turned back into UTF-8.
std::vector<std::string> column_names(std::string_view bytes, check::Encoding encoding,
                                      const check::text::FieldRule& rule) {
  std::vector<std::string> names;
  for (const std::u16string& field :
       check::text::record_fields(check::text::utf16_of(bytes, encoding), rule))
    names.push_back(check::text::utf8_of(field));
  return names;
}

std::vector<Finding> findings_of(const Figures& f, const Settings& settings,
                                 const std::vector<std::string>& names) {
  // Figures made without findings carry no text or blank-line data, so nothing is built from them.
  if (!f.findings) return {};
  return Builder(f, settings, names).build();
}

// The pointers point into findings and stay valid only while that vector is left unchanged.
// Information findings never fail; warnings fail only with strict.
std::vector<const Finding*> failing(const std::vector<Finding>& findings,
                                    const Settings& settings) {
  std::vector<const Finding*> out;
  if (!settings.strict && !settings.findings_lines && !settings.github) return out;
  for (const Finding& f : findings) {
    if (f.level == Level::Error || (settings.strict && f.level == Level::Warning))
      out.push_back(&f);
  }
  return out;
}

std::string failing_line(const std::vector<Finding>& findings, const Settings& settings) {
  std::string text;
  for (const Finding* f : failing(findings, settings)) {
    // The prefix goes only before the first entry, e.g. "strict: 3 stray-quote (error), 24
    // ill-formed (warning)".
    text += text.empty() ? (settings.strict ? "strict: " : "errors: ") : ", ";
    text += std::to_string(f->count) + " " + f->code + " (" + level_word(f->level) + ")";
  }
  return text;
}

}  // namespace cli
