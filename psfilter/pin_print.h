// PIN-locked, delayed and borderless jobs: what the job asks for (from its
// options or the PPD defaults) and the PJL lines that announce it.
#pragma once

#include <cstddef>
#include <string>

#define CMD_PJL_PINPRINT_JOBOWNER "@PJL SET JOBOWNER=\"%s\"\n"
#define CMD_PJL_PINPRINT_PINJOBNAME "@PJL SET PINJOBNAME=\"%s\"\n"
#define CMD_PJL_PRINT_JOBPASSWD "@PJL SET JOBPASSWORD=\"%s\"\n"
#define CMD_PJL_NEWPRINT_JOBPASSWD "@PJL JOB PASSWORD=\"%s\"\n"
#define CMD_PJL_PINPRINT_JOBPASSWD "@PJL SET JOB PASSWORD=%s\n"
#define CMD_PJL_DELAYPRINT_PRINTTIME "@PJL SET PRINTDELAY=%s\n"
#define CMD_PJL_BORDERLESS_PRINT "@PJL SET PAPER=SR%s\n"

// Buffers are appended to; `size` is their capacity.
bool ispinPrint(const char *options, char *pin, std::size_t size);
void SendPinPrintPJL(char *argv[], bool userFlag);
void GetPinPrintPJL(char *argv[], char *out, std::size_t size, bool ownerFlag);

bool isDelayPrint(const char *options, char *time, std::size_t size);
int GetMinutes(char *time, char *out, std::size_t size);
void SendDelayPrintPJL(char *argv[]);

bool isBorderlessPrint(const char *options, char *size, std::size_t capacity);
void SendBorderlessPrintPJL(char *argv[]);

// "wq" followed by the host name, cut to its last 63 characters.
std::string JobOwnerName();
