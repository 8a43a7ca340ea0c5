// The application object: its whole life is one modal run of the dialog.
#pragma once

#include <wx/wx.h>

class RowlintApp : public wxApp {
  wxDECLARE_CLASS(RowlintApp);
  wxDECLARE_EVENT_TABLE();

 public:
  RowlintApp();
  ~RowlintApp() override;

  void Init();

  bool OnInit() override;
  int OnExit() override;
};

wxDECLARE_APP(RowlintApp);
