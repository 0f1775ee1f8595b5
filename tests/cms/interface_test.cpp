// The library as the colour filter sees it: loaded by path, called through
// the looked-up Vireomain, judged by return codes, write-backs and planes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "cms_host.h"

using cmstest::allBytes;
using cmstest::Call;
using cmstest::Library;

namespace {

std::vector<uint8_t> bytesOf(const CMS_OUTPUT_PARAM& o)
{
    // A byte copy of the whole record, so that a comparison before and after a call notices a
    // change to whichever field.
    const auto* p = reinterpret_cast<const uint8_t*>(&o);
    return {p, p + sizeof o};
}

std::string runTool(const std::string& cmd)
{
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    // If the command cannot be started the result is empty, and its exit status is not passed on.
    // Callers have to check that the text holds something before they conclude anything from what
    // is absent.
    if (!f)
        return out;
    char buf[512];
    // Lines longer than the buffer arrive in pieces and are joined again by the appending.
    while (fgets(buf, sizeof buf, f))
        out += buf;
    pclose(f);
    return out;
}

}  // namespace

// The records have one byte layout on every host: little-endian integers at
// their offsets, pointers in 8-byte fields.
TEST(VireoRecords, FieldsLandAtTheirOffsetsLittleEndian)
{
    auto bytes = [](const auto& r, size_t off, size_t n) {
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        return std::vector<uint8_t>(p + off, p + off + n);
    };
    using V = std::vector<uint8_t>;

    CMS_INPUT_PARAM in{};
    in.structSize = 0x11223344;
    in.imageSize = 0x55667788;
    in.renderMode = 0x01020304;
    in.xOffset = 0x1234;
    in.yOffset = 0x5678;
    in.width = 0x9ABC;
    in.height = 0xDEF0;
    in.bytesPerLine = 0x0F1E;
    EXPECT_EQ(bytes(in, 4, 4), (V{0x44, 0x33, 0x22, 0x11}));
    // Two neighbouring 32-bit fields are read in one go, imageSize at 16 and renderMode at 20, so
    // a gap between them would show as well.
    EXPECT_EQ(bytes(in, 16, 8), (V{0x88, 0x77, 0x66, 0x55, 0x04, 0x03, 0x02, 0x01}));
    // Five 16-bit fields start at the odd offset 25 and follow each other without padding, which
    // ordinary alignment of a struct would not give.
    EXPECT_EQ(bytes(in, 25, 10), (V{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x1E, 0x0F}));
    // Reading the field must return the host's value again, whatever order its bytes have in
    // memory.
    EXPECT_EQ(in.width, 0x9ABC);

    CMS_SETTINGS st{};
    st.structSize = CMS_SETTINGS_SIZE;
    st.hostData = 0x0318;
    // The size of the settings record, 30, fills the four bytes from offset 4, and hostData
    // follows at 8 with its low byte first.
    EXPECT_EQ(bytes(st, 4, 6), (V{30, 0, 0, 0, 0x18, 0x03}));

    CMS_OUTPUT_PARAM out{};
    out.bufferSize = 0xA1B2C3D4;
    out.bytesPerLine = 0x4321;
    EXPECT_EQ(bytes(out, 16, 4), (V{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(bytes(out, 29, 2), (V{0x21, 0x43}));

    // A pointer survives its 8-byte field and reads back as itself; the
    // upper bytes of a 32-bit host's pointer are zero.
    std::vector<uint8_t> image(8), curves(1024);
    in.imageData = image.data();
    out.buffer = curves.data();
    CMS_CALIBRATIONS cal{curves.data()};
    EXPECT_EQ(static_cast<const uint8_t*>(in.imageData), image.data());
    EXPECT_EQ(static_cast<uint8_t*>(out.buffer), curves.data());
    EXPECT_EQ(static_cast<const uint8_t*>(cal.HalfToneCurve), curves.data());
    uint64_t held;
    // The temporary vector lives until the end of the full expression, so the copy reads valid
    // memory. memcpy avoids reading a 64-bit value through a pointer to bytes.
    std::memcpy(&held, bytes(in, 8, 8).data(), 8);
    EXPECT_EQ(held, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image.data())));
    // The fields next to the pointer are untouched by it.
    EXPECT_EQ(bytes(in, 4, 4), (V{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(in.imageSize, 0x55667788u);
}

TEST(VireoLibrary, ExportsOnlyTheTwoEntryPoints)
{
    // Lists the symbols that the library itself defines for the dynamic linker. One that was
    // exported by accident would appear here and break the comparison of the sets.
    std::string syms = runTool(std::string("nm -D --defined-only ") + VIREOLIB_PATH);
    ASSERT_FALSE(syms.empty()) << "nm gave nothing";
    std::set<std::string> names;
    char addr[64], type[8], name[256];
    for (size_t pos = 0; pos < syms.size();) {
        size_t end = syms.find('\n', pos);
        std::string line = syms.substr(pos, end - pos);
        // The last line may lack a newline; find then gives npos, substr takes the rest of the
        // text and the loop ends.
        pos = end == std::string::npos ? syms.size() : end + 1;
        // A defined symbol has three columns: address, type and name. The limits in the format are
        // one below the array sizes, which leaves room for the terminating zero.
        if (std::sscanf(line.c_str(), "%63s %7s %255s", addr, type, name) == 3)
            names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"GetCMSDllVersion", "Vireomain"}));
}

TEST(VireoLibrary, NeedsNoCxxRuntime)
{
    std::string deps = runTool(std::string("objdump -p ") + VIREOLIB_PATH);
    // Proves that objdump ran and printed the dependencies. With empty output each of the searches
    // below would find nothing and pass.
    ASSERT_NE(deps.find("NEEDED"), std::string::npos);
    for (const char* lib : {"libstdc++", "libgcc_s", "libcups", "libusb", "libpthread"})
        EXPECT_EQ(deps.find(lib), std::string::npos) << lib;
}

TEST(VireoLibrary, ReportsItsVersion)
{
    Library lib;
    EXPECT_EQ(lib.version(), 0x1000001);
}

TEST(VireoInterface, NullRecordsAndPointersGiveMinus11)
{
    Library lib;
    // The six rounds blank the input record, its image pointer, the settings, the calibrations,
    // the curve pointer and the output record, in that order.
    for (int which = 0; which < 6; ++which) {
        Call c(true, 16, 2);
        // The pointers are blanked after prepare() and the library is called directly, so nothing
        // stands between the null and the check under test.
        c.prepare();
        const auto before = bytesOf(c.output);
        CMS_INPUT_PARAM* in = which == 0 ? nullptr : &c.input;
        CMS_SETTINGS* st = which == 2 ? nullptr : &c.settings;
        CMS_CALIBRATIONS* cal = which == 3 ? nullptr : &c.calibrations;
        CMS_OUTPUT_PARAM* out = which == 5 ? nullptr : &c.output;
        if (which == 1)
            c.input.imageData = nullptr;
        if (which == 4)
            c.calibrations.HalfToneCurve = nullptr;
        EXPECT_EQ(lib.main()(in, st, cal, out), -11) << "null #" << which;
        // The output record must come back byte for byte as it was, including in the rounds where
        // it was valid and something else was null.
        EXPECT_EQ(bytesOf(c.output), before) << "null #" << which;
    }
}

// Every failing check before the output is sized: its code, the input
// fields it clears, and an output record left as it was.
TEST(VireoInterface, ParameterChecksInOrder)
{
    // set spoils one or more fields of a call that is otherwise valid, and code is the return
    // value this must lead to, 0 where the value is just within the limit.
    struct Case {
        const char* what;
        std::function<void(Call&)> set;
        int32_t code;
        bool clearsMode;  // isGray and colorMode read 0 afterwards
    };
    // The starting point is 16 RGB pixels by 2 lines: a stride of 48 and an image of 96 bytes. The
    // image must hold stride x (height - 1) plus the pixels of the last line, so with a stride of
    // 50 it takes 50 + 48 = 98 bytes and 97 is refused. The pairs at the end fix the order of the
    // checks: offsets, width, height, mode, byte order, render mode, stride.
    const std::vector<Case> cases = {
        {"xOffset 5152", [](Call& c) { c.input.xOffset = 5152; }, 0, false},
        {"xOffset 5153", [](Call& c) { c.input.xOffset = 5153; }, -5, false},
        {"yOffset 8512", [](Call& c) { c.input.yOffset = 8512; }, 0, false},
        {"yOffset 8513", [](Call& c) { c.input.yOffset = 8513; }, -5, false},
        {"width 12", [](Call& c) { c.input.width = 12; }, -3, false},
        {"width 0", [](Call& c) { c.input.width = 0; }, -3, false},
        {"height 0", [](Call& c) { c.input.height = 0; }, -4, false},
        {"RGB, mode 1", [](Call& c) { c.input.colorMode = 1; }, -2, true},
        {"RGB, mode 2", [](Call& c) { c.input.colorMode = 2; }, -2, true},
        {"RGB, mode 6", [](Call& c) { c.input.colorMode = 6; }, -2, false},
        {"RGB, mode 255", [](Call& c) { c.input.colorMode = 255; }, -2, false},
        {"grey, mode 0", [](Call& c) { c.input.isGray = 1; }, -2, true},
        {"grey, mode 3", [](Call& c) { c.input.isGray = 1, c.input.colorMode = 3; }, -2, true},
        {"grey, mode 5", [](Call& c) { c.input.isGray = 1, c.input.colorMode = 5; }, -2, true},
        {"isGray 2", [](Call& c) { c.input.isGray = 2; }, -7, false},
        {"isGray 2, mode 2", [](Call& c) { c.input.isGray = 2, c.input.colorMode = 2; }, -7, false},
        {"rgbOrder 2", [](Call& c) { c.input.rgbOrder = 2; }, -8, false},
        {"renderMode 4", [](Call& c) { c.input.renderMode = 4; }, -6, false},
        {"bytesPerLine 0", [](Call& c) { c.input.bytesPerLine = 0; }, -1, false},
        {"depthExp 2", [](Call& c) { c.settings.depthExp = 2; }, -9, false},
        // Records whose sizes do not fit each other would send the
        // conversion past the caller's image.
        {"RGB stride of a grey line", [](Call& c) { c.input.bytesPerLine = 16; }, -1, false},
        {"RGB stride a byte short", [](Call& c) { c.input.bytesPerLine = 47; }, -1, false},
        {"grey stride of a line", [](Call& c) { c.input.isGray = 1, c.input.colorMode = 2, c.input.bytesPerLine = 16; },
         0, false},
        {"grey stride a byte short",
         [](Call& c) { c.input.isGray = 1, c.input.colorMode = 2, c.input.bytesPerLine = 15; }, -1, false},
        {"RGB to grey, RGB stride", [](Call& c) { c.input.colorMode = 3, c.input.bytesPerLine = 16; }, -1, false},
        // 0 is "not given": the band is then taken as bytesPerLine x height.
        {"imageSize 0", [](Call& c) { c.input.imageSize = 0; }, 0, false},
        {"imageSize 0, wide stride",
         [](Call& c) { c.input.imageSize = 0, c.input.bytesPerLine = 50, c.image.resize(100); }, 0, false},
        {"imageSize one line", [](Call& c) { c.input.imageSize = 48; }, -1, false},
        {"imageSize a byte short", [](Call& c) { c.input.imageSize = 95; }, -1, false},
        // The last line needs only its pixels, not a whole stride.
        {"wide stride, short last line",
         [](Call& c) { c.input.bytesPerLine = 50, c.input.imageSize = 98, c.image.resize(98); }, 0, false},
        {"wide stride, imageSize short", [](Call& c) { c.input.bytesPerLine = 50, c.input.imageSize = 97; }, -1, false},
        {"xOffset + width past 65535", [](Call& c) { c.input.xOffset = 5000, c.input.width = 60536; }, -5, false},
        {"yOffset + height past 65535", [](Call& c) { c.input.yOffset = 8000, c.input.height = 57536; }, -5, false},
        // The first failing check decides.
        {"offset and width", [](Call& c) { c.input.yOffset = 9000, c.input.width = 3; }, -5, false},
        {"width and height", [](Call& c) { c.input.width = 12, c.input.height = 0; }, -3, false},
        {"height and mode", [](Call& c) { c.input.height = 0, c.input.colorMode = 2; }, -4, false},
        {"mode and order", [](Call& c) { c.input.colorMode = 7, c.input.rgbOrder = 9; }, -2, false},
        {"order and render", [](Call& c) { c.input.rgbOrder = 3, c.input.renderMode = 9; }, -8, false},
        {"render and stride", [](Call& c) { c.input.renderMode = 4, c.input.bytesPerLine = 0; }, -6, false},
    };
    Library lib;
    for (const Case& k : cases) {
        // Each case gets a new call, because a failing check may clear input fields and would
        // carry that into the next case.
        Call c(true, 16, 2);
        k.set(c);
        // Noted after the case has made its changes, so the later comparison is with what the
        // library was given and not with the defaults.
        const uint8_t grey = c.input.isGray, mode = c.input.colorMode;
        c.prepare();
        const auto before = bytesOf(c.output);
        EXPECT_EQ(c.run(lib.main()), k.code) << k.what;
        // Both fields are cleared when a known mode contradicts isGray, such as RGB input with
        // mode 1. A mode outside 0 to 5 also returns -2 but leaves them as they were.
        if (k.clearsMode) {
            EXPECT_EQ(c.input.isGray, 0) << k.what;
            EXPECT_EQ(c.input.colorMode, 0) << k.what;
        } else {
            EXPECT_EQ(c.input.isGray, grey) << k.what;
            EXPECT_EQ(c.input.colorMode, mode) << k.what;
        }
        // A successful call fills in the output record, so the comparison is made for failures
        // alone.
        if (k.code != 0) {
            EXPECT_EQ(bytesOf(c.output), before) << k.what;
        }
    }
}

TEST(VireoInterface, RequiredSizeIsWrittenBack)
{
    struct Case {
        bool colour;
        uint8_t mode;
        uint16_t width, height;
        uint8_t depthExp;
        uint16_t bytesPerLine;
        // Bytes per line x height x planes. For 24 pixels by 3 lines at one bit with four planes
        // this is 3 x 3 x 4 = 36.
        uint32_t required;
    };
    const Case cases[] = {
        {true, 0, 16, 1, 0, 2, 8},
        {true, 0, 16, 1, 1, 4, 16},
        {false, 2, 16, 1, 1, 4, 4},  // one plane: a quarter of mode 0
        {true, 3, 16, 1, 1, 4, 4},
        {false, 1, 16, 1, 1, 4, 16},
        {true, 4, 24, 3, 0, 3, 36},
        {true, 5, 8, 5, 1, 2, 40},
        {true, 0, 4096, 384, 1, 1024, 4 * 1024 * 384},
    };
    Library lib;
    for (const Case& k : cases) {
        const std::string what = "mode " + std::to_string(k.mode) + " width " + std::to_string(k.width) + " depthExp " +
                                 std::to_string(k.depthExp);
        Call c(k.colour, k.width, k.height, 128);
        c.input.colorMode = k.mode;
        c.settings.depthExp = k.depthExp;
        // The size field starts wrong on purpose: the library writes 36 there and does not demand
        // it from the caller.
        c.output.structSize = 0;

        // One byte too few is the tightest refusal. The call returns -10 yet still reports the
        // required size, so a caller can allocate that much and try again.
        c.buffer.assign(k.required - 1, 0xAA);
        c.output.bufferSize = k.required - 1;
        EXPECT_EQ(c.run(lib.main()), -10) << what;
        // The unary plus turns the field into a plain integer value, which is what gtest then
        // compares and prints.
        EXPECT_EQ(+c.output.bufferSize, k.required) << what;
        EXPECT_EQ(+c.output.structSize, 36u) << what;
        EXPECT_EQ(+c.output.bytesPerLine, k.bytesPerLine) << what;
        EXPECT_TRUE(allBytes(c.buffer, 0xAA)) << what << ": a refused buffer was written";

        c.prepare();
        c.output.buffer = nullptr;
        // The size given is more than enough, so -11 can come only from the null buffer. Unlike
        // the null records tested earlier, this is noticed after the required size has been
        // written back.
        c.output.bufferSize = k.required + 100;
        EXPECT_EQ(lib.main()(&c.input, &c.settings, &c.calibrations, &c.output), -11) << what;
        EXPECT_EQ(+c.output.bufferSize, k.required) << what;

        c.buffer.assign(k.required, 0xAA);
        // Exactly the required size must do, which together with the refusal above pins the limit
        // to the byte.
        c.output.bufferSize = k.required;
        EXPECT_EQ(c.run(lib.main()), 0) << what;
        EXPECT_EQ(+c.output.bufferSize, k.required) << what;
    }
}

TEST(VireoInterface, ColorFormat4ClearsTheWholeBufferAndFails)
{
    Library lib;
    Call c(true, 16, 2, 0);
    std::vector<uint8_t> big(200, 0xAA);
    c.prepare();
    c.output.buffer = big.data();
    // The record claims 150 of the 200 bytes. That is more than the planes need, so zeros up to
    // byte 150 show that bufferSize sets the extent of the clearing, and the last 50 bytes show
    // that it stops there.
    c.output.bufferSize = 150;  // required is 16
    c.output.colorFormat = 4;
    EXPECT_EQ(lib.main()(&c.input, &c.settings, &c.calibrations, &c.output), -12);
    EXPECT_TRUE(allBytes({big.begin(), big.begin() + 150}, 0));
    EXPECT_TRUE(allBytes({big.begin() + 150, big.end()}, 0xAA)) << "wrote past bufferSize";
    EXPECT_EQ(+c.output.width, 0) << "record completed on failure";
}

TEST(VireoInterface, SuccessCompletesTheOutputRecord)
{
    struct Case {
        bool colour;
        uint8_t mode, colorFormat;
        int planes;
    };
    const Case cases[] = {{true, 0, 0, 4}, {false, 1, 0, 4}, {false, 2, 1, 1},
                          {true, 3, 1, 1}, {true, 4, 2, 4},  {true, 5, 2, 4}};
    Library lib;
    for (const Case& k : cases) {
        Call c(k.colour, 32, 3, 0);
        c.input.colorMode = k.mode;
        c.input.xOffset = 17;
        c.input.yOffset = 23;
        c.sizeBuffer(50);  // more room than needed: all of it is cleared
        // A value that belongs to no mode in the table, so the check further down can pass only if
        // the library replaces it.
        c.output.colorFormat = 3;
        ASSERT_EQ(c.run(lib.main()), 0) << "mode " << int(k.mode);
        EXPECT_EQ(+c.output.structSize, 36u);
        EXPECT_EQ(c.output.colorFormat, k.colorFormat) << "mode " << int(k.mode);
        EXPECT_EQ(+c.output.xOffset, 17);
        EXPECT_EQ(+c.output.yOffset, 23);
        EXPECT_EQ(+c.output.width, 32);
        EXPECT_EQ(+c.output.height, 3);
        EXPECT_EQ(+c.output.bytesPerLine, 8);
        EXPECT_EQ(c.output.depthExp, 1);
        // Planes x 8 bytes per line x 3 lines: 96 for four planes and 24 for one. What follows is
        // spare room and must be 0.
        size_t used = static_cast<size_t>(k.planes) * 8 * 3;
        EXPECT_TRUE(allBytes({c.buffer.begin() + used, c.buffer.end()}, 0)) << "mode " << int(k.mode);
    }
}

// Pure white never takes toner, whatever mode, depth, resolution, table
// family or adjustment level.
TEST(VireoInterface, WhiteBandPrintsNothing)
{
    Library lib;
    for (int mode = 0; mode <= 5; ++mode)
        for (uint8_t depth : {0, 1})
            for (uint8_t res : {0, 1, 2})
                for (uint8_t level : {0, 1, 3, 5})
                    for (uint8_t kOnly : {0, 1})
                        for (uint32_t render : {0u, 3u}) {
                            // Modes 1 and 2 take grey input. The call has to be created to match,
                            // or the mode check would refuse it with -2.
                            bool grey = mode == 1 || mode == 2;
                            Call c(!grey, 64, 4, 255);
                            c.input.colorMode = static_cast<uint8_t>(mode);
                            c.input.renderMode = render;
                            c.settings.depthExp = depth;
                            c.settings.resolution = res;
                            c.settings.blackByKOnly = kOnly;
                            // One level is put into the seven adjustments at once through their
                            // addresses, so they are tried together and not in mixed combinations.
                            for (uint8_t* l : {&c.settings.cyanLevel, &c.settings.magentaLevel, &c.settings.yellowLevel,
                                               &c.settings.blackLevel, &c.settings.contrastLevel,
                                               &c.settings.saturationLevel, &c.settings.lightnessLevel})
                                *l = level;
                            // Comes after mode and depth have been set, since the size of the
                            // output depends on both.
                            c.sizeBuffer();
                            ASSERT_EQ(c.run(lib.main()), 0);
                            ASSERT_TRUE(allBytes(c.buffer, 0))
                                << "mode " << mode << " depth " << int(depth) << " res " << int(res) << " level "
                                << int(level) << " kOnly " << int(kOnly);
                        }
}

TEST(VireoInterface, BlackPrintsFullDotsInTheGreyModes)
{
    Library lib;
    for (uint8_t depth : {0, 1}) {
        Call c(false, 64, 8, 0);
        c.settings.depthExp = depth;
        c.sizeBuffer();
        ASSERT_EQ(c.run(lib.main()), 0);
        EXPECT_TRUE(allBytes(c.buffer, 0xFF)) << "depth " << int(depth);
    }
    // Grey to CMYK: black has to fill the four planes completely, not just the black one.
    Call c(false, 64, 8, 0);
    c.input.colorMode = 1;
    c.sizeBuffer();
    ASSERT_EQ(c.run(lib.main()), 0);
    EXPECT_TRUE(allBytes(c.buffer, 0xFF)) << "grey to CMYK";
}

namespace {

// A band that runs through the RGB cube.
void paintRamp(Call& c)
{
    for (int y = 0; y < c.input.height; ++y)
        for (int x = 0; x < c.input.width; ++x)
            c.setRgb(x, y, static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(255 - x * 5),
                     static_cast<uint8_t>(y * 13 + x));
}

}  // namespace

TEST(VireoInterface, TwoColourModesAreIdenticalWithMagentaEmpty)
{
    Library lib;
    Call a(true, 48, 40), b(true, 48, 40);
    a.input.colorMode = 4;
    b.input.colorMode = 5;
    paintRamp(a);
    paintRamp(b);
    ASSERT_EQ(a.run(lib.main()), 0);
    ASSERT_EQ(b.run(lib.main()), 0);
    EXPECT_EQ(a.buffer, b.buffer);
    // Plane 1 is magenta. The checks on planes 0 and 3 that follow rule out that the two buffers
    // agree merely because nothing was printed.
    EXPECT_TRUE(allBytes(a.plane(1), 0));
    EXPECT_FALSE(allBytes(a.plane(0), 0));
    EXPECT_FALSE(allBytes(a.plane(3), 0));
}

TEST(VireoInterface, BgrBandsMatchRgbBands)
{
    Library lib;
    for (uint8_t mode : {0, 3, 4}) {
        Call rgb(true, 40, 30), bgr(true, 40, 30);
        // The order is set before the ramp is painted, because setRgb places the channels
        // according to it.
        bgr.input.rgbOrder = 0;
        for (Call* c : {&rgb, &bgr}) {
            c->input.colorMode = mode;
            // A strong saturation level makes the result depend on which channel is which, so
            // swapped channels would not go unnoticed.
            c->settings.saturationLevel = 5;
            c->sizeBuffer();
            paintRamp(*c);
        }
        // Makes sure the two images really hold different bytes; otherwise equal output would
        // prove nothing about the byte order.
        ASSERT_NE(rgb.image, bgr.image);
        ASSERT_EQ(rgb.run(lib.main()), 0);
        ASSERT_EQ(bgr.run(lib.main()), 0);
        EXPECT_EQ(rgb.buffer, bgr.buffer) << "mode " << int(mode);
    }
}

// Bands cut from one page at different offsets join up seamlessly.
TEST(VireoInterface, OffsetsAnchorTheScreenToThePage)
{
    Library lib;
    for (uint8_t depth : {0, 1}) {
        Call whole(true, 256, 120, 0);
        whole.settings.depthExp = depth;
        whole.sizeBuffer();
        paintRamp(whole);
        ASSERT_EQ(whole.run(lib.main()), 0);

        // Lines 37..86 and pixels 96..191 of the page as their own band.
        Call part(true, 96, 50, 0);
        part.settings.depthExp = depth;
        // The offsets tell the library where the band lies on the page. The column is a multiple
        // of 8, so the band starts on a byte boundary of the output at either depth and whole
        // bytes can be compared.
        part.input.xOffset = 96;
        part.input.yOffset = 37;
        part.sizeBuffer();
        for (int y = 0; y < 50; ++y)
            std::memcpy(&part.image[y * part.input.bytesPerLine],
                        &whole.image[(y + 37) * whole.input.bytesPerLine + 96 * 3], 96 * 3);
        ASSERT_EQ(part.run(lib.main()), 0);

        // Pixels in an output byte: column 96 is byte 24 of the page's line at two bits and byte
        // 12 at one bit.
        const int perByte = depth ? 4 : 8;
        for (int p = 0; p < 4; ++p) {
            auto w = whole.plane(p), s = part.plane(p);
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 96 / perByte; ++x)
                    ASSERT_EQ(s[y * part.output.bytesPerLine + x],
                              w[(y + 37) * whole.output.bytesPerLine + 96 / perByte + x])
                        << "plane " << p << " line " << y << " byte " << x << " depth " << int(depth);
        }
    }
}

// ---------------------------------------------------------------------------
// Calibration curves: installed from a valid block, kept across calls,
// discarded when the library is unloaded.

namespace {

std::vector<uint8_t> greyBand(Library& lib, const cmstest::CurveBlock& curves)
{
    // A medium grey prints some dots but not all of them, so curves that give full or no ink
    // change the result clearly.
    Call c(false, 96, 96, 128);
    c.curves = curves;
    // EXPECT is needed here, since ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(c.run(lib.main()), 0);
    return c.buffer;
}

cmstest::CurveBlock brokenAt(cmstest::CurveBlock b, int byte)
{
    // The block arrives by value, so the caller's copy stays whole. A 254 in the last entry of a
    // curve is the smallest departure from the 255 a valid block needs.
    b[byte] = 254;
    return b;
}

}  // namespace

TEST(VireoCalibration, ValidBlockAppliesAtOnceAndStays)
{
    const auto none = cmstest::uniformBlock(cmstest::noInk);
    const auto full = cmstest::uniformBlock(cmstest::fullInk);
    // Declared outside the block because it has to outlive the first library and be compared with
    // the second.
    std::vector<uint8_t> defaults;
    {
        Library lib;
        defaults = greyBand(lib, cmstest::zeroBlock());
        // The default result must lie between blank and solid, or the later checks could not tell
        // it from the effect of the two curve sets.
        ASSERT_FALSE(allBytes(defaults, 0));
        ASSERT_FALSE(allBytes(defaults, 0xFF));

        // These calls depend on their order, as each builds on the curves the previous ones left.
        // Full ink is installed, kept through a zero block, and kept again through a spoilt block
        // that would have printed nothing. The no-ink block then replaces it and is kept in turn.
        EXPECT_TRUE(allBytes(greyBand(lib, full), 0xFF)) << "not in force for its own call";
        EXPECT_TRUE(allBytes(greyBand(lib, cmstest::zeroBlock()), 0xFF)) << "not kept";
        EXPECT_TRUE(allBytes(greyBand(lib, brokenAt(none, 767)), 0xFF)) << "invalid block installed";
        EXPECT_TRUE(allBytes(greyBand(lib, none), 0)) << "second valid block ignored";
        EXPECT_TRUE(allBytes(greyBand(lib, cmstest::zeroBlock()), 0));
    }
    // Loaded after the first one has gone out of scope. Two handles to one library in a process
    // would normally share its data, and the curves would still be there.
    Library reloaded;
    EXPECT_EQ(greyBand(reloaded, cmstest::zeroBlock()), defaults) << "curves survived unloading";
}

TEST(VireoCalibration, BlockWithAnyCurveEndBelow255IsIgnored)
{
    const auto full = cmstest::uniformBlock(cmstest::fullInk);
    // The last entries of the four curves, C, M, Y and K. One wrong end is enough to have the
    // whole block refused, not just the curve it belongs to.
    for (int end : {255, 511, 767, 1023}) {
        // A new library for each round keeps curves accepted by mistake in one round from changing
        // the defaults measured in the next.
        Library lib;
        auto defaults = greyBand(lib, cmstest::zeroBlock());
        EXPECT_EQ(greyBand(lib, brokenAt(full, end)), defaults) << "byte " << end;
    }
}

TEST(VireoCalibration, EachCurveDrivesItsOwnPlane)
{
    Library lib;
    cmstest::CurveBlock block(1024);
    for (int i = 0; i < 256; ++i) {
        block[i] = cmstest::fullInk(i);        // C
        block[256 + i] = cmstest::noInk(i);    // M
        block[512 + i] = cmstest::fullInk(i);  // Y
        block[768 + i] = cmstest::noInk(i);    // K
    }
    Call c(false, 64, 16, 100);
    // Mode 1 spreads grey over the four planes, so each curve has a plane on which its effect can
    // be seen. Full and no ink alternate, and a curve applied to its neighbour's plane would turn
    // solid into blank.
    c.input.colorMode = 1;
    c.curves = block;
    c.sizeBuffer();
    ASSERT_EQ(c.run(lib.main()), 0);
    EXPECT_TRUE(allBytes(c.plane(0), 0xFF));
    EXPECT_TRUE(allBytes(c.plane(1), 0));
    EXPECT_TRUE(allBytes(c.plane(2), 0xFF));
    EXPECT_TRUE(allBytes(c.plane(3), 0));
}
