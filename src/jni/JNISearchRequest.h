// The request bundle of a one-box place search as Java gives it: the search
// natives and the personal centre's common-place native both send it.
#ifndef JNI_JNISEARCHREQUEST_H
#define JNI_JNISEARCHREQUEST_H

#include <jni.h>

#include "com/util/VBundle.h"

// "keyword", "pagenum", "count", "cityid", "mapbound" {"level", "ll_x",
// "ll_y", "ru_x", "ru_y"}, "extparams" (every Java key as a string, with
// "center_rank" "3" beside a "distance"; empty without a Java "extparams")
// and "location" {"loc_x", "loc_y"} only when both are non-zero.
_tamsu_vi::CVBundle OneBoxRequest(JNIEnv* env, jobject bundle);

#endif  // JNI_JNISEARCHREQUEST_H
