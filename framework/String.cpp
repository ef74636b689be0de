/*
 * Keeps growable single-byte text in one heap block and edits, compares and parses it there.
 * Growth goes through Reserve, which replaces the block, and nearly every edit ends in SetLength,
 * which brings the length byte, the length field and the closing NUL into step. Code that writes
 * through GetBuffer has to call ReleaseBuffer before the length is right again. When memory cannot
 * be had, the editing methods leave the old text in place and mostly do so silently.
 */
#include "framework/String.h"

#include "framework/Memory.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

bool IsBlank(char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as blank. Control characters do count.
    return static_cast<unsigned char>(c) <= 32;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

String::String(int capacity) {
    if (!Reserve(capacity)) {
        Reserve(0);
    }
}

String::String(const char* text, int maxLength) {
    int n = 0;
    if (text) {
        // The limit is tested before the character, so text that fills maxLength exactly needs no
        // NUL.
        while (n < maxLength && text[n]) {
            ++n;
        }
    }
    // Text that cannot be held gives an empty string, not a shortened one.
    if (!Reserve(n)) {
        Reserve(0);
        return;
    }
    if (n > 0) {
        std::memcpy(Chars(), text, static_cast<size_t>(n));
    }
    SetLength(n);
}

String::String(const String& other) {
    Assign(other);
}

// The source is left with no buffer and length 0, a state the other methods have to cope with.
String::String(String&& other) noexcept
    : buffer(std::exchange(other.buffer, nullptr)), length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0)), handedOut(std::exchange(other.handedOut, false)) {}

// The old block passes to the other string, which frees it in its destructor.
String& String::operator=(String&& other) noexcept {
    std::swap(buffer, other.buffer);
    std::swap(length, other.length);
    std::swap(capacity, other.capacity);
    std::swap(handedOut, other.handedOut);
    return *this;
}

String::~String() {
    FreeMemory(buffer);
}

// Needs a buffer and 0 <= n <= capacity. A length of 300 stores 255 in the length byte and 300 in
// the field.
void String::SetLength(int n) {
    length = n;
    buffer[0] = static_cast<uint8_t>(n < 255 ? n : 255);
    Chars()[n] = '\0';
}

bool String::Reserve(int n) {
    if (n > MaxCapacity) {
        return false;
    }
    int wanted = 128;
    // 300 gives 512. MaxCapacity is itself 128 doubled 23 times, so the loop cannot step past it
    // or overflow.
    while (wanted < n) {
        wanted *= 2;
    }
    if (buffer && wanted == capacity) {
        return true;
    }
    // The two extra bytes are the length byte in front and the NUL behind a completely full text.
    auto* fresh = static_cast<uint8_t*>(AllocateMemory(wanted + 2));
    if (!fresh) {
        // The old text stays: losing it would be worse than not growing.
        return false;
    }
    int kept = 0;
    if (buffer) {
        const char* old = Chars();
        const int limit = capacity < wanted ? capacity : wanted;
        // Counted from the characters rather than taken from the length, so text written through
        // GetBuffer but not yet released survives too. When shrinking, the new capacity cuts it.
        while (kept < limit && old[kept]) {
            ++kept;
        }
        std::memcpy(fresh + 1, old, static_cast<size_t>(kept));
        FreeMemory(buffer);
    }
    buffer = fresh;
    capacity = wanted;
    SetLength(kept);
    return true;
}

// Unlike Reserve this never shrinks. The 64-bit argument lets callers pass a sum of lengths
// without overflow.
bool String::EnsureCapacity(int64_t n) {
    if (buffer && capacity >= n) {
        return true;
    }
    return n <= MaxCapacity && Reserve(static_cast<int>(n));
}

char* String::GetBuffer(int minLength) {
    if (!EnsureCapacity(minLength)) {
        return nullptr;
    }
    // Tells ReleaseBuffer that the length on record may no longer describe the text. The pointer
    // handed out dies with the next change of capacity.
    handedOut = true;
    return Chars();
}

void String::ReleaseBuffer() {
    if (!buffer) {
        return;
    }
    // After GetBuffer the caller may have filled the block to the brim, so the search covers the
    // whole capacity. If it finds no NUL, the length becomes the capacity.
    int limit = capacity;
    if (!handedOut) {
        // The length byte saturates at 255; a longer string keeps its own length.
        limit = buffer[0] == 255 && length >= 255 ? length : buffer[0];
        if (limit > capacity) {
            limit = capacity;
        }
    }
    SetLength(static_cast<int>(strnlen(Chars(), static_cast<size_t>(limit))));
}

void String::Empty() {
    if (buffer) {
        // Done before Reserve so that no text is carried over, and so that the string is empty
        // even if Reserve fails.
        SetLength(0);
    }
    Reserve(0);
}

void String::Truncate(int n) {
    if (n >= 0 && n < length) {
        SetLength(n);
    }
}

void String::Assign(const String& other) {
    if (&other == this) {
        return;
    }
    // Takes over the other's capacity, which may shrink this block; a source without a buffer
    // gives the minimum of 128.
    if (!Reserve(other.capacity)) {
        return;
    }
    if (other.length > 0) {
        std::memcpy(Chars(), other.Text(), static_cast<size_t>(other.length));
    }
    SetLength(other.length);
}

void String::AssignText(const char* text) {
    if (!text) {
        Empty();
        return;
    }
    const size_t n = std::strlen(text);
    const bool inside = buffer && text >= Chars() && text <= Chars() + capacity;
    // Text within this string's own block already fits, so growing, which would free it, is
    // skipped. The memmove below copes with the overlap.
    if (!inside && (n > static_cast<size_t>(MaxCapacity) || !EnsureCapacity(static_cast<int64_t>(n)))) {
        return;
    }
    std::memmove(Chars(), text, n);
    SetLength(static_cast<int>(n));
}

void String::AppendBytes(const char* text, int n) {
    if (n <= 0) {
        return;
    }
    // The text may lie in this string's own block, which growing frees.
    const bool inside = buffer && text >= Chars() && text <= Chars() + capacity;
    // Remembered as an offset because growth may replace the block. Appending "abc" to itself
    // keeps offset 0, finds the text again in the new block and gives "abcabc".
    const ptrdiff_t offset = inside ? text - Chars() : 0;
    if (!EnsureCapacity(static_cast<int64_t>(length) + n)) {
        return;
    }
    if (inside) {
        text = Chars() + offset;
    }
    std::memmove(Chars() + length, text, static_cast<size_t>(n));
    SetLength(length + n);
}

void String::Append(const String& s) {
    AppendBytes(s.Text(), s.length);
}

void String::AppendText(const char* text) {
    if (!text) {
        return;
    }
    const size_t n = std::strlen(text);
    if (n > static_cast<size_t>(MaxCapacity)) {
        return;
    }
    AppendBytes(text, static_cast<int>(n));
}

void String::AppendChar(char c) {
    // A NUL inside the text would make the recorded length disagree with where readers see the
    // end.
    if (c != '\0') {
        AppendBytes(&c, 1);
    }
}

void String::AppendInt(int value) {
    // 11 characters hold the longest value, "-2147483648".
    if (!EnsureCapacity(static_cast<int64_t>(length) + 11)) {
        return;
    }
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    AppendBytes(digits, n);
}

void String::Insert(const String& s, int pos) {
    if (s.length == 0) {
        return;
    }
    if (&s == this) {
        // Shifting the tail would change the source while it is being read, so a string is
        // inserted into itself from a copy.
        const String copy(s);
        Insert(copy, pos);
        return;
    }
    if (pos < 0) {
        pos = 0;
    }
    if (pos >= length) {
        Append(s);
        return;
    }
    const int n = s.length;
    if (!EnsureCapacity(static_cast<int64_t>(length) + n)) {
        return;
    }
    // The tail has to move before the gap is filled. Inserting "cd" into "abef" at 2 moves "ef" to
    // 4, then writes "cd" at 2.
    std::memmove(Chars() + pos + n, Chars() + pos, static_cast<size_t>(length - pos));
    std::memcpy(Chars() + pos, s.Text(), static_cast<size_t>(n));
    SetLength(length + n);
}

bool String::Delete(int pos, int count) {
    if (pos < 0 || pos > length || count < 0) {
        return false;
    }
    // A count past the end is cut: deleting 10 at position 4 of "abcdef" removes 2. A position
    // equal to the length is valid and removes nothing.
    const int n = count < length - pos ? count : length - pos;
    if (n == 0) {
        return true;
    }
    std::memmove(Chars() + pos, Chars() + pos + n, static_cast<size_t>(length - pos - n));
    SetLength(length - n);
    return true;
}

bool String::Equals(const char* text) const {
    if (!text) {
        return false;
    }
    const char* own = Text();
    for (int i = 0; i < length; ++i) {
        // Stopping at the other text's NUL keeps the loop from reading past a shorter text.
        if (text[i] == '\0' || text[i] != own[i]) {
            return false;
        }
    }
    return text[length] == '\0';
}

void String::MakeLower() {
    if (!buffer) {
        return;
    }
    char* s = Chars();
    for (int i = 0; i < length; ++i) {
        // Only A to Z change; bytes above 127 stay as they are.
        if (s[i] >= 'A' && s[i] <= 'Z') {
            s[i] = static_cast<char>(s[i] + ('a' - 'A'));
        }
    }
}

void String::Trim() {
    if (!buffer) {
        return;
    }
    char* s = Chars();
    int begin = 0;
    int end = length;
    while (begin < end && IsBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(s[end - 1])) {
        --end;
    }
    std::memmove(s, s + begin, static_cast<size_t>(end - begin));
    SetLength(end - begin);
}

void String::StripExtension() {
    const char* s = Text();
    // Stops at index 1, so a leading dot is not taken for an extension: ".cfg" stays whole, while
    // "a.b.txt" becomes "a.b". A dot before the last ':' or '\\' is not reached.
    for (int i = length - 1; i >= 1; --i) {
        if (s[i] == '.') {
            SetLength(i);
            return;
        }
        if (s[i] == ':' || s[i] == '\\') {
            return;
        }
    }
}

bool String::ParseInt(int* out) const {
    int result = 0;
    const char* s = Text();
    int i = 0;
    // Skips to the first sign or digit, so "abc-12x" gives -12. A sign without digits behind it
    // gives 0 and still returns true.
    while (i < length && s[i] != '+' && s[i] != '-' && !IsDigit(s[i])) {
        ++i;
    }
    const bool started = i < length;
    if (started) {
        const bool negative = s[i] == '-';
        // Saturates instead of wrapping: a hand-edited setting of 20 digits reads as the limit.
        const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
        int64_t value = IsDigit(s[i]) ? s[i] - '0' : 0;
        for (++i; i < length && IsDigit(s[i]); ++i) {
            // Since the value is held at the limit after each digit, this step stays far inside 64
            // bits.
            value = value * 10 + (s[i] - '0');
            if (value > limit) {
                value = limit;
            }
        }
        result = static_cast<int>(negative ? -value : value);
    }
    if (out) {
        *out = result;
    }
    return started;
}

bool String::ParseBinary(int* out) const {
    uint32_t value = 0;
    const char* s = Text();
    int i = 0;
    while (i < length && (s[i] == '0' || s[i] == '1')) {
        // Reading stops at the first other character, so "1012" gives 5. Past 32 digits the
        // earliest ones drop out of the unsigned value.
        value = value * 2 + static_cast<uint32_t>(s[i] - '0');
        ++i;
    }
    if (out) {
        *out = static_cast<int>(value);
    }
    return i > 0;
}

void String::CollapseWhitespace() {
    if (!buffer) {
        return;
    }
    char* s = Chars();
    int w = 0;
    // Reporting a space before anything is written makes leading blanks vanish by the same test
    // that merges repeated ones.
    auto previous = [&] { return w > 0 ? s[w - 1] : ' '; };
    for (int r = 0; r < length;) {
        const char c = s[r];
        if (!IsBlank(c)) {
            // Writing in place works because the write index never overtakes the read index: each
            // character written uses up at least one read.
            s[w++] = c;
            ++r;
        } else if (c == ' ' || c == '\t') {
            if (previous() != ' ') {
                s[w++] = ' ';
            }
            ++r;
        } else if (c == '\r' || c == '\n') {
            while (r < length && (s[r] == '\r' || s[r] == '\n')) {
                ++r;
            }
            // A break ends a word, but a hyphen joins the halves of a word split over two lines.
            if (r < length && w > 0 && previous() != '-' && previous() != ' ') {
                s[w++] = ' ';
            }
        } else {
            // Other control characters vanish without leaving a space.
            ++r;
        }
    }
    while (w > 0 && IsBlank(s[w - 1])) {
        --w;
    }
    SetLength(w);
}
