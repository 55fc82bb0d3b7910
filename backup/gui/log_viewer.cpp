/*
 * Joins the folder callback, the log listing and the grid in one dialog. The rows are read while
 * the dialog initialises, and the Open button then acts on the grid's current row.
 */
#include "backup/gui/log_viewer.h"

#include "backup/gui/log_listing.h"
#include "backup/gui/resource_ids.h"

namespace res = vlbackupgui::res;

namespace {
constexpr const char* kLogStem = "swevent";
}  // namespace

BEGIN_MESSAGE_MAP(CLogViewer, CDialog)
  ON_COMMAND(vlbackupgui::res::kOpenButton, &CLogViewer::OnOpen)
END_MESSAGE_MAP()

CLogViewer::CLogViewer(const char* (*logDirectory)()) : CDialog(res::kLogViewerDialog), m_logDirectory(logDirectory) {}

BOOL CLogViewer::Create(CWnd* owner) { return CDialog::Create(res::kLogViewerDialog, owner); }

void CLogViewer::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, res::kOpenButton, m_open);
}

BOOL CLogViewer::OnInitDialog() {
  m_grid.AttachGrid(this, res::kGridPlace);
  CDialog::OnInitDialog();
  const char* directory = m_logDirectory ? m_logDirectory() : nullptr;
  if (!directory) {
    // Reached when the callback is null or answers null. The button can be disabled here because
    // CDialog::OnInitDialog has already run the data exchange that binds m_open.
    m_open.EnableWindow(FALSE);
    return TRUE;
  }
  CString type;
  type.LoadString(res::kLogFileType);
  m_grid.Fill(vlbackupgui::list_log_files(directory, kLogStem), directory, type);
  UpdateData(FALSE);
  return TRUE;
}

void CLogViewer::OnOpen() { m_grid.OpenRow(m_grid.GetCurrentRow()); }

void CLogViewer::PostNcDestroy() { delete this; }
