// What a file write does to what stands at the path: links, devices, FIFOs,
// descriptor links, folders, files the caller may not write, and modes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/KaFileWrite.h"
#include "KaImageDefs.h"
#include "TestNames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at end of file or at a read error alike, so an error yields the bytes read so far. On a
// pipe or FIFO the end comes once every write end is closed.
Bytes ReadAll(int fd) {
    Bytes out;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

// A file that cannot be opened reads as empty. Comparing with kOld or kNew, neither of them empty,
// therefore fails for a missing file too.
Bytes ReadFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    Bytes out = ReadAll(fd);
    close(fd);
    return out;
}

// The ASSERTs leave only this helper; the calling test goes on after a failure here.
void WriteFile(const std::string& path, const Bytes& bytes, mode_t mode = 0644) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // open() cuts the mode by the umask and ignores it for a file that already exists, so the mode
    // is set again. Under umask 022, 0664 would otherwise come out as 0644.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Sorted, because readdir promises no order. Names with a leading dot are listed too, so a hidden
// leftover would show. A folder that cannot be opened looks like an empty one.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkText(const std::string& path) {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A path
    // that is no link gives an empty string.
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Looks at the link itself, not at what it leads to. On failure the zeroed struct is returned,
// which matches none of the S_IS* checks made on it.
struct stat Lstat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A fresh folder that another user may enter, removed with everything in it;
// in /tmp itself, since TMPDIR may lie where that user cannot reach.
class TempDir {
public:
    TempDir() {
        std::string tmpl = "/tmp/kafile-XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) mPath = tmpl;
        // mkdtemp makes the folder 0700. Without this the child in AsUnprivileged could not reach
        // the files inside.
        chmod(mPath.c_str(), 0755);
    }
    ~TempDir() {
        // Write permission is given back first: a folder a test left at 0555 would keep a caller
        // other than root from removing its entries.
        const std::string cmd = "chmod -R u+w '" + mPath + "' 2>/dev/null; rm -rf '" + mPath + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

const Bytes kOld(3000, 0x11);
const Bytes kNew = [] {
    Bytes b(20000);
    // Gives 7, 38, 69 and so on, wrapping at a byte: i = 8 gives 255 and i = 9 gives 286 - 256 =
    // 30. The bytes differ from the constant fills used for old content.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}();

int Write(const std::string& path, const Bytes& bytes = kNew) {
    return ka::WriteFileAt(path.c_str(), bytes.data(), bytes.size());
}

// ---- one table: what stands at the path, the code, what is left --------------------

struct Case {
    const char* name;
    // Makes what stands at the path; returns the path to write.
    std::function<std::string(const TempDir&)> arrange;
    // The KA_ code that Write must return for the arranged path.
    int expected;
    // Checks what is left, after the write.
    std::function<void(const TempDir&)> check;
};

// GoogleTest finds this by argument type when it prints a parameter; otherwise it would dump the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each row gets a fresh folder of its own. Names must stay distinct after TestNameOf, since
// GoogleTest wants unique names within a suite.
const Case kCases[] = {
    {"new file",
     [](const TempDir& d) { return d / "new.jpg"; }, KA_OK,
     [](const TempDir& d) {
         EXPECT_EQ(ReadFile(d / "new.jpg"), kNew);
         EXPECT_EQ(Entries(d.path()), std::vector<std::string>{"new.jpg"}) << "no temporary left";
     }},
    {"existing file, shorter new one leaves no tail",
     [](const TempDir& d) {
         // 50000 old bytes against 20000 new ones: writing over them without truncating would
         // leave 30000 bytes of 0x22 at the end.
         WriteFile(d / "old.jpg", Bytes(50000, 0x22));
         return d / "old.jpg";
     }, KA_OK,
     [](const TempDir& d) { EXPECT_EQ(ReadFile(d / "old.jpg"), kNew); }},
    {"symbolic link: stays a link, its file is replaced",
     [](const TempDir& d) {
         mkdir((d / "real").c_str(), 0755);
         WriteFile(d / "real/photo.jpg", kOld);
         symlink("real/photo.jpg", (d / "link.jpg").c_str());
         return d / "link.jpg";
     }, KA_OK,
     [](const TempDir& d) {
         EXPECT_TRUE(S_ISLNK(Lstat(d / "link.jpg").st_mode));
         EXPECT_EQ(LinkText(d / "link.jpg"), "real/photo.jpg");
         EXPECT_EQ(ReadFile(d / "real/photo.jpg"), kNew);
         // Both folders are listed, the target's and the link's, so a temporary left in either one
         // fails the case.
         EXPECT_EQ(Entries(d / "real"), std::vector<std::string>{"photo.jpg"});
         EXPECT_EQ(Entries(d.path()), (std::vector<std::string>{"link.jpg", "real"}));
     }},
    {"chain of links, absolute and relative",
     [](const TempDir& d) {
         mkdir((d / "a").c_str(), 0755);
         mkdir((d / "b").c_str(), 0755);
         WriteFile(d / "b/photo.jpg", kOld);
         // A relative link is resolved from the folder that holds it, here a/, not from the folder
         // of the first link. The chain runs first, a/second, a/../b/photo.jpg.
         symlink("../b/photo.jpg", (d / "a/second").c_str());
         symlink((d / "a/second").c_str(), (d / "first").c_str());
         return d / "first";
     }, KA_OK,
     [](const TempDir& d) {
         EXPECT_TRUE(S_ISLNK(Lstat(d / "first").st_mode));
         EXPECT_TRUE(S_ISLNK(Lstat(d / "a/second").st_mode));
         EXPECT_EQ(ReadFile(d / "b/photo.jpg"), kNew);
     }},
    {"dangling link: its file is made",
     [](const TempDir& d) {
         // made.jpg does not exist yet; the relative text places it beside the link.
         symlink("made.jpg", (d / "link.jpg").c_str());
         return d / "link.jpg";
     }, KA_OK,
     [](const TempDir& d) {
         EXPECT_TRUE(S_ISLNK(Lstat(d / "link.jpg").st_mode));
         EXPECT_EQ(ReadFile(d / "made.jpg"), kNew);
     }},
    {"link loop",
     [](const TempDir& d) {
         // Each link names the other, so following them never reaches a file.
         symlink("b", (d / "a").c_str());
         symlink("a", (d / "b").c_str());
         return d / "a";
     }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) { EXPECT_EQ(Entries(d.path()), (std::vector<std::string>{"a", "b"})); }},
    {"a folder at the path",
     [](const TempDir& d) {
         mkdir((d / "folder").c_str(), 0755);
         return d / "folder";
     }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) {
         EXPECT_TRUE(S_ISDIR(Lstat(d / "folder").st_mode));
         EXPECT_TRUE(Entries(d / "folder").empty());
         EXPECT_EQ(Entries(d.path()), std::vector<std::string>{"folder"});
     }},
    {"a link to a folder",
     [](const TempDir& d) {
         mkdir((d / "folder").c_str(), 0755);
         // The new file must not end up inside the folder the link leads to.
         symlink("folder", (d / "link").c_str());
         return d / "link";
     }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) { EXPECT_TRUE(Entries(d / "folder").empty()); }},
    {"missing folder",
     [](const TempDir& d) { return d / "missing/photo.jpg"; }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) { EXPECT_TRUE(Entries(d.path()).empty()); }},
    {"a file as a folder",
     [](const TempDir& d) {
         WriteFile(d / "file", kOld);
         return d / "file/photo.jpg";
     }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) { EXPECT_EQ(ReadFile(d / "file"), kOld); }},
    {"trailing slash",
     [](const TempDir& d) { return d / "photo.jpg/"; }, KA_CREATE_FILE_FAILED,
     [](const TempDir& d) { EXPECT_TRUE(Entries(d.path()).empty()); }},
    {"empty path", [](const TempDir&) { return std::string(); }, KA_CREATE_FILE_FAILED,
     [](const TempDir&) {}},
    {"emoji name lands under exactly that name",
     [](const TempDir& d) { return d / "\xf0\x9f\x98\x80 caf\xc3\xa9.jpg"; }, KA_OK,
     [](const TempDir& d) {
         // The name is compared byte for byte as UTF-8. A \x escape takes in every hex digit after
         // it, so the space and the dot are what end the ones before them.
         EXPECT_EQ(Entries(d.path()), std::vector<std::string>{"\xf0\x9f\x98\x80 caf\xc3\xa9.jpg"});
     }},
    {"/dev/null", [](const TempDir&) { return std::string("/dev/null"); }, KA_OK,
     [](const TempDir&) { EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode)); }},
    {"/dev/full: the write fails with no space",
     [](const TempDir&) { return std::string("/dev/full"); }, KA_WRITE_FILE_ERROR,
     [](const TempDir&) { EXPECT_TRUE(S_ISCHR(Lstat("/dev/full").st_mode)); }},
    {"a link to /dev/null stays a link",
     [](const TempDir& d) {
         symlink("/dev/null", (d / "null").c_str());
         return d / "null";
     }, KA_OK,
     [](const TempDir& d) {
         EXPECT_EQ(LinkText(d / "null"), "/dev/null");
         // Root could rename a file over /dev/null, so the device itself is checked as well as the
         // link.
         EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode));
     }},
};

class FileWriteTest : public ::testing::TestWithParam<Case> {};

TEST_P(FileWriteTest, GivesItsCodeAndLeavesWhatTheDocsSay) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = c.arrange(dir);
    // EXPECT rather than ASSERT, so what is left at the path is still checked when the code is
    // wrong.
    EXPECT_EQ(Write(path), c.expected);
    c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, FileWriteTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return TestNameOf(info.param.name); });

// ---- modes and owners ---------------------------------------------------------------

TEST(FileWriteModeTest, ANewFileGetsTheUmasksModeAndAnOldOneKeepsItsOwn) {
    TempDir dir;
    const mode_t saved = umask(027);
    const int rc = Write(dir / "new.jpg");
    // The umask belongs to the whole process, so it is restored before the ASSERT can leave the
    // test. The mode expected below is 0666 & ~027 = 0640.
    umask(saved);
    ASSERT_EQ(rc, KA_OK);
    EXPECT_EQ(Lstat(dir / "new.jpg").st_mode & 0777, 0640u) << "0666 less the umask, not 0600";

    // 0755 has execute bits, which a file created from 0666 never gets, so that mode has to come
    // from the old file.
    for (const mode_t mode : {0644u, 0600u, 0664u, 0755u}) {
        // Printed in decimal: 0644 shows as 420.
        SCOPED_TRACE(mode);
        WriteFile(dir / "old.jpg", kOld, mode);
        ASSERT_EQ(Write(dir / "old.jpg"), KA_OK);
        EXPECT_EQ(Lstat(dir / "old.jpg").st_mode & 0777, mode);
        EXPECT_EQ(ReadFile(dir / "old.jpg"), kNew);
    }
}

TEST(FileWriteModeTest, AReplacedFileKeepsItsOwnerWhenRootWritesIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    WriteFile(dir / "theirs.jpg", kOld);
    // A new file made by root would belong to root, so ids other than root's show whether the
    // owner was carried over.
    ASSERT_EQ(chown((dir / "theirs.jpg").c_str(), 65534, 65534), 0);
    ASSERT_EQ(Write(dir / "theirs.jpg"), KA_OK);
    const struct stat st = Lstat(dir / "theirs.jpg");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(ReadFile(dir / "theirs.jpg"), kNew);
}

// ---- FIFOs and descriptor links ------------------------------------------------------

TEST(FileWriteStreamTest, AFifoIsWrittenToItsReaderAndStaysAFifo) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    Bytes got;
    // Larger than a pipe's buffer, so the write has to wait for the reader.
    Bytes big(300000);
    // 251 shares no factor with the powers of two used as buffer sizes, so a lost or repeated
    // block shifts the pattern and the comparison fails.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
    // Needs its own thread: opening a FIFO for reading normally waits for a writer, and ReadAll
    // returns only after the writer has closed it.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        got = ReadAll(fd);
        close(fd);
    });
    const int rc = Write(fifo, big);
    // The thread fills got, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(rc, KA_OK);
    EXPECT_EQ(got, big);
    EXPECT_TRUE(S_ISFIFO(Lstat(fifo).st_mode));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(FileWriteStreamTest, ProcFdOfAPipeIsWrittenIntoThePipe) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const Bytes small(1000, 0x33);  // fits the pipe's buffer: no reader thread needed
    EXPECT_EQ(Write("/proc/self/fd/" + std::to_string(fds[1]), small), KA_OK);
    // Must come before ReadAll: while this write end is open, the read would wait forever instead
    // of seeing the end.
    close(fds[1]);
    EXPECT_EQ(ReadAll(fds[0]), small);
    close(fds[0]);
}

TEST(FileWriteStreamTest, APipeWithNoReaderFailsToWriteAndDoesNotKillTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Opening the pipe through /proc needs a reader at that moment; one that
    // goes away before the write would raise SIGPIPE, whose default ends us.
    const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
    std::thread closer;
    // The read end is closed as soon as the pipe is full, mid-write.
    const Bytes big(1 << 20, 0x44);
    closer = std::thread([&] {
        uint8_t buf[4096];
        (void)read(fds[0], buf, sizeof buf);
        // The read above returns only once bytes have arrived, so Write has already opened the
        // pipe. It takes at most 4096 of the 1048576 bytes; the rest exceeds the default buffer,
        // so Write is still busy when the last reader goes.
        close(fds[0]);
    });
    EXPECT_EQ(Write(path, big), KA_WRITE_FILE_ERROR);
    closer.join();
    close(fds[1]);
    sigset_t pending;
    // Shows signals raised while blocked and not yet taken. A SIGPIPE left so would end the
    // process once it was unblocked.
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
}

TEST(FileWriteStreamTest, ProcFdOfAFileWritesThatFileNotANewOne) {
    for (const std::string prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        SCOPED_TRACE(prefix);
        TempDir dir;
        const std::string file = dir / "photo.jpg";
        WriteFile(file, Bytes(50000, 0x55));
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const ino_t inode = Lstat(file).st_ino;

        EXPECT_EQ(Write(prefix + std::to_string(fd)), KA_OK);

        // The descriptor's holder sees the new bytes: the file was written, not renamed over.
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_size, static_cast<off_t>(kNew.size()));
        // Rewinds, so the comparison starts at the first byte wherever the descriptor's offset
        // stands.
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        EXPECT_EQ(ReadAll(fd), kNew);
        close(fd);
        // The descriptor would keep its inode even after a rename over the path; only looking the
        // name up again shows that it still leads to the same file.
        EXPECT_EQ(Lstat(file).st_ino, inode);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

// ---- what the calling user may write -------------------------------------------------

// Runs fn as the user nobody in a child process when we are root (root
// passes every permission check), else right here. Returns what fn returned.
int AsUnprivileged(const std::function<int()>& fn) {
    if (geteuid() != 0) return fn();
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups. Exit code 100 marks a failed switch.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // _exit skips the exit handlers and buffered output copied from the parent. The result
        // travels as an exit status, which keeps only the low 8 bits: 256 would come back as 0.
        _exit(fn());
    }
    int status = 0;
    // -1 means that the fork or the wait failed, or that the child was ended by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FileWritePermissionTest, AFileTheCallerMayNotWriteIsRefusedAndUntouched) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the folder would allow a rename
    const std::string path = dir / "read-only.jpg";
    WriteFile(path, kOld, 0444);
    // A replacement by rename would give the path another inode, even if content and mode matched.
    const ino_t inode = Lstat(path).st_ino;

    EXPECT_EQ(AsUnprivileged([&] { return Write(path); }), KA_CREATE_FILE_FAILED);

    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_EQ(Lstat(path).st_ino, inode) << "replaced although the caller may not write it";
    EXPECT_EQ(Lstat(path).st_mode & 0777, 0444u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"read-only.jpg"});
}

TEST(FileWritePermissionTest, AWritableFileInAFolderTheCallerMayNotWriteIsWrittenInPlace) {
    TempDir dir;
    const std::string folder = dir / "locked";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/shared.jpg";
    WriteFile(path, Bytes(50000, 0x66), 0666);
    const std::string fresh = folder + "/fresh.jpg";
    if (geteuid() != 0) {
        // Run as root, the folder is root's with mode 0755, which already shuts nobody out. Any
        // other user owns the folder and must drop the write bit, and only after shared.jpg has
        // been made in it.
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    const ino_t inode = Lstat(path).st_ino;

    EXPECT_EQ(AsUnprivileged([&] { return Write(path); }), KA_OK);
    // Making a new file needs write permission on the folder, so here there is no file to fall
    // back on writing in place.
    EXPECT_EQ(AsUnprivileged([&] { return Write(fresh); }), KA_CREATE_FILE_FAILED);

    EXPECT_EQ(ReadFile(path), kNew) << "no tail of the longer old file";
    EXPECT_EQ(Lstat(path).st_ino, inode);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"shared.jpg"});
}

}  // namespace
