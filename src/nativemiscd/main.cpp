// nativemiscd: the native misc service program, started by the system.
#include "NativeMiscService.h"

int main() { return nativemisc_main(); }
