// The font set-up, started early so that the first drawing need not wait
// for it, and kept from holding on to memory that it no longer uses.
#ifndef TONEWISE_APP_FONT_SETUP_H_
#define TONEWISE_APP_FONT_SETUP_H_

// Makes the toolkit's Pango font map, when the toolkit draws text through
// Pango: Pango then reads fontconfig's configuration and caches in a thread
// of its own, while the sound starts and the display opens, instead of
// when the first label is drawn. Does nothing else with a toolkit that
// draws otherwise. First it fixes the C library's thresholds for large
// blocks (128 KiB), process-wide: each font that Pango matches has
// fontconfig sort every installed font in a block of some 0.6 MiB, in a
// thread of Pango's, and with the library's sliding thresholds the second
// such block came from that thread's heap and stayed there, resident and
// unused, when freed. Call once on the main thread, after the program's
// last change to its environment, as Pango's thread reads it meanwhile.
void start_font_setup();

#endif  // TONEWISE_APP_FONT_SETUP_H_
