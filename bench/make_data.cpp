// Writes the benchmark's input files: ordano-bench-data KIND BYTES FILE. Every kind but "line"
// is a few thousand distinct lines repeated (so writing is as fast as the disk) and ends on a
// whole line, so that each file checks as OK to its end and every row reads all of it.
//   ascii    comma-separated, 50-byte lines of 10 fields of 4 letters
//   utf8     the same shape, a third of the characters beyond ASCII (accents, the euro sign,
//            an emoji); every line 49 UTF-16 units long, so the fixed-width check reads it all
//   section  the utf8 text with '§' (U+00A7) between the fields instead of the comma
//   cjk      comma-separated, 10 fields of 4 CJK ideographs (3 bytes each in UTF-8)
//   utf16    the utf8 text in UTF-16LE with its byte-order mark
//   utf32    the utf8 text in UTF-32LE with its byte-order mark
//   cp1252   comma-separated letters in Windows-1252 bytes, about one byte in ten above 0x7F
//            (accented letters and the euro sign), so ill-formed as UTF-8
//   quoted   comma-separated CSV as spreadsheets write it: a tenth of the fields in quotes,
//            some holding commas, a few a doubled quote or a line break; 10 fields a record
//   breaks   the quoted CSV with a line break in 1% of all fields (a tenth of the quoted ones)
//   commented  the quoted CSV with a comment line ('#', a comma and a quote in it) in fifty
//   spaced   the quoted CSV written with ", " between the fields, as `a, "b, c", d`
//   escaped  CSV as database exports write it: fields optionally quoted, a backslash before a
//            quote, a backslash, a comma or a line break in a field, and \N for NULL
//   ragged   the ascii lines, one in a hundred (scattered) with 9 or 11 fields instead of 10,
//            for the rows written out of a file that differs
//   line     one single line of comma-separated fields, no line break
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "unicode.h"

namespace {

using Rng = std::mt19937;

char32_t letter(Rng& rng) { return static_cast<char32_t>(U'a' + rng() % 26); }

// UTF-16 units of a code point.
unsigned units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

std::u32string ascii_line(Rng& rng) {
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += U',';
    for (int i = 0; i < 4; ++i) line += letter(rng);
  }
  return line;  // 49 characters, 50 bytes with the break
}

// One line in a hundred, at random, has a field fewer or one more.
std::u32string ragged_line(Rng& rng) {
  std::u32string line = ascii_line(rng);
  if (rng() % 100 != 0) return line;
  if (rng() % 2 == 0) return line.substr(0, line.size() - 5);
  return line + U",abcd";
}

// Fields of 4 UTF-16 units each, a third of the characters beyond ASCII.
std::u32string mixed_line(Rng& rng, char32_t delimiter) {
  static constexpr char32_t kWide[] = {U'\u00E9', U'\u00FC', U'\u00E0',    U'\u00F1',
                                       U'\u00E7', U'\u20AC', U'\U0001F600'};
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += delimiter;
    for (unsigned used = 0; used < 4;) {
      char32_t c = letter(rng);
      if (rng() % 5 < 2) c = kWide[rng() % std::size(kWide)];  // with the delimiters, a third
      if (used + units(c) > 4) continue;  // an emoji as the last unit would overrun the field
      line += c;
      used += units(c);
    }
  }
  return line;
}

std::u32string cjk_line(Rng& rng) {
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += U',';
    for (int i = 0; i < 4; ++i) line += static_cast<char32_t>(0x4E00 + rng() % 0x5000);
  }
  return line;
}

// Latin-1 letters as Windows-1252 has them, and its euro sign (0x80), about one in ten.
std::u32string cp1252_line(Rng& rng) {
  static constexpr char32_t kHigh[] = {0xE9, 0xFC, 0xE4, 0xF6, 0xDF, 0xF1, 0xE7, 0xC9, 0x80};
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += U',';
    for (int i = 0; i < 4; ++i) {
      line += rng() % 9 == 0 ? kHigh[rng() % std::size(kHigh)] : letter(rng);
    }
  }
  return line;
}

// breaks: the share of quoted fields, in twentieths, that hold a line break.
std::u32string quoted_fields(Rng& rng, unsigned breaks, const std::u32string& between = U",") {
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += between;
    if (rng() % 10 != 0) {
      for (int i = 0; i < 4; ++i) line += letter(rng);
      continue;
    }
    line += U'"';
    for (int i = 0; i < 4; ++i) line += letter(rng);
    const auto inside = rng() % 20;
    if (inside < 8) {
      line += U", ";  // "Springfield, IL"
    } else if (inside < 9) {
      line += U"\"\"";  // a doubled quote is a literal one
    } else if (inside < 9 + breaks) {
      line += U'\n';  // a record over two physical lines
    }
    for (int i = 0; i < 2; ++i) line += letter(rng);
    line += U'"';
  }
  return line;
}

std::u32string quoted_line(Rng& rng, const std::u32string& between = U",") {
  return quoted_fields(rng, 1, between);
}

std::u32string escaped_line(Rng& rng) {
  std::u32string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += U',';
    const auto kind = rng() % 20;
    if (kind == 0) {
      line += U"\\N";  // NULL
      continue;
    }
    const bool quoted = kind < 4;
    if (quoted) line += U'"';
    for (int i = 0; i < 4; ++i) line += letter(rng);
    const auto inside = rng() % 10;
    if (inside < 2) {
      line += quoted ? U"\\\"" : U"\\,";  // "5\" screen", or an escaped comma
    } else if (inside < 3) {
      line += U"\\\\";  // C:\\temp
    } else if (inside < 4 && rng() % 10 == 0) {
      line += U"\\\n";  // a record over two physical lines
    }
    for (int i = 0; i < 2; ++i) line += letter(rng);
    if (quoted) line += U'"';
  }
  return line;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

enum class Encoding { Utf8, Utf16LE, Utf32LE, Bytes };

std::string encode(const std::u32string& text, Encoding encoding) {
  std::string out;
  for (const char32_t c : text) {
    const auto v = static_cast<std::uint32_t>(c);
    switch (encoding) {
      case Encoding::Utf8:
        check::unicode::append_utf8(out, v);
        break;
      case Encoding::Utf16LE:
        if (v > 0xFFFF) {
          put_le(out, 0xD800 + ((v - 0x10000) >> 10), 2);
          put_le(out, 0xDC00 + ((v - 0x10000) & 0x3FF), 2);
        } else {
          put_le(out, v, 2);
        }
        break;
      case Encoding::Utf32LE:
        put_le(out, v, 4);
        break;
      case Encoding::Bytes:
        out += static_cast<char>(v);
        break;
    }
  }
  return out;
}

struct InputKind {
  std::function<std::u32string(Rng&)> line;
  Encoding encoding;
};

const std::map<std::string, InputKind>& kinds() {
  static const std::map<std::string, InputKind> table{
      {"ascii", {ascii_line, Encoding::Utf8}},
      {"utf8", {[](Rng& r) { return mixed_line(r, U','); }, Encoding::Utf8}},
      {"section", {[](Rng& r) { return mixed_line(r, U'\u00A7'); }, Encoding::Utf8}},
      {"cjk", {cjk_line, Encoding::Utf8}},
      {"utf16", {[](Rng& r) { return mixed_line(r, U','); }, Encoding::Utf16LE}},
      {"utf32", {[](Rng& r) { return mixed_line(r, U','); }, Encoding::Utf32LE}},
      {"cp1252", {cp1252_line, Encoding::Bytes}},
      {"quoted", {[](Rng& r) { return quoted_line(r); }, Encoding::Utf8}},
      {"commented",
       {[](Rng& r) {
          return r() % 50 == 0 ? std::u32string(U"# a note, \"quoted") : quoted_line(r);
        },
        Encoding::Utf8}},
      {"spaced", {[](Rng& r) { return quoted_line(r, U", "); }, Encoding::Utf8}},
      {"breaks", {[](Rng& r) { return quoted_fields(r, 2); }, Encoding::Utf8}},
      {"escaped", {escaped_line, Encoding::Utf8}},
      {"ragged", {ragged_line, Encoding::Utf8}},
  };
  return table;
}

bool write_all(std::FILE* out, const char* data, std::size_t size) {
  return std::fwrite(data, 1, size, out) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: ordano-bench-data KIND BYTES FILE\n  KIND: line", stderr);
    for (const auto& [name, input] : kinds()) std::fprintf(stderr, " %s", name.c_str());
    std::fputs("\n", stderr);
    return 2;
  }
  const std::string kind = argv[1];
  const unsigned long long total = std::strtoull(argv[2], nullptr, 10);
  const auto found = kinds().find(kind);
  if (kind != "line" && found == kinds().end()) {
    std::fprintf(stderr, "ordano-bench-data: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }

  // A chunk of whole lines, and where each line of it ends.
  std::string chunk;
  std::vector<std::size_t> ends;
  std::string mark;
  if (kind == "line") {
    while (chunk.size() < (1u << 20)) chunk += "abcd,";
  } else {
    Rng rng(42);
    const InputKind& input = found->second;
    if (input.encoding == Encoding::Utf16LE) mark = "\xFF\xFE";
    if (input.encoding == Encoding::Utf32LE) mark = std::string("\xFF\xFE\0\0", 4);
    while (chunk.size() < (1u << 20)) {
      chunk += encode(input.line(rng) + U'\n', input.encoding);
      ends.push_back(chunk.size());
    }
  }

  unsigned long long written = mark.size();
  bool ok = write_all(out, mark.data(), mark.size());
  while (ok && written < total) {
    std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), total - written));
    if (n < chunk.size() && !ends.empty()) {
      // The last lines that fit whole.
      const auto last = std::upper_bound(ends.begin(), ends.end(), n);
      if (last == ends.begin()) break;
      n = *(last - 1);
    }
    ok = write_all(out, chunk.data(), n);
    written += n;
    if (n < chunk.size()) break;
  }
  if (!ok) std::perror(argv[3]);
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
