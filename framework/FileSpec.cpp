/*
 * Turns names with mixed separators into one spelling, joins them to a directory and probes or
 * creates the result on disk. Set builds the path and decides anew whether ".." may be followed;
 * the probing and creating calls pass that decision on. Exists rewrites `valid`, which Path and
 * later joins rely on.
 */
#include "framework/FileSpec.h"

namespace {

// Compares whole components, so "a\..\b" matches at its second one while "a..b" does not. The text
// must already use '\', which is why Set calls this on the converted name.
bool HasParentComponent(const String& text) {
    const char* s = text.Text();
    int n = text.Length();
    for (int start = 0; start <= n;) {
        int end = start;
        while (end < n && s[end] != '\\') {
            ++end;
        }
        if (end - start == 2 && s[start] == '.' && s[start + 1] == '.') {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

FileSpec::FileSpec(const String& name, const FileSpec* dir) {
    Set(name, dir);
}

void FileSpec::Set(const String& name, const FileSpec* dir) {
    String converted(name);
    char* chars = converted.GetBuffer(converted.Length());
    for (int i = 0; chars && i < converted.Length(); ++i) {
        // "C:/a:b" becomes "C:\a\b": the colon at index 1 stays and the later one turns into a
        // separator.
        if (chars[i] == '/' || (chars[i] == ':' && i != 1)) {
            chars[i] = '\\';
        }
    }
    converted.ReleaseBuffer();

    // Copied first: `dir` may be this very file reference.
    bool trustedDir = dir && dir->parentRule == platform::PathRule::AllowParent;
    if (dir && dir->valid) {
        path.Assign(dir->path);
    } else {
        path.Empty();
    }
    if (!converted.IsEmpty() && !path.IsEmpty()) {
        bool pathEnds = path.At(path.Length() - 1) == '\\';
        bool nameStarts = converted.At(0) == '\\';
        // "C:\m\" and "\a" would give two separators, so one is cut; "C:\m" and "a" have none, so
        // one is added.
        if (pathEnds && nameStarts) {
            path.Truncate(path.Length() - 1);
        } else if (!pathEnds && !nameStarts) {
            path.AppendChar('\\');
        }
    }
    path.Append(converted);
    valid = !path.IsEmpty();
    // A user's directory lends its trust only to names that stay below it.
    bool trusted = trustedDir && !HasParentComponent(converted);
    // Every Set overwrites the rule, so AllowParentDirectories has to be called after it.
    parentRule = trusted ? platform::PathRule::AllowParent : platform::PathRule::NoParent;
}

String& FileSpec::Path() {
    if (!valid) {
        path.Empty();
    }
    return path;
}

bool FileSpec::Exists() {
    // There are no short forms of long paths here: the path is probed as it stands.
    valid = !path.IsEmpty() && platform::FileExists(path.Text(), parentRule);
    // After a failed probe Path() wipes the stored name; read Text() to keep it for a message or a
    // later Create.
    return valid;
}

bool FileSpec::Create() {
    if (!path.IsEmpty()) {
        platform::MakeFile(path.Text(), platform::CreateMode::KeepExisting, parentRule);
    }
    return Exists();
}

TypeCode FileSpec::TypeFromExtension(TypeGroup mask) const {
    int n = path.Length();
    const char* s = path.Text();
    // The window admits extensions of one to four characters. For a length of 10 it covers indexes
    // 5 to 8, and the leftmost dot inside it wins, so "a.b.c" yields "b.c".
    int first = n > 5 ? n - 5 : 0;
    int last = n > 5 ? n - 2 : 3;
    for (int i = first; i <= last && i < n; ++i) {
        if (s[i] == '.') {
            String extension(s + i + 1);
            extension.MakeLower();
            return TypeForExtension(extension.Text(), mask);
        }
    }
    return TypeCode::Unknown;
}
