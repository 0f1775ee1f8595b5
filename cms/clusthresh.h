// Clustered-dot threshold matrices. Each matrix holds W x H cells of
// (levels - 1) thresholds, row-major, a cell's thresholds in descending
// order; its _dims record is W, H and the bits per output pixel.
// Defined in the generated bi_clusthreshhighlpi.cpp, con2_clusthreshmedlpi.cpp
// and con2_clusthreshhighlpi.cpp.
#ifndef CMS_CLUSTHRESH_H
#define CMS_CLUSTHRESH_H

#include <cstdint>

#define CMS_THRESH(name, w, h, subs)                                                                                   \
    extern const uint8_t name[(w) * (h) * (subs)];                                                                     \
    extern const uint16_t name##_dims[3];

CMS_THRESH(bi_highLPI_C_cluster_thresh, 88, 88, 1)
CMS_THRESH(bi_highLPI_M_cluster_thresh, 88, 88, 1)
CMS_THRESH(bi_highLPI_Y_cluster_thresh, 128, 128, 1)
CMS_THRESH(bi_highLPI_K_cluster_thresh, 96, 96, 1)
CMS_THRESH(con2_MedLPI_C_cluster_thresh, 88, 88, 3)
CMS_THRESH(con2_MedLPI_M_cluster_thresh, 88, 88, 3)
CMS_THRESH(con2_MedLPI_Y_cluster_thresh, 128, 128, 3)
CMS_THRESH(con2_MedLPI_K_cluster_thresh, 96, 96, 3)
CMS_THRESH(con2_HighLPI_C_cluster_thresh, 80, 80, 3)
CMS_THRESH(con2_HighLPI_M_cluster_thresh, 80, 80, 3)
CMS_THRESH(con2_HighLPI_Y_cluster_thresh, 128, 128, 3)
CMS_THRESH(con2_HighLPI_K_cluster_thresh, 64, 64, 3)

#undef CMS_THRESH

#endif
