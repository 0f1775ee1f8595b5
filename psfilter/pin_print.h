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
// False for a PIN job whose PIN is not four single digits (such a job is
// refused; ispinPrint treats it as no PIN job).
bool isPinValid(const char *options);
void SendPinPrintPJL(char *argv[], bool userFlag);
// The lines SendPinPrintPJL, SendDelayPrintPJL and SendBorderlessPrintPJL
// write, as text; empty when the job has none.
std::string PinPrintText(char *argv[]);
std::string DelayPrintText(char *argv[]);
std::string BorderlessPrintText(char *argv[]);
void GetPinPrintPJL(char *argv[], char *out, std::size_t size, bool ownerFlag);

bool isDelayPrint(const char *options, char *time, std::size_t size);
int GetMinutes(char *time, char *out, std::size_t size);
void SendDelayPrintPJL(char *argv[]);

bool isBorderlessPrint(const char *options, char *size, std::size_t capacity);
void SendBorderlessPrintPJL(char *argv[]);

// "wq" followed by the host name, cut to its last 63 characters.
std::string JobOwnerName();
