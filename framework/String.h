#pragma once

#include <cstdint>

// The framework's text type: single-byte characters in a block that starts with a length byte
// (min(length, 255)) and ends with a NUL, so it serves counted and NUL-terminated interfaces alike.
// Capacity is 128 times a power of two once a buffer exists.
class String {
public:
    static constexpr int MaxCapacity = 1 << 30;

    explicit String(int capacity = 128);
    String(const char* text, int maxLength = 0x7FFFFFFF);
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other) {
        Assign(other);
        return *this;
    }
    String& operator=(String&& other) noexcept;
    virtual ~String();

    // Sets the capacity to 128 doubled until it holds n (it may shrink and cut the text). False when
    // n is beyond MaxCapacity or the block cannot be had; the string then stays as it was.
    bool Reserve(int n);
    // Room for at least minLength characters and a NUL; null when that room cannot be had.
    char* GetBuffer(int minLength);
    // Re-derives the length after a caller wrote through GetBuffer.
    void ReleaseBuffer();
    void Empty();
    void Truncate(int n);

    void Assign(const String& other);
    void AssignText(const char* text);
    void Append(const String& s);
    void AppendText(const char* text);
    void AppendChar(char c);
    void AppendInt(int value);
    void Insert(const String& s, int pos);
    bool Delete(int pos, int count);

    bool Equals(const char* text) const;
    void MakeLower();
    void Trim();
    void StripExtension();
    bool ParseInt(int* out) const;
    bool ParseBinary(int* out) const;
    void CollapseWhitespace();

    // The characters, NUL-terminated; "" without a buffer.
    const char* Text() const { return buffer ? reinterpret_cast<const char*>(buffer + 1) : ""; }
    // The counted form: the length byte followed by the characters; null without a buffer.
    const uint8_t* Counted() const { return buffer; }
    int Length() const { return length; }
    int Capacity() const { return capacity; }
    bool IsEmpty() const { return length == 0; }
    char At(int i) const { return i >= 0 && i < length ? Text()[i] : '\0'; }

private:
    bool EnsureCapacity(int64_t n);
    void AppendBytes(const char* text, int n);
    void SetLength(int n);
    char* Chars() { return reinterpret_cast<char*>(buffer + 1); }

    uint8_t* buffer = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    bool handedOut = false;
};
