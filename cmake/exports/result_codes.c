/* Preprocessed (never compiled) at configure time: one
 * "vnb_result EXPORT NAME VALUE" per row of the result list in the public
 * header. */
#include "VostrelNativeBLE.h"

#define VNB_RESULT_ROW(export, name, value, meaning) vnb_result export name value
VNB_RESULT_LIST(VNB_RESULT_ROW)

/* And each export's result type, to find the exports that have no rows. */
#define VNB_EXPORT_RESULT_TYPE(result, name, parameters) vnb_returns name result
VNB_EXPORT_LIST(VNB_EXPORT_RESULT_TYPE)
