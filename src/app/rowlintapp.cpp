#include "rowlintapp.h"

#include <wx/image.h>

#include "file_path.h"
#include "rowlint.h"

wxIMPLEMENT_APP(RowlintApp);

wxIMPLEMENT_CLASS(RowlintApp, wxApp);

wxBEGIN_EVENT_TABLE(RowlintApp, wxApp)
wxEND_EVENT_TABLE()

RowlintApp::RowlintApp() { Init(); }

RowlintApp::~RowlintApp() = default;

void RowlintApp::Init() {}

// Returns false on purpose: the toolkit then never runs a main loop of its own, cleans up the
// dialog handed to Destroy(), and the process ends with status -1 once the dialog is closed.
// The base OnInit is not called, so the toolkit's own command-line options stay unprocessed;
// the only argument looked at is a file to put in the path field.
bool RowlintApp::OnInit() {
  wxImage::AddHandler(new wxXPMHandler);
  wxImage::AddHandler(new wxPNGHandler);
  wxImage::AddHandler(new wxJPEGHandler);
  wxImage::AddHandler(new wxGIFHandler);

  const wxString caption = wxGetTranslation("Ordano");
  Rowlint* mainWindow =
      new Rowlint(nullptr, ID_ROWLINT, caption, wxDefaultPosition, wxSize(520, 240),
                  wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  // "Open with" from a file manager: the file is in the path field, ready for "Go".
  const wxString file = ordano::FirstFileArgument(argv.GetArguments());
  if (!file.empty()) mainWindow->m_FilePicker->SetPath(file);
  mainWindow->ShowModal();
  mainWindow->Destroy();
  return false;
}

int RowlintApp::OnExit() { return wxAppBase::OnExit(); }
