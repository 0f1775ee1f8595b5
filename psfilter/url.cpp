/*
 * Turns a queue name or device URI into an address the filter can reach. A queue is looked up
 * among the CUPS destinations to get its device URI, error-handler wrappers are peeled off, and
 * libcups resolves what remains so that host and port can be split from it. The host name can then
 * be turned into a numeric address. Results go into buffers supplied by the caller, and failures
 * are reported on stderr.
 */
#include "url.h"

#include <cctype>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include "link_stop.h"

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

// Decodes in place by way of a local buffer. Three characters such as "%41" become one (4 * 16 + 1
// = 65, 'A'), so the result is no longer than the input and fits back into it. At most 1023
// characters are kept.
void urldecode(char *text)
{
    if (!text)
        return;
    char work[1024];
    std::size_t n = 0;
    for (const char *p = text; *p && n < sizeof work - 1;) {
        // p[2] is read only after p[1] is known not to be the terminator, so a '%' near the end of
        // the string is copied as it stands.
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
        // An instance is a saved set of options for a queue that has its own plain entry, so it is
        // passed over.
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
        // The search goes on after a match, so a later destination of the same name overwrites the
        // result. A match without a device URI leaves an empty string.
        snprintf(uri, size, "%s", device ? device : "");
    }
}

int getPrinter_optiopns(const char *queue, char *uri, std::size_t size)
{
    cups_dest_t *dests = nullptr;
    int num = cupsGetDests(&dests);
    // The URI is copied out here, before the destination list that owns the option strings is
    // freed.
    FindQueueDeviceUri(num, dests, queue, uri, size);
    cupsFreeDests(num, dests);
    return 0;
}

std::string UnwrapDeviceUri(const char *uri)
{
    const char *p = uri ? uri : "";
    while (strncasecmp(p, "beh:", 4) == 0) {
        const char *q = p + 4;
        while (*q == '/')
            ++q;
        // Three settings (do not disable, attempts, delay), then the URI.
        for (int i = 0; i < 3 && q; ++i) {
            q = strchr(q, '/');
            if (q)
                ++q;
        }
        // A wrapper with too few settings or nothing after them is returned as it is.
        if (!q || !*q)
            break;
        p = q;
    }
    return p;
}

namespace {

using ResolveUriFn = const char *(*)(const char *uri, char *resolved, std::size_t size, int options,
                                     int (*cb)(void *context), void *context);

// libcups' resolver is not in its public headers.  The filter links libcups,
// so the resolver is looked up in the loaded library first; the versioned
// name is the fall-back (the unversioned one comes only with the headers).
ResolveUriFn FindResolver(bool dnssd)
{
    if (void *sym = dlsym(RTLD_DEFAULT, "_httpResolveURI"))
        return reinterpret_cast<ResolveUriFn>(sym);
    // The handle is kept for later calls and is not closed, since the returned function pointer
    // lives in that library.
    static void *lib = nullptr;
    if (!lib) {
        for (const char *name : {"libcups.so.2", "libcups.so"}) {
            lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (lib)
                break;
            if (dnssd)
                fprintf(stderr, "%s open fail.\n", name);
        }
    }
    if (!lib) {
        fprintf(stderr, "can't open libcups file!\n");
        return nullptr;
    }
    void *sym = dlsym(lib, "_httpResolveURI");
    if (!sym)
        fprintf(stderr, "_httpResolveURI addr get fail.\n");
    return reinterpret_cast<ResolveUriFn>(sym);
}

// Tells libcups to give up a DNS-SD resolution once the job ends.
int KeepResolving(void *context)
{
    LinkStop *stop = static_cast<LinkStop *>(context);
    return stop && stop->Requested() ? 0 : 1;
}

bool HostFromUri(const char *uri, char *host, std::size_t size, int *port, LinkStop *stop, bool dnssd)
{
    if (!uri || !*uri || !host || !port)
        return false;
    ResolveUriFn resolve = FindResolver(dnssd);
    if (!resolve)
        return false;
    char resolved[1024];
    if (!resolve(uri, resolved, sizeof resolved, 15, KeepResolving, stop)) {
        fprintf(stderr, "_httpResolveURI fail.\n");
        return false;
    }
    fprintf(stderr, "<dnssd> resolvedURI : %s\n", resolved);
    char scheme[1024], user[1024], name[1024], resource[1024];
    int ret = httpSeparateURI(HTTP_URI_CODING_ALL, resolved, scheme, sizeof scheme, user, sizeof user, name,
                              sizeof name, port, resource, sizeof resource);
    // Codes above OK are warnings, such as an unknown scheme, and still give a usable host; errors
    // are below it.
    if (ret < HTTP_URI_STATUS_OK) {
        fprintf(stderr, "<dnssd> httpSeparateURI fail. cupsret=%d\n", ret);
        return false;
    }
    if (dnssd)
        fprintf(stderr, "<dnssd> httpSeparateURI success.cupsret=%d, host=%s, port=%d\n", ret, name, *port);
    else
        fprintf(stderr, "<dnssd> httpSeparateURI success.cupsret=%d, host=%s\n", ret, name);
    // The name is appended, so the caller must pass a terminated string, empty if just the host is
    // wanted. A name too long for the space left is cut.
    std::size_t used = strlen(host);
    if (used < size)
        snprintf(host + used, size - used, "%s", name);
    return true;
}

}  // namespace

bool getPrinterHostNameFromUri(const char *uri, char *host, std::size_t size, int *port, LinkStop *stop)
{
    return HostFromUri(uri, host, size, port, stop, false);
}

bool getPrinterHostNameFromDNSSDUri(const char *uri, char *host, std::size_t size, int *port, LinkStop *stop)
{
    return HostFromUri(uri, host, size, port, stop, true);
}

int GetIpByHostname(const char *name, char *address, std::size_t size)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once per type; just the
    // first entry is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (!name || !*name || getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) {
        fprintf(stderr, "gethostbyname error for host:%s\n", name ? name : "");
        return 1;
    }
    const void *addr = nullptr;
    if (res->ai_family == AF_INET)
        addr = &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    else if (res->ai_family == AF_INET6)
        addr = &reinterpret_cast<sockaddr_in6 *>(res->ai_addr)->sin6_addr;
    if (!addr)
        fprintf(stderr, "unknown address type\n");
    else if (!inet_ntop(res->ai_family, addr, address, static_cast<socklen_t>(size)))
        address[0] = '\0';
    // addr points into this list, so it is freed after the conversion to text.
    freeaddrinfo(res);
    return 0;
}
