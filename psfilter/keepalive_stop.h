// The flag that ends the keep-alive thread of pstoMarvek; the USB keep-alive request carries it to the printer.
#pragma once

#include <atomic>

extern std::atomic<bool> g_bdummyEnd;
