#include "run_progress.h"

#include <wx/filename.h>
#include <wx/intl.h>

namespace {
constexpr int kRange = 1000;
// Often enough for a smooth bar and a window that answers, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kUpdateEvery{50};
}  // namespace

RunProgress::RunProgress(wxWindow* parent, const wxString& path, std::uint64_t total)
    : m_parent(parent),
      m_name(wxFileName(path).GetFullName()),
      m_total(total),
      m_start(Clock::now()),
      m_lastUpdate(m_start) {}

RunProgress::~RunProgress() { Close(); }

bool RunProgress::Update(std::uint64_t consumed) {
  const Clock::time_point now = Clock::now();
  if (!m_dialog) {
    if (now - m_start < kDelay) return true;
    m_dialog = std::make_unique<wxProgressDialog>(
        wxGetTranslation("Checking file..."), m_name, kRange, m_parent,
        wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME | wxPD_SMOOTH);
  } else if (now - m_lastUpdate < kUpdateEvery) {
    return true;
  }
  m_lastUpdate = now;
  int value = 0;
  if (m_total > 0) {
    const std::uint64_t scaled = consumed >= m_total ? kRange : consumed * kRange / m_total;
    value = static_cast<int>(scaled);
  }
  // The bar's end closes the window by itself; hold it just short until the run ends.
  if (value >= kRange) value = kRange - 1;
  return m_dialog->Update(value);
}

void RunProgress::Close() {
  if (!m_dialog) return;
  m_dialog->Hide();
  m_dialog.reset();
  if (m_parent) m_parent->Raise();
}
