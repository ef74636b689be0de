#pragma once

#include "graphics/ImageReader.h"
#include "imagefiles/EntryData.h"

#include <cstdint>

class ColorConverter;
struct JpegKernels;
class CubeDiffusion;
class PaletteDither;
class VlcTable;

// Decodes baseline JPEG (sequential DCT, Huffman coding, 8-bit samples, one interleaved scan) with
// one or three components, luma sampled 1x1 or 2x2 and chroma 1x1, straight into surfaces of 8, 15,
// 16, 24 or 32 bits, one row of MCUs at a time.
class JpegReader : public ImageReader {
public:
    static constexpr int kMaxComponents = 3;
    static constexpr int kMaxComponentId = 3;

    explicit JpegReader(Stream* stream);
    ~JpegReader() override;

    // 0, or -1 when the entry cannot be read into memory. Files without a supported frame and scan
    // leave width and height at 0.
    int ReadHeader() override;
    int Decode(Surface& target, int flags, int index, int selector) override;

    // True when the walk is to stop (start of scan or end of image).
    bool HandleMarker(int marker, const uint8_t* segment, int n);
    // Decodes one 8x8 block of component k into 64 spatial samples.
    void DecodeBlock(const VlcTable* dc, const VlcTable* ac, const int32_t* quant, float* block, int k);
    // The inverse DCT, in place.
    static void Idct(const int32_t* coefficients, float* out);

    struct Component {
        int16_t id = 0;
        int16_t h = 1, v = 1;
        int16_t quantTable = 0;
        int16_t dcTable = 0, acTable = 0;
    };

    int16_t precision = 0;
    int16_t componentCount = 0;
    Component components[kMaxComponents];
    int16_t scanComponents = 0;
    bool unsupportedFrame = false;
    int16_t mcuWidth = 8, mcuHeight = 8;
    int32_t quantTables[3][64]{};
    bool quantDefined[3]{};
    // Class x 2 + id, for DC and AC ids 0 and 1.
    VlcTable* tables[4]{};
    int16_t predictors[4]{};
    bool markerSeen = false;

private:
    struct Output;
    void BuildTable(int tableClass, int id, const uint8_t* counts, const uint8_t* symbols);
    bool CheckFrame() const;
    void Fill();
    uint32_t GetBits(int n);
    int DecodeSymbol(const VlcTable* table, const uint16_t* fast);
    int TableIndex(const VlcTable* table) const;
    int Receive(int s);
    void Interrupt();
    void InvalidCode();
    void GatherRow(int r);
    void OutputRow(Output& out, Surface& target, int firstRow, int rows);

    const JpegKernels* kernels = nullptr;
    // Codes of up to kFastBits bits looked up at once: length << 8 | symbol, 0 for longer codes and
    // windows that start no code. One per entry of `tables`.
    static constexpr int kFastBits = 9;
    uint16_t fastTables[4][1 << kFastBits]{};
    // AC codes whose extra bits also lie within the first kCombinedBits: the whole step at once.
    struct CombinedEntry {
        int16_t value = 0;
        uint8_t run = 0;
        uint8_t bits = 0; // code and extra bits; 0 where the slow path decides
    };
    static constexpr int kCombinedBits = 10;
    CombinedEntry combinedTables[2][1 << kCombinedBits]{};
    // The block being decoded; only the terms it sets are cleared after it.
    int32_t coefficients[64]{};
    EntryData data;
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
    // Entropy bits, most significant first; the top `realBits` of them came from the data, the rest
    // are zeros put in at a marker or at the end.
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    int realBits = 0;
    bool markerPending = false;
    bool exhausted = false;

    float* planes[kMaxComponents]{};
    float* chromaRows[2]{};
    // One image row's samples and colours.
    float* rowY = nullptr;
    float* rowCb = nullptr;
    float* rowCr = nullptr;
    uint8_t* rowRgb = nullptr;
    int imageRow = 0;
};
