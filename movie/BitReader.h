#pragma once

#include <cstdint>

class Stream;
class RingBitReader;

// Big-endian bit reader with a 32-bit look-ahead window: the window is cur | (next >> count).
// Every read goes through the caller's error word: once it is set, reads return 0 and consume
// nothing, so a parser can run on to its next check without testing every read.
class BitReader {
public:
    explicit BitReader(int bufferSize);
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;
    virtual ~BitReader();

    // Copies bits / 8 bytes (bits a multiple of 8) from the window onward into dst.
    virtual void ReadBytes(int bits, uint8_t* dst, int32_t* error) = 0;
    virtual int BytesLeft() = 0;
    // Loads the next word when count has gone negative; true on error.
    virtual bool Refill() = 0;

    uint32_t Window() const { return cur | (next >> count); }

    // n from 1 to 32.
    uint32_t GetBits(int n, int32_t* error) {
        if (*error) {
            return 0;
        }
        uint32_t value = Window() >> (32 - n);
        Consume(n, error);
        return value;
    }
    void SkipBits(int n, int32_t* error) {
        if (!*error) {
            Consume(n, error);
        }
    }
    // n from 1 to 32; consumes nothing and ignores the error word.
    uint32_t PeekBits(int n) const { return Window() >> (32 - n); }
    // Bits left before the window reaches a byte boundary. The window holds count + loaded bits (a
    // ring's partly filled window keeps them all in next).
    int BitsToByteBoundary() const { return (count + loaded) & 7; }

    // The reservoir is a ring of the reader's own size, owned by the reader; null when it cannot be
    // had.
    RingBitReader* MakeReservoir();
    RingBitReader* Reservoir() const { return reservoir; }
    // The reader failed because the input ended (not because a read or a caller's count failed).
    bool EndOfData() const { return endOfData; }

protected:
    friend class BitCursor;

    void Consume(int n, int32_t* error) {
        cur = n >= 32 ? 0 : cur << n;
        count -= n;
        if (count < 0 && Refill()) {
            *error |= 1;
        }
    }

    uint32_t size = 0;
    uint32_t position = 0;
    uint8_t* buffer = nullptr;
    int32_t count = 0;
    int32_t loaded = 0;
    uint32_t cur = 0;
    uint32_t next = 0;
    RingBitReader* reservoir = nullptr;
    bool endOfData = false;
    // Refill only loads the word at position while position is below size (which a cursor relies on).
    bool wordRefill = false;
};

// A reader's window held in locals for an inner loop, so that the compiler keeps it in registers: the
// same rules as the reader's own reads, written back to the reader by Store (and around every refill).
// The reader must not be read directly while a cursor holds unstored bits.
class BitCursor {
public:
    explicit BitCursor(BitReader* r) : reader(r) { Load(); }

    void Load() {
        cur = reader->cur;
        next = reader->next;
        count = reader->count;
    }
    void Store() const {
        reader->cur = cur;
        reader->next = next;
        reader->count = count;
    }
    uint32_t Window() const { return cur | (next >> count); }
    // n from 1 to 31; like the reader, consumes nothing once the error word is set.
    void Consume(int n, int32_t* error) {
        if (!*error) {
            ConsumeClear(n, error);
        }
    }

    // Consume for a caller that knows the error word is clear.
    void ConsumeClear(int n, int32_t* error) {
        cur <<= n;
        count -= n;
        if (count < 0) {
            Refill(error);
        }
    }

private:
    // A reader whose refill is a plain word load does it here while its buffer lasts; the rest (and
    // every other reader) refill their own way.
    void Refill(int32_t* error) {
        if (reader->wordRefill && reader->position < reader->size) {
            const uint8_t* p = reader->buffer + reader->position;
            cur = count <= -32 ? 0 : next << -count;
            next = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
            reader->position += 4;
            count += 32;
            return;
        }
        Store();
        if (reader->Refill()) {
            *error |= 1;
        }
        Load();
    }

    BitReader* reader;
    uint32_t cur;
    uint32_t next;
    int32_t count;
};

// Reads a Stream in whole buffer fills. The stream is not owned and must outlive the reader.
class StreamBitReader : public BitReader {
public:
    StreamBitReader(Stream* stream, int startOffset, int bufferSize);

    void ReadBytes(int bits, uint8_t* dst, int32_t* error) override;
    int BytesLeft() override;
    bool Refill() override;

private:
    bool Fill();

    Stream* stream;
    uint32_t streamOffset;
    // Zero words still owed after the data: the window may look past the end without error, and only
    // a read of bits beyond the data reports it.
    int32_t tailWords = 0;
};

// A circular buffer fed by Append from another reader.
class RingBitReader : public BitReader {
public:
    explicit RingBitReader(int size);

    void ReadBytes(int bits, uint8_t* dst, int32_t* error) override;
    int BytesLeft() override { return BytesAvailable(); }
    bool Refill() override;

    // Unread bytes from the window's first whole byte to the write position.
    int BytesAvailable() const;
    // Room for appending without overwriting unread bytes.
    int BytesFree() const { return int(size) - 1 - BytesAvailable(); }
    // Copies n bytes from the source into the ring. A count below 0 or beyond the free room sets the
    // error word and copies nothing.
    void Append(int n, BitReader* source, int32_t* error);
    // Moves the read window delta bytes from its current byte position (negative moves back).
    void Seek(int delta);

    bool Starved() const { return starved; }
    // The byte `back` bytes before the write position (1 is the last one appended), for a feeder
    // that looks at what it appended.
    uint8_t RecentByte(int back) const {
        return size ? buffer[(writePosition + size - uint32_t(back) % size) % size] : 0;
    }

private:
    uint8_t ByteAt(uint32_t offset) const { return buffer[offset % size]; }
    void CompleteWindow();

    uint32_t writePosition = 0;
    bool starved = true;
};
