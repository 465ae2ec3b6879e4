#pragma once
// The cache of rendered glyph images.

namespace q2 {

// Engine start: an empty cache. 1.
int InitGlyphCache();

} // namespace q2
