// A document through pstoMarvek's writer. The first byte picks the printer
// series, collation, copies, cancellation and the job options; the rest is
// the document. Whatever the document, the header that leaves carries no
// control character and no open quote, the PostScript program behind it is
// passed on unchanged, and no replay file stays behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common.h"
#include "pstoMarvek.h"

namespace {

std::string g_doc;  // the document file
int g_out = -1;     // the job, in memory

const char* const kOptions[] = {
    "",
    "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4 Duplex=DuplexTumble",
    "TimePrint=True PrintTimeH=1 PrintTimeM=5 Duplex=None Collate=True",
    "PageSize=A4_MAX Collate=True",
};

// Where the header ends, judged on the first bytes of each line as the
// writer reads them.
size_t HeaderEnd(std::string_view doc)
{
    size_t pos = 0;
    while (pos < doc.size()) {
        size_t nl = doc.find('\n', pos);
        size_t end = nl == std::string_view::npos ? doc.size() : nl + 1;
        std::string_view first = doc.substr(pos, std::min<size_t>(end - pos, 4095));
        if (!IsPjlHeaderLine(first))
            return pos;
        pos = end;
        if (IsEnterLanguageLine(first))
            return pos;
    }
    return pos;
}

void CheckHeaderLine(std::string_view line)
{
    static const std::string_view uel = "\x1b%-12345X";
    if (line.substr(0, uel.size()) == uel)
        line.remove_prefix(uel.size());
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    size_t quotes = 0;
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            abort();
        quotes += c == '"';
    }
    if (quotes % 2)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-pjl-XXXXXX";
    if (!mkdtemp(dir.data()))
        abort();
    g_doc = dir + "/job.ps";
    g_out = memfd_create("job", 0);
    psWriteSettings.out = fdopen(g_out, "w");
    if (!psWriteSettings.out)
        abort();
    unsetenv("PPD");
    // The writer's log is not what is tested; the sanitizers report on fd 2.
    stderr = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned flags = data[0];
    std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);

    bool lineMode = flags & 1;
    isElm = lineMode && !(flags & 0x10);
    isCedar = lineMode && (flags & 0x10);
    isFennel = false;
    isBirch = !lineMode && (flags & 0x10);
    isDamson = !lineMode && (flags & 0x20);
    iscollate = lineMode && (flags & 2);
    copies = 1 + ((flags >> 2) & 3);
    isBirchcollate = !lineMode && (flags & 2);
    IsBorderlessPrint = !lineMode && (flags & 0x20);
    isA5Page = flags & 0x40;
    flagpinprint = false;
    addemptypage = isCedar && (flags & 0x20);
    width = height = 0;
    pageSizePJL[0] = '\0';
    job_canceled = (flags & 0x80) ? 1 : 0;
    std::string copiesText = std::to_string(copies);
    std::string options = kOptions[(flags >> 5) & 3];
    std::string args[] = {"queue", "42", "bob\"x", "dir/title", copiesText, options, g_doc};
    char* argv[8] = {};
    for (int i = 0; i < 7; ++i)
        argv[i] = args[i].data();

    FILE* in = fopen(g_doc.c_str(), "wb");
    if (!in || fwrite(doc.data(), 1, doc.size(), in) != doc.size() || fclose(in) != 0)
        abort();
    if (ftruncate(g_out, 0) != 0 || lseek(g_out, 0, SEEK_SET) != 0)
        abort();
    PsResetOutput();
    FILE* fp = fopen(g_doc.c_str(), "rb");
    WritePSJob(argv, fp, g_doc.c_str());
    fclose(fp);
    job_canceled = 0;
    if (PsOutputError() || access((g_doc + "_m").c_str(), F_OK) == 0)
        abort();

    off_t n = lseek(g_out, 0, SEEK_CUR);
    std::string out(static_cast<size_t>(n), '\0');
    if (pread(g_out, out.data(), out.size(), 0) != n)
        abort();

    if (const char* dump = getenv("FUZZ_PJL_DUMP")) {  // to look at a finding
        if (FILE* d = fopen(dump, "wb")) {
            fwrite(out.data(), 1, out.size(), d);
            fclose(d);
        }
    }

    // Every line, made a header line, comes out clean.
    for (size_t pos = 0; pos < doc.size();) {
        size_t nl = doc.find('\n', pos);
        size_t end = nl == std::string_view::npos ? doc.size() : nl + 1;
        std::string clean = CleanPjlLine(doc.substr(pos, end - pos));
        if (clean.find('\n') < clean.size() - 1)
            abort();
        CheckHeaderLine(clean);
        pos = end;
    }

    // The header that left is clean. Where it ends can be told from the
    // output only when no line of the program could pass for a header line.
    std::string_view body = doc.substr(HeaderEnd(doc));
    bool bodyLooksLikeHeader = false;
    for (size_t pos = 0; pos < body.size() && !bodyLooksLikeHeader;) {
        size_t nl = body.find('\n', pos);
        size_t end = nl == std::string_view::npos ? body.size() : nl + 1;
        bodyLooksLikeHeader = IsPjlHeaderLine(body.substr(pos, std::min<size_t>(end - pos, 4095)));
        pos = end;
    }
    size_t outHeader = bodyLooksLikeHeader ? 0 : HeaderEnd(out);
    for (size_t pos = 0; pos < outHeader;) {
        size_t nl = out.find('\n', pos);
        size_t end = nl == std::string::npos || nl >= outHeader ? outHeader : nl + 1;
        CheckHeaderLine(std::string_view(out).substr(pos, end - pos));
        pos = end;
    }

    // The program behind the header leaves as it came, unless the job was
    // cut, is copied, or a page-size or copy-count patch applies.
    bool patched = memmem(doc.data(), doc.size(), "NumCopies", 9) ||
                   strcasestr(std::string(doc).c_str(), "DeferredMediaSelection");
    if ((flags & 0x80) || iscollate || patched || body.find('\0') != std::string_view::npos)
        return 0;
    if (out.size() < body.size() || std::string_view(out).substr(out.size() - body.size()) != body)
        abort();
    return 0;
}
