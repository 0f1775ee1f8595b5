// URI helpers of pstoMarvek: percent-decoding and the device URI of a queue.
#pragma once

#include <cstddef>
#include <string>

#include <cups/cups.h>

int hex2dec(char c);
void urldecode(char *text);

// Device URI of the queue `queue` among `dests` into `uri` (capacity `size`);
// `uri` is left as it was when no destination matches.
void FindQueueDeviceUri(int num, cups_dest_t *dests, const char *queue, char *uri, std::size_t size);

// The same over the destinations of the local CUPS server.  Returns 0.
int getPrinter_optiopns(const char *queue, char *uri, std::size_t size);

// The device URI a "beh:/dd/att/delay/URI" wrapper (CUPS's backend error
// handler, with one slash or two) stands for, unwrapped as often as it is
// nested; any other URI as it is.
std::string UnwrapDeviceUri(const char *uri);

class LinkStop;

// The printer's host (appended to `host`, capacity `size`) and port from a
// device URI, DNS-SD names resolved through libcups; `stop` (may be null)
// ends a resolution in progress.
bool getPrinterHostNameFromUri(const char *uri, char *host, std::size_t size, int *port, LinkStop *stop);
bool getPrinterHostNameFromDNSSDUri(const char *uri, char *host, std::size_t size, int *port, LinkStop *stop);

// The first address of `name` in text form into `address` (capacity `size`):
// 0, or 1 when the name cannot be resolved.
int GetIpByHostname(const char *name, char *address, std::size_t size);
