/* Preprocessed (never compiled) at configure time: one "vnb_export NAME" per
 * export of the list in the public header, for the export tables. */
#include "VostrelNativeBLE.h"

#define VNB_EXPORT_NAME(result, name, parameters) vnb_export name
VNB_EXPORT_LIST(VNB_EXPORT_NAME)
