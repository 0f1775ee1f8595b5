// The job text pstoMarvek streams: its block size, the end-of-job text, PJL header lines and page ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t PS_BLOCK_SIZE = 8192;

// Ctrl-D, ESC and the universal exit language text.
inline constexpr char PS_END_OF_JOB[] = "\x04\x1b%-12345X";
inline constexpr std::size_t PS_END_OF_JOB_LEN = 10;
static_assert(sizeof(PS_END_OF_JOB) - 1 == PS_END_OF_JOB_LEN);

// Written in place of the rest of a cancelled job.
inline constexpr char PS_PAGEEND_TRAILER[] =
    "%%Trailer\nend\n%%Pages: 4\n%%BoundingBox: 0 0 595 842\n%%EOF\n\x04\x1b%-12345X\n";
inline constexpr std::size_t PS_PAGEEND_TRAILER_LEN = 69;
static_assert(sizeof(PS_PAGEEND_TRAILER) - 1 == PS_PAGEEND_TRAILER_LEN);

// Whether the NUL-terminated block `buffer` (`length` bytes of room) starts a
// page ("%%Page:" not right behind "%%EndSetup"). With `canceled` set, the
// text before the page and then the trailer of a cut job are written in its
// place, `stopLength` becoming the trailer's length; otherwise 0.
bool find_pageend(char *buffer, int length, int *stopLength, int canceled);

// A line of the PJL header: "@PJL" (behind an optional UEL), blank, or a bare
// UEL. The header ends behind "@PJL ENTER LANGUAGE" or at the first other line.
bool IsPjlHeaderLine(std::string_view line);
bool IsEnterLanguageLine(std::string_view line);
// A header line passed on as the filter's own lines are made: control
// characters become blanks, quotes inside a quoted value single quotes, and
// a value left open is closed. Its line end and a leading UEL are kept.
std::string CleanPjlLine(std::string_view line);
