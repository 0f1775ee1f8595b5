/*
 * Combines the job's option string with the printer's PPD and answers questions about the result.
 * init_marvek_option parses the string, opens a PPD and marks its choices; the other functions
 * take the record it returns, and release_marvek_option frees it. Lookups go through
 * get_marvek_option_value, which finds the option name by its position in g_options_list, so the
 * order of that table is part of the interface. get_marvek_option_setting gathers the common
 * options into one plain structure.
 */
#include "marvek_option.h"

#include "common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The names laid out by hand, in rows.
// clang-format off
const char* const g_options_list[MARVEK_OPTION_COUNT] = {
    "PageSize",       "MediaType",        "InputSlot",       "Duplex",
    "ColorModel",     "Collate",          "PrinterResolution", "PrinterFeedOrientation",
    "PrinterFeeddirection", "CoverPrint", "PrintOnFrontIn",  "PrintOnFrontOut",
    "PrintOnBackIn",  "PrintOnBackOut",   "CoverSlot",       "CoverMediaType",
    "FirstPrint",     "FirstSlot",        "FirstMediaType",  "Booklet",
    "PamphletPageSize", "PrintMode",      "LockedPinPrint",  "PinNum1",
    "PinNum2",        "PinNum3",          "PinNum4",         "PinNum5",
    "PinNum6",        "Scale",            "Poster",          "SkipBlankPage",
    "OutputPageSize", "BookletBindEdge",  "Staple",          "SetBookletSize",
    "HolePunch",      "StapleJob",        "Fold",            "Offset",
    "SepPages",       "TimePrint",        "PrintDelayHour",  "PrintDelayMin",
};
// clang-format on

marvek_option_t* init_marvek_option(const char* ppd_path, const char* options)
{
  // Zeroed memory means a null PPD and no options, so release_marvek_option can take the record at
  // any later stage.
  auto* ctx = static_cast<marvek_option_t*>(calloc(1, sizeof(marvek_option_t)));
  if (!ctx)
    return nullptr;
  ctx->num_options = cupsParseOptions(options, 0, &ctx->options);
  for (int i = 0; i < ctx->num_options; i++) {
    if (i == 0)
      fprintf(stderr, "DEBUG: Parse option result:\n");
    fprintf(stderr, "DEBUG: Option <%s>=<%s>.\n", ctx->options[i].name, ctx->options[i].value);
  }

  // The caller's path is tried first, then the job option "ppd-file-path". Without a PPD from
  // either there is no record at all, and null is returned.
  ctx->ppd = ppd_path ? ppdOpenFile(ppd_path) : nullptr;
  if (!ctx->ppd) {
    fprintf(stderr, "DEBUG: Unable to open ppd file, the possible reason is that there is no PPD "
                    "in the environment variable.\n");
    const char* alt = cupsGetOption("ppd-file-path", ctx->num_options, ctx->options);
    if (!alt) {
      fprintf(stderr, "DEBUG: PPD path does not exist in the command line(argv[5]).\n");
    } else if ((ctx->ppd = ppdOpenFile(alt)) != nullptr) {
      fprintf(stderr, "DEBUG: Load PPD by command line.\n");
    } else {
      fprintf(stderr, "DEBUG: Unable to open PPD file, pdftopcl will read the print options in "
                      "the command line.\n");
    }
  }
  if (!ctx->ppd) {
    release_marvek_option(ctx);
    return nullptr;
  }
  // Defaults go first and the job's options over them; the other way round, the defaults would
  // replace what the user chose.
  ppdMarkDefaults(ctx->ppd);
  cupsMarkOptions(ctx->ppd, ctx->num_options, ctx->options);
  return ctx;
}

void release_marvek_option(marvek_option_t* ctx)
{
  if (!ctx)
    return;
  if (ctx->ppd)
    ppdClose(ctx->ppd);
  cupsFreeOptions(ctx->num_options, ctx->options);
  free(ctx);
}

int get_marvek_option_value(const marvek_option_t* ctx, int index, char* dest, int capacity, int mode)
{
  if (index < 0 || index >= MARVEK_OPTION_COUNT) {
    fprintf(stderr, "DEBUG: Unsupport option %d.\n", index);
    return -1;
  }
  if (!ctx || !dest || capacity < 0)
    return -1;
  const char* name = g_options_list[index];
  const char* value = nullptr;
  bool marked = false;
  // A marked choice wins over the job's text. The job's options were already applied to the marks
  // at init, so the raw text is needed just for options that have no marked choice.
  if (mode != MARVEK_LOOKUP_JOB && ctx->ppd) {
    if (ppd_choice_t* choice = ppdFindMarkedChoice(ctx->ppd, name)) {
      value = choice->choice;
      marked = true;
    }
  }
  if (!value && mode != MARVEK_LOOKUP_PPD)
    value = cupsGetOption(name, ctx->num_options, ctx->options);
  if (!value)
    return -1;
  int len = static_cast<int>(strlen(value));
  // With a capacity of 63, a value of 63 characters is copied with its terminator into 64 bytes;
  // one of 64 characters gives -1 and leaves dest untouched.
  if (len > capacity) {
    fprintf(stderr, "DEBUG: Length of temp buffer is too long to copy to dest buffer. %d %d\n", len, capacity);
    return -1;
  }
  memcpy(dest, value, static_cast<size_t>(len) + 1);
  fprintf(stderr, "DEBUG: Get option value: %s %s (%s).\n", name, dest, marked ? "marked" : "not mark");
  return 0;
}

static bool starts_with_nocase(const char* s, const char* prefix)
{
  return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

// Compares prefixes, so a longer choice name that begins with one of these words counts too.
// "DuplexNoTumble" and "On" give the long edge, "DuplexTumble" the short edge, "None" no duplex.
static int duplex_mode(const char* value)
{
  if (starts_with_nocase(value, "DuplexNoTumble") || is_true(value))
    return MARVEK_DUPLEX_LONG_EDGE;
  if (starts_with_nocase(value, "DuplexTumble"))
    return MARVEK_DUPLEX_SHORT_EDGE;
  return MARVEK_DUPLEX_NONE;
}

int get_marvek_option_setting(const marvek_option_t* ctx, marvek_option_setting_t* setting)
{
  if (!ctx || !ctx->ppd || !setting)
    return 1;
  // The zeros are the answers for absent options: empty strings, no duplex, grey. That is why the
  // lookups below may fail without being checked.
  memset(setting, 0, sizeof(*setting));
  // One limit serves the string fields and the local buffer, which are 64 bytes each.
  const int cap = sizeof(setting->pagesize) - 1;
  char value[64];

  // The bare numbers are positions in g_options_list: 0 is PageSize, 4 is ColorModel, 7 is
  // PrinterFeedOrientation. Moving a name there changes what is read here.
  get_marvek_option_value(ctx, 0, setting->pagesize, cap, MARVEK_LOOKUP_BOTH);
  get_marvek_option_value(ctx, 1, setting->mediatype, cap, MARVEK_LOOKUP_BOTH);
  get_marvek_option_value(ctx, 2, setting->inputslot, cap, MARVEK_LOOKUP_BOTH);
  if (get_marvek_option_value(ctx, MARVEK_OPTION_DUPLEX, value, cap, MARVEK_LOOKUP_BOTH) == 0)
    setting->duplex = duplex_mode(value);
  // Only the listed names are grey; any other value counts as colour. "kgray" gives 0 and "RGB"
  // gives 1.
  if (get_marvek_option_value(ctx, 4, value, cap, MARVEK_LOOKUP_BOTH) == 0)
    setting->colormodel = strcasecmp(value, "Gray") && strcasecmp(value, "Grayscale") && strcasecmp(value, "Mono") &&
                                  strcasecmp(value, "Black") && strcasecmp(value, "KGray")
                              ? 1
                              : 0;
  // A PPD without the option is kept apart from one where collation is off, since is_collate
  // answers false for both.
  if (!ppdFindOption(ctx->ppd, g_options_list[MARVEK_OPTION_COLLATE]))
    setting->collate = MARVEK_NO_COLLATE_OPTION;
  else
    setting->collate = is_collate(ctx) ? MARVEK_COLLATED : MARVEK_NOT_COLLATED;
  get_marvek_option_value(ctx, 6, setting->resolution, cap, MARVEK_LOOKUP_BOTH);
  get_marvek_option_value(ctx, 7, setting->feed_orientation, cap, MARVEK_LOOKUP_BOTH);

  fprintf(stderr, "DEBUG: Marvek option setting pagesize: %s\n", setting->pagesize);
  fprintf(stderr, "DEBUG: Marvek option setting mediatype: %s\n", setting->mediatype);
  fprintf(stderr, "DEBUG: Marvek option setting inputslot: %s\n", setting->inputslot);
  fprintf(stderr, "DEBUG: Marvek option setting duplex: %d\n", setting->duplex);
  fprintf(stderr, "DEBUG: Marvek option setting colormodel: %d\n", setting->colormodel);
  fprintf(stderr, "DEBUG: Marvek option setting collate: %d\n", setting->collate);
  fprintf(stderr, "DEBUG: Marvek option setting resolution: %s\n", setting->resolution);
  fprintf(stderr, "DEBUG: Marvek option setting feed_orientation: %s\n", setting->feed_orientation);
  return 0;
}

// Looks at the marked choice alone, so a Collate word in the job counts only if it could be marked
// in the PPD.
bool is_collate(const marvek_option_t* ctx)
{
  char value[64];
  return get_marvek_option_value(ctx, MARVEK_OPTION_COLLATE, value, sizeof(value) - 1, MARVEK_LOOKUP_PPD) == 0 &&
         is_true(value);
}

// Accepts the same words as duplex_mode but does not tell the edges apart. A missing record or
// option means false.
bool is_duplex(const marvek_option_t* ctx)
{
  char value[64];
  if (get_marvek_option_value(ctx, MARVEK_OPTION_DUPLEX, value, sizeof(value) - 1, MARVEK_LOOKUP_BOTH) != 0)
    return false;
  return starts_with_nocase(value, "DuplexNoTumble") || starts_with_nocase(value, "DuplexTumble") || is_true(value);
}
