// Page compression, JBIG-KIT's bytes: one image per page on platforms C and
// M, 256-line bands behind band headers on platform Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi_cmd.h"

// Checksum of a coded unit, sent at the end of a page: its bytes plus the
// escape that opens the page end, modulo 256.
uint8_t ImageDataChecksum(const unsigned char* p, std::size_t n);

// Where the encoder's output of one image collects: the encoder's context.
struct JbigCollector {
    std::vector<unsigned char>* out;
    bool lost;  // memory ran out: the image failed
};
// Receives the encoder's output; `file` is the JbigCollector.
void jbig_data_out(unsigned char* buffer, std::size_t len, void* file);
// Codes one image with the given parameters and appends it to out: 1 done,
// 0 failed (out is then as it was).
int JBIGCompress(const JBIG_BIH& JbigBih, unsigned char* pKPlaneData, std::vector<unsigned char>& out);

// The same with the package's own coder where it writes exactly the bytes
// JBIG-KIT writes (one plane, no layers, typical prediction; AT moves with
// the three-line template only: platforms Z, M and C); JBIG-KIT for every
// other image.
int OwnCompress(const JBIG_BIH& JbigBih, unsigned char* pKPlaneData, std::vector<unsigned char>& out);

// Codes the page into out; returns its byte count or -1.
long OutputJbigkitCompressionTo(PGDI_SEND_PAGE_PARAM pSendPageParam, JBIG_BIH* JbigBih, std::vector<unsigned char>& out,
                                int platform);
// Same into outbuf, which holds twice the page's raw size; -1 when the coded
// page would not fit.
long OutputJbigkitCompression(PGDI_SEND_PAGE_PARAM pSendPageParam, JBIG_BIH* JbigBih, char* outbuf, int platform);

// Bytes of one bit-packed row and of the whole page.
std::size_t GdiRowBytes(unsigned width);
std::size_t GdiPageBytes(const GDI_SEND_PAGE_PARAM* p);

// Page coder used by Prnt_SendPage: compresses the page into out (band
// headers included on platform Z), returns the byte count or -1. `ctx` is
// the context installed with the coder.
using GDI_PAGE_CODER = long (*)(void* ctx, PGDI_SEND_PAGE_PARAM pSendPageParam, JBIG_BIH* pJbigBih,
                                std::vector<unsigned char>& out, int platform);
// JBIG-KIT for every page.
long JbigkitPageCoder(void* ctx, PGDI_SEND_PAGE_PARAM pSendPageParam, JBIG_BIH* pJbigBih,
                      std::vector<unsigned char>& out, int platform);
// The coder every job starts with: the same bytes, from the package's own
// coder where it writes exactly what JBIG-KIT writes (platforms Z, M and
// C), JBIG-KIT elsewhere.
long MonoPageCoder(void* ctx, PGDI_SEND_PAGE_PARAM pSendPageParam, JBIG_BIH* pJbigBih, std::vector<unsigned char>& out,
                   int platform);
