// The console program's standard output as the tests expect it, byte for byte, in
// English and Japanese (UTF-8): the banner, the usage (which ends with four blanks and
// no line feed) and one line, or two, per result. Written independently of the
// bundle library's tables. Plain data; thread-safe.
#pragma once

#include <string>

namespace vlbackup::testing {

inline constexpr char kBanner[] = "\nVelqor Stashwell Utility Version 3.20.006.000\n\n";
inline constexpr char kLogsDirectory[] = "C:\\SW\\LOGS";
inline constexpr char kNoMessageSetLine[] =
    "Basic initialization failed; will not proceed (unable to initialize resource bundle. try registering the "
    "resource bundle vlbackuprb.dll.)\n";

struct ExpectedTexts {
  const char* name;  // for test names
  std::string usage;
  std::string invalidOptionPrefix;  // before the name in double quotes
  std::string on;
  std::string onWithErrors[2];  // around the log directory
  std::string off;
  std::string busy;
  std::string installError;
  std::string error[2];  // around the log directory

  std::string invalidOption(const std::string& name) const { return invalidOptionPrefix + "\"" + name + "\"\n"; }
  // The line (two for 5) of a result, with `logs` as the log directory.
  std::string result(int result, const std::string& logs = kLogsDirectory) const {
    switch (result) {
      case 0:
        return on + "\n";
      case 1:
        return onWithErrors[0] + logs + onWithErrors[1] + "\n";
      case 2:
        return off + "\n";
      case 4:
        return busy + "\n";
      case 5:
        return installError + "\n\n";
      default:
        return error[0] + logs + error[1] + "\n";
    }
  }
};

inline const ExpectedTexts& englishTexts() {
  static const ExpectedTexts texts{
      "English",
      "\n"
      "Usage:   vlbackup [-on | -off | -status]\n"
      "\n"
      "Options: -on      Turns Stashwell ON.\n"
      "         -off     Turns Stashwell OFF.\n"
      "         -status  Displays current state of Stashwell\n"
      "                  (ON, OFF, ON-WITH-ERROR, BUSY.)\n"
      "         -? | -h  This help screen.\n"
      "    ",
      "Error: invalid option ",
      "Stashwell is now ON.",
      {"Stashwell is now ON, but errors occurred. Check the log file in ", " for details."},
      "Stashwell is now OFF.",
      "Stashwell is busy. Please try the command again later.",
      "Unable to launch Stashwell. Verify that Velqor KORDB services are started. If Velqor KORDB services are "
      "started, you may have an incompatible Vaultcore or incomplete Stashwell installation. In either case, you "
      "should uninstall and reinstall your Stashwell software.",
      {"Stashwell encountered an error. Check the log file in ", " for details."},
  };
  return texts;
}

inline const ExpectedTexts& japaneseTexts() {
  static const ExpectedTexts texts{
      "Japanese",
      "\n"
      "使用法:     vlbackup [-on | -off | -status]\n"
      "\n"
      "オプション: -on      Stashwell をオンにします。\n"
      "            -off     Stashwell をオフにします。\n"
      "            -status  Stashwell の現在の状態を表示します。\n"
      "                     (ON、OFF、ON-WITH-ERROR、BUSY)\n"
      "            -? | -h  このヘルプ画面を表示します。\n"
      "    ",
      "エラー: 不正なオプション ",
      "Stashwell は現在オンになっています。",
      {"Stashwell はオンになっていますが、エラーが発生しました。詳細については、",
       " 内のログ ファイルを調べてください。"},
      "Stashwell は現在オフになっています。",
      "Stashwell はビジーです。後でコマンドを再試行してください。",
      "Stashwell を起動できません。Velqor KORDB サービスが開始されていることを確認してください。Velqor KORDB "
      "サービスが開始されている場合は、互換性のない Vaultcore または Stashwell "
      "がインストールされている可能性があります。どちらの場合も Stashwell "
      "ソフトウェアをアンインストール後、再インストールしてください。",
      {"Stashwell でエラーが発生しました。詳細については、", " 内のログ ファイルを調べてください。"},
  };
  return texts;
}

}  // namespace vlbackup::testing
