/*
 * Defines the interface token that client requests must carry and onTransact checks.
 */
#include "INativeMisc.h"

const android::String16 INativeMisc::descriptor("NativeMisc");
