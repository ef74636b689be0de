/*
 * Parses MPEG-1 and MPEG-2 video headers and drives decoding one picture at a time. Start reads
 * the first sequence header; the caller then alternates NextPictureHeader and DecodeOrSkip until
 * endOfSequence is set. The parsing methods hand over to one another with the reader on the value
 * byte of a start code, and a set error stops their loops. The first picture header triggers
 * SetUp, which sizes the picture pool. A picture leaves the pool when DecodePicture takes it and
 * is free again once neither display, prediction nor an outside reference holds it.
 */
#include "movie/video/MpegVideoDecoder.h"

#include "graphics/ColorConverter.h"
#include "movie/BitReader.h"
#include "movie/VlcTable.h"
#include "movie/video/MpegVideoKernels.h"
#include "movie/video/MpegVideoTables.h"
#include "platform/CpuFeatures.h"

#include <new>

using namespace MpegVideoTables;

namespace {

// These are the bytes that follow the prefix 00 00 01. A slice's value is its macroblock row plus
// one, so 01 to AF are all slices.
enum StartCode : uint32_t {
    PictureStart = 0x00,
    SliceFirst = 0x01,
    SliceLast = 0xAF,
    UserData = 0xB2,
    SequenceHeader = 0xB3,
    Extension = 0xB5,
    SequenceEnd = 0xB7,
    GroupStart = 0xB8,
};

// The four bits after an Extension start code, which tell what kind of extension follows.
enum ExtensionId {
    SequenceExtensionId = 1,
    SequenceDisplayId = 2,
    QuantMatrixId = 3,
    CopyrightId = 4,
    SequenceScalableId = 5,
    PictureDisplayId = 7,
    PictureCodingId = 8,
    PictureSpatialScalableId = 9,
    PictureTemporalScalableId = 10,
};

} // namespace

// Nothing here reports failure directly. A missing pool becomes poolSize 0 and missing tables stay
// null, both of which Start refuses; a single picture that could not be made is caught by SetUp.
MpegVideoDecoder::MpegVideoDecoder(int poolSize) : poolSize(poolSize > 0 ? poolSize : 0) {
    pool = new (std::nothrow) DisplayPicture*[size_t(this->poolSize)]();
    if (!pool) {
        this->poolSize = 0;
    }
    for (int i = 0; i < this->poolSize; ++i) {
        pool[i] = new (std::nothrow) DisplayPicture;
    }
    // The table set is shared and counted, so the destructor gives it back only if this call
    // succeeded.
    tables = VlcTableSet::Acquire();
    MpegVideoKernels k = SelectMpegVideoKernels(platform::DetectCpuFeatures());
    inverseDct = k.inverseDct;
    storeBlock = k.storeBlock;
    addBlock = k.addBlock;
    predictArea = k.predictArea;
    intraDctTable = tables ? tables->Get(VlcTableSet::DctCoefficientsZero) : nullptr;
}

MpegVideoDecoder::~MpegVideoDecoder() {
    for (int i = 0; i < poolSize; ++i) {
        if (pool[i]) {
            // Drops only the pool's own reference, so a picture that someone else still counts
            // outlives the decoder.
            pool[i]->Release();
        }
    }
    delete[] pool;
    for (DisplayPicture* t : halfSampleTargets) {
        if (t) {
            t->Release();
        }
    }
    if (tables) {
        VlcTableSet::Release();
    }
}

// Looks without consuming, so a caller can choose by the start code and the method it chooses then
// skips these 8 bits itself.
uint32_t MpegVideoDecoder::ValueByte() const {
    return reader->PeekBits(8);
}

// Leaves the reader on the value byte of the next start code. False when the input ran out first.
bool MpegVideoDecoder::NextStartCode() {
    // Start codes begin on byte boundaries. After 5 bits of a byte have been read, 3 are skipped
    // here, and the search can then go on in whole bytes.
    int toBoundary = reader->BitsToByteBoundary();
    if (toBoundary) {
        Skip(toBoundary);
    }
    while (!error && reader->PeekBits(24) != 0x000001) {
        Skip(8);
    }
    // Steps over the prefix only, which leaves the value byte for ValueByte.
    Skip(24);
    return !error;
}

// The extension fields scale the table rate: 24 with n = 1 and d = 3 gives 24 * 2 / 4 = 12. MPEG-1
// sets both to 0, which keeps the table rate as it is.
double MpegVideoDecoder::FrameRate() const {
    return kFrameRates[frame_rate_code & 15] * (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1);
}

DisplayPicture* MpegVideoDecoder::FindFreePicture() const {
    for (int i = 0; i < poolSize; ++i) {
        DisplayPicture* p = pool[i];
        // A count of 1 means that only the pool refers to the picture. Both hold flags must be
        // clear too, or a picture still waiting to be shown or predicted from would be
        // overwritten.
        if (p && p->HasPlanes() && !p->heldAsReference && !p->heldForDisplay && p->Count() == 1) {
            return p;
        }
    }
    return nullptr;
}

void MpegVideoDecoder::PrescaleMatrix(const uint8_t* raster, int32_t* out) {
    for (int i = 0; i < 64; ++i) {
        // Halves the product and rounds halves up, so a product of 7 is stored as 4.
        out[i] = (kPrescale[i] * int32_t(raster[i]) + 1) >> 1;
    }
}

// 64 values in zigzag order, stored in raster order and prescaled.
void MpegVideoDecoder::ReadMatrix(int32_t* out) {
    uint8_t raster[64];
    for (int i = 0; i < 64; ++i) {
        raster[kZigzagScan[i]] = uint8_t(Bits(8));
    }
    PrescaleMatrix(raster, out);
}

// Returns 0 when the stream can be decoded. Everything before the first sequence header is passed
// over, and the start code right after that header decides the version: an extension there means
// MPEG-2.
int32_t MpegVideoDecoder::Start(BitReader* newReader) {
    if (!tables || !newReader || poolSize == 0) {
        Fail();
        return error;
    }
    reader = newReader;
    endOfSequence = false;
    do {
        NextStartCode();
    } while (!error && ValueByte() != SequenceHeader);
    if (!ReadSequenceHeader()) {
        return error;
    }
    if (ValueByte() == Extension) {
        mpegVersion = 2;
        if (ReadSequenceExtension()) {
            ReadExtensionsAndUserData(0);
        }
    } else {
        mpegVersion = 1;
        SetMpeg1Defaults();
    }
    // Only 4:2:0 (1) and 4:2:2 (2) are taken; 4:4:4 is refused.
    if (chroma_format != 1 && chroma_format != 2) {
        Fail();
    }
    return error;
}

// Gives the fields that MPEG-2 reads from its extensions the values that make an MPEG-1 picture
// look like a progressive frame picture, so later code needs few version checks.
void MpegVideoDecoder::SetMpeg1Defaults() {
    chroma_format = 1;
    progressive_sequence = 1;
    progressive_frame = 1;
    picture_structure = 3;
    frame_pred_frame_dct = 1;
    chroma_420_type = 1;
    concealment_motion_vectors = 0;
    q_scale_type = 0;
    intra_vlc_format = 0;
    alternate_scan = 0;
    repeat_first_field = 0;
    bottomFieldFirst = 0;
    intra_dc_precision = 0;
    bottomField = 0;
    low_delay = 0;
    horizontal_size_extension = vertical_size_extension = 0;
    bit_rate_extension = vbv_buffer_size_extension = 0;
    frame_rate_extension_n = frame_rate_extension_d = 0;
    intraDctTable = tables->Get(VlcTableSet::DctCoefficientsZero);
    quantiser_scale = quantiser_scale_code;
}

// Also runs for headers repeated within the stream. It ends on the next start code, where the
// caller looks for the sequence extension.
bool MpegVideoDecoder::ReadSequenceHeader() {
    if (ValueByte() != SequenceHeader) {
        Fail();
        return false;
    }
    Skip(8);
    int newWidth = int(Bits(12));
    int newHeight = int(Bits(12));
    aspect_ratio_information = int32_t(Bits(4));
    frame_rate_code = int32_t(Bits(4));
    bit_rate_value = int32_t(Bits(18));
    Skip(1);
    vbv_buffer_size_value = int32_t(Bits(10));
    constrained_parameters_flag = int32_t(Bits(1));
    // A header without a matrix goes back to the default, so one loaded earlier does not carry
    // over. The pointers choose the matrix; defaultIntraMatrix itself is filled later, in SetUp,
    // before the first picture is decoded.
    if (Bits(1)) {
        ReadMatrix(intraMatrix);
        lumaIntra = intraMatrix;
    } else {
        lumaIntra = defaultIntraMatrix;
    }
    chromaIntra = lumaIntra;
    if (Bits(1)) {
        ReadMatrix(nonIntraMatrix);
        lumaNonIntraDefault = false;
    } else {
        lumaNonIntraDefault = true;
    }
    lumaNonIntra = nonIntraMatrix;
    chromaNonIntraDefault = lumaNonIntraDefault;
    chromaNonIntra = lumaNonIntra;
    if (newWidth == 0 || newHeight == 0) {
        Fail();
    }
    // The pool keeps the size of the first sequence: a later header that changes it ends the stream.
    if (setUp &&
        ((newWidth & 0xFFF) != (setUpWidth & 0xFFF) || (newHeight & 0xFFF) != (setUpHeight & 0xFFF))) {
        Fail();
    }
    horizontal_size = newWidth;
    vertical_size = newHeight;
    NextStartCode();
    return !error;
}

bool MpegVideoDecoder::ReadSequenceExtension() {
    if (ValueByte() != Extension) {
        Fail();
        return false;
    }
    Skip(8);
    if (Bits(4) != SequenceExtensionId) {
        Fail();
        return false;
    }
    // Only the first sequence extension is stored. Repeats are passed over, which keeps the chroma
    // format and size extensions that the pool was allocated for.
    if (sequenceExtensionRead) {
        NextStartCode();
        return !error;
    }
    sequenceExtensionRead = true;
    profile_and_level_indication = int32_t(Bits(8));
    progressive_sequence = int32_t(Bits(1));
    chroma_format = int32_t(Bits(2));
    horizontal_size_extension = int32_t(Bits(2));
    vertical_size_extension = int32_t(Bits(2));
    bit_rate_extension = int32_t(Bits(12));
    Skip(1);
    vbv_buffer_size_extension = int32_t(Bits(8));
    low_delay = int32_t(Bits(1));
    frame_rate_extension_n = int32_t(Bits(2));
    frame_rate_extension_d = int32_t(Bits(5));
    NextStartCode();
    return !error;
}

// The context is 0 after a sequence header, 1 after a group header and 2 after a picture header.
// Returns the value byte of the first start code that is neither user data nor an extension
// allowed there, or 0 on error.
uint32_t MpegVideoDecoder::ReadExtensionsAndUserData(int context) {
    while (!error) {
        uint32_t v = ValueByte();
        if (v == Extension && context != 1) {
            ReadExtension(context);
        } else if (v == UserData) {
            Skip(8);
            NextStartCode();
        } else {
            return v;
        }
    }
    return 0;
}

// Extensions this decoder does not know are passed over to the next start code; a scalable sequence
// is refused, since only its base layer could be decoded and this decoder does not build one.
void MpegVideoDecoder::ReadExtension(int context) {
    while (!error && ValueByte() == Extension) {
        Skip(8);
        uint32_t id = Bits(4);
        if (context == 0) {
            if (id == SequenceDisplayId) {
                ReadSequenceDisplayExtension();
                // The specific readers already end on the next start code, so continue bypasses
                // the NextStartCode below, which would pass over one unit too many.
                continue;
            }
            if (id == SequenceScalableId) {
                Fail();
                return;
            }
        } else if (context == 2) {
            switch (id) {
            case QuantMatrixId:
                ReadQuantMatrixExtension();
                continue;
            case PictureDisplayId:
                ReadPictureDisplayExtension();
                continue;
            default:
                break; // copyright, scalable and newer extensions carry nothing the picture needs
            }
        }
        NextStartCode();
    }
}

void MpegVideoDecoder::ReadSequenceDisplayExtension() {
    if (sequenceDisplayExtensionRead) {
        NextStartCode();
        return;
    }
    sequenceDisplayExtensionRead = true;
    video_format = int32_t(Bits(3));
    colour_description = int32_t(Bits(1));
    if (colour_description) {
        colour_primaries = int32_t(Bits(8));
        transfer_characteristics = int32_t(Bits(8));
        matrix_coefficients = int32_t(Bits(8));
    }
    display_horizontal_size = int32_t(Bits(14));
    Skip(1);
    display_vertical_size = int32_t(Bits(14));
    NextStartCode();
}

void MpegVideoDecoder::ReadQuantMatrixExtension() {
    if (Bits(1)) {
        ReadMatrix(intraMatrix);
        lumaIntra = intraMatrix;
    }
    chromaIntra = lumaIntra;
    if (Bits(1)) {
        ReadMatrix(nonIntraMatrix);
        lumaNonIntra = nonIntraMatrix;
        lumaNonIntraDefault = false;
    }
    chromaNonIntra = lumaNonIntra;
    chromaNonIntraDefault = lumaNonIntraDefault;
    // The chroma matrices are read even for 4:2:0 to keep the bit position right, but take effect
    // only for other chroma formats.
    if (Bits(1)) {
        ReadMatrix(chromaIntraMatrix);
        if (chroma_format != 1) {
            chromaIntra = chromaIntraMatrix;
        }
    }
    if (Bits(1)) {
        ReadMatrix(chromaNonIntraMatrix);
        if (chroma_format != 1) {
            chromaNonIntra = chromaNonIntraMatrix;
            chromaNonIntraDefault = false;
        }
    }
    NextStartCode();
}

// The offsets are not used; they are counted only to step over them. Each takes 34 bits, two
// 16-bit values with a marker bit after each, so a progressive picture shown three times skips
// 102.
void MpegVideoDecoder::ReadPictureDisplayExtension() {
    int offsets;
    if (progressive_sequence) {
        offsets = repeat_first_field ? (bottomFieldFirst ? 2 : 3) : 1;
    } else if (picture_structure != 3) {
        offsets = 1;
    } else {
        offsets = repeat_first_field ? 3 : 2;
    }
    for (int i = 0; i < offsets; ++i) {
        Skip(16);
        Skip(1);
        Skip(16);
        Skip(1);
    }
    NextStartCode();
}

void MpegVideoDecoder::ReadGopHeader() {
    Skip(8);
    newGop = true;
    drop_frame_flag = int32_t(Bits(1));
    timeCodeHours = int32_t(Bits(5));
    timeCodeMinutes = int32_t(Bits(6));
    Skip(1);
    timeCodeSeconds = int32_t(Bits(6));
    timeCodePictures = int32_t(Bits(6));
    closed_gop = int32_t(Bits(1));
    broken_link = int32_t(Bits(1));
    NextStartCode();
}

// Expects the reader on a picture start code and leaves it on the next one. For MPEG-2 that must
// be the picture coding extension, which NextPictureHeader reads next.
bool MpegVideoDecoder::ReadPictureHeader() {
    if (ValueByte() != PictureStart) {
        Fail();
        return false;
    }
    Skip(8);
    temporal_reference = int32_t(Bits(10));
    picture_coding_type = int32_t(Bits(3));
    vbv_delay = int32_t(Bits(16));
    // Reserved types have no macroblock tables; D pictures exist only in MPEG-1.
    if (picture_coding_type < 1 || picture_coding_type > 4 ||
        (picture_coding_type == 4 && mpegVersion == 2)) {
        Fail();
        return false;
    }
    if (picture_coding_type == 2 || picture_coding_type == 3) {
        full_pel_forward_vector = int32_t(Bits(1));
        forward_f_code = int32_t(Bits(3));
        // MPEG-1 forbids an f code of 0. In MPEG-2 the real codes come from the picture coding
        // extension, so the value here is not checked.
        if (mpegVersion == 1 && forward_f_code == 0) {
            Fail();
        }
    }
    if (picture_coding_type == 3) {
        full_pel_backward_vector = int32_t(Bits(1));
        backward_f_code = int32_t(Bits(3));
        if (mpegVersion == 1 && backward_f_code == 0) {
            Fail();
        }
    }
    if (mpegVersion == 1) {
        // MPEG-1 has one code per direction, copied to the horizontal and vertical entries so that
        // both versions fill the same table.
        f_code[0][0] = f_code[0][1] = forward_f_code;
        f_code[1][0] = f_code[1][1] = backward_f_code;
    }
    // Extra information comes as a 1 bit followed by a byte, repeated until a 0 bit.
    while (!error && Bits(1)) {
        Skip(8);
    }
    NextStartCode();
    return !error;
}

bool MpegVideoDecoder::ReadPictureCodingExtension() {
    if (ValueByte() != Extension) {
        Fail();
        return false;
    }
    Skip(8);
    if (Bits(4) != PictureCodingId) {
        Fail();
        return false;
    }
    for (auto& s : f_code) {
        for (int32_t& t : s) {
            t = int32_t(Bits(4));
        }
    }
    intra_dc_precision = int32_t(Bits(2));
    picture_structure = int32_t(Bits(2));
    // The stream says whether the top field comes first; the flag is stored inverted.
    bottomFieldFirst = int32_t(!Bits(1));
    frame_pred_frame_dct = int32_t(Bits(1));
    concealment_motion_vectors = int32_t(Bits(1));
    q_scale_type = int32_t(Bits(1));
    intra_vlc_format = int32_t(Bits(1));
    alternate_scan = int32_t(Bits(1));
    repeat_first_field = int32_t(Bits(1));
    chroma_420_type = int32_t(Bits(1));
    progressive_frame = int32_t(Bits(1));
    // Composite display data, 20 bits in all, is passed over.
    if (Bits(1)) {
        Skip(1);
        Skip(3);
        Skip(1);
        Skip(7);
        Skip(8);
    }
    if (picture_structure == 0) {
        Fail();
    }
    // Frame-only prediction is what a frame picture of a progressive sequence uses; field pictures
    // never carry it.
    if (picture_structure != 3) {
        frame_pred_frame_dct = 0;
    }
    bottomField = picture_structure == 2;
    intraDctTable =
        tables->Get(intra_vlc_format ? VlcTableSet::DctCoefficientsOne : VlcTableSet::DctCoefficientsZero);
    // q_scale_type may have changed since the scale was last worked out, so it is derived again
    // from the stored code.
    UpdateQuantiserScale();
    NextStartCode();
    return !error;
}

// A code of 10 gives 10 in MPEG-1 and 20 on the linear MPEG-2 scale; the non-linear scale looks it
// up. The mask keeps the table index within 0 to 31.
void MpegVideoDecoder::UpdateQuantiserScale() {
    int code = quantiser_scale_code & 31;
    if (mpegVersion == 1) {
        quantiser_scale = code;
    } else if (q_scale_type) {
        quantiser_scale = kNonLinearQuantiserScale[code];
    } else {
        quantiser_scale = 2 * code;
    }
}

// Reads up to and through the next picture header, taking in any group and sequence headers on the
// way. True also means the end was reached, so callers must test endOfSequence before decoding.
bool MpegVideoDecoder::NextPictureHeader() {
    if (endOfSequence) {
        return true;
    }
    if (!reader || error) {
        return false;
    }
    while (!error) {
        uint32_t v = ValueByte();
        if (v == PictureStart) {
            break;
        }
        if (v == GroupStart) {
            ReadGopHeader();
            ReadExtensionsAndUserData(1);
        } else if (v == SequenceHeader) {
            ReadSequenceHeader();
            if (mpegVersion == 2 && ValueByte() == Extension) {
                ReadSequenceExtension();
                ReadExtensionsAndUserData(0);
            }
        } else if (v == SequenceEnd) {
            endOfSequence = true;
            return true;
        } else {
            NextStartCode();
        }
    }
    if (error) {
        // The input ran out between pictures: that is the end of the sequence.
        if (reader->EndOfData()) {
            error = 0;
            endOfSequence = true;
            return true;
        }
        return false;
    }
    if (!ReadPictureHeader()) {
        return false;
    }
    if (mpegVersion == 2) {
        if (!ReadPictureCodingExtension()) {
            return false;
        }
        ReadExtensionsAndUserData(2);
    }
    if (error) {
        return false;
    }
    // Allocation waits for the first picture because the size, chroma format and colour matrix are
    // complete only once the sequence extensions have been read.
    if (!setUp && !SetUp()) {
        Fail();
        return false;
    }
    return true;
}

bool MpegVideoDecoder::SetUp() {
    int width = Width();
    int height = Height();
    int columns = (width + 15) >> 4;
    // Interlaced streams get an even number of rows so that each field has whole macroblock rows.
    // A height of 240 gives 15 rows when progressive and 16 when not.
    int rows = progressive_sequence ? (height + 15) >> 4 : ((height + 31) >> 5) << 1;
    for (int i = 0; i < poolSize; ++i) {
        if (!pool[i] || !pool[i]->Allocate(columns, rows, chroma_format)) {
            return false;
        }
    }
    for (DisplayPicture*& t : halfSampleTargets) {
        t = new (std::nothrow) DisplayPicture(columns, rows, chroma_format);
        if (!t || !t->HasPlanes()) {
            return false;
        }
    }
    // Every picture shares one converter for the stream's matrix; the pictures hold it.
    ColorConverter* converter = new (std::nothrow) ColorConverter(matrix_coefficients);
    if (converter) {
        for (int i = 0; i < poolSize; ++i) {
            pool[i]->SetColorConverter(converter);
        }
        for (DisplayPicture* t : halfSampleTargets) {
            t->SetColorConverter(converter);
        }
        converter->Release();
    }
    setUpColumns = columns;
    setUpRows = rows;
    setUpChromaFormat = chroma_format;
    setUpWidth = width;
    setUpHeight = height;
    PrescaleMatrix(kDefaultIntraMatrix, defaultIntraMatrix);
    setUp = true;
    return true;
}

// Called only between whole pictures, so the newest reference (often the current picture too) is
// no longer needed by any field and goes back to the pool once shown.
void MpegVideoDecoder::DropReferences() {
    for (DisplayPicture* p : {forward, backward}) {
        if (p) {
            p->heldAsReference = 0;
            p->ReleaseHalfSampleCopy();
        }
    }
    forward = backward = nullptr;
}

// Runs once per whole reference picture. For I0 P3 P6, finishing P6 frees I0 and leaves P3 as
// forward and P6 as backward, the pair that the following B pictures need.
void MpegVideoDecoder::ShiftReferences() {
    if (forward && forward != backward && forward != current) {
        forward->heldAsReference = 0;
        forward->ReleaseHalfSampleCopy();
    }
    forward = backward;
    backward = current;
}

// The target not held by the reference that stays; the second field of a pair keeps its first's.
DisplayPicture* MpegVideoDecoder::HalfSampleTarget() const {
    if (current->halfSampleCopy) {
        return current->halfSampleCopy;
    }
    // This runs before ShiftReferences, so backward is the reference about to become forward and
    // its copy must survive. The old forward is about to be dropped, which is why two targets are
    // enough.
    if (backward && backward->halfSampleCopy == halfSampleTargets[0]) {
        return halfSampleTargets[1];
    }
    return halfSampleTargets[0];
}

// Handles the picture whose header was just read, decoding it or passing over it, and then looks
// at what follows. False means a real error; input that merely runs out counts as the end of the
// sequence.
bool MpegVideoDecoder::DecodeOrSkip() {
    if (endOfSequence) {
        return true;
    }
    if (!reader || error || !setUp) {
        return false;
    }
    bool wasSecondField = secondFieldPending;
    pictureRefused = false;
    bool isField = picture_structure != 3;
    bool isB = picture_coding_type == 3;
    bool isP = picture_coding_type == 2;
    // Predictions need their references: leading B pictures of an open GOP, and pictures after a
    // skipped reference, are passed over instead of read through null pictures.
    bool missing = (isP && !backward && !(isField && wasSecondField)) || (isB && (!forward || !backward));
    bool decode = decodeSwitch && !missing;
    // A second field goes into the picture its first field took, so only a new picture needs a
    // free one.
    if (decode && !wasSecondField && !FindFreePicture()) {
        decode = false;
    }
    if (decode && wasSecondField && !current) {
        decode = false;
    }
    if (decode) {
        DecodePicture();
    } else {
        // Set only when decoding was wanted but could not be done; a skip asked for through
        // decodeSwitch does not count as a refusal.
        pictureRefused = decodeSwitch;
        SkipPicture();
    }
    AfterPicture();
    if (error && reader->EndOfData()) {
        // The end of the input ends the sequence: the picture stands as decoded so far.
        error = 0;
        endOfSequence = true;
    }
    return !error;
}

// Passing over a reference makes the older ones useless for what follows, so both are dropped and
// P and B pictures are refused until new references have been decoded. Skipped B pictures leave
// them alone.
void MpegVideoDecoder::SkipPicture() {
    if (picture_coding_type != 3 && !secondFieldPending) {
        referenceMissing = true;
        DropReferences();
    }
    bool field = picture_structure != 3;
    // Fields are paired even when skipped, or the next field would be taken for the wrong half of
    // a frame.
    secondFieldPending = field && !secondFieldPending;
    while (!error) {
        uint32_t v = ValueByte();
        if (v == PictureStart || v == SequenceHeader || v == SequenceEnd || v == GroupStart) {
            break;
        }
        NextStartCode();
    }
}

// Looks at the start code behind the picture at once, so the end of the sequence is known as soon
// as the last picture is done rather than on the next header call.
void MpegVideoDecoder::AfterPicture() {
    if (error) {
        return;
    }
    uint32_t v = ValueByte();
    if (v == SequenceEnd) {
        endOfSequence = true;
        if (current) {
            current->heldAsReference = 0;
        }
    } else if (v == SequenceHeader) {
        ReadSequenceHeader();
        if (mpegVersion == 2 && ValueByte() == Extension) {
            ReadSequenceExtension();
            ReadExtensionsAndUserData(0);
        }
    }
}

// Needs a free picture in the pool for a frame or first field and a current picture for a second
// field; DecodeOrSkip checks both before calling.
void MpegVideoDecoder::DecodePicture() {
    bool field = picture_structure != 3;
    bool second = secondFieldPending;
    if (picture_coding_type == 1) {
        referenceMissing = false;
    }
    if (!second) {
        current = FindFreePicture();
        current->heldForDisplay = 1;
        current->heldAsReference = 1;
        // A reused picture must not keep an old copy, because HalfSampleTarget would take it for
        // the first field's and return it again.
        current->ReleaseHalfSampleCopy();
    }
    if (picture_coding_type == 3) {
        for (DisplayPicture*& p : pred) {
            p = forward;
        }
    } else if (field && second) {
        // The second field can predict from the first field of its own frame. For a bottom field
        // own is 1, so pred[1] is the older reference and pred[0] is current, which holds the top
        // field just decoded.
        int own = bottomField;
        pred[own] = backward;
        pred[1 - own] = current;
        pred[2] = pred[3] = backward;
    } else {
        for (DisplayPicture*& p : pred) {
            // ShiftReferences has not run yet, so backward is still the newest finished reference,
            // the one a P picture predicts from.
            p = backward;
        }
    }
    if (!second) {
        current->pictureCodingType = picture_coding_type;
        current->pictureStructure = picture_structure;
        current->progressiveSequence = uint8_t(progressive_sequence);
        current->progressiveFrame = uint8_t(progressive_frame);
        current->repeatFirstField = uint8_t(repeat_first_field);
        // The field to show first, 0 for top and 1 for bottom. A field picture's first field is
        // the one being decoded.
        current->shownField = field ? bottomField : bottomFieldFirst;
        current->displayCount = 2;
    }
    // A 720x480 interlaced stream has 45 columns and 30 rows, so the limit is 1350 macroblocks for
    // a frame and 675 for a field.
    pictureRows = field ? setUpRows / 2 : setUpRows;
    macroblockLimit = setUpColumns * pictureRows;
    // Takes slices until another kind of start code appears, relying on DecodeSlice to leave the
    // reader on the value byte of the next one.
    while (!error) {
        uint32_t v = ValueByte();
        if (v < SliceFirst || v > SliceLast) {
            break;
        }
        DecodeSlice();
    }
    // The first field of a pair sets this and the second clears it. A frame picture always clears
    // it, even if a field was left without its partner.
    secondFieldPending = field ? !second : false;
    bool reference = picture_coding_type == 1 || picture_coding_type == 2;
    if (reference) {
        // Must come before ShiftReferences, since HalfSampleTarget chooses by the old backward.
        // With field pictures it runs for each field, into the same target.
        current->MakeHalfSampleCopy(HalfSampleTarget(), field ? bottomField : 0);
    }
    // References move only once both fields are in; shifting after the first would make the
    // half-decoded frame its own backward reference.
    if (reference && (!field || second)) {
        ShiftReferences();
    }
    // B pictures are never predicted from, so once complete only the display hold keeps them out
    // of the pool. The same goes for the D pictures below.
    if (picture_coding_type == 3 && (!field || second)) {
        current->heldAsReference = 0;
    }
    if (picture_coding_type == 4) {
        current->heldAsReference = 0;
    }
}
