// Log lines of libnoarea. The library logs without a tag, as it always has;
// the provider's traces are debug lines, its failures error lines.
#ifndef NOAREA_NOAREALOG_H
#define NOAREA_NOAREALOG_H

#include <android/log.h>

#define NOAREA_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)
#define NOAREA_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)

#endif
