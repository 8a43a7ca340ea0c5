// Compressed files are checked as the text they hold. The fixtures are made here with the real
// compressors (gzip, zstd, xz, bzip2), and every answer is compared with the plain file's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sources/sources.h"
#include "support.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using check::Kind;
using check::detail::Compression;
using check::detail::GzipBackend;

namespace {

struct Format {
  const char* name;
  const char* command;  // compresses standard input to standard output
  Compression compression;
  GzipBackend gzip = GzipBackend::Fastest;
  const char* test = "";  // the compressor's own test of a file, which fails on damage
};

const Format kFormats[] = {
    {"gzip", "gzip -c -n", Compression::Gzip, GzipBackend::Fastest, "gzip -t"},
    {"gzip", "gzip -c -n", Compression::Gzip, GzipBackend::Zlib, "gzip -t"},
    {"zstd", "zstd -q -c", Compression::Zstd, GzipBackend::Fastest, "zstd -q -t"},
    {"xz", "xz -c", Compression::Xz, GzipBackend::Fastest, "xz -t"},
    {"bzip2", "bzip2 -c", Compression::Bzip2, GzipBackend::Fastest, "bzip2 -t"},
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Compressed : public ::testing::Test {
 protected:
  // The bytes the compressor makes of text.
  std::string compress(const Format& format, const std::string& text) {
    const fs::path in = temp_.write("in", text), out = temp_.path() / "out";
    const std::string command =
        std::string(format.command) + " < '" + in.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return slurp(out);
  }

  test_support::TempDir temp_{"ordano-compressed"};
};

// Runs a check over bytes the way open_file does, with the decompressor's own buffer as small
// as asked, so that its refills and stream edges fall everywhere.
struct Result {
  check::Outcome outcome;
  std::string compression;
  std::uint64_t last_progress = 0;
};

Result run_over(const std::string& bytes, bool fixed, std::u16string_view delimiters,
                GzipBackend gzip = GzipBackend::Fastest, std::size_t buffer = 1 << 20,
                std::size_t block = 1 << 20) {
  auto raw = std::make_unique<test::MemorySource>(test::Bytes(bytes));
  const Compression format = check::detail::sniff(
      {reinterpret_cast<const std::byte*>(bytes.data()), std::min<std::size_t>(bytes.size(), 10)});
  std::unique_ptr<check::ByteSource> source =
      format == Compression::None
          ? std::move(raw)
          : check::detail::decompressing(std::move(raw), format, gzip, buffer);
  Result run;
  check::Options options;
  options.block_size = block;
  options.progress = [&run](std::uint64_t at) {
    run.last_progress = at;
    return true;
  };
  run.outcome = fixed ? check::check_fixed_width(*source, options)
                      : check::check_delimited(*source, delimiters, options);
  if (const char* name = source->compression()) run.compression = name;
  return run;
}

std::string many_lines(int count, int bad_at) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i * 7919 % 100003) + (i == bad_at ? ",x\n" : ",alpha,beta\n");
  }
  return text;
}

TEST_F(Compressed, EveryFormatGivesThePlainFilesAnswers) {
  const struct {
    const char* name;
    std::string text;
    bool fixed;
    std::u16string delimiters;
  } cases[] = {
      {"empty", "", false, u","},
      {"ok with CR LF", "a,b\r\nc,d\r\n\r\ne,f", false, u","},
      {"differs at 3", "a,b\nc,d\ne\n", false, u","},
      {"first line has none", "abc\na,b\n", false, u","},
      {"fixed differs", "abcd\nabcd\n\nabc\n", true, u""},
      {"UTF-16 with BOM",
       std::string("\xFF\xFE"
                   "a\0;\0b\0\n\0c\0;\0d\0",
                   16),
       false, u";"},
      {"UTF-8 BOM, non-ASCII", "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\n\xE2\x82\xAC\xC3\xA9\n", true,
       u""},
      {"many lines, differs late", many_lines(60000, 59000), false, u","},
      {"many lines, ok", many_lines(60000, 0), false, u","},
  };
  for (const auto& c : cases) {
    const check::Outcome plain = run_over(c.text, c.fixed, c.delimiters).outcome;
    for (const Format& format : kFormats) {
      const std::string packed = compress(format, c.text);
      for (const std::size_t buffer : {std::size_t{10}, std::size_t{4093}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.name) + " as " + format.name + ", buffer " +
                     std::to_string(buffer));
        const Result run = run_over(packed, c.fixed, c.delimiters, format.gzip, buffer, 5000);
        EXPECT_EQ(run.outcome.kind, plain.kind);
        EXPECT_EQ(run.outcome.number, plain.number);
        EXPECT_EQ(run.compression, format.name);
        // Progress goes by compressed bytes and reaches the file's size on a full read.
        if (plain.kind == Kind::DelimitedOk || plain.kind == Kind::FixedOk) {
          EXPECT_EQ(run.last_progress, packed.size());
        }
      }
    }
  }
}

TEST_F(Compressed, StreamsWrittenOneAfterAnotherReadAsOneText) {
  // The first part ends inside a line, so that line is joined across the edge.
  const std::string first = "a,b,c\nd,e,f\ng,", second = "h,i\nj,k,l\n", third = "m,n\n";
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string joined =
        compress(format, first) + compress(format, second) + compress(format, third);
    for (const std::size_t buffer : {std::size_t{10}, std::size_t{1} << 20}) {
      const Result run = run_over(joined, false, u",", format.gzip, buffer, 3);
      EXPECT_EQ(check::message(run.outcome),
                "Found line with different number of columns, line: 5");
    }
    const Result ok = run_over(joined + compress(format, ""), true, u"", format.gzip);
    EXPECT_EQ(ok.outcome.kind, Kind::FixedMismatch);
    EXPECT_EQ(ok.outcome.number, 5u);  // the empty last stream adds nothing
  }
}

TEST_F(Compressed, DamagedDataIsAReadErrorThatSaysSoNeverOk) {
  const std::string text = many_lines(20000, 0);
  for (const Format& format : kFormats) {
    const std::string packed = compress(format, text);
    const std::string prefix = std::string("Could not read file after line ");
    SCOPED_TRACE(format.name);
    // Cut anywhere, even one byte short of the end: truncated.
    for (const std::size_t keep : {packed.size() / 2, packed.size() - 1}) {
      const check::Outcome cut = run_over(packed.substr(0, keep), false, u",", format.gzip).outcome;
      EXPECT_EQ(cut.kind, Kind::ReadError);
      EXPECT_EQ(cut.reason, std::string("truncated ") + format.name + " data") << keep;
    }
    // A byte changed in the checksum at the end (xz and bzip2 keep theirs elsewhere) or in the
    // middle of the data.
    for (const std::size_t at : {packed.size() / 2, packed.size() - 3}) {
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
      const check::Outcome outcome = run_over(damaged, false, u",", format.gzip).outcome;
      EXPECT_NE(outcome.kind, Kind::DelimitedOk) << at;
      if (outcome.kind == Kind::ReadError) {
        EXPECT_TRUE(outcome.reason == std::string("corrupt ") + format.name + " data" ||
                    outcome.reason == std::string("truncated ") + format.name + " data")
            << outcome.reason;
      }
    }
    // Zeros after the end: gzip and xz take them for padding, as their programs do; zstd and
    // bzip2 call them damage.
    const std::string zeros(3000, '\0');
    const check::Outcome padded = run_over(packed + zeros, false, u",", format.gzip, 10).outcome;
    if (format.compression == Compression::Gzip || format.compression == Compression::Xz) {
      EXPECT_EQ(padded.kind, Kind::DelimitedOk);
      EXPECT_EQ(run_over(packed + zeros + "x", false, u",", format.gzip).outcome.kind,
                Kind::ReadError);
    } else {
      EXPECT_EQ(padded.kind, Kind::ReadError);
    }
    const check::Outcome trailing = run_over(packed + "junk\n", false, u",", format.gzip).outcome;
    EXPECT_EQ(trailing.kind, Kind::ReadError);
    EXPECT_NE(trailing.reason.find(format.name), std::string::npos) << trailing.reason;
  }
}

TEST_F(Compressed, ALineThatDiffersIsOnlyAnsweredOnceTheDataProvesSound) {
  // Line 2 differs, and it is decoded long before the damage further on is found: the answer is
  // the damage, whether it lies in the data or in a checksum (gzip's and zstd's at the end,
  // the first bzip2 block's in its header), read straight or ahead on a thread.
  const std::string text = "a,b\nc\n" + many_lines(20000, 0);
  for (const Format& format : kFormats) {
    const std::string packed = compress(format, text);
    std::vector<std::size_t> places = {packed.size() / 2, packed.size() * 3 / 4, packed.size() - 3};
    if (format.compression == Compression::Bzip2) places.push_back(11);
    for (const std::size_t at : places) {
      SCOPED_TRACE(std::string(format.name) + ", byte " + std::to_string(at) + " of " +
                   std::to_string(packed.size()));
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
      const fs::path file = temp_.write("damaged", damaged);
      const std::string test = std::string(format.test) + " '" + file.string() + "' 2>/dev/null";
      if (std::system(test.c_str()) == 0) continue;  // damage the format cannot see
      for (const check::Outcome& outcome :
           {run_over(damaged, false, u",", format.gzip, 4093, 5000).outcome,
            run_over(damaged, true, u"", format.gzip).outcome,
            check::run(file, check::Mode::Delimited, u",")}) {
        EXPECT_EQ(outcome.kind, Kind::ReadError) << check::message(outcome);
        EXPECT_TRUE(outcome.reason == std::string("corrupt ") + format.name + " data" ||
                    outcome.reason == std::string("truncated ") + format.name + " data")
            << outcome.reason;
      }
    }
    // A checked stream vouches for its own lines, whatever follows it.
    std::string damaged = compress(format, many_lines(20000, 0));
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x21);
    const std::string joined = compress(format, "a,b\nc\n") + damaged;
    if (format.compression != Compression::Xz) {  // xz reads on to the end of all its streams
      SCOPED_TRACE(std::string(format.name) + ", the damage in a later stream");
      EXPECT_EQ(check::message(run_over(joined, false, u",", format.gzip).outcome),
                "Found line with different number of columns, line: 2");
    }
  }
  // The count of lines is the one reading to the end gives: every line before the damage.
  const Format& gzip = kFormats[0];
  std::string packed = compress(gzip, "a,b\nc\nd\n");
  packed[packed.size() - 8] = static_cast<char>(packed[packed.size() - 8] ^ 1);  // the CRC
  EXPECT_EQ(check::message(run_over(packed, false, u",").outcome),
            "Could not read file after line 3: corrupt gzip data");
  EXPECT_EQ(check::message(run_over(packed, true, u"").outcome),
            "Could not read file after line 3: corrupt gzip data");
}

TEST_F(Compressed, TheFirstBytesDecideNotTheName) {
  // A plain text named .gz, and texts that begin like a magic number, are read as they are.
  const fs::path named = temp_.write("data.csv.gz", "a,b\nc,d\n");
  EXPECT_EQ(check::run(named, check::Mode::Delimited, u",").kind, Kind::DelimitedOk);
  check::Opened opened = check::open_file(named);
  ASSERT_NE(opened.source, nullptr);
  EXPECT_EQ(opened.source->compression(), nullptr);
  for (const char* text : {"BZh91AY,x\nab,c\n", "BZh", "\x1F", "(", "(\xB5/,x\nab,c\n"}) {
    SCOPED_TRACE(text);
    const fs::path file = temp_.write("looks-like", text);
    const check::Outcome outcome = check::run(file, check::Mode::Delimited, u",");
    EXPECT_EQ(outcome.kind, run_over(text, false, u",").outcome.kind);
  }
  // A file that ends inside a signature that no text begins with was cut short.
  const struct {
    std::string bytes;
    const char* reason;
  } cut[] = {
      {"\x1F\x8B", "truncated gzip data"},
      {"\x28\xB5\x2F", "truncated zstd data"},
      {std::string("\xFD"
                   "7zX"),
       "truncated xz data"},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.reason);
    const fs::path file = temp_.write("cut", c.bytes);
    for (const check::Mode mode : {check::Mode::FixedWidth, check::Mode::Delimited}) {
      EXPECT_EQ(check::message(check::run(file, mode, u",")),
                std::string("Could not read file after line 0: ") + c.reason);
    }
  }
}

TEST_F(Compressed, FilesAreDecompressedUnlessAskedNotTo) {
  const std::string text = "a;b\nc;d;e\n";
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const fs::path file = temp_.write("data", compress(format, text));
    check::Opened opened = check::open_file(file);
    ASSERT_NE(opened.source, nullptr);
    EXPECT_STREQ(opened.source->compression(), format.name);
    EXPECT_EQ(opened.source->size(), fs::file_size(file));
    EXPECT_EQ(check::message(check::check_delimited(*opened.source, u";")),
              "Found line with different number of columns, line: 2");
    EXPECT_EQ(opened.source->position(), fs::file_size(file));

    check::Opened raw = check::open_file(file, {.decompress = false});
    ASSERT_NE(raw.source, nullptr);
    EXPECT_EQ(raw.source->compression(), nullptr);
    test::MemorySource stored{test::Bytes(slurp(file))};
    const check::Outcome as_stored = check::check_delimited(stored, u";");
    const check::Outcome outcome = check::check_delimited(*raw.source, u";");
    EXPECT_EQ(outcome.kind, as_stored.kind);
    EXPECT_EQ(outcome.number, as_stored.number);
  }
}

}  // namespace
