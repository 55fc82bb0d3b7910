// Test helpers that lay out a client interface library as an installed database
// product has it, on a test's own stand-in root: `<InstallDir64>\bin\libw64vcif.so`
// (a link to the given library file, so that the binding opens the very instance the
// test steers), the link `w64vcif.dll` beside it, and "InstallDir64" under the server
// product's install key. Also the product log settings the API's tests read back.
//
// Plain functions on the calling thread; they block on the disk and the registry.
#pragma once

#include <string>

namespace vlbackupapi::testing {

// The host path of a library built beside the test program.
std::string besideProgram(const std::string& fileName);

// Links `library` into `C:\KORDB\bin` and writes "InstallDir64"; false with
// `message` set when a step fails.
bool installClientLibrary(const std::string& library, std::string* message);

// Writes "InstallDir64" as given (for bad installation paths).
bool writeInstallDir(const std::u16string& dir);

// Points the product log at `C:\logs` ("EventLogDirectory") and answers the host path
// of the "vlqr.log" there.
std::string useProductLogDirectory();

// The lines of a host file that contain `text` (none when the file is missing).
int countLinesWith(const std::string& hostPath, const std::string& text);

}  // namespace vlbackupapi::testing
