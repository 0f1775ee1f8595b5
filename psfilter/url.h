// URI helpers of pstoMarvek: percent-decoding and the device URI of a queue.
#pragma once

#include <cstddef>

#include <cups/cups.h>

int hex2dec(char c);
void urldecode(char *text);

// Device URI of the queue `queue` among `dests` into `uri` (capacity `size`);
// `uri` is left as it was when no destination matches.
void FindQueueDeviceUri(int num, cups_dest_t *dests, const char *queue, char *uri, std::size_t size);

// The same over the destinations of the local CUPS server.  Returns 0.
int getPrinter_optiopns(const char *queue, char *uri, std::size_t size);
