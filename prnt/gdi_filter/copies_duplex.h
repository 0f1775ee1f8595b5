// Copies, collation, manual duplex and blank pages: the spool files and their replay.
#pragma once

#include <cstddef>

#include "raster_job.h"

// 1 when the spools the job needs are open; on failure 0 (after the
// "file open fail" line on the manual-duplex path).
int OpenSpoolFiles(int collate, int copies, int manualDuplex);
// Sends the whole of `fd` to the device `repeat` times in chunks of `chunk`
// bytes. 0 when a read of the spool or a write to the device failed (the
// replay then stops, with an ERROR line for a read), else 1.
int ReplaySpool(int fd, int repeat, size_t chunk);
// Sends the recorded even pages from the last to the first; 0 on a failure
// as ReplaySpool.
int ReplayEvenPages(int fd, int lastPage);
void CloseSpoolFile(int* fd, char* name);
void RemoveSpoolFiles();

// The send-page record of an all-white page of w x h pixels (twice the
// width across in 2-bit mode); its picture is the caller's.
GDI_SEND_PAGE_PARAM BlankSendPageParam(const RasterJob& job, unsigned int w, unsigned int h, int is2bit);

// One all-white page repeating the last page's description.
void InsertBlankPage(RasterJob& job, cups_page_header2_t header, PGDI_START_PAGE_PARAM pStartPageParam, int platform);

// The blank back of an odd duplex job, then the collated copies and the
// second pass of manual duplex from the spools. False when a replay failed.
bool SendCopiesAndBackSides(RasterJob& job);
