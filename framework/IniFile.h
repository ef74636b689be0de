#pragma once

#include "framework/String.h"

// A settings file, known by its name only: no cache, every read and write goes to the platform's
// settings engine at once. The name has no directory, so the engine puts it in its own place.
class IniFile : public String {
public:
    // Named after the running program's executable; empty without an application.
    IniFile();
    // base without its extension, + ".ini", lower-cased.
    explicit IniFile(const String& base);

    // The name the default constructor gives for an executable at path ("/x/Game.EXE" -> game.ini);
    // empty for an empty path.
    static IniFile ForExecutable(const char* path);

    // The value (at most 127 characters) or defaultValue's text; false only without a buffer.
    bool ReadString(const String& section, const String& key, String& out, const String* defaultValue) const;
    // True with the number when the value holds a sign or digit; else defaultValue and false.
    bool ReadInt(const String& section, const String& key, int* out, int defaultValue) const;
    bool WriteString(const String& section, const String& key, const String& value) const;
    bool WriteInt(const String& section, const String& key, int value) const;
    // Writes count keys of one section in one replacement of the file, so that a crash midway
    // leaves either all the old values or all the new ones.
    bool WriteStrings(const String& section, const String* keys, const String* values, int count) const;

    static constexpr int MaxValueLength = 127;
};
