/*
 * Builds the program's single dialog and runs a check from it. CreateControls lays out the file
 * picker, a file-type choice, a delimiter choice with a one-character custom box, Go, and a footer
 * with a link and the version. The two choice handlers keep the delimiter controls enabled only
 * where they apply. OnGobuttonClick opens the path through the run seam, maps the choices to a
 * mode and a UTF-16 delimiter, runs the engine with a progress callback and shows the outcome's
 * translated message. Init runs before Create, so the control pointers stay null until the
 * controls exist.
 */
#include "rowlint.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "check.h"
#include "file_path.h"
#include "ordano_build.h"
#include "run_progress.h"
#include "run_seam.h"
#include "unicode.h"

#include "Ordano.xpm"

wxIMPLEMENT_DYNAMIC_CLASS(Rowlint, wxDialog);

// Only the two choices and Go have handlers; the picker and the custom box are read when Go is
// pressed.
wxBEGIN_EVENT_TABLE(Rowlint, wxDialog)
  EVT_CHOICE(ID_FILETYPECHOICE, Rowlint::OnFiletypechoiceSelected)
  EVT_CHOICE(ID_DELIMITERCHOICE, Rowlint::OnDelimiterchoiceSelected)
  EVT_BUTTON(ID_GOBUTTON, Rowlint::OnGobuttonClick)
wxEND_EVENT_TABLE()

namespace {
// Point size 7, Swiss, normal, not underlined, "Tahoma": a machine without Tahoma substitutes
// another face but keeps the requested name.
wxFont FooterFont() {
  return wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Tahoma",
                wxFONTENCODING_DEFAULT);
}

// The engine compares delimiters by UTF-16 unit; wxString holds 32-bit units on Linux.
std::u16string ToUtf16(const wxString& text) {
  return check::unicode::wide_to_utf16(text.ToStdWstring());
}

void ShowMessage(const wxString& text) {
  wxMessageBox(text, wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr, -1, -1);
}

// The pattern is looked up before it is filled in, so a catalogue can carry "%u" and "%s".
void ShowOutcome(const check::Outcome& outcome) {
  const wxString pattern = wxGetTranslation(wxString::FromUTF8(check::pattern(outcome.kind)));
  ShowMessage(wxString::FromUTF8(check::format(std::string(pattern.utf8_str()), outcome)));
}

wxString CreditLine() {
  // Adjacent literals join at compile time, so each macro has to expand to a string literal; the
  // joined text is read as UTF-8.
  return wxString::FromUTF8("Author: " ORDANO_AUTHOR " (" ORDANO_LINK_LABEL ")");
}

}  // namespace

Rowlint::Rowlint() { Init(); }

Rowlint::Rowlint(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
                 const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

Rowlint::~Rowlint() = default;

bool Rowlint::Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style) {
  // Command events from the controls stop at this dialog instead of travelling on to a parent
  // window.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, wxDialogNameStr);
  CreateControls();
#ifdef __WXGTK__
  // GTK's themes draw larger controls than the Windows ones this size was made for: grow to
  // what the sizer needs where that is more, so no control is squeezed, and stay at least that.
  const wxSize needed = GetSizer()->ComputeFittingWindowSize(this);
  // The app asks for 520 by 240; if the sizer needs 560 by 230, the dialog opens at 560 by 240,
  // the larger of each.
  const wxSize opening(std::max(GetSize().GetWidth(), needed.GetWidth()),
                       std::max(GetSize().GetHeight(), needed.GetHeight()));
  SetMinSize(opening);
  SetSize(opening);
#endif
  // The name has to match GetIconResource's one entry, or the dialog gets the null icon.
  SetIcon(GetIconResource("Ordano.xpm"));
  Centre(wxBOTH);
  return true;
}

void Rowlint::Init() {
  m_FilePicker = nullptr;
  m_FileTypeChoice = nullptr;
  m_DelimiterChoice = nullptr;
  m_CustomDelimiter = nullptr;
}

void Rowlint::CreateControls() {
  Rowlint* itemDialog1 = this;

  wxBoxSizer* itemBoxSizer2 = new wxBoxSizer(wxVERTICAL);
  itemDialog1->SetSizer(itemBoxSizer2);

  wxStaticText* itemStaticText3 = new wxStaticText(
      itemDialog1, wxID_STATIC,
      wxGetTranslation("Simple format validator for fixed-width or delimited text files"),
      wxDefaultPosition, wxDefaultSize, 0);
  itemBoxSizer2->Add(itemStaticText3, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Two rows of label and control, 12 pixels apart; column 1 grows, so the picker and the type row
  // widen with the dialog, and proportion 1 gives the grid the spare height.
  wxFlexGridSizer* itemFlexGridSizer4 = new wxFlexGridSizer(2, 2, 12, 0);
  itemFlexGridSizer4->AddGrowableCol(1, 0);
  itemBoxSizer2->Add(itemFlexGridSizer4, 1, wxEXPAND | wxALL, 10);

  wxStaticText* itemStaticText5 =
      new wxStaticText(itemDialog1, wxID_STATIC, wxGetTranslation("Select File:"),
                       wxDefaultPosition, wxDefaultSize, 0);
  itemFlexGridSizer4->Add(itemStaticText5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  m_FilePicker = new wxFilePickerCtrl(itemDialog1, ID_FILEPICKER, wxEmptyString, wxEmptyString,
                                      wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL);
  itemFlexGridSizer4->Add(m_FilePicker, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxStaticText* itemStaticText7 =
      new wxStaticText(itemDialog1, wxID_STATIC, wxGetTranslation("File Type:"), wxDefaultPosition,
                       wxDefaultSize, 0);
  itemFlexGridSizer4->Add(itemStaticText7, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxBoxSizer* itemBoxSizer8 = new wxBoxSizer(wxHORIZONTAL);
  itemFlexGridSizer4->Add(itemBoxSizer8, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL, 0);

  wxArrayString fileTypeStrings;
  // Index 0 is Delimited and 1 Fixed Width; the handlers read these positions, so the order has to
  // stay.
  fileTypeStrings.Add(wxGetTranslation("Delimited"));
  fileTypeStrings.Add(wxGetTranslation("Fixed Width"));
  m_FileTypeChoice = new wxChoice(itemDialog1, ID_FILETYPECHOICE, wxDefaultPosition, wxDefaultSize,
                                  fileTypeStrings, 0);
  m_FileTypeChoice->SetStringSelection(wxGetTranslation("Delimited"));
  itemBoxSizer8->Add(m_FileTypeChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  itemBoxSizer8->Add(10, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

  wxStaticText* itemStaticText11 =
      new wxStaticText(itemDialog1, wxID_STATIC, wxGetTranslation("Delimiter:"), wxDefaultPosition,
                       wxDefaultSize, 0);
  itemBoxSizer8->Add(itemStaticText11, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxArrayString delimiterStrings;
  // Indices 0 to 3 are the delimiters the Go handler maps; the custom item has to stay last, since
  // its handler finds it by position and Go's default branch reads the text box.
  delimiterStrings.Add(wxGetTranslation("Comma"));
  delimiterStrings.Add(wxGetTranslation("TAB"));
  delimiterStrings.Add(wxGetTranslation("Colon"));
  delimiterStrings.Add(wxGetTranslation("Semicolon"));
  delimiterStrings.Add(wxGetTranslation("Custom (enter right)"));
  m_DelimiterChoice = new wxChoice(itemDialog1, ID_DELIMITERCHOICE, wxDefaultPosition,
                                   wxDefaultSize, delimiterStrings, 0);
  m_DelimiterChoice->SetStringSelection(wxGetTranslation("Comma"));
  itemBoxSizer8->Add(m_DelimiterChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  m_CustomDelimiter = new wxTextCtrl(itemDialog1, ID_CUSTOMDELIMITER, wxEmptyString,
                                     wxDefaultPosition, wxSize(40, -1), 0);
  // At most one character can be typed, but the box can be left empty, and an empty delimiter
  // comes back from the engine as NoDelimiter.
  m_CustomDelimiter->SetMaxLength(1);
  m_CustomDelimiter->Enable(false);
  itemBoxSizer8->Add(m_CustomDelimiter, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);

  wxButton* itemButton14 = new wxButton(itemDialog1, ID_GOBUTTON, wxGetTranslation("Go"),
                                        wxDefaultPosition, wxDefaultSize, 0);
  itemButton14->SetDefault();
  itemBoxSizer2->Add(itemButton14, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);

  wxBoxSizer* itemBoxSizer15 = new wxBoxSizer(wxHORIZONTAL);
  itemBoxSizer2->Add(itemBoxSizer15, 0, wxEXPAND | wxALL, 5);

  wxHyperlinkCtrl* itemHyperlinkCtrl16 = new wxHyperlinkCtrl(
      itemDialog1, ID_HYPERLINK, wxGetTranslation(wxString::FromUTF8(ORDANO_LINK_LABEL)),
      wxString::FromUTF8(ORDANO_LINK_URL), wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
  itemHyperlinkCtrl16->SetFont(FooterFont());
  itemBoxSizer15->Add(itemHyperlinkCtrl16, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // The stretching spacer keeps the link at the left edge and the version text at the right.
  itemBoxSizer15->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxStaticText* itemStaticText18 =
      new wxStaticText(itemDialog1, wxID_STATIC, wxGetTranslation(ORDANO_VERSION_TEXT),
                       wxDefaultPosition, wxDefaultSize, 0);
  itemStaticText18->SetFont(FooterFont());
  itemBoxSizer15->Add(itemStaticText18, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void Rowlint::OnFiletypechoiceSelected(wxCommandEvent& /*event*/) {
  // Only Delimited (index 0) keeps the delimiter choice usable; switching type either way also
  // resets it to Comma.
  m_DelimiterChoice->Enable(m_FileTypeChoice->GetSelection() == 0);
  // Setting the selection from code sends no event, so the box is disabled here directly.
  m_DelimiterChoice->SetSelection(0);
  // With Comma now selected, the custom box is disabled to match.
  m_CustomDelimiter->Enable(false);
}

void Rowlint::OnDelimiterchoiceSelected(wxCommandEvent& /*event*/) {
  // The custom item is known by being last, not by its text.
  const int last = static_cast<int>(m_DelimiterChoice->GetCount()) - 1;
  m_CustomDelimiter->Enable(m_DelimiterChoice->GetSelection() == last);
}

void Rowlint::OnGobuttonClick(wxCommandEvent& /*event*/) {
  const wxString path = m_FilePicker->GetPath();
  // Lives to the end of the handler: the file stays open until the last box has been closed.
  check::Opened opened = ordano::OpenForRun(ordano::ToPath(path));
  // A missing or unopenable file shows the engine's failure message, and no check starts.
  if (!opened.source) {
    ShowOutcome(opened.failure);
    return;
  }

  // Only index 1 means fixed width; Delimited, and a choice with no selection, run the delimited
  // check.
  const bool fixedWidth = m_FileTypeChoice->GetSelection() == 1;
  wxString delimiter;
  if (!fixedWidth) {
    switch (m_DelimiterChoice->GetSelection()) {
      case 0:
        // The delimiters go through the catalogue, so a translation of ',' changes the character
        // the check splits on.
        delimiter = wxGetTranslation(",");
        break;
      case 1:
        delimiter = wxGetTranslation("\t");
        break;
      case 2:
        delimiter = wxGetTranslation(":");
        break;
      case 3:
        delimiter = wxGetTranslation(";");
        break;
      default:
        delimiter = m_CustomDelimiter->GetValue();
        // A custom delimiter matching the translated 'F' first shows the credit line in its own
        // box; the check still runs afterwards with that delimiter.
        if (delimiter.StartsWith(wxGetTranslation("F")))
          ShowMessage(wxGetTranslation(CreditLine()));
        break;
    }
  }

  // The clock starts after the credit line, so time spent reading it does not count.
  RunProgress progress(this, path, opened.source->size());
  check::Options options;
  // The lambda holds the progress object by reference, and that object lives until the handler
  // returns; Update's false after a cancel reaches the engine through this callback.
  options.progress = [&progress](std::uint64_t consumed) { return progress.Update(consumed); };
  // An empty delimiter comes back as its own outcome without a byte being read.
  const check::Outcome outcome =
      check::check(*opened.source, fixedWidth ? check::Mode::FixedWidth : check::Mode::Delimited,
                   ToUtf16(delimiter), options);
  // Closed before the result box so that box comes up alone; the destructor would also close it,
  // but only after ShowOutcome had returned.
  progress.Close();
  // A cancelled run shows no result: the user asked for none.
  if (outcome.kind != check::Kind::Cancelled) ShowOutcome(outcome);
}

wxBitmap Rowlint::GetBitmapResource(const wxString& /*name*/) { return wxNullBitmap; }

wxIcon Rowlint::GetIconResource(const wxString& name) {
  // Only this name resolves; any other gives the null icon.
  if (name.Cmp("Ordano.xpm") == 0) return wxIcon(Ordano_xpm);
  return wxNullIcon;
}

bool Rowlint::ShowToolTips() { return true; }
