// The entry of a program on the layer, as MFC's own: the program defines its CWinApp
// object, and links this.
#include "platform/mfc/win_app.h"

int main(int argc, char** argv) { return vqmfc::run_application(argc, argv); }
