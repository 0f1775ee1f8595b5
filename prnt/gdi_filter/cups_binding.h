// The CUPS functions the raster filters call, bound at run time by path or pointed at the linked ones.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <cups/sidechannel.h>

#include <cstddef>

// CUPS functions, bound by path at start or pointed at the linked ones.
extern cups_raster_t* (*pfcupsRasterOpen)(int fd, cups_mode_t mode);
extern cups_raster_t* (*pfcupsRasterOpenIO)(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode);
extern unsigned (*pfcupsRasterReadHeader2)(cups_raster_t* r, cups_page_header2_t* h);
extern unsigned (*pfcupsRasterReadPixels)(cups_raster_t* r, unsigned char* p, unsigned len);
extern void (*pfcupsRasterClose)(cups_raster_t* r);
extern ppd_file_t* (*pfppdOpenFile)(const char* filename);
extern void (*pfppdClose)(ppd_file_t* ppd);
extern const char* (*pfppdLocalizeIPPReason)(ppd_file_t* ppd, const char* reason, const char* scheme, char* buffer,
                                             size_t bufsize);
extern const char* (*pfcupsGetOption)(const char* name, int num_options, cups_option_t* options);
extern int (*pfcupsParseOptions)(const char* arg, int num_options, cups_option_t** options);
extern cups_sc_status_t (*pfcupsSideChannelDoRequest)(cups_sc_command_t command, char* data, int* datalen,
                                                      double timeout);
extern int (*pfcupsTempFd)(char* filename, int len);

int InitCUPSIMAGEDLL();
int InitCUPSDLL();
void FreeCUPSDLLs();

// An enum field of a page header as its bytes hold it: a stream may carry
// any value there, which must not be loaded as the enum.
unsigned RawField(const void* field);
