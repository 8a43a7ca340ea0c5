#include "wx_test_env.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace testing_wx {

bool YieldUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void YieldFor(std::chrono::milliseconds time) {
  YieldUntil([] { return false; }, time);
}

std::unique_ptr<Rowlint, void (*)(Rowlint*)> ShowDialog() {
  auto* dialog = new Rowlint(
      nullptr, ID_ROWLINT, wxGetTranslation("Ordano"), wxDefaultPosition, wxSize(520, 240),
      wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  dialog->Show();
  dialog->Raise();
  YieldUntil([dialog] { return dialog->IsShownOnScreen(); });
  // The sizers lay the controls out on the first size event, which comes after mapping.
  wxWindow* go = dialog->FindWindow(ID_GOBUTTON);
  YieldUntil([go] { return go->GetSize().GetWidth() > 1; });
  YieldFor(std::chrono::milliseconds(100));
  return {dialog, [](Rowlint* d) {
            d->Destroy();
            wxYield();
          }};
}

int MessageBoxRecorder::Enter(wxDialog* dialog) {
  const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
  boxes.push_back(
      {box ? box->GetMessage() : "(not a message box) " + dialog->GetTitle(), dialog->GetTitle()});
  if (while_shown) while_shown();
  return wxID_OK;
}

void ClickGo(Rowlint& dialog) {
  wxWindow* go = dialog.FindWindow(ID_GOBUTTON);
  wxUIActionSimulator sim;
  sim.MouseMove(go->GetScreenRect().GetPosition() + go->GetSize() / 2);
  YieldFor(std::chrono::milliseconds(30));
  sim.MouseClick();
}

void Pick(wxChoice* choice, int item) {
  choice->SetSelection(item);
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(item);
  event.SetString(choice->GetString(static_cast<unsigned>(item)));
  choice->HandleWindowEvent(event);
}

namespace {
// Starts the toolkit when the tests run, not when they are only listed (no display then).
class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "dialog_tests";
    static char* argv[] = {name, nullptr};
    // A toolkit assertion would otherwise open a dialog of its own and stall the run.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
      ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func.utf8_str() << ": "
                                            << cond.utf8_str() << " " << msg.utf8_str();
    });
    wxApp::SetInstance(new wxApp);
    // Without a display GTK cannot start, and the toolkit's clean-up would then die inside
    // GTK: say what is missing and stop before any test runs.
    if (!wxEntryStart(argc, argv)) {
      const char* display = std::getenv("DISPLAY");
      std::fprintf(stderr,
                   "dialog_tests: cannot open an X display (DISPLAY is %s); run the tests in an X "
                   "server, e.g. under xvfb-run as scripts/test.sh does\n",
                   display && *display ? display : "not set");
      std::exit(1);
    }
    wxTheApp->CallOnInit();
  }
  void TearDown() override { wxEntryCleanup(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
}  // namespace

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << '"' << box.message.utf8_str() << "\" [" << box.caption.utf8_str() << ']';
}

}  // namespace testing_wx
