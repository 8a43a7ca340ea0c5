// A long check shows its progress and can be cancelled; a short one shows nothing at all.
#pragma once

#include <wx/progdlg.h>
#include <wx/string.h>
#include <wx/window.h>

#include <chrono>
#include <cstdint>
#include <memory>

class RunProgress {
 public:
  // total: the file's size in bytes, 0 when unknown.
  RunProgress(wxWindow* parent, const wxString& path, std::uint64_t total);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // Called between blocks with the bytes read so far; false once the user has cancelled.
  bool Update(std::uint64_t consumed);
  // Closes the progress window, so that the result box comes up alone.
  void Close();

  // How long a run goes on before the progress window appears.
  static constexpr std::chrono::milliseconds kDelay{1000};

 private:
  using Clock = std::chrono::steady_clock;
  wxWindow* m_parent;
  wxString m_name;
  std::uint64_t m_total;
  Clock::time_point m_start;
  Clock::time_point m_lastUpdate;
  std::unique_ptr<wxProgressDialog> m_dialog;
};
