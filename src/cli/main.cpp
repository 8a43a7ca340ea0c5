// ordano-check: the engine's checks from the command line, with the dialog's texts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "check.h"
#include "lines.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "render.h"
#include "report.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#endif

namespace {

using cli::Settings;

int exit_status(check::Kind kind) {
  switch (kind) {
    case check::Kind::FixedOk:
    case check::Kind::DelimitedOk:
      return cli::kSeemsOk;
    case check::Kind::FixedMismatch:
    case check::Kind::DelimitedMismatch:
    case check::Kind::FirstLineNoDelimiter:
    case check::Kind::UnclosedQuote:
      return cli::kLineDiffers;
    default:
      return cli::kCannotCheck;
  }
}

// A result that could not be given: why, on standard error.
int cannot_check(const std::string& why) {
  std::fprintf(stderr, "ordano-check: %s\n", why.c_str());
  return cli::kCannotCheck;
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

std::filesystem::path path_of(const std::string& utf8) {
#if defined(_WIN32)
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(utf8);  // bytes as they are: any name the system allows
#endif
}

// One FILE argument, opened as the engine's run() does it, or "-" for standard input.
check::Opened open_input(const std::string& name, const Settings& settings) {
  check::OpenOptions options;
  options.decompress = settings.decompress;
  if (name == "-") return check::open_stdin(options);
  return check::open_path(path_of(name), options);
}

// The default mode: the engine's check, which stops at the first line that differs.
check::Outcome check_first(check::ByteSource& source, const Settings& settings,
                           const check::Options& options) {
  return check::check(source,
                      settings.fixed_width ? check::Mode::FixedWidth : check::Mode::Delimited,
                      settings.delimiters, options);
}

// --report: the whole input through the report's sink.
cli::FileResult check_all(check::ByteSource& source, const Settings& settings,
                          const check::Options& options) {
  cli::FileResult result;
  if (!settings.fixed_width && settings.delimiters.empty()) {
    result.outcome = {check::Kind::NoDelimiter, 0, {}};
    return result;
  }
  cli::Report report(settings);
  const check::ScanSummary summary = check::scan(
      source, settings.fixed_width ? std::u16string_view{} : settings.delimiters, report, options);
  if (summary.end == check::ScanSummary::End::ReadError) {
    result.outcome = {check::Kind::ReadError, summary.lines, summary.reason};
    return result;
  }
  cli::Figures figures = report.figures(summary);
  figures.compression = source.compression();
  if (figures.compression != nullptr) figures.compressed = source.position();
  result.outcome = figures.outcome;
  result.figures = std::move(figures);
  return result;
}

cli::FileResult check_input(const std::string& name, const Settings& settings) {
  check::Opened opened = open_input(name, settings);
  if (!opened.source) return {name, opened.failure, std::nullopt};
  cli::TerminalProgress progress(opened.source->size(),
                                 !settings.quiet && cli::stderr_is_terminal());
  check::Options options;
  options.progress = [&progress](std::uint64_t consumed) {
    progress.update(consumed);
    return true;
  };
  options.quote = settings.quote;  // the fixed-width check ignores it
  cli::FileResult result;
  if (settings.report) {
    result = check_all(*opened.source, settings, options);
  } else {
    result.outcome = check_first(*opened.source, settings, options);
  }
  result.name = name;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  cli::Output out(stdout);
  const cli::Parsed parsed = cli::parse(arguments(argc, argv));
  if (!parsed.error.empty()) std::fputs(parsed.error.c_str(), stderr);
  if (!parsed.settings) {
    out.write(parsed.out);
    return out.flush() ? parsed.status : cannot_check(out.failure());
  }
  const Settings& settings = *parsed.settings;
  if (const int closed = cli::stdout_closed())
    return cannot_check(cli::Output::cannot_write(closed));

  const bool named = settings.files.size() > 1;  // grep's way: each line says whose it is
  int worst = cli::kSeemsOk;
  for (const std::string& name : settings.files) {
    const cli::FileResult result = check_input(name, settings);
    out.write(settings.json ? cli::json_result(result, settings)
                            : cli::text_result(result, settings, named));
    if (!out.flush()) return cannot_check(out.failure());
    worst = std::max(worst, exit_status(result.outcome.kind));
  }
  return worst;
}
