#pragma once

#include <cstdint>
#include <vector>

// Writes small synthetic MPEG-1/2 video elementary streams with the picture and prediction forms that
// no encoder on the test machine emits: field pictures, 16x8 and dual-prime prediction, MPEG-1
// slices spanning rows with skipped runs, stuffing and the escape forms. Content is seeded random
// texture; every vector stays inside its reference.
struct MpegVideoWriterOptions {
    int width = 64;
    int height = 64;
    bool mpeg1 = false;
    int chromaFormat = 1; // 1 4:2:0, 2 4:2:2
    bool topFieldFirst = true;
    bool progressiveSequence = false;
    uint32_t seed = 1;
    // End with a sequence end code.
    bool sequenceEnd = false;
    // Intra macroblocks carry concealment motion vectors (MPEG-2).
    bool concealment = false;
};

class MpegVideoWriter {
public:
    enum Type { I = 1, P = 2, B = 3, D = 4 };
    enum Structure { TopField = 1, BottomField = 2, Frame = 3 };
    // Which predictions the macroblocks of a P or B picture may use.
    enum Motion {
        FrameMotion = 1, // frame pictures: frame prediction
        FieldMotion = 2, // field prediction (frame or field pictures)
        DualPrime = 4,   // P pictures only
        Motion16x8 = 8,  // field pictures only
        AnyMotion = 15,
    };

    explicit MpegVideoWriter(const MpegVideoWriterOptions& options);

    // Sequence header (and extension for MPEG-2) and a GOP header.
    void BeginSequence();
    void Gop(bool closed);
    // A frame picture, or one field. For MPEG-1 only frames.
    void Picture(Type type, Structure structure, int temporalReference, int motions = AnyMotion);
    // The stream so far, with a sequence end code when the options ask for it.
    std::vector<uint8_t> Finish();

    int MacroblockColumns() const { return columns; }
    int MacroblockRows() const { return rows; }

private:
    struct Vector {
        int x = 0;
        int y = 0;
    };

    void Bits(uint32_t value, int n);
    void Code(const char* code);
    void ByteAlign();
    void StartCode(uint8_t value);
    void Marker() { Bits(1, 1); }

    void Slice(int row, int firstColumn, int count);
    void Macroblock(int address, int increment);
    void IntraMacroblock(bool quant);
    void InterMacroblock();
    void IntraBlock(int component);
    void NonIntraBlock();
    void Escape(int run, int level);
    void MotionDelta(int delta, int fCode);
    void EncodeVector(int r, int s, const Vector& v, bool fieldVectorInFrame);
    bool Inside(int x, int y, int w, int h, const Vector& v, int planeHeight) const;
    Vector RandomVector(int x, int y, int w, int h, int planeHeight);
    bool FindDualPrime(int x, int y, int h);
    void ResetPredictors();
    int Random(int n);

    MpegVideoWriterOptions options;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int accBits = 0;
    uint32_t rng;
    int columns = 0;
    int rows = 0;

    // Picture state.
    Type type = I;
    Structure structure = Frame;
    int motions = AnyMotion;
    bool framePredFrameDct = true;
    int fCode = 3;
    int qscale = 2;
    int mbColumn = 0;
    int mbRow = 0;
    int dcPred[3] = {};
    int pmv[2][2][2] = {};
    // The previous macroblock's directions, which a skipped B macroblock repeats.
    bool lastForward = false;
    bool lastBackward = false;
    bool secondField = false;
    // A whole reference frame has been written before the current picture.
    bool havePriorReference = false;
    Vector dualPrimeVector;
    Vector dualPrimeDelta;
};
