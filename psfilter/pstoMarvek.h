// pstoMarvek: entry, printer identification, and the PJL header writer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <cups/cups.h>

#include "job_text.h"
#include "printer_identity.h"

// Parsed job options.
struct PS_OPTION_RECORD {
    int num_options = 0;
    cups_option_t *options = nullptr;
    ~PS_OPTION_RECORD() { cupsFreeOptions(num_options, options); }
};

int pstoMarvek_main(int argc, char *argv[]);

void cancel_job(int sig);
// Stages standard input in a new temporary file named into `fileName`
// (empty when none could be made); false, after an ERROR line, when the copy
// is not whole.
bool Copy_StdinToTempFile(char *fileName, std::size_t size);

void WritePSdataToStdout(char *argv[], const char *fileName);
// The job from the open document `fp` in the mode the series flags choose,
// without the printer monitor; `fileName` names the replay file of collated
// copies.
void WritePSJob(char *argv[], FILE *fp, const char *fileName);
// Creates the collated-copy replay file `name` for reading and writing, owner
// only; nullptr when it cannot be made or the name is already taken.
FILE *OpenReplayFile(const char *name);
void GetjobnamePJL(char *argv[], char *out, std::size_t size);
void GetJobownerPJL(char *out, std::size_t size);
int isDuplexPrint(const char *options, PS_OPTION_RECORD *record);
void ParseOptionSetting(const char *options, PS_OPTION_RECORD *record);
