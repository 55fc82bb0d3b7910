/*
 * The main dialog: its handlers run on the window's thread, while turning on, turning off and
 * polling run on worker threads. A button or the end of OnInitDialog posts a message, whose
 * handler starts a thread; the thread calls the API and sends WM_BACKUP_RESULT back.
 * OnBackupResult then chooses the text, the layout and the next lastStatus, so the threads touch
 * neither the controls nor that state.
 */
#include "backup/gui/vlbackupgui_dlg.h"

#include <memory>

#include "backup/gui/about_dlg.h"
#include "backup/gui/log_viewer.h"
#include "backup/gui/resource_ids.h"
#include "backup/gui/started_programs.h"
#include "backup/gui/text_wrap.h"
#include "platform/mfc/app_state.h"
#include "platform/mfc/picture.h"
#include "platform/mfc/window_table.h"
#include "platform/mfc/worker_thread.h"

namespace res = vlbackupgui::res;
using vlbackupgui::Layout;

namespace {

// Windows uses the low four bits of a system command itself, so an added id is a multiple of 16,
// and it stays below the system's own commands, which start at 0xF000.
constexpr UINT kAboutCommand = 16;

// What a worker thread is given: the dialog by its handle only, so that a result sent
// after the window is gone goes nowhere.
struct ThreadTask {
  HWND dialog;
  // Neither pointer is owned: the table and the flag must outlive the thread, which is why the
  // program waits for its threads after the dialog.
  const vlbackupgui::BackupApi* api;
  const vlbackupgui::StopFlag* stop;
  int request;
  int poll_interval;
};

UINT RequestThread(LPVOID parameter) {
  // The thread owns the task from here and frees it on return; the handler that made it deletes it
  // only when no thread started.
  std::unique_ptr<ThreadTask> task(static_cast<ThreadTask*>(parameter));
  VlBackupStatus status = BACKUP_ERROR;
  switch (task->request) {
    case vlbackupgui::kRequestTurnOn:
      status = task->api->set_on();
      break;
    case vlbackupgui::kRequestTurnOff:
      status = task->api->set_off();
      break;
    default:
      status = task->api->get_status();
      break;
  }
  vqmfc::send_message(task->dialog, WM_BACKUP_RESULT, static_cast<WPARAM>(task->request), status);
  return 0;
}

UINT PollThread(LPVOID parameter) {
  std::unique_ptr<ThreadTask> task(static_cast<ThreadTask*>(parameter));
  while (!task->stop->is_set()) {
    const VlBackupStatus status = task->api->get_status();
    vqmfc::send_message(task->dialog, WM_BACKUP_RESULT, vlbackupgui::kRequestStatus, status);
    // The interval runs from the end of a round, so a slow call delays the next round instead of
    // overlapping it: a 3 second call with a 10 second interval gives rounds about 13 seconds
    // apart.
    if (task->stop->wait_for(std::chrono::milliseconds(task->poll_interval))) break;
  }
  return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CVlbackupguiDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_COMMAND(vlbackupgui::res::kTurnOnButton, &CVlbackupguiDlg::OnTurnOn)
  ON_COMMAND(vlbackupgui::res::kTurnOffButton, &CVlbackupguiDlg::OnTurnOff)
  ON_COMMAND(vlbackupgui::res::kViewLogsButton, &CVlbackupguiDlg::OnViewLogs)
  ON_COMMAND(vlbackupgui::res::kHelpButton, &CVlbackupguiDlg::OnHelp)
  ON_COMMAND(ID_HELP, &CVlbackupguiDlg::OnHelp)
  ON_MESSAGE(WM_BACKUP_REQUEST, &CVlbackupguiDlg::OnBackupRequest)
  ON_MESSAGE(WM_BACKUP_RESULT, &CVlbackupguiDlg::OnBackupResult)
  ON_MESSAGE(WM_BACKUP_POLL, &CVlbackupguiDlg::OnBackupPoll)
END_MESSAGE_MAP()

CVlbackupguiDlg::CVlbackupguiDlg(const vlbackupgui::BackupApi& api, const vlbackupgui::StopFlag& stop, CWnd* parent)
    : CDialog(res::kMainDialog, parent), m_api(api), m_stop(stop) {
  // Comes from the framework's current resource handle, so the resource module must be set before
  // the dialog is constructed.
  m_hIcon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(res::kIcon));
}

CButtonStyle& CVlbackupguiDlg::Button(int id) {
  switch (id) {
    case res::kTurnOnButton:
      return m_turnOn;
    case res::kTurnOffButton:
      return m_turnOff;
    case res::kViewLogsButton:
      return m_viewLogs;
    default:
      return m_help;
  }
}

void CVlbackupguiDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, res::kHelpButton, m_help);
  DDX_Control(dx, res::kTurnOnButton, m_turnOn);
  DDX_Control(dx, res::kTurnOffButton, m_turnOff);
  DDX_Control(dx, res::kViewLogsButton, m_viewLogs);
  DDX_Control(dx, res::kStaticLabel, m_label);
  DDX_Control(dx, res::kAnimationControl, m_animate);
  // UpdateData(FALSE) copies m_statusText to the control through this line, so a change of the
  // member shows only after that call.
  DDX_Text(dx, res::kStatusText, m_statusText);
}

BOOL CVlbackupguiDlg::OnInitDialog() {
  // The base call runs the data exchange that binds the button, label and animation members to
  // their controls, so it comes before their first use.
  CDialog::OnInitDialog();
  CString about;
  about.LoadString(res::kAboutMenuItem);
  // A resource module with an empty item text gets no About item and no separator.
  if (!about.IsEmpty()) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, kAboutCommand, about);
    }
  }

  CString title;
  title.LoadString(res::kTitle);
  // This one status call runs on the window's thread, before the poll exists. An install error
  // ends the dialog here, so no poll is started for it.
  if (m_api.get_status() == BACKUP_INSTALL_ERROR) {
    CString text;
    text.LoadString(res::kLaunchFailed);
    MessageBox(text, title, MB_OK | MB_ICONERROR);
    EndDialog(IDCANCEL);
    return TRUE;
  }

  SetWindowText(title);
  SetIcon(m_hIcon, ICON_BIG);
  SetIcon(m_hIcon, ICON_SMALL);
  for (int id : {res::kHelpButton, res::kTurnOnButton, res::kTurnOffButton, res::kViewLogsButton}) {
    Button(id).useBackground(1);
  }
  SetCaptions();
  lastStatus = vlbackupgui::kInitialLastStatus;
  ShowLayout(Layout::kUndetermined);
  // Posted, so the poll starts from the message loop and not inside this handler. Its first round
  // asks for the status without waiting an interval first.
  PostMessage(WM_BACKUP_POLL);
  UpdateData(FALSE);
  return TRUE;
}

void CVlbackupguiDlg::SetCaptions() {
  CString caption;
  caption.LoadString(res::kTurnOnCaption);
  m_turnOn.SetWindowText(caption);
  caption.LoadString(res::kTurnOffCaption);
  m_turnOff.SetWindowText(caption);
  caption.LoadString(res::kViewLogsCaption);
  m_viewLogs.SetWindowText(caption);
  UpdateData(FALSE);
}

void CVlbackupguiDlg::ShowLayout(Layout layout) {
  const vlbackupgui::LayoutPlan plan = vlbackupgui::layout_plan(layout);
  for (int id : {res::kHelpButton, res::kTurnOnButton, res::kTurnOffButton, res::kViewLogsButton}) {
    // Backgrounds are numbered from 1 in the order of the bitmap ids: kBitmapUndetermined gives 1,
    // the id after it 2.
    Button(id).useBackground(plan.bitmap - res::kBitmapUndetermined + 1);
  }
  // Read before the buttons change, since hiding or disabling the focused button can take the
  // focus away from it.
  CWnd* focus = CWnd::GetFocus();
  m_turnOn.ShowWindow(plan.turn_on_shown ? SW_SHOW : SW_HIDE);
  m_turnOn.EnableWindow(plan.turn_on_shown);
  m_turnOff.ShowWindow(plan.turn_off_shown ? SW_SHOW : SW_HIDE);
  m_turnOff.EnableWindow(plan.turn_off_shown);
  // The keys go to the focused control: when the layout hid it, the focus moves to the
  // button shown in its place (or the next control that shows), so Escape still works.
  if ((focus == &m_turnOn && !plan.turn_on_shown) || (focus == &m_turnOff && !plan.turn_off_shown)) {
    CWnd* instead = plan.turn_on_shown ? &m_turnOn : plan.turn_off_shown ? &m_turnOff : GetNextDlgTabItem(focus);
    if (instead) instead->SetFocus();
  }
  if (plan.captions_again) SetCaptions();
}

void CVlbackupguiDlg::ShowStatus(const CString& text, bool animate) {
  // The text in lines that its control holds, measured in the control's font: the
  // toolkit would only break it at spaces, and a longer line would run off its edge.
  m_statusText = text;
  if (CWnd* status = GetDlgItem(res::kStatusText)) {
    CRect room;
    status->GetClientRect(&room);
    m_statusText = CString(vlbackupgui::wrap_to_width(
        text.str(), room.Width(), [status](const std::string& line) { return int(status->GetTextExtent(CString(line)).cx); }));
  }
  if (animate) {
    m_animate.ShowWindow(SW_SHOW);
    m_animate.Open(res::kAnimation);
  } else {
    m_animate.ShowWindow(SW_HIDE);
    m_animate.Stop();
    m_animate.Close();
  }
  UpdateData(FALSE);
}

void CVlbackupguiDlg::ShowStatus(int textId, bool animate) {
  CString text;
  text.LoadString(static_cast<UINT>(textId));
  ShowStatus(text, animate);
}

void CVlbackupguiDlg::OnTurnOn() {
  ShowStatus(res::kTurningOn, true);
  // The progress text is already set when the request is posted; the API call itself happens later
  // on a thread, so the window keeps responding.
  PostMessage(WM_BACKUP_REQUEST, vlbackupgui::kRequestTurnOn);
}

void CVlbackupguiDlg::OnTurnOff() {
  ShowStatus(res::kTurningOff, true);
  PostMessage(WM_BACKUP_REQUEST, vlbackupgui::kRequestTurnOff);
}

LRESULT CVlbackupguiDlg::OnBackupRequest(WPARAM request, LPARAM) {
  // WPARAM is unsigned, so this one comparison also turns away a negative number passed as a
  // request.
  if (request > vlbackupgui::kRequestStatus) return 0;
  auto* task = new ThreadTask{m_hWnd, &m_api, &m_stop, static_cast<int>(request), pollInterval};
  if (!AfxBeginThread(RequestThread, task)) delete task;
  return 0;
}

// Each of these messages starts another thread that polls until the stop flag is set, so one is
// posted per dialog.
LRESULT CVlbackupguiDlg::OnBackupPoll(WPARAM, LPARAM) {
  auto* task = new ThreadTask{m_hWnd, &m_api, &m_stop, vlbackupgui::kRequestStatus, pollInterval};
  if (!AfxBeginThread(PollThread, task)) delete task;
  return 0;
}

LRESULT CVlbackupguiDlg::OnBackupResult(WPARAM request, LPARAM status) {
  if (request > vlbackupgui::kRequestStatus) return 0;
  // Worked out from the lastStatus before this result, which is why the new value is stored only
  // after the effect has been shown. A layout of kNone leaves the buttons as they are.
  const vlbackupgui::ResultEffect effect =
      vlbackupgui::result_effect(static_cast<int>(request), static_cast<int>(status), lastStatus);
  ShowStatus(effect.text_id, effect.animate);
  if (effect.layout != Layout::kNone) ShowLayout(effect.layout);
  lastStatus = effect.last_status;
  return 0;
}

void CVlbackupguiDlg::OnCancel() {
  const int question = vlbackupgui::close_question_id(lastStatus);
  // Zero means that the dialog may close without asking; otherwise any answer but Yes keeps it
  // open.
  if (question != 0) {
    CString text;
    CString title;
    text.LoadString(static_cast<UINT>(question));
    title.LoadString(res::kTitle);
    if (MessageBox(text, title, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  CDialog::OnCancel();
}

void CVlbackupguiDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if (vlbackupgui::opens_about(id)) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

void CVlbackupguiDlg::OnViewLogs() {
  if (!logViewer) {
    // Created on the first use and then shown again. The member is set only after Create succeeds,
    // so after a failure the next click tries afresh.
    auto* viewer = new CLogViewer(m_api.get_log_dir);
    if (!viewer->Create(this)) {
      delete viewer;
      CString text;
      CString title;
      text.LoadString(res::kViewerFailed);
      title.LoadString(res::kViewerFailedTitle);
      MessageBox(text, title, MB_OK | MB_ICONERROR);
      return;
    }
    logViewer = viewer;
  }
  logViewer->ShowWindow(SW_SHOW);
  logViewer->SetForegroundWindow();
}

void CVlbackupguiDlg::OnHelp() { vlbackupgui::start_program(vlbackupgui::help_command()); }

// Only the minimized window is drawn here: its icon, centred over an erased background.
void CVlbackupguiDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  CRect rect;
  GetClientRect(&rect);
  // The added 1 rounds an odd remainder up: a width of 37 and an icon of 32 give 6 / 2 = 3.
  const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CVlbackupguiDlg::OnQueryDragIcon() { return m_hIcon; }
