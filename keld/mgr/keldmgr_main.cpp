// keldmgr: the console program over the keld_mgr archive.
#include <cstdio>

#include "keld/mgr/keld_mgr.h"

int main(int argc, char** argv) { return keld::mgr::RunKeldMgr(argc, argv, stdout); }
