#include "plan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "unicode.h"

namespace cli {
namespace {

std::string utf8(char32_t c) {
  std::string text;
  check::unicode::append_utf8(text, c);
  return text;
}

// The delimiter as the check's settings take it, in UTF-16 units and in UTF-8.
void use_delimiter(Settings& settings, char32_t delimiter) {
  settings.delimiters.clear();
  check::unicode::append_utf16(settings.delimiters, delimiter);
  settings.delimiter_text = utf8(delimiter);
}

}  // namespace

Tuning Tuning::from_environment() {
  Tuning tuning;
  const auto is = [](const char* name, const char* value) {
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
  };
  tuning.named_temporaries = is("ORDANO_TMPFILE", "named");
  tuning.views = !is("ORDANO_VIEW", "no");
  return tuning;
}

RunPlan plan_run(Settings settings) {
  RunPlan run;
  run.rows_out = settings.valid_out || settings.invalid_out || settings.rejects_out;
  run.per_file = settings;
  run.per_file.files.clear();
  run.per_file.include.clear();
  run.per_file.exclude.clear();
  run.settings = std::move(settings);
  run.tuning = Tuning::from_environment();
  return run;
}

Error RunPlan::refusal(const std::vector<Input>& inputs) const {
  // The rows that differ from the most common value are known only after a first reading.
  if (rows_out && settings.expect_from == ExpectFrom::Common &&
      std::any_of(inputs.begin(), inputs.end(), [](const Input& in) { return in.name == "-"; }))
    return Error(
        "--expect common with --valid, --invalid or --rejects reads the input twice, which "
        "standard input cannot be");
  return {};
}

check::Options FilePlan::options() const {
  check::Options options;
  options.quote = settings->quote;  // the fixed-width check ignores it
  options.escape = settings->escape;
  options.skip_lines = settings->skip_lines;  // --skip, or the lines above the table found
  options.skip_initial_space = settings->skip_initial_space;
  options.comment = settings->comment;
  options.encoding = settings->encoding;
  if (detected && detected->sniffed.verdict == check::Sniffed::Verdict::Found) {
    // What else the dialect found says, where the options gave nothing: one column, comment
    // lines, spaces after the delimiters (with the quote, as --csv auto checks), UTF-16 or
    // UTF-32 without a mark.
    const check::Dialect& d = detected->sniffed.dialect;
    options.single_column = d.fields == 1;
    if (!options.comment && d.comment && *d.comment <= 0xFFFF)
      options.comment = static_cast<char16_t>(*d.comment);
    if (d.skip_initial_space && settings->quote.has_value()) options.skip_initial_space = true;
    if (!options.encoding && !d.byte_order_mark && d.encoding != check::Encoding::Utf8)
      options.encoding = d.encoding;
  }
  return options;
}

std::u16string_view FilePlan::delimiters() const {
  return settings->fixed_width ? std::u16string_view{} : std::u16string_view{settings->delimiters};
}

FilePlan plan_file(const RunPlan& run, std::unique_ptr<check::ByteSource>& source) {
  FilePlan plan;
  plan.settings = &run.settings;
  plan.whole = run.settings.wants_findings() || run.rows_out;
  if (!run.settings.auto_delimiter) return plan;
  auto detected = std::make_shared<Detected>();
  detected->settings = run.per_file;
  check::Sample sample = check::read_sample(*source);
  if (sample.failure) {
    detected->sniffed.verdict = check::Sniffed::Verdict::Unreadable;
    detected->sniffed.failure = {check::Kind::ReadError, 0, check::describe(*sample.failure)};
  } else {
    detected->sniffed = check::sniff(sample.bytes, sample.whole);
  }
  source = check::replaying(std::move(sample), std::move(source));
  const check::Sniffed& s = detected->sniffed;
  if (s.verdict == check::Sniffed::Verdict::NoTable)
    detected->no_dialect = check::Outcome{check::Kind::NoDialect, 0, {}};
  if (s.verdict == check::Sniffed::Verdict::Binary) {
    detected->no_dialect =
        check::Outcome{check::Kind::BinaryData, 0, s.binary_format ? s.binary_format : "NUL bytes"};
  }
  if (s.verdict == check::Sniffed::Verdict::Found) {
    Settings& used = detected->settings;
    use_delimiter(used, s.dialect.delimiter);
    if (!run.settings.skip_given) used.skip_lines = s.dialect.skip;
    // --csv auto keeps the quote even when the sample has none: it reads such a file as no
    // quote does, and a quoted field further on as a quoted field.
    if (run.settings.auto_quote && s.dialect.quote) {
      used.quote = static_cast<char16_t>(*s.dialect.quote);
      used.quote_text = utf8(*s.dialect.quote);
      if (s.dialect.escape) used.escape = static_cast<char16_t>(*s.dialect.escape);
      if (s.dialect.skip_initial_space && s.dialect.delimiter != U' ')
        used.skip_initial_space = true;
    }
    // The comment lines found, inside the table too, unless --comment gave the character; one
    // that is the delimiter or the quote (or beyond U+FFFF) cannot be one.
    const std::optional<char32_t> comment = s.dialect.comment;
    if (!run.settings.comment && comment && *comment <= 0xFFFF &&
        used.delimiters.find(static_cast<char16_t>(*comment)) == std::u16string::npos &&
        used.quote != static_cast<char16_t>(*comment)) {
      used.comment = static_cast<char16_t>(*comment);
      used.comment_text = utf8(*comment);
    }
  }
  plan.settings = &detected->settings;
  plan.detected = std::move(detected);
  return plan;
}

}  // namespace cli
