// The thumbnail scaler: box-filtered pictures of several sizes made from one source in a single
// pass over its pixels (each source pixel read once, integer sums only), each exactly what
// scaling the source to that size alone would give.
#pragma once

#include <support/SupportDefs.h>

class BBitmap;

namespace thumbnail_scaler {

struct request {
	long size;   // fits size by size
	bool cmap8;  // B_CMAP8 with error diffusion, else B_RGB32
	BBitmap* out; // the result, the caller's; null when it could not be made
};

// source must be B_RGB32. Returns false when nothing could be made.
bool scale(const BBitmap* source, request* requests, int count);

} // namespace thumbnail_scaler
