// The PNG encoder's row filter choice for 8-bit RGB and RGBA rows, and its plain reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cxpng {

// Writes the filter type byte and the `n` filtered bytes of the raw row `cur` to `dst`, given the
// raw row above (`prev`, zeros above the first row): the filter (none, sub, up, average, Paeth)
// whose output has the smallest sum of magnitudes, the lower type on ties. Pixels are `pixel`
// bytes (3 for RGB, 4 for RGBA). `cur` and `prev` must be readable from index -`pixel`, holding
// zeros there; `cand` holds five scratch rows of `n` bytes.
void FilterRgbRow(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* const cand[5], uint8_t* dst, size_t pixel = 3);

// The same choice, one byte at a time.
void FilterRgbRowReference(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* dst, size_t pixel = 3);

}  // namespace cxpng
