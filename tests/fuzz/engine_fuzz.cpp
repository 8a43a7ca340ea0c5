// libFuzzer target: the engine against the reference model on every input, through every
// kernel tier, fed in pieces and blocks that the input itself chooses. Any difference aborts,
// so the fuzzer keeps the input that shows it.
//
// Input layout: byte 0 picks the delimiter set (bits 0-2), the quote of the quoted-field
// mode (bits 3-4, 0: none) and with a quote a backslash as the escape (bit 5), byte 1 seeds the
// piece sizes, byte 2 the read block size; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check/model.h"
#include "check/support.h"

namespace {

const std::u16string kDelimiterSets[] = {u",",  u"\t",     u"\u00A7", u"\U0001F600",
                                         u",;", u"\uFFFD", u"abc,; ", u"\u20AC"};

std::vector<std::size_t> pieces(std::uint8_t seed) {
  // Small pieces make every line, CR LF pair and character straddle reads; 0 means one read.
  std::vector<std::size_t> out;
  if (seed == 0) return out;
  std::uint32_t x = seed;
  const std::uint32_t largest = seed < 128 ? 8 : 200;
  for (int i = 0; i < 8; ++i) {
    x = x * 1103515245u + 12345u;
    out.push_back(1 + (x >> 16) % largest);
  }
  return out;
}

[[noreturn]] void differs(const char* what, const test::Bytes& bytes, const char* tier) {
  std::fprintf(stderr, "engine and model differ: %s, %zu bytes, kernel %s\n", what, bytes.size(),
               tier);
  std::abort();
}

// The quoted-field mode: records and their outcome, through every tier.
void check_quoted(const test::Bytes& bytes, std::u16string_view delimiters, char16_t quote,
                  std::optional<char16_t> escape, const std::vector<std::size_t>& piece_sizes,
                  std::size_t block) {
  const model::Records expected = model::records(bytes, delimiters, quote, escape);
  const check::Outcome outcome = model::quoted(expected);
  static const std::vector<check::Kernel> all = check::available_kernels();
  for (const check::Kernel tier : all) {
    const char* name = check::kernel_name(tier);
    const model::Records got =
        model::scanned_records(bytes, delimiters, quote, piece_sizes, tier, escape);
    if (got.closed != expected.closed || got.open_quote_line != expected.open_quote_line) {
      differs("records", bytes, name);
    }
    check::Options options;
    options.kernel = tier;
    options.quote = quote;
    options.escape = escape;
    if (block != 0) options.block_size = block;
    test::MemorySource source(bytes, piece_sizes);
    const check::Outcome checked = check::check_delimited(source, delimiters, options);
    if (checked.kind != outcome.kind || checked.number != outcome.number) {
      differs("quoted outcome", bytes, name);
    }
  }
}

// What the text holds beyond its lines, through every tier, against the model. The model reads
// no escapes: with one, the tiers are compared with the byte-wise decoder, and what is no quote
// finding, which an escape leaves on its physical line, with the model.
void check_findings(const test::Bytes& bytes, std::u16string_view delimiters,
                    std::optional<char16_t> quote, const std::vector<std::size_t>& piece_sizes,
                    std::optional<char16_t> escape = std::nullopt) {
  static const std::vector<check::Kernel> all = check::available_kernels();
  const std::vector<model::Found> modelled =
      model::by_finding(model::text_findings(bytes, delimiters, quote));
  const std::vector<model::Found> expected =
      escape ? model::scanned_findings(bytes, delimiters, quote, piece_sizes, check::Kernel::Scalar,
                                       escape)
             : modelled;
  if (escape) {
    const auto beyond_quotes = [](const std::vector<model::Found>& found) {
      std::vector<model::Found> out;
      for (const model::Found& f : found) {
        if (f.what >= check::TextFinding::IllFormed) out.push_back(f);
      }
      return out;
    };
    if (beyond_quotes(expected) != beyond_quotes(modelled)) {
      differs("findings beyond quotes", bytes, check::kernel_name(check::Kernel::Scalar));
    }
  }
  for (const check::Kernel tier : all) {
    if (model::scanned_findings(bytes, delimiters, quote, piece_sizes, tier, escape) != expected) {
      differs("findings", bytes, check::kernel_name(tier));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::u16string& delimiters = kDelimiterSets[data[0] % std::size(kDelimiterSets)];
  const std::vector<std::size_t> piece_sizes = pieces(data[1]);
  const test::Bytes bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  constexpr char16_t kQuotes[] = {u'"', u'\'', u'\u20AC'};
  if (const unsigned quote = (data[0] >> 3) & 3; quote != 0) {
    // The model escapes with delimiters of one unit each.
    const bool units = std::none_of(delimiters.begin(), delimiters.end(),
                                    [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    if ((data[0] & 0x20) != 0 && units) {
      check_quoted(bytes, delimiters, kQuotes[quote - 1], u'\\', piece_sizes, data[2]);
      check_findings(bytes, delimiters, kQuotes[quote - 1], piece_sizes, u'\\');
      return 0;
    }
    check_quoted(bytes, delimiters, kQuotes[quote - 1], std::nullopt, piece_sizes, data[2]);
    check_findings(bytes, delimiters, kQuotes[quote - 1], piece_sizes);
    return 0;
  }

  check_findings(bytes, delimiters, std::nullopt, piece_sizes);
  const auto expected = model::lines(bytes, delimiters);
  const check::Outcome fixed_expected = model::fixed_width(model::lines(bytes, u""));
  const check::Outcome delimited_expected = model::delimited(expected);
  const std::uint64_t replaced_expected = model::replaced(bytes);
  static const std::vector<check::Kernel> all = check::available_kernels();
  for (const check::Kernel tier : all) {
    const char* name = check::kernel_name(tier);
    std::uint64_t replaced = 0;
    if (test::scan_lines(bytes, delimiters, piece_sizes, tier, &replaced) != expected) {
      differs("lines", bytes, name);
    }
    if (replaced != replaced_expected) differs("ill-formed sequences replaced", bytes, name);
    check::Options options;
    options.kernel = tier;
    if (data[2] != 0) options.block_size = data[2];
    test::MemorySource fixed_source(bytes, piece_sizes);
    const check::Outcome fixed = check::check_fixed_width(fixed_source, options);
    if (fixed.kind != fixed_expected.kind || fixed.number != fixed_expected.number) {
      differs("fixed-width outcome", bytes, name);
    }
    test::MemorySource delimited_source(bytes, piece_sizes);
    const check::Outcome delimited = check::check_delimited(delimited_source, delimiters, options);
    if (delimited.kind != delimited_expected.kind ||
        delimited.number != delimited_expected.number) {
      differs("delimited outcome", bytes, name);
    }
    // Read in parts side by side, as a large plain file is.
    options.parts = 3;
    options.parts_from = 1;
    test::MemorySource parted(bytes, piece_sizes);
    parted.positional = true;
    const check::Outcome in_parts = check::check_delimited(parted, delimiters, options);
    if (in_parts.kind != delimited_expected.kind || in_parts.number != delimited_expected.number) {
      differs("delimited outcome in parts", bytes, name);
    }
  }
  return 0;
}
