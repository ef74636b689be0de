/*
 * Checks the file layer on real files in a temporary folder: path conversion, reads and writes at
 * explicit offsets, the reasons given for failed opens, and the creation and replacement of files.
 * Most tests prepare the folder through the fixture or std::filesystem, call the platform
 * functions, then check the result by reading it back or looking at the folder. Backslash paths,
 * drive letters and parent steps are handled before a file is reached, so several tests expect
 * refusals that depend on the path text alone.
 */
#include "platform/File.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileError;
using platform::OpenMode;

// Gives each test its own temporary folder, with helpers that turn short names into paths inside
// it.
class FileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    std::string PathOf(const std::string& name) const { return folder.PathOf(name); }
    void WriteText(const std::string& name, const std::string& text) const { folder.WriteText(name, text); }

    // Goes through ReadWholeFile, so the content checks in the other tests exercise that function
    // as well. A failed read is reported, and the text is then built from whatever the vector
    // holds.
    std::string ReadText(const std::string& name) const {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(platform::ReadWholeFile(PathOf(name), bytes));
        return std::string(bytes.begin(), bytes.end());
    }

    TempFolder folder;
    // Must stay below folder, since members are constructed in the order they are declared.
    const std::string& dir = folder.Path();
};

TEST_F(FileTest, PathsAreConvertedOrRefused) {
    struct Case {
        const char* path;
        platform::PathRule rule;
        const char* native;
        FileError error;
    };
    // A drive letter gives NotFound under either rule. NoParent refuses ".." as a whole path
    // component, even in "pics\\..", which would not leave the starting folder. Dots inside a
    // longer name, as in "a..b" or "d..", are ordinary characters.
    const Case cases[] = {
        {"Media\\Tessra.MSF", platform::PathRule::NoParent, "Media/Tessra.MSF", FileError::None},
        {"a/b\\c", platform::PathRule::NoParent, "a/b/c", FileError::None},
        {"C:\\Windows\\x.ini", platform::PathRule::NoParent, "", FileError::NotFound},
        {"c:x", platform::PathRule::AllowParent, "", FileError::NotFound},
        {"..\\secret", platform::PathRule::NoParent, "", FileError::PathRefused},
        {"pics/../../x.gif", platform::PathRule::NoParent, "", FileError::PathRefused},
        {"pics\\..", platform::PathRule::NoParent, "", FileError::PathRefused},
        {"..\\Media\\", platform::PathRule::AllowParent, "../Media/", FileError::None},
        {"a..b/..c/d..", platform::PathRule::NoParent, "a..b/..c/d..", FileError::None},
        {"", platform::PathRule::AllowParent, "", FileError::PathRefused},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a success must store None itself.
        FileError error = FileError::Other;
        EXPECT_EQ(platform::NativePath(c.path, c.rule, &error), c.native) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    // The explicit length of 3 carries the embedded NUL into the call; without it the view would
    // end after "a". A path holding a NUL converts to nothing.
    EXPECT_EQ(platform::NativePath(std::string_view("a\0b", 3)), "");
}

TEST_F(FileTest, ReadsAndWritesAtOffsets) {
    WriteText("f.bin", "0123456789");
    platform::File file = platform::File::Open(PathOf("f.bin"), OpenMode::ReadWrite);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 10);
    char buf[8] = {};
    // The arguments are buffer, length and offset, so 4 bytes from offset 3 are "3456".
    EXPECT_EQ(file.Read(buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(file.Read(buf, 8, 7), 3); // short at the end
    // Reading wholly past the end is an empty read, while a negative offset is an error.
    EXPECT_EQ(file.Read(buf, 8, 20), 0);
    EXPECT_EQ(file.Read(buf, 1, -1), -1);
    EXPECT_EQ(file.Write("AB", 2, 12), 2); // past the end leaves a hole of zeros
    // The two bytes written at offset 12 end at 14, and bytes 10 and 11 are the hole.
    EXPECT_EQ(file.Size(), 14);
    EXPECT_TRUE(file.Close());
    // The length is given because the literal contains NULs that would otherwise end the string.
    EXPECT_EQ(ReadText("f.bin"), std::string("0123456789\0\0AB", 14));
}

TEST_F(FileTest, ModesLimitTransfers) {
    WriteText("f.bin", "abc");
    char c = 0;
    platform::File reader = platform::File::Open(PathOf("f.bin"), OpenMode::Read);
    // A transfer the mode does not allow returns -1, not 0, so it cannot be taken for the end of
    // the file.
    EXPECT_EQ(reader.Write("x", 1, 0), -1);
    EXPECT_EQ(reader.Read(&c, 1, 0), 1);
    platform::File writer = platform::File::Open(PathOf("f.bin"), OpenMode::Write);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.Read(&c, 1, 0), -1);
    EXPECT_EQ(writer.Write("x", 1, 1), 1);
    EXPECT_EQ(ReadText("f.bin"), "axc"); // a write-open keeps the content
    platform::File closed;
    EXPECT_EQ(closed.Read(&c, 1, 0), -1);
    EXPECT_EQ(closed.Size(), -1);
    // Closing a file that was never opened counts as success, although reading it or asking its
    // size fails.
    EXPECT_TRUE(closed.Close());
}

TEST_F(FileTest, OpenFailuresSayWhy) {
    fs::create_directory(PathOf("sub"));
    struct Case {
        std::string path;
        OpenMode mode;
        FileError error;
    };
    // The last two cases fail on their path text: a drive prefix is NotFound, and a parent step is
    // refused because Open was given no rule that allows it.
    const Case cases[] = {
        {PathOf("missing"), OpenMode::Read, FileError::NotFound},
        {PathOf("missing"), OpenMode::Write, FileError::NotFound}, // opening never creates
        {PathOf("sub"), OpenMode::Read, FileError::IsDirectory},
        {PathOf("sub"), OpenMode::ReadWrite, FileError::IsDirectory},
        {"C:" + PathOf("x"), OpenMode::Read, FileError::NotFound},
        {PathOf("sub/../x"), OpenMode::Read, FileError::PathRefused},
    };
    for (const Case& c : cases) {
        // Starts at None, so each failure must overwrite it with its reason.
        FileError error = FileError::None;
        EXPECT_FALSE(platform::File::Open(c.path, c.mode, &error).IsOpen()) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    // Confirms that the failed write-open above left no file behind.
    EXPECT_FALSE(fs::exists(PathOf("missing")));
    EXPECT_FALSE(platform::FileExists(PathOf("sub")));
    EXPECT_TRUE(platform::DirectoryExists(PathOf("sub")));
}

// A named pipe in place of a file (a settings file or the media file a setting names) must fail at
// once: opening one waits for the other end, which never comes.
TEST_F(FileTest, PipesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Write, OpenMode::ReadWrite}) {
        FileError error = FileError::None;
        EXPECT_FALSE(platform::File::Open(PathOf("pipe"), mode, &error).IsOpen());
        // A pipe has no error value of its own.
        EXPECT_EQ(error, FileError::Other);
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(platform::ReadWholeFile(PathOf("pipe"), bytes));
    // Something already exists at this path, but MakeFile still fails because it is not a regular
    // file.
    EXPECT_FALSE(platform::MakeFile(PathOf("pipe")));
    EXPECT_FALSE(platform::FileExists(PathOf("pipe")));
}

TEST_F(FileTest, CreatingKeepsAnExistingFileUnlessAskedToTruncate) {
    WriteText("keep.txt", "scores");
    // No mode is given here, which means keeping what exists.
    EXPECT_TRUE(platform::MakeFile(PathOf("keep.txt")));
    EXPECT_EQ(ReadText("keep.txt"), "scores");
    EXPECT_TRUE(platform::MakeFile(PathOf("keep.txt"), platform::CreateMode::Truncate));
    EXPECT_EQ(ReadText("keep.txt"), "");
    EXPECT_TRUE(platform::MakeFile(PathOf("new.txt")));
    EXPECT_TRUE(platform::FileExists(PathOf("new.txt")));

    fs::create_directory(PathOf("sub"));
    FileError error = FileError::None;
    // An existing directory does not pass for an existing file.
    EXPECT_FALSE(platform::MakeFile(PathOf("sub"), platform::CreateMode::KeepExisting,
                                    platform::PathRule::NoParent, &error));
    EXPECT_EQ(error, FileError::IsDirectory);
    // The folder "none" does not exist, and MakeFile does not create parents.
    EXPECT_FALSE(platform::MakeFile(PathOf("none/x.txt")));
}

TEST_F(FileTest, ReplaceIsAllOrNothing) {
    WriteText("s.ini", "old");
    // Sets a distinctive mode, so that the check below shows the replacement takes over the
    // permissions of the file it replaces.
    fs::permissions(PathOf("s.ini"), fs::perms(0640));
    const std::string text = "new content";
    EXPECT_TRUE(platform::ReplaceFileContents(PathOf("s.ini"), text.data(), text.size()));
    EXPECT_EQ(ReadText("s.ini"), text);
    EXPECT_EQ(fs::status(PathOf("s.ini")).permissions(), fs::perms(0640));

    // A target that cannot be replaced keeps its content and leaves no temporary behind.
    fs::create_directory(PathOf("d"));
    EXPECT_FALSE(platform::ReplaceFileContents(PathOf("d"), "x", 1));
    EXPECT_FALSE(platform::ReplaceFileContents(PathOf("nodir/x"), "x", 1));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) {
        ++entries;
    }
    // Only s.ini and d may remain; a leftover temporary would make it three.
    EXPECT_EQ(entries, 2);
}

TEST_F(FileTest, CreateDirectoriesMakesParents) {
    // The trailing slash is accepted, and the missing parents a and a/b are made on the way.
    EXPECT_TRUE(platform::CreateDirectories(PathOf("a/b/c/")));
    EXPECT_TRUE(platform::DirectoryExists(PathOf("a/b/c")));
    // A directory that is already there counts as success.
    EXPECT_TRUE(platform::CreateDirectories(PathOf("a/b")));
    WriteText("plain", "x");
    // A regular file stands where a parent directory is needed.
    EXPECT_FALSE(platform::CreateDirectories(PathOf("plain/sub")));
}

// Two threads share one File object. Each read carries its own offset, so neither thread can move
// the position the other reads from.
TEST_F(FileTest, ConcurrentReadersThroughOneFileSeeTheirOwnBytes) {
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone would repeat every 256 bytes; adding i >> 8 shifts each block. Offset 0
        // holds 0, while offset 256 holds 1793 mod 256 = 1, so a read from the wrong block shows
        // up.
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    ASSERT_TRUE(platform::ReplaceFileContents(PathOf("big"), data.data(), data.size()));
    const platform::File file = platform::File::Open(PathOf("big"), OpenMode::Read);
    ASSERT_TRUE(file.IsOpen());
    // Each thread has its own seed, buffer and result flag, leaving only the file and the
    // read-only data shared.
    auto reader = [&](unsigned seed, bool* ok) {
        *ok = true;
        std::vector<uint8_t> buf(4096);
        for (int i = 0; i < 2000; ++i) {
            // A simple generator that gives the same offsets on each run; the unsigned arithmetic
            // wraps by definition.
            seed = seed * 1103515245u + 12345u;
            // pos stays below size - 4096 and n is 1 to 4096, so a read never meets the end of the
            // file and must return exactly n bytes.
            const size_t pos = seed % (data.size() - buf.size());
            const size_t n = 1 + (seed >> 20) % buf.size();
            if (file.Read(buf.data(), n, static_cast<int64_t>(pos)) != static_cast<int64_t>(n) ||
                !std::equal(buf.begin(), buf.begin() + static_cast<long>(n),
                            data.begin() + static_cast<long>(pos))) {
                *ok = false;
            }
        }
    };
    bool ok1 = false;
    bool ok2 = false;
    std::thread t1(reader, 1u, &ok1);
    std::thread t2(reader, 2u, &ok2);
    t1.join();
    t2.join();
    // The flags are read only after both joins, when the threads have finished writing them.
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

} // namespace
