// The two logo pictures of the About window, as GIF89a files held in the
// program. Drawn and written by make_logos.py beside this file.
#ifndef TONEWISE_APP_LOGOS_LOGOS_H_
#define TONEWISE_APP_LOGOS_LOGOS_H_

#include <cstddef>

// 108 x 89 pixels, one frame, 16 colours of which one is transparent.
extern const unsigned char fltk_logo_gif[];
extern const size_t fltk_logo_gif_size;

// 128 x 64 pixels, one frame, 32 colours of which one is transparent.
extern const unsigned char sdl_logo_gif[];
extern const size_t sdl_logo_gif_size;

#endif  // TONEWISE_APP_LOGOS_LOGOS_H_
