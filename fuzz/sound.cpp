// Sound entries on arbitrary bytes: both readers parse the entry, and whatever parses is played
// through a channel into two mix formats, looping, for a bounded number of blocks. Nothing may
// read outside the entry, divide by zero or hang.
#include "framework/FileHandle.h"
#include "framework/Stream.h"
#include "fuzz/FuzzInputFile.h"
#include "sound/RsxReader.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundChannel.h"
#include "sound/SoundFileReader.h"
#include "sound/SoundResource.h"
#include "sound/WaveReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Bytes around the entry in its file: a reader that passes its window would see them.
constexpr int Guard = 16;

std::vector<uint8_t> Guarded(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(Guard, 0xAB);
    bytes.insert(bytes.end(), data, data + size);
    bytes.insert(bytes.end(), Guard, 0xAB);
    return bytes;
}

void Play(SoundSource* sound, bool endless) {
    const PcmFormat mixes[] = {PcmFormat(22050, 8, false, SampleEncoding::Unsigned),
                               PcmFormat(44100, 16, true, SampleEncoding::Signed)};
    sound->loopCount = endless ? -1 : 3;
    for (const PcmFormat& mix : mixes) {
        auto* channel = new SoundChannel(false);
        channel->Queue(sound, SoundSource::DefaultKey);
        for (int block = 0; block < 24 && !channel->finished; ++block) {
            int frames = 1024;
            channel->Fill(nullptr, mix, &frames, true);
            if (frames != 1024) {
                std::abort(); // a padded block is always whole
            }
        }
        channel->Stop();
        channel->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterSampleDecoder(new PcmDecoder);
        RegisterSoundFileReader(new RsxReader);
        RegisterSoundFileReader(new WaveReader);
        return true;
    }();
    (void)registered;
    const std::vector<uint8_t> guarded = Guarded(data, size);
    const FuzzInputFile input("tessra-fuzz-sound", "bin", guarded.data(), guarded.size());
    if (!input.Written()) {
        return 0;
    }
    auto* handle = new FileHandle(FileSpec(String(input.CPath())), TypeCode(), TypeCode());
    Stream stream(handle);
    handle->Release();
    stream.SetStart(Guard);
    stream.SetLength(static_cast<int>(size));
    stream.Seek(0, true);
    for (TypeCode type : {TypeCode("WAVE"), TypeCode("RSX ")}) {
        // An id of 0 opens nothing, so the reader is attached by hand.
        RefPtr<SoundResource> sound(new SoundResource(0));
        if (sound->AttachReader(stream, type) != 0) {
            continue;
        }
        const SoundFileReader& reader = *sound->reader;
        if (reader.dataStart < 0 || reader.dataStart > reader.dataEnd || reader.dataEnd > int(size) ||
            sound->format.rate < 1 || sound->format.rate > int(SoundFileReader::MaxRate) ||
            sound->frameCount < 0) {
            std::abort();
        }
        Play(sound.Get(), size > 0 && (data[size - 1] & 1));
    }
    return 0;
}
