#pragma once

#include "framework/String.h"
#include "stage/SceneObject.h"

// The ten best times of one board size with the players' names, kept in the program's settings
// file. Never part of a scene tree: it has no parent, draws nothing and handles no events.
class HighScoreTable : public SceneObject {
public:
    static constexpr int EmptyScore = 0x7FFFFFFF;
    static constexpr int MaxEntries = 10;
    static constexpr int TitleEntry = 7100;

    // sizeText other than "4x3", "4x4" or "5x5" means "4x3"; count outside 1..10 means 10.
    HighScoreTable(const String& sizeText, int count);
    // Writes the table back when it changed and a write since has not stored it.
    ~HighScoreTable() override;
    HighScoreTable(const HighScoreTable&) = delete;
    HighScoreTable& operator=(const HighScoreTable&) = delete;

    // The rank the time takes (1 to count), or 0 when it does not enter. An entered time is written
    // at once, so that no score is lost when the program ends abnormally.
    int Insert(int ms, const String& name);
    // The rows of the entries that hold a time, for the high-score screen.
    String* ToHtml() const;

    int Count() const { return count; }
    int ScoreAt(int i) const { return i >= 0 && i < count ? scores[i] : EmptyScore; }
    const String& NameAt(int i) const { return names[i >= 0 && i < count ? i : 0]; }
    const String& Section() const { return section; }
    const String& SizeText() const { return sizeText; }
    bool Dirty() const { return dirty; }

private:
    bool Write();

    String sizeText;
    bool dirty = false;
    int32_t count;
    int32_t scores[MaxEntries];
    String names[MaxEntries];
    String section;
};

// "mm:ss.mmm" (minutes at least two digits, more when needed) appended to out.
void AppendTime(String& out, int ms);
