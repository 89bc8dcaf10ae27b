#include "runtime/KaFileWrite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KaImageDefs.h"

namespace ka {
namespace {

// What the kernel allows (MAXSYMLINKS); more is a loop.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxTempTries = 64;

bool WriteAll(int fd, const unsigned char* pData, size_t nLen) {
    while (nLen > 0) {
        const ssize_t n = write(fd, pData, nLen);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pData += n;
        nLen -= static_cast<size_t>(n);
    }
    return true;
}

int OpenRetrying(const char* pPath, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = open(pPath, flags, mode);
    } while (fd < 0 && errno == EINTR);  // a FIFO's open waits, and can be interrupted
    return fd;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the whole app:
// it is held back on this thread while writing, and one raised here is taken.
class ScopedNoSigpipe {
public:
    ScopedNoSigpipe() {
        sigemptyset(&mPipe);
        sigaddset(&mPipe, SIGPIPE);
        sigset_t pending;
        mWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        mBlocked = pthread_sigmask(SIG_BLOCK, &mPipe, &mOld) == 0;
    }
    ~ScopedNoSigpipe() {
        if (!mBlocked) return;
        sigset_t pending;
        if (!mWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec zero = {0, 0};
            while (sigtimedwait(&mPipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }

    ScopedNoSigpipe(const ScopedNoSigpipe&) = delete;
    ScopedNoSigpipe& operator=(const ScopedNoSigpipe&) = delete;

private:
    sigset_t mPipe;
    sigset_t mOld;
    bool mWasPending = false;
    bool mBlocked = false;
};

// Through the path itself: devices, pipes, and files whose folder we may not
// write. Not all or nothing, but what stands there stays what it is.
int WriteInPlace(const char* pPath, const unsigned char* pData, size_t nLen) {
    // O_TRUNC matters only to regular files; FIFOs and devices ignore it.
    const int fd = OpenRetrying(pPath, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return KA_CREATE_FILE_FAILED;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok;
    {
        ScopedNoSigpipe noSigpipe;
        ok = WriteAll(fd, pData, nLen);
    }
    // Pipes and devices have nothing to sync.
    if (regular) ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok ? KA_OK : KA_WRITE_FILE_ERROR;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// /proc/<pid>/fd/N (and /dev/fd/N, which leads there) names an open
// descriptor, not a file to be replaced: renaming over what its link text
// says would leave the descriptor's holder with the old file, and for a pipe
// the text names nothing at all.
bool IsInProc(const std::string& folder) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return false;
    const bool inProc = strcmp(real, "/proc") == 0 || strncmp(real, "/proc/", 6) == 0;
    free(real);
    return inProc;
}

enum class Resolved { kPath, kDescriptorLink, kFailed };

// Follows the symbolic links of the last component, so that the file they
// lead to is replaced and the links stay links. A dangling link gives the
// path where its file is to be made.
Resolved ResolveLinks(std::string path, std::string* pResolved) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return Resolved::kFailed;
            *pResolved = path;
            return Resolved::kPath;
        }
        if (!S_ISLNK(st.st_mode)) {
            *pResolved = path;
            return Resolved::kPath;
        }
        const std::string folder = FolderOf(path);
        if (IsInProc(folder)) return Resolved::kDescriptorLink;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return Resolved::kFailed;
        const std::string link(target, static_cast<size_t>(n));
        path = link[0] == '/' ? link : folder + "/" + link;
    }
    return Resolved::kFailed;
}

// A name no one else is using, tried with O_EXCL; mixed from the clock, the
// process and this call's stack so that threads and processes differ.
uint64_t NextTempTag(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The temporary beside the target, with 0666 before the umask so a new file
// gets exactly what open() would have given it. -1 with errno on failure.
int CreateTemp(const std::string& folder, std::string* pTemp) {
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t tag = static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                   static_cast<uint64_t>(now.tv_nsec);
    tag ^= static_cast<uint64_t>(getpid()) << 40;
    tag ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&now));
    for (int i = 0; i < kMaxTempTries; ++i) {
        tag = NextTempTag(tag);
        char name[32];
        snprintf(name, sizeof name, "/.KaEnc-%012llx",
                 static_cast<unsigned long long>(tag & 0xFFFFFFFFFFFFull));
        *pTemp = folder + name;
        const int fd = OpenRetrying(pTemp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

enum class Atomic { kDone, kFolderRefused };

// Whole file or nothing. pOld describes the file being replaced, or is null.
Atomic ReplaceAtomically(const std::string& target, const struct stat* pOld,
                         const unsigned char* pData, size_t nLen, int* pResult) {
    const std::string folder = FolderOf(target);
    std::string temp;
    const int fd = CreateTemp(folder, &temp);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return Atomic::kFolderRefused;
        // A full disk or quota is the write failing, whichever step meets it.
        *pResult = errno == ENOSPC || errno == EDQUOT ? KA_WRITE_FILE_ERROR : KA_CREATE_FILE_FAILED;
        return Atomic::kDone;
    }
    if (pOld != nullptr) {
        // The replacement keeps the old file's owner where we may set it, and
        // its permission bits; some file systems (FAT) refuse both, harmlessly.
        struct stat mine;
        if (fstat(fd, &mine) == 0 && (mine.st_uid != pOld->st_uid || mine.st_gid != pOld->st_gid)) {
            (void)fchown(fd, pOld->st_uid, pOld->st_gid);
        }
        (void)fchmod(fd, pOld->st_mode & 0777);
    }
    bool ok = WriteAll(fd, pData, nLen) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        const int renameErr = errno;
        unlink(temp.c_str());
        // A file mounted over (a bind mount) cannot be renamed onto.
        if (renameErr == EBUSY && pOld != nullptr) return Atomic::kFolderRefused;
        *pResult = KA_WRITE_FILE_ERROR;
        return Atomic::kDone;
    }
    if (!ok) {
        unlink(temp.c_str());
        *pResult = KA_WRITE_FILE_ERROR;
        return Atomic::kDone;
    }
    SyncFolder(folder);  // makes the rename durable; the file is in place either way
    *pResult = KA_OK;
    return Atomic::kDone;
}

}  // namespace

int WriteFileAt(const char* pPath, const void* pData, size_t nLen) {
    if (pPath == nullptr || pPath[0] == '\0') return KA_CREATE_FILE_FAILED;
    if (pData == nullptr && nLen > 0) return KA_INVALID_PARAM;
    const std::string path(pPath);
    // Only a folder can end in a slash, and a folder is never replaced.
    if (path.back() == '/') return KA_CREATE_FILE_FAILED;
    const unsigned char* pBytes = static_cast<const unsigned char*>(pData);

    struct stat st;
    const bool exists = stat(pPath, &st) == 0;
    // ENOTDIR, EACCES, ELOOP, ENAMETOOLONG: there is no file to be made there.
    if (!exists && errno != ENOENT) return KA_CREATE_FILE_FAILED;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return KA_CREATE_FILE_FAILED;
        // Root passes this test; only what the caller may write is replaced.
        if (access(pPath, W_OK) != 0) return KA_CREATE_FILE_FAILED;
        if (!S_ISREG(st.st_mode)) return WriteInPlace(pPath, pBytes, nLen);
    }

    std::string target;
    switch (ResolveLinks(path, &target)) {
        case Resolved::kFailed: return KA_CREATE_FILE_FAILED;
        case Resolved::kDescriptorLink:
            return exists ? WriteInPlace(pPath, pBytes, nLen) : KA_CREATE_FILE_FAILED;
        case Resolved::kPath: break;
    }
    int result = KA_CREATE_FILE_FAILED;
    if (ReplaceAtomically(target, exists ? &st : nullptr, pBytes, nLen, &result) ==
        Atomic::kFolderRefused) {
        // A folder we may not create in: a file there is written through,
        // and a file that is not there cannot be made.
        return exists ? WriteInPlace(pPath, pBytes, nLen) : KA_CREATE_FILE_FAILED;
    }
    return result;
}

}  // namespace ka
