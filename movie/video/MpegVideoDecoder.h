#pragma once

#include "movie/BitReader.h"
#include "movie/VlcTable.h"
#include "movie/video/MpegVideoPredict.h"
#include "movie/video/YuvPicture.h"

#include <cstdint>

struct MpegVideoFastCoefficient;

// Decodes an MPEG-1 or MPEG-2 main-profile video elementary stream picture by picture into the
// pictures of a fixed pool. Every read goes through one error word; once it is set the decoder is
// finished.
class MpegVideoDecoder {
public:
    static constexpr int DefaultPoolSize = 15;

    explicit MpegVideoDecoder(int poolSize = DefaultPoolSize);
    MpegVideoDecoder(const MpegVideoDecoder&) = delete;
    MpegVideoDecoder& operator=(const MpegVideoDecoder&) = delete;
    virtual ~MpegVideoDecoder();

    // Reads up to and including the first sequence header (and its extensions); the error word.
    int32_t Start(BitReader* reader);
    // True when a picture header is ready (or the sequence has ended).
    bool NextPictureHeader();
    bool SetSkip(bool skip) {
        decodeSwitch = !skip;
        return skip;
    }
    // Decodes or passes over the picture whose header was read; true when no error.
    bool DecodeOrSkip();
    double FrameRate() const;
    bool HasFreePicture() const { return FindFreePicture() != nullptr; }
    DisplayPicture* FindFreePicture() const;

    int Width() const { return horizontal_size | horizontal_size_extension << 12; }
    int Height() const { return vertical_size | vertical_size_extension << 12; }
    DisplayPicture* CurrentPicture() const { return current; }
    DisplayPicture* BackwardReference() const { return backward; }
    DisplayPicture* ForwardReference() const { return forward; }
    int32_t Error() const { return error; }
    // The last picture header was not decoded: its references were missing or no pool picture was
    // free.
    bool PictureRefused() const { return pictureRefused; }

    // What the player reads directly.
    int32_t mpegVersion = 0;
    bool newGop = false;
    int32_t temporal_reference = 0;
    int32_t picture_coding_type = 0;
    int32_t closed_gop = 0;
    int32_t broken_link = 0;
    bool secondFieldPending = false;
    bool referenceMissing = true;
    bool endOfSequence = false;

    // Sequence layer.
    int32_t horizontal_size = 0;
    int32_t vertical_size = 0;
    int32_t aspect_ratio_information = 0;
    int32_t frame_rate_code = 0;
    int32_t bit_rate_value = 0;
    int32_t vbv_buffer_size_value = 0;
    int32_t constrained_parameters_flag = 0;
    int32_t profile_and_level_indication = 0;
    int32_t progressive_sequence = 1;
    int32_t chroma_format = 1;
    int32_t horizontal_size_extension = 0;
    int32_t vertical_size_extension = 0;
    int32_t bit_rate_extension = 0;
    int32_t vbv_buffer_size_extension = 0;
    int32_t low_delay = 0;
    int32_t frame_rate_extension_n = 0;
    int32_t frame_rate_extension_d = 0;
    int32_t video_format = 0;
    int32_t colour_description = 0;
    int32_t colour_primaries = 0;
    int32_t transfer_characteristics = 0;
    int32_t matrix_coefficients = 5;
    int32_t display_horizontal_size = 0;
    int32_t display_vertical_size = 0;

    // Picture layer.
    int32_t vbv_delay = 0;
    int32_t full_pel_forward_vector = 0;
    int32_t forward_f_code = 0;
    int32_t full_pel_backward_vector = 0;
    int32_t backward_f_code = 0;
    int32_t f_code[2][2] = {};
    int32_t intra_dc_precision = 0;
    int32_t picture_structure = 3;
    int32_t bottomFieldFirst = 0;
    int32_t frame_pred_frame_dct = 1;
    int32_t concealment_motion_vectors = 0;
    int32_t q_scale_type = 0;
    int32_t intra_vlc_format = 0;
    int32_t alternate_scan = 0;
    int32_t repeat_first_field = 0;
    int32_t chroma_420_type = 1;
    int32_t progressive_frame = 1;
    int32_t bottomField = 0;
    int32_t drop_frame_flag = 0;
    int32_t timeCodeHours = 0;
    int32_t timeCodeMinutes = 0;
    int32_t timeCodeSeconds = 0;
    int32_t timeCodePictures = 0;

    int32_t quantiser_scale_code = 0;
    int32_t quantiser_scale = 0;

    // Prescaled quantiser matrices, raster order.
    int32_t defaultIntraMatrix[64] = {};
    int32_t intraMatrix[64] = {};
    int32_t nonIntraMatrix[64] = {};
    int32_t chromaIntraMatrix[64] = {};
    int32_t chromaNonIntraMatrix[64] = {};
    const int32_t* lumaIntra = defaultIntraMatrix;
    const int32_t* lumaNonIntra = nonIntraMatrix;
    const int32_t* chromaIntra = defaultIntraMatrix;
    const int32_t* chromaNonIntra = nonIntraMatrix;
    bool lumaNonIntraDefault = true;
    bool chromaNonIntraDefault = true;

    // Per-block hooks the tests and the SIMD forms share.
    struct Block {
        alignas(32) int32_t coefficients[64];
        uint8_t rows;    // bit r: row r holds a non-zero coefficient
        uint8_t columns; // bit c: column c does
        int32_t count;   // coefficients decoded, the DC counting as one
    };
    static void InverseDct(Block& block);
    static void StoreBlock(const int32_t* values, uint8_t* dst, int stride);
    static void AddBlock(const int32_t* values, uint8_t* dst, int stride);
    static void PrescaleMatrix(const uint8_t* raster, int32_t* out);

private:
    enum MotionType { MotionField = 1, MotionFrame = 2, Motion16x8 = 2, MotionDualPrime = 3 };
    using PlaneView = MpegVideoPlaneView;

    // Sequence, GOP and picture layer.
    bool NextStartCode();
    uint32_t ValueByte() const;
    bool ReadSequenceHeader();
    bool ReadSequenceExtension();
    void ReadMatrix(int32_t* out);
    uint32_t ReadExtensionsAndUserData(int context);
    void ReadExtension(int context);
    void ReadSequenceDisplayExtension();
    void ReadQuantMatrixExtension();
    void ReadPictureDisplayExtension();
    void ReadGopHeader();
    bool ReadPictureHeader();
    bool ReadPictureCodingExtension();
    void SetMpeg1Defaults();
    bool SetUp();
    void DecodePicture();
    void SkipPicture();
    void AfterPicture();
    void DropReferences();
    void ShiftReferences();
    void UpdateQuantiserScale();
    DisplayPicture* HalfSampleTarget() const;
    void Fail() { error |= 1; }
    uint32_t Bits(int n) { return reader->GetBits(n, &error); }
    void Skip(int n) { reader->SkipBits(n, &error); }

    // Slice, macroblock and block layer.
    void DecodeSlice();
    bool DecodeMacroblock();
    void SkipMacroblocks(int count);
    void ReadMacroblockModes();
    void DecodeBlocks(bool intra, int cbp);
    void DecodeIntraBlock(int component);
    void DecodeNonIntraBlock(const int32_t* matrix, bool flat);
    // One run and signed level; false at the end of the block or on an error. The sign bit after a
    // code is taken with the code.
    bool ReadCoefficient(const VlcTable* table, int* run, int* level) {
        if (error) {
            return false;
        }
        uint32_t window = reader->Window();
        const VlcTable::Entry* e = table->Lookup(window);
        if (!e) {
            Fail();
            return false;
        }
        int value = uint16_t(e->value);
        if (value == VlcTableSet::EndOfBlock) {
            Skip(e->length);
            return false;
        }
        if (value == VlcTableSet::Escape) {
            Skip(e->length);
            *level = ReadEscape(run);
            return !error;
        }
        bool negative = (window << e->length) >> 31;
        Skip(e->length + 1);
        *run = value >> 8;
        *level = negative ? -(value & 0xFF) : value & 0xFF;
        return !error;
    }
    int ReadEscape(int* run);
    // Short codes with their sign come by one look-up (tables defined with the block layer); the rest
    // through ReadCoefficient: run << 16 | level as 16 bits, or -1 at the end of the block or on an error.
    int ReadCoefficientSlow(const VlcTable* table);
    void FinishBlock(uint64_t occupied);
    template <bool Intra>
    uint64_t DecodeCoefficients(const MpegVideoFastCoefficient* fast, const VlcTable* table, const int32_t* m,
                                int shift);
    int DecodeVlc(const VlcTable* table) {
        if (error) {
            return 0;
        }
        const VlcTable::Entry* e = table->Lookup(reader->Window());
        if (!e) {
            Fail();
            return 0;
        }
        Skip(e->length);
        return e->value;
    }
    void ResetDcPredictors();
    void ResetMotionPredictors();
    uint8_t* BlockAddress(int plane, int block, int* stride) const;

    // Motion compensation.
    void ReadMotionVectors(int s);
    void ReadMotionVector(int r, int s, int t);
    void DeriveDualPrimeVectors(int mvx, int mvy);
    void FormPrediction();
    void CopyMacroblocks(int address, int count);
    void PredictMacroblock(const DisplayPicture* ref, int refField, int dstField, int height, int yOffset,
                           int vx, int vy, bool average);
    PlaneView ReferenceView(const DisplayPicture* ref, int plane, int field, bool half) const;

    BitReader* reader = nullptr;
    int32_t error = 0;
    bool decodeSwitch = true;
    bool setUp = false;
    bool pictureRefused = false;
    bool sequenceExtensionRead = false;
    bool sequenceDisplayExtensionRead = false;
    VlcTableSet* tables = nullptr;
    const VlcTable* intraDctTable = nullptr;
    const MpegVideoFastCoefficient* fastIntraTable = nullptr;
    const MpegVideoFastCoefficient* fastNonIntraTable = nullptr;

    // Pictures.
    int poolSize = 0;
    DisplayPicture** pool = nullptr;
    DisplayPicture* current = nullptr;
    DisplayPicture* backward = nullptr;
    DisplayPicture* forward = nullptr;
    DisplayPicture* pred[4] = {};
    DisplayPicture* halfSampleTargets[2] = {};
    int32_t setUpColumns = 0;
    int32_t setUpRows = 0;
    int32_t setUpChromaFormat = 0;
    int32_t setUpWidth = 0;
    int32_t setUpHeight = 0;

    // Slice and macroblock state.
    int32_t macroblockRow = 0;
    int32_t macroblockColumn = 0;
    int32_t macroblockAddress = 0;
    int32_t macroblockLimit = 0;
    int32_t pictureRows = 0;
    bool firstInSlice = false;
    int32_t macroblock_quant = 0;
    int32_t macroblock_motion_forward = 0;
    int32_t macroblock_motion_backward = 0;
    int32_t macroblock_pattern = 0;
    int32_t macroblock_intra = 0;
    int32_t motion_type = MotionFrame;
    int32_t motion_vector_count = 1;
    int32_t mv_field = 0;
    int32_t dmv = 0;
    int32_t dct_type = 0;
    int32_t dc_dct_pred[3] = {};
    int32_t PMV[2][2][2] = {};
    int32_t motion_vertical_field_select[2][2] = {};
    int32_t dmvector[2] = {};
    int32_t dualPrime[2][2] = {};
    Block block{};

    // The per-pixel work, in the fastest form the processor has.
    void (*inverseDct)(Block& block) = InverseDct;
    void (*storeBlock)(const int32_t* values, uint8_t* dst, int stride) = StoreBlock;
    void (*addBlock)(const int32_t* values, uint8_t* dst, int stride) = AddBlock;
    bool (*predictArea)(const MpegVideoPlaneView& src, uint8_t* dst, int dstStride, int w, int h, int sx,
                        int sy, int halfY, bool average) = PredictArea;
};
