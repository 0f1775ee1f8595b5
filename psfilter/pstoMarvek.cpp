// Entry of pstoMarvek: stages the job, identifies the printer and sends each
// printer series down its route.
#include "pstoMarvek.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/ppd.h>
#include <cups/sidechannel.h>
#include <strings.h>
#include <unistd.h>

#include "common.h"
#include "common_convert.h"
#include "dummy.h"
#include "pin_print.h"

// libcups' own error reporter (exported, not in the public headers).
extern "C" void _cupsLangPrintError(const char *prefix, const char *message);

namespace {

const char kRefusePrinter[] = "The current printer is not available,please use the correct printer.\n";
const char kRefusePaper[] = "The current custom pager cannot be printed,please use the correct paper\n";

void Refuse(const char *message)
{
    sleep(1);
    _cupsLangPrintError("ERROR", message);
}

// The printer side stopped taking the job: it failed, whatever was sent;
// unless the job was cancelled, and the printer only stopped reading.
int OutputFailed(int err)
{
    if (err == ECANCELED) {
        fprintf(stderr,
                "DEBUG: The printer took nothing for %d ms after the job was cancelled; its end was not sent.\n",
                psWriteSettings.cancelWaitMs);
        return 0;
    }
    fprintf(stderr, "ERROR: Unable to send the job to the printer: %s\n", strerror(err));
    return 1;
}

bool PdfContent()
{
    return is_pdf_content_type();
}

bool WantsCollate(const char *options)
{
    return ContainsNoCase(options, "collate") && !ContainsNoCase(options, "noCollate");
}

// A file this process made for the job: it holds a full copy of the user's
// document, so it goes when the job ends, whichever way it ends.
struct OwnedTempFile {
    std::string name;
    OwnedTempFile() = default;
    ~OwnedTempFile()
    {
        if (!name.empty() && unlink(name.c_str()) != 0 && errno != ENOENT)
            fprintf(stderr, "DEBUG: Unable to remove temp file \"%s\": %s\n", name.c_str(), strerror(errno));
    }
    OwnedTempFile(const OwnedTempFile &) = delete;
    OwnedTempFile &operator=(const OwnedTempFile &) = delete;
};

}  // namespace

void cancel_job(int sig)
{
    (void)sig;
    job_canceled = 1;
    static const char msg[] = "cancel_job =1\n";
    ssize_t rc = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)rc;
}

bool Copy_StdinToTempFile(char *fileName, std::size_t size)
{
    char name[256];
    int fd = cupsTempFd(name, 255);
    if (fd < 0) {
        int err = errno;
        fprintf(stderr, "DEBUG: Unable to creat temp file.\n");
        ReportTempFileError(err);
        return false;
    }
    fprintf(stderr, "DEBUG:copying to temp print file \"%s\"\n", name);
    snprintf(fileName, size, "%s", name);

    // A short staged copy would print a cut job as if it were whole.
    auto stage = [fd](const char *data, std::size_t len) {
        while (len > 0) {
            ssize_t n = write(fd, data, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fprintf(stderr, "ERROR: Unable to copy the job to a temporary file: %s\n",
                        strerror(n < 0 ? errno : EIO));
                return false;
            }
            data += n;
            len -= static_cast<std::size_t>(n);
        }
        return true;
    };
    char block[PS_BLOCK_SIZE + 1];
    std::size_t last = 0;
    for (;;) {
        // Fill whole blocks so the tail test sees the job's end, not whatever
        // a pipe happened to deliver last.
        std::size_t got = 0;
        while (got < PS_BLOCK_SIZE) {
            ssize_t n = read(STDIN_FILENO, block + got, PS_BLOCK_SIZE - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == 0)
            break;
        if (!stage(block, got)) {
            close(fd);
            return false;
        }
        last = got;
        if (got < PS_BLOCK_SIZE)
            break;
    }
    if (last > 0) {
        block[last] = '\0';
        if (strlen(block) >= 10 && !FindNoCase(block, "%-12345X")) {
            static const char tail[] = "\x04\x1b%-12345X\n";
            if (!stage(tail, sizeof tail - 1)) {
                close(fd);
                return false;
            }
            fwrite(tail, 1, sizeof tail - 1, stderr);
        }
    }
    if (close(fd) != 0) {
        fprintf(stderr, "ERROR: Unable to copy the job to a temporary file: %s\n", strerror(errno));
        return false;
    }
    return true;
}

namespace {

// The page size, copies and conversion of the Fennel, Elm and Cedar series;
// false when the job is refused or its document cannot be converted.
bool PrepareSizedJob(char *argv[], char *fileName)
{
    checkmediasize(argv, fileName, &width, &height);
    if ((width == 0 || height == 0) && isCedar) {
        float llx = 0, lly = 0, urx = 0, ury = 0;
        Getmediasize(fileName, &llx, &lly, &urx, &ury);
        width = static_cast<int>(urx - llx);
        height = static_cast<int>(ury - lly);
    }
    if (WantsCollate(argv[5])) {
        iscollate = true;
        copies = CappedCopies(argv[4]);
    }
    if (!isSupportCustomPageSize(argv[5], fileName)) {
        Refuse(kRefusePaper);
        return false;
    }
    if (isCedar) {
        GetmediasizePJL(argv, fileName, pageSizePJL);
        char pin[256] = "";
        if (ispinPrint(argv[5], pin, sizeof pin))
            flagpinprint = true;
        if (PdfContent()) {
            if (Isneedaddemptypage(fileName, argv))
                addemptypage = true;
            if (pdf2ps(fileName, argv) < 0)
                return false;
        } else if (!IsPrintableDocument(fileName, false)) {
            return false;
        }
    }
    if (isA5PageSize(argv[5], fileName))
        isA5Page = true;
    return true;
}

// The Birch and Damson series: the PJL header, the keep-alive thread, and
// PostScript made from a PDF (renamed into `fileName`, `size` bytes, when the
// title names a path). Returns the exit status.
int RunBirchDamsonJob(char *argv[], char *fileName, std::size_t size, const char *deviceId, OwnedTempFile &converted)
{
    if (!isSupportCustomPageSize(argv[5], fileName)) {
        Refuse(kRefusePaper);
        return 1;
    }
    char borderless[256] = "";
    IsBorderlessPrint = isBorderlessPrint(argv[5], borderless, sizeof borderless);
    isBirchcollate = WantsCollate(argv[5]);
    GetmediasizePJL(argv, fileName, pageSizePJL);
    fprintf(stderr, "Birchtest isBirchPrinter %s \n", deviceId);
    if (!PdfContent() && !IsPrintableDocument(fileName, false))
        return 1;
    Creatpthread(argv);
    if (PdfContent()) {
        if (pdf2ps(fileName, argv) < 0) {
            Waitpthread();
            return 1;
        }
        if (strchr(argv[3], '/')) {
            char tmpName[512];
            int fd = cupsTempFd(tmpName, sizeof tmpName);
            if (fd < 0) {
                int err = errno;
                fprintf(stderr, "DEBUG: Unable to creat tmp_pstopdf file.\n");
                ReportTempFileError(err);
                Waitpthread();
                return -1;
            }
            close(fd);
            converted.name = tmpName;
            replac_section(fileName, tmpName);
            snprintf(fileName, size, "%s", tmpName);
        }
    }
    WritePSdataToStdout(argv, fileName);
    Waitpthread();
    return PsOutputError() ? OutputFailed(PsOutputError()) : 0;
}

}  // namespace

int pstoMarvek_main(int argc, char *argv[])
{
    setlocale(LC_ALL, "");
    setbuf(stderr, nullptr);
    struct sigaction action = {};
    action.sa_handler = cancel_job;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // A printer that stops reading fails the job through its writes, so the
    // staged copies are still removed.
    signal(SIGPIPE, SIG_IGN);

    psWriteSettings.cancelWaitMs =
        static_cast<int>(PsEnvNumber(PS_ENV_CANCEL_WAIT, psWriteSettings.cancelWaitMs, 60000));

    if (argc != 6 && argc != 7) {
        fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "pstoMarvek");
        return 1;
    }

    for (int i = 0; i < argc; ++i) {
        char shown[8192];
        // The options may carry the PIN: its digits are masked.
        MaskPinOptions(argv[i], shown, sizeof shown);
        fprintf(stderr, "test argv[%d] value is  %s\n", i, shown);
    }

    char deviceId[512] = "";
    int deviceIdLength = 511;
    bool haveDeviceId = query1284info(deviceId, &deviceIdLength);

    if (!isSupportPrinter(deviceId, haveDeviceId, &isElm, &isFennel)) {
        Refuse(kRefusePrinter);
        return 1;
    }
    if (!isPinValid(argv[5])) {
        fprintf(stderr, "ERROR: The PIN of a locked job must be four digits; the job was not printed.\n");
        return 1;
    }

    // Declared before anything that may end the job: a SIGTERM only sets
    // job_canceled, so the cancelled job also comes back through here.
    OwnedTempFile staged, converted;
    ConvertedFiles conversions;
    char fileName[512] = "";
    if (argc == 6) {
        bool copied = Copy_StdinToTempFile(fileName, sizeof fileName);
        staged.name = fileName;
        if (!copied)
            return 1;
    } else {
        // CUPS's own spool file: not ours to remove.
        snprintf(fileName, sizeof fileName, "%s", argv[6]);
    }

    haveDeviceId = query1284info(deviceId, &deviceIdLength);
    if ((isFennel || isElm || isCedarPrinter(deviceId, haveDeviceId)) && !PrepareSizedJob(argv, fileName))
        return 1;

    haveDeviceId = query1284info(deviceId, &deviceIdLength);
    if (isAlderPrinter(deviceId, haveDeviceId)) {
        CreatRotateDuplex(argv, fileName);
        // 0: PostScript already, copied as it is.
        if (pdf2ps(fileName, argv) < 0) {
            fprintf(stderr, "DEBUG: fail to change file from pdf to ps.\n");
            return 1;
        }
        Creatpthread(argv);
        WritePrintFileToStdout(fileName, argv);
        Waitpthread();
        return PsOutputError() ? OutputFailed(PsOutputError()) : 0;
    }

    haveDeviceId = query1284info(deviceId, &deviceIdLength);
    bool birch = isBirchPrinter(deviceId, haveDeviceId);
    if (!birch && !isDamsonPrinter(deviceId, haveDeviceId)) {
        WritePSdataToStdout(argv, fileName);
        return PsOutputError() ? OutputFailed(PsOutputError()) : 0;
    }

    return RunBirchDamsonJob(argv, fileName, sizeof fileName, deviceId, converted);
}
