/*
 * Checks how FileSpec builds a path from a name and an optional directory, derives a type code
 * from the extension, and probes or creates files on disk. The first tests are tables of text in
 * and text or code out and touch no files. The later ones use a temporary folder and show that a
 * failed probe leaves the spec invalid, and that parent components are refused unless the
 * directory itself was allowed them.
 */
#include "framework/FileSpec.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

FileSpec Spec(const char* name, const FileSpec* dir = nullptr) {
    return FileSpec(String(name), dir);
}

// One row: name is joined onto dir and must give path, with separators already converted to
// backslashes.
struct SetCase {
    const char* dir; // null: no directory
    const char* name;
    const char* path;
};

TEST(FileSpecTest, SetConvertsSeparatorsAndJoinsWithOneBackslash) {
    const SetCase cases[] = {
        {nullptr, "a/b:c", "a\\b\\c"},
        {nullptr, "C:/x", "C:\\x"},      // a drive's colon stays
        {nullptr, "ab:c:d", "ab\\c\\d"}, // any other colon does not
        {nullptr, "a\\b/c", "a\\b\\c"},
        {"data\\", "\\pic.rix", "data\\pic.rix"},
        {"data", "pic.rix", "data\\pic.rix"},
        {"data\\", "pic.rix", "data\\pic.rix"},
        {"data", "\\pic.rix", "data\\pic.rix"},
        {"", "pic.rix", "pic.rix"},
        {"data", "", "data"},
        {nullptr, "..\\up", "..\\up"}, // kept as written; refused when probed
    };
    for (const SetCase& c : cases) {
        FileSpec dir;
        if (c.dir) {
            dir.Set(String(c.dir));
        }
        // A row without a directory passes a null pointer, not a default-constructed FileSpec, so
        // the constructor's case without a directory is the one tested.
        FileSpec file = Spec(c.name, c.dir ? &dir : nullptr);
        EXPECT_STREQ(file.Path().Text(), c.path) << c.name;
    }
    FileSpec empty = Spec("");
    EXPECT_FALSE(empty.valid);
    FileSpec self = Spec("data");
    // Set must take the directory's text before it overwrites its own, since both are the same
    // object here; otherwise "data" would be lost from the result.
    self.Set(String("x"), &self); // a reference may be joined onto itself
    EXPECT_STREQ(self.Path().Text(), "data\\x");
}

// One row: the extension of path is looked up only in the groups of mask and must give type.
struct TypeCase {
    const char* path;
    TypeGroup mask;
    TypeCode type;
};

TEST(FileSpecTest, TypeFromExtension) {
    // With all six groups allowed, an Unknown in the table is due to the extension and not to the
    // mask. The mask matters for "song.mp3", which is "MPG " among sounds but Unknown among
    // movies.
    const TypeGroup all = TypeGroup::Text | TypeGroup::Picture | TypeGroup::Palette | TypeGroup::Sound |
                          TypeGroup::Movie | TypeGroup::Other;
    const TypeCase cases[] = {
        {"photo.JPEG", TypeGroup::Picture, TypeCode("JPEG")},
        {"archive.tar.gz", all, TypeCode::Unknown},
        {"x.wav", TypeGroup::Picture, TypeCode::Unknown},
        {"x.wav", TypeGroup::Sound, TypeCode("WAVE")},
        {"clip.mpg", TypeGroup::Sound | TypeGroup::Movie, TypeCode("MPG ")},
        {"song.mp3", TypeGroup::Sound, TypeCode("MPG ")},
        {"song.mp3", TypeGroup::Movie, TypeCode::Unknown},
        {"a.b.c", all, TypeCode::Unknown}, // the first dot is taken: "b.c"
        {"x.", all, TypeCode::Unknown},
        {"a.mf", TypeGroup::Other, TypeCode("MF  ")},
        {"pal.rcx", TypeGroup::Palette, TypeCode("RCX ")},
        {"pal.rcx", TypeGroup::Picture, TypeCode::Unknown},
        {"noextension", all, TypeCode::Unknown},
        {"dir.d/file", all, TypeCode::Unknown},
        {"Media/Tessra.MSF", TypeGroup::Other, TypeCode("MSF ")},
        {"readme.text", TypeGroup::Text, TypeCode("TEXT")},
        {"pic.tga", TypeGroup::Picture, TypeCode("TPIC")},
        {"doc.psd", TypeGroup::Picture, TypeCode("8BIM")},
        {".gif", TypeGroup::Picture, TypeCode("GIFf")},
    };
    for (const TypeCase& c : cases) {
        FileSpec file = Spec(c.path);
        // Case does not count, as "photo.JPEG" shows. The extension starts at the first dot of the
        // file name, so "archive.tar.gz" is looked up as "tar.gz" and finds nothing.
        EXPECT_EQ(file.TypeFromExtension(c.mask), c.type) << c.path;
    }
}

TEST(FileSpecTest, TypeCodeBytesReadAsItsText) {
    // The first character sits in the highest byte: T, E, X, T are 0x54, 0x45, 0x58, 0x54.
    EXPECT_EQ(TypeCode("TEXT").value, 0x54584554u);
    EXPECT_EQ(TypeCode::Unknown, TypeCode("????"));
    // Codes are four characters long, and the padding space survives the way back to text.
    EXPECT_STREQ(TypeCode("RIX ").ToText().chars, "RIX ");
}

TEST(FileSpecTest, ExistsAndCreate) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    FileSpec dir = Spec(folder.Path().c_str());
    FileSpec file = Spec("made.dat", &dir);
    // Probing a missing file has a side effect: it clears valid, after which the path reads empty.
    // That is why file is built afresh before Create is tried.
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.valid);
    EXPECT_STREQ(file.Path().Text(), ""); // not valid: the path reads empty

    file = Spec("made.dat", &dir);
    EXPECT_TRUE(file.Create());
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(std::filesystem::file_size(folder.PathOf("made.dat")), 0u);

    // Create keeps what an existing file holds.
    ASSERT_TRUE(folder.WriteText("kept.dat", "abc"));
    FileSpec kept = Spec("kept.dat", &dir);
    // Create answers true for a file that is already there; the 3 bytes of "abc" show that it was
    // not emptied.
    EXPECT_TRUE(kept.Create());
    EXPECT_EQ(std::filesystem::file_size(folder.PathOf("kept.dat")), 3u);

    // A directory is not a file.
    FileSpec asDir = Spec(folder.Path().c_str());
    EXPECT_FALSE(asDir.Exists());
}

TEST(FileSpecTest, ParentComponentsAndDrivesAreRefused) {
    TempFolder folder;
    ASSERT_TRUE(folder.WriteText("inside.txt", "x"));
    std::filesystem::create_directory(folder.PathOf("sub"));
    FileSpec sub = Spec(folder.PathOf("sub").c_str());
    // Joined, this is sub\..\inside.txt, which would lead to the file written above; the answer is
    // false because of the parent component alone.
    FileSpec up = Spec("..\\inside.txt", &sub);
    EXPECT_FALSE(up.Exists());
    EXPECT_FALSE(Spec("C:\\inside.txt").Exists());

    // The user's own directory setting may climb; a name below it may not.
    FileSpec chosen = Spec((folder.PathOf("sub") + "/../").c_str());
    // The permission belongs to the directory spec. Its sub/../ leads back to the temporary
    // folder, where inside.txt is found, while a parent component in the joined name is still
    // refused.
    chosen.AllowParentDirectories();
    FileSpec below = Spec("inside.txt", &chosen);
    EXPECT_TRUE(below.Exists());
    FileSpec climbing = Spec("..\\sub\\..\\inside.txt", &chosen);
    EXPECT_FALSE(climbing.Exists());
}

} // namespace
