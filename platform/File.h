#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Files on disk for the framework's file handles, the settings engine and the tools. Paths come in
// the system's own spelling: '\' separates components, "C:" prefixes a drive (which never exists
// here), and a ".." component is refused unless the caller says the path is its user's own choice.
namespace platform {

enum class OpenMode { Read, Write, ReadWrite };

enum class FileError {
    None,
    NotFound,    // also any path with a drive prefix
    IsDirectory, // a directory is not a file
    PathRefused, // empty, a NUL inside, or a ".." component under PathRule::NoParent
    AccessDenied,
    Other,
};

enum class PathRule {
    NoParent,    // paths that come from content: no ".." component
    AllowParent, // paths the user configured (a media directory setting)
};

// The native spelling of `path`: '\' becomes '/'. Empty when the path is refused or names a drive;
// `error` (when given) then says which.
std::string NativePath(std::string_view path, PathRule rule = PathRule::NoParent, FileError* error = nullptr);

// True only for an existing regular file (or a link to one).
bool FileExists(std::string_view path, PathRule rule = PathRule::NoParent);
bool DirectoryExists(std::string_view path, PathRule rule = PathRule::NoParent);

enum class CreateMode { KeepExisting, Truncate };

// Creates the file when missing; an existing file keeps its bytes unless Truncate is asked for.
// False when the file could not be made (a directory in the way, no permission, a refused path).
bool MakeFile(std::string_view path, CreateMode mode = CreateMode::KeepExisting,
              PathRule rule = PathRule::NoParent, FileError* error = nullptr);

// Creates the directory and its missing parents; true when it exists afterwards.
bool CreateDirectories(std::string_view path, PathRule rule = PathRule::NoParent);

// An open file read and written at explicit offsets (no shared file pointer), so two threads
// never split a seek from its transfer. Opening never creates and never truncates.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File Open(std::string_view path, OpenMode mode, FileError* error = nullptr,
                     PathRule rule = PathRule::NoParent);

    bool IsOpen() const { return fd >= 0; }
    OpenMode Mode() const { return mode; }

    // Bytes transferred (short only at the end of the file for a read), or -1 on an error, a
    // negative position, or a mode that does not allow the transfer.
    int64_t Read(void* dst, size_t n, int64_t pos) const;
    int64_t Write(const void* src, size_t n, int64_t pos);

    // The file's size in bytes, or -1 when closed or on error.
    int64_t Size() const;

    // Forces written bytes to the disk.
    bool Flush();

    // True also for a file that was not open.
    bool Close();

private:
    int fd = -1;
    OpenMode mode = OpenMode::Read;
};

// The whole content of a file; false when it cannot be opened or read, or is larger than `limit`.
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& out, PathRule rule = PathRule::NoParent,
                   size_t limit = size_t(1) << 30);

// Replaces the file's content through a temporary file beside it and a rename, so that a crash
// leaves either the old or the new content, never a part.
bool ReplaceFileContents(std::string_view path, const void* data, size_t n,
                         PathRule rule = PathRule::NoParent);

// The running program's own file (from /proc/self/exe); empty when it cannot be told.
std::string ExecutablePath();

} // namespace platform
