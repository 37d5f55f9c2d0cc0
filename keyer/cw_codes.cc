#include "keyer/cw_codes.h"

// Each entry is the code written beside it: a dit is one 1 bit, a dah three,
// elements are separated by one 0 bit and followed by three, then the marker.
const std::uint32_t cw_codes[59] = {
    0x000010,  // space  four silent element times
    0,         // !      no code
    0x045D5D,  // "      .-..-.
    0,         // #      no code
    0x0475D5,  // $      ...-.-
    0,         // %      no code
    0,         // &      no code
    0x45DDDD,  // '      .----.
    0x045DD7,  // (      -.--.
    0x475DD7,  // )      -.--.-
    0,         // *      no code
    0x01175D,  // +      .-.-.
    0x477577,  // ,      --..--
    0x047557,  // -      -....-
    0x11D75D,  // .      .-.-.-
    0x011757,  // /      -..-.
    0x477777,  // 0      -----
    0x11DDDD,  // 1      .----
    0x047775,  // 2      ..---
    0x011DD5,  // 3      ...--
    0x004755,  // 4      ....-
    0x001155,  // 5      .....
    0x004557,  // 6      -....
    0x011577,  // 7      --...
    0x045777,  // 8      ---..
    0x117777,  // 9      ----.
    0x115777,  // :      ---...
    0x1175D7,  // ;      -.-.-.
    0,         // <      no code
    0x011D57,  // =      -...-
    0,         // >      no code
    0x045775,  // ?      ..--..
    0x1175DD,  // @      .--.-.
    0x00011D,  // A      .-
    0x001157,  // B      -...
    0x0045D7,  // C      -.-.
    0x000457,  // D      -..
    0x000011,  // E      .
    0x001175,  // F      ..-.
    0x001177,  // G      --.
    0x000455,  // H      ....
    0x000045,  // I      ..
    0x011DDD,  // J      .---
    0x0011D7,  // K      -.-
    0x00115D,  // L      .-..
    0x000477,  // M      --
    0x000117,  // N      -.
    0x004777,  // O      ---
    0x0045DD,  // P      .--.
    0x011D77,  // Q      --.-
    0x00045D,  // R      .-.
    0x000115,  // S      ...
    0x000047,  // T      -
    0x000475,  // U      ..-
    0x0011D5,  // V      ...-
    0x0011DD,  // W      .--
    0x004757,  // X      -..-
    0x011DD7,  // Y      -.--
    0x004577,  // Z      --..
};

std::uint32_t cw_pattern(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  // Unsigned, so that control characters and negative values wrap past the end.
  const std::uint32_t index = static_cast<std::uint32_t>(c) - 32u;
  return index > 58u ? 0u : cw_codes[index];
}
