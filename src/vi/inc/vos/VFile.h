// The map engine's only file interface: a handle over a buffered platform
// stream, plus static helpers for paths and directories. Paths are UTF-16 and
// may use "\" or "/" as separator; they reach the platform as UTF-8. A path
// whose UTF-8 form does not fit 256 bytes (512 for directory listings) fails.
// Failures answer 0 (-1 for Seek) and are reported to CVException with the
// module "vi/vos/vsi/VFile".
#ifndef VI_VOS_VFILE_H
#define VI_VOS_VFILE_H

#include <cstdio>

#include "vos/VString.h"
#include "vos/VTempl.h"
#include "vos/VTime.h"

namespace _tamsu_vi {

enum VFileSeekPosition {
    VFileSeekBegin = 0,
    VFileSeekCurrent = 1,
    VFileSeekEnd = 2,
};

class CVFile {
public:
    CVFile();
    // Closes the stream when open.
    virtual ~CVFile();
    CVFile(const CVFile&) = delete;
    CVFile& operator=(const CVFile&) = delete;

    static void InitFileSystem();
    static void UnInitFileSystem();

    // Opens path after closing any open stream. flags & 7: 1 read an existing
    // file; 2 or 4 read and write an existing file, or with 0x1000 create (or
    // truncate) it; anything else creates (truncates) it. Answers 1 or 0.
    int Open(const CVString& path, unsigned long flags);
    int IsOpened() const;
    // 0 on success or when nothing is open, else the platform's error.
    int Close();
    // Bytes moved; 0 when closed.
    unsigned long Read(void* buf, unsigned long n);
    unsigned long Write(const void* buf, unsigned long n);
    // 0 on success (and when closed).
    int Flush();
    int SeekToBegin();
    // The new position; 0 when closed.
    long SeekToEnd();
    // The new position; -1 when closed or the move fails.
    long Seek(long offset, VFileSeekPosition origin);
    long GetPosition() const;
    // Length in bytes; 0 when closed.
    long GetLength() const;
    // Extends the file with zero bytes to n bytes; 1 or 0 (never shrinks).
    int SetLength(unsigned long n);

    // Local status-change, modification and access times of path.
    static int GetTimeStamp(const CVString& path, tagVTime* changed, tagVTime* modified, tagVTime* accessed);
    static int Rename(const unsigned short* from, const unsigned short* to);
    static int Remove(const unsigned short* path);
    // Creates every missing directory of path; 1 also when all exist.
    static int CreateDirectory(const unsigned short* path);
    // 1 when anything exists at path.
    static int IsFileExist(const unsigned short* path);
    // 1 when path is an existing directory (a regular file answers 0).
    static int IsDirectoryExist(const unsigned short* path);
    // Appends the names in dir ending with suffix ("." put in front when
    // missing; case-sensitive) to out, which must be empty. Answers the count.
    static int GetDir(const CVString& dir, const CVString& suffix, CVArray<CVString, CVString&>& out);
    static int GetDir(const CVString& dir, CVArray<CVString, CVString&>& out);

    // Chunk size of the zero padding that SetLength appends.
    static const unsigned long kPadChunk = 10240;

private:
    FILE* m_hHandle;         // the platform stream, null when closed
    unsigned long m_nFlags;  // flags of the last successful Open, 0 when closed
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VFILE_H
