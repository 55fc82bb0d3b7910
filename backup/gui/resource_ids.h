// Identifiers of the dialog program's resource module (dialogs, strings, pictures) and
// of its dialogs' controls, shared by the program and its modules.
#pragma once

namespace vlbackupgui::res {

// Dialogs.
constexpr int kAboutDialog = 100;
constexpr int kMainDialog = 102;
constexpr int kLogViewerDialog = 154;

// Strings of the main dialog.
constexpr int kAboutMenuItem = 101;
constexpr int kTurningOn = 102;
constexpr int kStatusOn = 103;
constexpr int kTurningOff = 104;
constexpr int kStatusOff = 105;
constexpr int kStatusBusy = 106;
constexpr int kStatusError = 107;
constexpr int kViewerFailed = 108;
constexpr int kViewerFailedTitle = 118;
constexpr int kTurnOnCaption = 120;
constexpr int kTurnOffCaption = 121;
constexpr int kViewLogsCaption = 122;
constexpr int kTitle = 123;
constexpr int kCloseWhileOn = 124;
constexpr int kCloseWhileBusy = 125;
constexpr int kLaunchFailed = 126;
constexpr int kStatusInstallError = 127;
constexpr int kStatusNoStatus = 1046;

// Strings of the log viewer.
constexpr int kHeadingName = 109;
constexpr int kHeadingModified = 110;
constexpr int kHeadingType = 111;
constexpr int kLogFileType = 112;
constexpr int kGridFontFace = 114;
constexpr int kGridFontPoints = 115;
constexpr int kHeadingHint = 117;
constexpr int kHeadingDirectory = 119;

// Pictures.
constexpr int kBitmapUndetermined = 155;
constexpr int kBitmapOn = 156;
constexpr int kBitmapOff = 157;
constexpr int kIcon = 159;
constexpr int kAnimation = 161;

// Controls.
constexpr int kStatusText = 1000;
constexpr int kAnimationControl = 1001;
constexpr int kProductName = 1002;
constexpr int kLegalNotice = 1003;
constexpr int kStaticLabel = 1024;
constexpr int kTurnOnButton = 1025;
constexpr int kViewLogsButton = 1026;
constexpr int kTurnOffButton = 1027;
constexpr int kHelpButton = 1028;
constexpr int kGridPlace = 1043;
constexpr int kOpenButton = 1045;

}  // namespace vlbackupgui::res
