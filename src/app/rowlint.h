// The program's only window: the file picker, the two choices, the custom delimiter and "Go".
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

// ID_ROWLINT is the dialog's own id, passed in by the application; the event table binds the
// file-type choice, the delimiter choice and Go by theirs.
enum {
  ID_ROWLINT = 10000,
  ID_FILEPICKER = 10001,
  ID_FILETYPECHOICE = 10002,
  ID_DELIMITERCHOICE = 10003,
  ID_CUSTOMDELIMITER = 10004,
  ID_GOBUTTON = 10005,
  ID_HYPERLINK = 10006,
};

class Rowlint : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(Rowlint);
  wxDECLARE_EVENT_TABLE();

 public:
  Rowlint();
  Rowlint(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos, const wxSize& size,
          long style);
  ~Rowlint() override;

  bool Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // Nulls the control pointers; both constructors run it before Create, so the pointers are null
  // until CreateControls makes the controls.
  void Init();
  void CreateControls();

  void OnFiletypechoiceSelected(wxCommandEvent& event);
  void OnDelimiterchoiceSelected(wxCommandEvent& event);
  void OnGobuttonClick(wxCommandEvent& event);

  wxBitmap GetBitmapResource(const wxString& name);
  wxIcon GetIconResource(const wxString& name);
  static bool ShowToolTips();

  // Public so the application can put a path in the picker before the dialog is shown.
  wxFilePickerCtrl* m_FilePicker;
  wxChoice* m_FileTypeChoice;
  wxChoice* m_DelimiterChoice;
  wxTextCtrl* m_CustomDelimiter;
};
