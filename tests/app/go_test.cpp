// Pressing "Go" on the real dialog: each case writes a small file, sets the controls as a user
// would, clicks "Go" and compares the message boxes that really appeared.
#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ordano_build.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"
#include "wx_test_env.h"

using namespace testing_wx;
namespace fs = std::filesystem;

namespace {

// The exact texts of the program's message boxes, compared character for character.
const char* const kNotFound = "File not found!";
const char* const kFixedOk = "File seems OK, all lines are same length.";
const char* const kColumnsOk = "File seems OK, all lines have same number of columns.";
const char* const kNoDelimiter = "You need to specify delimiter!";
const char* const kFirstLine = "First line does not contain any delimiters?";
// The credit line is joined from the build macros by literal concatenation and decoded as UTF-8.
const wxString kCredit = wxString::FromUTF8("Author: " ORDANO_AUTHOR " (" ORDANO_LINK_LABEL ")");

// Builds the line-numbered messages; n is the line number the check reports.
wxString FixedAt(int n) { return wxString::Format("Found line of different length, line: %d", n); }
wxString ColumnsAt(int n) {
  return wxString::Format("Found line with different number of columns, line: %d", n);
}

// Counts this process's descriptors whose /proc/self/fd link resolves to the file. The error_code
// overload returns an empty path on failure instead of throwing, and an empty path never matches.
int OpenDescriptorsOn(const fs::path& file) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == file) ++n;
  }
  return n;
}

// File is a freshly written file, NoPath an empty field, Directory the temp folder itself, and
// Missing a name never created.
enum Path { File, NoPath, Directory, Missing };
// Item indices in the order dialog_test checks: Delimited 0 and Fixed Width 1; Comma through
// Custom 0 to 4.
constexpr int kFixed = 1, kDelimited = 0;
constexpr int kComma = 0, kTab = 1, kColon = 2, kSemicolon = 3, kCustom = 4;

// One scenario: where the path comes from, the file's bytes, the control settings, and the message
// boxes expected, in order.
struct Case {
  const char* name;
  Path path;
  std::string content;
  int file_type;
  int delimiter;
  const char* custom;
  std::vector<wxString> expected;
};

// Sets the controls the way a person does: delimiter item first (the file-type pick would
// reset it), then the custom character, then the file type.
void Arrange(Rowlint& dialog, const Case& c, const wxString& path) {
  // Comma is already selected, so the delimiter is only picked when it differs. ChangeValue sets
  // the custom text without sending a text event. The file type is picked last, and only for
  // Fixed.
  dialog.m_FilePicker->SetPath(path);
  if (c.delimiter != kComma) Pick(dialog.m_DelimiterChoice, c.delimiter);
  dialog.m_CustomDelimiter->ChangeValue(wxString::FromUTF8(c.custom));
  if (c.file_type != kDelimited) Pick(dialog.m_FileTypeChoice, c.file_type);
}

// The recorder exists before the click, so every box is captured. After the expected count
// arrives, 100 ms more lets an extra box show up and fail the comparison.
std::vector<Box> PressGo(Rowlint& dialog, size_t expected) {
  MessageBoxRecorder recorder;
  ClickGo(dialog);
  YieldUntil([&] { return recorder.boxes.size() >= expected; });
  YieldFor(std::chrono::milliseconds(100));  // room for a box that should not come
  return recorder.boxes;
}

// Every expected message appears under the caption "Message".
std::vector<Box> Boxes(const std::vector<wxString>& messages) {
  std::vector<Box> boxes;
  for (const wxString& m : messages) boxes.push_back({m, "Message"});
  return boxes;
}

}  // namespace

TEST(GoButton, ShowsTheBoxesOfEachCase) {
  // clang-format off
  const Case cases[] = {
      {"empty path", NoPath, "", kDelimited, kComma, "", {kNotFound}},
      {"empty path, custom box empty", NoPath, "", kDelimited, kCustom, "", {kNotFound}},
      {"directory", Directory, "", kDelimited, kComma, "", {kNotFound}},
      {"missing file, custom F", Missing, "", kDelimited, kCustom, "F", {kNotFound}},
      {"empty file, fixed width", File, "", kFixed, kComma, "", {kFixedOk}},
      {"empty file, delimited", File, "", kDelimited, kSemicolon, "", {kColumnsOk}},
      {"empty lines only, fixed width", File, "\n\r\n\r", kFixed, kComma, "", {kFixedOk}},
      {"empty lines only, delimited", File, "\n\n\n", kDelimited, kComma, "", {kColumnsOk}},
      {"fixed 3, 3, 3", File, "abc\nd f\n\tgh\n", kFixed, kComma, "", {kFixedOk}},
      {"fixed 3, 0, 4 counts non-empty lines", File, "abc\n\nabcd\n", kFixed, kComma, "",
       {FixedAt(2)}},
      {"fixed 3, 3, 2 unterminated", File, "abc\r\nabc\r\nab", kFixed, kComma, "", {FixedAt(3)}},
      {"delimited 3, empty, 4 counts every line", File, "a,b,c\n\na,b,c,d\n", kDelimited, kComma,
       "", {ColumnsAt(3)}},
      {"delimited 1, 3, 3: first line", File, "abc\na,b,c\na,b,c\n", kDelimited, kComma, "",
       {kFirstLine}},
      {"delimited empty, 1, 3: first line", File, "\nab\na:b:c\n", kDelimited, kColon, "",
       {kFirstLine}},
      {"delimited 3, 1: mismatch", File, "a;b;c\nabc\n", kDelimited, kSemicolon, "",
       {ColumnsAt(2)}},
      {"delimited 3, 3, 2 with break", File, "a,b,c\na,,c\n,\n", kDelimited, kComma, "",
       {ColumnsAt(3)}},
      {"tab delimiter, spaces only", File, "one two three\nfour five six\n", kDelimited, kTab, "",
       {kFirstLine}},
      {"tab delimiter", File, "a\tb\t\tc\n\t\t\t\n", kDelimited, kTab, "", {kColumnsOk}},
      {"custom F: credit line, then F delimits", File, "aFbFc\nFFx\n", kDelimited, kCustom, "F",
       {kCredit, kColumnsOk}},
      {"custom F, then a mismatch", File, "aFb\nab\n", kDelimited, kCustom, "F",
       {kCredit, ColumnsAt(2)}},
      {"custom f: no credit line", File, "afb\ncfd\n", kDelimited, kCustom, "f", {kColumnsOk}},
      {"custom empty", File, "a,b\n", kDelimited, kCustom, "", {kNoDelimiter}},
      {"custom non-ASCII character", File, "a\xC2\xA7" "b\nc\xC2\xA7" "d\n", kDelimited, kCustom,
       "\xC2\xA7", {kColumnsOk}},
      {"UTF-16 file, custom non-ASCII", File,
       std::string("\xFF\xFE" "a\0\xA7\0b\0\n\0a\0b\0", 14), kDelimited, kCustom, "\xC2\xA7",
       {ColumnsAt(2)}},
  };
  // clang-format on
  test_support::TempDir dir{"ordano-go"};
  // Each case gets a fresh dialog, so no earlier pick carries over. Every File case rewrites the
  // same data.txt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = ShowDialog();
    wxString path;
    switch (c.path) {
      case File:
        path = wxString::FromUTF8(dir.write("data.txt", c.content).string());
        break;
      case NoPath:
        path = "";
        break;
      case Directory:
        path = wxString::FromUTF8(dir.path().string());
        break;
      case Missing:
        path = wxString::FromUTF8((dir.path() / "missing.csv").string());
        break;
    }
    // Controls are set in the order Arrange follows, then the boxes are compared with the case's
    // list.
    Arrange(*fresh, c, path);
    EXPECT_EQ(PressGo(*fresh, c.expected.size()), Boxes(c.expected));
  }
}

// SetSelection sends no selection event, so the delimiter stays Custom with an empty box while the
// file type is Fixed; the run must still report the file as OK.
TEST(GoButton, FixedWidthIgnoresAnEmptyCustomDelimiter) {
  test_support::TempDir dir{"ordano-go"};
  auto dialog = ShowDialog();
  dialog->m_FilePicker->SetPath(wxString::FromUTF8(dir.write("f.txt", "ab\nab").string()));
  Pick(dialog->m_DelimiterChoice, kCustom);
  // A user cannot reach this state (the file-type pick resets the delimiter), but a run must
  // not look at the delimiter controls in fixed-width mode whatever they hold.
  dialog->m_FileTypeChoice->SetSelection(kFixed);
  EXPECT_EQ(PressGo(*dialog, 1), Boxes({kFixedOk}));
}

TEST(GoButton, EnterInThePathFieldPressesGo) {
  test_support::TempDir dir{"ordano-go"};
  auto dialog = ShowDialog();
  wxTextCtrl* field = dialog->m_FilePicker->GetTextCtrl();
  field->SetFocus();
  ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == field; }));
  wxUIActionSimulator sim;
  sim.Text(dir.write("typed.csv", "a,b\nc,d,e\n").string().c_str());
  ASSERT_TRUE(YieldUntil([&] { return dialog->m_FilePicker->GetPath().EndsWith("typed.csv"); }));
  MessageBoxRecorder recorder;
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(YieldUntil([&] { return !recorder.boxes.empty(); }));
  EXPECT_EQ(recorder.boxes, Boxes({ColumnsAt(2)}));
}

// Custom "F" makes two boxes, credit then result. while_shown runs while each box is up, and sees
// one descriptor both times; once both boxes close, none remain.
TEST(GoButton, FileStaysOpenUntilTheLastBoxIsClosedAndNothingChanges) {
  test_support::TempDir dir{"ordano-go"};
  const fs::path file = dir.write("open.csv", "aFb\naFb\n");
  auto dialog = ShowDialog();
  dialog->m_FilePicker->SetPath(wxString::FromUTF8(file.string()));
  Pick(dialog->m_DelimiterChoice, kCustom);
  dialog->m_CustomDelimiter->ChangeValue("F");

  std::vector<int> openWhileShown;
  MessageBoxRecorder recorder;
  recorder.while_shown = [&] { openWhileShown.push_back(OpenDescriptorsOn(file)); };
  ClickGo(*dialog);
  ASSERT_TRUE(YieldUntil([&] { return recorder.boxes.size() == 2; }));
  YieldFor(std::chrono::milliseconds(50));
  EXPECT_EQ(openWhileShown, (std::vector<int>{1, 1}));
  EXPECT_EQ(OpenDescriptorsOn(file), 0);

  // After the run, every control still shows what was set before it.
  EXPECT_EQ(dialog->m_FilePicker->GetPath(), wxString::FromUTF8(file.string()));
  EXPECT_EQ(dialog->m_FileTypeChoice->GetSelection(), 0);
  EXPECT_EQ(dialog->m_DelimiterChoice->GetSelection(), kCustom);
  EXPECT_TRUE(dialog->m_CustomDelimiter->IsEnabled());
  EXPECT_EQ(dialog->m_CustomDelimiter->GetValue(), "F");
}

TEST(GoButton, FileThatCannotBeOpenedIsReportedNotPassedAsOk) {
  test_support::TempDir dir{"ordano-go"};
  const fs::path file = dir.write("locked.csv", "a,b\n");
  // The file is restored even when the skip is taken, so it is left as it was found.
  if (!test_support::make_unopenable(file)) {
    test_support::restore_openable(file);
    GTEST_SKIP() << "cannot make a file unopenable here";
  }
  auto dialog = ShowDialog();
  dialog->m_FilePicker->SetPath(wxString::FromUTF8(file.string()));
  Pick(dialog->m_FileTypeChoice, kFixed);
  const std::vector<Box> boxes = PressGo(*dialog, 1);
  // Permissions are restored before the comparison, so a failing EXPECT does not leave a locked
  // file behind.
  test_support::restore_openable(file);
  EXPECT_EQ(boxes, Boxes({"Could not open file: Permission denied"}));
}

// The path is set while the folder is still open. Closing it afterwards makes the file exist but
// unreachable, so the box must give the system's reason rather than "File not found!".
TEST(GoButton, AFileInAFolderThatMayNotBeEnteredGetsTheReasonNotFileNotFound) {
  test_support::TempDir dir{"ordano-go"};
  const fs::path folder = dir.path() / "private";
  fs::create_directory(folder);
  const fs::path file = dir.write("private/data.csv", "a,b\n");
  auto dialog = ShowDialog();
  dialog->m_FilePicker->SetPath(wxString::FromUTF8(file.string()));
  if (!test_support::make_unopenable(folder)) {
    test_support::restore_openable(folder);
    // Full owner permissions let the folder be entered again, so its contents can be removed.
    fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "cannot close a folder to this user here";
  }
  const std::vector<Box> boxes = PressGo(*dialog, 1);
  test_support::restore_openable(folder);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(boxes, Boxes({"Could not open file: Permission denied"}));
}

TEST(GoButton, ACompressedFileIsCheckedAsTheTextItHolds) {
  test_support::TempDir dir{"ordano-go"};
  const fs::path plain = dir.write("data.csv", "a;b\nc;d\n\ne;f;g\n");
  auto dialog = ShowDialog();
  Pick(dialog->m_DelimiterChoice, kSemicolon);
  for (const std::string tool : {"gzip", "zstd -q", "xz", "bzip2"}) {
    SCOPED_TRACE(tool);
    const fs::path packed = dir.path() / "data.csv.packed";
    // Each tool writes to the same output name, replacing the previous archive.
    const std::string command = tool + " -c '" + plain.string() + "' > '" + packed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    dialog->m_FilePicker->SetPath(wxString::FromUTF8(packed.string()));
    EXPECT_EQ(PressGo(*dialog, 1), Boxes({ColumnsAt(4)}));
  }
  // Damaged: a read error that says so, not an answer about half a file.
  const fs::path cut = dir.write("cut.csv.gz", "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03");
  dialog->m_FilePicker->SetPath(wxString::FromUTF8(cut.string()));
  // A damaged archive must name the line reached and the decompressor's reason, rather than
  // judging the part that was read.
  EXPECT_EQ(PressGo(*dialog, 1), Boxes({"Could not read file after line 0: truncated gzip data"}));
}

// A catalogue for language "xx" is compiled with msgfmt into locale/xx/LC_MESSAGES. It translates
// the caption too, yet the expected caption stays "Message".
TEST(GoButton, TranslatedTextsUnderAnUntranslatedCaption) {
  test_support::TempDir dir{"ordano-go"};
  const fs::path catalogues = dir.path() / "locale";
  fs::create_directories(catalogues / "xx" / "LC_MESSAGES");
  std::ofstream(dir.path() / "ordano.po")
      << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
         "msgid \"File not found!\"\nmsgstr \"Datei nicht gefunden!\"\n\n"
         "msgid \"Message\"\nmsgstr \"Nachricht\"\n\n"
         "msgid \"Found line with different number of columns, line: %u\"\n"
         "msgstr \"Zeile %u hat andere Spaltenzahl\"\n";
  const std::string compile = "msgfmt -o '" +
                              (catalogues / "xx" / "LC_MESSAGES" / "ordano.mo").string() + "' '" +
                              (dir.path() / "ordano.po").string() + "'";
  ASSERT_EQ(std::system(compile.c_str()), 0);

  {
    // wxLogNull silences the locale's log messages. The block ends the locale before the temp
    // folder goes away.
    wxLogNull quiet;
    wxLocale locale;
    // "C" is the system locale name, and false asks for no default catalogue to be loaded.
    ASSERT_TRUE(locale.Init("Test", "xx", "C", false));
    // The C locale leaves the catalogue language at English; ask for the test's own.
    wxTranslations::Get()->SetLanguage("xx");
    wxLocale::AddCatalogLookupPathPrefix(wxString::FromUTF8(catalogues.string()));
    ASSERT_TRUE(locale.AddCatalog("ordano"));
    // Confirms the catalogue is active before any dialog is built.
    ASSERT_EQ(wxGetTranslation("File not found!"), "Datei nicht gefunden!");

    auto dialog = ShowDialog();
    EXPECT_EQ(PressGo(*dialog, 1), (std::vector<Box>{{"Datei nicht gefunden!", "Message"}}));
    dialog->m_FilePicker->SetPath(wxString::FromUTF8(dir.write("x.csv", "a,b\na\n").string()));
    EXPECT_EQ(PressGo(*dialog, 1),
              (std::vector<Box>{{"Zeile 2 hat andere Spaltenzahl", "Message"}}));
  }
}
