// pstoMarvek: entry, printer identification, and the PJL header writer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <cups/cups.h>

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

// Parsed job options.
struct PS_OPTION_RECORD {
    int num_options = 0;
    cups_option_t *options = nullptr;
    ~PS_OPTION_RECORD() { cupsFreeOptions(num_options, options); }
};

int pstoMarvek_main(int argc, char *argv[]);

void cancel_job(int sig);
bool query1284info(char *deviceId, int *length);
bool isSupportPrinter(const char *deviceId, bool haveDeviceId, bool *elm, bool *fennel);
bool isAlderPrinter(const char *deviceId, bool haveDeviceId);
bool isBirchPrinter(const char *deviceId, bool haveDeviceId);
bool isCedarPrinter(const char *deviceId, bool haveDeviceId);
bool isDamsonPrinter(const char *deviceId, bool haveDeviceId);
// Stages standard input in a new temporary file named into `fileName`
// (empty when none could be made); false, after an ERROR line, when the copy
// is not whole.
bool Copy_StdinToTempFile(char *fileName, std::size_t size);

void WritePSdataToStdout(char *argv[], const char *fileName);
// The job from the open document `fp` in the mode the series flags choose,
// without the printer monitor; `fileName` names the replay file of collated
// copies.
void WritePSJob(char *argv[], FILE *fp, const char *fileName);
// A line of the PJL header: "@PJL" (behind an optional UEL), blank, or a bare
// UEL. The header ends behind "@PJL ENTER LANGUAGE" or at the first other line.
bool IsPjlHeaderLine(std::string_view line);
bool IsEnterLanguageLine(std::string_view line);
// A header line passed on as the filter's own lines are made: control
// characters become blanks, quotes inside a quoted value single quotes, and
// a value left open is closed. Its line end and a leading UEL are kept.
std::string CleanPjlLine(std::string_view line);
// Creates the collated-copy replay file `name` for reading and writing, owner
// only; nullptr when it cannot be made or the name is already taken.
FILE *OpenReplayFile(const char *name);
bool find_pageend(char *buffer, int length, int *stopLength, int canceled);
void GetjobnamePJL(char *argv[], char *out, std::size_t size);
void GetJobownerPJL(char *out, std::size_t size);
int isDuplexPrint(const char *options, PS_OPTION_RECORD *record);
void ParseOptionSetting(const char *options, PS_OPTION_RECORD *record);
