// Job options and PPD access of the PDF pre-filter.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

enum { MARVEK_OPTION_COUNT = 44, MARVEK_OPTION_DUPLEX = 3, MARVEK_OPTION_COLLATE = 5 };
extern const char* const g_options_list[MARVEK_OPTION_COUNT];

// Where get_marvek_option_value looks.
enum { MARVEK_LOOKUP_BOTH = 0, MARVEK_LOOKUP_PPD = 1, MARVEK_LOOKUP_JOB = 2 };

struct marvek_option_t {
  ppd_file_t* ppd;
  int num_options;
  cups_option_t* options;
};

enum { MARVEK_DUPLEX_NONE = 0, MARVEK_DUPLEX_SHORT_EDGE = 1, MARVEK_DUPLEX_LONG_EDGE = 2 };
enum { MARVEK_COLLATED = 0, MARVEK_NOT_COLLATED = 1, MARVEK_NO_COLLATE_OPTION = 2 };

struct marvek_option_setting_t {
  char pagesize[64];
  char mediatype[64];
  char inputslot[64];
  int duplex;      // MARVEK_DUPLEX_*
  int colormodel;  // 0 grey, 1 colour
  int collate;     // MARVEK_COLLATED ...
  char resolution[64];
  char feed_orientation[64];
};

marvek_option_t* init_marvek_option(const char* ppd_path, const char* options);
void release_marvek_option(marvek_option_t* ctx);

// Copies the value of option `index` into dest when it is at most `capacity`
// characters long (dest holds capacity + 1 bytes). Returns 0 when found,
// -1 when absent.
int get_marvek_option_value(const marvek_option_t* ctx, int index, char* dest, int capacity, int mode);
int get_marvek_option_setting(const marvek_option_t* ctx, marvek_option_setting_t* setting);

bool is_collate(const marvek_option_t* ctx);
bool is_duplex(const marvek_option_t* ctx);
