// The dialog as built, its control rules, its layout and its icon, on a real window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Ordano.xpm"
#include "ordano_build.h"
#include "wx_test_env.h"

using namespace testing_wx;

namespace {

// Copies a choice's items in their stored order, so one EXPECT_EQ can compare the whole list,
// including order and count.
std::vector<wxString> Items(wxChoice* choice) {
  std::vector<wxString> items;
  for (unsigned i = 0; i < choice->GetCount(); ++i) items.push_back(choice->GetString(i));
  return items;
}

// Only the dialog's direct children are visited, in creation order. Each static text found must
// carry wxID_STATIC, so a label accidentally given a control id fails here as well as in the
// returned list.
std::vector<wxString> StaticTexts(wxWindow& dialog) {
  std::vector<wxString> texts;
  for (wxWindow* child : dialog.GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      EXPECT_EQ(text->GetId(), wxID_STATIC);
      texts.push_back(text->GetLabel());
    }
  return texts;
}

// The hyperlink and the version label share one footer font: 7 points, normal style and weight,
// not underlined, with the Tahoma face.
void ExpectFooterFont(wxWindow* window) {
  const wxFont font = window->GetFont();
  EXPECT_EQ(font.GetPointSize(), 7);
#ifndef __WXGTK__
  // GTK describes a font by its face alone and reports the family it guesses from the face.
  EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
#endif
  EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
  EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_FALSE(font.GetUnderlined());
  EXPECT_EQ(font.GetFaceName(), "Tahoma");
}

}  // namespace

// Without ShowDialog no child windows are built, so every control member must start as null rather
// than as an unset pointer.
TEST(DialogBuilt, DefaultConstructedHasNoControls) {
  Rowlint dialog;
  EXPECT_EQ(dialog.m_FilePicker, nullptr);
  EXPECT_EQ(dialog.m_FileTypeChoice, nullptr);
  EXPECT_EQ(dialog.m_DelimiterChoice, nullptr);
  EXPECT_EQ(dialog.m_CustomDelimiter, nullptr);
}

TEST(DialogBuilt, ControlsTextsAndInitialState) {
  auto dialog = ShowDialog();
  EXPECT_EQ(dialog->GetTitle(), "Ordano");
  EXPECT_EQ(dialog->GetId(), ID_ROWLINT);
  EXPECT_TRUE(dialog->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));

  // Each member must point at the very window that carries its id, so handlers using members and
  // code using FindWindow see the same control.
  EXPECT_EQ(dialog->m_FilePicker, dialog->FindWindow(ID_FILEPICKER));
  EXPECT_EQ(dialog->m_FileTypeChoice, dialog->FindWindow(ID_FILETYPECHOICE));
  EXPECT_EQ(dialog->m_DelimiterChoice, dialog->FindWindow(ID_DELIMITERCHOICE));
  EXPECT_EQ(dialog->m_CustomDelimiter, dialog->FindWindow(ID_CUSTOMDELIMITER));
  // The lines below dereference the picker, so the test stops here if it is missing.
  ASSERT_NE(dialog->m_FilePicker, nullptr);

  // Expected in creation order: heading, the three row labels, then the version label.
  EXPECT_EQ(
      StaticTexts(*dialog),
      (std::vector<wxString>{"Simple format validator for fixed-width or delimited text files",
                             "Select File:", "File Type:", "Delimiter:", "1.0.080722"}));
  EXPECT_EQ(Items(dialog->m_FileTypeChoice), (std::vector<wxString>{"Delimited", "Fixed Width"}));
  EXPECT_EQ(Items(dialog->m_DelimiterChoice),
            (std::vector<wxString>{"Comma", "TAB", "Colon", "Semicolon", "Custom (enter right)"}));

  // Initial state: an empty path with a typing field, open and must-exist flags, both choices on
  // their first items, and the custom box empty and disabled at its 40-pixel minimum width.
  EXPECT_EQ(dialog->m_FilePicker->GetPath(), "");
  EXPECT_TRUE(dialog->m_FilePicker->HasTextCtrl());
  EXPECT_TRUE(dialog->m_FilePicker->HasFlag(wxFLP_OPEN | wxFLP_FILE_MUST_EXIST));
  EXPECT_EQ(dialog->m_FileTypeChoice->GetSelection(), 0);
  EXPECT_EQ(dialog->m_DelimiterChoice->GetSelection(), 0);
  EXPECT_TRUE(dialog->m_FileTypeChoice->IsEnabled());
  EXPECT_TRUE(dialog->m_DelimiterChoice->IsEnabled());
  EXPECT_EQ(dialog->m_CustomDelimiter->GetValue(), "");
  EXPECT_FALSE(dialog->m_CustomDelimiter->IsEnabled());
  EXPECT_EQ(dialog->m_CustomDelimiter->GetMinSize().GetWidth(), 40);

  // dynamic_cast gives null if the id belongs to some other kind of window, and the ASSERT then
  // stops before the label is read.
  auto* go = dynamic_cast<wxButton*>(dialog->FindWindow(ID_GOBUTTON));
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetLabel(), "Go");
  // As the default item, "Go" is what Enter in the dialog activates; go_test relies on this from
  // the path field.
  EXPECT_EQ(dialog->GetDefaultItem(), go);

  auto* link = dynamic_cast<wxHyperlinkCtrl*>(dialog->FindWindow(ID_HYPERLINK));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetLabel(), ORDANO_LINK_LABEL);
  EXPECT_EQ(link->GetURL(), ORDANO_LINK_URL);
  ExpectFooterFont(link);
  // The version label cannot be found by id, because every static text shares wxID_STATIC, so it
  // is found by its label.
  wxWindow* version = nullptr;
  for (wxWindow* child : dialog->GetChildren())
    if (child->GetLabel() == "1.0.080722") version = child;
  ASSERT_NE(version, nullptr);
  ExpectFooterFont(version);
}

TEST(DialogBuilt, CustomBoxTakesOneTypedCharacter) {
  auto dialog = ShowDialog();
  dialog->m_CustomDelimiter->Enable(true);
  dialog->m_CustomDelimiter->SetFocus();
  ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == dialog->m_CustomDelimiter; }));
  wxUIActionSimulator sim;
  sim.Text("ab");
  // The test first waits for any text to arrive, then gives the second keystroke 200 ms to land,
  // so a box that wrongly accepted "b" would show "ab" here.
  YieldUntil([&] { return !dialog->m_CustomDelimiter->GetValue().empty(); });
  YieldFor(std::chrono::milliseconds(200));
  EXPECT_EQ(dialog->m_CustomDelimiter->GetValue(), "a");
}

// One walk through the control rules as a user clicks: each step picks an item or types into
// the custom box, then states what the controls show.
TEST(ControlRules, FollowTheChosenFileTypeAndDelimiter) {
  // Action says which control a step works on. The remaining fields hold the step's input and the
  // state every control must show after it.
  enum Action { FileType, Delimiter, Type };
  struct Step {
    Action action;
    int item;  // for Type: unused
    const char* typed;
    bool delimiter_enabled;
    int delimiter_selection;
    bool custom_enabled;
    const char* custom_value;
  };
  // clang-format off
  const Step steps[] = {
      {Delimiter, 4, nullptr, true, 4, true, ""},       // custom item enables the box
      {Type, 0, ";", true, 4, true, ";"},
      {Delimiter, 1, nullptr, true, 1, false, ";"},     // other item: disabled, not cleared
      {Delimiter, 4, nullptr, true, 4, true, ";"},      // back: enabled with its character
      {FileType, 1, nullptr, false, 0, false, ";"},     // fixed width: back to Comma, disabled
      {FileType, 0, nullptr, true, 0, false, ";"},      // delimited: Comma, box still disabled
      {Delimiter, 3, nullptr, true, 3, false, ";"},
      {FileType, 0, nullptr, true, 0, false, ";"},      // same type again still resets to Comma
      {Delimiter, 4, nullptr, true, 4, true, ";"},
      {FileType, 0, nullptr, true, 0, false, ";"},      // file-type pick disables the box
  };
  // clang-format on
  auto dialog = ShowDialog();
  // Steps are counted from 1 so that a failure's trace names the row of the table.
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    switch (step.action) {
      case FileType:
        Pick(dialog->m_FileTypeChoice, step.item);
        break;
      case Delimiter:
        Pick(dialog->m_DelimiterChoice, step.item);
        break;
      // Typing uses real key events on the focused box and waits until the box holds exactly the
      // typed text. An ASSERT failure here ends the whole test, not just the step.
      case Type: {
        dialog->m_CustomDelimiter->SetFocus();
        ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == dialog->m_CustomDelimiter; }));
        wxUIActionSimulator().Text(step.typed);
        ASSERT_TRUE(
            YieldUntil([&] { return dialog->m_CustomDelimiter->GetValue() == step.typed; }));
        break;
      }
    }
    // No step ever disables the file-type choice.
    EXPECT_TRUE(dialog->m_FileTypeChoice->IsEnabled());
    EXPECT_EQ(dialog->m_DelimiterChoice->IsEnabled(), step.delimiter_enabled);
    EXPECT_EQ(dialog->m_DelimiterChoice->GetSelection(), step.delimiter_selection);
    EXPECT_EQ(dialog->m_CustomDelimiter->IsEnabled(), step.custom_enabled);
    EXPECT_EQ(dialog->m_CustomDelimiter->GetValue(), step.custom_value);
  }
}

// Select acts on the focused choice through the toolkit, so the selection event is a real one.
// Seeing the delimiter choice disabled proves the dialog's handler ran.
TEST(ControlRules, RealPickInTheChoiceReachesTheHandler) {
  auto dialog = ShowDialog();
  dialog->m_FileTypeChoice->SetFocus();
  ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == dialog->m_FileTypeChoice; }));
  wxUIActionSimulator sim;
  ASSERT_TRUE(sim.Select("Fixed Width"));
  ASSERT_TRUE(YieldUntil([&] { return !dialog->m_DelimiterChoice->IsEnabled(); }));
  EXPECT_EQ(dialog->m_FileTypeChoice->GetSelection(), 1);
}

// GTK's controls are larger than the ones 520 x 240 was made for: the dialog opens wider or
// taller where its sizer needs it, every control whole and inside, and cannot be made smaller.
TEST(Layout, OpensAtLeast520By240AndLargeEnoughForEveryControl) {
  // ComputeFittingWindowSize is the window size the sizer needs; the expected opening size takes
  // the larger value on each axis. For example, a need of 560 x 210 gives an opening size of 560 x
  // 240.
  auto dialog = ShowDialog();
  const wxSize needed = dialog->GetSizer()->ComputeFittingWindowSize(dialog.get());
  const wxSize opening(std::max(520, needed.GetWidth()), std::max(240, needed.GetHeight()));
  EXPECT_EQ(dialog->GetSize(), opening);
  // A minimum size equal to the opening size is what stops the window from being made any smaller.
  EXPECT_EQ(dialog->GetMinSize(), opening);

  // For each direct child: it lies inside the client area and is at least its effective minimum
  // size. The custom box keeps exactly 40 pixels, and the delimiter choice keeps its best size
  // instead of stretching.
  auto expectWhole = [&dialog](const char* what) {
    SCOPED_TRACE(what);
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    for (wxWindow* child : dialog->GetChildren()) {
      SCOPED_TRACE(child->GetClassInfo()->GetClassName());
      EXPECT_TRUE(client.Contains(child->GetRect())) << "outside the window";
      EXPECT_GE(child->GetSize().GetWidth(), child->GetEffectiveMinSize().GetWidth());
      EXPECT_GE(child->GetSize().GetHeight(), child->GetEffectiveMinSize().GetHeight());
    }
    EXPECT_EQ(dialog->m_CustomDelimiter->GetSize().GetWidth(), 40);
    EXPECT_EQ(dialog->m_DelimiterChoice->GetSize(), dialog->m_DelimiterChoice->GetBestSize());
  };
  expectWhole("as opened");

  // A user dragging the border inwards stops at the opening size.
  dialog->SetSize(wxSize(300, 120));
  // The pause lets the toolkit process the resize request before Layout and before the size is
  // read back.
  YieldFor(std::chrono::milliseconds(200));
  dialog->Layout();
  EXPECT_EQ(dialog->GetSize(), opening);
  expectWhole("after asking for 300 x 120");
}

// Measured between two sizes that both fit every control at its natural width.
TEST(Layout, ExtraWidthWidensThePickerAndExtraHeightGoesToTheGrid) {
  // Each resize waits until the window really reports the requested size, then lays out, so the
  // rectangles are measured after the sizer has run.
  auto dialog = ShowDialog();
  auto resize = [&](wxSize size) {
    dialog->SetSize(size);
    ASSERT_TRUE(YieldUntil([&] { return dialog->GetSize() == size; }));
    dialog->Layout();
  };
  wxWindow* go = dialog->FindWindow(ID_GOBUTTON);
  wxWindow* link = dialog->FindWindow(ID_HYPERLINK);
  wxWindow* version = nullptr;
  for (wxWindow* child : dialog->GetChildren())
    if (child->GetLabel() == "1.0.080722") version = child;
  ASSERT_NE(version, nullptr);

  // The baseline rectangles are recorded at 720 x 300. The next size is 300 pixels wider and 200
  // taller.
  resize(wxSize(720, 300));
  const wxRect picker = dialog->m_FilePicker->GetRect();
  const wxRect type = dialog->m_FileTypeChoice->GetRect();
  const wxRect delimiter = dialog->m_DelimiterChoice->GetRect();
  const wxRect custom = dialog->m_CustomDelimiter->GetRect();
  const wxRect goRect = go->GetRect();
  const int linkFromBottom = dialog->GetClientSize().GetHeight() - link->GetRect().GetTop();
  EXPECT_EQ(custom.GetWidth(), 40);
  EXPECT_EQ(type.GetSize(), dialog->m_FileTypeChoice->GetBestSize());
  EXPECT_EQ(delimiter.GetSize(), dialog->m_DelimiterChoice->GetBestSize());

  // With 300 extra pixels of width, only the picker widens, by exactly 300; the choices and the
  // custom box keep their rectangles.
  resize(wxSize(1020, 500));
  EXPECT_EQ(dialog->m_FilePicker->GetRect().GetWidth(), picker.GetWidth() + 300);
  EXPECT_EQ(dialog->m_FilePicker->GetRect().GetHeight(), picker.GetHeight());
  EXPECT_EQ(dialog->m_FilePicker->GetRect().GetTop(), picker.GetTop());
  EXPECT_EQ(dialog->m_FileTypeChoice->GetRect(), type);
  EXPECT_EQ(dialog->m_DelimiterChoice->GetRect(), delimiter);
  EXPECT_EQ(dialog->m_CustomDelimiter->GetRect(), custom);
  // The grid's rows do not grow, so the extra 200 pixels lie below them, above "Go".
  EXPECT_EQ(go->GetRect().GetSize(), goRect.GetSize());
  EXPECT_EQ(go->GetRect().GetTop(), goRect.GetTop() + 200);
  // "Go" moves right by half the extra width, 300 / 2 = 150, which is what keeps it centred.
  EXPECT_EQ(go->GetRect().GetLeft(), goRect.GetLeft() + 150);  // still centred
  // The link keeps its distance from the bottom edge and a 10-pixel left margin.
  EXPECT_EQ(dialog->GetClientSize().GetHeight() - link->GetRect().GetTop(), linkFromBottom);
  EXPECT_EQ(link->GetRect().GetLeft(), 10);
  // GetRight is left + width - 1, so the extra -1 turns it into the width of the gap, expected to
  // be 10.
  EXPECT_EQ(dialog->GetClientSize().GetWidth() - version->GetRect().GetRight() - 1, 10);
}

namespace {
// The pixels the XPM marks with its transparent colour, read from the artwork itself.
std::vector<bool> XpmTransparentPixels(int& width, int& height, int& colours) {
  // The header line gives width, height, colour count and characters per pixel. Colour lines
  // follow at indices 1..colours, and pixel rows start at 1 + colours. Each pixel is read as one
  // character; the Icon test pins that count at 1.
  int perPixel = 0;
  std::sscanf(Ordano_xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel);
  // If no colour line ends in "None", this stays 0, which no pixel character equals, so nothing
  // counts as transparent.
  char none = 0;
  for (int c = 1; c <= colours; ++c)
    if (std::string(Ordano_xpm[c]).ends_with("None")) none = Ordano_xpm[c][0];
  // Pixels are stored row by row, so pixel (x, y) sits at index y * width + x.
  std::vector<bool> transparent;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) transparent.push_back(Ordano_xpm[1 + colours + y][x] == none);
  return transparent;
}
}  // namespace

// The header is pinned, there is exactly one transparent colour and its key is a space, and every
// pixel row is 37 characters. 746 of the 37 * 37 = 1369 pixels are transparent.
TEST(Icon, XpmHasTheArtworksShape) {
  int width = 0, height = 0, colours = 0;
  EXPECT_STREQ(Ordano_xpm[0], "37 37 78 1");
  const std::vector<bool> transparent = XpmTransparentPixels(width, height, colours);
  int nones = 0;
  for (int c = 1; c <= colours; ++c)
    if (std::string(Ordano_xpm[c]).ends_with("None")) {
      ++nones;
      EXPECT_EQ(Ordano_xpm[c][0], ' ');
    }
  EXPECT_EQ(nones, 1);
  EXPECT_EQ(std::count(transparent.begin(), transparent.end(), true), 746);
  for (int y = 0; y < height; ++y) EXPECT_EQ(std::strlen(Ordano_xpm[1 + colours + y]), 37u);
}

TEST(Icon, WindowIconIsTheArtworkWithItsTransparency) {
  Rowlint dialog;
  // The icon is looked up by this exact name.
  const wxIcon icon = dialog.GetIconResource("Ordano.xpm");
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetWidth(), 37);
  EXPECT_EQ(icon.GetHeight(), 37);

  int width = 0, height = 0, colours = 0;
  const std::vector<bool> transparent = XpmTransparentPixels(width, height, colours);
  wxBitmap bitmap;
  bitmap.CopyFromIcon(icon);
  const wxImage image = bitmap.ConvertToImage();
  ASSERT_TRUE(image.HasMask() || image.HasAlpha());
  int mismatches = 0;
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 37; ++x) {
      // With alpha, only alpha 0 counts as clear. The index y * 37 + x matches the order
      // XpmTransparentPixels stores.
      const bool clear = image.HasAlpha() ? image.GetAlpha(x, y) == 0 : image.IsTransparent(x, y);
      if (clear != transparent[static_cast<size_t>(y * 37 + x)]) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);

  // Built afresh each time: a second icon is its own object of the same image.
  const wxIcon again = dialog.GetIconResource("Ordano.xpm");
  // A second lookup by the same name must also succeed at full size.
  EXPECT_TRUE(again.IsOk());
  EXPECT_EQ(again.GetWidth(), 37);
}

// Lookup matches the exact name only: other capitalisation, a folder prefix, the empty name and a
// trailing space all give an invalid icon. The bitmap lookup gives nothing, even for the icon's
// own name.
TEST(Icon, OtherNamesGiveNothing) {
  Rowlint dialog;
  for (const char* name : {"ordano.xpm", "ORDANO.XPM", "resources/Ordano.xpm", "", "Ordano.xpm "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dialog.GetIconResource(name).IsOk());
  }
  EXPECT_FALSE(dialog.GetBitmapResource("Ordano.xpm").IsOk());
  EXPECT_FALSE(dialog.GetBitmapResource("").IsOk());
  EXPECT_TRUE(Rowlint::ShowToolTips());
}
