// Document and page sequence of the GDI stream, its output sink and the paper
// lookup, shared by both raster filters.
//
// Sequence and sink functions return 1 on success and 0 on failure; a failure
// leaves its message in front of prntLastError.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <vector>

#include "gdi_catalog.h"
#include "gdi_cmd.h"
#include "gdi_job_model.h"
#include "jbigCompress.h"

// ---------------------------------------------------------------------------
// The stream of the one job a process prints: where its bytes go, the spools
// that record them, the page counter, the coder and the last failure. The
// process-wide names below are views of its fields.
struct GdiStream {
    int outFd = 1;         // the device (standard output)
    int sendToDevice = 1;  // 1: bytes go to the device; 0: only recorded
    int page = 0;          // page being produced, from 1
    int collateFd = 0;     // spool descriptors, 0 when not open
    int oddFd = 0;
    int evenFd = 0;
    std::vector<int64_t> cacheSize = std::vector<int64_t>(1024, 0);
    char lastError[1024] = "";
    char ppdFile[1024] = "";
    GDI_PAGE_CODER coder = MonoPageCoder;
    void* coderCtx = nullptr;
    // A write to the device failed for good: the job has failed. ECANCELED:
    // the job was cancelled and the device took nothing more in time.
    bool deviceFailed = false;
    int deviceErrno = 0;
    // Raised by the filter's cancellation. Once up, the device gets
    // cancelGraceMs in all to take the rest of the job; a device that stops
    // reading cannot hold a cancelled job. Until then it is waited for as
    // long as it takes (a printer may be out of paper).
    const volatile sig_atomic_t* cancelFlag = nullptr;
    int cancelGraceMs = 500;
    int64_t cancelDeadlineMs = 0;  // set when the cancellation is first seen
    // Clock of the date and job-time records; null means time(). Tests pin it.
    time_t (*clock)() = nullptr;
};
extern GdiStream gGdiStream;
// Back to the state a new job starts from.
void ResetGdiStream();

// 1: bytes go to the device; 0: they are only recorded.
extern int& gSendDataToDevice;
// 1 while a record may be in flight, 0 while the filter is between records
// and the keep-alive may write. Lock-free, so signal handlers may use it.
extern std::atomic<int> g_ismiddlepage;
// Page being produced, from 1; kept by the filter's page loop.
extern int& g_page;
// Spool descriptors, 0 when not open.
extern int& gCollateFile;
extern int& gManualDuplexOddFile;
extern int& gManualDuplexEvenFile;
// Bytes recorded in the even-page spool per even page: entry k is page 2k+2.
// Starts with 1024 entries and grows when a job has more even pages; read it
// through GetCacheSize, which answers 0 beyond the recorded pages.
extern std::vector<int64_t>& gCacheSize;
constexpr std::size_t GDI_CACHE_SIZE_ENTRIES = 1024;
int64_t GetCacheSize(long k);

// Last failure, newest message first. The model name, gPPDFile, is a view
// of ppdFile declared in gdi_job_model.h.
extern char (&prntLastError)[1024];

// The installed page coder and its context.
extern GDI_PAGE_CODER& gPageCoder;
extern void*& gPageCoderContext;

#ifdef GDI_COLOR_FILTER
// Debug capture of the device stream: when the filter names a file here (off
// by default; the filter puts it in a directory only its user can write),
// every chunk sent to the device is appended to it. The file is created
// owner-only and is not written when it has any other permissions, is not a
// regular file of this user, or is a symbolic link.
extern char gDeviceCaptureFile[1024];

// Opens a debug file for writing (appending with `append`, else emptied),
// created owner-only; -1 unless it is a regular file of this user with no
// other permissions and one link, reached without a symbolic link. Never
// waits: a FIFO put at the name is refused, not opened for a reader.
int OpenPrivateDebugFile(const char* path, bool append);
#endif

// Puts msg in front of prntLastError, the result cut to 255 characters.
void AddPrntLastError(const char* msg);

// ---------------------------------------------------------------------------
// Sink and separators.

// Writes count bytes to the device and, with bCache 1, to the open spools.
int SendDataToFile(void* pData, int count, int bCache);
// The separator 00 00, always recorded.
int Insert00();
// Keep-alive: writes 00 00 to standard output when the stream is between
// records. Safe as a SIGALRM handler and from another thread; it can never
// land inside a record.
void SendDummyCommand(int sig = 0);

// ---------------------------------------------------------------------------
// Sequence.

int Prnt_StartDoc(PGDI_START_DOC_PARAM pStartDocParam, int platform);
int Prnt_StartPage(PGDI_START_PAGE_PARAM pStartPageParam, int platform);
int Prnt_SendPage(PGDI_SEND_PAGE_PARAM pSendPageParam, int platform);
int Prnt_EndPage(PGDI_END_PAGE_PARAM pEndPageParam, int platform);
int Prnt_EndDoc(PGDI_END_DOC_PARAM pEndDocParam, int platform);
int SendManualDuplexCmd(int platform);
int SendMachineDuplexCmd(int pageNum, int bEndDoc);

// The page data framing of Prnt_SendPage for data already compressed:
// n bytes (band headers included on platform Z) with the page's JBIG
// parameters. Sets cmpImgBytes.
int Prnt_SendCompressedPage(PGDI_SEND_PAGE_PARAM pSendPageParam, const JBIG_BIH* pJbigBih, const unsigned char* data,
                            long n, int platform);

// JBIG parameters of a page for a platform.
JBIG_BIH GetPageJbigParam(const GDI_SEND_PAGE_PARAM* pSendPageParam, int platform);

// ---------------------------------------------------------------------------
// Job time and paper.

// "mm:hh:DD:MM:YYYY\r\n" of the current local time into 19 bytes.
void GetSendTimePJL(unsigned char* sendTimeCmd);
void FormatSendTimePJL(unsigned char* sendTimeCmd, const struct tm* pLocal);

// Table and platform for the model gPPDFile (pPPDFile is not used).
const PAPER_SIZE_INFO* GetPaperSizeArray(char* pPPDFile, int* pPlatform);
// Row of a page size (points), or -1; 421 x 595 is A5 fed long edge first.
int GetPaperArrayIndex(unsigned int* cupsPaperSize, const PAPER_SIZE_INFO* paperTypeArray, int* pFeed);
