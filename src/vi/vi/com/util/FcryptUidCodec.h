// The user-id codec: turns a numeric user id and a tag into the opaque
// 24-character text that the map view shows and sends, and back. It makes its
// own codec context per call, so it may run on any thread.
#ifndef VI_COM_UTIL_FCRYPTUIDCODEC_H
#define VI_COM_UTIL_FCRYPTUIDCODEC_H

namespace _tamsu_vi {

// Writes the text for (id, tag) and its terminator into out. Answers 24, or
// -1 when coding fails or out has no room for the text and its terminator.
int FcryptUidCodec_encode(char* out, int outLen, unsigned int id, unsigned int tag);

// Reads back a text written by FcryptUidCodec_encode; on success sets id and
// tag and answers 8, otherwise leaves both untouched and answers a negative
// code.
int FcryptUidCodec_decode(const char* hex, unsigned int& id, unsigned int& tag);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_FCRYPTUIDCODEC_H
