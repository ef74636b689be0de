// Writes the seed corpus of the markup fuzz target into the folder given as argv[1]: the game's texts
// and the edge cases of the markup.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Puts together two generated texts, a regular table and a deeply nested one, adds them to a list
// of short handwritten ones, and writes each to a numbered file. A failed file turns the exit code
// to 1 but does not stop the rest.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::string table = "<html><body><table>";
    for (int i = 1; i <= 10; ++i) {
        table += "<tr><td width=34 height=32 align=right>" + std::to_string(i) +
                 ".</td><td width=18 height=32><br></td><td width=382 height=32>Player</td>"
                 "<td height=32 align=right>01:15.004</td></tr>";
    }
    table += "</table></body></html>";
    std::string deep;
    // Each round opens seven tags and closes none, so 40 rounds leave 280 elements open, with
    // every table inside a cell of the one before.
    for (int i = 0; i < 40; ++i) {
        deep += "<ul><li><table><tr><td><sub><sup>";
    }
    // Several entries carry numbers at or beyond the range of a 32-bit int, such as 2147483647 and
    // 999999999999, or tags that are misnested or cut off. The \xE9 and \x95 escapes are single
    // bytes, not UTF-8 sequences.
    const std::vector<std::string> seeds = {
        table,
        "First enter your name, then click on \"Play\".<br>Choose the video you would like to "
        "play.<br>Enjoy!",
        "01:15.004",
        "<p align=right>right</p><center>centre</center><br><br>x<br/>y",
        "<font face=Fuzz size=+2 color=#ff8000>a<b>b<i>c<u>d</u></i></b></font><h1>head</h1><h6>six</h6>",
        "<a href=next>link</a> <a href=#end>down</a><a name=end>end</a><link>",
        "<img resid=4000> <img resid=4000 align=left>left <img resid=4000 align=right>right <img "
        "src=../x.bmp>",
        "x<sub>sub</sub><sup>sup</sup><ul><li>one<li>two</ul>",
        "&lt;b&gt; &amp; &#060; &#39; &#999999999999; &copy; &eacute; &AMP; Tom&Jerry &trade;",
        "<table width=100000% cellpadding=2147483647 border><tr><td "
        "width=99999>a</td><td>b</td></tr></table>",
        "<table><tr><td>ab</li>cd</td ></tr x></table   >ef</td",
        deep + "x",
        "<head><title>t</title></head><body bgcolor=#123456 text=#ffffff link=#00ff00>body</body>",
        "a\tb\r\nc\n\rd \xE9t\xE9 \x95",
        "<font size=30000>big</font><font size=-30000>small</font>",
    };
    bool ok = true;
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The number is the position in the list, so an entry inserted in the middle renames the
        // files after it. Binary mode preserves the lone \r and \n characters.
        std::ofstream out(dir / ("seed-" + std::to_string(i) + ".html"), std::ios::binary);
        out << seeds[i];
        ok = ok && out.good();
    }
    return ok ? 0 : 1;
}
