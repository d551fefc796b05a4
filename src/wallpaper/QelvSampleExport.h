/* Export marking of libQelvSample: the library is built with hidden
 * visibility; the Java natives and the application callbacks that the
 * natives call leave it. */
#ifndef QELV_SAMPLE_EXPORT_H
#define QELV_SAMPLE_EXPORT_H

#if defined(__GNUC__)
#define QELV_SAMPLE_API __attribute__((visibility("default")))
#else
#define QELV_SAMPLE_API
#endif

#endif
