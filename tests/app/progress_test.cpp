// Long runs on the real dialog: a byte source slowed through the run's seam stands in for a
// huge file or a slow share.
#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/progdlg.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "run_seam.h"
#include "support/temp_dir.h"
#include "wx_test_env.h"

using namespace testing_wx;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

wxGenericProgressDialog* ProgressWindow() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* progress = dynamic_cast<wxGenericProgressDialog*>(window))
      if (progress->IsShown()) return progress;
  return nullptr;
}

int GaugeValue(wxWindow* window) {
  for (wxWindow* child : window->GetChildren())
    if (auto* gauge = dynamic_cast<wxGauge*>(child)) return gauge->GetValue();
  return -1;
}

// What the slowed source saw of the window while the run read through it.
struct Observed {
  bool progress_shown = false;
  wxString title, message;
  int gauge_at_cancel = -1;
  bool cancel_clicked = false;
  bool source_closed = false;
};

// Hands out the file a few bytes at a time with a pause after each read. With cancel set it
// acts as the user: once the progress window is up and has moved, it clicks Cancel.
class SlowSource : public check::ByteSource {
 public:
  SlowSource(std::unique_ptr<check::ByteSource> inner, std::chrono::milliseconds pause, bool cancel,
             Observed& seen)
      : inner_(std::move(inner)), pause_(pause), cancel_(cancel), seen_(seen) {}
  ~SlowSource() override { seen_.source_closed = true; }

  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    std::this_thread::sleep_for(pause_);
    if (wxGenericProgressDialog* progress = ProgressWindow()) {
      if (!seen_.progress_shown) {
        seen_.progress_shown = true;
        seen_.title = progress->GetTitle();
        seen_.message = progress->GetMessage();
      }
      if (cancel_ && !seen_.cancel_clicked && GaugeValue(progress) > 0) {
        seen_.gauge_at_cancel = GaugeValue(progress);
        wxWindow* button = progress->FindWindow(wxID_CANCEL);
        wxUIActionSimulator sim;
        sim.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
        sim.MouseClick();
        seen_.cancel_clicked = true;
      }
    }
    return inner_->read(buffer, std::min<std::size_t>(capacity, 256));
  }
  std::uint64_t size() const override { return inner_->size(); }

 private:
  std::unique_ptr<check::ByteSource> inner_;
  std::chrono::milliseconds pause_;
  bool cancel_;
  Observed& seen_;
};

fs::path WriteLines(const fs::path& file, int lines) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < lines; ++i) out << "alpha,beta,gamma\n";
  return file;
}

void SlowOpener(std::chrono::milliseconds pause, bool cancel, Observed& seen) {
  ordano::SetFileOpener([pause, cancel, &seen](const fs::path& path) {
    check::Opened opened = check::open_file(path);
    if (opened.source)
      opened.source = std::make_unique<SlowSource>(std::move(opened.source), pause, cancel, seen);
    return opened;
  });
}

// A dialog whose next "Go" reads a file of the given lines through a slowed source. The file
// is in a folder of its own, so that another checkout running these tests at once cannot
// remove it mid-run.
struct SlowRun {
  SlowRun(const char* name, int lines, std::chrono::milliseconds pause, bool cancel)
      : folder("ordano-progress"),
        file(WriteLines(folder.path() / name, lines)),
        dialog(ShowDialog()) {
    SlowOpener(pause, cancel, seen);
    dialog->m_FilePicker->SetPath(wxString::FromUTF8(file.string()));
  }
  ~SlowRun() { ordano::SetFileOpener({}); }
  test_support::TempDir folder;
  fs::path file;
  Observed seen;
  decltype(ShowDialog()) dialog;
  MessageBoxRecorder recorder;
};

const std::vector<Box> kColumnsOk{
    {"File seems OK, all lines have same number of columns.", "Message"}};

}  // namespace

TEST(Progress, LongRunShowsProgressAndCancelEndsItWithoutAResult) {
  SlowRun run("ordano-progress.csv", 2000, 10ms, true);
  ClickGo(*run.dialog);
  ASSERT_TRUE(YieldUntil([&] { return run.seen.source_closed; }, 60s)) << "the run did not end";
  YieldFor(200ms);

  EXPECT_TRUE(run.seen.progress_shown);
  EXPECT_EQ(run.seen.title, "Checking file...");
  EXPECT_EQ(run.seen.message, "ordano-progress.csv");
  EXPECT_GT(run.seen.gauge_at_cancel, 0);
  EXPECT_LT(run.seen.gauge_at_cancel, 1000);
  EXPECT_TRUE(run.seen.cancel_clicked);
  EXPECT_EQ(run.recorder.boxes, std::vector<Box>{});
  EXPECT_EQ(ProgressWindow(), nullptr);
  EXPECT_TRUE(run.dialog->IsEnabled());

  // The dialog is usable again: a new press of "Go" runs and answers as usual.
  ordano::SetFileOpener({});
  ClickGo(*run.dialog);
  ASSERT_TRUE(YieldUntil([&] { return !run.recorder.boxes.empty(); }));
  EXPECT_EQ(run.recorder.boxes, kColumnsOk);
}

TEST(Progress, ShortRunShowsNoProgressWindow) {
  SlowRun run("ordano-quick.csv", 40, 2ms, false);
  ClickGo(*run.dialog);
  ASSERT_TRUE(YieldUntil([&] { return !run.recorder.boxes.empty(); }));
  EXPECT_FALSE(run.seen.progress_shown);
  EXPECT_EQ(run.recorder.boxes, kColumnsOk);
}
