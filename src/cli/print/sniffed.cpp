/*
 * Produces what is printed about dialects. sniff_input answers --sniff for one input in text or
 * JSON: sniff_of reopens the input and sniffs a sample, and verdict_text turns the verdict into a
 * message and the kind the exit status comes from. For a checked file, dialect_lines and
 * add_dialect describe either the dialect found with auto (Detected) or the one that suggestion
 * sniffs again when a report shows most lines differing.
 */
#include "print/sniffed.h"

#include "sinks/findings.h"

#include <cmath>
#include <cstdio>

#include "print/render.h"
#include "unicode.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;
using check::Sniffed;

constexpr const char* kNoTable = "no dialect found: no delimiter makes the lines a table";

std::string utf8(char32_t c) {
  std::string text;
  check::unicode::append_utf8(text, c);
  return text;
}

// A delimiter, quote or escape as the text output names it.
std::string shown(char32_t c) {
  // Tab and space get names. A single quote is shown inside double quotes, and every other
  // character inside single quotes.
  if (c == U'\t') return "tab";
  if (c == U' ') return "space";
  if (c == U'\'') return "\"'\"";
  // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
  std::string text = "'";
  check::unicode::append_utf8(text, c);
  return text.append("'");
}

// No line break found gives JSON null.
Json break_word(check::Break ending) {
  switch (ending) {
    case check::Break::Lf:
      return "lf";
    case check::Break::CrLf:
      return "crlf";
    case check::Break::Cr:
      return "cr";
    case check::Break::None:
      break;
  }
  return nullptr;
}

// The encoding's name as the report gives it: what the check reads the bytes as. Bytes that are
// not UTF-8 there (a single-byte code page, most likely) are said apart.
std::string encoding_text(const check::Dialect& d) { return check::encoding_name(d.encoding); }

// Two decimals for text, e.g. 0.8765 prints as 0.88; JSON uses rounded's three.
std::string confidence_text(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

double rounded(double value) { return std::round(value * 1000) / 1000; }

std::string dialect_text(const check::Dialect& d, double confidence) {
  std::string text = "delimiter " + shown(d.delimiter) + ", quote " +
                     (d.quote ? shown(*d.quote) : "none") + ", escape " +
                     (d.escape ? shown(*d.escape) : "none") + ", line break " +
                     break_text(d.line_break) + ", encoding " + encoding_text(d);
  if (d.single_byte) text += " (ill-formed: a single-byte code page)";
  // The mark is mentioned as missing only for encodings other than UTF-8.
  if (!d.byte_order_mark && d.encoding != check::Encoding::Utf8) text += " (no byte-order mark)";
  text.append(", header ").append(d.header ? (d.ragged_header ? "yes, ragged" : "yes") : "no");
  text.append(", skip ").append(std::to_string(d.skip));
  text.append(", fields ").append(std::to_string(d.fields));
  // Said only where there are some, so that the line of a plain table stays as it was.
  if (d.comment) text.append(", comment ").append(shown(*d.comment));
  if (d.skip_initial_space) text.append(", spaces after delimiters");
  return text.append(", confidence ").append(confidence_text(confidence));
}

Json or_char(const std::optional<char32_t>& c) { return c ? Json(utf8(*c)) : Json(nullptr); }

// The keys of a dialect; those of the table are null when none was found.
void dialect_keys(Json& j, const check::Dialect& d, bool found, double confidence) {
  // When nothing was found, the table's keys are null and its flags false. The line break,
  // encoding and byte-order keys are still filled from the dialect.
  j["delimiter"] = found ? Json(utf8(d.delimiter)) : Json(nullptr);
  j["quote"] = found ? or_char(d.quote) : Json(nullptr);
  j["escape"] = found ? or_char(d.escape) : Json(nullptr);
  j["line_break"] = break_word(d.line_break);
  j["encoding"] = encoding_text(d);
  j["single_byte"] = d.single_byte;
  j["byte_order_mark"] = d.byte_order_mark;
  j["header"] = found && d.header;
  j["ragged_header"] = found && d.ragged_header;
  j["skip"] = found ? Json(d.skip) : Json(nullptr);
  j["fields"] = found ? Json(d.fields) : Json(nullptr);
  j["comment"] = found ? or_char(d.comment) : Json(nullptr);
  j["skip_initial_space"] = found && d.skip_initial_space;
  j["confidence"] = found ? Json(rounded(confidence)) : Json(nullptr);
}

bool found(const Sniffed& s) { return s.verdict == Sniffed::Verdict::Found; }

std::string binary_reason(const Sniffed& s) {
  // With no format name, binary data is put down to NUL bytes.
  return s.binary_format != nullptr ? s.binary_format : "NUL bytes";
}

check::Sniffed unreadable(const check::Outcome& failure) {
  check::Sniffed s;
  s.verdict = Sniffed::Verdict::Unreadable;
  s.failure = failure;
  return s;
}

std::string shown_name(const std::string& name) { return name == "-" ? "(standard input)" : name; }

// The lines above the table that a check with the dialect found passed over, and where the
// report's counts start.
std::string skipped_text(std::uint64_t skipped, bool records) {
  std::string text = skipped == 1
                         ? std::string("the check skipped the line above the table (line 1)")
                         : "the check skipped the " + std::to_string(skipped) +
                               " lines above the table (lines 1-" + std::to_string(skipped) + ")";
  text += records ? "; records are counted from line " : "; lines are counted from line ";
  return text.append(std::to_string(skipped + 1));
}

// A fresh open of the named input with the run's decompression setting; "-" means standard input.
check::Opened open_again(const std::string& name, const Settings& settings) {
  check::OpenOptions options;
  options.decompress = settings.decompress;
  if (name == "-") return check::open_stdin(options);
  return check::open_path(path_of(name), options);
}

// The input sniffed from its first bytes, or why it could not be read; bytes: those read.
check::Sniffed sniff_of(const Input& input, const Settings& settings, std::uint64_t& bytes) {
  // A failure already met when the input list was made is answered without opening again. bytes is
  // set only once a sample has been read.
  if (input.failure) return unreadable(*input.failure);
  check::Opened opened = open_again(input.name, settings);
  if (!opened.source) return unreadable(opened.failure);
  const check::Sample sample = check::read_sample(*opened.source);
  bytes = sample.bytes.size();
  return sample.failure ? unreadable({check::Kind::ReadError, 0, check::describe(*sample.failure)})
                        : check::sniff(sample.bytes, sample.whole);
}

// The message of a verdict, and the kind the exit status is taken from.
std::string verdict_text(const check::Sniffed& sniffed, check::Kind& kind) {
  // Found maps to DelimitedOk, and NoTable and Binary map to their own kinds. Unreadable, and any
  // verdict not listed, takes the kind and message of the stored failure.
  switch (sniffed.verdict) {
    case Sniffed::Verdict::Found:
      kind = check::Kind::DelimitedOk;
      return dialect_text(sniffed.dialect, sniffed.confidence);
    case Sniffed::Verdict::NoTable:
      kind = check::Kind::NoDialect;
      return kNoTable;
    case Sniffed::Verdict::Binary:
      kind = check::Kind::BinaryData;
      return std::string("binary data, not text: ") + binary_reason(sniffed);
    case Sniffed::Verdict::Unreadable:
      break;
  }
  kind = sniffed.failure.kind;
  return check::message(sniffed.failure);
}

std::string sniff_json(const Input& input, const check::Sniffed& sniffed, check::Kind kind,
                       const std::string& message) {
  Json j;
  j["file"] = input.name;
  // An unreadable input is given the outcome word of its failure's kind, e.g. "not-found" or
  // "read-error".
  j["outcome"] = found(sniffed)                                 ? "found"
                 : sniffed.verdict == Sniffed::Verdict::NoTable ? "no-table"
                 : sniffed.verdict == Sniffed::Verdict::Binary  ? "binary"
                                                                : outcome_word(kind);
  j["message"] = message;
  dialect_keys(j, sniffed.dialect, found(sniffed), sniffed.confidence);
  if (sniffed.runner_up) {
    Json runner;
    // A runner-up is always a dialect that was found, so its table keys are filled.
    dialect_keys(runner, *sniffed.runner_up, true, sniffed.runner_up_score);
    j["runner_up"] = std::move(runner);
  } else {
    j["runner_up"] = nullptr;
  }
  // For binary data the reason is the format or NUL bytes; otherwise it is the failure's reason,
  // or null when that is empty.
  j["reason"] = sniffed.verdict == Sniffed::Verdict::Binary ? Json(binary_reason(sniffed))
                : sniffed.failure.reason.empty()            ? Json(nullptr)
                                                            : Json(sniffed.failure.reason);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The dialect found and used, with what the check made of it.
std::vector<std::string> used_lines(const Detected& detected) {
  std::vector<std::string> out;
  const Sniffed& s = detected.sniffed;
  const Settings& used = detected.settings;
  if (!found(s)) {
    // With no dialect or binary data the outcome message already says so, and no check ran, so
    // nothing is added.
    if (detected.no_dialect) return out;  // the answer says it, and nothing was checked
    // The dialect was not found because the read failed, so the check used the run's first
    // delimiter, or a comma when no delimiters are given.
    out.push_back("dialect: none found (the file could not be read); checked with delimiter " +
                  shown(used.delimiters.empty() ? U',' : used.delimiters[0]));
    return out;
  }
  out.push_back("dialect: " + dialect_text(s.dialect, s.confidence));
  // Each note below says where what was found and what was used part: a quote, escape or leading
  // spaces that were found but not used, lines skipped, and comments.
  if (s.dialect.quote && !used.quote)
    out.push_back("  checked without the quote; --csv auto checks with it");
  if (s.dialect.escape && !used.escape) {
    out.push_back("  the escape " + shown(*s.dialect.escape) +
                  " was detected; the check reads it as an ordinary character");
  }
  if (used.skip_lines > 0)
    out.push_back("  " + skipped_text(used.skip_lines, used.quote.has_value()));
  if (s.dialect.comment)
    out.push_back("  lines starting with " + shown(*s.dialect.comment) + " were read as comments");
  if (s.dialect.skip_initial_space && !used.quote)
    out.push_back("  spaces after the delimiters were found; --csv auto reads quotes after them");
  return out;
}

// A dialect suggested, with the options that would use it.
std::vector<std::string> suggested_lines(const check::Sniffed& suggested) {
  std::vector<std::string> out;
  const check::Dialect& d = suggested.dialect;
  const bool records = d.quote.has_value();
  std::string text = "suggestion: ";
  if (d.skip > 0)
    text += "after the first " + std::to_string(d.skip) + (d.skip == 1 ? " line, " : " lines, ");
  text += "with " + shown(d.delimiter) + " as the delimiter";
  if (d.quote) text += " and " + shown(*d.quote) + " as the quote";
  const char* unit = records ? "record" : "line";
  // "sampled" marks a figure taken from a sample rather than the whole input.
  const char* sampled = suggested.whole_input ? "" : " sampled";
  // A consistency of 1 or more reads "every"; below that it is truncated to a whole percent, e.g.
  // 0.876 gives "87% of the lines have".
  if (d.consistency >= 1) {
    text += std::string(" every ") + unit + sampled + " has ";
  } else {
    // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
    text.append(" ")
        .append(std::to_string(static_cast<int>(d.consistency * 100)))
        .append("% of the ")
        .append(unit)
        .append("s")
        .append(sampled)
        .append(" have ");
  }
  text += std::to_string(d.fields) + " fields";
  // The options as a shell takes them.
  const auto argument = [](char32_t c) {
    if (c == U'\t') return std::string("tab");
    // A space is quoted so the shell keeps it as the argument; tab is written as the word.
    if (c == U' ') return std::string("' '");
    return shown(c);  // quoted for the shell as the text output quotes it
  };
  std::string options = "--delimiter " + argument(d.delimiter);
  if (d.quote) options += " --quote " + argument(*d.quote);
  out.push_back(text + " (" + options + ")");
  return out;
}

}  // namespace

Sniffing sniff_input(const Input& input, const Settings& settings, bool named) {
  Sniffing out;
  const check::Sniffed sniffed = sniff_of(input, settings, out.bytes);
  const std::string message = verdict_text(sniffed, out.kind);
  // JSON leaves out the name prefix; the object carries the file under its own key.
  if (settings.json) {
    out.text = sniff_json(input, sniffed, out.kind, message);
    return out;
  }
  const std::string prefix = named ? shown_name(input.name) + ": " : "";
  out.text = prefix + message + "\n";
  // The runner-up line repeats the prefix, so every line of a named input can be told apart.
  if (sniffed.runner_up) {
    out.text +=
        prefix + "  runner-up: " + dialect_text(*sniffed.runner_up, sniffed.runner_up_score) + "\n";
  }
  return out;
}

std::shared_ptr<const check::Sniffed> suggestion(const FileResult& result,
                                                 const Settings& settings) {
  // Only a report on a delimited file checked with given settings, whose figures exist, is
  // considered. Standard input is never sniffed again.
  if (!settings.report || settings.fixed_width || result.detected || !result.figures ||
      result.name == "-")
    return nullptr;
  const Figures& f = *result.figures;
  const std::uint64_t non_empty = f.lines - f.empty;
  const bool no_delimiter = result.outcome.kind == check::Kind::FirstLineNoDelimiter;
  // Either the first line had no delimiter, or more than half the non-empty lines differ. E.g. 51
  // of 100 gives 102 > 100 and counts, while 50 of 100 does not.
  if (!no_delimiter && !(non_empty > 0 && f.differing * 2 > non_empty)) return nullptr;
  check::Opened opened = open_again(result.name, settings);
  if (!opened.source) return nullptr;
  // This sniff reads from the reopened source itself, not from a sample taken earlier.
  auto sniffed = std::make_shared<check::Sniffed>(check::sniff(*opened.source));
  if (!found(*sniffed)) return nullptr;
  const check::Dialect& d = sniffed->dialect;
  std::u16string delimiter;
  check::unicode::append_utf16(delimiter, d.delimiter);
  // A quote counts as different only when the dialect has one and the run set none or another. A
  // dialect without a quote never counts here.
  const bool other_quote =
      d.quote && (!settings.quote || static_cast<char32_t>(*settings.quote) != *d.quote);
  // Nothing is suggested when the dialect would change nothing: the same delimiter, no other quote
  // and no lines to skip.
  if (delimiter == settings.delimiters && !other_quote && d.skip == 0) return nullptr;
  return sniffed;
}

std::vector<std::string> dialect_lines(const FileResult& result) {
  // A dialect found with auto wins over a suggestion; a file has at most one of the two shown.
  if (result.detected) return used_lines(*result.detected);
  if (result.suggested) return suggested_lines(*result.suggested);
  return {};
}

void add_dialect(Json& j, const FileResult& result) {
  if (result.detected) {
    const Sniffed& s = result.detected->sniffed;
    Json d;
    d["found"] = found(s);
    dialect_keys(d, s.dialect, found(s), s.confidence);
    // Whether the check used the quote and escape, which may differ from what was found.
    d["escape_used"] = result.detected->settings.escape.has_value();
    d["quote_used"] = result.detected->settings.quote.has_value();
    // The physical lines the check passed over; the figures are of those after them.
    const std::uint64_t skipped = result.detected->settings.skip_lines;
    d["skipped_lines"] = skipped > 0 ? Json{{"first", 1}, {"last", skipped}} : Json(nullptr);
    j["dialect"] = std::move(d);
  } else if (result.suggested) {
    Json d;
    dialect_keys(d, result.suggested->dialect, true, result.suggested->confidence);
    d["consistency"] = rounded(result.suggested->dialect.consistency);
    j["suggested_dialect"] = std::move(d);
  }
}

}  // namespace cli
