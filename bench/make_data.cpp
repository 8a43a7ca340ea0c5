// Writes the benchmark's input files: ordano-bench-data KIND BYTES FILE, where KIND is
//   ascii   comma-separated, 50-byte lines of 10 fields
//   utf8    comma-separated, 10 fields, a third of the characters beyond ASCII
//   utf16   the ascii lines in UTF-16LE with its byte-order mark
//   line    one single line of comma-separated fields, no line break
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

std::string ascii_line(std::mt19937& rng) {
  std::string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += ',';
    for (int i = 0; i < 4; ++i) line += static_cast<char>('a' + rng() % 26);
  }
  return line + '\n';  // 10 * 4 + 9 + 1 = 50 bytes
}

std::string utf8_line(std::mt19937& rng) {
  static const char* const wide[] = {"\xC3\xA9",     "\xC3\xBC",     "\xD0\x96",
                                     "\xE2\x82\xAC", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  std::string line;
  for (int field = 0; field < 10; ++field) {
    if (field > 0) line += ',';
    for (int i = 0; i < 3; ++i) {
      if (rng() % 3 == 0) {
        line += wide[rng() % 6];
      } else {
        line += static_cast<char>('a' + rng() % 26);
      }
    }
  }
  return line + '\n';
}

std::string utf16(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: ordano-bench-data ascii|utf8|utf16|line BYTES FILE\n", stderr);
    return 2;
  }
  const std::string kind = argv[1];
  const unsigned long long total = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  std::mt19937 rng(42);
  // A few thousand distinct lines, repeated: generating is then as fast as writing.
  std::string chunk;
  if (kind == "utf16") chunk = "\xFF\xFE";
  while (chunk.size() < (1u << 20)) {
    if (kind == "ascii") {
      chunk += ascii_line(rng);
    } else if (kind == "utf8") {
      chunk += utf8_line(rng);
    } else if (kind == "utf16") {
      chunk += utf16(ascii_line(rng));
    } else if (kind == "line") {
      chunk += "abcd,";
    } else {
      std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
      return 2;
    }
  }
  unsigned long long written = 0;
  std::string body = kind == "utf16" ? chunk.substr(2) : chunk;
  const std::string* piece = &chunk;
  while (written < total) {
    std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(piece->size(), total - written));
    if (n < piece->size() && kind != "line") {
      // End on a whole line, so that every file checks as OK to its end.
      const std::size_t last_break = piece->rfind('\n', n - 1);
      if (last_break == std::string::npos) break;
      n = last_break + (kind == "utf16" ? 2 : 1);
    }
    if (std::fwrite(piece->data(), 1, n, out) != n) {
      std::perror(argv[3]);
      return 1;
    }
    written += n;
    piece = &body;
    if (n < body.size() && kind != "line") break;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
