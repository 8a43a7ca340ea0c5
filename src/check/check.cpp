#include "check.h"

#include <charconv>
#include <memory>
#include <system_error>

#include "scan.h"

namespace check {

const char* pattern(Kind kind) {
  switch (kind) {
    case Kind::NotFound:
      return "File not found!";
    case Kind::CannotOpen:
      return "Could not open file: %s";
    case Kind::ReadError:
      return "Could not read file after line %u: %s";
    case Kind::Cancelled:
      return "";
    case Kind::FixedOk:
      return "File seems OK, all lines are same length.";
    case Kind::FixedMismatch:
      return "Found line of different length, line: %u";
    case Kind::NoDelimiter:
      return "You need to specify delimiter!";
    case Kind::FirstLineNoDelimiter:
      return "First line does not contain any delimiters?";
    case Kind::DelimitedOk:
      return "File seems OK, all lines have same number of columns.";
    case Kind::DelimitedMismatch:
      return "Found line with different number of columns, line: %u";
  }
  return "";
}

std::string format(std::string_view pattern, const Outcome& outcome) {
  std::string text;
  text.reserve(pattern.size() + 24);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      text += c;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == 'u') {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, outcome.number).ptr;
      text.append(digits, end);
    } else if (next == 's') {
      text += outcome.reason;
    } else if (next == '%') {
      text += '%';
    } else {
      text += c;
      continue;
    }
    ++i;
  }
  return text;
}

std::string message(const Outcome& outcome) { return format(pattern(outcome.kind), outcome); }

std::string describe(const ReadResult& failed) {
  if (!failed.reason.empty()) return failed.reason;
  return std::generic_category().message(failed.error);
}

namespace {

Outcome scan(ByteSource& source, std::u16string_view delimiters, detail::LineCheck::Rule rule,
             const Options& options) {
  detail::LineCheck line_check(rule);
  detail::Scanner scanner(delimiters, line_check);
  const std::size_t block_size = options.block_size > 0 ? options.block_size : Options{}.block_size;
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(block_size);
  std::uint64_t consumed = 0;
  for (;;) {
    const ReadResult got = source.read(buffer.get(), block_size);
    if (got.bytes == 0) {
      if (got.error != 0) {
        return {Kind::ReadError, line_check.lines(), describe(got)};
      }
      scanner.finish();
      return line_check.outcome();
    }
    consumed += got.bytes;
    if (!scanner.feed(buffer.get(), got.bytes)) return line_check.outcome();
    if (options.progress && !options.progress(source.position().value_or(consumed))) {
      return {Kind::Cancelled, 0, {}};
    }
  }
}

}  // namespace

Outcome check_fixed_width(ByteSource& source, const Options& options) {
  return scan(source, {}, detail::LineCheck::Rule::FixedWidth, options);
}

Outcome check_delimited(ByteSource& source, std::u16string_view delimiters,
                        const Options& options) {
  if (delimiters.empty()) return {Kind::NoDelimiter, 0, {}};
  return scan(source, delimiters, detail::LineCheck::Rule::Delimited, options);
}

Outcome run(const std::filesystem::path& path, Mode mode, std::u16string_view delimiters,
            const Options& options, const OpenOptions& open_options) {
  if (std::optional<Outcome> failure = examine(path)) return *failure;
  Opened opened = open_file(path, open_options);
  if (!opened.source) return opened.failure;
  if (mode == Mode::FixedWidth) return check_fixed_width(*opened.source, options);
  return check_delimited(*opened.source, delimiters, options);
}

}  // namespace check
