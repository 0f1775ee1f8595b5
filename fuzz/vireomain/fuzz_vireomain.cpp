// Vireomain on hostile records: the input, settings and output records come
// from the fuzzer's bytes, the image is the rest of them, in a buffer of
// exactly the size the record claims (or less), so any read or write past
// what the caller gave is caught by the address sanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VireoLib.h"

namespace {

constexpr size_t kMaxOutput = 1u << 20;
constexpr size_t kMaxImage = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t head = CMS_INPUT_PARAM_SIZE + CMS_SETTINGS_SIZE + CMS_OUTPUT_PARAM_SIZE + 2;
    if (size < head)
        return 0;
    CMS_INPUT_PARAM in;
    CMS_SETTINGS st;
    CMS_OUTPUT_PARAM out;
    std::memcpy(&in, data, sizeof in);
    std::memcpy(&st, data + sizeof in, sizeof st);
    std::memcpy(&out, data + sizeof in + sizeof st, sizeof out);
    const uint8_t flags = data[head - 2];
    const uint8_t curveFill = data[head - 1];
    data += head;
    size -= head;

    // Half the inputs get records whose sizes fit, so that the conversion
    // and screening behind the checks are reached as well.
    if (flags & 8) {
        const bool grey = in.isGray == 1;
        in.width = static_cast<uint16_t>((in.width % 32 + 1) * 8);
        in.height = static_cast<uint16_t>(in.height % 8 + 1);
        in.xOffset = static_cast<uint16_t>(in.xOffset % 5153);
        in.yOffset = static_cast<uint16_t>(in.yOffset % 8513);
        in.bytesPerLine = static_cast<uint16_t>(in.width * (grey ? 1 : 3) + in.bytesPerLine % 4);
        in.imageSize = static_cast<uint32_t>(in.bytesPerLine) * in.height;
        st.depthExp %= 2;
        const uint32_t planes = (in.colorMode == 2 || in.colorMode == 3) ? 1 : 4;
        out.bufferSize =
            static_cast<uint32_t>(in.width) / 8 * (st.depthExp ? 2 : 1) * in.height * planes + out.bufferSize % 4;
        out.colorFormat %= 4;
    }

    // The image: what is left, in its own allocation of the exact size.
    // An imageSize of 0 ("not given") promises bytesPerLine * height bytes:
    // a caller's promise the library cannot check, so the image is made that
    // size (padded with zeros) where that is small, and given a size otherwise.
    std::vector<uint8_t> image(data, data + size);
    if (image.empty())
        image.push_back(0);
    const size_t promised = size_t(in.bytesPerLine) * in.height;
    if (in.imageSize == 0 && promised <= kMaxImage)
        image.resize(std::max<size_t>(promised, 1));
    else if (in.imageSize == 0 || in.imageSize > image.size())
        in.imageSize = static_cast<uint32_t>(image.size());
    image.resize(in.imageSize ? in.imageSize : image.size());
    image.shrink_to_fit();
    in.imageData = (flags & 1) ? nullptr : image.data();

    // A curve block valid or not, by the flags.
    std::vector<uint8_t> curves(CMS_CURVE_BLOCK_SIZE, curveFill);
    if (flags & 2)
        for (int p = 0; p < 4; ++p)
            curves[p * 256 + 255] = 255;
    CMS_CALIBRATIONS cal{curves.data()};

    // The output buffer holds exactly bufferSize bytes.
    out.bufferSize = static_cast<uint32_t>(out.bufferSize % kMaxOutput);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(out.bufferSize ? out.bufferSize : 1));
    out.buffer = (flags & 4) ? nullptr : buffer;

    Vireomain(&in, &st, &cal, &out);
    std::free(buffer);
    return 0;
}
