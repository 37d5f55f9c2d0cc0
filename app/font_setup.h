// The font set-up, started early so that the first drawing need not wait
// for it.
#ifndef TONEWISE_APP_FONT_SETUP_H_
#define TONEWISE_APP_FONT_SETUP_H_

// Makes the toolkit's Pango font map, when the toolkit draws text through
// Pango: Pango then reads fontconfig's configuration and caches in a thread
// of its own, while the sound starts and the display opens, instead of
// when the first label is drawn. Does nothing with a toolkit that draws
// otherwise. Call on the main thread, after the program's last change to
// its environment, as that thread reads it meanwhile.
void start_font_setup();

#endif  // TONEWISE_APP_FONT_SETUP_H_
