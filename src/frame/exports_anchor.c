/* The shared library's own translation unit: its exports come from the
 * library's core archive, linked whole. */
typedef int vnb_exports_anchor;
