// The printer's curves reach the library: a page converted with the curves a
// played printer answers equals the library's conversion with that block.
// In a process of its own, because a valid block stays installed in the
// library for as long as it is loaded.
#include <gtest/gtest.h>

#include <cstdio>

#include "pipeline_test_util.h"
#include "stream_test_util.h"

using namespace pipeline_test;

namespace {

Bytes gAnswer;
int gDevice = 0;

const TRC_USB_OPS kOnePrinter = {
    [](libusb_context** ctx) {
        *ctx = nullptr;
        return 0;
    },
    [](libusb_context*) {},
    [](libusb_context*, libusb_device*** list) -> ssize_t {
        *list = new libusb_device* [2] { reinterpret_cast<libusb_device*>(&gDevice), nullptr };
        return 1;
    },
    [](libusb_device** list, int) { delete[] list; },
    [](libusb_device*, libusb_device_descriptor* desc) {
        *desc = {};
        desc->idProduct = 0xA449;
        return 0;
    },
    [](libusb_device* d, libusb_device_handle** h) {
        *h = reinterpret_cast<libusb_device_handle*>(d);
        return 0;
    },
    [](libusb_device_handle*) {},
    [](libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t, unsigned char* data, uint16_t length, unsigned) {
        std::memcpy(data, gAnswer.data(), length);
        return int(length);
    },
};

TEST(ColorPipelineCurves, PrintersCurvesReachTheLibrary)
{
    // Curves that lighten every ink a lot; the ends stay 255 so the block counts.
    gAnswer.assign(CMS_CURVE_BLOCK_SIZE, 0);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            gAnswer[std::size_t(c * 256 + i)] = uint8_t(i == 255 ? 255 : i / 3);
    ResetStreamState("Marvek Rowan Series");
    gHazelSettings.vireoLibPath = VIREOLIB_PATH;
    gHazelSettings.trcUsb = &kOnePrinter;
    Image im = MakeImage(64, 500, HAZEL_RGB, Photo);
    // The library's own curves first, before any valid block is installed.
    Library lib;
    Planes builtIn;
    Bytes zero(CMS_CURVE_BLOCK_SIZE, 0);
    ASSERT_TRUE(LibraryPlanes(lib, im, DefaultSettings(), builtIn, zero.data()));

    GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
    CMS_SETTINGS s = DefaultSettings();
    int rc = -1;
    Bytes out = CaptureStdout([&] { rc = Prnt_SendPage_Hazel(&p, GDI_PLATFORM_Z, &s, HAZEL_RGB); });
    gHazelSettings = HazelSettings{};
    ASSERT_EQ(rc, 1);
    Planes got;
    std::string why;
    ASSERT_TRUE(AssemblePlanes(ParseSentPage(out), 64, 500, true, got, why)) << why;

    Planes withCurves;
    ASSERT_TRUE(LibraryPlanes(lib, im, s, withCurves, gAnswer.data()));
    EXPECT_TRUE(got.plane == withCurves.plane);
    // The block made a difference: these are not the library's own curves.
    EXPECT_FALSE(builtIn.plane == withCurves.plane);
}

}  // namespace
