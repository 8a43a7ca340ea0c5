// The engine on the Windows file system: UTF-16 paths, existence by the attribute query,
// devices, read-only opening that lets others in, binary reading and the system's reasons.
#include <gtest/gtest.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "check/support.h"

namespace fs = std::filesystem;
using check::Kind;

namespace {

// A handle of our own, closed on every path out of a test.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (ok()) CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class WinFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / (L"ordano-win-" + std::to_wstring(GetCurrentProcessId()) +
                                        L"-" + std::wstring(test.begin(), test.end()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir_, ignored))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir_, ignored);
  }

  fs::path write(const fs::path& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static Handle open_other(const fs::path& path, DWORD access, DWORD share) {
    return Handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  fs::path dir_;
};

TEST_F(WinFiles, ExistenceIsTheAttributeQueryWithTheDirectoryBitClear) {
  const fs::path plain = write(L"plain.csv", "a\n");
  const fs::path hidden = write(L"hidden.csv", "a\n");
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  const struct {
    fs::path path;
    bool exists;
  } cases[] = {
      {plain, true},
      {hidden, true},
      {dir_, false},
      {dir_ / L"missing.csv", false},
      {dir_ / L"missing" / L"x.csv", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check::file_exists(c.path), c.exists) << c.path;
    if (!c.exists) {
      EXPECT_EQ(check::run(c.path, check::Mode::FixedWidth, u"").kind, Kind::NotFound) << c.path;
    }
  }
  // Read-only and hidden attributes do not stop a read-only open.
  EXPECT_EQ(check::run(hidden, check::Mode::FixedWidth, u"").kind, Kind::FixedOk);
}

TEST_F(WinFiles, ADeviceIsNoFile) {
  EXPECT_EQ(check::run(L"NUL", check::Mode::Delimited, u",").kind, Kind::NotFound);
  EXPECT_EQ(check::open_file(L"NUL").source, nullptr);
}

TEST_F(WinFiles, PathsAreUtf16BeyondTheCodePage) {
  // Letters of three scripts and a character outside the 16-bit range (a surrogate pair).
  const fs::path name = L"donn\u00e9es \u540d\u524d \U0001F600.csv";
  const fs::path file = write(name, "a,b\na,b,c\n");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(check::file_exists(file));
  const check::Outcome outcome = check::run(file, check::Mode::Delimited, u",");
  EXPECT_EQ(outcome.kind, Kind::DelimitedMismatch);
  EXPECT_EQ(outcome.number, 2u);
}

TEST_F(WinFiles, BytesArriveUntranslated) {
  // In text mode CR LF would shrink to LF and 0x1A would end the file after "cd".
  const std::string bytes = "ab\r\ncd\x1a\r\nef\r\n";
  const fs::path file = write(L"binary.txt", bytes);
  check::Opened opened = check::open_file(file);
  ASSERT_NE(opened.source, nullptr);
  EXPECT_EQ(opened.source->size(), bytes.size());
  std::string read;
  std::vector<std::byte> buffer(4);
  for (;;) {
    const check::ReadResult got = opened.source->read(buffer.data(), buffer.size());
    ASSERT_EQ(got.error, 0);
    if (got.bytes == 0) break;
    read.append(reinterpret_cast<const char*>(buffer.data()), got.bytes);
  }
  EXPECT_EQ(read, bytes);
  const check::Outcome outcome = check::run(file, check::Mode::FixedWidth, u"");
  EXPECT_EQ(outcome.kind, Kind::FixedMismatch);
  EXPECT_EQ(outcome.number, 2u);
}

TEST_F(WinFiles, APartFurtherOnIsReadByOffsetBesideTheFirstReader) {
  const std::string bytes = "0123456789abcdefghij";
  const fs::path file = write(L"parts.txt", bytes);
  check::Opened opened = check::open_file(file);
  ASSERT_NE(opened.source, nullptr);
  const std::unique_ptr<check::ByteSource> part = opened.source->reader_at(10);
  ASSERT_NE(part, nullptr);
  // Turn about: neither reader moves the other.
  std::vector<std::byte> buffer(4);
  const auto take = [&buffer](check::ByteSource& source) {
    const check::ReadResult got = source.read(buffer.data(), buffer.size());
    return std::string(reinterpret_cast<const char*>(buffer.data()), got.bytes);
  };
  EXPECT_EQ(take(*opened.source), "0123");
  EXPECT_EQ(take(*part), "abcd");
  EXPECT_EQ(take(*opened.source), "4567");
  EXPECT_EQ(take(*part), "efgh");

  // A check in parts answers as one in order.
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += "alpha,beta,gamma\r\n";
  const fs::path big = write(L"big.csv", text + "a,b\r\n" + text);
  const check::Outcome parted =
      check::run(big, check::Mode::Delimited, u",", test::in_parts({}, 3, 1 << 16));
  const check::Outcome in_order =
      check::run(big, check::Mode::Delimited, u",", test::in_parts({}, 1, 1 << 16));
  EXPECT_EQ(parted.kind, Kind::DelimitedMismatch);
  EXPECT_EQ(parted.number, in_order.number);
}

TEST_F(WinFiles, OthersMayReadAndWriteWhileAFileIsChecked) {
  const fs::path file = write(L"shared.csv", "a,b\nc,d\n");
  const Handle writer = open_other(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.ok());
  check::Opened opened = check::open_file(file);
  ASSERT_NE(opened.source, nullptr);
  const Handle second =
      open_other(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(second.ok()) << "the check's handle shuts others out";
  EXPECT_EQ(check::check_delimited(*opened.source, u",").kind, Kind::DelimitedOk);
}

TEST_F(WinFiles, AFileKeptOpenExclusivelyCannotBeOpened) {
  const fs::path file = write(L"exclusive.csv", "a,b\n");
  const Handle exclusive = open_other(file, GENERIC_READ, 0);
  ASSERT_TRUE(exclusive.ok());
  EXPECT_TRUE(check::file_exists(file));
  const check::Outcome outcome = check::run(file, check::Mode::Delimited, u",");
  EXPECT_EQ(outcome.kind, Kind::CannotOpen);
  // The system's own words, on one line.
  EXPECT_FALSE(outcome.reason.empty());
  EXPECT_EQ(outcome.reason.find_first_of("\r\n"), std::string::npos) << outcome.reason;
  EXPECT_EQ(check::message(outcome).rfind("Could not open file: ", 0), 0u);
}

}  // namespace
