/*
 * Checks the two embedded logo files in two ways, against one table of expected sizes and colour
 * counts. The first test walks the raw GIF blocks from header to trailer, and the second has FLTK
 * decode the same bytes.
 */
#include "app/logos/logos.h"

#include <cstdint>
#include <cstring>

#include <FL/Fl_GIF_Image.H>
#include <gtest/gtest.h>

namespace {

struct Picture {
  const char* name;
  const unsigned char* data;
  std::size_t size;
  int width, height, colours;
};

const Picture kPictures[] = {
    {"fltklogo.gif", fltk_logo_gif, fltk_logo_gif_size, 108, 89, 16},
    {"sdl_button.gif", sdl_logo_gif, sdl_logo_gif_size, 128, 64, 32},
};

// GIF stores its numbers low byte first: the bytes 108 and 0 give 108.
int word(const unsigned char* p) { return p[0] | p[1] << 8; }

// Walks the file block by block: a malformed length or a missing trailer
// shows up as a read past the end.
TEST(LogosTest, AreSingleFrameGif89aWithTransparentColour) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const unsigned char* d = p.data;
    // The signature and screen descriptor take 13 bytes, and the checks below read among them.
    ASSERT_GT(p.size, 13u);
    ASSERT_EQ(memcmp(d, "GIF89a", 6), 0);
    EXPECT_EQ(word(d + 6), p.width);
    EXPECT_EQ(word(d + 8), p.height);
    ASSERT_TRUE(d[10] & 0x80) << "no global colour table";
    // The low three bits hold the exponent less one: 3 gives 2 << 3 = 16 colours, and 4 gives 32.
    EXPECT_EQ(2 << (d[10] & 7), p.colours);
    // Each colour takes three bytes, so with 16 colours the first block starts at 13 + 48 = 61.
    std::size_t at = 13 + 3 * std::size_t(2 << (d[10] & 7));
    int frames = 0, transparent_index = -1;
    while (at < p.size && d[at] != 0x3b) {
      if (d[at] == 0x21) {
        // In a graphic control extension, bit 0 of the flags says whether the index at offset 6 is
        // the transparent colour.
        if (d[at + 1] == 0xf9 && (d[at + 3] & 1)) transparent_index = d[at + 6];
        at += 2;
      } else {
        ASSERT_EQ(d[at], 0x2c) << "unknown block at offset " << at;
        ++frames;
        EXPECT_EQ(word(d + at + 5), p.width) << "frame narrower than the picture";
        EXPECT_EQ(word(d + at + 7), p.height) << "frame lower than the picture";
        EXPECT_EQ(d[at + 9] & 0x80, 0) << "frame has a colour table of its own";
        // Ten bytes of image descriptor and one of LZW code size lead to the data; this holds only
        // for a frame without its own colour table.
        at += 11;
      }
      while (at < p.size && d[at] != 0) at += d[at] + 1;
      // Steps over the zero length that ends a chain of sub-blocks.
      ++at;
    }
    ASSERT_EQ(at, p.size - 1) << "the trailer is not the last byte";
    EXPECT_EQ(frames, 1);
    EXPECT_GE(transparent_index, 0) << "no colour is marked transparent";
    EXPECT_LT(transparent_index, p.colours);
  }
}

TEST(LogosTest, DecodeToTheirFullSize) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    Fl_GIF_Image image(p.name, p.data, p.size);
    ASSERT_EQ(image.fail(), 0);
    EXPECT_EQ(image.w(), p.width);
    EXPECT_EQ(image.h(), p.height);
  }
}

}  // namespace
