// Document conversion for the series that receive PDF.
#include <cerrno>
#include <cstring>
#include <string>

#include "common.h"
#include "pstoMarvek.h"

int pdf2ps(char *fileName, char *argv[])
{
    if (!fileName || !argv) {
        fprintf(stderr, "DEBUG: Illegal input parameter.\n");
        return -1;
    }
    // The pdftops conversion is not part of this build; the callers treat
    // this as a converter that could not be started.
    fprintf(stderr, "DEBUG: Unable to excute pdftops,err is %d\n", ENOSYS);
    return -1;
}

void CreatRotateDuplex(char *argv[], char *fileName)
{
    // Turning duplex back sides is not part of this build: the document is
    // left as it is, as when qpdf cannot be run.
    (void)argv;
    (void)fileName;
    fprintf(stderr, "Unable get page count of the inputfile!");
}

void WritePrintFileToStdout(const char *fileName, char *argv[])
{
    (void)argv;
    if (!fileName || !*fileName) {
        fprintf(stderr, "DEBUG: Unable to find Print file.\n");
        return;
    }
    FILE *fp = fopen(fileName, "rb");
    if (!fp) {
        fprintf(stderr, "DEBUG:Unable open a print file \"%s\"\n", fileName);
        return;
    }
    char buf[PS_BLOCK_SIZE + 1];
    std::size_t n;
    while ((n = fread(buf, 1, PS_BLOCK_SIZE, fp)) > 0) {
        buf[n] = '\0';
        if (job_canceled) {
            int stop = 0;
            if (find_pageend(buf, PS_BLOCK_SIZE, &stop, 1) && stop) {
                fprintf(stderr, "data_buf = %s, len = %d\n", buf, stop);
                break;
            }
        }
        fwrite(buf, 1, n, psOut);
        fflush(psOut);
    }
    fclose(fp);
    fprintf(stderr, "DEBUG:Successfully write print file to stdout.\n");
}

bool str_replace(char *line, std::size_t size, const char *pattern, const char *replacement)
{
    std::size_t plen = strlen(pattern), rlen = strlen(replacement);
    if (plen == 0)
        return false;
    bool replaced = false;
    for (char *p = line; (p = strstr(p, pattern)) != nullptr;) {
        std::size_t len = strlen(line);
        if (len - plen + rlen + 1 > size)
            break;
        memmove(p + rlen, p + plen, strlen(p + plen) + 1);
        memcpy(p, replacement, rlen);
        p += rlen;
        replaced = true;
    }
    return replaced;
}

int replac_section(const char *source, const char *destination)
{
    FILE *in = fopen(source, "rb");
    if (!in) {
        perror("fopen");
        return -1;
    }
    FILE *out = fopen(destination, "wb");
    if (!out) {
        perror("fopen");
        fclose(in);
        return -1;
    }
    bool pending = false;
    char line[2048 + 16];
    while (fgets(line, 2048, in)) {
        if (pending && FindNoCase(line, "/PaintType 2")) {
            pending = false;
            str_replace(line, sizeof line, "/PaintType 2", "/PaintType 1");
        } else if (strcmp(line, "currentcolor\n") == 0) {
            pending = true;
            continue;
        }
        fputs(line, out);
    }
    fclose(in);
    fclose(out);
    return 0;
}
