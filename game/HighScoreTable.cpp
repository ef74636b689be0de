/*
 * Keeps the best times of one board size, with their names, in a section of the settings file. The
 * constructor reads, cleans and sorts the entries; Insert places a new time and writes the whole
 * table at once, and the destructor tries again if that failed. The arrays stay in ascending order
 * with unused places at the end, which the ranks, the best time and the page made by ToHtml depend
 * on.
 */
#include "game/HighScoreTable.h"

#include "framework/IniFile.h"
#include "framework/MsfFile.h"

#include <algorithm>

namespace {

bool IsBoardSize(const String& text) {
    return text.Equals("4x3") || text.Equals("4x4") || text.Equals("5x5");
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// A name as stored: no control characters, which would break the settings line or the layout.
String CleanName(const String& name) {
    String out(128);
    // The limit counts the characters kept, not those read, so dropped control characters take up
    // none of the length.
    for (int i = 0; i < name.Length() && out.Length() < IniFile::MaxValueLength; ++i) {
        if (!IsControl(name.At(i))) {
            out.AppendChar(name.At(i));
        }
    }
    return out;
}

// The media set's title heads the section; characters that cannot stand in a section name are
// replaced so that the section can always be written.
String SectionTitle() {
    String title(128);
    String raw(128);
    if (theMsfFile && theMsfFile->ReadText(HighScoreTable::TitleEntry, raw)) {
        for (int i = 0; i < raw.Length() && title.Length() < 100; ++i) {
            const char c = raw.At(i);
            title.AppendChar(IsControl(c) || c == ']' ? '_' : c);
        }
    }
    return title;
}

String KeyName(const char* stem, int i) {
    String key(stem);
    key.AppendInt(i);
    return key;
}

// Zeros are added but digits are never cut: 7 in three digits gives 007, while 100 minutes stay
// 100 in a field of two.
void AppendPadded(String& out, int value, int digits) {
    String text(16);
    text.AppendInt(value);
    for (int n = text.Length(); n < digits; ++n) {
        out.AppendChar('0');
    }
    out.Append(text);
}

// The player types the names; unescaped, a '<' in one would be read as markup on the score page.
void AppendEscaped(String& out, const String& text) {
    for (int i = 0; i < text.Length(); ++i) {
        const char c = text.At(i);
        if (c == '&') {
            out.AppendText("&amp;");
        } else if (c == '<') {
            out.AppendText("&lt;");
        } else {
            out.AppendChar(c);
        }
    }
}

} // namespace

void AppendTime(String& out, int ms) {
    if (ms < 0) {
        ms = 0;
    }
    // For 83456 ms this gives 1 minute, then 23456 / 1000 = 23 seconds, then 456: "01:23.456".
    AppendPadded(out, ms / 60000, 2);
    out.AppendChar(':');
    AppendPadded(out, ms % 60000 / 1000, 2);
    out.AppendChar('.');
    AppendPadded(out, ms % 1000, 3);
}

// A size that is not one of the three boards becomes 4x3, and a number of entries outside 1 to
// MaxEntries becomes MaxEntries, so count always fits the arrays.
HighScoreTable::HighScoreTable(const String& size, int entries)
    : SceneObject(0, 0, 0, 0, 0, 0, 0, nullptr), sizeText(IsBoardSize(size) ? size : String("4x3")),
      count(entries >= 1 && entries <= MaxEntries ? entries : MaxEntries) {
    section = SectionTitle();
    section.AppendChar(' ');
    section.Append(sizeText);
    const IniFile ini;
    struct Entry {
        int score;
        String name;
    };
    Entry read[MaxEntries];
    for (int i = 0; i < count; ++i) {
        ini.ReadInt(section, KeyName("score", i), &read[i].score, EmptyScore);
        // A hand-edited negative time is no time.
        if (read[i].score < 0) {
            // EmptyScore is the largest int, so the sort below moves unused places to the end.
            read[i].score = EmptyScore;
        }
        ini.ReadString(section, KeyName("name", i), read[i].name, nullptr);
        read[i].name = CleanName(read[i].name);
    }
    // An edited file may be out of order; ranks and Insert rely on ascending times.
    std::stable_sort(read, read + count, [](const Entry& a, const Entry& b) { return a.score < b.score; });
    for (int i = 0; i < count; ++i) {
        scores[i] = read[i].score;
        names[i] = read[i].name;
    }
}

HighScoreTable::~HighScoreTable() {
    if (dirty) {
        Write();
    }
}

// Returns the rank from 1, or 0 if the time is not entered. With 10000, 20000 and an empty place,
// 15000 stops at index 1, moves 20000 down and returns 2. A time equal to an existing one goes
// ahead of it.
int HighScoreTable::Insert(int ms, const String& name) {
    if (ms < 0 || ms == EmptyScore) {
        return 0;
    }
    int i = 0;
    while (i < count && scores[i] < ms) {
        ++i;
    }
    if (i == count) {
        return 0;
    }
    // Runs from the bottom up, so each entry is copied before it is overwritten; the last one
    // drops out.
    for (int j = count - 1; j > i; --j) {
        scores[j] = scores[j - 1];
        names[j] = names[j - 1];
    }
    scores[i] = ms;
    names[i] = CleanName(name);
    dirty = true;
    Write();
    return i + 1;
}

// Entry i takes slots 2i and 2i + 1, its score and then its name. If writing fails, dirty stays
// set and the destructor makes another attempt.
bool HighScoreTable::Write() {
    String keys[2 * MaxEntries];
    String values[2 * MaxEntries];
    for (int i = 0; i < count; ++i) {
        keys[2 * i] = KeyName("score", i);
        values[2 * i].AppendInt(scores[i]);
        keys[2 * i + 1] = KeyName("name", i);
        values[2 * i + 1] = names[i];
    }
    const bool written = IniFile().WriteStrings(section, keys, values, 2 * count);
    if (written) {
        dirty = false;
    }
    return written;
}

String* HighScoreTable::ToHtml() const {
    auto* html = new String(1024);
    html->AppendText("<html><body><table>");
    for (int i = 0; i < count; ++i) {
        // Empty places come last, so skipping them leaves no gap in the ranks.
        if (scores[i] == EmptyScore) {
            continue;
        }
        html->AppendText("<tr><td width=34 height=32 align=right>");
        html->AppendInt(i + 1);
        html->AppendText(".</td><td width=18 height=32><br></td><td width=382 height=32>");
        AppendEscaped(*html, names[i]);
        html->AppendText("</td><td height=32 align=right>");
        AppendTime(*html, scores[i]);
        html->AppendText("</td></tr>");
    }
    html->AppendText("</table></body></html>");
    return html;
}
