/* The progress window library: one modeless progress window per process
 * with a caption, a status line, a bar, a percentage and a Cancel button,
 * for a caller that does long work on its user-interface thread. Between
 * calls the library runs the pending events, so the window stays painted and
 * Cancel can be pressed; the caller polls progr_checkcancel.
 *
 * The caller must have created the Qt application object. `parent` is the
 * caller's window (a QWidget pointer) or null; it is disabled while the
 * progress window is shown, if it was enabled. The library keeps its own copy
 * of the caption; every other text stays the caller's. */
#ifndef LUMO_GAUGE_H
#define LUMO_GAUGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the window is shown; 0 when one is already shown or it cannot be made. */
int init_progr_dlg(const char* caption, void* parent);
/* Closes the window (re-enabling the parent if the library disabled it). */
void free_progr_dlg(void);
/* 0 when no window is shown. */
int progr_setstatus(const char* text);
void progr_setrange(int low, int high);
/* 0 when no window is shown; otherwise nonzero after the bar and the percentage are updated. */
int progr_setpos(int pos);
void progr_setstep(int step);
/* 1 if Cancel was pressed since the last call, else 0. */
int progr_checkcancel(void);

#ifdef __cplusplus
}
#endif

#endif
