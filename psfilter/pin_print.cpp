/*
 * Decides from the job's option text, or from the PPD defaults where the options are silent,
 * whether a job is PIN-locked, delayed or borderless, and builds the PJL lines for it. The test
 * functions append what they find to the caller's buffer, so that buffer must start as an empty
 * string. The text functions call the tests and format the result, and the send functions write
 * that text, or nothing when it is empty. Names and sizes pass through PJLSafeText before they go
 * into a PJL line.
 */
#include "pin_print.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "common.h"

namespace {

void Append(char *buf, std::size_t size, const char *text)
{
    // The buffer must already be terminated. Text that does not fit is cut: with size 8 and 5
    // characters used, 2 more characters and the terminator are written.
    std::size_t used = strlen(buf);
    if (used < size)
        snprintf(buf + used, size - used, "%s", text);
}

void AppendDefault(const char *keyword, char *buf, std::size_t size)
{
    char value[256] = "";
    GetSelectOption(keyword, value, sizeof value);
    Append(buf, size, value);
}

bool DefaultIsTrue(const char *keyword)
{
    char value[256] = "";
    GetSelectOption(keyword, value, sizeof value);
    return strcasecmp(value, "True") == 0;
}

// An option switched off by name ("noX") or by value ("X=False").
bool SwitchedOff(const char *options, const char *name)
{
    std::string no = std::string("no") + name;
    std::string off = std::string(name) + "=False";
    return ContainsNoCase(options, no.c_str()) || ContainsNoCase(options, off.c_str());
}

// Value of `name` in the option text: behind its '=' up to the next blank.
// Returns false when the name is absent; `hasValue` tells whether '=' follows.
bool OptionText(const char *options, const char *name, std::string &value, bool &hasValue)
{
    // With "PrintTimeH=2 PrintTimeM=30" and the name PrintTimeH, the value is "2". A name followed
    // by anything but '=' is reported as present, with an empty value.
    const char *p = FindNoCase(options, name);
    if (!p)
        return false;
    p += strlen(name);
    hasValue = *p == '=';
    value.clear();
    if (hasValue)
        for (++p; *p && *p != ' '; ++p)
            value += *p;
    return true;
}

bool WriteText(const char *text, const char *failure)
{
    if (!PsWrite(text)) {
        fprintf(stderr, "err is : %s\n", strerror(PsOutputError()));
        fputs(failure, stderr);
        return false;
    }
    return true;
}

// The three PIN lines; `passwordFormat` differs between series and writers.
std::string PinLines(char *argv[], const char *pin, const char *passwordFormat, bool withOwner)
{
    char line[512];
    std::string text;
    if (withOwner) {
        snprintf(line, sizeof line, CMD_PJL_PINPRINT_JOBOWNER, JobOwnerName().c_str());
        text += line;
    }
    char user[256];
    // In the CUPS argument order argv[2] is the user name; a null one gives an empty job name.
    Getsubtext(user, sizeof user, 20, argv[2] ? argv[2] : "");
    PJLSafeText(user);
    snprintf(line, sizeof line, CMD_PJL_PINPRINT_PINJOBNAME, user);
    text += line;
    // PJLSafeText changes its argument in place, and the caller's PIN is const.
    char secret[256];
    snprintf(secret, sizeof secret, "%s", pin);
    PJLSafeText(secret);
    // The format is one of the password macros and must hold exactly one %s.
    snprintf(line, sizeof line, passwordFormat, secret);
    text += line;
    return text;
}

}  // namespace

std::string JobOwnerName()
{
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    // gethostname need not terminate a name that it had to cut.
    host[sizeof host - 1] = '\0';
    std::string owner = std::string("wq") + host;
    char tail[256];
    Getsubtext(tail, sizeof tail, 63, owner.c_str());
    PJLSafeText(tail);
    return tail;
}

namespace {

bool IsOneDigit(const std::string &text)
{
    return text.size() == 1 && text[0] >= '0' && text[0] <= '9';
}

// The PIN of the job into `pin`: 0 for no PIN job, 1 for four digits, -1 for
// a PIN job whose PIN is not four digits (`pin` then unchanged).
int PinOf(const char *options, char *pin, std::size_t size)
{
    // Must come before the plain search below, because "noLockedPinPrint" contains the option name
    // as well and would otherwise count as switched on.
    if (SwitchedOff(options, "LockedPinPrint"))
        return 0;
    bool fromOptions = ContainsNoCase(options, "LockedPinPrint");
    if (!fromOptions && !DefaultIsTrue("LockedPinPrint"))
        return 0;
    std::string digits;
    bool valid = true;
    for (int i = 1; i <= 4; ++i) {
        char name[16];
        snprintf(name, sizeof name, "PinNum%d", i);
        std::string value;
        bool hasValue = false;
        // Each digit missing from the options is filled from its PPD default: options giving 1, 2
        // and 4 for PinNum1, PinNum2 and PinNum4, with a default of 3 for PinNum3, make "1234".
        // When the lock itself comes from the PPD, all four digits do too.
        if (fromOptions && OptionText(options, name, value, hasValue)) {
            if (!hasValue)
                value.clear();
        } else {
            char choice[256] = "";
            GetSelectOption(name, choice, sizeof choice);
            value = choice;
        }
        // Anything but one digit would hold the job behind a PIN nobody knows.
        if (!IsOneDigit(value))
            valid = false;
        else
            digits += value;
    }
    if (!valid)
        return -1;
    // Reached only with four good digits, so a refused PIN leaves no partial text in the buffer.
    Append(pin, size, digits.c_str());
    return 1;
}

}  // namespace

bool ispinPrint(const char *options, char *pin, std::size_t size)
{
    if (!options || !pin) {
        fprintf(stderr, "-->invalid parameter!\n");
        return false;
    }
    return PinOf(options, pin, size) == 1;
}

bool isPinValid(const char *options)
{
    char pin[64] = "";
    // The PIN read here is thrown away; only the verdict counts. Missing options and jobs without
    // a PIN are valid.
    return !options || PinOf(options, pin, sizeof pin) >= 0;
}

std::string PinPrintText(char *argv[])
{
    if (!argv || !argv[5]) {
        fprintf(stderr, "-->invalid parameter!\n");
        return "";
    }
    char pin[256] = "";
    if (!ispinPrint(argv[5], pin, sizeof pin)) {
        fprintf(stderr, "-->pin print isn't need!\n");
        return "";
    }
    // Damson takes the password on the JOB line, as in @PJL JOB PASSWORD="1234"; the other series
    // get SET JOBPASSWORD.
    return PinLines(argv, pin, isDamson ? CMD_PJL_NEWPRINT_JOBPASSWD : CMD_PJL_PRINT_JOBPASSWD, true);
}

void SendPinPrintPJL(char *argv[], bool userFlag)
{
    (void)userFlag;  // the user form is not used by this product line
    std::string text = PinPrintText(argv);
    if (!text.empty())
        WriteText(text.c_str(), "Pin Print PJL send failed!\n");
}

void GetPinPrintPJL(char *argv[], char *out, std::size_t size, bool ownerFlag)
{
    if (!argv || !argv[5] || !out || size == 0) {
        fprintf(stderr, "-->invalid parameter!\n");
        return;
    }
    char pin[256] = "";
    if (!ispinPrint(argv[5], pin, sizeof pin)) {
        fprintf(stderr, "-->pin print isn't need!\n");
        // A job without a PIN empties the buffer, whereas the parameter check above returns with
        // it untouched.
        out[0] = '\0';
        return;
    }
    // Differs from PinPrintText: here Cedar has its own form, with the password unquoted, and the
    // owner line is optional.
    std::string text = PinLines(argv, pin, isCedar ? CMD_PJL_PINPRINT_JOBPASSWD : CMD_PJL_PRINT_JOBPASSWD, ownerFlag);
    snprintf(out, size, "%s", text.c_str());
}

bool isDelayPrint(const char *options, char *time, std::size_t size)
{
    if (!options || !time) {
        fprintf(stderr, "-->invalid parameter!\n");
        return false;
    }
    // Tested first for the same reason as in PinOf: "noTimePrint" also contains "TimePrint".
    if (SwitchedOff(options, "TimePrint"))
        return false;
    if (!ContainsNoCase(options, "TimePrint")) {
        if (!DefaultIsTrue("TimePrint"))
            return false;
        AppendDefault("PrintTimeH", time, size);
        Append(time, size, ":");
        AppendDefault("PrintTimeM", time, size);
    } else {
        std::string value;
        bool hasValue = false;
        if (OptionText(options, "PrintTimeH", value, hasValue)) {
            if (hasValue) {
                // Each part is cut to 7 characters. PrintTimeH=2 and PrintTimeM=30 give "2:30"; a
                // part absent from the options comes from the PPD instead.
                Append(time, size, value.substr(0, 7).c_str());
                Append(time, size, ":");
            }
        } else {
            AppendDefault("PrintTimeH", time, size);
            Append(time, size, ":");
        }
        if (OptionText(options, "PrintTimeM", value, hasValue)) {
            if (hasValue)
                Append(time, size, value.substr(0, 7).c_str());
        } else {
            AppendDefault("PrintTimeM", time, size);
        }
    }
    // The colon is written together with the hours, so hours named without a value leave a text
    // such as "30", which is not taken as a delay.
    return strchr(time, ':') != nullptr;
}

int GetMinutes(char *time, char *out, std::size_t size)
{
    if (!time || !out) {
        fprintf(stderr, "-->invalid parameter!\n");
        return 0;
    }
    char *colon = strchr(time, ':');
    const char *hours = time;
    const char *minutes = time;
    if (colon) {
        *colon = '\0';
        // Minutes start behind the last colon. "2:30" gives 2 * 60 + 30 = 150, and ":30" gives 30
        // because atol reads an empty text as 0.
        minutes = strrchr(colon + 1, ':') ? strrchr(colon + 1, ':') + 1 : colon + 1;
    }
    snprintf(out, size, "%ld", atol(hours) * 60 + atol(minutes));
    return 1;
}

std::string DelayPrintText(char *argv[])
{
    if (!argv || !argv[5]) {
        fprintf(stderr, "-->invalid parameter!\n");
        return "";
    }
    char time[64] = "";
    char minutes[32] = "";
    // The order matters: isDelayPrint fills the time that GetMinutes then converts.
    if (!isDelayPrint(argv[5], time, sizeof time) || !GetMinutes(time, minutes, sizeof minutes)) {
        fprintf(stderr, "-->delay print isn't need!\n");
        return "";
    }
    char line[128];
    snprintf(line, sizeof line, CMD_PJL_DELAYPRINT_PRINTTIME, minutes);
    return line;
}

void SendDelayPrintPJL(char *argv[])
{
    std::string text = DelayPrintText(argv);
    if (!text.empty())
        WriteText(text.c_str(), "delay Print PJL send failed!\n");
}

bool isBorderlessPrint(const char *options, char *size, std::size_t capacity)
{
    if (!options || !size) {
        fprintf(stderr, "-->invalid parameter!\n");
        return false;
    }
    const char *key = FindNoCase(options, "PageSize");
    // A page size given in the options outweighs the PPD: without "_MAX" the job is not
    // borderless, even if BorderlessPrint is True by default.
    if (key && !ContainsNoCase(options, "_MAX"))
        return false;
    if (key) {
        const char *eq = strchr(key, '=');
        const char *under = strchr(key, '_');
        // Takes the text between '=' and the first underscore, so "PageSize=A4_MAX" yields "A4"
        // and the PJL line ends in PAPER=SRA4.
        if (eq && under && under > eq)
            Append(size, capacity, std::string(eq + 1, under).c_str());
        return true;
    }
    if (!DefaultIsTrue("BorderlessPrint"))
        return false;
    AppendDefault("PageSize", size, capacity);
    return true;
}

std::string BorderlessPrintText(char *argv[])
{
    if (!argv || !argv[5]) {
        fprintf(stderr, "-->invalid parameter!\n");
        return "";
    }
    char size[256] = "";
    if (!isBorderlessPrint(argv[5], size, sizeof size))
        return "";
    // Drops any dimensions that follow the word, so each custom size is announced as SRCustom.
    if (ContainsNoCase(size, "Custom"))
        snprintf(size, sizeof size, "Custom");
    PJLSafeText(size);
    char line[320];
    snprintf(line, sizeof line, CMD_PJL_BORDERLESS_PRINT, size);
    return line;
}

void SendBorderlessPrintPJL(char *argv[])
{
    std::string text = BorderlessPrintText(argv);
    if (!text.empty())
        WriteText(text.c_str(), "BorderlessPrint PJL send failed!\n");
}
