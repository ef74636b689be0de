/*
 * Turns paths into native spelling and does file work on POSIX descriptors. Each operation that
 * takes a path first runs it through NativePath, where an empty result means refusal, and only
 * then touches the disk. Opened descriptors are checked to be regular files before use, and a File
 * owns its descriptor until it is closed, moved from or destroyed. Reads and writes loop until the
 * request is complete, since the system may transfer less than asked. Whole-file replacement
 * writes and syncs a temporary file before renaming it over the target.
 */
#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

bool HasDrivePrefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') {
        return false;
    }
    const char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Compares whole components: "a/../b" and a final ".." match, while "a..b" does not.
bool HasParentComponent(const std::string& path) {
    size_t start = 0;
    // A start equal to the size is the empty component after a trailing slash; the step past the
    // end then stops the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

FileError ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return FileError::NotFound;
    case EISDIR:
        return FileError::IsDirectory;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError::AccessDenied;
    default:
        return FileError::Other;
    }
}

void SetError(FileError* error, FileError value) {
    if (error) {
        *error = value;
    }
}

int OpenFlags(OpenMode mode) {
    switch (mode) {
    case OpenMode::Write:
        return O_WRONLY;
    case OpenMode::ReadWrite:
        return O_RDWR;
    case OpenMode::Read:
        break;
    }
    return O_RDONLY;
}

// None for a regular file; what else the descriptor names otherwise.
FileError NotRegular(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return FileError::Other;
    }
    return S_ISREG(st.st_mode)   ? FileError::None
           : S_ISDIR(st.st_mode) ? FileError::IsDirectory
                                 : FileError::Other;
}

// Opened without waiting: a pipe or a device in place of a file would otherwise block the open until
// its other end appears. Regular files then read and write as usual.
int OpenNoWait(const std::string& native, int flags, mode_t perms = 0) {
    const int fd = ::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC, perms);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

} // namespace

std::string NativePath(std::string_view path, PathRule rule, FileError* error) {
    SetError(error, FileError::None);
    // A NUL would end the C string early, so the system would act on a shorter path than the one
    // checked.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        SetError(error, FileError::PathRefused);
        return {};
    }
    if (HasDrivePrefix(path)) {
        SetError(error, FileError::NotFound);
        return {};
    }
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Must follow the separator conversion, or "a\..\b" would pass as a single component.
    if (rule == PathRule::NoParent && HasParentComponent(native)) {
        SetError(error, FileError::PathRefused);
        return {};
    }
    return native;
}

bool FileExists(std::string_view path, PathRule rule) {
    const std::string native = NativePath(path, rule);
    struct stat st {};
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path, PathRule rule) {
    const std::string native = NativePath(path, rule);
    struct stat st {};
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFile(std::string_view path, CreateMode mode, PathRule rule, FileError* error) {
    const std::string native = NativePath(path, rule, error);
    if (native.empty()) {
        return false;
    }
    // O_CREAT alone never truncates; an existing file is only emptied when asked.
    const int flags = O_WRONLY | O_CREAT | (mode == CreateMode::Truncate ? O_TRUNC : 0);
    // The process's umask still takes its bits away from 0666.
    const int fd = OpenNoWait(native, flags, 0666);
    if (fd < 0) {
        SetError(error, ErrorFromErrno(errno));
        return false;
    }
    const FileError kind = NotRegular(fd);
    ::close(fd);
    if (kind != FileError::None) {
        SetError(error, kind);
    }
    return kind == FileError::None;
}

bool CreateDirectories(std::string_view path, PathRule rule) {
    std::string native = NativePath(path, rule);
    if (native.empty()) {
        return false;
    }
    // Trailing slashes go, but a lone "/" stays, so the root does not become an empty path.
    while (native.size() > 1 && native.back() == '/') {
        native.pop_back();
    }
    // Makes each prefix in turn: "a/b/c" creates "a", "a/b" and "a/b/c". Starting at 1 keeps the
    // leading slash of an absolute path from giving an empty prefix.
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            const std::string prefix = native.substr(0, i);
            // EEXIST also comes back when a plain file has the name, so the final DirectoryExists
            // decides the result.
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    // The caller's rule was already applied above, so the native path is not tested for ".."
    // again.
    return DirectoryExists(native, PathRule::AllowParent);
}

File::~File() {
    Close();
}

// The source is left with -1, so only one object closes the descriptor.
File::File(File&& other) noexcept : fd(std::exchange(other.fd, -1)), mode(other.mode) {}

File& File::operator=(File&& other) noexcept {
    // Without this test, a self-move would close the file and lose it.
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
        mode = other.mode;
    }
    return *this;
}

File File::Open(std::string_view path, OpenMode mode, FileError* error, PathRule rule) {
    File file;
    const std::string native = NativePath(path, rule, error);
    if (native.empty()) {
        return file;
    }
    const int fd = OpenNoWait(native, OpenFlags(mode));
    if (fd < 0) {
        SetError(error, ErrorFromErrno(errno));
        return file;
    }
    // A directory can be opened for reading, so success of the open is not enough. The descriptor
    // is not yet owned by the File and must be closed here.
    if (const FileError kind = NotRegular(fd); kind != FileError::None) {
        ::close(fd);
        SetError(error, kind);
        return file;
    }
    file.fd = fd;
    file.mode = mode;
    return file;
}

// Repeats pread until n bytes have arrived or it returns 0 at the end of the file. An error gives
// -1 even if earlier rounds copied bytes into dst.
int64_t File::Read(void* dst, size_t n, int64_t pos) const {
    if (fd < 0 || mode == OpenMode::Write || pos < 0 || (n > 0 && !dst)) {
        return -1;
    }
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

// If 6 of 10 bytes go out in the first round, the next writes 4 from in + 6 at pos + 6. An error
// after some progress returns the count so far, so a caller must compare the result with n.
int64_t File::Write(const void* src, size_t n, int64_t pos) {
    if (fd < 0 || mode == OpenMode::Read || pos < 0 || (n > 0 && !src)) {
        return -1;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, in + done, n - done, static_cast<off_t>(pos + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Size() const {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool File::Flush() {
    return fd >= 0 && ::fsync(fd) == 0;
}

bool File::Close() {
    if (fd < 0) {
        return true;
    }
    // The descriptor is forgotten before the result is known, so a failed close is never repeated
    // on a number that may have been reused.
    const int result = ::close(std::exchange(fd, -1));
    return result == 0;
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& out, PathRule rule, size_t limit) {
    out.clear();
    File file = File::Open(path, OpenMode::Read, nullptr, rule);
    const int64_t size = file.Size();
    // A failed open also ends here, because Size gives -1 for a closed File. The limit is tested
    // before any memory is taken.
    if (size < 0 || static_cast<uint64_t>(size) > limit) {
        return false;
    }
    out.resize(static_cast<size_t>(size));
    const int64_t got = file.Read(out.data(), out.size(), 0);
    if (got < 0) {
        out.clear();
        return false;
    }
    // The file may have shrunk since Size was asked, so only the bytes really read are kept.
    out.resize(static_cast<size_t>(got));
    return true;
}

namespace {

bool WriteAllAndSync(int fd, const void* data, size_t n) {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, in + done, n - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 counts as failure, as retrying it could loop forever.
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return ::fsync(fd) == 0;
}

// The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t CreationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool ReplaceFileContents(std::string_view path, const void* data, size_t n, PathRule rule) {
    const std::string native = NativePath(path, rule);
    if (native.empty() || DirectoryExists(native, PathRule::AllowParent) || (n > 0 && !data)) {
        return false;
    }
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    // mkstemp fills in the six X characters in place, so temp then holds the real name.
    std::string temp = native + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // The new file keeps the old one's permissions, or gets the usual ones (mkstemp gives 0600).
    struct stat st {};
    const mode_t perms = ::stat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : CreationMode();
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    bool ok = WriteAllAndSync(fd, data, n) && ::fchmod(fd, perms) == 0;
    // close comes first in the expression so that it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), native.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

std::string ExecutablePath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator, so the length comes from its result.
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

} // namespace platform
