// Writing a finished file to a caller's path without trampling what stands
// there: links are followed, devices and pipes are written into, and regular
// files are replaced whole or not at all wherever their folder allows it.
#ifndef KAIMAGE_SRC_KAFILEWRITE_H
#define KAIMAGE_SRC_KAFILEWRITE_H

#include <cstddef>

namespace ka {

// Writes nLen bytes to pPath (NUL-terminated UTF-8, as the file system takes it).
//
// - A regular file, or nothing yet, in a folder we may create files in: a
//   temporary beside it is written, synced and renamed over it, so a reader
//   sees the old file or the whole new one. Symbolic links are followed
//   first: the link stays, the file it names is replaced. An existing file
//   keeps its permission bits (and its owner, where we may set it); a new one
//   gets what the umask and the folder give.
// - A device, FIFO or pipe, a descriptor link of /proc/<pid>/fd, or a regular
//   file whose folder we may not write: written in place through pPath (a
//   FIFO waits for its reader, as any writer does); no longer all or nothing.
//
// KA_CREATE_FILE_FAILED: the file cannot be created or opened (missing
// folder, a folder at the path, an empty path, a file the caller may not
// write as access(W_OK) judges it, a read-only file system); nothing changed.
// KA_WRITE_FILE_ERROR: a write, sync or the final rename failed (a full
// disk); the atomic path leaves no temporary and the old file untouched.
int WriteFileAt(const char* pPath, const void* pData, size_t nLen);

}  // namespace ka

#endif  // KAIMAGE_SRC_KAFILEWRITE_H
