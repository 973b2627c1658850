// The reduction to the standard palette with the program's error diffusion, in two forms: a plain
// reference that follows the rule channel by channel, and the fast one DecreaseBpp uses (three
// channels at once in 16-bit lanes, four rows at once in a skewed wavefront, the nearest colour
// among a cell's few candidates). Both read a 24-bit picture and fill an 8-bit one of the same
// size; rows are visited from the bottom row up, as stored.
#pragma once

#include "cximage.h"

namespace cxreduce {

void ReduceReference(const CxImage& src, CxImage& out, bool errorDiffusion);
void Reduce(const CxImage& src, CxImage& out, bool errorDiffusion);

}  // namespace cxreduce
