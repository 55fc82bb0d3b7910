// The two programs the dialog program starts, as argument vectors (never a command
// line: a log file named "swevent;x" or a folder with blanks stays one argument), and
// their start without waiting, by the layer's search (the main program's folder, then
// the absolute entries of PATH; never the current folder).
//
// Thread-safe; the start does not wait for the program.
#pragma once

#include <string>
#include <vector>

namespace vlbackupgui {

// The help viewer on the product's help topic.
std::vector<std::string> help_command();
// The text viewer on `<directory>\<name>` (Windows form).
std::vector<std::string> viewer_command(const std::string& directory, const std::string& name);

// Starts argv[0] with `argv`; whether it started (the callers ignore it).
bool start_program(const std::vector<std::string>& argv);

}  // namespace vlbackupgui
