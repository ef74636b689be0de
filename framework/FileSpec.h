#pragma once

#include "framework/String.h"
#include "framework/TypeCode.h"
#include "platform/File.h"

// A file on disk, named in the system's own spelling: '\' separates directories, and a colon
// at index 1 is a drive letter's. A path with a ".." component is refused when the file is
// probed or opened, unless the user chose the path (a configured media directory).
class FileSpec {
public:
    FileSpec() = default;
    explicit FileSpec(const String& name, const FileSpec* dir = nullptr);

    // Converts `name` ('/' and ':' become '\', but a drive's colon at index 1 stays) and joins it
    // to `dir`'s path with one '\'.
    void Set(const String& name, const FileSpec* dir = nullptr);
    // The path; emptied first when the reference is not valid.
    String& Path();
    // The path as it stands, valid or not.
    const String& Text() const { return path; }

    // True when the file exists as a regular file; `valid` follows the answer.
    bool Exists();
    // Creates the file empty when it is missing (an existing file keeps its bytes), then Exists.
    bool Create();

    TypeCode TypeFromExtension(TypeGroup mask) const;

    // Marks the path as the user's own choice, so that ".." components are followed.
    void AllowParentDirectories() { parentRule = platform::PathRule::AllowParent; }
    platform::PathRule ParentRule() const { return parentRule; }

    bool valid = false;

private:
    String path;
    platform::PathRule parentRule = platform::PathRule::NoParent;
};
