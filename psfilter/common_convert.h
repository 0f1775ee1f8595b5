// Document conversion helpers of pstoMarvek beside the operations declared in
// common.h (pdf2ps, CreatRotateDuplex, WritePrintFileToStdout, replac_section).
#pragma once

#include <cstddef>

// Where the CUPS PDF filter and the distribution's release file are.
inline constexpr char PS_PDFTOPS_PATH[] = "/usr/lib/cups/filter/pdftops";
inline constexpr char PS_OS_RELEASE_PATH[] = "/etc/os-release";
// Environment variable that points get_os_info at another release file.
inline constexpr char PS_OS_RELEASE_ENV[] = "MARVEK_OS_RELEASE";

// Removes from `text` every whole option whose name is `key` (compared
// without regard to case): the option runs from the key to the next `end`
// character, or to the end of the text.
void removestr(char *text, const char *key, char end);

// Whether the pdftops renderer is to be asked for (Birch and Damson).
bool IsneedPdftopsrenderer(char *argv[]);

// "<ID>_<VERSION_ID>" of the release file into `out` (capacity `size`, at
// most 63 characters); `out` unchanged when the file cannot be read.
void get_os_info(char *out, std::size_t size);

bool isbeginwith(const char *text, const char *prefix, bool ignoreCase);
bool isendwith(const char *text, const char *suffix, bool ignoreCase);

// The document is PDF: its first bytes are "%PDF".
bool IsPdfFile(const char *fileName);

// What a document holds, as far as the converting routes care: PostScript is
// "%!" (behind Ctrl-D or a UEL at most) on the first line after an optional
// PJL header.
enum class DocumentKind { Missing, Empty, Pdf, PostScript, Other };
DocumentKind KindOfDocument(const char *fileName);

// Whether the converting routes can print the document: PDF and PostScript
// always, anything else but an empty or missing file only when PDF is not
// what the job was declared as (`pdfExpected`).  False after an ERROR line.
bool IsPrintableDocument(const char *fileName, bool pdfExpected);

// Files the conversion made for this job (converted and rotated copies of the
// user's document).  RemoveConvertedFiles deletes them all; ConvertedFiles
// does it when the job's scope ends, however it ends.
void KeepConvertedFile(const char *name);
void RemoveConvertedFiles();
struct ConvertedFiles {
    ConvertedFiles() = default;
    ~ConvertedFiles() { RemoveConvertedFiles(); }
    ConvertedFiles(const ConvertedFiles &) = delete;
    ConvertedFiles &operator=(const ConvertedFiles &) = delete;
};
