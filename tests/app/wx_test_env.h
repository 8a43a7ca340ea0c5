// What the dialog tests share: the toolkit started once per process, the real dialog shown as
// the program shows it, and a record of the message boxes it really opens.
#pragma once

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "rowlint.h"

namespace testing_wx {

// Lets pending events (simulated input arrives asynchronously) run until done() or the time
// is up; returns done().
bool YieldUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
void YieldFor(std::chrono::milliseconds time);

// The dialog as the program creates it, shown without its modal loop so a test can drive it.
std::unique_ptr<Rowlint, void (*)(Rowlint*)> ShowDialog();

struct Box {
  wxString message;
  wxString caption;
  bool operator==(const Box&) const = default;
};

// Sees every modal dialog through the same hook that wx/testing.h uses, records the message
// boxes and answers each with OK.
class MessageBoxRecorder : public wxModalDialogHook {
 public:
  MessageBoxRecorder() { Register(); }
  ~MessageBoxRecorder() override { Unregister(); }
  std::vector<Box> boxes;
  std::function<void()> while_shown;  // runs while each box is up

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}
};

// A press of "Go" as a person does it: the pointer moves onto the button and clicks.
void ClickGo(Rowlint& dialog);

// Selects an item of a choice the way the control reports a user's pick: the selection
// changes, then the control sends its selection event.
void Pick(wxChoice* choice, int item);

std::ostream& operator<<(std::ostream& out, const Box& box);

}  // namespace testing_wx

// GoogleTest prints sizes as their bytes otherwise; found by lookup in wxSize's namespace.
inline void PrintTo(const wxSize& size, std::ostream* out) {
  *out << size.GetWidth() << " x " << size.GetHeight();
}
