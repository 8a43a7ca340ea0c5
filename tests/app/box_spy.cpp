// Preloaded into the real program by process_test.sh: reports on standard error what the path
// field holds when the dialog goes modal, and the text and caption of every message box, which
// it answers with OK. The program itself is unchanged; only the toolkit's modal hook is used.
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cstdio>

namespace {

class BoxSpy : public wxModalDialogHook {
 public:
  BoxSpy() { Register(); }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      Report("box", box->GetTitle() + " | " + box->GetMessage());
      return wxID_OK;
    }
    if (auto* picker = dynamic_cast<wxFilePickerCtrl*>(dialog->FindWindow("filepicker")))
      Report("field", picker->GetPath());
    return wxID_NONE;  // the dialog itself runs as usual
  }
  void Exit(wxDialog*) override {}

 private:
  static void Report(const char* what, const wxString& text) {
    std::fprintf(stderr, "spy %s: %s\n", what, static_cast<const char*>(text.utf8_str()));
    std::fflush(stderr);
  }
};

// Registered when the library is loaded, before the program's own start-up runs.
BoxSpy spy;

}  // namespace
