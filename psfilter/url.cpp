#include "url.h"

#include <cctype>
#include <cstring>
#include <string>

int hex2dec(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void urldecode(char *text)
{
    if (!text)
        return;
    char work[1024];
    std::size_t n = 0;
    for (const char *p = text; *p && n < sizeof work - 1;) {
        if (*p == '%' && p[1] && p[2]) {
            work[n++] = static_cast<char>(hex2dec(p[1]) * 16 + hex2dec(p[2]));
            p += 3;
        } else {
            work[n++] = *p++;
        }
    }
    work[n] = '\0';
    strcpy(text, work);
}

namespace {

std::string Lower(const char *s)
{
    std::string out = s ? s : "";
    for (char &c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void FindQueueDeviceUri(int num, cups_dest_t *dests, const char *queue, char *uri, std::size_t size)
{
    std::string wanted = Lower(queue);
    for (int i = 0; i < num; ++i) {
        if (dests[i].instance)
            continue;
        const char *supported = cupsGetOption("printer-uri-supported", dests[i].num_options, dests[i].options);
        char decoded[1024];
        snprintf(decoded, sizeof decoded, "%s", Lower(supported).c_str());
        urldecode(decoded);
        const char *slash = strrchr(decoded, '/');
        const char *name = slash ? slash + 1 : decoded;
        if (wanted != name)
            continue;
        const char *device = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
        snprintf(uri, size, "%s", device ? device : "");
    }
}

int getPrinter_optiopns(const char *queue, char *uri, std::size_t size)
{
    cups_dest_t *dests = nullptr;
    int num = cupsGetDests(&dests);
    FindQueueDeviceUri(num, dests, queue, uri, size);
    cupsFreeDests(num, dests);
    return 0;
}
