// ordano-check: the engine's checks from the command line, with the dialog's texts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#ifndef ORDANO_VERSION_TEXT
#error "ORDANO_VERSION_TEXT must be defined by the build"
#endif

namespace {

constexpr int kSeemsOk = 0;
constexpr int kLineDiffers = 1;
constexpr int kCannotCheck = 2;

constexpr const char* kUsage =
    "Usage: ordano-check [--fixed-width | --delimiter CHAR] FILE\n"
    "Checks that every line of FILE has the same number of fields (delimited, the default,\n"
    "by comma) or the same length (fixed width).\n"
    "\n"
    "  -f, --fixed-width     check that all non-empty lines have the same length\n"
    "  -d, --delimiter CHAR  fields are separated by CHAR, one character, or 'tab'\n"
    "  -q, --quiet           show no progress line, even on a terminal\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 the file seems OK, 1 a line differs or the first line has no delimiter,\n"
    "2 the file could not be checked.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "ordano-check: %s\nTry 'ordano-check --help' for more information.\n",
               what.c_str());
  return kCannotCheck;
}

// The UTF-16 form of text that must be exactly one UTF-8 character; nothing when it is not.
std::optional<std::u16string> one_character(std::string_view text) {
  if (text.empty()) return std::u16string{};
  const auto b = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  char32_t cp = b;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07u;
  } else if (b >= 0x80) {
    return std::nullopt;
  }
  if (text.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0u) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  cp -= 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (cp >> 10)),
                        static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

int exit_status(check::Kind kind) {
  switch (kind) {
    case check::Kind::FixedOk:
    case check::Kind::DelimitedOk:
      return kSeemsOk;
    case check::Kind::FixedMismatch:
    case check::Kind::DelimitedMismatch:
    case check::Kind::FirstLineNoDelimiter:
      return kLineDiffers;
    default:
      return kCannotCheck;
  }
}

// The arguments in UTF-8. Windows hands narrow arguments over in the ANSI code page, so there
// they are taken from the wide command line instead.
std::vector<std::string> arguments(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    out.push_back(text);
  }
  ::LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

bool stderr_is_terminal() {
#if defined(_WIN32)
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

// One line on standard error while a long check runs, so a person at a terminal sees it move.
// It comes only after a second (ORDANO_PROGRESS_DELAY_MS changes that, for tests) and is wiped
// before the result is printed.
class TerminalProgress {
 public:
  TerminalProgress(const std::filesystem::path& path, bool enabled)
      : enabled_(enabled), start_(Clock::now()) {
    std::error_code ignored;
    total_ = std::filesystem::file_size(path, ignored);
    if (total_ == static_cast<std::uintmax_t>(-1)) total_ = 0;
    if (const char* delay = std::getenv("ORDANO_PROGRESS_DELAY_MS"))
      delay_ = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
  }
  ~TerminalProgress() { clear(); }

  bool update(std::uint64_t consumed) {
    if (!enabled_) return true;
    const Clock::time_point now = Clock::now();
    if (now - start_ < delay_ || (shown_ > 0 && now - last_ < std::chrono::milliseconds(200)))
      return true;
    last_ = now;
    char line[96];
    const double mb = static_cast<double>(consumed) / 1e6;
    int n = 0;
    if (total_ > 0) {
      const double percent = 100.0 * static_cast<double>(consumed) / static_cast<double>(total_);
      n = std::snprintf(line, sizeof line, "\rChecking file... %3.0f%% (%.0f of %.0f MB)", percent,
                        mb, static_cast<double>(total_) / 1e6);
    } else {
      n = std::snprintf(line, sizeof line, "\rChecking file... %.0f MB", mb);
    }
    std::fputs(line, stderr);
    // A shorter line than the last leaves no old characters behind.
    for (int pad = n; pad < shown_; ++pad) std::fputc(' ', stderr);
    if (n > shown_) shown_ = n;
    std::fflush(stderr);
    return true;
  }

  void clear() {
    if (shown_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", shown_ - 1, "");
    std::fflush(stderr);
    shown_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::chrono::milliseconds delay_{1000};
  std::uintmax_t total_ = 0;
  int shown_ = 0;
};

std::filesystem::path path_of(const std::string& utf8) {
#if defined(_WIN32)
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);  // bytes as they are: any name the system allows
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = arguments(argc, argv);
  bool fixed_width = false;
  bool quiet = false;
  std::optional<std::string> delimiter;
  std::optional<std::string> file;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (file) return usage_error("only one FILE can be checked at a time");
      file = std::string(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kSeemsOk;
    } else if (arg == "--version") {
      std::puts("ordano-check " ORDANO_VERSION_TEXT);
      return kSeemsOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--fixed-width" || arg == "-f") {
      fixed_width = true;
    } else if (arg == "--delimiter" || arg == "-d") {
      if (i + 1 == args.size()) {
        return usage_error("option '" + std::string(arg) + "' needs a CHAR");
      }
      delimiter = args[++i];
    } else if (arg.rfind("--delimiter=", 0) == 0) {
      delimiter = std::string(arg.substr(12));
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!file) return usage_error("no FILE given");
  if (fixed_width && delimiter) {
    return usage_error("--fixed-width and --delimiter cannot be used together");
  }

  std::u16string delimiters = u",";
  if (delimiter) {
    if (*delimiter == "tab") {
      delimiters = u"\t";
    } else if (auto units = one_character(*delimiter)) {
      delimiters = *units;  // empty: the engine answers that a delimiter is needed
    } else {
      return usage_error("the delimiter must be one character or 'tab', not '" + *delimiter + "'");
    }
  }

  const std::filesystem::path path = path_of(*file);
  TerminalProgress progress(path, !quiet && stderr_is_terminal());
  check::Options options;
  options.progress = [&progress](std::uint64_t consumed) { return progress.update(consumed); };
  const check::Outcome outcome = check::run(
      path, fixed_width ? check::Mode::FixedWidth : check::Mode::Delimited, delimiters, options);
  progress.clear();
  std::puts(check::message(outcome).c_str());
  return exit_status(outcome.kind);
}
