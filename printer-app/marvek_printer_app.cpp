// marvek-printer-app: every model of the catalogue as an IPP Everywhere
// printer. PAPPL does the IPP, the web pages and the devices; each job runs
// the package's own CUPS filters as child processes, so the printer gets the
// stream a CUPS queue with the model's PPD would send.
#include <pappl/pappl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app_drivers.h"
#include "filter_pipeline.h"

extern char** environ;

namespace {

// A bounded copy into a fixed PAPPL or CUPS field, always terminated.
template <std::size_t N> void CopyTo(char (&to)[N], const std::string& from)
{
    // N comes from the array's type, so a plain pointer does not compile here. A field of 64 bytes
    // takes 63 characters and the terminator; the rest is cut off.
    std::snprintf(to, N, "%s", from.c_str());
}

// These two names link the drivers to the PDF path: DriverCallback puts one of them in
// data->format, and SystemCallback registers PdfFilter for both.
constexpr char kGdiFormat[] = "application/vnd.marvek-gdi";
constexpr char kPsFormat[] = "application/vnd.marvek-postscript";
constexpr char kAppName[] = "marvek-printer-app";

// Where the programs and files a job needs are; the environment overrides
// the installed places (tests run the build tree's filters this way).
struct AppSettings {
    // The three folder defaults are macros set by the build. Stage and FilterEnv add the slash and
    // the file name, so the values need none at the end.
    std::string filterDir = MARVEK_APP_FILTERDIR;           // our filters
    std::string cupsFilterDir = MARVEK_APP_CUPS_FILTERDIR;  // CUPS's pdftopdf, gstoraster, pdftops
    std::string ppdDir = MARVEK_APP_PPDDIR;
    std::string rasterDir;  // diagnostic copies of raster jobs; empty: none
    PipelineSettings pipeline;
};

// The environment is read once, at the first call, and the result stays fixed. Later changes to
// these variables have no effect, and callers may keep references to the strings.
const AppSettings& Settings()
{
    static const AppSettings settings = [] {
        AppSettings s;
        if (const char* v = getenv("MARVEK_APP_FILTER_DIR"))
            s.filterDir = v;
        if (const char* v = getenv("MARVEK_APP_CUPS_FILTER_DIR"))
            s.cupsFilterDir = v;
        if (const char* v = getenv("MARVEK_APP_PPD_DIR"))
            s.ppdDir = v;
        if (const char* v = getenv("MARVEK_APP_RASTER_DIR"))
            s.rasterDir = v;
        // atoi gives 0 for text that is no number, which here means SIGKILL right after SIGTERM. A
        // value of 20000 is held at 10000.
        if (const char* v = getenv("MARVEK_APP_KILL_DELAY_MS"))
            s.pipeline.killAfterMs = std::clamp(atoi(v), 0, 10000);
        // The lower bound is 1 because a poll timeout of 0 would make the pump loop spin without
        // rest; an upper bound of 1000 keeps the reaction to a cancel within about a second.
        if (const char* v = getenv("MARVEK_APP_POLL_MS"))
            s.pipeline.pollMs = std::clamp(atoi(v), 1, 1000);
        return s;
    }();
    return settings;
}

// PAPPL keeps pointers into these for the life of the program.
struct DriverTables {
    // The entries hold bare pointers into the strings of AppDrivers(), so that list has to stay in
    // place and unchanged as long as this table is used.
    std::vector<pappl_pr_driver_t> drivers;
    std::map<std::string, std::vector<AppMedia>> media;
    std::map<std::string, std::vector<AppSource>> sources;
};

// Built once, on first use, and keyed by driver name. DriverCallback hands PAPPL pointers to
// strings inside these vectors, so nothing may be added to or removed from them afterwards.
DriverTables& Tables()
{
    static DriverTables tables = [] {
        DriverTables t;
        for (const AppDriver& d : AppDrivers()) {
            t.drivers.push_back({d.name.c_str(), d.description.c_str(), d.deviceId.c_str(), nullptr});
            t.media[d.name] = DriverMedia(d);
            t.sources[d.name] = DriverSources(d);
        }
        return t;
    }();
    return tables;
}

const AppDriver* JobDriver(pappl_job_t* job)
{
    // PAPPL fills in a copy of the driver data. Its extension field is the pointer that
    // DriverCallback stored there, so the cast back to AppDriver holds for printers set up by that
    // callback.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return static_cast<const AppDriver*>(data.extension);
}

// Locked (PIN) printing is not offered: PAPPL 1.3.1 keeps a job-password
// sent among the job attributes and returns it to any user, and drops one
// sent as an operation attribute, with no hook before either. A job that
// came with a PIN anyway is not printed unlocked.
bool RefuseLockedJob(pappl_job_t* job)
{
    if (!papplJobGetAttribute(job, "job-password"))
        return false;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Locked (PIN) jobs are not supported by this application.");
    papplJobSetMessage(job, "Locked (PIN) jobs are not supported here; print them through a CUPS queue.");
    return true;
}

AppJob ToAppJob(const AppDriver& driver, const pappl_pr_options_t* o)
{
    AppJob j;
    // At least one copy is passed on, also when the option holds 0.
    j.copies = std::max(1, o->copies);
    // The sides values are bit flags, so they are tested with a mask. The long edge is looked at
    // first, and anything that is neither two-sided value becomes one-sided.
    j.sides = (o->sides & PAPPL_SIDES_TWO_SIDED_LONG_EDGE)    ? "two-sided-long-edge"
              : (o->sides & PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) ? "two-sided-short-edge"
                                                              : "one-sided";
    // Any of the four grey or black modes selects monochrome. The automatic and colour modes leave
    // it false.
    j.monochrome = (o->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                           PAPPL_COLOR_MODE_BI_LEVEL | PAPPL_COLOR_MODE_PROCESS_MONOCHROME)) != 0;
    // Any quality other than draft or high, an unset one included, counts as normal.
    j.quality = o->print_quality == IPP_QUALITY_DRAFT  ? AppQuality::Draft
                : o->print_quality == IPP_QUALITY_HIGH ? AppQuality::High
                                                       : AppQuality::Normal;
    // Found by dimensions, not by name. The result can be empty, in which case RStartPage leaves
    // the page size name in the raster header alone.
    j.mediaPpd = DriverPaperForSize(driver, o->media.size_width, o->media.size_length);
    j.source = o->media.source;
    // Vendor options are taken over by name without a check here; if a name comes twice, the last
    // value stays.
    for (int i = 0; i < o->num_vendor; ++i)
        j.vendor[o->vendor[i].name] = o->vendor[i].value;
    return j;
}

// The environment of a filter as cupsd gives it, plus every MARVEK_ setting
// of ours (the filters' own settings).
std::vector<std::string> FilterEnv(pappl_job_t* job, const AppDriver& driver, const char* contentType,
                                   const char* finalType)
{
    // The list starts from nothing: apart from TMPDIR, HOME and the MARVEK_ settings, no variable
    // of this process reaches a filter. contentType is what this one stage reads, while finalType
    // is the type at the end of the chain and so the same for each of its stages.
    pappl_printer_t* printer = papplJobGetPrinter(job);
    std::vector<std::string> env = {
        "PATH=" + Settings().cupsFilterDir + ":/usr/bin:/bin",
        "PPD=" + Settings().ppdDir + "/" + driver.ppdFile,
        std::string("DEVICE_URI=") + (papplPrinterGetDeviceURI(printer) ? papplPrinterGetDeviceURI(printer) : ""),
        std::string("PRINTER=") + papplPrinterGetName(printer),
        std::string("CONTENT_TYPE=") + contentType,
        std::string("FINAL_CONTENT_TYPE=") + finalType,
        "CHARSET=utf-8",
        "LANG=C",
        std::string("SOFTWARE=") + kAppName,
        std::string("TMPDIR=") + (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp"),
    };
    // Left out when unset, unlike TMPDIR, which has a fallback.
    if (const char* home = getenv("HOME"))
        env.push_back(std::string("HOME=") + home);
    // Compares 7 characters for the wanted prefix and 11 for the one to leave out: MARVEK_X=1 is
    // passed on, while MARVEK_APP_POLL_MS=50 configures this program and is not.
    for (char** e = environ; *e; ++e)
        if (!std::strncmp(*e, "MARVEK_", 7) && std::strncmp(*e, "MARVEK_APP_", 11))
            env.emplace_back(*e);
    return env;
}

FilterStage Stage(const std::string& dir, const char* program, pappl_job_t* job, const AppJob& settings,
                  const std::string& options, std::vector<std::string> env, const char* file = nullptr)
{
    FilterStage s;
    s.path = dir + "/" + program;
    // The order is the fixed one of CUPS filters: program name, job ID, user, title, copies,
    // options and then perhaps a file. A missing user or title becomes an empty string, both to
    // keep the later arguments in their places and because a std::string cannot be made from a
    // null pointer.
    s.argv = {program,
              std::to_string(papplJobGetID(job)),
              papplJobGetUsername(job) ? papplJobGetUsername(job) : "",
              papplJobGetName(job) ? papplJobGetName(job) : "",
              std::to_string(settings.copies),
              options};
    // With a file name the filter opens the document itself; without one it reads its standard
    // input, which is the previous stage's output or the pipe of the pipeline.
    if (file)
        s.argv.emplace_back(file);
    s.env = std::move(env);
    return s;
}

// Filter message lines become the job's log and its state message.
void FilterMessage(pappl_job_t* job, const std::string& line)
{
    // Cuts off the prefix and the blanks behind it, so "INFO:  Page 1" with a prefix length of 5
    // gives "Page 1". A line that is nothing but the prefix gives an empty string. Runs on the
    // pump thread, as the message callback does.
    auto text = [&line](std::size_t prefix) {
        std::size_t i = prefix;
        while (i < line.size() && line[i] == ' ')
            ++i;
        return line.substr(i);
    };
    if (line.starts_with("ERROR:")) {
        // The text goes through "%s" because a filter's line may itself contain percent signs,
        // which must not be taken as a format.
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text(6).c_str());
        papplJobSetMessage(job, "%s", text(6).c_str());
    } else if (line.starts_with("WARNING:")) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", text(8).c_str());
    } else if (line.starts_with("INFO:")) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", text(5).c_str());
        // An empty INFO line is logged but does not wipe the message the job already shows.
        if (!text(5).empty())
            papplJobSetMessage(job, "%s", text(5).c_str());
    } else {
        // Everything else, such as DEBUG or PAGE lines and lines with no known prefix, is logged
        // whole with its prefix and does not touch the job's message.
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
    }
}

PipelineIo JobIo(pappl_job_t* job, pappl_device_t* device)
{
    // The callbacks keep job and device as bare pointers and are called from the pump thread. Both
    // objects must therefore outlive the pipeline's Finish, which joins that thread.
    PipelineIo io;
    io.write = [device](const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            // Pump reads at most kDeviceChunk bytes at a time, so from there this loop runs once.
            // The split keeps the limit for a larger block too: 20000 bytes go out as 8192, 8192
            // and 3616.
            const std::size_t n = std::min(size, kDeviceChunk);
            // A short write counts as a failure. Returning false makes Pump mark the device as
            // failed and stop the filters.
            if (papplDeviceWrite(device, p, n) != static_cast<ssize_t>(n))
                return false;
            // Flushed after each piece, so that pieces do not gather in PAPPL's buffer and leave
            // as one larger write.
            papplDeviceFlush(device);
            p += n;
            size -= n;
        }
        return true;
    };
    io.message = [job](const std::string& line) { FilterMessage(job, line); };
    // Asked in each round of the pump until the chain is being stopped, so a cancel is noticed
    // even while no data flows.
    io.canceled = [job] { return papplJobIsCanceled(job); };
    // What a USB printer itself says, as CUPS's USB backend answers; the
    // printer's device-ID attribute is PAPPL's own summary, not the printer's
    // words. Network devices would be asked over SNMP, which costs seconds
    // when nothing answers; the filters then go by the PPD's name, as with
    // CUPS's socket backend when SNMP finds nothing.
    const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    char id[1024] = "";
    // If the ID cannot be had, deviceId stays empty and SideChannelReply tells the filters that
    // the command is not implemented.
    if (uri && !std::strncmp(uri, "usb:", 4) && papplDeviceGetID(device, id, sizeof id))
        io.deviceId = id;
    return io;
}

bool EndPipeline(pappl_job_t* job, FilterPipeline& pipeline)
{
    // Finish comes first: it waits for the pump thread, and only then are Canceled and LastError
    // final.
    const bool ok = pipeline.Finish();
    if (!ok && !pipeline.Canceled()) {
        const std::string why = pipeline.LastError();
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's filters failed: %s", why.c_str());
        papplJobSetMessage(job, "%s", why.empty() ? "The document could not be printed." : why.c_str());
    }
    // A cancelled job is reported as handled, with no error logged and no message set, because the
    // user asked for the end. Only a real failure gives false.
    return ok || pipeline.Canceled();
}

// ---------------------------------------------------------------------------
// Raster jobs (PWG, Apple raster, JPEG, PNG): PAPPL hands over lines, which
// go to the model's filter as a CUPS raster stream.

struct RasterJob {
    // Declared first and so destroyed last. Its input descriptor is lent to the raster stream
    // below, which writes to it but does not own it.
    FilterPipeline pipeline;
    cups_raster_t* raster = nullptr;
    cups_raster_t* copy = nullptr;  // the same stream into the diagnostic file
    int copyFd = -1;
    AppJob settings;
    const AppDriver* driver;
    // The driver pointer is borrowed from the driver list and is not freed with the job.
    RasterJob(PipelineIo io, const AppDriver* d) : pipeline(std::move(io), Settings().pipeline), driver(d) {}
};

bool RStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    // Checked before anything is allocated or started, so a refusal has nothing to undo.
    if (RefuseLockedJob(job))
        return false;
    const AppDriver* driver = JobDriver(job);
    auto* rj = new RasterJob(JobIo(job, device), driver);
    // Taken once for the whole job. RStartPage uses these values for each page header, so header
    // and filter options cannot disagree between pages.
    rj->settings = ToAppJob(*driver, options);
    const std::string opts = FilterOptions(*driver, rj->settings);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Filter options: %s", opts.c_str());
    std::vector<FilterStage> stages;
    // A PostScript model gets two stages, the others a single one that reads the raster directly.
    // The content type of the second stage has to match what the first one writes.
    if (driver->kind == AppDriverKind::PostScript) {
        // The printer speaks PostScript: the CUPS raster-to-PostScript filter,
        // then ours for the job header.
        stages.push_back(
            Stage(Settings().cupsFilterDir, "rastertops", job, rj->settings, opts,
                  FilterEnv(job, *driver, "application/vnd.cups-raster", "application/vnd.cups-postscript")));
        stages.push_back(
            Stage(Settings().filterDir, "pstoMarvek", job, rj->settings, opts,
                  FilterEnv(job, *driver, "application/vnd.cups-postscript", "application/vnd.cups-postscript")));
    } else {
        stages.push_back(Stage(Settings().filterDir, driver->filter.c_str(), job, rj->settings, opts,
                               FilterEnv(job, *driver, "application/vnd.cups-raster", kGdiFormat)));
    }
    // No input descriptor is given, so the pipeline makes a pipe, and InputFd below is its write
    // end.
    if (!rj->pipeline.Start(stages)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", rj->pipeline.LastError().c_str());
        papplJobSetMessage(job, "%s", rj->pipeline.LastError().c_str());
        delete rj;
        return false;
    }
    // The raster stream writes straight to the pipe of the first stage. It can block while the
    // filter is busy, which is harmless because the pump thread keeps emptying the far end.
    rj->raster = cupsRasterOpen(rj->pipeline.InputFd(), CUPS_RASTER_WRITE);
    // Off unless set: a copy of the raster the filter gets, in a folder of the
    // app's user, for comparing with a CUPS queue fed the same raster.
    if (!Settings().rasterDir.empty()) {
        const std::string path = Settings().rasterDir + "/" + papplPrinterGetName(papplJobGetPrinter(job)) + "-" +
                                 std::to_string(papplJobGetID(job)) + ".ras";
        // O_EXCL refuses a file that is already there and O_NOFOLLOW a symbolic link, so an older
        // copy is not overwritten. Mode 0600 keeps the page contents to the app's user.
        rj->copyFd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Failing to open the copy only logs a warning; the job prints all the same.
        if (rj->copyFd >= 0)
            rj->copy = cupsRasterOpen(rj->copyFd, CUPS_RASTER_WRITE);
        else
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "No raster copy at %s: %s", path.c_str(), std::strerror(errno));
    }
    if (!rj->raster) {
        delete rj;  // ends the filter
        return false;
    }
    // From here the job carries the object. The page and line callbacks fetch it again, and
    // REndJob deletes it.
    papplJobSetData(job, rj);
    return true;
}

bool RStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page)
{
    auto* rj = static_cast<RasterJob*>(papplJobGetData(job));
    if (!rj || !rj->raster)
        return false;
    // Works on a copy, so PAPPL's own options stay as they are. The line length is not changed,
    // which RWriteLine relies on when it takes cupsBytesPerLine from the original header.
    cups_page_header2_t h = options->header;
    // The header a CUPS queue's raster has for the model's PPD: white-is-255
    // grey for mono models, RGB or grey for colour ones.
    if (rj->driver->kind == AppDriverKind::Mono)
        h.cupsColorSpace = CUPS_CSPACE_W;
    else if (h.cupsColorSpace == CUPS_CSPACE_SRGB)
        h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.NumCopies = static_cast<unsigned>(rj->settings.copies);
    // Tumble is set only for the short edge: long-edge printing gives Duplex true and Tumble
    // false, one-sided gives false for both.
    h.Duplex = rj->settings.sides != "one-sided" ? CUPS_TRUE : CUPS_FALSE;
    h.Tumble = rj->settings.sides == "two-sided-short-edge" ? CUPS_TRUE : CUPS_FALSE;
    // Manual feed becomes position 1 and tray-1 position 2. Every other source, "auto" among them,
    // becomes 0.
    h.MediaPosition = rj->settings.source == "manual" ? 1 : rj->settings.source == "tray-1" ? 2 : 0;
    h.ManualFeed = rj->settings.source == "manual" ? CUPS_TRUE : CUPS_FALSE;
    if (!rj->settings.mediaPpd.empty())
        CopyTo(h.cupsPageSizeName, rj->settings.mediaPpd);
    // The copy gets the same changed header as the filter. Its result is ignored, so a full disk
    // does not stop the print.
    if (rj->copy)
        cupsRasterWriteHeader2(rj->copy, &h);
    return cupsRasterWriteHeader2(rj->raster, &h) != 0;
}

bool RWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                const unsigned char* line)
{
    auto* rj = static_cast<RasterJob*>(papplJobGetData(job));
    if (rj && rj->copy)
        cupsRasterWritePixels(rj->copy, const_cast<unsigned char*>(line), options->header.cupsBytesPerLine);
    // Anything less than a full line is a failure. That is how this side notices that the filter
    // has gone away, as the write to its pipe then fails.
    return rj && rj->raster &&
           cupsRasterWritePixels(rj->raster, const_cast<unsigned char*>(line), options->header.cupsBytesPerLine) ==
               options->header.cupsBytesPerLine;
}

bool REndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page)
{
    // Nothing has to be written at the end of a page: in a raster stream the next header simply
    // follows the last line.
    return papplJobGetData(job) != nullptr;
}

bool REndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
{
    auto* rj = static_cast<RasterJob*>(papplJobGetData(job));
    // There is no data if RStartJob did not get as far as handing the object over.
    if (!rj)
        return false;
    // Closing a raster stream frees it but leaves its descriptor open, so copyFd is closed
    // separately and the pipe through CloseInput. The streams go first, while their descriptors
    // are still valid.
    if (rj->raster)
        cupsRasterClose(rj->raster);
    if (rj->copy)
        cupsRasterClose(rj->copy);
    if (rj->copyFd >= 0)
        close(rj->copyFd);
    // End of file on this pipe tells the first filter that the last page has come. EndPipeline
    // then waits until the rest has been printed.
    rj->pipeline.CloseInput();
    const bool ok = EndPipeline(job, rj->pipeline);
    // Cleared before the delete, so the job does not keep a pointer to freed memory.
    papplJobSetData(job, nullptr);
    delete rj;
    return ok;
}

// ---------------------------------------------------------------------------
// PDF jobs: the steps a CUPS queue with the model's PPD takes, our PDF
// pre-filter, CUPS's pdftopdf, then Ghostscript's raster or pdftops, then the
// model's filter.

bool PdfFilter(pappl_job_t* job, pappl_device_t* device, void* data)
{
    if (RefuseLockedJob(job))
        return false;
    const AppDriver* driver = JobDriver(job);
    // The number of pages is not known here, so INT_MAX is passed as an upper bound. The last
    // argument asks for colour options except on mono models.
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, INT_MAX, driver->kind != AppDriverKind::Mono);
    const AppJob settings = ToAppJob(*driver, options);
    papplJobDeletePrintOptions(options);
    const std::string opts = FilterOptions(*driver, settings);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Filter options: %s", opts.c_str());
    const bool ps = driver->kind == AppDriverKind::PostScript;
    // Goes to each stage as the type at the end of the chain, whatever that stage itself writes.
    const char* finalType = ps ? "application/vnd.cups-postscript" : kGdiFormat;
    const std::string& ours = Settings().filterDir;
    const std::string& cups = Settings().cupsFilterDir;
    std::vector<FilterStage> stages;
    // Only this stage is given the file name and opens the spooled document itself. The stages
    // after it read what the one before them writes.
    stages.push_back(Stage(ours, "marvek-pdftopdf", job, settings, opts,
                           FilterEnv(job, *driver, "application/pdf", finalType), papplJobGetFilename(job)));
    stages.push_back(
        Stage(cups, "pdftopdf", job, settings, opts, FilterEnv(job, *driver, "application/pdf", finalType)));
    // The two branches differ in what CUPS makes of the arranged PDF: PostScript for models that
    // speak it, raster for the others. The model's own filter comes last in both.
    if (ps) {
        stages.push_back(Stage(cups, "pdftops", job, settings, opts,
                               FilterEnv(job, *driver, "application/vnd.cups-pdf", finalType)));
        stages.push_back(Stage(ours, "pstoMarvek", job, settings, opts,
                               FilterEnv(job, *driver, "application/vnd.cups-postscript", finalType)));
    } else {
        stages.push_back(Stage(cups, "gstoraster", job, settings, opts,
                               FilterEnv(job, *driver, "application/vnd.cups-pdf", finalType)));
        stages.push_back(Stage(ours, driver->filter.c_str(), job, settings, opts,
                               FilterEnv(job, *driver, "application/vnd.cups-raster", finalType)));
    }
    // A local object, so its destructor cleans up on each way out. By then EndPipeline has
    // normally joined the thread and reaped the filters.
    FilterPipeline pipeline(JobIo(job, device), Settings().pipeline);
    if (!pipeline.Start(stages)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", pipeline.LastError().c_str());
        papplJobSetMessage(job, "%s", pipeline.LastError().c_str());
        return false;
    }
    // The first stage reads from its file, so the input pipe is closed at once and would show end
    // of file if it were read.
    pipeline.CloseInput();
    return EndPipeline(job, pipeline);
}

// ---------------------------------------------------------------------------
// Drivers

void AddKeywords(ipp_t* attrs, const std::string& name, const std::vector<const char*>& values, const char* def)
{
    // IPP_CONST_TAG makes CUPS keep the value pointers instead of copying the strings, so values
    // and default have to live as long as the attributes. The vector that holds the pointers is
    // needed only during the call.
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), (name + "-supported").c_str(),
                  static_cast<int>(values.size()), nullptr, values.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), (name + "-default").c_str(), nullptr, def);
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata)
{
    // An unknown name, or none at all, gives false, and the printer is not set up.
    const AppDriver* driver = FindAppDriver(driverName ? driverName : "");
    if (!driver)
        return false;
    DriverTables& tables = Tables();
    // The way back from a job to its model: JobDriver reads this pointer again. PAPPL's field is
    // not const, hence the cast, but nothing here changes the driver through it.
    data->extension = const_cast<AppDriver*>(driver);
    data->rstartjob_cb = RStartJob;
    data->rstartpage_cb = RStartPage;
    data->rwriteline_cb = RWriteLine;
    data->rendpage_cb = REndPage;
    data->rendjob_cb = REndJob;
    data->format = driver->kind == AppDriverKind::PostScript ? kPsFormat : kGdiFormat;
    CopyTo(data->make_and_model, driver->description);
    data->ppm = 20;
    data->kind = PAPPL_KIND_DOCUMENT;
    // A PostScript model has its own kind, so its colour flag is found in ps, which may be null
    // for other kinds and is tested first.
    const bool color = driver->kind == AppDriverKind::Color || (driver->ps && driver->ps->color);
    if (color) {
        data->ppm_color = 20;
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_AUTO;
        // These types limit what RStartPage can meet: grey or sRGB with 8 bits per channel on
        // colour models, only grey on the others.
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    } else {
        data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    }
    data->quality_default = IPP_QUALITY_NORMAL;
    data->orient_default = IPP_ORIENT_PORTRAIT;  // IPP Everywhere asks for a real orientation
    data->duplex = PAPPL_DUPLEX_NORMAL;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 600;
    data->x_default = data->y_default = 600;
    // PAPPL counts in hundredths of a millimetre: 12 / 72 inch * 2540 = 423.3, cut to 423.
    data->left_right = 423;  // 12 points
    data->bottom_top = 423;

    const std::vector<AppMedia>& media = tables.media[driver->name];
    data->num_media = 0;
    // The first size is the default unless the list has an A4 within PAPPL's limit. With an empty
    // list there is no default, and the block that fills media_default is skipped.
    const AppMedia* def = media.empty() ? nullptr : &media.front();
    for (const AppMedia& m : media) {
        if (data->num_media == PAPPL_MAX_MEDIA)
            break;
        // PAPPL gets the pointer, not a copy, which is why the sizes come from the lasting table
        // and not from a local list.
        data->media[data->num_media++] = m.pwg.c_str();
        if (m.ppd == "A4")
            def = &m;
    }
    const std::vector<AppSource>& sources = tables.sources[driver->name];
    data->num_source = 0;
    // PAPPL offers "auto" of its own accord.
    for (const AppSource& s : sources)
        if (std::strcmp(s.ipp, "auto") != 0)
            data->source[data->num_source++] = s.ipp;
    if (def) {
        pappl_media_col_t col{};
        col.bottom_margin = col.top_margin = data->bottom_top;
        col.left_margin = col.right_margin = data->left_right;
        col.size_width = def->width;
        col.size_length = def->length;
        CopyTo(col.size_name, def->pwg);
        CopyTo(col.type, "stationery");
        CopyTo(col.source, "auto");
        data->media_default = col;
        // The entries of media_ready belong to the sources by index, so each slot gets the default
        // size and then the name of its own source. With two trays, slots 0 and 1 differ only in
        // that name.
        for (int i = 0; i < data->num_source; ++i) {
            data->media_ready[i] = col;
            CopyTo(data->media_ready[i].source, data->source[i]);
        }
    }
    data->num_type = 1;
    data->type[0] = "stationery";
    data->num_bin = 1;
    data->bin[0] = "face-down";
    data->bin_default = 0;

    // Built once for all models and kept, because both the vendor names in data and the keyword
    // values in the attributes point into it.
    static const std::map<std::string, std::vector<VendorOption>> vendorTables = [] {
        std::map<std::string, std::vector<VendorOption>> t;
        for (const AppDriver& d : AppDrivers())
            t[d.name] = DriverVendorOptions(d);
        return t;
    }();
    const std::vector<VendorOption>& vendor = vendorTables.at(driver->name);
    *attrs = ippNew();
    data->num_vendor = 0;
    for (const VendorOption& v : vendor) {
        // Options beyond PAPPL's limit are left out, which keeps the fixed array from overflowing.
        // The names and their attributes are added together, so the two stay in step.
        if (data->num_vendor == PAPPL_MAX_VENDOR)
            break;
        data->vendor[data->num_vendor++] = v.ipp;
        std::vector<const char*> values;
        for (const VendorChoice& c : v.choices)
            values.push_back(c.ipp);
        // Each option yields two attributes: one called x gives x-supported with all choices and
        // x-default with one.
        AddKeywords(*attrs, v.ipp, values, v.defaultIpp);
    }
    return true;
}

// PAPPL 1.3.1 announces a printer by DNS-SD only when the system starts or
// the printer's DNS-SD name changes, so a printer added while the app runs
// would stay unseen by phones until a restart.
void PrinterCreated(pappl_printer_t* printer, void*)
{
    if (!papplSystemIsRunning(papplPrinterGetSystem(printer)))
        return;  // the start announces it
    char name[256];
    // Setting the name to what it already is looks like a change to PAPPL and sets off the
    // announcement. Nothing is done if the printer has no such name.
    if (papplPrinterGetDNSSDName(printer, name, sizeof name))
        papplPrinterSetDNSSDName(printer, name);
}

const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data)
{
    // A missing device ID is searched as an empty string. Null as the result means that no driver
    // fits; otherwise the pointer belongs to the driver's name and must not be freed.
    const AppDriver* driver = AutoAddDriver(deviceId ? deviceId : "");
    return driver ? driver->name.c_str() : nullptr;
}

// ---------------------------------------------------------------------------
// The system

std::string OptionOr(int num, cups_option_t* options, const char* name, const std::string& def)
{
    const char* v = cupsGetOption(name, num, options);
    // An option given with an empty value counts as not given, so "log-level=" still yields the
    // default.
    return v && *v ? v : def;
}

std::string DefaultStateDir()
{
    // Root gets the system-wide folder. Other users get one below XDG_CONFIG_HOME or, without
    // that, below HOME: a HOME of /home/user gives /home/user/.config/marvek-printer-app.
    if (getuid() == 0)
        return std::string("/var/lib/") + kAppName;
    if (const char* v = getenv("XDG_CONFIG_HOME"))
        return std::string(v) + "/" + kAppName;
    return std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/.config/" + kAppName;
}

// Holds the path for SaveState, which PAPPL calls later without the options. SystemCallback has to
// fill it before the state is loaded or the save callback is set.
std::string& StateFile()
{
    static std::string file;
    return file;
}

bool SaveState(pappl_system_t* system, void*)
{
    return papplSystemSaveState(system, StateFile().c_str());
}

pappl_system_t* SystemCallback(int num, cups_option_t* options, void* data)
{
    // A private state folder keeps the printers, the spool and the log.
    const std::string stateDir = OptionOr(num, options, "state-directory", DefaultStateDir());
    // The result is not looked at, as the folder normally exists from an earlier run. mkdir makes
    // only the last part of the path, so the parent has to be there; 0700 shuts out other users.
    mkdir(stateDir.c_str(), 0700);
    const std::string spoolDir = OptionOr(num, options, "spool-directory", stateDir + "/spool");
    mkdir(spoolDir.c_str(), 0700);
    StateFile() = stateDir + "/" + kAppName + ".state";

    pappl_loglevel_t level = PAPPL_LOGLEVEL_INFO;
    // A name other than the three tested below leaves the level at info.
    const std::string levelName = OptionOr(num, options, "log-level", "info");
    if (levelName == "debug")
        level = PAPPL_LOGLEVEL_DEBUG;
    else if (levelName == "warn")
        level = PAPPL_LOGLEVEL_WARN;
    else if (levelName == "error")
        level = PAPPL_LOGLEVEL_ERROR;
    const std::string logFile = OptionOr(num, options, "log-file", "-");
    // 0, also the result of text that is no number, lets PAPPL choose the port.
    const int port = atoi(OptionOr(num, options, "server-port", "0").c_str());
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_WEB_SECURITY,
        OptionOr(num, options, "system-name", "Marvek Printer Application").c_str(), port, "_print,_universal",
        spoolDir.c_str(), logFile.c_str(), level, cupsGetOption("auth-service", num, options), false);
    if (!system)
        return nullptr;
    const std::string listen = OptionOr(num, options, "listen-hostname", "");
    // An empty option is turned into a null pointer, which is PAPPL's way of saying that no
    // address was asked for. If no listener can be set up, the system is deleted here, as the
    // caller gets only null.
    if (!papplSystemAddListeners(system, listen.empty() ? nullptr : listen.c_str())) {
        papplSystemDelete(system);
        return nullptr;
    }
    if (const char* host = cupsGetOption("server-hostname", num, options))
        papplSystemSetHostName(system, host);
    DriverTables& tables = Tables();
    // Has to come before the state is loaded, because the saved printers are set up again through
    // DriverCallback.
    papplSystemSetPrinterDrivers(system, static_cast<int>(tables.drivers.size()), tables.drivers.data(),
                                 AutoAddCallback, PrinterCreated, DriverCallback, nullptr);
    // Each driver's format is one of these two types, so a PDF finds its way to PdfFilter on every
    // model, and PdfFilter itself picks the chain by the driver's kind.
    papplSystemAddMIMEFilter(system, "application/pdf", kGdiFormat, PdfFilter, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", kPsFormat, PdfFilter, nullptr);
    // Names for the web pages of the maker's options.
    static const std::string strings = [] {
        // The map keeps one line per option name although many models may share an option; if
        // labels differ, the one from the last model stays.
        std::map<std::string, std::string> labels;
        for (const AppDriver& d : AppDrivers())
            for (const VendorOption& v : DriverVendorOptions(d))
                labels[v.ipp] = v.label;
        std::string text;
        for (const auto& [name, label] : labels)
            text += "\"" + name + "\" = \"" + label + "\";\n";
        return text;
    }();
    // The text is a static object because PAPPL goes on using the pointer after this call.
    papplSystemAddStringsData(system, "/en.strings", "en", strings.c_str());
    papplSystemSetFooterHTML(system, "Marvek printer driver " MARVEK_APP_VERSION);
    pappl_version_t version{};
    CopyTo(version.name, kAppName);
    CopyTo(version.sversion, MARVEK_APP_VERSION);
    papplSystemSetVersions(system, 1, &version);
    // Loaded after drivers, filters and texts are in place. The save callback follows, so nothing
    // is written over the file before it has been read.
    papplSystemLoadState(system, StateFile().c_str());
    papplSystemSetSaveCallback(system, SaveState, nullptr);
    return system;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The same table goes to PAPPL here and again in SystemCallback. The second time is needed for
    // PrinterCreated, which has no place among the arguments of papplMainloop.
    DriverTables& tables = Tables();
    return papplMainloop(argc, argv, MARVEK_APP_VERSION, nullptr, static_cast<int>(tables.drivers.size()),
                         tables.drivers.data(), AutoAddCallback, DriverCallback, nullptr, nullptr, SystemCallback,
                         nullptr, nullptr);
}
